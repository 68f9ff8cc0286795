#include "ChatAppProcess.h"

#include "X11TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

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
    if (!m_process->waitForStarted(5000)) return false;
    return readUntil([this] { return m_ready; }, 15000);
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
