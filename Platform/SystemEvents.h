#pragma once

// Events of the session that the curtain follows: the user switched workspace (virtual
// desktop), and the machine woke from sleep. Main thread only.

#include <QObject>

namespace qv::platform {

class SystemEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemEvents() override = default;

signals:
    // The current workspace changed (on X11: the root's _NET_CURRENT_DESKTOP).
    void workspaceChanged();
    // The machine resumed from sleep (on Linux: logind's PrepareForSleep(false)).
    void didWake();
};

}  // namespace qv::platform
