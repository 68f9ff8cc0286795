#include "Platform/X11/X11SystemEvents.h"

namespace qv::platform {

X11SystemEvents::X11SystemEvents(QDBusConnection loginBus, QObject* parent)
    : SystemEvents(parent), m_bus(std::move(loginBus)) {
    if (m_bus.isConnected())
        m_watchesSleep = m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                       QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

X11SystemEvents::~X11SystemEvents() {
    if (m_watchesSleep)
        m_bus.disconnect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
}

void X11SystemEvents::prepareForSleep(bool goingToSleep) {
    if (!goingToSleep) emit didWake();
}

}  // namespace qv::platform
