#include "PrivacyMaskEngine/TextPatches.h"

#include "PrivacyMaskEngine/ReadingCache.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace qv {

namespace {

double pixelsPerPoint(const DisplayTarget& target, const QImage& frame) {
    return frame.width() / std::max(1.0, target.frame.standardized().width());
}

QImage rgb32(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

bool samePixel(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= TextPatches::channelTolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= TextPatches::channelTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= TextPatches::channelTolerance;
}

// Whether the patch holds anything but one colour: only then can a place elsewhere be told
// apart from it.
bool hasInk(const QImage& patch) {
    const QRgb first = reinterpret_cast<const QRgb*>(patch.constScanLine(0))[0];
    for (int y = 0; y < patch.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(patch.constScanLine(y));
        for (int x = 0; x < patch.width(); ++x)
            if (!samePixel(row[x], first)) return true;
    }
    return false;
}

// Whether any row of the patch, placed at `at`, is found in `frame` inside `bounds` (its pixels
// the same but for a few).
bool anyRowShows(const QImage& patch, const QImage& frame, const QRect& at, const QRect& bounds) {
    const QRect inside = at.intersected(bounds).intersected(frame.rect());
    if (inside.isEmpty()) return false;
    const int allowed = int(std::floor(TextPatches::sameShare * inside.width()));
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(patch.constScanLine(y - at.top())) + (inside.left() - at.left());
        const QRgb* f = reinterpret_cast<const QRgb*>(frame.constScanLine(y)) + inside.left();
        int differing = 0;
        for (int x = 0; x < inside.width() && differing <= allowed; ++x) differing += !samePixel(p[x], f[x]);
        if (differing <= allowed) return true;
    }
    return false;
}

}  // namespace

double TextPatches::differingShare(const QImage& patch, const QImage& frame, QPoint at, double limit) {
    const QRect place(at, patch.size());
    if (patch.isNull() || !frame.rect().contains(place)) return 1.0;
    const double total = double(patch.width()) * patch.height();
    const long allowed = long(std::floor(limit * total));
    long differing = 0;
    for (int y = 0; y < patch.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(patch.constScanLine(y));
        const QRgb* f = reinterpret_cast<const QRgb*>(frame.constScanLine(at.y() + y)) + at.x();
        for (int x = 0; x < patch.width(); ++x)
            if (p[x] != f[x] && !samePixel(p[x], f[x]) && ++differing > allowed) return double(differing) / total;
    }
    return double(differing) / total;
}

void TextPatches::take(const QUuid& id, const DisplayTarget& target, const QImage& frame, const Rect& rect) {
    const QRect pixels = ScanGeometry::pixelRect(target, rect, pixelsPerPoint(target, frame)).intersected(frame.rect());
    if (pixels.width() < 2 || pixels.height() < 2) {
        m_patches.erase(id);
        return;
    }
    m_patches[id] = Patch{target.displayID, rgb32(frame.copy(pixels))};
}

