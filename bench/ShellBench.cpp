// bench-links: Platform
// bench-x11
// The program as a user meets it, on a private X server with a tray (trayer): from a tray click
// until the popover is mapped (the first time, then the median of 20 more), the resident memory
// of the idle program, and from the shield hot key (XTest) until the curtain is mapped, until
// its look is on the screen (a desktop pixel read back from the root turns to the curtain's dark
// look, 95 % covered) and until a chat application of the profile is minimised (medians of 20),
// without and then with a compositing manager (xcompmgr), with the number of runs in which the
// chat application was gone while the desktop still showed (the screen read right after the
// window was first seen minimised). Then, per compositing manager (none, xcompmgr, picom), from
// the hot key until all is covered (curtain, chat application minimised, corner panel), also as a
// ratio to an opaque override-redirect window that a client of its own maps on the same key.
// Printed as counters, never checked against a target. Run it on two cores: taskset -c 0,1.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPoint>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The CTest smoke run (a short minimum time): fewer runs of the per-compositor rows.
bool g_quick = false;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct X {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    X() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            c = nullptr;
            return;
        }
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    ~X() {
        if (c) xcb_disconnect(c);
    }
    xcb_keycode_t keycode(xcb_keysym_t sym) const {
        // A small search of the core keymap (enough for a handful of keys).
        const xcb_setup_t* setup = xcb_get_setup(c);
        auto* m = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
        xcb_keycode_t out = 0;
        if (m) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m);
            const int per = m->keysyms_per_keycode;
            for (int k = setup->min_keycode; k <= setup->max_keycode && !out; ++k)
                for (int i = 0; i < per; ++i)
                    if (syms[(k - setup->min_keycode) * per + i] == sym) out = xcb_keycode_t(k);
        }
        free(m);
        return out;
    }
    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? screen->root : XCB_NONE,
                            std::int16_t(x), std::int16_t(y), 0);
    }
    void chord(const std::vector<xcb_keycode_t>& keys) {
        for (xcb_keycode_t k : keys) fake(XCB_KEY_PRESS, k);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
        xcb_flush(c);
    }
    void click(int x, int y) {
        fake(XCB_MOTION_NOTIFY, 0, x, y);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        xcb_flush(c);
    }
    bool overrideRedirect(xcb_window_t w) const {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool o = a && a->override_redirect;
        free(a);
        return o;
    }
    QSize size(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        const QSize s = g ? QSize(g->width, g->height) : QSize();
        free(g);
        return s;
    }
    // Waits for map (or unmap) notifications until `done` says so; false on time-out.
    bool waitMaps(const std::function<bool(xcb_window_t, bool mapped)>& done, int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                QThread::usleep(200);
                continue;
            }
            const std::uint8_t type = e->response_type & 0x7f;
            bool finished = false;
            if (type == XCB_MAP_NOTIFY) finished = done(reinterpret_cast<xcb_map_notify_event_t*>(e)->window, true);
            else if (type == XCB_UNMAP_NOTIFY) finished = done(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window, false);
            free(e);
            if (finished) return true;
        }
        return false;
    }
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
    }
};

std::optional<QRect> trayIcon(X& x) {
    // Our icon: a small window of class "quillvane" inside the tray.
    std::optional<QRect> found;
    std::function<void(xcb_window_t, int)> walk = [&](xcb_window_t w, int depth) {
        if (found || depth > 6) return;
        auto* p = xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        const bool ours = p && xcb_get_property_value_length(p) >= 9 &&
                          std::memcmp(xcb_get_property_value(p), "quillvane", 9) == 0;
        free(p);
        if (ours) {
            const QSize s = x.size(w);
            auto* t = xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.screen->root, 0, 0), nullptr);
            if (t && s.width() > 1 && s.width() <= 64) found = QRect(t->dst_x, t->dst_y, s.width(), s.height());
            free(t);
            if (found) return;
        }
        auto* r = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, w), nullptr);
        if (!r) return;
        const xcb_window_t* k = xcb_query_tree_children(r);
        std::vector<xcb_window_t> kids(k, k + xcb_query_tree_children_length(r));
        free(r);
        for (xcb_window_t child : kids) walk(child, depth + 1);
    };
    walk(x.screen->root, 0);
    return found;
}

