// bench-links: Platform
// bench-x11
// Capture cost on a 1920x1080 display full of text drawn by two windows of another process,
// with a window of ours on top (left out of the capture): the 512-pixel-wide fingerprint capture
// that the live loop takes on every pass, and a full-size capture as a whole-display scan takes.
// Run under tests/x11/with-xvfb.sh (CTest does). Prints the median of several repetitions.
#include "Platform/X11/X11ScreenCapture.h"

#include <QApplication>
#include <QProcess>
#include <QThread>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qv::platform;

namespace {

X11ScreenCapture* g_capture = nullptr;
std::uint32_t g_display = 0;

void captureAt(benchmark::State& state, QSize size) {
    if (!g_capture) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        CaptureResult r = g_capture->captureDisplay(g_display, size);
        if (!r.ok()) {
            state.SkipWithError("capture failed");
            break;
        }
        benchmark::DoNotOptimize(r.image.constBits());
    }
}

void BM_FingerprintCapture512(benchmark::State& state) { captureAt(state, QSize(512, 288)); }
void BM_FullCapture1920x1080(benchmark::State& state) { captureAt(state, QSize()); }

BENCHMARK(BM_FingerprintCapture512)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FullCapture1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Two text windows side by side, each 960x1080, 13 px text every 16 px.
std::vector<std::unique_ptr<QProcess>> startTextWindows() {
    std::vector<std::unique_ptr<QProcess>> out;
    for (int half = 0; half < 2; ++half) {
        QStringList args{"--rect", QStringLiteral("%1,0,960,1080").arg(half * 960), "--spacing", "1.25"};
        for (int i = 0; i < 64; ++i)
            args << "--line"
                 << QStringLiteral("%1 The quarterly report lists sk_live_%2 and 4111 1111 1111 %3 for review")
                        .arg(i)
                        .arg(100000 + i * 7919)
                        .arg(1000 + i);
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(QV_TEXT_WINDOW), args);
        p->waitForStarted(10000);
        // Wait for the window to report that it has drawn.
        QByteArray out_;
        while (!out_.contains("ready") && p->waitForReadyRead(15000)) out_ += p->readAllStandardOutput();
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "CaptureBench: no DISPLAY; run it under tests/x11/with-xvfb.sh\n");
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    auto windows = startTextWindows();

    QWidget ours;
    ours.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    ours.setStyleSheet(QStringLiteral("background: #202020"));
    ours.setGeometry(400, 300, 500, 200);
    ours.show();
    for (int i = 0; i < 20; ++i) {
        app.processEvents();
        QThread::msleep(10);
    }

    X11ScreenCapture capture;
    const DisplayListResult displays = capture.captureableDisplays();
    if (!capture.canCapture() && displays.ok() && !displays.displays.isEmpty()) {
        g_capture = &capture;
        g_display = displays.displays.first().id;
        std::fprintf(stderr, "CaptureBench: reading back through %s\n",
                     (capture.captureDisplay(g_display).ok() && capture.usesSharedMemory()) ? "MIT-SHM" : "GetImage");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_capture = nullptr;
    for (auto& p : windows) {
        p->closeWriteChannel();
        p->waitForFinished(2000);
    }
    return 0;
}
