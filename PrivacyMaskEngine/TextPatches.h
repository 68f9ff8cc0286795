#pragma once

// The pixels under each automatic mask's text, as they were when the text was last read, so
// that every pass of the live guard can tell at once, without reading, whether the text is still
// under its mask, has moved up or down (scrolling), or is gone (covered, scrolled away, cleared);
// and whether text that was masked before and then went is back (a window raised again).
//
// The pixels live in the scanner's worker memory only, are never written anywhere, and are
// dropped with the scanner's readings (when auto-redaction stops). Worker thread only.

#include "PrivacyMaskEngine/DisplayTarget.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace qv {

class TextPatches {
public:
    // A pixel differs when one of its channels differs by more than this.
    static constexpr int channelTolerance = 40;
    // The text is still there when at most this share of the patch's pixels differ (a blinking
    // cursor or a selection edge in the padding); it moved to a place that differs in at most
    // `matchShare` of them.
    static constexpr double sameShare = 0.05;
    static constexpr double matchShare = 0.01;

    struct Place {
        QUuid id;
        Rect rect;  // global screen coordinates: where the text is now expected
    };

    struct Check {
        std::vector<QUuid> still;                    // the pixels under it are those read
        std::vector<std::pair<QUuid, Rect>> moved;   // found shifted up or down, at the new rect
        std::vector<QUuid> changed;                  // neither: the text must be read again
        std::vector<QUuid> unknown;                  // no patch kept (or off this display)
        // Not found, and the window that held it scrolled as a whole so far that its text now
        // lies beyond the window's edge: nothing of it is left to read there.
        std::vector<QUuid> scrolledOut;
    };

    // Keeps the pixels of `rect` in `frame` (a capture of `target`) for `id`, replacing any.
    void take(const QUuid& id, const DisplayTarget& target, const QImage& frame, const Rect& rect);
    void drop(const QUuid& id) { m_patches.erase(id); }
    void clear() {
        m_patches.clear();
        m_checked.clear();
    }
    bool has(const QUuid& id) const { return m_patches.contains(id); }
    std::size_t size() const { return m_patches.size(); }

    // For each place on `target`: whether its patch is still there, moved vertically inside the
    // window that holds it (`windows`, the capture's windows in its pixels, bottom to top; the
    // whole picture when none holds it), or changed. The picture is kept until the display's
    // next check: when the window's content moved as a whole since then, a patch not found is
    // looked for only where that shift took it (moved there, a row or two of a redraw allowed;
    // beyond the window's edge it scrolled out); otherwise it has moved to the one other place in
    // the window that shows its pixels, and is changed when none or several do.
    Check check(const DisplayTarget& target, const QImage& frame, const QList<QRect>& windows,
                const std::vector<Place>& places);

    // The ids of `places` whose pixels are those kept for them again, right where they are
    // expected (a window brought back over its old place).
    std::vector<QUuid> back(const DisplayTarget& target, const QImage& frame, const std::vector<Place>& places) const;

    // Share of the patch's pixels that differ from `frame` with the patch's top-left at `at`;
    // 1 when the patch does not fit. Stops counting once `limit` is exceeded.
    static double differingShare(const QImage& patch, const QImage& frame, QPoint at, double limit = 1.0);

private:
    static std::optional<int> alongShift(const QImage& patch, const QImage& frame, QPoint at, const QRect& shifted,
                                         const QRect& bounds);
    static std::optional<int> onlyOtherPlace(const QImage& patch, const QImage& frame, QPoint at, const QRect& bounds);

    struct Patch {
        std::uint32_t displayID = 0;
        QImage pixels;  // RGB32
    };
    std::map<QUuid, Patch> m_patches;
    std::map<std::uint32_t, QImage> m_checked;  // each display's picture at its last check
};

}  // namespace qv
