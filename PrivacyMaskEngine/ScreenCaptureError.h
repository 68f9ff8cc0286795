#pragma once

// Why a display could not be captured, and the error value every scanner operation reports.

#include <QString>

#include <optional>

namespace qv {

enum class ScreenCaptureError {
    permissionDenied,  // capture is not possible on this display (no X11 session, no Composite, ...)
    displayNotFound,   // the display is no longer connected
};

// The user-visible description, in the current interface language.
QString errorDescription(ScreenCaptureError error);

// A failed scanner operation: the capture error when it is one of the two above, and always the
// user-visible description to show.
struct ScannerError {
    std::optional<ScreenCaptureError> captureError;
    QString description;

    static ScannerError of(ScreenCaptureError e) { return {e, errorDescription(e)}; }
    friend bool operator==(const ScannerError&, const ScannerError&) = default;
};

}  // namespace qv
