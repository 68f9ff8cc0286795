#pragma once

// One display as the scanner sees it: its number, its frame in global points (origin at the
// bottom left of the primary display, y up) and its backing scale (pixels per point).

#include "QuillvaneModels/Geometry.h"

#include <cstdint>
#include <functional>

namespace qv {

struct DisplayTarget {
    std::uint32_t displayID = 0;
    Rect frame;
    double scale = 1;

    // Frames compare in their standardised form (Rect's own equality).
    friend bool operator==(const DisplayTarget&, const DisplayTarget&) = default;
};

inline std::size_t hashValue(const DisplayTarget& t) {
    std::size_t h = std::hash<std::uint32_t>{}(t.displayID);
    detail::hashCombine(h, hashValue(t.frame));
    detail::hashCombine(h, detail::hashDouble(t.scale));
    return h;
}

}  // namespace qv

template <> struct std::hash<qv::DisplayTarget> {
    std::size_t operator()(const qv::DisplayTarget& t) const noexcept { return qv::hashValue(t); }
};
