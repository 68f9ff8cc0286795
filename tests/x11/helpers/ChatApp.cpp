// A stand-in for a chat application in tests on a real X server: one process with several
// top-level windows that carry the identity properties real applications set.
//
//   qv_chat_app --class INSTANCE,CLASS [--gtk-id ID] [--kde-desktop-file ID] [--windows N]
//               [--map-delay MS]
//
// With --map-delay each window is mapped that long after it was created and described, as
// toolkits realise a window and show it later.
// Each window is a plain 240x160 window with WM_CLASS, WM_NAME, _NET_WM_PID and, when given,
// _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE. Commands on standard input, one per line:
//   open     maps one more window
//   dialog   maps a modal dialog of the application (_NET_WM_STATE_MODAL, transient for its
//            window group, the group led by the first window), as a mail client asks for an
//            account
//   quit     exits (so does the end of standard input)
// Output, one record per line: "window <id>" for each window once the server has mapped it or the
// window manager has taken it (WM_STATE set, also when it starts minimised), "ready" once the
// first N are, and "normal <id>" each time the window manager puts a window in the normal
// (shown) state.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

struct App {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    std::string wmClass;  // "instance\0class\0"
    std::string gtkId, kdeFile;
    xcb_atom_t utf8 = 0, netWmPid = 0, gtkAtom = 0, kdeAtom = 0;
    std::vector<xcb_window_t> windows;
    std::vector<bool> reported;
    int initial = 1;
    bool readyPrinted = false;
    int mapDelayMs = 0;
    xcb_atom_t wmState = 0;
    std::vector<std::pair<xcb_window_t, std::chrono::steady_clock::time_point>> pendingMaps;

    void open(bool dialog = false) {
        const xcb_window_t w = xcb_generate_id(conn);
        const int n = int(windows.size());
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(40 + 60 * n), int16_t(40 + 40 * n), 240,
                          160, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.data());
        const std::string title = "chat window " + std::to_string(n + 1);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                            title.data());
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (!gtkId.empty())
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, gtkAtom, utf8, 8, uint32_t(gtkId.size()), gtkId.data());
        if (!kdeFile.empty())
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, kdeAtom, utf8, 8, uint32_t(kdeFile.size()), kdeFile.data());
        // One window group for the whole application, led by its first window (WM_HINTS).
        const xcb_window_t leader = windows.empty() ? w : windows.front();
        const uint32_t hints[9] = {1u << 6 /* WindowGroupHint */, 0, 0, 0, 0, 0, 0, 0, leader};
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        if (dialog && !windows.empty()) {
            // Transient for the group (ICCCM: WM_TRANSIENT_FOR the root), as toolkits mark a
            // dialog without a parent window.
            const xcb_window_t root = screen->root;
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &root);
            const xcb_atom_t modal = intern(conn, "_NET_WM_STATE_MODAL");
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, intern(conn, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &modal);
            const xcb_atom_t type = intern(conn, "_NET_WM_WINDOW_TYPE_DIALOG");
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, intern(conn, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                                &type);
        }
        if (mapDelayMs > 0)
            pendingMaps.push_back({w, std::chrono::steady_clock::now() + std::chrono::milliseconds(mapDelayMs)});
        else
            xcb_map_window(conn, w);
        xcb_flush(conn);
        windows.push_back(w);
        reported.push_back(false);
    }

    void mapDue() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = pendingMaps.begin(); it != pendingMaps.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            xcb_map_window(conn, it->first);
            it = pendingMaps.erase(it);
        }
        xcb_flush(conn);
    }

    int pollTimeout() const {
        if (pendingMaps.empty()) return -1;
        const auto now = std::chrono::steady_clock::now();
        auto due = pendingMaps.front().second;
        for (const auto& p : pendingMaps) due = std::min(due, p.second);
        return due <= now ? 0 : int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
    }

    void stateChanged(xcb_window_t w) {
        auto* r = xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, wmState, wmState, 0, 2), nullptr);
        const bool set = r && r->format == 32 && xcb_get_property_value_length(r) >= 4;
        const uint32_t state = set ? *static_cast<const uint32_t*>(xcb_get_property_value(r)) : 0;
        std::free(r);
        if (!set) return;
        if (state == 1) std::printf("normal %u\n", unsigned(w));
        mapped(w);
    }

    void mapped(xcb_window_t w) {
        for (size_t i = 0; i < windows.size(); ++i) {
            if (windows[i] != w || reported[i]) continue;
            reported[i] = true;
            std::printf("window %u\n", unsigned(w));
        }
        if (!readyPrinted) {
            int count = 0;
            for (bool r : reported) count += r;
            if (count >= initial) {
                readyPrinted = true;
                std::printf("ready\n");
            }
        }
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    App app;
    std::string instance = "chat", cls = "Chat";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--class") {
            const auto comma = value.find(',');
            instance = value.substr(0, comma);
            cls = comma == std::string::npos ? value : value.substr(comma + 1);
        } else if (key == "--gtk-id") {
            app.gtkId = value;
        } else if (key == "--kde-desktop-file") {
            app.kdeFile = value;
        } else if (key == "--map-delay") {
            app.mapDelayMs = std::atoi(value.c_str());
        } else if (key == "--windows") {
            app.initial = std::max(1, std::atoi(value.c_str()));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", key.c_str());
            return 2;
        }
    }
    app.wmClass = instance + '\0' + cls + '\0';

    int screenNumber = 0;
    app.conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(app.conn)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(app.conn));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    app.screen = it.data;
    app.utf8 = intern(app.conn, "UTF8_STRING");
    app.netWmPid = intern(app.conn, "_NET_WM_PID");
    app.gtkAtom = intern(app.conn, "_GTK_APPLICATION_ID");
    app.kdeAtom = intern(app.conn, "_KDE_NET_WM_DESKTOP_FILE");
    app.wmState = intern(app.conn, "WM_STATE");

    for (int i = 0; i < app.initial; ++i) app.open();

    std::string pending;
    pollfd fds[2] = {{xcb_get_file_descriptor(app.conn), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(app.conn)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY)
                app.mapped(reinterpret_cast<xcb_map_notify_event_t*>(e)->window);
            if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (p->atom == app.wmState) app.stateChanged(p->window);
            }
            std::free(e);
        }
        if (xcb_connection_has_error(app.conn)) return 1;
        if (poll(fds, 2, app.pollTimeout()) < 0 && errno != EINTR) return 1;
        app.mapDue();
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) return 0;
            pending.append(buf, size_t(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (line == "open") app.open();
                if (line == "dialog") app.open(true);
                if (line == "quit") return 0;
            }
        }
    }
}
