#pragma once

// The frosted-glass picture of a mask, made only from what lies AROUND it: a band of 24 points
// on every side of the mask, less every mask's own area, blurred across the mask. No pixel under
// any mask is ever read, so the picture cannot show (or hint at) the covered text: two masks
// over different secrets in the same surroundings get the same pixels.
// Pure functions on images; any thread.

#include "QuillvaneModels/Geometry.h"

#include <QImage>
#include <QList>
#include <QRect>

namespace qv::FrostedGlass {

inline constexpr double bandWidth = 24;  // points around the mask that the glass is made from

// The area to capture for a mask: the mask grown by the band (global design coordinates).
Rect bandArea(const Rect& mask);

// `surroundings` shows `area` (global design coordinates) at any pixel density; `mask` is the
// mask's rectangle and `excluded` every mask's rectangle (this one included), all in global
// design coordinates. Pixels inside any excluded rectangle, or outside `area`, are never read.
// Returns the glass for the mask at `outputSize` pixels (opaque RGB32), or a null image when no
// usable pixel remains around the mask.
QImage render(const QImage& surroundings, const Rect& area, const Rect& mask, const QList<Rect>& excluded,
              QSize outputSize);

}  // namespace qv::FrostedGlass
