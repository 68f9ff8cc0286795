#pragma once

// What every screen locker on X11 does, seen without taking a grab ourselves:
//  - another client holds the keyboard grab: the focus leaves the focused window with the
//    mode "grab" (FocusOut/FocusIn NotifyGrab) and comes back with "ungrab". The root and every
//    top-level window are watched for focus changes, so a grab shows whichever window had the
//    focus. Passive grabs (a global shortcut while its keys are held) count too, for as long as
//    they hold;
//  - an override-redirect window of another client covers a whole monitor, with no managed
//    window above it (small override-redirect windows such as notifications may be above). The
//    stacking order of the root's children is followed from SubstructureNotify.
// Runs on the application's one event source, so it sees these in order with the raw keys.
// Main thread only.

#include "Platform/X11/X11Connection.h"

#include <QList>
#include <QObject>
#include <QRect>

#include <xcb/xcb.h>

#include <vector>

namespace qv::platform::x11 {

class EventSource;

class LockerWatch final : public QObject {
    Q_OBJECT
public:
    explicit LockerWatch(EventSource& source, QObject* parent = nullptr);
    ~LockerWatch() override;

    bool keyboardGrabbed() const { return m_grabbed; }
    bool lockerWindowShown() const { return m_lockerShown; }
    bool isLocked() const { return m_grabbed || m_lockerShown; }

signals:
    void changed();

private:
    struct Child {
        xcb_window_t id = 0;
        bool mapped = false;
        bool overrideRedirect = false;
        QRect rect;
    };
    void readTree();
    void handle(const xcb_generic_event_t* event);
    void focusChanged(const xcb_focus_in_event_t* event);
    void childCreated(const xcb_create_notify_event_t* event);
    // A root child destroyed, reparented, mapped, unmapped, moved or restacked: whether the stack
    // changed.
    bool stackChanged(const xcb_generic_event_t* event, std::uint8_t type);
    bool configured(const xcb_configure_notify_event_t* event);
    bool circulated(const xcb_circulate_notify_event_t* event);
    void watchFocus(xcb_window_t window);
    std::vector<Child>::iterator find(xcb_window_t window);
    void placeAbove(xcb_window_t window, xcb_window_t sibling);
    void evaluate();
    bool isOwn(xcb_window_t window) const;

    EventSource& m_source;
    int m_handler = 0;
    std::vector<Child> m_stack;  // the root's children, bottom to top
    QList<ResourceRange> m_own;
    bool m_grabbed = false;
    bool m_lockerShown = false;
};

}  // namespace qv::platform::x11
