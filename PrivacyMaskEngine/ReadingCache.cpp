#include "PrivacyMaskEngine/ReadingCache.h"

#include "PrivacyMaskEngine/ScreenCaptureScanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
                                               const QList<QRect>& windows) {
    m_rowsReadLast = 0;
    const QImage frame = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    const QRect crop = requested.intersected(frame.rect());
    if (crop.isEmpty()) return {};

    Display& d = m_displays[displayID];
    if (d.size != frame.size()) d = Display{frame.size(), QImage(frame.size(), QImage::Format_RGB32), {}, {}};

    // Which strips are known: read before and unchanged, and every line read there lies in it
    // (a line belongs to the strip that holds its middle row; its faint edge may reach a little
    // into the next strip).
    const std::vector<char> free = ScanGeometry::textFreeRows(frame, crop, windows);
    const auto cuts = cutsOf(free, crop);
    auto stripRect = [&](size_t i) { return QRect(crop.left(), cuts[i].first, crop.width(), cuts[i].second - cuts[i].first); };
    std::vector<char> known(cuts.size(), 0);
    std::vector<RecognizedLine> lines;  // normalised to the whole frame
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

    // The crop is read as a whole when a strip changed, so that every line is read in the same
    // picture as a crop read from scratch: the engine reads a line differently next to other
    // lines, and a crop of the changed lines alone lost secrets that the whole crop gave. Known
    // strips away from the changed ones are painted over with a row of the crop without text
    // (borders and gutters stay in place), so there is less to read; the strips next to a changed
    // one keep their text as its context.
    if (std::all_of(known.begin(), known.end(), [](char k) { return k != 0; }))
        return inReadingOrder(std::move(lines), frame.size(), crop);
    QImage picture = frame;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const bool context = (k > 0 && !known[k - 1]) || (k + 1 < cuts.size() && !known[k + 1]);
        if (!known[k] || context) {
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
    // A whole display is read window by window (ScanGeometry::visibleAreas).
    const auto areas = crop == frame.rect() ? ScanGeometry::visibleAreas(crop, windows) : std::vector<platform::TextArea>{};
    auto recognised = areas.empty() ? engine.recognizeArea(picture, crop) : engine.recognizeAreas(picture, areas);
    if (!recognised.ok()) return recognised;  // nothing kept: the next scan reads it all
    const QRectF whole(QPointF(0, 0), QSizeF(frame.size()));
    for (RecognizedLine& line : recognised.lines) line = platform::remapped(std::move(line), QRectF(crop), whole);
    // Each changed strip takes the lines read in it (and any line that reaches into it further
    // than a faint edge, so that no text of it is lost) and replaces what was known of it.
    std::vector<char> taken(recognised.lines.size(), 0);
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
        for (size_t n = 0; n < recognised.lines.size(); ++n) {
            const QRectF box = pixelBox(recognised.lines[n], d.size);
            if (taken[n] || !meets(box, area) || (!belongsTo(box, area) && fitsIn(box, area))) continue;
            taken[n] = 1;
            d.lines.push_back(recognised.lines[n]);
            lines.push_back(recognised.lines[n]);
        }
    }
    return inReadingOrder(std::move(lines), frame.size(), crop);
}

}  // namespace qv