struct Program {
    QTemporaryDir home;
    QProcess tray;
    QProcess app;
    bool start() {
        QDir(home.path()).mkpath(QStringLiteral(".config/Quillvane"));
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(home.path() + QStringLiteral("/.config/Quillvane/settings.json"));
        if (!settings.open(QIODevice::WriteOnly)) return false;
        settings.write("{\"onboardingCompleted\": true}\n");
        settings.close();
        // As a desktop has it: a dock that reserves the bottom edge (24 pixels).
        tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                             QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                                             QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true")});
        if (!tray.waitForStarted()) return false;
        QThread::msleep(500);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("QUILLVANE_TEST_EVENTS"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../Quillvane/quillvane"), {});
        if (!app.waitForStarted()) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            app.waitForReadyRead(100);
            if (app.readAllStandardOutput().contains("quillvane: ready")) return true;
        }
        return false;
    }
    ~Program() {
        for (QProcess* p : {&app, &tray}) {
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(2000);
        }
    }
    double rssMiB() const {
        QFile f(QStringLiteral("/proc/%1/status").arg(app.processId()));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return 0;
    }
};

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_Shell(benchmark::State& state) {
    for (auto _ : state) {
        X x;
        Program program;
        if (!x.c || !program.start()) {
            state.SkipWithError("no X server or the program did not start");
            return;
        }
        QThread::msleep(2000);
        state.counters["idle_rss_MiB"] = program.rssMiB();

        std::optional<QRect> icon;
        for (int i = 0; i < 50 && !icon; ++i, QThread::msleep(100)) icon = trayIcon(x);
        const QSize display(x.screen->width_in_pixels, x.screen->height_in_pixels);

        // Tray click -> popover mapped (an override-redirect window 340 px wide).
        std::vector<double> popover;
        double first = 0;
        if (icon) {
            for (int i = 0; i < 21; ++i) {
                x.drain();
                const auto t0 = Clock::now();
                x.click(icon->center().x(), icon->center().y());
                const bool shown = x.waitMaps(
                    [&](xcb_window_t w, bool mapped) { return mapped && x.overrideRedirect(w) && x.size(w).width() == 340; },
                    5000);
                if (!shown) {
                    std::fprintf(stderr, "popover sample %d: not shown\n", i);
                    break;
                }
                (i == 0 ? first : popover.emplace_back()) = msSince(t0);
                QThread::msleep(200);  // the popup takes its pointer grab after it is mapped
                x.click(200, 200);     // elsewhere: closes it
                x.waitMaps([&](xcb_window_t w, bool mapped) { return !mapped && x.size(w).width() == 340; }, 1500);
                QThread::msleep(400);  // past the closing-click guard
            }
        }
        state.counters["tray_to_popover_first_ms"] = first;
        state.counters["tray_to_popover_median_ms"] = median(popover);

        // The shield. A green desktop (the root's own background), a chat application of the
        // profile (Telegram's window class), then the hot key on and off 20 times.
        const std::uint32_t green = 0x00c800;
        xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_BACK_PIXEL, &green);
        xcb_clear_area(x.c, 0, x.screen->root, 0, 0, 0, 0);
        xcb_flush(x.c);
        QProcess chat;
        chat.start(QStringLiteral(QV_CHAT_APP), {QStringLiteral("--class"), QStringLiteral("telegram-desktop,TelegramDesktop")});
        xcb_window_t chatWindow = 0;
        for (int i = 0; i < 100 && !chatWindow; ++i) {
            chat.waitForReadyRead(100);
            for (const QByteArray& line : chat.readAllStandardOutput().split('\n'))
                if (line.startsWith("window ")) chatWindow = line.mid(7).toUInt();
        }
        const xcb_atom_t wmState = [&] {
            auto* r = xcb_intern_atom_reply(x.c, xcb_intern_atom(x.c, 0, 8, "WM_STATE"), nullptr);
            const xcb_atom_t a = r ? r->atom : 0;
            free(r);
            return a;
        }();
        const auto iconic = [&] {
            auto* r = xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, chatWindow, wmState, wmState, 0, 2), nullptr);
            const bool down = r && xcb_get_property_value_length(r) >= 4 && *static_cast<const std::uint32_t*>(xcb_get_property_value(r)) == 3;
            free(r);
            return down;
        };
        const auto covered = [&] {  // the desktop pixel at (100, 500) shows the curtain's dark look
            auto* img = xcb_get_image_reply(
                x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen->root, 100, 500, 1, 1, ~0u), nullptr);
            std::uint32_t p = 0xffffff;
            if (img && xcb_get_image_data_length(img) >= 4) std::memcpy(&p, xcb_get_image_data(img), 4);
            free(img);
            return ((p >> 16) & 0xff) < 60 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 80;
        };
        const std::vector<xcb_keycode_t> chord{x.keycode(0xffe3 /* Control_L */), x.keycode(0xffe9 /* Alt_L */),
                                               x.keycode(0xffeb /* Super_L */), x.keycode('s')};
        const auto measure = [&](const std::string& prefix) {
            std::vector<double> mapped, onScreen, hidden;
            int bare = 0;
            for (int i = 0; i < 20 && chatWindow; ++i) {
                x.drain();
                const auto t0 = Clock::now();
                x.chord(chord);
                double tMapped = -1, tCovered = -1, tHidden = -1;
                while (msSince(t0) < 5000 && (tMapped < 0 || tCovered < 0 || tHidden < 0)) {
                    while (xcb_generic_event_t* e = xcb_poll_for_event(x.c)) {
                        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && tMapped < 0) {
                            const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
                            const QSize sz = x.size(w);
                            // The curtain: managed, as wide as the display, most of its height.
                            if (!x.overrideRedirect(w) && sz.width() == display.width() && sz.height() * 10 >= display.height() * 9)
                                tMapped = msSince(t0);
                        }
                        free(e);
                    }
                    // The window first, then the screen: a chat window seen minimised while the
                    // screen read just after still shows the desktop was surely gone too early.
                    if (tHidden < 0 && iconic()) {
                        tHidden = msSince(t0);
                        if (tCovered < 0 && !covered()) ++bare;  // the chat app gone, the desktop still showing
                    }
                    if (tCovered < 0 && covered()) tCovered = msSince(t0);
                    QThread::usleep(1000);
                }
                if (tMapped >= 0) mapped.push_back(tMapped);
                if (tCovered >= 0) onScreen.push_back(tCovered);
                if (tHidden >= 0) hidden.push_back(tHidden);
                QThread::msleep(900);  // the flash ends
                x.chord(chord);         // off again
                for (int k = 0; k < 50 && iconic(); ++k) QThread::msleep(50);
                QThread::msleep(800);
            }
            state.counters[prefix + "hotkey_to_curtain_mapped_median_ms"] = median(mapped);
            state.counters[prefix + "hotkey_to_curtain_on_screen_median_ms"] = median(onScreen);
            state.counters[prefix + "hotkey_to_chat_app_minimised_median_ms"] = median(hidden);
            state.counters[prefix + "runs_with_desktop_bare_after_chat_app_gone"] = bare;
            state.counters[prefix + "shield_samples"] = double(onScreen.size());
        };
        measure("");
        QProcess compositor;
        compositor.start(QStringLiteral("xcompmgr"), {});
        if (compositor.waitForStarted(5000)) {
            QThread::msleep(1500);
            measure("composited_");
            compositor.terminate();
            compositor.waitForFinished(3000);
        }
        chat.kill();
        chat.waitForFinished(3000);
    }
}
BENCHMARK(BM_Shell)->Iterations(1)->Unit(benchmark::kMillisecond);

