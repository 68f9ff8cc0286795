#pragma once

// Conversions between the coordinate spaces of masks, the screen scanner and the window list.
// Every function reads the standardised form of its rectangles (negative sizes folded into the
// origin) and returns a new value. Pure; safe on any thread.
//
// Spaces (H is the primary display's height, supplied by the caller):
//  - global bottom-left ("appKit"): origin at the primary display's bottom-left, y up; frames
//    of masks, overlays and screens;
//  - global top-left ("cg"): origin at the primary display's top-left, y down; window-list
//    bounds and capture rectangles;
//  - normalised image ("vision"): origin at an image's bottom-left, y up, 0…1; text boxes;
//  - frame-local top-left ("relative"): origin at a window's or display's top-left, y down.

#include "QuillvaneModels/Geometry.h"

namespace qv::ScreenGeometry {

// Normalised rectangle n inside an image shown at imageFrame → global bottom-left.
Rect appKitRectFromVisionRect(const Rect& n, const Rect& imageFrame);

// Global top-left ↔ global bottom-left: (x, H − maxY, w, h), each its own inverse.
Rect appKitRectFromCGRect(const Rect& r, double primaryScreenHeight);
Rect cgRectFromAppKitRect(const Rect& r, double primaryScreenHeight);
Point cgPointFromAppKitPoint(const Point& p, double primaryScreenHeight);

// Grown by `horizontal` on the left and right and `vertical` at the bottom and top.
Rect padded(const Rect& r, double horizontal, double vertical);

// Area of the overlap over the area of the union, 0…1; 0 for rectangles that only touch or do
// not meet.
double intersectionOverUnion(const Rect& a, const Rect& b);

// Frame-local top-left rectangle inside windowAppKitFrame → global bottom-left, and back.
Rect appKitRectFromRelativeRect(const Rect& relative, const Rect& windowAppKitFrame);
Rect relativeRect(const Rect& appKitRect, const Rect& windowAppKitFrame);

// A global bottom-left rectangle in a display's own top-left coordinates:
// (r.minX − s.minX, s.maxY − r.maxY, r.width, r.height). Does not clip.
Rect displayLocalTopLeftRect(const Rect& appKitRect, const Rect& screenFrame);

}  // namespace qv::ScreenGeometry
