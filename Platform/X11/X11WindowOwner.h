#pragma once

// Which process owns a window: the X server's own answer (X-Resource QueryClientIds, the peer
// credentials of the owning connection, true for local clients) and, for a client the server
// cannot name (remote, or no X-Resource), the _NET_WM_PID the client published about itself.
// The one window -> process lookup of the platform.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QHash>
#include <QList>

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::platform::x11 {

// Many windows with two round trips at most: the constructor sends the first requests (the
// X-Resource query for every window, or their _NET_WM_PID when the server lacks X-Resource), so
// that a caller can send its own requests before it reads the answer; answer() then reads it and
// asks the windows the server did not name for their _NET_WM_PID. Windows without an answer are
// absent from the result.
class OwnerLookup {
public:
    OwnerLookup(xcb_connection_t* connection, const QList<xcb_window_t>& windows);
    OwnerLookup(const OwnerLookup&) = delete;
    OwnerLookup& operator=(const OwnerLookup&) = delete;
    ~OwnerLookup();
    QHash<xcb_window_t, std::int32_t> answer();

private:
    xcb_connection_t* m_connection;
    QList<xcb_window_t> m_windows;
    bool m_askedServer = false;
    bool m_answered = false;
    xcb_res_query_client_ids_cookie_t m_serverCookie{};
    std::vector<xcb_get_property_cookie_t> m_publishedCookies;  // one per window, without X-Resource
};

// One window; nothing when neither source knows.
std::optional<std::int32_t> windowOwnerPid(xcb_connection_t* connection, xcb_window_t window);

// Many windows (OwnerLookup, answered at once).
QHash<xcb_window_t, std::int32_t> windowOwnerPids(xcb_connection_t* connection, const QList<xcb_window_t>& windows);

}  // namespace qv::platform::x11
