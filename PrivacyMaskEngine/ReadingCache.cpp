#include "PrivacyMaskEngine/ReadingCache.h"

#include "PrivacyMaskEngine/ScreenCaptureScanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace qv {

namespace {

using platform::RecognizedLine;

// The line's box in the frame's pixels (top-left origin).
QRectF pixelBox(const RecognizedLine& line, const QSize& size) {
    const Rect& b = line.box;
    return QRectF(b.minX() * size.width(), (1 - b.maxY()) * size.height(), b.width() * size.width(),
                  b.height() * size.height());
}

// Boxes are compared with a hundredth of a pixel to spare: they come back from normalised
// coordinates.
constexpr double kSlack = 0.01;
bool meets(const QRectF& box, const QRectF& area) { return box.adjusted(kSlack, kSlack, -kSlack, -kSlack).intersects(area); }

// A line belongs to the strip that holds its middle row.
bool belongsTo(const QRectF& box, const QRectF& area) {
    const double middle = box.center().y();
    return middle >= area.top() && middle < area.bottom() && box.left() < area.right() && box.right() > area.left();
}

// How far a line's box may reach out of its strip, or into a neighbour's: its faint edge.
double reachOf(const QRectF& box) { return std::max(2.0, 0.25 * box.height()); }

// A line that meets a strip fits in it when it belongs to it and lies across inside it and up
// and down inside it but for its reach; or when it belongs elsewhere and reaches into the strip
// no further than its reach.
bool fitsIn(const QRectF& box, const QRectF& area) {
    const double reach = reachOf(box);
    if (belongsTo(box, area))
        return box.left() >= area.left() - kSlack && box.right() <= area.right() + kSlack &&
               box.top() >= area.top() - reach && box.bottom() <= area.bottom() + reach;
    const double overlap = std::min(box.bottom(), area.bottom()) - std::max(box.top(), area.top());
    return overlap <= reach;
}

// The row without text nearest to the strip [first, second), inside it first; -1 for none.
// `free` holds the crop's rows from `top` on.
int nearestFreeRow(const std::vector<char>& free, int top, std::pair<int, int> strip) {
    const int bottom = top + int(free.size());
    auto isFree = [&](int y) { return y >= top && y < bottom && free[size_t(y - top)]; };
    for (int y = strip.first; y < strip.second; ++y)
        if (isFree(y)) return y;
    for (int d = 1; d < int(free.size()); ++d) {
        if (isFree(strip.first - d)) return strip.first - d;
        if (isFree(strip.second - 1 + d)) return strip.second - 1 + d;
    }
    return -1;
}

// Lines normalised to the whole frame as a result for the crop: normalised to it, top to bottom
// and then left to right.
platform::RecognitionResult inReadingOrder(std::vector<RecognizedLine> lines, const QSize& frame, const QRect& crop) {
    const QRectF whole(QPointF(0, 0), QSizeF(frame));
    for (RecognizedLine& line : lines) line = platform::remapped(std::move(line), whole, QRectF(crop));
    std::stable_sort(lines.begin(), lines.end(), [](const RecognizedLine& x, const RecognizedLine& y) {
        if (x.box.maxY() != y.box.maxY()) return x.box.maxY() > y.box.maxY();
        return x.box.minX() < y.box.minX();
    });
    return platform::RecognitionResult{std::move(lines), {}};
}

bool samePixels(const QImage& a, const QImage& b, const QRect& r) {
    const size_t bytes = size_t(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y)
        if (std::memcmp(a.constScanLine(y) + size_t(r.left()) * 4, b.constScanLine(y) + size_t(r.left()) * 4, bytes) != 0)
            return false;
    return true;
}

}  // namespace

