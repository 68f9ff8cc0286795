#include "PrivacyMaskEngine/WindowLocator.h"

#include "Platform/Windows.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <QHash>

namespace qv {

std::size_t hashValue(const WindowInfo& w) {
    std::size_t h = std::hash<std::uint32_t>{}(w.windowID);
    detail::hashCombine(h, std::hash<std::int32_t>{}(w.ownerPID));
    detail::hashCombine(h, qHash(w.ownerName));
    detail::hashCombine(h, std::hash<int>{}(w.layer));
    detail::hashCombine(h, hashValue(w.cgBounds));
    detail::hashCombine(h, detail::hashDouble(w.alpha));
    return h;
}

namespace WindowLocator {

std::vector<WindowInfo> onScreenWindows(const platform::Windows& windows) {
    const QList<platform::OnScreenWindow> list = windows.onScreenWindows();
    const platform::ProcessId own = windows.ownProcess();
    std::vector<WindowInfo> out;
    out.reserve(std::size_t(list.size()));
    for (const platform::OnScreenWindow& w : list) {
        if (w.number == 0) continue;
        // A window of ours counts as ours even when its process id is unknown.
        out.push_back(WindowInfo{w.number, w.isOwn ? own : w.ownerPID, w.ownerName, w.layer, w.bounds, w.alpha});
    }
    return out;
}

std::optional<WindowInfo> topWindow(Point appKitPoint, double primaryScreenHeight, std::int32_t excludingPID,
                                    const std::vector<WindowInfo>& windows) {
    const Point probe = ScreenGeometry::cgPointFromAppKitPoint(appKitPoint, primaryScreenHeight);
    for (const WindowInfo& w : windows) {
        if (w.ownerPID == excludingPID || w.layer != 0 || !(w.alpha > minimumTargetAlpha)) continue;
        if (!(w.cgBounds.width() > minimumTargetSide) || !(w.cgBounds.height() > minimumTargetSide)) continue;
        if (w.cgBounds.contains(probe)) return w;
    }
    return std::nullopt;
}

bool isFullyCovered(const Rect& appKitRect, std::uint32_t windowID, double primaryScreenHeight,
                    const std::vector<WindowInfo>& windows, std::int32_t excludingPID) {
    const Rect target = ScreenGeometry::cgRectFromAppKitRect(appKitRect, primaryScreenHeight);
    for (const WindowInfo& w : windows) {
        if (w.windowID == windowID) return false;
        if (w.ownerPID == excludingPID || w.layer != 0 || !(w.alpha > coverAlpha)) continue;
        if (w.cgBounds.contains(target)) return true;
    }
    return false;
}

}  // namespace WindowLocator

}  // namespace qv
