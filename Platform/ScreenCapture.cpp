#include "Platform/ScreenCapture.h"

#include <algorithm>
#include <cmath>

namespace qv::platform {

QSize pixelSize(const Rect& frame, double backingScale) {
    const auto side = [&](double points) {
        return std::max(1, static_cast<int>(std::round(points * backingScale)));
    };
    return QSize(side(frame.width()), side(frame.height()));
}

}  // namespace qv::platform
