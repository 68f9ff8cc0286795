#include "Platform/Fake/FakeScreens.h"

namespace qv::platform {

void FakeScreens::setDisplays(const QList<DisplayInfo>& displays) {
    if (displays == m_displays) return;
    m_displays = displays;
    emit changed();
}

void FakeScreens::addDisplay(const DisplayInfo& display) {
    QList<DisplayInfo> next = m_displays;
    bool replaced = false;
    for (DisplayInfo& d : next) {
        if (d.id == display.id) {
            d = display;
            replaced = true;
        }
    }
    if (!replaced) next.append(display);
    setDisplays(next);
}

void FakeScreens::removeDisplay(std::uint32_t id) {
    QList<DisplayInfo> next = m_displays;
    next.removeIf([id](const DisplayInfo& d) { return d.id == id; });
    setDisplays(next);
}

DisplayInfo FakeScreens::makeDisplay(std::uint32_t id, const Rect& frame, double scale) {
    DisplayInfo d;
    d.id = id;
    d.frame = frame;
    d.visibleFrame = frame;
    d.backingScale = scale;
    d.name = QStringLiteral("fake-%1").arg(id);
    d.isPrimary = frame.minX() == 0 && frame.minY() == 0;
    return d;
}

}  // namespace qv::platform
