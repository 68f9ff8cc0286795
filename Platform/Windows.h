#pragma once

// The on-screen window list, front to back, the way the window locator and the mask follower use
// it, and the activation of applications.
//
// On X11 the list is the window manager's stacking order of its clients (reversed
// _NET_CLIENT_LIST_STACKING) that are viewable, not minimised (_NET_WM_STATE_HIDDEN) and not
// desktop-type windows. Windows on another workspace are unmapped, so they are absent too.
// Main thread only.

#include "QuillvaneModels/Geometry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::platform {

using ProcessId = std::int32_t;

struct OnScreenWindow {
    std::uint32_t number = 0;  // the client window's id
    ProcessId ownerPID = 0;    // 0 when unknown
    QString ownerName;         // the application's class name (WM_CLASS class), may be empty
    // The frame as the user sees it (title bar and borders included, client-side shadows left
    // out), in points with the origin at the TOP left of the primary display, y down.
    Rect bounds;
    int layer = 0;       // 0 for normal windows; docks and above/below windows have other layers
    double alpha = 1;    // 0 ... 1; below 1 only while a compositing manager shows it translucent
    bool isOwn = false;  // one of this application's windows

    friend bool operator==(const OnScreenWindow&, const OnScreenWindow&) = default;
};

// Layers of the list (only "0 = normal" is relied upon by callers).
namespace WindowLayer {
inline constexpr int below = -1;
inline constexpr int normal = 0;
inline constexpr int above = 3;
inline constexpr int dock = 20;
}  // namespace WindowLayer

class Windows : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Windows() override = default;

    // A fresh snapshot, front to back. Empty when the list cannot be read.
    virtual QList<OnScreenWindow> onScreenWindows() const = 0;

    // Whether the process exists and has not ended (a zombie counts as ended).
    virtual bool isRunning(ProcessId pid) const = 0;

    // The process of the most recently active window (0 when its owner is unknown); nothing
    // before any window was active.
    virtual std::optional<ProcessId> activeProcess() const = 0;

    // This application's own process id.
    virtual ProcessId ownProcess() const = 0;

    // The window that has the keyboard focus as the window manager names it (0: none).
    virtual std::uint32_t activeWindow() const { return 0; }
    // A client window's title as the window manager shows it (empty when it has none or the
    // window is gone).
    virtual QString windowTitle(std::uint32_t window) const {
        (void)window;
        return {};
    }

signals:
    // A window of another process became active (0 when its owner is unknown). A moment without
    // any active window (focus passing between windows) is not reported.
    void activeProcessChanged(qv::platform::ProcessId pid);
    // The active window changed, also to none or to another window of the same process; `pid` is
    // its owner (0 when unknown or none).
    void activeWindowChanged(std::uint32_t window, qv::platform::ProcessId pid);
};

}  // namespace qv::platform
