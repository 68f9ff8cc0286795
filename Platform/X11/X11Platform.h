#pragma once

// The real platform: every interface on the X server named by DISPLAY, sharing one event source.

#include "Platform/PlatformServices.h"

#include <optional>

namespace qv::platform {

// Nothing when no X server answers. Call on the main thread of a QApplication on Qt's xcb platform,
// and let the bundle go before the application object: the shared event source ends with it.
std::optional<PlatformServices> makeX11Platform();

}  // namespace qv::platform
