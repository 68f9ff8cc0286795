#pragma once

// The real platform: every interface on the X server named by DISPLAY, sharing one event source.

#include "Platform/PlatformServices.h"

#include <optional>

namespace qv::platform {

// Nothing when no X server answers. Call on the main thread of a QApplication on Qt's xcb platform,
// and let the bundle go before the application object: the shared event source ends with it.
std::optional<PlatformServices> makeX11Platform();

// Whether the X server named by DISPLAY answers, asked before any Qt object exists (Qt's xcb
// platform would abort the process, with a core dump, on a display it cannot open).
enum class DisplayAvailability { available, notSet, cannotOpen };
DisplayAvailability x11DisplayAvailability();

}  // namespace qv::platform
