// bench-links: qv_realapp_corpus PrivacyMaskEngine Platform
// bench-x11
// bench-pkg: tesseract lept
// Auto-redaction on the screens of real applications (the corpus of tests/data/realapps shown
// by xterm, mousepad, featherpad, yad, xfce4-terminal and geany on a private Xvfb): recall of a
// full-display scan, of the region scan the live guard makes when a secret's line appears (with
// nothing read before, and with the secrets appearing one by one after a first look), and the
// time of each.
// Beside them, what plain Tesseract costs for the same work, in this process, on the same
// pictures: one engine (English, its defaults) reading the whole screen in automatic layout
// (mode 3), against our full scan; and the same engine reading the crop of a secret's line
// (window edge to window edge, the line's rows, mode 7), against our region scan of that line
// after a first look at the screen. The load average is printed at the start and the end.
// The pictures are captured once; the scans then read them through a capture source that replays
// them, so the times are recognition and detection on real screens.
//
//   QV_BENCH_RUNS=5 taskset -c 0,1 tests/x11/with-xvfb.sh build/bench/bench_RealAppBench
//
// The programs show their files from folders under TMPDIR named after the program; two runs at
// once need a TMPDIR each.
//
// The full scans' reading can be varied with the variables of WindowReading.h.
// QV_BENCH_RUNS (default 1) is the number of timed runs whose median is printed. With
// QV_BENCH_VERBOSE=1 every missed secret is printed with the recognised lines around it (the
// corpus holds only made-up secrets).
#include "RealAppCorpus.h"
#include "WindowReading.h"

#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "PrivacyMaskEngine/FrameFingerprint.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <benchmark/benchmark.h>

#include <tesseract/baseapi.h>

#include <QFile>
#include <QGuiApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace qv;
using namespace qv::platform;
using namespace qv::realapps;

namespace {

struct Figures {
    QString name;
    int secrets = 0, fullCovered = 0, regionCovered = 0, appearingCovered = 0, fullOther = 0, regionOther = 0;
    // region: the scan of one changed line with nothing read before; known: the same scan after
    // a first look at the picture before the line appeared, as the live guard makes it.
    std::vector<double> fullSeconds, regionSeconds, knownSeconds;
    std::vector<double> fullCpuSeconds;  // processor time of the whole process (all threads)
    // Plain Tesseract on the same pictures: the whole screen in mode 3, and each secret's line.
    std::vector<double> plainFullSeconds, plainFullCpuSeconds, plainLineSeconds, plainLineCpuSeconds;
    std::vector<double> knownCpuSeconds;  // processor time of our region scan after a first look
    // Rows our region scan after a first look read, and the rows of the line's own crop.
    std::vector<double> knownRows, lineRows;
};

// Processor time of the process so far: on a machine shared with other work, less noisy than
// the wall time for comparing two ways of reading.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return "?";
    return file.readLine().trimmed();
}

// One Tesseract engine as a program would use it: English, its own defaults, loaded once.
class PlainTesseract {
public:
    PlainTesseract() {
        m_ok = m_api.Init(TesseractOptions{}.dataPath.toLocal8Bit().constData(), "eng", tesseract::OEM_LSTM_ONLY) == 0;
    }
    ~PlainTesseract() { m_api.End(); }
    bool ok() const { return m_ok; }
    // Reads `image` in page segmentation mode `mode`; returns the wall time of setting the
    // picture, recognising it and taking its text.
    double read(const QImage& image, tesseract::PageSegMode mode, QByteArray* text = nullptr) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        QElapsedTimer t;
        t.start();
        m_api.SetPageSegMode(mode);
        m_api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
        m_api.Recognize(nullptr);
        char* utf8 = m_api.GetUTF8Text();
        const double seconds = t.nsecsElapsed() / 1e9;
        if (text) *text = utf8 ? QByteArray(utf8) : QByteArray();
        delete[] utf8;
        return seconds;
    }

private:
    tesseract::TessBaseAPI m_api;
    bool m_ok = false;
};

