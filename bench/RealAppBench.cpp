// bench-links: qv_realapp_corpus PrivacyMaskEngine Platform
// bench-x11
// Auto-redaction on the screens of real applications (the corpus of tests/data/realapps shown
// by xterm, mousepad, featherpad and yad on a private Xvfb): recall of a full-display scan and
// of the region scan the live guard makes when a secret's line appears, and the time of each.
// The pictures are captured once; the scans then read them through a capture source that replays
// them, so the times are recognition and detection on real screens.
//
//   QV_BENCH_RUNS=5 taskset -c 0,1 tests/x11/with-xvfb.sh build/bench/bench_RealAppBench
//
// The full scans' reading can be varied with the variables of WindowReading.h.
// QV_BENCH_RUNS (default 1) is the number of timed runs whose median is printed. With
// QV_BENCH_VERBOSE=1 every missed secret is printed with the recognised lines around it (the
// corpus holds only made-up secrets).
#include "RealAppCorpus.h"
#include "WindowReading.h"

#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/X11/TesseractTextRecognizer.h"
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "PrivacyMaskEngine/FrameFingerprint.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace qv;
using namespace qv::platform;
using namespace qv::realapps;

namespace {

struct Figures {
    QString name;
    int secrets = 0, fullCovered = 0, regionCovered = 0, fullOther = 0, regionOther = 0;
    std::vector<double> fullSeconds, regionSeconds;  // region: the scan of one changed line
    std::vector<double> fullCpuSeconds;  // processor time of the whole process (all threads)
};

// Processor time of the process so far: on a machine shared with other work, less noisy than
// the wall time for comparing two ways of reading.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void printLinesNear(const QImage& image, const SecretInk& ink) {
    // The recogniser's own reading of the window's lines near the secret.
    TesseractTextRecognizer recognizer;
    const QRect band(0, std::max(0, ink.box.top() - 20), image.width(), ink.box.height() + 40);
    const auto result = recognizer.recognize(image.copy(band));
    for (const auto& line : result.lines) std::printf("      read [%s]\n", line.text.toUtf8().constData());
}

Figures measure(const Screen& screen, const DisplayTarget& target, int runs, bool verbose) {
    Figures f;
    f.name = screen.app->name;
    f.secrets = int(screen.inks.size());
    auto replay = std::make_shared<FakeScreenCapture>();
    replay->setDisplays({DisplayInfo{target.displayID, target.frame, target.frame, target.scale, "replay", true}});
    replay->setWindows(target.displayID, screen.with.windows);
    ScannerCore core(replay, defaultTextRecognitionFactory());
    // The full scan's reading may be a variant (WindowReading.h); region scans read as the scanner does.
    ScannerCore fullCore(replay, bench::VariantRecognition::selected() ? TextRecognitionFactory([] {
        return std::unique_ptr<TextRecognition>(new bench::VariantRecognition(TesseractOptions{}));
    }) : defaultTextRecognitionFactory());
    const SensitiveDetector detector{SensitiveDetectionConfig{}};

    replay->setImage(target.displayID, screen.with.image);
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu = processCpuSeconds();
        const ScanResult full = fullCore.scan({target}, detector);
        f.fullSeconds.push_back(t.nsecsElapsed() / 1e9);
        f.fullCpuSeconds.push_back(processCpuSeconds() - cpu);
        if (run > 0) continue;
        for (const SecretInk& ink : screen.inks) {
            if (judge(ink, full.hits, target).covered()) ++f.fullCovered;
            else if (verbose) {
                std::printf("  %s full scan missed \"%s\"\n", f.name.toUtf8().constData(), ink.secret.toUtf8().constData());
                printLinesNear(screen.with.image, ink);
            }
        }
        f.fullOther = int(falseHits(screen.inks, full.hits, target).size());
    }
    for (size_t k = 0; k < screen.inks.size(); ++k) {
        const SecretInk& ink = screen.inks[k];
        replay->setImage(target.displayID, beforeLineAppears(screen.with.image, screen.without, screen.window, ink));
        const auto before = core.fingerprint(target).fingerprint;
        replay->setImage(target.displayID, screen.with.image);
        const auto after = core.fingerprint(target).fingerprint;
        if (!before || !after) continue;
        const std::optional<Rect> region = after->changedRegion(*before, 0.06);
        // Time the region scans of the first secret; judge every one once.
        const int times = k == 0 ? runs : 1;
        for (int run = 0; run < times; ++run) {
            QElapsedTimer t;
            t.start();
            const RegionScanResult r = core.scan(target, region, detector, 32);
            if (k == 0) f.regionSeconds.push_back(t.nsecsElapsed() / 1e9);
            if (run > 0) continue;
            if (judge(ink, r.hits, target).covered()) ++f.regionCovered;
            else if (verbose)
                std::printf("  %s region scan missed \"%s\" (region %s)\n", f.name.toUtf8().constData(),
                            ink.secret.toUtf8().constData(), region ? "changed cells" : "whole display");
            f.regionOther += int(falseHits(screen.inks, r.hits, target).size());
        }
    }
    return f;
}

