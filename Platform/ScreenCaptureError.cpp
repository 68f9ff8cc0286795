#include "Platform/ScreenCaptureError.h"

#include "QuillvaneModels/L10n.h"

namespace qv {

QString describe(ScreenCaptureError error) {
    switch (error) {
    case ScreenCaptureError::permissionDenied: return QStringLiteral("screen capture is not possible in this session");
    case ScreenCaptureError::displayNotFound: return QStringLiteral("the display is not connected");
    case ScreenCaptureError::captureFailed: return QStringLiteral("the X server refused the capture");
    case ScreenCaptureError::recognitionUnavailable: return QStringLiteral("the recognition models could not be loaded");
    case ScreenCaptureError::recognitionFailed: return QStringLiteral("text recognition failed");
    }
    return {};
}

QString errorDescription(ScreenCaptureError error) {
    switch (error) {
    case ScreenCaptureError::permissionDenied:
        return L(QStringLiteral("Screen capture is not available on this display, so auto-redaction cannot run."));
    case ScreenCaptureError::displayNotFound: return L(QStringLiteral("The display is no longer connected."));
    case ScreenCaptureError::captureFailed: return L(QStringLiteral("The screen could not be captured."));
    case ScreenCaptureError::recognitionUnavailable:
        return L(QStringLiteral("The text recognition models could not be loaded."));
    case ScreenCaptureError::recognitionFailed: return L(QStringLiteral("Text recognition failed."));
    }
    return {};
}

}  // namespace qv
