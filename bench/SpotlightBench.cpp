// bench-links: SpotlightEngine Platform
// bench-x11
// bench-pkg: xcb xcb-xtest
// The presenter toolkit on a private X server (CTest runs it under tests/x11/with-xvfb.sh):
//  - one spotlight frame: read the pointer, repaint the old and new disc bounds, flush to the
//    server; at 1x, and at 2x in a second run of this program with QT_SCALE_FACTOR=2;
//  - the spotlight at the screen's rate with the pointer moving by XTest for 10 s (a compositing
//    manager is started for it): CPU of this process in percent of one core, and repaints while
//    the pointer then rests for 2 s (should be none);
//  - XTest key press → keystroke display painted, with the password guard in the path.
// Figures are printed as counters; nothing is asserted.
#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeWindows.h"
#include "Platform/PlatformServices.h"
#include "Platform/X11/X11Platform.h"
#include "SpotlightEngine/KeystrokeHUD.h"
#include "SpotlightEngine/PresenterOverlays.h"
#include "SpotlightEngine/PresenterToolkitController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace qv;

namespace {

std::optional<platform::PlatformServices> g_platform;

// XTest from a connection of its own.
struct Xtest {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~Xtest() { xcb_disconnect(c); }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    void move(int x, int y) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(c);
    }
    void key(std::uint8_t code, bool press) {
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double threadCpu() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}
double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Runs the event loop for `ms` (idle waits sleep; no busy loop that would count as our CPU).
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One frame as the display link runs it, on a real full-screen window.
void BM_SpotlightFrame(benchmark::State& state) {
    if (!g_platform) {
        state.SkipWithError("no X display");
        return;
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    double offset = 0;
    platform::Pointer* pointer = g_platform->pointer.get();
    PresenterOverlayView view(nullptr, [&] {
        Point p = pointer->position();  // the real read, a round trip to the server
        p.x += offset;
        return p;
    }, {});
    view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    view.setDesignFrame(Rect(0, 0, screen.width(), screen.height()));
    view.setGeometry(screen);
    view.spotlightVisible = true;
    view.show();
    settle(300);
    QRegion painted;
    view.onPainted = [&](const QRegion& r) { painted = r; };
    view.updateSpotlightVisibility();
    view.repaint();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* qtConnection = x11 ? x11->connection() : nullptr;
    long area = 0;
    for (auto _ : state) {
        offset = (offset == 0) ? 37 : 0;
        const QRegion dirty = view.updateSpotlightGeometry();  // pointer read, dirty region
        view.repaint(dirty);                                      // paint and flush now
        if (qtConnection) std::free(xcb_get_input_focus_reply(qtConnection, xcb_get_input_focus(qtConnection), nullptr));
        area = 0;
        for (const QRect& r : painted) area += long(r.width()) * r.height();
    }
    state.counters["scale"] = view.devicePixelRatio();
    state.counters["painted_points"] = double(area);
}

// 60 Hz (the screen's rate) with the pointer moving, then resting.
void BM_SpotlightMovingPointerCpu(benchmark::State& state) {
    if (!g_platform) {
        state.SkipWithError("no X display");
        return;
    }
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    if (!compositor.waitForStarted(5000)) {
        state.SkipWithError("xcompmgr did not start");
        return;
    }
    QElapsedTimer wait;
    wait.start();
    while (!g_platform->panels->isCompositing() && wait.elapsed() < 5000) settle(20);
    PresenterToolkitController controller(PresenterPlatform{g_platform->screens.get(), g_platform->panels.get(),
                                                            g_platform->timers.get(), g_platform->pointer.get(),
                                                            nullptr, nullptr, {}});
    controller.setSpotlight(true);
    if (!controller.isSpotlightOn()) {
        state.SkipWithError("spotlight did not turn on (no compositing)");
        return;
    }
    int paints = 0;
    for (auto& [id, w] : controller.overlays()) w->overlay()->onPainted = [&](const QRegion&) { ++paints; };
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<double> moverCpu{0};
        std::thread mover([&] {
            Xtest x;
            const double start = threadCpu();
            for (int i = 0; !stop; ++i) {
                x.move(400 + (i * 7) % 900, 300 + (i * 3) % 500);
                std::this_thread::sleep_for(std::chrono::microseconds(16667));
            }
            moverCpu = threadCpu() - start;
        });
        const double cpu0 = processCpu();
        QElapsedTimer t;
        t.start();
        paints = 0;
        settle(10000);
        stop = true;
        mover.join();
        const double busy = processCpu() - cpu0 - moverCpu;
        state.counters["cpu_percent_one_core"] = 100.0 * busy / (t.elapsed() / 1000.0);
        state.counters["frames_painted_per_s"] = paints / (t.elapsed() / 1000.0);
        paints = 0;
        settle(2000);
        state.counters["repaints_while_resting"] = paints;
    }
    controller.setSpotlight(false);
    compositor.terminate();
    compositor.waitForFinished(3000);
}

// Key press → display painted. Argument 0: Ctrl+letter (a shortcut, shown at once); 1: a plain
// letter in the all-keys mode with the focus judged not secure (a focus report for the active
// window, handed in by hand: the bench has no accessibility bus), so it waits out the hold.
void BM_KeyToDisplayPainted(benchmark::State& state) {
    if (!g_platform || !g_platform->keyTap) {
        state.SkipWithError("no X display");
        return;
    }
    const bool plain = state.range(0) == 1;
    platform::FakeAccessibility accessibility;
    platform::FakeWindows windows;
    constexpr std::int32_t app = 4242;
    windows.activateWindow(1, app);
    PresenterToolkitController controller(PresenterPlatform{
        g_platform->screens.get(), g_platform->panels.get(), g_platform->timers.get(), g_platform->pointer.get(),
        g_platform->keyTap.get(), plain ? &accessibility : g_platform->accessibility.get(), {},
        plain ? &windows : g_platform->windows.get()});
    if (plain) {
        SpotlightConfig config;
        config.keystrokeModifiersOnly = false;
        controller.setConfig(config);
    }
    if (!controller.setKeystrokeHUD(true)) {
        state.SkipWithError("key tap unavailable");
        return;
    }
    if (plain) accessibility.setFocusedSecurity(platform::FocusSecurity::notSecure, app);
    Xtest x;
    const std::uint8_t control = 37;                              // evdev Control_L
    const std::uint8_t letters[] = {38, 56, 54, 40, 26, 41, 42, 43};  // a b c d e f g h
    std::vector<double> ms;
    QElapsedTimer clock;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 60; ++i) {
            bool painted = false;
            if (!plain) x.key(control, true);
            x.sync();
            settle(5);
            // The paint that shows this key (the prune tick also repaints while capsules age).
            const QString label = QString(QChar(u"abcdefgh"[i % 8]));
            bool inModel = false;
            QMetaObject::Connection watch;
            if (controller.hud()) {
                KeystrokeHUDModel* model = controller.hud()->model();
                watch = QObject::connect(model, &KeystrokeHUDModel::entriesChanged, [&, model] {
                    const auto& e = model->entries();
                    inModel = inModel || (!e.empty() && e.back().label.endsWith(plain ? label : label.toUpper()) &&
                                          MonotonicClock::now() - e.back().lastAt < std::chrono::milliseconds(5));
                });
                controller.hud()->view()->onPainted = [&] { painted = painted || inModel; };
            }
            clock.start();
            x.key(letters[i % 8], true);
            while (!painted && clock.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ms.push_back(clock.nsecsElapsed() / 1e6);
            if (controller.hud()) controller.hud()->view()->onPainted = nullptr;
            QObject::disconnect(watch);
            x.key(letters[i % 8], false);
            if (!plain) x.key(control, false);
            x.sync();
            settle(30);
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    controller.setKeystrokeHUD(false);
}

BENCHMARK(BM_SpotlightFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpotlightMovingPointerCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_KeyToDisplayPainted)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    const bool child = qEnvironmentVariableIsSet("QV_BENCH_SCALED_RUN");
    platform::prepareQtX11Connection();  // Qt's connection as the program sets it up
    QApplication app(argc, argv);
    g_platform = platform::makeX11Platform();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    g_platform.reset();  // before the application object and its X connection go
    if (!child) {
        // The frame once more at 2x.
        QProcess scaled;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("QV_BENCH_SCALED_RUN"), QStringLiteral("1"));
        scaled.setProcessEnvironment(env);
        scaled.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        args << QStringLiteral("--benchmark_filter=BM_SpotlightFrame");
        scaled.start(QCoreApplication::applicationFilePath(), args);
        scaled.waitForFinished(300000);
    }
    return 0;
}
