#include "Platform/Tesseract/TesseractSteps.h"

// Picture preparation: grey levels made dark text on white tile by tile, window borders and
// rules erased, the picture scaled up and set on a margin of its own background.

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::platform {

namespace ocr {

namespace {

// The level of a flat stretch of pixels (at least 90 % within 3 levels of its middle pixel; a
// window's background, not text), or -1.
int flatLevel(const uchar* first, int count, int stride) {
    const int level = first[(count / 2) * stride];
    int near = 0;
    for (int k = 0; k < count; ++k) near += std::abs(int(first[k * stride]) - level) <= 3;
    return near * 10 >= count * 9 ? level : -1;
}

// Makes the pixels of one area [tx, x1) x [ty, y1) (a tile, or the part of one on one side of a
// window's edge) dark text on white: every pixel becomes 255 minus its distance from the area's
// background.
//
// The background of an area is its most frequent grey level. An area may still straddle the
// border of two areas (a dark window and a grey one over it): then a row or column of it is flat
// at the other area's level, which covers a quarter of it at least. Each pixel then takes the
// level of the area it lies in: that of its column or row when they are flat, else the one its
// row holds more of. Without this, text next to the border comes out faint on grey, unread.
void normaliseArea(const QImage& grey, QImage& out, int tx, int ty, int x1, int y1) {
    const int bpl = int(grey.bytesPerLine());
    std::array<int, kPolarityTile> rowFlat{}, columnFlat{}, rowLevel{};
        std::array<int, 256> histogram{};
        for (int y = ty; y < y1; ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = tx; x < x1; ++x) ++histogram[row[x]];
        }
        const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
        // Another area in the tile: a flat row or column far from the tile's background.
        int other = -1;
        for (int y = ty; y < y1; ++y) {
            rowFlat[size_t(y - ty)] = flatLevel(grey.constScanLine(y) + tx, x1 - tx, 1);
            if (rowFlat[size_t(y - ty)] >= 0 && std::abs(rowFlat[size_t(y - ty)] - background) > 24)
                other = rowFlat[size_t(y - ty)];
        }
        for (int x = tx; x < x1; ++x) {
            columnFlat[size_t(x - tx)] = flatLevel(grey.constScanLine(ty) + x, y1 - ty, bpl);
            if (columnFlat[size_t(x - tx)] >= 0 && std::abs(columnFlat[size_t(x - tx)] - background) > 24)
                other = columnFlat[size_t(x - tx)];
        }
        // A quarter of the tile at least: an area, not the stem of a large glyph.
        if (other >= 0) {
            int share = 0;
            for (int level = std::max(0, other - 3); level <= std::min(255, other + 3); ++level) share += histogram[size_t(level)];
            if (share * 4 < (x1 - tx) * (y1 - ty)) other = -1;
        }
        if (other < 0) {
            for (int y = ty; y < y1; ++y) {
                const uchar* src = grey.constScanLine(y);
                uchar* dst = out.scanLine(y);
                for (int x = tx; x < x1; ++x) dst[x] = uchar(255 - std::abs(int(src[x]) - background));
            }
            return;
        }
        // The nearer of the two areas' levels, for a flat level; -1 for none.
        auto areaOf = [&](int level) {
            if (level < 0) return -1;
            return std::abs(level - background) <= std::abs(level - other) ? background : other;
        };
        for (int y = ty; y < y1; ++y) {
            const uchar* src = grey.constScanLine(y);
            int nearBackground = 0, nearOther = 0;
            for (int x = tx; x < x1; ++x) {
                nearBackground += std::abs(int(src[x]) - background) <= 3;
                nearOther += std::abs(int(src[x]) - other) <= 3;
            }
            const int flat = areaOf(rowFlat[size_t(y - ty)]);
            rowLevel[size_t(y - ty)] = flat >= 0 ? flat : nearOther > nearBackground ? other : background;
        }
        for (int y = ty; y < y1; ++y) {
            const uchar* src = grey.constScanLine(y);
            uchar* dst = out.scanLine(y);
            for (int x = tx; x < x1; ++x) {
                const int column = areaOf(columnFlat[size_t(x - tx)]);
                const int level = column >= 0 && rowFlat[size_t(y - ty)] < 0 ? column : rowLevel[size_t(y - ty)];
                dst[x] = uchar(255 - std::abs(int(src[x]) - level));
            }
        }
}

// Edges between two areas (a window and the desktop beside it, a title bar and the text under
// it): a pixel of a long straight run of one level whose neighbour across the run differs
// clearly. `vertical[y * w + x]`: an edge between columns x - 1 and x; `horizontal`: between rows
// y - 1 and y.
constexpr int kEdgeRunVertical = 40, kEdgeRunHorizontal = 64, kEdgeStep = 24, kEdgeLevels = 6;

void areaEdges(const QImage& grey, std::vector<char>& vertical, std::vector<char>& horizontal) {
    const int w = grey.width(), h = grey.height();
    vertical.assign(size_t(w) * size_t(h), 0);
    horizontal.assign(size_t(w) * size_t(h), 0);
    std::vector<int> start(size_t(w), 0), level(size_t(w), -1000);
    // Marks the rows of [y0, y1) in column x where the step to column x - 1 holds without a
    // break for a whole run's length: the edge of an area, not the side of a few glyphs (stems
    // of monospace text line up from line to line).
    auto closeColumn = [&](int x, int yEnd) {
        if (yEnd - start[size_t(x)] < kEdgeRunVertical || x == 0) return;
        int stepStart = -1;
        for (int y = start[size_t(x)]; y <= yEnd; ++y) {
            const bool step = y < yEnd && std::abs(int(grey.constScanLine(y)[x]) - int(grey.constScanLine(y)[x - 1])) > kEdgeStep;
            if (step && stepStart < 0) stepStart = y;
            if (!step && stepStart >= 0) {
                if (y - stepStart >= kEdgeRunVertical)
                    for (int k = stepStart; k < y; ++k) vertical[size_t(k) * size_t(w) + size_t(x)] = 1;
                stepStart = -1;
            }
        }
    };
    for (int y = 0; y <= h; ++y) {
        const uchar* row = y < h ? grey.constScanLine(y) : nullptr;
        for (int x = 0; x < w; ++x) {
            const int v = row ? row[x] : -1000;
            if (std::abs(v - level[size_t(x)]) <= kEdgeLevels) continue;
            closeColumn(x, y);
            start[size_t(x)] = y;
            level[size_t(x)] = v;
        }
    }
    for (int y = 1; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        const uchar* above = grey.constScanLine(y - 1);
        int runStart = 0, runLevel = row[0];
        for (int x = 1; x <= w; ++x) {
            if (x < w && std::abs(int(row[x]) - runLevel) <= kEdgeLevels) continue;
            if (x - runStart >= kEdgeRunHorizontal) {
                int stepStart = -1;
                for (int k = runStart; k <= x; ++k) {
                    const bool step = k < x && std::abs(int(row[k]) - int(above[k])) > kEdgeStep;
                    if (step && stepStart < 0) stepStart = k;
                    if (!step && stepStart >= 0) {
                        if (k - stepStart >= kEdgeRunHorizontal)
                            std::fill_n(horizontal.begin() + qsizetype(y) * w + stepStart, k - stepStart, 1);
                        stepStart = -1;
                    }
                }
            }
            runStart = x;
            if (x < w) runLevel = row[x];
        }
    }
}

}  // namespace


// Every pixel made dark text on white against the background of its tile (normaliseArea), so
// that text of either polarity, on any colour, reads the same. A tile crossed by the edge of a
// window (a long straight edge between two areas) is first split along it: without that, a
// terminal line that starts right at its window's border shares a tile with the desktop beside
// it and comes out as a dark block.
QImage normalisedPolarity(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
    QImage out(w, h, QImage::Format_Grayscale8);
    std::vector<char> vertical, horizontal;
    areaEdges(grey, vertical, horizontal);
    std::vector<int> xs, ys;
    for (int ty = 0; ty < h; ty += kPolarityTile) {
        const int y1 = std::min(h, ty + kPolarityTile);
        for (int tx = 0; tx < w; tx += kPolarityTile) {
            const int x1 = std::min(w, tx + kPolarityTile);
            // Split at columns (rows) that are an edge over half the tile or more.
            xs.assign(1, tx);
            for (int x = tx + 1; x < x1; ++x) {
                int n = 0;
                for (int y = ty; y < y1; ++y) n += vertical[size_t(y) * size_t(w) + size_t(x)];
                if (2 * n >= y1 - ty) xs.push_back(x);
            }
            xs.push_back(x1);
            ys.assign(1, ty);
            for (int y = ty + 1; y < y1; ++y) {
                int n = 0;
                for (int x = tx; x < x1; ++x) n += horizontal[size_t(y) * size_t(w) + size_t(x)];
                if (2 * n >= x1 - tx) ys.push_back(y);
            }
            ys.push_back(y1);
            for (size_t j = 0; j + 1 < ys.size(); ++j)
                for (size_t i = 0; i + 1 < xs.size(); ++i) normaliseArea(grey, out, xs[i], ys[j], xs[i + 1], ys[j + 1]);
        }
    }
    return out;
}

// Window borders, frames and separators: straight runs of one grey level far longer than any
// stroke of screen text. Text that touches one (the first letter of a terminal line next to the
// window's edge, a line just under a title bar) is read as part of it and lost, and the polarity
// step may turn the run dark where its tiles straddle two areas; so every pixel of such a run
// (found in the source grey levels) is made background before recognition.
constexpr int kRuleVertical = 40;    // pixels of the source image
constexpr int kRuleHorizontal = 64;
constexpr int kRuleLevels = 6;       // grey levels a run may drift

// `verticalRules` (when given) gets, at the size of the image, 255 where ink of a vertical rule
// (a table's cell border, a pane's frame) was erased, 0 elsewhere.
void eraseRules(QImage& normalised, const QImage& source, QImage* verticalRules) {
    const int w = source.width(), h = source.height();
    std::vector<char> rule(size_t(w) * size_t(h), 0);
    // Vertical runs, all columns at once, row by row (memory order).
    std::vector<int> start(size_t(w), 0), level(size_t(w), -1000);
    for (int y = 0; y <= h; ++y) {
        const uchar* row = y < h ? source.constScanLine(y) : nullptr;
        for (int x = 0; x < w; ++x) {
            const int v = row ? row[x] : -1000;
            if (std::abs(v - level[size_t(x)]) <= kRuleLevels) continue;
            if (y - start[size_t(x)] >= kRuleVertical)
                for (int k = start[size_t(x)]; k < y; ++k) rule[size_t(k) * size_t(w) + size_t(x)] = 2;
            start[size_t(x)] = y;
            level[size_t(x)] = v;
        }
    }
    for (int y = 0; y < h; ++y) {
        const uchar* row = source.constScanLine(y);
        int runStart = 0, runLevel = row[0];
        for (int x = 1; x <= w; ++x) {
            if (x < w && std::abs(int(row[x]) - runLevel) <= kRuleLevels) continue;
            if (x - runStart >= kRuleHorizontal)
                for (int k = runStart; k < x; ++k) rule[size_t(y) * size_t(w) + size_t(k)] |= 1;
            runStart = x;
            if (x < w) runLevel = row[x];
        }
    }
    if (verticalRules) {
        *verticalRules = QImage(w, h, QImage::Format_Grayscale8);
        verticalRules->fill(0);
    }
    for (int y = 0; y < h; ++y) {
        uchar* out = normalised.scanLine(y);
        uchar* marks = verticalRules ? verticalRules->scanLine(y) : nullptr;
        const uchar* src = source.constScanLine(y);
        const char* r = rule.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            if (!r[x]) continue;
            // A vertical run that stands apart from a neighbouring column: a rule's ink (or a
            // pane's edge), not the background beside it.
            if (marks && (r[x] & 2) &&
                ((x > 0 && (r[x - 1] & 2) && std::abs(int(src[x]) - int(src[x - 1])) > kEdgeStep) ||
                 (x + 1 < w && (r[x + 1] & 2) && std::abs(int(src[x]) - int(src[x + 1])) > kEdgeStep)))
                marks[x] = 255;
            out[x] = 255;
        }
    }
}