int ReadingCache::verticalShift(const QImage& now, const QImage& before, const QRect& w) {
    const int h = w.height();
    if (h <= 0 || w.width() <= 0) return 0;
    const size_t bytes = size_t(w.width()) * 4;
    auto rowOf = [&](const QImage& image, int y) { return image.constScanLine(w.top() + y) + size_t(w.left()) * 4; };
    // Columns of one colour from top to bottom (a window's frame or border, a scroll bar's
    // trough) say nothing: a row is blank when it is one colour apart from them. Otherwise the
    // gaps between lines of text count as rows with ink, and a short window whose gaps stay in
    // place when it scrolls by whole lines looks as if most of it did not move.
    std::vector<char> steady(static_cast<size_t>(w.width()), 1);
    {
        const QRgb* top = reinterpret_cast<const QRgb*>(rowOf(now, 0));
        for (int y = 1; y < h; ++y) {
            const QRgb* p = reinterpret_cast<const QRgb*>(rowOf(now, y));
            for (int x = 0; x < w.width(); ++x)
                if (p[x] != top[x]) steady[size_t(x)] = 0;
        }
    }
    auto blank = [&](const uchar* row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(row);
        std::optional<QRgb> colour;
        for (int x = 0; x < w.width(); ++x) {
            if (steady[size_t(x)]) continue;
            if (!colour) colour = p[x];
            else if (p[x] != *colour) return false;
        }
        return true;
    };
    std::vector<size_t> hashNow(static_cast<size_t>(h), 0), hashBefore(static_cast<size_t>(h), 0);
    std::vector<char> inkNow(static_cast<size_t>(h), 0);
    int inkRows = 0, unchanged = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* a = rowOf(now, y);
        const uchar* b = rowOf(before, y);
        hashNow[size_t(y)] = qHashBits(a, bytes);
        hashBefore[size_t(y)] = qHashBits(b, bytes);
        inkNow[size_t(y)] = !blank(a);
        inkRows += inkNow[size_t(y)];
        unchanged += inkNow[size_t(y)] && std::memcmp(a, b, bytes) == 0;
    }
    if (inkRows < 8 || unchanged * 2 >= inkRows) return 0;  // most of it did not move
    std::map<size_t, std::vector<int>> rowsBefore;
    for (int y = 0; y < h; ++y) rowsBefore[hashBefore[size_t(y)]].push_back(y);
    std::map<int, int> votes;  // shift -> rows with ink that match
    for (int y = 0; y < h; ++y) {
        if (!inkNow[size_t(y)]) continue;
        const auto it = rowsBefore.find(hashNow[size_t(y)]);
        if (it == rowsBefore.end() || it->second.size() > 4) continue;  // a row repeated everywhere says nothing
        for (int from : it->second)
            if (from != y) ++votes[from - y];
    }
    int best = 0, bestVotes = 0;
    for (const auto& [dy, n] : votes)
        if (n > bestVotes) best = dy, bestVotes = n;
    // Many rows with ink reappear shifted by the same amount, byte for byte (rows kept from
    // readings at other moments may not: a wrong shift only makes strips unknown, since a strip
    // is known only when its pixels match what was read).
    if (bestVotes < 4 || bestVotes * 3 < inkRows || bestVotes <= unchanged) return 0;
    for (int y = 0; y < h; ++y) {
        const int from = y + best;
        if (!inkNow[size_t(y)] || from < 0 || from >= h || hashNow[size_t(y)] != hashBefore[size_t(from)]) continue;
        if (std::memcmp(rowOf(now, y), rowOf(before, from), bytes) != 0) return 0;  // a hash collision
        return best;
    }
    return 0;
}

void ReadingCache::followScroll(Display& d, const QImage& frame, const QList<QRect>& windows) {
    for (const QRect& window : windows) {
        QRect w = window.intersected(frame.rect());
        const QRect readHere = d.read.intersected(w).boundingRect();
        // Only the columns read before can be compared (a crop may be narrower than its window).
        w = QRect(readHere.left(), w.top(), readHere.width(), w.height());
        if (w.width() < 32 || w.height() < 32 || readHere.isEmpty()) continue;
        const int dy = verticalShift(frame, d.pixels, w);  // the row now at y was read at y + dy
        if (dy == 0) continue;
        // The kept pixels, the area read and the lines move up by dy inside the window; rows
        // that scrolled in are not known.
        QImage moved = d.pixels.copy(w);
        for (int y = 0; y < w.height(); ++y) {
            const int from = y + dy;
            if (from < 0 || from >= w.height()) continue;
            std::memcpy(moved.scanLine(y), d.pixels.constScanLine(w.top() + from) + size_t(w.left()) * 4, size_t(w.width()) * 4);
        }
        for (int y = 0; y < w.height(); ++y)
            std::memcpy(d.pixels.scanLine(w.top() + y) + size_t(w.left()) * 4, moved.constScanLine(y), size_t(w.width()) * 4);
        const QRegion inside = d.read.intersected(w);
        d.read = d.read.subtracted(QRegion(w)) + inside.translated(0, -dy).intersected(w);
        const QRect arrived = dy > 0 ? QRect(w.left(), w.bottom() - dy + 1, w.width(), dy) : QRect(w.left(), w.top(), w.width(), -dy);
        d.read -= arrived;
        const double shift = double(dy) / d.size.height();  // normalised, y up: the text moves up
        std::vector<RecognizedLine> kept;
        for (RecognizedLine& line : d.lines) {
            const QRectF box = pixelBox(line, d.size);
            if (!QRectF(w).contains(box.center())) {
                kept.push_back(std::move(line));
                continue;
            }
            const QRectF after = box.translated(0, -dy);
            if (!QRectF(w).contains(after)) {
                d.read -= box.toAlignedRect().translated(0, -dy);  // what is left of it is read again
                continue;
            }
            line.box = line.box.translated(0, shift);
            for (Rect& b : line.unitBoxes)
                if (!b.isNull()) b = b.translated(0, shift);
            kept.push_back(std::move(line));
        }
        d.lines = std::move(kept);
    }
}