// A reference on the same key: a client of its own (a thread with its own connection) that grabs
// Ctrl+Alt+Super+S and, at each press, maps (or unmaps) an opaque override-redirect window over
// the whole screen, dark like the curtain. What the window system itself needs from the key to
// a covered screen.
class ReferenceCover {
public:
    explicit ReferenceCover(xcb_keycode_t s) {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        window = xcb_generate_id(c);
        const std::uint32_t values[] = {0x202020, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, screen->width_in_pixels, screen->height_in_pixels,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        key = s;
        const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        grabbed = !xcb_request_check(c, xcb_grab_key_checked(c, 1, root, mods, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        thread = std::thread([this] {
            bool shown = false;
            while (!stop) {
                xcb_generic_event_t* e = xcb_poll_for_event(c);
                if (!e) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
                    shown = !shown;
                    if (shown) {
                        const std::uint32_t top = XCB_STACK_MODE_ABOVE;
                        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &top);
                        xcb_map_window(c, window);
                    } else {
                        xcb_unmap_window(c, window);
                    }
                    xcb_flush(c);
                }
                free(e);
            }
        });
    }
    ~ReferenceCover() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (c) xcb_disconnect(c);
    }
    bool ok() const { return c && grabbed; }

private:
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0, window = 0;
    xcb_keycode_t key = 0;
    bool grabbed = false;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// From the shield hot key until all is covered: the curtain's look read back from the root at a
// desktop point, the chat application minimised and the corner panel's plate on the screen;
// medians of 20 (3 in the CTest smoke run), without a compositing manager, with xcompmgr and with picom (fading and
// shadows, its defaults otherwise), each also as a ratio to the reference window above.
void BM_HotKeyToAllCovered(benchmark::State& state) {
    for (auto _ : state) {
        X x;
        if (!x.c) {
            state.SkipWithError("no X server");
            return;
        }
        const std::uint32_t green = 0x00c800;
        xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_BACK_PIXEL, &green);
        xcb_clear_area(x.c, 0, x.screen->root, 0, 0, 0, 0);
        xcb_flush(x.c);
        const int w = x.screen->width_in_pixels;
        const auto dark = [&](int px, int py) {
            auto* img = xcb_get_image_reply(
                x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen->root, std::int16_t(px), std::int16_t(py), 1, 1, ~0u),
                nullptr);
            std::uint32_t p = 0xffffff;
            if (img && xcb_get_image_data_length(img) >= 4) std::memcpy(&p, xcb_get_image_data(img), 4);
            free(img);
            return ((p >> 16) & 0xff) < 60 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 80;
        };
        const QPoint desktopPoint(100, 500), cornerPoint(w - 6 - 360 + 30, 4 + 55);
        const int runs = g_quick ? 3 : 20;
        const std::vector<xcb_keycode_t> chord{x.keycode(0xffe3 /* Control_L */), x.keycode(0xffe9 /* Alt_L */),
                                               x.keycode(0xffeb /* Super_L */), x.keycode('s')};
        struct Setup {
            const char* prefix;
            QStringList compositor;
        };
        const Setup setups[] = {
            {"none_", {}},
            {"xcompmgr_", {QStringLiteral("xcompmgr")}},
            {"picom_", {QStringLiteral("picom"), QStringLiteral("--config"), QStringLiteral("/dev/null"),
                        QStringLiteral("--backend"), QStringLiteral("xrender"), QStringLiteral("--fading"),
                        QStringLiteral("--shadow")}},
        };
        for (const Setup& setup : setups) {
            QProcess compositor;
            if (!setup.compositor.isEmpty()) {
                compositor.start(setup.compositor.front(), setup.compositor.mid(1));
                if (!compositor.waitForStarted(5000)) continue;
                QThread::msleep(1500);
            }
            std::vector<double> reference;
            {
                ReferenceCover cover(chord.back());
                if (cover.ok()) {
                    QThread::msleep(300);
                    for (int i = 0; i < runs; ++i) {
                        const auto t0 = Clock::now();
                        x.chord(chord);
                        double t = -1;
                        while (msSince(t0) < 5000 && t < 0) {
                            if (dark(desktopPoint.x(), desktopPoint.y())) t = msSince(t0);
                            else QThread::usleep(500);
                        }
                        if (t >= 0) reference.push_back(t);
                        x.chord(chord);  // unmapped again
                        for (int k = 0; k < 100 && dark(desktopPoint.x(), desktopPoint.y()); ++k) QThread::msleep(10);
                        QThread::msleep(300);
                    }
                }
            }
            std::vector<double> all;
            {
                Program program;
                QProcess chat;
                if (program.start()) {
                    chat.start(QStringLiteral(QV_CHAT_APP),
                               {QStringLiteral("--class"), QStringLiteral("telegram-desktop,TelegramDesktop")});
                    xcb_window_t chatWindow = 0;
                    for (int i = 0; i < 100 && !chatWindow; ++i) {
                        chat.waitForReadyRead(100);
                        for (const QByteArray& line : chat.readAllStandardOutput().split('\n'))
                            if (line.startsWith("window ")) chatWindow = line.mid(7).toUInt();
                    }
                    const xcb_atom_t wmState = [&] {
                        auto* r = xcb_intern_atom_reply(x.c, xcb_intern_atom(x.c, 0, 8, "WM_STATE"), nullptr);
                        const xcb_atom_t a = r ? r->atom : 0;
                        free(r);
                        return a;
                    }();
                    const auto iconic = [&] {
                        auto* r = xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, chatWindow, wmState, wmState, 0, 2),
                                                         nullptr);
                        const bool down = r && xcb_get_property_value_length(r) >= 4 &&
                                          *static_cast<const std::uint32_t*>(xcb_get_property_value(r)) == 3;
                        free(r);
                        return down;
                    };
                    QThread::msleep(1500);
                    for (int i = 0; i < runs && chatWindow; ++i) {
                        const auto t0 = Clock::now();
                        x.chord(chord);
                        double t = -1;
                        while (msSince(t0) < 5000 && t < 0) {
                            if (iconic() && dark(desktopPoint.x(), desktopPoint.y()) && dark(cornerPoint.x(), cornerPoint.y()))
                                t = msSince(t0);
                            else QThread::usleep(500);
                        }
                        if (t >= 0) all.push_back(t);
                        QThread::msleep(900);  // the flash ends
                        x.chord(chord);         // off again
                        for (int k = 0; k < 50 && iconic(); ++k) QThread::msleep(50);
                        QThread::msleep(800);
                    }
                    chat.kill();
                    chat.waitForFinished(3000);
                }
            }
            const std::string p = setup.prefix;
            state.counters[p + "reference_window_on_screen_median_ms"] = median(reference);
            state.counters[p + "hotkey_to_all_covered_median_ms"] = median(all);
            state.counters[p + "all_covered_samples"] = double(all.size());
            if (median(reference) > 0 && !all.empty())
                state.counters[p + "all_covered_ratio_to_reference"] = median(all) / median(reference);
            if (compositor.state() != QProcess::NotRunning) {
                compositor.terminate();
                compositor.waitForFinished(3000);
            }
            QThread::msleep(500);
        }
    }
}
BENCHMARK(BM_HotKeyToAllCovered)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 1) g_quick = true;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
