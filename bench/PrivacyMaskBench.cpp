// bench-links: PrivacyMaskEngine Platform Qt6::Widgets
// bench-x11
// Privacy masks on a 1920x1080 Xvfb full of text (two windows of another process, 13 px text):
//  - SecretToMask: live guard running on a still screen; a secret is printed; time until its
//    mask is shown (20 runs, 3 in the CTest smoke run; median and slowest as counters);
//  - IdleCpu: a still screen, live guard and 5 masks (2 pinned, 2 frosted) for 60 s (5 s in the
//    CTest smoke run): CPU of this process and of the X server, in % of one core;
//  - FollowGapDuringFullScan: the longest gap between two follow ticks of a pinned mask while a
//    one-shot scan of the whole display runs on the scanner's thread.
//  - MaskPass: 1,000 frosted masks of one scan added in one pass (as auto-redaction adds them),
//    then all removed: main-thread time of the pass, time until every mask shows its glass, and
//    how many display captures that took (200 masks in the CTest smoke run).
// The cost of one window list with 40 windows is measured by WindowListBench.
// Run under tests/x11/with-xvfb.sh (CTest does). Figures are printed, never asserted.
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "LiveGuardRig.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

std::optional<platform::PlatformServices> g_services;
bool g_quick = false;

// Runs the event loop for `ms` without polling (the idle measurement counts this process).
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

using bench::pumpUntil;

// A text window of another process; commands on its standard input.
struct TextWindow {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    bool start(const QStringList& args) {
        process->start(QStringLiteral(QV_TEXT_WINDOW), args);
        if (!process->waitForStarted(10000)) return false;
        QByteArray out;
        while (!out.contains("ready") && process->waitForReadyRead(15000)) out += process->readAllStandardOutput();
        return out.contains("ready");
    }
    void command(const QString& line) {
        process->write((line + QLatin1Char('\n')).toUtf8());
        process->waitForBytesWritten(1000);
    }
    ~TextWindow() {
        process->closeWriteChannel();
        if (!process->waitForFinished(2000)) process->kill();
    }
};

// Two windows side by side full of ordinary text: a still 1920x1080 screen.
std::vector<std::unique_ptr<TextWindow>> fillScreen() {
    std::vector<std::unique_ptr<TextWindow>> out;
    for (int half = 0; half < 2; ++half) {
        QStringList args{"--rect", QStringLiteral("%1,0,960,1080").arg(half * 960), "--spacing", "1.25", "--frameless"};
        for (int i = 0; i < 64; ++i)
            args << "--line" << QStringLiteral("%1 The quarterly review covers roadmap priorities and hiring plans").arg(i);
        out.push_back(std::make_unique<TextWindow>());
        out.back()->start(args);
    }
    return out;
}

// CPU seconds (user + system) of a process, from /proc.
double cpuSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The X server's process: the one holding the listening socket of our display.
pid_t xServerPid() {
    const QString display = qEnvironmentVariable("DISPLAY").section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0);
    const QString path = QStringLiteral("/tmp/.X11-unix/X") + display;
    QFile unixSockets(QStringLiteral("/proc/net/unix"));
    if (!unixSockets.open(QIODevice::ReadOnly)) return 0;
    QSet<QString> inodes;
    for (const QByteArray& line : unixSockets.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 8 && (f[7] == path.toUtf8() || f[7] == ("@" + path).toUtf8())) inodes.insert(QString::fromLatin1(f[6]));
    }
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        pid.toInt(&number);
        if (!number) continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::Files)) {
            const QString target = fd.symLinkTarget().section(QLatin1Char('/'), -1);
            if (target.startsWith(QLatin1String("socket:[")) && inodes.contains(target.mid(8).chopped(1)))
                return pid.toInt();
        }
    }
    return 0;
}

void BM_SecretToMask(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    auto screen = fillScreen();
    TextWindow secret;
    secret.start({"--rect", "300,400,1200,120", "--font", "DejaVu Sans Mono", "--px", "13", "--frameless", "--line",
                  "Deploy notes for the release", "--line", ""});
    MaskOverlayManager manager(*g_services);
    AutoRedactionController controller(manager, *g_services);
    controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    pumpUntil([&] { return controller.lastScanAt() && !controller.isScanning(); }, 120000);
    pump(1500);
    std::vector<double> times;
    int missed = 0;
    for (auto _ : state) {
        secret.command(QStringLiteral("set-line 1 export GITHUB_TOKEN=ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE"));
        QElapsedTimer t;
        t.start();
        const bool shown = pumpUntil([&] {
            for (const PrivacyMask& m : manager.masks())
                if (m.source == MaskSource::autoOCR && manager.window(m.id) && manager.window(m.id)->isVisible()) return true;
            return false;
        }, 10000);
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (shown) times.push_back(seconds);
        else ++missed;
        state.PauseTiming();
        secret.command(QStringLiteral("clear-line 1"));
        pumpUntil([&] { return manager.autoCount() == 0; }, 15000);
        pump(1200);  // the gate settles on the still screen again
        state.ResumeTiming();
    }
    controller.stop();
    std::sort(times.begin(), times.end());
    state.counters["median_s"] = times.empty() ? -1 : times[times.size() / 2];
    state.counters["slowest_s"] = times.empty() ? -1 : times.back();
    state.counters["masked_runs"] = double(times.size());
    state.counters["missed_runs"] = missed;
}

