// bench-links: Platform
// bench-x11
// The cost of one on-screen window list (what the mask follower reads 15 times a second) with 40
// managed windows of another client on screen, framed by the window manager. Run under
// tests/x11/with-xvfb.sh (CTest does). Prints the median of several repetitions; the target is
// 2 ms or less per list.
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11Screens.h"
#include "Platform/X11/X11Windows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace qv::platform;

namespace {

X11Windows* g_windows = nullptr;
constexpr int kWindows = 40;

void BM_OnScreenWindowList40(benchmark::State& state) {
    if (!g_windows) {
        state.SkipWithError("no X display or the windows did not appear");
        return;
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        const QList<OnScreenWindow> list = g_windows->onScreenWindows();
        listed = std::size_t(list.size());
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["windows"] = double(listed);
}
BENCHMARK(BM_OnScreenWindowList40)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)
    ->ReportAggregatesOnly(true);

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Another client with 40 mapped, overlapping top-level windows, each with a class and a pid.
xcb_connection_t* mapWindows() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");
    const std::uint32_t pid = std::uint32_t(::getpid());
    static const char wmClass[] = "bench\0Bench";
    for (int i = 0; i < kWindows; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(20 + 40 * (i % 10)),
                          std::int16_t(20 + 60 * (i / 10)), 600, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, w);
    }
    xcb_flush(c);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "WindowListBench: no DISPLAY; run it under tests/x11/with-xvfb.sh\n");
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
    QCoreApplication app(argc, argv);
    xcb_connection_t* other = mapWindows();
    x11::EventSource* source = x11::EventSource::shared();
    std::unique_ptr<X11Screens> screens = X11Screens::create();
    std::unique_ptr<X11Windows> windows;
    if (other && source && screens) {
        X11Screens* s = screens.get();
        windows = std::make_unique<X11Windows>(*source, [s] { return s->coordinates(); });
        // Wait until the window manager has taken all of them in.
        QDeadlineTimer deadline(20000);
        while (windows->onScreenWindows().size() < kWindows && !deadline.hasExpired()) {
            app.processEvents();
            QThread::msleep(20);
        }
        const auto count = windows->onScreenWindows().size();
        std::fprintf(stderr, "WindowListBench: %lld windows on screen\n", static_cast<long long>(count));
        if (count >= kWindows) g_windows = windows.get();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_windows = nullptr;
    windows.reset();
    if (other) xcb_disconnect(other);
    return 0;
}
