#pragma once

// The one atom table of the program. An atom names the same thing on every connection to the X
// server, so each name is interned once, on whichever connection asks first, and answered from
// the table afterwards. Any thread.

#include <xcb/xcb.h>

namespace qv::platform::x11 {

// XCB_ATOM_NONE when the server cannot be asked (the name is then asked again next time).
xcb_atom_t atom(xcb_connection_t* connection, const char* name);

// Only when it exists already (never creates it); XCB_ATOM_NONE otherwise. Not kept in the table
// while it does not exist.
xcb_atom_t existingAtom(xcb_connection_t* connection, const char* name);

}  // namespace qv::platform::x11
