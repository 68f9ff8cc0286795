#include "Platform/X11/X11SystemEvents.h"

#include "Platform/X11/X11EventSource.h"

#include <xcb/xcb.h>

namespace qv::platform {

X11SystemEvents::X11SystemEvents(QDBusConnection loginBus, QObject* parent)
    : SystemEvents(parent), m_bus(std::move(loginBus)) {
    if (m_bus.isConnected())
        m_watchesSleep = m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                       QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // The window manager publishes the current workspace on the root; the shared event source
    // already listens to the root's property changes.
    if (x11::EventSource* source = x11::EventSource::shared()) {
        m_currentDesktopAtom = source->atom("_NET_CURRENT_DESKTOP");
        m_handler = source->addHandler([this](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            if (p->atom == m_currentDesktopAtom) emit workspaceChanged();
        });
    }
}

X11SystemEvents::~X11SystemEvents() {
    if (m_handler)
        if (x11::EventSource* source = x11::EventSource::shared()) source->removeHandler(m_handler);
    if (m_watchesSleep)
        m_bus.disconnect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
}

void X11SystemEvents::prepareForSleep(bool goingToSleep) {
    if (!goingToSleep) emit didWake();
}

}  // namespace qv::platform
