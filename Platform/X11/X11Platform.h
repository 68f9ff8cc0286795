#pragma once

// The real platform: every interface on the X server named by DISPLAY, sharing one event source,
// and Tesseract for text recognition. Only the program's entry, tests and benches call this: the
// application and the engines see the bundle.

#include "Platform/PlatformServices.h"

#include <functional>
#include <optional>

class QObject;

namespace qv::platform {

// Nothing when no X server answers. Call on the main thread of a QApplication on Qt's xcb platform,
// and let the bundle go before the application object: the shared event source ends with it.
std::optional<PlatformServices> makeX11Platform();

// Calls `gone` once, on the main thread, when the X server goes away (the shared event source's
// connection broke); `context` ends the watch when it is destroyed.
void onX11DisplayLost(QObject* context, std::function<void()> gone);

// Whether the X server named by DISPLAY answers, asked before any Qt object exists (Qt's xcb
// platform would abort the process, with a core dump, on a display it cannot open).
enum class DisplayAvailability { available, notSet, cannotOpen };
DisplayAvailability x11DisplayAvailability();

}  // namespace qv::platform
