#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/XcbReply.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace qv::platform::x11 {

namespace {

std::mutex g_mutex;
std::map<std::string, xcb_atom_t, std::less<>> g_atoms;

xcb_atom_t intern(xcb_connection_t* c, const char* name, bool onlyIfExists) {
    {
        std::lock_guard lock(g_mutex);
        if (const auto it = g_atoms.find(std::string_view(name)); it != g_atoms.end()) return it->second;
    }
    if (!c || xcb_connection_has_error(c)) return XCB_ATOM_NONE;
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists ? 1 : 0, std::uint16_t(std::strlen(name)), name), nullptr));
    if (!r || r->atom == XCB_ATOM_NONE) return XCB_ATOM_NONE;
    std::lock_guard lock(g_mutex);
    g_atoms.emplace(name, r->atom);
    return r->atom;
}

}  // namespace

xcb_atom_t atom(xcb_connection_t* connection, const char* name) { return intern(connection, name, false); }

xcb_atom_t existingAtom(xcb_connection_t* connection, const char* name) { return intern(connection, name, true); }

}  // namespace qv::platform::x11
