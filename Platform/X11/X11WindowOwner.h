#pragma once

// Which process owns a window: the X server's own answer (X-Resource QueryClientIds, the peer
// credentials of the owning connection, true for local clients) and, for a client the server
// cannot name (remote, or no X-Resource), the _NET_WM_PID the client published about itself.

#include <xcb/xcb.h>

#include <QHash>
#include <QList>

#include <cstdint>
#include <optional>

namespace qv::platform::x11 {

// One window; nothing when neither source knows.
std::optional<std::int32_t> windowOwnerPid(xcb_connection_t* connection, xcb_window_t window);

// Many windows with two round trips in all (one X-Resource query for every window, then the
// _NET_WM_PID of those it did not answer). Windows without an answer are absent from the result.
QHash<xcb_window_t, std::int32_t> windowOwnerPids(xcb_connection_t* connection, const QList<xcb_window_t>& windows);

// Asks the X server only (one request for all windows), keyed by the owning connection's
// resource base (window & ~resource mask); empty when the server lacks X-Resource.
QHash<std::uint32_t, std::int32_t> serverClientPids(xcb_connection_t* connection, const QList<xcb_window_t>& windows);

}  // namespace qv::platform::x11
