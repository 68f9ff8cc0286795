#pragma once

// Session events on Linux/X11: waking from sleep through logind's PrepareForSleep(false) on the
// system bus, and workspace switches through the root window's _NET_CURRENT_DESKTOP.

#include "Platform/SystemEvents.h"

#include <QDBusConnection>

#include <cstdint>

namespace qv::platform {

class X11SystemEvents final : public SystemEvents {
    Q_OBJECT
public:
    // `loginBus`: where logind answers (the system bus; tests hand a private bus).
    explicit X11SystemEvents(QDBusConnection loginBus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~X11SystemEvents() override;

    // Whether the logind signal is subscribed (false without a reachable bus).
    bool watchesSleep() const { return m_watchesSleep; }
    // Whether workspace switches are watched (false without an X server).
    bool watchesWorkspaces() const { return m_handler != 0; }

private slots:
    void prepareForSleep(bool goingToSleep);

private:
    QDBusConnection m_bus;
    bool m_watchesSleep = false;
    int m_handler = 0;
    std::uint32_t m_currentDesktopAtom = 0;
};

}  // namespace qv::platform
