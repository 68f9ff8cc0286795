#include "Platform/X11/X11Screens.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Errors.h"

#include <QSocketNotifier>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace qv::platform {

std::unique_ptr<X11Screens> X11Screens::create(QObject* parent) {
    auto conn = x11::Connection::open();
    if (!conn) return nullptr;
    return std::unique_ptr<X11Screens>(new X11Screens(std::move(conn), parent));
}

X11Screens::X11Screens(std::unique_ptr<x11::Connection> conn, QObject* parent)
    : Screens(parent), m_conn(std::move(conn)), m_scale(currentPointScale()) {
    xcb_connection_t* c = m_conn->get();
    // Property changes on the root bring work-area and desktop switches; RandR brings the rest.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_conn->root(), XCB_CW_EVENT_MASK, &mask);
    if (m_conn->hasRandr())
        xcb_randr_select_input(c, m_conn->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
    m_workAreaAtom = m_conn->atom("_NET_WORKAREA");
    m_desktopAtom = m_conn->atom("_NET_CURRENT_DESKTOP");
    xcb_flush(c);
    m_notifier = new QSocketNotifier(m_conn->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { drainEvents(); });
    refresh();
    drainEvents();
}

X11Screens::~X11Screens() = default;

void X11Screens::drainEvents() {
    // Reading the displays makes round trips, during which new events may be queued inside xcb
    // without the socket becoming readable again: keep going until a pass finds nothing new.
    for (int pass = 0; pass < 8; ++pass) {
        bool relevant = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn->get())) {
            const x11::Reply<xcb_generic_event_t> event(e);
            const std::uint8_t type = e->response_type & 0x7f;
            if (x11::loggedAsError(e)) continue;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (p->atom == m_workAreaAtom || p->atom == m_desktopAtom) relevant = true;
            } else {
                relevant = true;  // RandR notifications and root resizes
            }
        }
        if (!relevant) return;
        refresh();
    }
}

void X11Screens::refresh() {
    const QList<RootMonitor> monitors = m_conn->monitors();
    const RootCoordinates coords = coordinatesFor(monitors, m_scale, m_conn->rootRect());
    const QList<DisplayInfo> displays = displaysFromMonitors(monitors, m_conn->workArea(), coords);
    m_coords = coords;
    if (displays == m_displays) return;
    m_displays = displays;
    emit changed();
}

}  // namespace qv::platform
