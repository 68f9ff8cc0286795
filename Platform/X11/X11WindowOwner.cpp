#include "Platform/X11/X11WindowOwner.h"

#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv::platform::x11 {

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

std::uint32_t resourceMask(xcb_connection_t* c) { return xcb_get_setup(c)->resource_id_mask; }

}  // namespace

QHash<std::uint32_t, std::int32_t> serverClientPids(xcb_connection_t* c, const QList<xcb_window_t>& windows) {
    QHash<std::uint32_t, std::int32_t> out;
    if (windows.isEmpty()) return out;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    if (!ext || !ext->present) return out;
    std::vector<xcb_res_client_id_spec_t> specs;
    specs.reserve(windows.size());
    for (xcb_window_t w : windows) specs.push_back({w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_res_query_client_ids_reply(
        c, xcb_res_query_client_ids(c, std::uint32_t(specs.size()), specs.data()), &error);
    std::free(error);
    if (!reply) return out;
    const std::uint32_t mask = resourceMask(c);
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        const xcb_res_client_id_value_t* v = it.data;
        if (!(v->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || xcb_res_client_id_value_value_length(v) < 1)
            continue;
        const std::uint32_t pid = *xcb_res_client_id_value_value(v);
        if (pid > 0 && pid <= 0x7FFFFFFF) out.insert(v->spec.client & ~mask, std::int32_t(pid));
    }
    std::free(reply);
    return out;
}

QHash<xcb_window_t, std::int32_t> windowOwnerPids(xcb_connection_t* c, const QList<xcb_window_t>& windows) {
    QHash<xcb_window_t, std::int32_t> out;
    if (windows.isEmpty()) return out;
    const QHash<std::uint32_t, std::int32_t> byClient = serverClientPids(c, windows);
    const std::uint32_t mask = resourceMask(c);
    QList<xcb_window_t> rest;
    for (xcb_window_t w : windows) {
        const auto it = byClient.constFind(w & ~mask);
        if (it != byClient.cend())
            out.insert(w, *it);
        else
            rest.append(w);
    }
    if (rest.isEmpty()) return out;
    const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");
    if (pidAtom == XCB_ATOM_NONE) return out;
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(rest.size());
    for (xcb_window_t w : rest) cookies.push_back(xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
    for (qsizetype i = 0; i < rest.size(); ++i) {
        auto* r = xcb_get_property_reply(c, cookies[size_t(i)], nullptr);
        if (!r) continue;
        if (r->format == 32 && xcb_get_property_value_length(r) >= 4) {
            const std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            if (pid > 0 && pid <= 0x7FFFFFFF) out.insert(rest[i], std::int32_t(pid));
        }
        std::free(r);
    }
    return out;
}

std::optional<std::int32_t> windowOwnerPid(xcb_connection_t* c, xcb_window_t window) {
    const auto all = windowOwnerPids(c, {window});
    const auto it = all.constFind(window);
    if (it == all.cend()) return std::nullopt;
    return *it;
}

}  // namespace qv::platform::x11
