#pragma once

// Areas that keep changing but hold no text: a clock face, a progress bar, an animation.
//
// The live guard reads every area whose pixels changed. A clock face changes every second and
// would be read every second for nothing. Once readings of an area found no text a few times
// over, a change inside it is not read again as long as its ink looks as it did in those
// readings: no band of rows holds more sharp steps between neighbouring pixels (the strokes of
// glyphs) than the readings without text saw on those rows. Text that appears there (a line of
// glyphs, many steps on each of its rows) is read as usual; so is any change that reaches past
// the area. A reading that finds text in an area forgets it, and an area is read again at least
// every confirmAfter seconds all the same.
//
// Plain value; used by the scanner's reading thread only.

#include "QuillvaneModels/Clock.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <vector>

namespace qv {

class QuietAreas {
public:
    // Readings without text of an area before its changes are no longer read.
    static constexpr int readingsBeforeQuiet = 3;
    // Steps a row may gain over the most the readings without text saw on it, and the rows in a
    // row that must gain more before the change may be text (a glyph is several rows high; the
    // hand of a clock adds two steps to a row).
    static constexpr int slack = 4;
    static constexpr int bandRows = 4;
    static constexpr int areasPerDisplay = 16;
    static constexpr double confirmAfter = 20.0;  // seconds

    // Whether `crop` of `image` (a capture of the display, RGB32) can go unread: it lies inside
    // a quiet area, and no band of its rows gained steps that could be text.
    bool quiet(std::uint32_t displayID, const QImage& image, const QRect& crop, Date now) const;
    // A reading of `crop` of `image` at `now` found text (`text`) or none.
    void noteReading(std::uint32_t displayID, const QImage& image, const QRect& crop, bool text, Date now);
    void clear() { m_displays.clear(); }

    // Sharp steps (more than 32 grey levels between neighbouring pixels) on each row of `area`.
    static std::vector<int> stepsPerRow(const QImage& image, const QRect& area);

private:
    struct Area {
        QRect rect;
        int readings = 0;         // readings without text of crops inside it
        Date readAt;              // the latest of them
        std::vector<int> most;    // per row of rect: the most steps such a reading saw on it
    };
    std::map<std::uint32_t, std::vector<Area>> m_displays;
};

}  // namespace qv
