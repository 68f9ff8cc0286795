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

// Sets up how Qt's own X connection draws our windows; call before the QApplication exists.
// Qt paints a window through a shared-memory segment that the server creates and hands over as a
// file descriptor passed with the reply. libxcb queues passed descriptors apart from the byte
// stream and pairs each with the next reply that carries one; when a burst of events is read
// ahead of such a reply (dozens of masks mapped, exposed and restacked at once while other
// programs redraw), a descriptor gets paired with the wrong reply or is dropped, the segment
// cannot be mapped, and libxcb closes the connection (error 7): the program ends and every mask
// and curtain with it. Without the extension Qt sends window contents as plain image requests:
// no descriptor ever travels on that connection. Our own capture keeps its shared memory, which
// is attached by id on a connection of its own.
void prepareQtX11Connection();

}  // namespace qv::platform