TextPatches::Check TextPatches::check(const DisplayTarget& target, const QImage& source, const QList<QRect>& windows,
                                      const std::vector<Place>& places) {
    Check out;
    const QImage frame = rgb32(source);
    const double ppp = pixelsPerPoint(target, frame);
    QImage& kept = m_checked[target.displayID];
    const QImage earlier = kept.size() == frame.size() ? kept : QImage();
    kept = frame;
    // How far the content under a patch moved up: the shift of its window's rows, taken over the
    // patch's own columns. A window's whole width would carry a scroll bar, a border or a side
    // panel in every row, so that its empty rows all look alike and too few rows could tell the
    // shift.
    std::map<std::tuple<int, int, int, int>, int> shifts;
    auto shiftOf = [&](const QRect& window, const QRect& patch) {
        const QRect w(patch.left(), window.top(), patch.width(), window.height());
        const auto key = std::make_tuple(w.left(), w.top(), w.width(), w.height());
        auto it = shifts.find(key);
        if (it == shifts.end()) it = shifts.emplace(key, ReadingCache::verticalShift(frame, earlier, w.intersected(window))).first;
        return it->second;
    };
    for (const Place& place : places) {
        const auto it = m_patches.find(place.id);
        if (it == m_patches.end() || it->second.displayID != target.displayID) {
            out.unknown.push_back(place.id);
            continue;
        }
        const QImage& patch = it->second.pixels;
        const QPoint at = ScanGeometry::pixelRect(target, place.rect, ppp).topLeft();
        if (differingShare(patch, frame, at, sameShare) <= sameShare) {
            out.still.push_back(place.id);
            continue;
        }
        // Not there: the window that held it (the whole picture when none does).
        QRect bounds = frame.rect();
        const QPoint centre = QRect(at, patch.size()).center();
        for (qsizetype i = windows.size(); i-- > 0;)
            if (windows[i].contains(centre)) {
                bounds = windows[i].intersected(frame.rect());
                break;
            }
        std::optional<int> found;
        const bool ink = hasInk(patch);
        // The window's content moved as a whole: the text is where that shift took it (give or
        // take a row or two of a redraw), beyond the window's edge, or gone; never at another
        // place that happens to look like it (a line like it further down the page).
        const int up = ink && !earlier.isNull() ? shiftOf(bounds, QRect(at, patch.size())) : 0;
        if (up != 0) {
            const QRect shifted(at.x(), at.y() - up, patch.width(), patch.height());
            // Beyond the window's edge, or partly inside it where none of the patch's rows
            // shows (the window's own frame, a title bar, covers the rest): scrolled out.
            if (!shifted.intersects(bounds) || (!bounds.contains(shifted) && !anyRowShows(patch, frame, shifted, bounds))) {
                out.scrolledOut.push_back(place.id);
                continue;
            }
            found = alongShift(patch, frame, at, shifted, bounds);
        } else if (ink) {
            found = onlyOtherPlace(patch, frame, at, bounds);
        }
        if (!found) {
            out.changed.push_back(place.id);
            continue;
        }
        const double dy = (*found - at.y()) / ppp;  // pixels down are points down: y up
        out.moved.emplace_back(place.id, place.rect.translated(0, -dy));
    }
    return out;
}

// The row the patch stands at along the window's shift (`shifted`), a row or two of a redraw
// allowed; none when it is not there.
std::optional<int> TextPatches::alongShift(const QImage& patch, const QImage& frame, QPoint at, const QRect& shifted,
                                           const QRect& bounds) {
    std::optional<int> found;
    if (bounds.contains(shifted) && differingShare(patch, frame, shifted.topLeft(), sameShare) <= sameShare)
        found = shifted.top();
    for (int d = 1; d <= 2 && !found; ++d)
        for (const int y : {shifted.top() - d, shifted.top() + d})
            if (y >= bounds.top() && y + patch.height() - 1 <= bounds.bottom() &&
                differingShare(patch, frame, QPoint(at.x(), y), matchShare) <= matchShare) {
                found = y;
                break;
            }
    return found;
}

// Scrolled or pushed by an edit (the lines below an inserted one): the same pixels in
// the same columns, higher or lower inside the window that held them, at one place
// only. Text like it at two places (lines that differ in a letter or two) says
// nothing about which one is its own: a reading decides.
std::optional<int> TextPatches::onlyOtherPlace(const QImage& patch, const QImage& frame, QPoint at, const QRect& bounds) {
    std::optional<int> found;
    std::optional<int> first;
    bool twice = false;
    for (int y = bounds.top(); y + patch.height() - 1 <= bounds.bottom() && !twice; ++y) {
        if (y == at.y() || differingShare(patch, frame, QPoint(at.x(), y), matchShare) > matchShare) continue;
        if (!first) first = y;
        else if (y - *first > 2) twice = true;
    }
    if (first && !twice) {
        // The best of the rows that matched there.
        double best = 2;
        for (int y = *first; y <= *first + 2 && y + patch.height() - 1 <= bounds.bottom(); ++y) {
            if (y == at.y()) continue;
            const double share = differingShare(patch, frame, QPoint(at.x(), y), matchShare);
            if (share <= matchShare && share < best) best = share, found = y;
        }
    }
    return found;
}

std::vector<QUuid> TextPatches::back(const DisplayTarget& target, const QImage& source,
                                     const std::vector<Place>& places) const {
    std::vector<QUuid> out;
    const QImage frame = rgb32(source);
    const double ppp = pixelsPerPoint(target, frame);
    for (const Place& place : places) {
        const auto it = m_patches.find(place.id);
        if (it == m_patches.end() || it->second.displayID != target.displayID) continue;
        const QPoint at = ScanGeometry::pixelRect(target, place.rect, ppp).topLeft();
        if (differingShare(it->second.pixels, frame, at, sameShare) <= sameShare) out.push_back(place.id);
    }
    return out;
}

}  // namespace qv