std::vector<Figures>& figures() {
    static std::vector<Figures> f;
    return f;
}

void BM_RealApplications(benchmark::State& state) {
    const int runs = std::max(1, qEnvironmentVariableIntValue("QV_BENCH_RUNS"));
    const bool verbose = qEnvironmentVariableIntValue("QV_BENCH_VERBOSE") == 1;
    prepareSession();
    auto screens = X11Screens::create();
    auto capture = std::make_shared<X11ScreenCapture>();
    if (!screens || capture->canCapture() != CaptureError::none) {
        state.SkipWithError("no X server to capture");
        return;
    }
    const DisplayInfo display = screens->displays().value(0);
    const DisplayTarget target{display.id, display.frame, display.backingScale};
    for (auto _ : state) {
        figures().clear();
        for (const App& app : apps()) {
            QString why;
            auto screen = captureScreen(app, *capture, display.id, QStringLiteral("bench"), &why);
            if (!screen) {
                std::printf("%s: %s\n", app.name.toUtf8().constData(), why.toUtf8().constData());
                continue;
            }
            screen->running->stop();
            figures().push_back(measure(*screen, target, runs, verbose));
        }
    }
    int secrets = 0, full = 0, region = 0, other = 0;
    std::vector<double> fullTimes, regionTimes, fullCpu;
    std::printf("\n%-16s %8s %12s %14s %14s %12s %14s\n", "screen", "secrets", "full found", "full median s",
                "full cpu s", "region found", "region median s");
    for (const Figures& f : figures()) {
        std::printf("%-16s %8d %12d %14.3f %14.3f %12d %14.3f\n", f.name.toUtf8().constData(), f.secrets,
                    f.fullCovered, median(f.fullSeconds), median(f.fullCpuSeconds), f.regionCovered,
                    median(f.regionSeconds));
        secrets += f.secrets;
        full += f.fullCovered;
        region += f.regionCovered;
        other += f.fullOther + f.regionOther;
        fullTimes.push_back(median(f.fullSeconds));
        fullCpu.push_back(median(f.fullCpuSeconds));
        regionTimes.push_back(median(f.regionSeconds));
    }
    std::printf("all: %d secrets, %d covered by full scans, %d by region scans, %d hits on no secret; median of the "
                "screens' medians: full %.3f s (%.3f s processor time), one-line region %.3f s (%d runs each)\n\n",
                secrets, full, region, other, median(fullTimes), median(fullCpu), median(regionTimes), runs);
    state.counters["secrets"] = secrets;
    state.counters["full_covered"] = full;
    state.counters["region_covered"] = region;
    state.counters["other_hits"] = other;
    state.counters["full_median_s"] = median(fullTimes);
    state.counters["region_median_s"] = median(regionTimes);
}
BENCHMARK(BM_RealApplications)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the application does: Tesseract's own OpenMP threads limited to one per band.
    restartWithSingleOpenMPThread(argv);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
