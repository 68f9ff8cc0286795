#pragma once

// Displays that a test sets, adds and removes; changed() fires only when the list differs.

#include "Platform/Screens.h"

namespace qv::platform {

class FakeScreens final : public Screens {
    Q_OBJECT
public:
    using Screens::Screens;

    QList<DisplayInfo> displays() const override { return m_displays; }

    // Replaces the whole list (the primary first).
    void setDisplays(const QList<DisplayInfo>& displays);
    // Adds a display at the end, or replaces the one with the same id in place.
    void addDisplay(const DisplayInfo& display);
    void removeDisplay(std::uint32_t id);

    // A display of the given size in points at the given origin, visible frame = frame.
    static DisplayInfo makeDisplay(std::uint32_t id, const Rect& frame, double scale = 1);

private:
    QList<DisplayInfo> m_displays;
};

}  // namespace qv::platform
