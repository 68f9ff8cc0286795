#pragma once

// The one place X errors are logged. An error for a request sent without waiting for its answer
// arrives among the events (response_type 0); every private connection hands such errors here
// instead of passing them on. Any thread.

#include <xcb/xcb.h>

namespace qv::platform::x11 {

void logError(const xcb_generic_error_t* error);

// Whether the event is an error; when it is, it has been logged.
inline bool loggedAsError(const xcb_generic_event_t* event) {
    if (event->response_type != 0) return false;
    logError(reinterpret_cast<const xcb_generic_error_t*>(event));
    return true;
}

}  // namespace qv::platform::x11
