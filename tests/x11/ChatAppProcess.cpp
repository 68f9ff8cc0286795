#include "ChatAppProcess.h"

#include "X11TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace qv::x11test {

namespace {

// One connection of the test's own for looking at windows.
xcb_connection_t* lookConnection() {
    static xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    return c;
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = lookConnection();
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Prints each window (at the top or in a window manager's frame) whose _NET_WM_PID is the
// process: its map state, its WM_STATE and whether the window manager lists it.
void describeWindowsOf(std::int32_t process) {
    xcb_connection_t* c = lookConnection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto children = [c](xcb_window_t w) {
        std::vector<xcb_window_t> out;
        auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (r) out.assign(xcb_query_tree_children(r), xcb_query_tree_children(r) + xcb_query_tree_children_length(r));
        std::free(r);
        return out;
    };
    const auto cardinal = [c](xcb_window_t w, xcb_atom_t a) -> long {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const long v = r && r->format == 32 && xcb_get_property_value_length(r) >= 4
                           ? long(*static_cast<const uint32_t*>(xcb_get_property_value(r)))
                           : -1;
        std::free(r);
        return v;
    };
    std::vector<xcb_window_t> listed;
    if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
                                         nullptr)) {
        const auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        listed.assign(v, v + xcb_get_property_value_length(r) / 4);
        std::free(r);
    }
    for (xcb_window_t top : children(root)) {
        std::vector<xcb_window_t> candidates{top};
        for (xcb_window_t inner : children(top)) candidates.push_back(inner);
        for (xcb_window_t w : candidates) {
            if (cardinal(w, atom("_NET_WM_PID")) != process) continue;
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            std::fprintf(stderr, "  window %u: %s, map state %d, WM_STATE %ld, listed %d\n", unsigned(w),
                         w == top ? "at the top" : "framed", a ? int(a->map_state) : -1, cardinal(w, atom("WM_STATE")),
                         int(std::find(listed.begin(), listed.end(), w) != listed.end()));
            std::free(a);
        }
    }
}

}  // namespace

ChatAppProcess::~ChatAppProcess() { stop(); }

bool ChatAppProcess::readUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning) return false;
        m_process->waitForReadyRead(20);
        m_buffer += m_process->readAllStandardOutput();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(nl).trimmed();
            m_buffer.remove(0, nl + 1);
            if (line.startsWith("window ")) m_windows.append(line.mid(7).toUInt());
            if (line.startsWith("normal ")) m_shown.append(line.mid(7).toUInt());
            if (line == "ready") m_ready = true;
        }
        QCoreApplication::processEvents();
    }
    return true;
}

bool ChatAppProcess::start(const QStringList& arguments) {
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(QV_CHAT_APP), arguments);
    if (!m_process->waitForStarted(30000)) {
        std::fprintf(stderr, "chat app: not started within 30 s: %s\n", qPrintable(m_process->errorString()));
        return false;
    }
    if (readUntil([this] { return m_ready; }, 15000)) return true;
    // What the X server says about the helper's windows, for a failure only load has brought.
    std::fprintf(stderr, "chat app: not ready within 15 s (%s); windows it reported: %d\n",
                 m_process->state() == QProcess::Running ? "running" : "exited", int(m_windows.size()));
    describeWindowsOf(pid());
    return false;
}

std::uint32_t ChatAppProcess::openWindow(bool modalDialog) {
    const qsizetype before = m_windows.size();
    m_process->write(modalDialog ? "dialog\n" : "open\n");
    m_process->waitForBytesWritten(1000);
    if (!readUntil([&] { return m_windows.size() > before; }, 15000)) return 0;
    return m_windows.last();
}

void ChatAppProcess::stop() {
    if (!m_process) return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool ChatAppProcess::wasShown(std::uint32_t window) {
    // What the helper has written so far (it reports each state change as it sees it).
    if (m_process) {
        bool once = false;
        readUntil([&] { return std::exchange(once, true); }, 1000);
    }
    return m_shown.contains(window);
}

std::int32_t ChatAppProcess::pid() const { return m_process ? std::int32_t(m_process->processId()) : 0; }

std::uint32_t wmState(std::uint32_t window) {
    xcb_connection_t* c = lookConnection();
    const xcb_atom_t a = atom("WM_STATE");
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, a, a, 0, 2), nullptr);
    std::uint32_t state = 0;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        state = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return state;
}

bool isMinimised(std::uint32_t window) { return wmState(window) == 3; }

bool hasHiddenState(std::uint32_t window) {
    xcb_connection_t* c = lookConnection();
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
                                     nullptr);
    bool hidden = false;
    if (r && r->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        const xcb_atom_t want = atom("_NET_WM_STATE_HIDDEN");
        for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) hidden = hidden || atoms[i] == want;
    }
    std::free(r);
    return hidden;
}

bool isViewable(std::uint32_t window) {
    xcb_connection_t* c = lookConnection();
    auto* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return viewable;
}

bool hasHiddenMark(std::uint32_t window) {
    xcb_connection_t* c = lookConnection();
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom("_QUILLVANE_HIDDEN"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    const bool has = r && r->type != XCB_ATOM_NONE;
    std::free(r);
    return has;
}

bool minimiseAsUser(std::uint32_t window) {
    xcb_connection_t* c = lookConnection();
    auto* setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom("WM_CHANGE_STATE");
    ev.data.data32[0] = 3;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    // Done once both of the window manager's states say so: it writes them one after the other,
    // and a program that reads the other one in between still sees the window shown.
    return waitUntil([window] { return isMinimised(window) && hasHiddenState(window); });
}

}  // namespace qv::x11test
