#include "Platform/Screens.h"

namespace qv::platform {

std::optional<DisplayInfo> Screens::display(std::uint32_t id) const {
    for (const DisplayInfo& d : displays())
        if (d.id == id) return d;
    return std::nullopt;
}

std::optional<DisplayInfo> Screens::primary() const {
    const QList<DisplayInfo> all = displays();
    if (all.isEmpty()) return std::nullopt;
    return all.first();
}

std::optional<DisplayInfo> Screens::displayAt(Point p) const {
    for (const DisplayInfo& d : displays())
        if (d.frame.contains(p)) return d;
    return std::nullopt;
}

}  // namespace qv::platform