QImage scaledUp(const QImage& grey, double scale) {
    const int w = std::max(1, int(std::lround(grey.width() * scale)));
    const int h = std::max(1, int(std::lround(grey.height() * scale)));
    return grey.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The grey image on a margin of its own background (the most frequent level along its edges).
// Text that touches the edge of a crop is read like any other: without the margin the engine's
// page layout reaches past the image (Leptonica reports "box outside rectangle" on standard
// error) and the glyphs at the edge are often lost.
QImage withMargin(const QImage& grey, int margin) {
    if (margin <= 0) return grey;
    std::array<int, 256> histogram{};
    const int w = grey.width(), h = grey.height();
    for (int x = 0; x < w; ++x) ++histogram[grey.constScanLine(0)[x]], ++histogram[grey.constScanLine(h - 1)[x]];
    for (int y = 0; y < h; ++y) ++histogram[grey.constScanLine(y)[0]], ++histogram[grey.constScanLine(y)[w - 1]];
    const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    QImage out(w + 2 * margin, h + 2 * margin, QImage::Format_Grayscale8);
    out.fill(QColor(background, background, background));
    for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y + margin) + margin, grey.constScanLine(y), size_t(w));
    return out;
}

// A box normalised to the image with the margin, normalised to the image without it.
Rect withoutMargin(const Rect& r, int margin, int width, int height) {
    if (r.isNull()) return r;
    const double wm = width + 2.0 * margin, hm = height + 2.0 * margin;
    const double x0 = std::clamp((r.minX() * wm - margin) / width, 0.0, 1.0);
    const double x1 = std::clamp((r.maxX() * wm - margin) / width, 0.0, 1.0);
    const double y0 = std::clamp((r.minY() * hm - margin) / height, 0.0, 1.0);
    const double y1 = std::clamp((r.maxY() * hm - margin) / height, 0.0, 1.0);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace ocr

QImage TesseractTextRecognizer::prepared(const QImage& image, QImage* verticalRules) const {
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (m_options.normalizePolarity) {
        QImage normalised = ocr::normalisedPolarity(grey);
        ocr::eraseRules(normalised, grey, verticalRules);
        grey = std::move(normalised);
    }
    return grey;
}

}  // namespace qv::platform