// The crop of a secret's line a program would give Tesseract: from the window's left edge to its
// right edge, the line's rows (grown from the ink to rows without text) and 3 pixels around.
QRect lineCrop(const Screen& screen, const SecretInk& ink) {
    const QImage& image = screen.with.image;
    const QRect across(screen.window.left(), ink.box.top(), screen.window.width(), ink.box.height());
    const QRect rows = ScanGeometry::wholeTextLines(image, across, {screen.window}, ink.box.height());
    return QRect(screen.window.left(), rows.top() - 3, screen.window.width(), rows.height() + 6).intersected(image.rect());
}

QByteArray& loadAtStart() {
    static QByteArray load;
    return load;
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
    auto replay = replayOf(screen, target);
    ScannerCore core(replay, platform::tesseractRecognitionFactory());
    // The full scan's reading may be a variant (WindowReading.h); region scans read as the scanner does.
    ScannerCore fullCore(replay, bench::VariantRecognition::selected() ? TextRecognitionFactory([] {
        return std::unique_ptr<TextRecognition>(new bench::VariantRecognition(TesseractOptions{}));
    }) : platform::tesseractRecognitionFactory());
    const SensitiveDetector detector{SensitiveDetectionConfig{}};
    auto elapsed = [](const std::function<void()>& work) {
        QElapsedTimer t;
        t.start();
        work();
        return t.nsecsElapsed() / 1e9;
    };

    // Full scans, each with nothing read before.
    replay->setImage(target.displayID, screen.with.image);
    for (int run = 0; run < runs; ++run) {
        fullCore.forgetReadings();
        ScanResult full;
        const double cpu = processCpuSeconds();
        f.fullSeconds.push_back(elapsed([&] { full = fullCore.scan({target}, detector); }));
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
    PlainTesseract plain;
    if (plain.ok())
        for (int run = 0; run < runs; ++run) {
            const double cpu = processCpuSeconds();
            f.plainFullSeconds.push_back(plain.read(screen.with.image, tesseract::PSM_AUTO));
            f.plainFullCpuSeconds.push_back(processCpuSeconds() - cpu);
        }
    // The region scan of each secret's line with nothing read before; the first one timed, and
    // timed again after a first look at the picture before it.
    for (size_t k = 0; k < screen.inks.size(); ++k) {
        const SecretInk& ink = screen.inks[k];
        const QImage before = beforeLineAppears(screen.with.image, screen.without, screen.window, ink);
        replay->setImage(target.displayID, before);
        const auto beforePrint = core.fingerprint(target).fingerprint;
        replay->setImage(target.displayID, screen.with.image);
        const auto afterPrint = core.fingerprint(target).fingerprint;
        if (!beforePrint || !afterPrint) continue;
        const std::optional<Rect> region = afterPrint->changedRegion(*beforePrint, 0.06);
        const int times = k == 0 ? runs : 1;
        for (int run = 0; run < times; ++run) {
            core.forgetReadings();
            RegionScanResult r;
            const double seconds = elapsed([&] { r = core.scan(target, region, detector, 32); });
            if (k == 0) f.regionSeconds.push_back(seconds);
            if (run > 0) continue;
            if (judge(ink, r.hits, target).covered()) ++f.regionCovered;
            else if (verbose)
                std::printf("  %s region scan missed \"%s\" (region %s)\n", f.name.toUtf8().constData(),
                            ink.secret.toUtf8().constData(), region ? "changed cells" : "whole display");
            f.regionOther += int(falseHits(screen.inks, r.hits, target).size());
        }
        // Every secret's line after a first look (the first one `runs` times), against plain
        // Tesseract on that line's crop.
        for (int run = 0; run < times; ++run) {
            core.forgetReadings();
            replay->setImage(target.displayID, before);
            core.scan(target, std::nullopt, detector, 32);
            replay->setImage(target.displayID, screen.with.image);
            const double cpu = processCpuSeconds();
            f.knownSeconds.push_back(elapsed([&] { core.scan(target, region, detector, 32); }));
            f.knownCpuSeconds.push_back(processCpuSeconds() - cpu);
            f.knownRows.push_back(core.rowsReadLast());
            if (!plain.ok()) continue;
            const QRect crop = lineCrop(screen, ink);
            const double plainCpu = processCpuSeconds();
            f.plainLineSeconds.push_back(plain.read(screen.with.image.copy(crop),
                                                    ink.rows > 1 ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE));
            f.plainLineCpuSeconds.push_back(processCpuSeconds() - plainCpu);
            f.lineRows.push_back(crop.height());
        }
    }
    // The secrets appearing one after the other, each change scanned as a region after a first
    // look at the screen without them: recall with the readings of unchanged lines reused.
    core.forgetReadings();
    replay->setImage(target.displayID, firstSecretsShown(screen.with.image, screen.without, screen.window, screen.inks, 0));
    auto previous = core.fingerprint(target).fingerprint;
    core.scan(target, std::nullopt, detector, 32);
    for (size_t k = 0; k < screen.inks.size() && previous; ++k) {
        replay->setImage(target.displayID,
                         firstSecretsShown(screen.with.image, screen.without, screen.window, screen.inks, k + 1));
        const auto now = core.fingerprint(target).fingerprint;
        if (!now) break;
        const RegionScanResult r = core.scan(target, now->changedRegion(*previous, 0.06), detector, 32);
        previous = now;
        if (judge(screen.inks[k], r.hits, target).covered()) ++f.appearingCovered;
        else if (verbose)
            std::printf("  %s appearing one by one missed \"%s\"\n", f.name.toUtf8().constData(),
                        screen.inks[k].secret.toUtf8().constData());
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
    loadAtStart() = loadAverage();
    prepareSession();
    auto screens = X11Screens::create();
    auto capture = std::make_shared<X11ScreenCapture>();
    if (!screens || capture->canCapture()) {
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
    int secrets = 0, full = 0, region = 0, appearing = 0, other = 0;
    std::vector<double> fullTimes, regionTimes, knownTimes, fullCpu, plainFull, plainFullCpu, plainLine, fullRatio,
        fullCpuRatio, lineRatio, lineCpuRatio, knownCpu, plainLineCpu;
    std::printf("\n%-16s %7s %6s %8s %8s %7s %9s %9s %9s\n", "screen", "secrets", "full", "full s", "full cpu",
                "region", "region s", "known s", "appearing");
    for (const Figures& f : figures()) {
        std::printf("%-16s %7d %6d %8.3f %8.3f %7d %9.3f %9.3f %9d\n", f.name.toUtf8().constData(), f.secrets,
                    f.fullCovered, median(f.fullSeconds), median(f.fullCpuSeconds), f.regionCovered,
                    median(f.regionSeconds), median(f.knownSeconds), f.appearingCovered);
        secrets += f.secrets;
        full += f.fullCovered;
        region += f.regionCovered;
        appearing += f.appearingCovered;
        other += f.fullOther + f.regionOther;
        fullTimes.push_back(median(f.fullSeconds));
        fullCpu.push_back(median(f.fullCpuSeconds));
        regionTimes.push_back(median(f.regionSeconds));
        knownTimes.push_back(median(f.knownSeconds));
        plainFull.push_back(median(f.plainFullSeconds));
        plainFullCpu.push_back(median(f.plainFullCpuSeconds));
        plainLine.push_back(median(f.plainLineSeconds));
        if (!f.plainFullSeconds.empty()) {
            fullRatio.push_back(median(f.fullSeconds) / median(f.plainFullSeconds));
            fullCpuRatio.push_back(median(f.fullCpuSeconds) / median(f.plainFullCpuSeconds));
        }
        knownCpu.push_back(median(f.knownCpuSeconds));
        plainLineCpu.push_back(median(f.plainLineCpuSeconds));
        if (!f.plainLineSeconds.empty()) {
            lineRatio.push_back(median(f.knownSeconds) / median(f.plainLineSeconds));
            lineCpuRatio.push_back(median(f.knownCpuSeconds) / median(f.plainLineCpuSeconds));
        }
    }
    std::printf("all: %d secrets, covered by %d full scans, %d region scans with nothing read before, %d region scans "
                "as they appear one by one; %d hits on no secret; median of the screens' medians: full %.3f s (%.3f s "
                "processor time), one-line region %.3f s with nothing read before, %.3f s with the unchanged lines read "
                "before (%d runs each)\n\n",
                secrets, full, region, appearing, other, median(fullTimes), median(fullCpu), median(regionTimes),
                median(knownTimes), runs);
    // Against plain Tesseract on the same pictures.
    std::printf("%-16s %8s %8s %8s %8s %6s %6s | %8s %8s %6s %8s %8s %6s %5s %9s\n", "against plain", "full s",
                "tess3 s", "full cpu", "tess3cpu", "wall x", "cpu x", "known ms", "line ms", "wall x", "known cpu",
                "line cpu", "cpu x", "rows", "line rows");
    for (const Figures& f : figures()) {
        if (f.plainFullSeconds.empty()) continue;
        std::printf("%-16s %8.3f %8.3f %8.3f %8.3f %6.2f %6.2f | %8.1f %8.1f %6.2f %8.1f %8.1f %6.2f %5.0f %9.0f\n",
                    f.name.toUtf8().constData(), median(f.fullSeconds), median(f.plainFullSeconds),
                    median(f.fullCpuSeconds), median(f.plainFullCpuSeconds),
                    median(f.fullSeconds) / median(f.plainFullSeconds),
                    median(f.fullCpuSeconds) / median(f.plainFullCpuSeconds), 1000 * median(f.knownSeconds),
                    1000 * median(f.plainLineSeconds), median(f.knownSeconds) / median(f.plainLineSeconds),
                    1000 * median(f.knownCpuSeconds), 1000 * median(f.plainLineCpuSeconds),
                    median(f.knownCpuSeconds) / median(f.plainLineCpuSeconds), median(f.knownRows),
                    median(f.lineRows));
    }
    std::printf("full scan against plain Tesseract mode 3 (median of the screens): %.3f s against %.3f s wall (%.2fx, "
                "screens %.2f-%.2fx), %.3f s against %.3f s processor time (%.2fx)\n",
                median(fullTimes), median(plainFull), median(fullRatio),
                fullRatio.empty() ? 0 : *std::min_element(fullRatio.begin(), fullRatio.end()),
                fullRatio.empty() ? 0 : *std::max_element(fullRatio.begin(), fullRatio.end()), median(fullCpu),
                median(plainFullCpu), median(fullCpuRatio));
    std::printf("one changed line after a first look against plain Tesseract on the line's crop (median of the "
                "screens): %.1f ms against %.1f ms wall (%.2fx, screens %.2f-%.2fx), %.1f ms against %.1f ms "
                "processor time (%.2fx)\n",
                1000 * median(knownTimes), 1000 * median(plainLine), median(lineRatio),
                lineRatio.empty() ? 0 : *std::min_element(lineRatio.begin(), lineRatio.end()),
                lineRatio.empty() ? 0 : *std::max_element(lineRatio.begin(), lineRatio.end()),
                1000 * median(knownCpu), 1000 * median(plainLineCpu), median(lineCpuRatio));
    std::printf("load average at the start: %s; at the end: %s\n\n", loadAtStart().constData(),
                loadAverage().constData());
    state.counters["secrets"] = secrets;
    state.counters["full_covered"] = full;
    state.counters["region_covered"] = region;
    state.counters["other_hits"] = other;
    state.counters["full_median_s"] = median(fullTimes);
    state.counters["region_median_s"] = median(regionTimes);
    state.counters["appearing_covered"] = appearing;
    state.counters["known_region_median_s"] = median(knownTimes);
    state.counters["full_vs_plain_x"] = median(fullRatio);
    state.counters["line_vs_plain_x"] = median(lineRatio);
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
