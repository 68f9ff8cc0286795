#pragma once

// Where the notes panel goes by default: centred just below the camera housing of a display that
// has one, else centred just below the top panel (the display's visible frame). Global
// coordinates, origin bottom-left of the primary display, y up, in points. X11 displays report no
// camera housing, so on Linux the second branch is the one taken; the first stays correct for
// geometry that does describe a housing.

#include "QuillvaneModels/Geometry.h"

#include <cstddef>
#include <optional>

namespace qv {

// The top edge of one display.
struct DisplayTopGeometry {
    Rect frame;                           // the whole display
    Rect visibleFrame;                    // less the panels and docks
    double safeAreaTop = 0;               // > 0 only under a camera housing: the housing strip's height
    std::optional<Rect> auxiliaryTopLeft;   // unobscured area left of the housing
    std::optional<Rect> auxiliaryTopRight;  // unobscured area right of the housing

    bool hasNotch() const { return safeAreaTop > 0 && auxiliaryTopLeft && auxiliaryTopRight; }
    // The strip between the two auxiliary areas; absent without a housing.
    std::optional<Rect> notchRect() const;

    friend bool operator==(const DisplayTopGeometry&, const DisplayTopGeometry&) = default;
};

// Combines the five fields in order; an optional one as a presence marker, then the rectangle.
std::size_t hashValue(const DisplayTopGeometry& g);

namespace NotchAnchorCalculator {

// The bottom-left origin of a panel of `panelSize` centred under the housing (or the top panel),
// `gap` points below it, at least 8 points from the display's sides (the right margin wins when
// the panel is too wide), never below the display's bottom, rounded to whole points (halves away
// from zero).
Point origin(Size panelSize, const DisplayTopGeometry& geometry, double gap);

// `origin` moved the least distance that keeps the panel inside `into`; a panel larger than the
// rectangle keeps its right and top edges on the rectangle's. Fractions are kept.
Point clamp(Point origin, Size panelSize, const Rect& into);

}  // namespace NotchAnchorCalculator

}  // namespace qv

template <> struct std::hash<qv::DisplayTopGeometry> {
    std::size_t operator()(const qv::DisplayTopGeometry& g) const noexcept { return qv::hashValue(g); }
};
