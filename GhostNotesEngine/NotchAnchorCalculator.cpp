#include "GhostNotesEngine/NotchAnchorCalculator.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::optional<Rect> DisplayTopGeometry::notchRect() const {
    if (!hasNotch()) return std::nullopt;
    const double left = auxiliaryTopLeft->maxX();
    return Rect(left, frame.maxY() - safeAreaTop, std::max(0.0, auxiliaryTopRight->minX() - left), safeAreaTop);
}

std::size_t hashValue(const DisplayTopGeometry& g) {
    std::size_t h = hashValue(g.frame);
    detail::hashCombine(h, hashValue(g.visibleFrame));
    detail::hashCombine(h, detail::hashDouble(g.safeAreaTop));
    for (const std::optional<Rect>* r : {&g.auxiliaryTopLeft, &g.auxiliaryTopRight}) {
        detail::hashCombine(h, r->has_value() ? 1 : 0);
        if (*r) detail::hashCombine(h, hashValue(**r));
    }
    return h;
}

namespace NotchAnchorCalculator {

Point origin(Size panelSize, const DisplayTopGeometry& g, double gap) {
    const double w = panelSize.width, h = panelSize.height;
    const std::optional<Rect> notch = g.notchRect();
    const Rect anchor = notch ? *notch : g.frame;
    const double topLine = notch ? g.frame.maxY() - g.safeAreaTop : g.visibleFrame.maxY();

    double x = anchor.midX() - w / 2;
    x = std::max(x, g.frame.minX() + 8);
    x = std::min(g.frame.maxX() - w - 8, x);
    const double y = std::max(g.frame.minY(), topLine - gap - h);
    // std::round takes halves away from zero.
    return Point{std::round(x), std::round(y)};
}

Point clamp(Point o, Size panelSize, const Rect& r) {
    return Point{std::min(r.maxX() - panelSize.width, std::max(o.x, r.minX())),
                 std::min(r.maxY() - panelSize.height, std::max(o.y, r.minY()))};
}

}  // namespace NotchAnchorCalculator

}  // namespace qv
