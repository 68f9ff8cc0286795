#include "Platform/X11/X11EventSource.h"

#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Errors.h"
#include "Platform/X11/XcbReply.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <string>
#include <vector>

namespace qv::platform::x11 {

EventSource* EventSource::shared() {
    static EventSource* instance = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (auto conn = Connection::open()) {
            instance = new EventSource(std::move(conn));
            // Ends with the application, on the main thread, before the X connection of Qt.
            if (auto* app = QCoreApplication::instance())
                QObject::connect(app, &QObject::destroyed, [] {
                    delete instance;
                    instance = nullptr;
                });
        }
    }
    return instance;
}

EventSource::EventSource(std::unique_ptr<Connection> conn) : m_conn(std::move(conn)) {
    xcb_connection_t* c = m_conn->get();
    // Focus changes of the root: a keyboard grab taken while nothing has the focus (LockerWatch).
    const std::uint32_t mask =
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(c, m_conn->root(), XCB_CW_EVENT_MASK, &mask);

    const std::string cmName = "_NET_WM_CM_S" + std::to_string(m_conn->screenNumber());
    m_cmSelection = atom(cmName.c_str());
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (ext && ext->present) {
        if (Reply<xcb_xfixes_query_version_reply_t> v(
                xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
            v) {
            m_xfixesFirstEvent = ext->first_event;
            xcb_xfixes_select_selection_input(c, m_conn->root(), m_cmSelection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
    }
    xcb_flush(c);
    m_notifier = new QSocketNotifier(m_conn->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EventSource::dispatchPending);
}

EventSource::~EventSource() = default;

std::uint32_t EventSource::atom(const char* name) { return x11::atom(m_conn->get(), name); }

std::uint32_t EventSource::activeWindow() {
    xcb_connection_t* c = xcb();
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (r && r->format == 32 && xcb_get_property_value_length(r.p) >= 4)
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
    return 0;
}

void EventSource::requestActivation(std::uint32_t window, std::uint32_t current) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = atom("_NET_ACTIVE_WINDOW");
    m.data.data32[0] = 2;
    m.data.data32[1] = XCB_CURRENT_TIME;
    m.data.data32[2] = current;
    xcb_send_event(xcb(), 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
}

int EventSource::addHandler(Handler handler) {
    const int id = m_nextId++;
    m_handlers.emplace(id, std::move(handler));
    return id;
}

void EventSource::removeHandler(int id) { m_handlers.erase(id); }

bool EventSource::compositorRunning() {
    xcb_connection_t* c = m_conn->get();
    Reply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_cmSelection), nullptr));
    return r && r->owner != XCB_WINDOW_NONE;
}

void EventSource::dispatchPending() {
    xcb_connection_t* c = m_conn->get();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        Reply<xcb_generic_event_t> event(e);
        // An error for a request sent without waiting for its answer (most often a window that
        // went away meanwhile): logged here, and no handler sees it.
        if (loggedAsError(e)) continue;
        // Handlers may add or remove handlers: walk a copy of the ids.
        std::vector<int> ids;
        ids.reserve(m_handlers.size());
        for (const auto& [id, _] : m_handlers) ids.push_back(id);
        for (int id : ids) {
            auto it = m_handlers.find(id);
            if (it == m_handlers.end()) continue;
            const Handler h = it->second;
            h(e);
        }
    }
    if (!m_lost && xcb_connection_has_error(c)) {
        m_lost = true;
        if (m_notifier) m_notifier->setEnabled(false);
        emit lost();
    }
}

void EventSource::dispatchSoon() {
    if (m_dispatchPosted) return;
    m_dispatchPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_dispatchPosted = false;
            dispatchPending();
        },
        Qt::QueuedConnection);
}

void EventSource::sync() {
    xcb_connection_t* c = m_conn->get();
    Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    dispatchPending();
}

}  // namespace qv::platform::x11
