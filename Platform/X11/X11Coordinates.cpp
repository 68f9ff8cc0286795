#include "Platform/X11/X11Coordinates.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv::platform {

namespace {
double primaryBottom(const RootCoordinates& c) {
    return double(c.primaryPixels.y()) + double(c.primaryPixels.height());
}
}  // namespace

Rect RootCoordinates::toDesign(const QRectF& r) const {
    const QRectF n = r.normalized();
    return Rect((n.x() - primaryPixels.x()) / scale, (primaryBottom(*this) - (n.y() + n.height())) / scale,
                n.width() / scale, n.height() / scale);
}

Point RootCoordinates::toDesign(const QPointF& p) const {
    return Point{(p.x() - primaryPixels.x()) / scale, (primaryBottom(*this) - p.y()) / scale};
}

QRectF RootCoordinates::toRoot(const Rect& design) const {
    const Rect d = design.standardized();
    return QRectF(d.minX() * scale + primaryPixels.x(), primaryBottom(*this) - d.maxY() * scale,
                  d.width() * scale, d.height() * scale);
}

QPointF RootCoordinates::toRoot(const Point& p) const {
    return QPointF(p.x * scale + primaryPixels.x(), primaryBottom(*this) - p.y * scale);
}

QRect RootCoordinates::toRootPixelsOutward(const Rect& design) const {
    const QRectF r = toRoot(design);
    // A hair of tolerance so that 10.0000000001 does not grow a whole pixel.
    const double eps = 1e-6;
    const int x0 = int(std::floor(r.left() + eps)), y0 = int(std::floor(r.top() + eps));
    const int x1 = int(std::ceil(r.right() - eps)), y1 = int(std::ceil(r.bottom() - eps));
    return QRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

Rect RootCoordinates::toTopLeftPoints(const QRectF& r) const {
    const QRectF n = r.normalized();
    return Rect((n.x() - primaryPixels.x()) / scale, (n.y() - primaryPixels.y()) / scale, n.width() / scale,
                n.height() / scale);
}

QRectF RootCoordinates::toQt(const Rect& design) const {
    const QRectF r = toRoot(design);
    return QRectF(r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale);
}

Rect RootCoordinates::fromQt(const QRectF& q) const {
    const QRectF n = q.normalized();
    return toDesign(QRectF(n.x() * scale, n.y() * scale, n.width() * scale, n.height() * scale));
}

RootCoordinates coordinatesFor(const QList<RootMonitor>& monitors, double scale,
                               const QRect& fallbackRoot) {
    RootCoordinates c;
    c.scale = scale > 0 ? scale : 1;
    c.primaryPixels = fallbackRoot;
    if (monitors.isEmpty()) return c;
    auto it = std::find_if(monitors.begin(), monitors.end(), [](const RootMonitor& m) { return m.primary; });
    if (it == monitors.end()) {
        // None marked: the top-most, then left-most one, whatever the order RandR lists them in,
        // so adding a monitor (which may come first in the list) moves nothing already placed.
        it = std::min_element(monitors.begin(), monitors.end(), [](const RootMonitor& a, const RootMonitor& b) {
            return std::pair(a.pixels.y(), a.pixels.x()) < std::pair(b.pixels.y(), b.pixels.x());
        });
    }
    c.primaryPixels = it->pixels;
    return c;
}

QList<DisplayInfo> displaysFromMonitors(const QList<RootMonitor>& monitors,
                                        const std::optional<QRect>& workArea,
                                        const RootCoordinates& coords) {
    QList<DisplayInfo> out;
    bool primarySeen = false;
    for (const RootMonitor& m : monitors) {
        DisplayInfo d;
        d.id = m.id;
        d.name = m.name;
        d.frame = coords.toDesign(QRectF(m.pixels));
        d.visibleFrame = d.frame;
        if (workArea) {
            const QRect visible = m.pixels.intersected(*workArea);
            if (!visible.isEmpty()) d.visibleFrame = coords.toDesign(QRectF(visible));
        }
        d.backingScale = coords.scale;
        d.isPrimary = !primarySeen && m.pixels == coords.primaryPixels;
        if (d.isPrimary) {
            primarySeen = true;
            out.prepend(d);
        } else {
            out.append(d);
        }
    }
    return out;
}

double currentPointScale() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const double r = app->devicePixelRatio();
        if (r > 0) return r;
    }
    return 1;
}

}  // namespace qv::platform
