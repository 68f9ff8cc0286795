#include "QuillvaneModels/ScreenGeometry.h"

namespace qv::ScreenGeometry {

Rect appKitRectFromVisionRect(const Rect& n, const Rect& f) {
    return Rect(f.minX() + n.minX() * f.width(), f.minY() + n.minY() * f.height(), n.width() * f.width(),
                n.height() * f.height());
}

Rect appKitRectFromCGRect(const Rect& r, double h) {
    return Rect(r.minX(), h - r.maxY(), r.width(), r.height());
}

Rect cgRectFromAppKitRect(const Rect& r, double h) {
    return Rect(r.minX(), h - r.maxY(), r.width(), r.height());
}

Point cgPointFromAppKitPoint(const Point& p, double h) {
    return Point{p.x, h - p.y};
}

Rect padded(const Rect& r, double dx, double dy) {
    return Rect(r.minX() - dx, r.minY() - dy, r.width() + 2 * dx, r.height() + 2 * dy);
}

double intersectionOverUnion(const Rect& a, const Rect& b) {
    const Rect i = a.intersected(b);
    if (i.isNull()) return 0;
    if (!(i.width() > 0) || !(i.height() > 0)) return 0;
    const double inter = i.width() * i.height();
    const double uni = a.width() * a.height() + b.width() * b.height() - inter;
    return uni > 0 ? inter / uni : 0;
}

Rect appKitRectFromRelativeRect(const Rect& r, const Rect& f) {
    return Rect(f.minX() + r.minX(), f.maxY() - r.minY() - r.height(), r.width(), r.height());
}

Rect relativeRect(const Rect& r, const Rect& f) {
    return Rect(r.minX() - f.minX(), f.maxY() - r.maxY(), r.width(), r.height());
}

Rect displayLocalTopLeftRect(const Rect& r, const Rect& s) {
    return relativeRect(r, s);
}

}  // namespace qv::ScreenGeometry
