#pragma once

// The one place where X11 root-window coordinates (pixels, origin at the top left of the X
// screen, y down) meet the design's coordinates (points, origin at the bottom left of the primary
// display, y up). The primary display need not sit at the root's (0,0): a monitor left of or
// above it has negative design x or a design y above the primary's height.
//
// Qt's logical coordinates on X11 are root pixels divided by the device pixel ratio, so the same
// object converts to and from Qt's top-left space for widget placement.
//
// Pure values; no X11 headers.

#include "Platform/Screens.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <optional>

namespace qv::platform {

struct RootCoordinates {
    QRect primaryPixels{0, 0, 1, 1};  // the primary display in root pixels
    double scale = 1;                 // pixels per point, the same for every display

    Rect toDesign(const QRectF& rootPixels) const;
    Point toDesign(const QPointF& rootPixel) const;
    QRectF toRoot(const Rect& design) const;
    QPointF toRoot(const Point& design) const;
    // The smallest whole-pixel rectangle that covers the design rectangle.
    QRect toRootPixelsOutward(const Rect& design) const;

    // The window-list form: points with the origin at the top left of the primary display, y down.
    Rect toTopLeftPoints(const QRectF& rootPixels) const;

    // Qt's logical top-left space (what QWidget::setGeometry takes on X11).
    QRectF toQt(const Rect& design) const;
    Rect fromQt(const QRectF& qtRect) const;

    friend bool operator==(const RootCoordinates&, const RootCoordinates&) = default;
};

// One monitor as RandR reports it.
struct RootMonitor {
    std::uint32_t id = 0;
    QString name;
    QRect pixels;  // root pixels
    bool primary = false;
    friend bool operator==(const RootMonitor&, const RootMonitor&) = default;
};

// The coordinates for a set of monitors: the primary is the one RandR marks, else the top-most,
// then left-most one (never "the first listed": the list order changes as monitors come and go);
// with no monitor at all, the whole root (fallbackRoot) stands for one.
RootCoordinates coordinatesFor(const QList<RootMonitor>& monitors, double scale,
                               const QRect& fallbackRoot);

// The displays for a set of monitors, primary first. The visible frame is the monitor less
// what the work area (root pixels, from _NET_WORKAREA) leaves out; the frame when there is no
// work area or it misses the monitor.
QList<DisplayInfo> displaysFromMonitors(const QList<RootMonitor>& monitors,
                                        const std::optional<QRect>& workArea,
                                        const RootCoordinates& coords);

// Pixels per point for this process: Qt's device pixel ratio when a GUI application runs, else 1.
// Call on the main thread.
double currentPointScale();

}  // namespace qv::platform
