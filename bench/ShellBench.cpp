// bench-links: Platform
// bench-x11
// The program as a user meets it, on a private X server with a tray (trayer): the time from the
// shield hot key (XTest) until the edge flash and the curtain are mapped (median of 20), from a
// tray click until the popover is mapped (the first time, then the median of 20 more), and the
// resident memory of the idle program. Printed as counters, never checked against a target.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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
        tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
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

        // Ctrl+Alt+Super+S -> flash (override-redirect, display-sized) and curtain (a managed
        // display-sized window) mapped.
        const std::vector<xcb_keycode_t> chord{x.keycode(0xffe3 /* Control_L */), x.keycode(0xffe9 /* Alt_L */),
                                               x.keycode(0xffeb /* Super_L */), x.keycode('s')};
        std::vector<double> shield;
        for (int i = 0; i < 20; ++i) {
            x.drain();
            bool flash = false, curtain = false;
            const auto t0 = Clock::now();
            x.chord(chord);
            const bool on = x.waitMaps(
                [&](xcb_window_t w, bool mapped) {
                    if (!mapped || x.size(w) != display) return false;
                    (x.overrideRedirect(w) ? flash : curtain) = true;
                    return flash && curtain;
                },
                5000);
            if (!on) break;
            shield.push_back(msSince(t0));
            QThread::msleep(900);  // the flash ends
            x.chord(chord);         // off again
            QThread::msleep(1200);
        }
        state.counters["hotkey_to_flash_and_curtain_median_ms"] = median(shield);
        state.counters["shield_samples"] = double(shield.size());
    }
}
BENCHMARK(BM_Shell)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
