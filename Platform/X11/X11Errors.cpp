#include "Platform/X11/X11Errors.h"

#include <QLoggingCategory>

namespace qv::platform::x11 {

namespace {
Q_LOGGING_CATEGORY(lcX11Errors, "x11.errors")
}  // namespace

void logError(const xcb_generic_error_t* error) {
    // Most are a window that went away before a request about it arrived, which says nothing
    // on its own: logged at debug level.
    qCDebug(lcX11Errors).nospace() << "X error " << int(error->error_code) << " for request "
                                   << int(error->major_code) << "." << int(error->minor_code) << " on resource 0x"
                                   << Qt::hex << error->resource_id;
}

}  // namespace qv::platform::x11
