// bench-links: StageCurtainEngine
// bench-x11
// Turning the curtain on over two displays (target 50 ms): from activate() until both panels
// are mapped and exposed by the X server, and the activate() call alone, on a private Xvfb with
// openbox. Run under tests/x11/with-xvfb.sh (CTest does).
#include "Platform/X11/X11Platform.h"
#include "StageCurtainEngine/StageCurtainController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWindow>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

std::optional<platform::PlatformServices> g_platform;

bool allExposed(const StageCurtainController& c) {
    if (c.windows().size() != 2) return false;
    for (const auto& [id, w] : c.windows())
        if (!w->windowHandle() || !w->windowHandle()->isExposed()) return false;
    return true;
}

void BM_ActivateOnTwoDisplays(benchmark::State& state) {
    if (!g_platform || g_platform->screens->displays().size() != 2) {
        state.SkipWithError("needs an X server with two displays");
        return;
    }
    for (auto _ : state) {
        StageCurtainController curtain(*g_platform);
        curtain.activate(CurtainStyle::studioGradient(QStringLiteral("hazeBlue")), true, true, false);
        QElapsedTimer guard;
        guard.start();
        while (!allExposed(curtain) && guard.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        curtain.deactivate(false);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ActivateOnTwoDisplays)->Unit(benchmark::kMillisecond)->UseRealTime();

// The call alone: panels made, placed, painted into and shown, before the server answers.
void BM_ActivateCallOnTwoDisplays(benchmark::State& state) {
    if (!g_platform || g_platform->screens->displays().size() != 2) {
        state.SkipWithError("needs an X server with two displays");
        return;
    }
    for (auto _ : state) {
        StageCurtainController curtain(*g_platform);
        curtain.activate(CurtainStyle::studioGradient(QStringLiteral("hazeBlue")), true, true, false);
        state.PauseTiming();
        QElapsedTimer guard;
        guard.start();
        while (!allExposed(curtain) && guard.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        curtain.deactivate(false);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ActivateCallOnTwoDisplays)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QProcess::execute(QStringLiteral("xrandr"), {"--setmonitor", "left", "960/254x1080/286+0+0", "screen"});
    QProcess::execute(QStringLiteral("xrandr"), {"--setmonitor", "right", "960/254x1080/286+960+0", "none"});
    g_platform = platform::makeX11Platform();
    if (g_platform) {
        QElapsedTimer t;
        t.start();
        while (g_platform->screens->displays().size() != 2 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_platform.reset();
    return 0;
}
