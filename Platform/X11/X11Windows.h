#pragma once

// The on-screen window list read from the window manager's EWMH properties, and the active
// application from _NET_ACTIVE_WINDOW, watched through the shared event source.

#include "Platform/Windows.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Coordinates.h"

#include <QRect>
#include <QSet>

#include <functional>
#include <vector>

namespace qv::platform {

namespace x11 {
class EventSource;
}

class X11Windows final : public Windows {
    Q_OBJECT
public:
    // `coordinates` gives the current root <-> design conversion (X11Screens::coordinates()).
    X11Windows(x11::EventSource& source, std::function<RootCoordinates()> coordinates, QObject* parent = nullptr);
    ~X11Windows() override;

    QList<OnScreenWindow> onScreenWindows() const override;
    bool isRunning(ProcessId pid) const override;
    std::optional<ProcessId> activeProcess() const override { return m_activePid; }
    ProcessId ownProcess() const override;

    // Windows of another connection of this process that count as ours as well (Qt's own
    // connection counts from the start).
    void addOwnResources(const x11::ResourceRange& range) { m_ownRanges.append(range); }

    // The active window (the client window the window manager names), 0 when none.
    std::uint32_t activeWindow() const override { return m_activeWindow; }
    // _NET_WM_NAME, else WM_NAME (Latin-1).
    QString windowTitle(std::uint32_t window) const override;

private:
    void readActive();

    x11::EventSource& m_source;
    std::function<RootCoordinates()> m_coordinates;
    QList<x11::ResourceRange> m_ownRanges;
    int m_handler = 0;
    std::uint32_t m_activeWindow = 0;
    std::optional<ProcessId> m_activePid;
};

// Whether /proc shows a live (not zombie) process with this id.
bool processIsRunning(ProcessId pid);

namespace x11 {

struct NotificationWindow {
    std::uint32_t window = 0;
    QRect frame;  // root pixels, border included
};

// Where other programs show notifications now: mapped windows of the notification window type,
// managed or not, and the pop-ups of notification daemons that do not give their windows a type
// (known by their window class), leaving out `ignore`.
std::vector<NotificationWindow> notificationWindows(EventSource& source, const QSet<std::uint32_t>& ignore);

}  // namespace x11

}  // namespace qv::platform
