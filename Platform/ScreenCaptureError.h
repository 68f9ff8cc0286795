#pragma once

// Why the screen could not be captured or read. One value travels unchanged from the capture and
// the recogniser through the scanner to the auto-redaction controller and the coordinator; it is
// put into words only where it is shown.

#include <QString>

namespace qv {

enum class ScreenCaptureError {
    permissionDenied,        // capture is not possible here: no X display, a Wayland session, no Composite or Render
    displayNotFound,         // the display is not (or no longer) connected
    captureFailed,           // the X server refused a request
    recognitionUnavailable,  // the text recognition models could not be loaded
    recognitionFailed,       // the recogniser could not read the picture
};

// A short English description for logs and developer messages (never translated).
QString describe(ScreenCaptureError error);

// The description to show the user, in the current interface language.
QString errorDescription(ScreenCaptureError error);

}  // namespace qv
