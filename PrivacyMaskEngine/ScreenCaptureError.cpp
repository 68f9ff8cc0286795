#include "PrivacyMaskEngine/ScreenCaptureError.h"

#include "QuillvaneModels/L10n.h"

namespace qv {

QString errorDescription(ScreenCaptureError error) {
    switch (error) {
    case ScreenCaptureError::permissionDenied:
        return L(QStringLiteral("Screen capture is not available on this display, so auto-redaction cannot run."));
    case ScreenCaptureError::displayNotFound:
        return L(QStringLiteral("The display is no longer connected."));
    }
    return {};
}

}  // namespace qv
