#include "Platform/ScreenCapture.h"

#include <algorithm>
#include <cmath>

namespace qv::platform {

QString describe(CaptureError error) {
    switch (error) {
    case CaptureError::none: return QStringLiteral("no error");
    case CaptureError::noDisplay: return QStringLiteral("no X display is available");
    case CaptureError::notX11Session:
        return QStringLiteral("this is a Wayland session; only an X11 session can be captured");
    case CaptureError::noComposite:
        return QStringLiteral("the X server lacks the Composite or Render extension");
    case CaptureError::displayNotFound: return QStringLiteral("the display is not connected");
    case CaptureError::failed: return QStringLiteral("the X server refused the capture");
    }
    return {};
}

QSize pixelSize(const Rect& frame, double backingScale) {
    const auto side = [&](double points) {
        return std::max(1, static_cast<int>(std::round(points * backingScale)));
    };
    return QSize(side(frame.width()), side(frame.height()));
}

}  // namespace qv::platform
