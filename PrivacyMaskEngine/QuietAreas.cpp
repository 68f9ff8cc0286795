#include "PrivacyMaskEngine/QuietAreas.h"

#include <algorithm>
#include <cstdlib>

namespace qv {

std::vector<int> QuietAreas::stepsPerRow(const QImage& picture, const QRect& area) {
    const QRect r = area.intersected(picture.rect());
    std::vector<int> steps(size_t(std::max(0, area.height())), 0);
    if (r.width() < 2) return steps;
    const bool direct = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
    const QImage image = direct ? picture : picture.convertToFormat(QImage::Format_RGB32);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int count = 0;
        int previous = qGray(row[r.left()]);
        for (int x = r.left() + 1; x <= r.right(); ++x) {
            const int grey = qGray(row[x]);
            count += std::abs(grey - previous) > 32;
            previous = grey;
        }
        steps[size_t(y - area.top())] = count;
    }
    return steps;
}

bool QuietAreas::quiet(std::uint32_t displayID, const QImage& image, const QRect& crop, Date now) const {
    const auto it = m_displays.find(displayID);
    if (it == m_displays.end() || crop.isEmpty()) return false;
    for (const Area& a : it->second) {
        if (a.readings < readingsBeforeQuiet || !a.rect.contains(crop)) continue;
        if (now.secondsSince(a.readAt) >= confirmAfter) return false;
        // Over the area's width, as its readings were counted.
        const QRect rows(a.rect.left(), crop.top(), a.rect.width(), crop.height());
        const std::vector<int> steps = stepsPerRow(image, rows);
        int run = 0;
        for (int y = 0; y < crop.height(); ++y) {
            const int most = a.most[size_t(crop.top() - a.rect.top() + y)];
            run = steps[size_t(y)] > most + slack ? run + 1 : 0;
            if (run >= bandRows) return false;
        }
        return true;
    }
    return false;
}

void QuietAreas::noteReading(std::uint32_t displayID, const QImage& image, const QRect& crop, bool text, Date now) {
    std::vector<Area>& areas = m_displays[displayID];
    if (text) {
        std::erase_if(areas, [&](const Area& a) { return a.rect.intersects(crop); });
        return;
    }
    // Areas it meets become one with it, with the most readings of any of them: the footprint
    // of a clock's changes wanders a little from second to second.
    Area joined{crop, 0, now, {}};
    std::vector<Area> met;
    for (auto a = areas.begin(); a != areas.end();)
        if (a->rect.intersects(joined.rect)) {
            joined.rect = joined.rect.united(a->rect);
            joined.readings = std::max(joined.readings, a->readings);
            met.push_back(std::move(*a));
            a = areas.erase(a);
        } else {
            ++a;
        }
    ++joined.readings;
    joined.most.assign(size_t(joined.rect.height()), 0);
    for (const Area& a : met)
        for (int y = 0; y < a.rect.height(); ++y) {
            int& most = joined.most[size_t(a.rect.top() - joined.rect.top() + y)];
            most = std::max(most, a.most[size_t(y)]);
        }
    // This reading's own steps, over the joined width (the area's rows are compared over it).
    const std::vector<int> steps = stepsPerRow(image, QRect(joined.rect.left(), crop.top(), joined.rect.width(), crop.height()));
    for (int y = 0; y < crop.height(); ++y) {
        int& most = joined.most[size_t(crop.top() - joined.rect.top() + y)];
        most = std::max(most, steps[size_t(y)]);
    }
    areas.push_back(std::move(joined));
    if (int(areas.size()) > areasPerDisplay) areas.erase(areas.begin());
}

}  // namespace qv