std::vector<std::pair<int, int>> ReadingCache::strips(const QImage& image, const QRect& requested,
                                                      const QList<QRect>& windows) {
    const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    const QImage frame = direct ? image : image.convertToFormat(QImage::Format_RGB32);
    const QRect crop = requested.intersected(frame.rect());
    if (crop.isEmpty()) return {};
    return cutsOf(ScanGeometry::textFreeRows(frame, crop, windows), crop);
}

std::vector<std::pair<int, int>> ReadingCache::cutsOf(const std::vector<char>& free, const QRect& crop) {
    std::vector<std::pair<int, int>> out;
    // Runs of rows with text: [begin, end).
    std::vector<std::pair<int, int>> text;
    for (int y = crop.top(); y <= crop.bottom(); ++y) {
        if (free[size_t(y - crop.top())]) continue;
        if (!text.empty() && text.back().second == y) ++text.back().second;
        else text.emplace_back(y, y + 1);
    }
    int top = crop.top();
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const int cut = (text[i].second + text[i + 1].first) / 2;  // inside the gap between the two
        out.emplace_back(top, cut);
        top = cut;
    }
    out.emplace_back(top, crop.bottom() + 1);
    return out;
}

platform::RecognitionResult ReadingCache::read(platform::TextRecognition& engine, std::uint32_t displayID,
                                               const QImage& source, const QRect& requested,
                                               const QList<QRect>& windows, std::optional<platform::TextArea> as) {
    m_rowsReadLast = 0;
    const QImage frame = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    const QRect crop = requested.intersected(frame.rect());
    if (crop.isEmpty()) return {};

    Display& d = m_displays[displayID];
    if (d.size != frame.size()) d = Display{frame.size(), QImage(frame.size(), QImage::Format_RGB32), {}, {}};
    followScroll(d, frame, windows);

    const std::vector<char> free = ScanGeometry::textFreeRows(frame, crop, windows);
    const auto cuts = cutsOf(free, crop);
    std::vector<RecognizedLine> lines;  // normalised to the whole frame
    const std::vector<char> known = knownStrips(d, frame, crop, cuts, lines);
    // The crop is read as a whole when a strip changed, so that every line is read in the same
    // picture as a crop read from scratch: the engine reads a line differently at another place
    // in another picture, and a crop of the changed lines alone lost secrets that the whole crop
    // gave. Known strips are painted over with a row of the crop without text (borders and
    // gutters stay in place), so only the changed lines are read: the engine reads each line it
    // finds, and a known line kept beside a changed one cost a reading whose lines were thrown
    // away.
    if (std::all_of(known.begin(), known.end(), [](char k) { return k != 0; }))
        return inReadingOrder(std::move(lines), frame.size(), crop);
    const QImage picture = paintOverKnown(frame, free, crop, cuts, known);
    // A whole display is read window by window (ScanGeometry::visibleAreas), and one such area
    // read on its own the same way.
    std::vector<platform::TextArea> areas;
    if (as) areas.push_back({crop, as->oneBlock});
    else if (crop == frame.rect()) areas = ScanGeometry::visibleAreas(crop, windows);
    auto recognised = areas.empty() ? engine.recognizeArea(picture, crop) : engine.recognizeAreas(picture, areas);
    if (!recognised.ok()) return recognised;  // nothing kept: the next scan reads it all
    const QRectF whole(QPointF(0, 0), QSizeF(frame.size()));
    // Areas come back normalised to the whole picture already.
    if (areas.empty())
        for (RecognizedLine& line : recognised.lines) line = platform::remapped(std::move(line), QRectF(crop), whole);
    takeChangedStrips(d, frame, crop, cuts, known, recognised.lines, lines);
    return inReadingOrder(std::move(lines), frame.size(), crop);
}

