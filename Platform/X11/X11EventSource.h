#pragma once

// The one watcher of the X server's desktop-wide events for the whole application: a private
// connection read by a socket notifier on the main thread, which hands every event to the
// registered handlers. It listens to the root window's SubstructureNotify (windows mapped,
// unmapped, moved and restacked), FocusChange and PropertyChange (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST,
// _NET_CURRENT_DESKTOP, ...), and to XFixes selection events for the compositing manager's
// selection _NET_WM_CM_S<screen>. Code in Platform/X11 subscribes here instead of opening a
// watcher connection of its own; it may also send requests on connection() from the main thread.

#include "Platform/X11/X11Connection.h"

#include <QObject>

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace qv::platform::x11 {

class EventSource final : public QObject {
    Q_OBJECT
public:
    // The application's source, made on first use; null when no X server answers. Main thread.
    static EventSource* shared();
    ~EventSource() override;

    Connection& connection() { return *m_conn; }
    xcb_connection_t* xcb() const { return m_conn->get(); }
    std::uint32_t root() const { return m_conn->root(); }
    // The program's atom table (X11Atoms.h).
    std::uint32_t atom(const char* name);

    // The window the window manager names active (_NET_ACTIVE_WINDOW on the root); 0 for none.
    std::uint32_t activeWindow();
    // Asks the window manager to activate `window` as a pager does (source 2: it gets the keyboard
    // and is raised); `current` is the requester's active window, 0 when it has none. Not flushed.
    void requestActivation(std::uint32_t window, std::uint32_t current = 0);

    using Handler = std::function<void(const xcb_generic_event_t* event)>;
    // Every event read from now on goes to the handler (response_type as received; X errors are
    // logged here and never reach a handler). Returns an id for removeHandler(). A handler may add
    // or remove handlers.
    int addHandler(Handler handler);
    void removeHandler(int id);

    // The first event code of XFixes on this connection (0 when the server lacks it).
    std::uint8_t xfixesFirstEvent() const { return m_xfixesFirstEvent; }
    // The selection a compositing manager owns on this screen, and whether one owns it now.
    std::uint32_t compositingSelection() const { return m_cmSelection; }
    bool compositorRunning();

    // Reads what has arrived and dispatches it (the notifier calls this; tests may too).
    void dispatchPending();
    // Call after a request that waited for a reply: events read meanwhile sit in the
    // connection's queue, where the socket notifier does not see them. Dispatches them soon.
    void dispatchSoon();
    // Waits for every request sent so far to be answered, then dispatches what arrived.
    void sync();
    // Whether the connection to the X server broke (the server went away).
    bool connectionLost() const { return m_lost; }

signals:
    // The X server went away: the connection broke. Emitted once.
    void lost();

private:
    explicit EventSource(std::unique_ptr<Connection> conn);

    std::unique_ptr<Connection> m_conn;
    QSocketNotifier* m_notifier = nullptr;
    std::map<int, Handler> m_handlers;
    int m_nextId = 1;
    bool m_dispatchPosted = false;
    std::uint8_t m_xfixesFirstEvent = 0;
    std::uint32_t m_cmSelection = 0;
    bool m_lost = false;
};

}  // namespace qv::platform::x11
