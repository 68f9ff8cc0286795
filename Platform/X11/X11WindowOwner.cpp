#include "Platform/X11/X11WindowOwner.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11Atoms.h"

namespace qv::platform::x11 {

namespace {

std::optional<std::int32_t> pidValue(std::uint32_t v) {
    if (v > 0 && v <= 0x7FFFFFFF) return std::int32_t(v);
    return std::nullopt;
}

std::optional<std::int32_t> publishedPid(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.p) < 4) return std::nullopt;
    return pidValue(*static_cast<const std::uint32_t*>(xcb_get_property_value(r.p)));
}

xcb_get_property_cookie_t askPublished(xcb_connection_t* c, xcb_window_t w) {
    return xcb_get_property(c, 0, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1);
}

}  // namespace

OwnerLookup::OwnerLookup(xcb_connection_t* c, const QList<xcb_window_t>& windows) : m_connection(c), m_windows(windows) {
    if (windows.isEmpty()) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    if (ext && ext->present) {
        std::vector<xcb_res_client_id_spec_t> specs;
        specs.reserve(size_t(windows.size()));
        for (xcb_window_t w : windows) specs.push_back({w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        m_serverCookie = xcb_res_query_client_ids(c, std::uint32_t(specs.size()), specs.data());
        m_askedServer = true;
    } else {
        m_publishedCookies.reserve(size_t(windows.size()));
        for (xcb_window_t w : windows) m_publishedCookies.push_back(askPublished(c, w));
    }
}

OwnerLookup::~OwnerLookup() {
    if (m_answered) return;
    if (m_askedServer) xcb_discard_reply(m_connection, m_serverCookie.sequence);
    for (const xcb_get_property_cookie_t& cookie : m_publishedCookies) xcb_discard_reply(m_connection, cookie.sequence);
}

QHash<xcb_window_t, std::int32_t> OwnerLookup::answer() {
    QHash<xcb_window_t, std::int32_t> out;
    if (m_answered || m_windows.isEmpty()) return out;
    m_answered = true;
    xcb_connection_t* c = m_connection;
    if (!m_askedServer) {
        for (qsizetype i = 0; i < m_windows.size(); ++i)
            if (const auto pid = publishedPid(c, m_publishedCookies[size_t(i)])) out.insert(m_windows[i], *pid);
        return out;
    }
    // The server's answer, by the owning connection's resource base. A window that vanished
    // meanwhile fails the whole query; then the published pids serve.
    QHash<std::uint32_t, std::int32_t> byClient;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, m_serverCookie, &error));
    Reply<xcb_generic_error_t> dropped(error);
    const std::uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    if (reply) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.p); it.rem; xcb_res_client_id_value_next(&it)) {
            const xcb_res_client_id_value_t* v = it.data;
            if (!(v->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || xcb_res_client_id_value_value_length(v) < 1)
                continue;
            if (const auto pid = pidValue(*xcb_res_client_id_value_value(v))) byClient.insert(v->spec.client & ~mask, *pid);
        }
    }
    // Clients the server cannot name (remote ones): their published _NET_WM_PID, in one more round trip.
    QList<xcb_window_t> rest;
    for (xcb_window_t w : m_windows) {
        const auto it = byClient.constFind(w & ~mask);
        if (it != byClient.cend()) out.insert(w, *it);
        else rest.append(w);
    }
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(size_t(rest.size()));
    for (xcb_window_t w : rest) cookies.push_back(askPublished(c, w));
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (const auto pid = publishedPid(c, cookies[size_t(i)])) out.insert(rest[i], *pid);
    return out;
}

QHash<xcb_window_t, std::int32_t> windowOwnerPids(xcb_connection_t* c, const QList<xcb_window_t>& windows) {
    return OwnerLookup(c, windows).answer();
}

std::optional<std::int32_t> windowOwnerPid(xcb_connection_t* c, xcb_window_t window) {
    const auto all = windowOwnerPids(c, {window});
    const auto it = all.constFind(window);
    if (it == all.cend()) return std::nullopt;
    return *it;
}

}  // namespace qv::platform::x11