// Which strips are known: read before and unchanged, and every line read there lies in it
// (a line belongs to the strip that holds its middle row; its faint edge may reach a little
// into the next strip).
std::vector<char> ReadingCache::knownStrips(const Display& d, const QImage& frame, const QRect& crop,
                                           const std::vector<std::pair<int, int>>& cuts,
                                           std::vector<RecognizedLine>& lines) {
    auto stripRect = [&](size_t i) { return QRect(crop.left(), cuts[i].first, crop.width(), cuts[i].second - cuts[i].first); };
    std::vector<char> known(cuts.size(), 0);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const QRect strip = stripRect(i);
        if (!QRegion(strip).subtracted(d.read).isEmpty() || !samePixels(frame, d.pixels, strip)) continue;
        const QRectF area(strip);
        known[i] = std::all_of(d.lines.begin(), d.lines.end(), [&](const RecognizedLine& line) {
            const QRectF box = pixelBox(line, d.size);
            return !meets(box, area) || fitsIn(box, area);
        });
        if (!known[i]) continue;
        for (const RecognizedLine& line : d.lines)
            if (belongsTo(pixelBox(line, d.size), area)) lines.push_back(line);
    }
    return known;
}

// The picture read: the frame with the known strips painted over.
QImage ReadingCache::paintOverKnown(const QImage& frame, const std::vector<char>& free, const QRect& crop,
                                    const std::vector<std::pair<int, int>>& cuts, const std::vector<char>& known) {
    QImage picture = frame;
    for (size_t k = 0; k < cuts.size(); ++k) {
        if (!known[k]) {
            m_rowsReadLast += cuts[k].second - cuts[k].first;
            continue;
        }
        const int source = nearestFreeRow(free, crop.top(), cuts[k]);
        if (source < 0) {
            m_rowsReadLast += cuts[k].second - cuts[k].first;
            continue;
        }
        for (int y = cuts[k].first; y < cuts[k].second; ++y)
            std::memcpy(picture.scanLine(y) + size_t(crop.left()) * 4, frame.constScanLine(source) + size_t(crop.left()) * 4,
                        size_t(crop.width()) * 4);
    }
    return picture;
}

// Each changed strip takes the lines read in it (and any line that reaches into it further
// than a faint edge, so that no text of it is lost) and replaces what was known of it.
void ReadingCache::takeChangedStrips(Display& d, const QImage& frame, const QRect& crop,
                                     const std::vector<std::pair<int, int>>& cuts, const std::vector<char>& known,
                                     const std::vector<RecognizedLine>& recognised, std::vector<RecognizedLine>& lines) {
    auto stripRect = [&](size_t i) { return QRect(crop.left(), cuts[i].first, crop.width(), cuts[i].second - cuts[i].first); };
    std::vector<char> taken(recognised.size(), 0);
    for (size_t k = 0; k < cuts.size(); ++k) {
        if (known[k]) continue;
        const QRect strip = stripRect(k);
        const QRectF area(strip);
        std::vector<RecognizedLine> kept;
        kept.reserve(d.lines.size());
        for (RecognizedLine& line : d.lines) {
            const QRectF box = pixelBox(line, d.size);
            if (!meets(box, area) || (!belongsTo(box, area) && fitsIn(box, area))) {
                kept.push_back(std::move(line));
                continue;
            }
            if (!fitsIn(box, area)) d.read -= box.toAlignedRect();  // its other part is read again later
        }
        d.lines = std::move(kept);
        d.read += strip;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            std::memcpy(d.pixels.scanLine(y) + size_t(strip.left()) * 4, frame.constScanLine(y) + size_t(strip.left()) * 4,
                        size_t(strip.width()) * 4);
        for (size_t n = 0; n < recognised.size(); ++n) {
            const QRectF box = pixelBox(recognised[n], d.size);
            if (taken[n] || !meets(box, area) || (!belongsTo(box, area) && fitsIn(box, area))) continue;
            taken[n] = 1;
            d.lines.push_back(recognised[n]);
            lines.push_back(recognised[n]);
        }
    }
}

void ReadingCache::forget(std::uint32_t displayID, const QRect& pixels) {
    const auto it = m_displays.find(displayID);
    if (it == m_displays.end() || pixels.isEmpty()) return;
    Display& d = it->second;
    d.read -= pixels;
    std::vector<RecognizedLine> kept;
    kept.reserve(d.lines.size());
    for (RecognizedLine& line : d.lines) {
        const QRectF box = pixelBox(line, d.size);
        if (meets(box, QRectF(pixels))) d.read -= box.toAlignedRect();
        else kept.push_back(std::move(line));
    }
    d.lines = std::move(kept);
}

}  // namespace qv