void BM_IdleCpu(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    auto screen = fillScreen();
    TextWindow pinnedA, pinnedB;
    pinnedA.start({"--rect", "200,200,600,300", "--line", "Window A"});
    pinnedB.start({"--rect", "1000,500,600,300", "--line", "Window B"});
    MaskOverlayManager manager(*g_services);
    AutoRedactionController controller(manager, *g_services);
    const double H = g_services->screens->primary()->frame.height();
    pump(500);
    manager.addManual(Rect(300, H - 300, 200, 40), RedactionStyle::solidRedaction, true);    // pinned
    manager.addManual(Rect(1100, H - 600, 200, 40), RedactionStyle::heavyPixelate, true);   // pinned
    manager.addManual(Rect(100, H - 900, 300, 40), RedactionStyle::frostedBlur, false);
    manager.addManual(Rect(1500, H - 900, 300, 40), RedactionStyle::frostedBlur, false);
    manager.addManual(Rect(900, H - 100, 200, 40), RedactionStyle::solidRedaction, false);
    controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    pumpUntil([&] { return controller.lastScanAt() && !controller.isScanning(); }, 120000);
    pump(2000);
    const pid_t server = xServerPid();
    const double seconds = g_quick ? 5 : 60;
    int scans = 0;
    controller.onStateChange = [&] { scans += controller.isScanning() ? 1 : 0; };
    for (auto _ : state) {
        const double ours0 = cpuSeconds(getpid()), server0 = server ? cpuSeconds(server) : 0;
        QElapsedTimer t;
        t.start();
        pump(int(seconds * 1000));
        const double wall = t.nsecsElapsed() / 1e9;
        state.counters["quillvane_cpu_pct"] = 100 * (cpuSeconds(getpid()) - ours0) / wall;
        state.counters["xserver_cpu_pct"] = server ? 100 * (cpuSeconds(server) - server0) / wall : -1;
        state.counters["masks"] = double(manager.masks().size());
        state.counters["scans_started"] = scans;
        state.counters["backdrops"] = manager.backdropRequestCount();
    }
    controller.stop();
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FollowGapDuringFullScan(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    auto screen = fillScreen();
    TextWindow target;
    target.start({"--rect", "500,300,800,400", "--line", "Target"});
    MaskOverlayManager manager(*g_services);
    AutoRedactionController controller(manager, *g_services);
    const double H = g_services->screens->primary()->frame.height();
    pump(500);
    manager.addManual(Rect(700, H - 500, 200, 40), RedactionStyle::solidRedaction, true);
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1, longest = 0;
    int ticks = 0;
    manager.onFollowTick = [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    };
    for (auto _ : state) {
        pump(300);
        last = -1;
        longest = 0;
        ticks = 0;
        bool done = false;
        controller.scanNow([&](std::optional<int>) { done = true; });
        pumpUntil([&] { return done; }, 120000);
    }
    manager.onFollowTick = nullptr;
    state.counters["longest_gap_ms"] = longest / 1e6;
    state.counters["ticks"] = ticks;
}
BENCHMARK(BM_FollowGapDuringFullScan)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MaskPass(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    auto screen = fillScreen();
    const int count = g_quick ? 200 : 1000;
    const double H = g_services->screens->primary()->frame.height();
    for (auto _ : state) {
        MaskOverlayManager manager(*g_services);
        pump(300);
        std::vector<QUuid> ids;
        QElapsedTimer t;
        t.start();
        manager.beginBatch();
        for (int i = 0; i < count; ++i) {
            ids.push_back(QUuid::createUuid());
            const double x = 20 + (i % 25) * 75, y = H - 40 - (i / 25) * 26;
            manager.addAuto(ids.back(), Rect(x, y, 70, 20), SensitiveCategory::email, QString::number(i),
                            RedactionStyle::frostedBlur);
        }
        manager.endBatch();
        const double pass = t.nsecsElapsed() / 1e9;
        pumpUntil([&] {
            return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return !manager.view(id)->backdrop().isNull(); });
        }, 120000);
        const double glass = t.nsecsElapsed() / 1e9;
        state.counters["masks"] = count;
        state.counters["pass_s"] = pass;
        state.counters["all_glass_s"] = glass;
        state.counters["captures"] = manager.backdropCaptureCount();
        manager.beginBatch();
        for (const QUuid& id : ids) manager.remove(id);
        manager.endBatch();
        pump(200);
    }
}
BENCHMARK(BM_MaskPass)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 1) g_quick = true;
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "PrivacyMaskBench: no DISPLAY; run it under tests/x11/with-xvfb.sh\n");
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    g_services = platform::makeX11Platform();
    // 20 runs for the figures; 3 in the CTest smoke run.
    benchmark::RegisterBenchmark("BM_SecretToMask", BM_SecretToMask)
        ->Iterations(g_quick ? 3 : 20)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_services.reset();
    return 0;
}
