#pragma once

// Which window of another application lies under a point, and whether a window is wholly
// covered by another one in front of it: the two questions pinned masks ask. Each use takes one
// window list (front to back) and passes it to the queries, so a whole follow pass works on one
// consistent snapshot.

#include "QuillvaneModels/Geometry.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

namespace platform {
class Windows;
}

struct WindowInfo {
    std::uint32_t windowID = 0;
    std::int32_t ownerPID = 0;
    QString ownerName;
    int layer = 0;   // 0: normal application windows
    Rect cgBounds;   // global top-left coordinates (origin top-left of the primary display, y down)
    double alpha = 1.0;

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};
std::size_t hashValue(const WindowInfo& w);

namespace WindowLocator {

// Windows narrower or lower than this never count as the window under a point.
inline constexpr double minimumTargetSide = 40;
// A window at most this opaque is invisible to topWindow; one at most coverAlpha does not cover.
inline constexpr double minimumTargetAlpha = 0.05;
inline constexpr double coverAlpha = 0.9;

// The on-screen windows of the platform's list, front to back. Entries whose number or owner
// does not fit the fields (a zero number, a pid beyond 32 bits) are skipped.
std::vector<WindowInfo> onScreenWindows(const platform::Windows& windows);

// The frontmost window of another process (not excludingPID), layer 0, alpha above 0.05, wider
// and taller than 40 pt, containing the point (global bottom-left; H the primary display's height).
std::optional<WindowInfo> topWindow(Point appKitPoint, double primaryScreenHeight, std::int32_t excludingPID,
                                    const std::vector<WindowInfo>& windows);

// Whether a window in front of `windowID` (another process, layer 0, alpha above 0.9) contains
// the whole rectangle (global bottom-left). Windows behind it never cover.
bool isFullyCovered(const Rect& appKitRect, std::uint32_t windowID, double primaryScreenHeight,
                    const std::vector<WindowInfo>& windows, std::int32_t excludingPID);

}  // namespace WindowLocator

}  // namespace qv

template <> struct std::hash<qv::WindowInfo> {
    std::size_t operator()(const qv::WindowInfo& w) const noexcept { return qv::hashValue(w); }
};
