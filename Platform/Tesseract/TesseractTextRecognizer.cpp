#include "Platform/Tesseract/TesseractTextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qv::platform {

struct TesseractTextRecognizer::Engine {
    tesseract::TessBaseAPI api;
    std::unique_ptr<tesseract::TessBaseAPI> fallback;  // reads doubtful lines again, one at a time
};

namespace {

// Tile edge (pixels of the source image) over which the background level is taken as uniform.
constexpr int kPolarityTile = 24;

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

}  // namespace

// A row belongs to a line when anything on it steps sharply from one pixel to the next, however
// little: the tip of one descender, the dot of an "i" above the line. Only steps in columns that
// step in nearly every row (a border, a scroll bar, the edge of a tile that stayed grey) are not
// text. Cutting a line's descender row off (a "g", "p" or "j" of a token, a few steps only) made
// the engine read the line in its band as other letters; so a band ends in the middle of a run of
// rows that belong to no line, and where there is none near the even split the image stays one
// band.
std::vector<std::pair<int, int>> readingBands(const QImage& grey, int parts) {
    const int h = grey.height(), w = grey.width();
    std::vector<int> cuts{0};
    if (parts > 1 && h >= 64 * parts && w >= 2 && grey.format() == QImage::Format_Grayscale8) {
        constexpr int kStep = 24;
        std::vector<int> columnSteps(size_t(w), 0);
        for (int y = 0; y < h; ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = 1; x < w; ++x) columnSteps[size_t(x)] += std::abs(int(row[x]) - int(row[x - 1])) > kStep;
        }
        std::vector<char> blank(size_t(h), 1);
        for (int y = 0; y < h; ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = 1; x < w; ++x)
                if (std::abs(int(row[x]) - int(row[x - 1])) > kStep && columnSteps[size_t(x)] * 10 < h * 9) {
                    blank[size_t(y)] = 0;
                    break;
                }
        }
        // Runs [begin, end) of blank rows.
        std::vector<std::pair<int, int>> gaps;
        for (int y = 0; y < h; ++y) {
            if (!blank[size_t(y)]) continue;
            if (!gaps.empty() && gaps.back().second == y) gaps.back().second = y + 1;
            else gaps.emplace_back(y, y + 1);
        }
        const int reach = h / (2 * parts);
        for (int k = 1; k < parts; ++k) {
            const int target = k * h / parts;
            int best = -1;
            for (const auto& [begin, end] : gaps) {
                // Both bands end in a blank row, away from the ink on either side: the middle of
                // a narrow gap, else a few rows in.
                if (end - begin < 2) continue;
                const int inset = std::clamp((end - begin) / 2, 1, 8);
                const int cut = std::clamp(target, begin + inset, std::max(begin + inset, end - inset));
                if (cut <= cuts.back() || cut >= h || std::abs(cut - target) > reach) continue;
                if (best < 0 || std::abs(cut - target) < std::abs(best - target)) best = cut;
            }
            if (best > 0) cuts.push_back(best);
        }
    }
    cuts.push_back(h);
    std::vector<std::pair<int, int>> bands;
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
        if (cuts[i + 1] > cuts[i]) bands.emplace_back(cuts[i], cuts[i + 1] - cuts[i]);
    return bands;
}

// Columns, table cells and side panes are blocks of their own: the layout mode that reads a
// window as one block (and the joining of lines on one baseline) otherwise runs the rows of two
// columns into one line, and a token wrapped inside a column or a cell is no longer the whole of
// its rows. A gutter is a channel of columns without ink, cut out of the picture strip by strip
// from the top: wide (one and a half text heights) where it is plain white, or narrower where a
// vertical rule runs in it (a cell's border, a pane's frame, erased before reading). It counts
// when it is at least two and a half text heights tall and text stands beside it on two lines or
// more on each side; a label and its value on one line, a single line's wide gap or the blank
// right of a ragged paragraph do not. The picture is then cut into slabs at the gutters' tops and
// bottoms (moved to a blank row nearby), and each slab at the middles of the gutters that run
// through all of it.
std::vector<QRect> textBlocks(const QImage& grey, const QImage& verticalRules) {
    const int w = grey.width(), h = grey.height();
    const std::vector<QRect> whole{grey.rect()};
    if (w < 32 || h < 32 || grey.format() != QImage::Format_Grayscale8) return whole;
    const bool ruled = verticalRules.size() == grey.size() && verticalRules.format() == QImage::Format_Grayscale8;
    constexpr int kInk = 224;  // any mark off the background: light syntax colours are text too
    // The height of text: the middle height of the runs of rows with ink in narrow tiles.
    constexpr int kTile = 32;
    std::vector<int> heights;
    for (int tx = 0; tx < w; tx += kTile) {
        const int tx1 = std::min(w, tx + kTile);
        int runStart = -1;
        for (int y = 0; y <= h; ++y) {
            bool ink = false;
            if (y < h) {
                const uchar* row = grey.constScanLine(y);
                for (int x = tx; x < tx1 && !ink; ++x) ink = row[x] < kInk;
            }
            if (ink && runStart < 0) runStart = y;
            if (!ink && runStart >= 0) {
                if (y - runStart >= 4) heights.push_back(y - runStart);
                runStart = -1;
            }
        }
    }
    if (heights.size() < 6) return whole;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    const int text = heights[heights.size() / 2];
    const int strip = std::max(2, text / 3);
    const int wide = (3 * text + 1) / 2, narrow = std::max(4, text / 3), reach = 12 * text;
    const int strips = (h + strip - 1) / strip;
    // Per strip: which columns hold ink, and which a rule.
    std::vector<char> ink(size_t(strips) * size_t(w), 0), rule(size_t(strips) * size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        const uchar* marks = ruled ? verticalRules.constScanLine(y) : nullptr;
        char* inkRow = ink.data() + size_t(y / strip) * size_t(w);
        char* ruleRow = rule.data() + size_t(y / strip) * size_t(w);
        for (int x = 0; x < w; ++x) {
            inkRow[x] |= row[x] < kInk;
            if (marks) ruleRow[x] |= marks[x] != 0;
        }
    }
    auto inkIn = [&](int k, int x0, int x1) {
        const char* row = ink.data() + size_t(k) * size_t(w);
        return std::any_of(row + std::max(0, x0), row + std::min(w, x1), [](char c) { return c != 0; });
    };
    auto ruleIn = [&](int k, int x0, int x1) {
        const char* row = rule.data() + size_t(k) * size_t(w);
        return std::any_of(row + x0, row + x1, [](char c) { return c != 0; });
    };
    // The widest run of blank columns inside [x0, x1) of strip k.
    auto widestBlank = [&](int k, int x0, int x1) {
        const char* row = ink.data() + size_t(k) * size_t(w);
        std::pair<int, int> best{x0, x0};
        int start = -1;
        for (int x = x0; x <= x1; ++x) {
            const bool blank = x < x1 && !row[x];
            if (blank && start < 0) start = x;
            if (!blank && start >= 0) {
                if (x - start > best.second - best.first) best = {start, x};
                start = -1;
            }
        }
        return best;
    };
    struct Channel {
        int x0 = 0, x1 = 0, k0 = 0, k1 = 0;
        int leftLines = 0, rightLines = 0;
        bool leftInk = false, rightInk = false;
        int ruled = 0;  // strips with a rule in the channel
    };
    std::vector<Channel> open, gutters;
    auto close = [&](const Channel& c) {
        // Beside a rule (a table's cells) two lines on each side are enough.
        const int lines = c.ruled * 2 >= c.k1 - c.k0 ? 2 : 3;
        if ((c.k1 - c.k0) * strip >= 3 * text && c.leftLines >= lines && c.rightLines >= lines) gutters.push_back(c);
    };
    // A gutter of this width in strip k: wide, or narrower with a rule in it.
    auto holds = [&](int k, int x0, int x1) { return x1 - x0 >= wide || (x1 - x0 >= narrow && ruleIn(k, x0, x1)); };
    for (int k = 0; k < strips; ++k) {
        std::vector<Channel> next;
        for (Channel c : open) {
            const auto [x0, x1] = widestBlank(k, c.x0, c.x1);
            if (!holds(k, x0, x1)) {
                close(c);
                continue;
            }
            c.x0 = x0, c.x1 = x1, c.k1 = k + 1;
            c.ruled += ruleIn(k, x0, x1);
            const bool left = inkIn(k, x0 - reach, x0), right = inkIn(k, x1, x1 + reach);
            c.leftLines += left && !c.leftInk;
            c.rightLines += right && !c.rightInk;
            c.leftInk = left, c.rightInk = right;
            next.push_back(c);
        }
        // New channels: blank runs with ink on both sides in this strip, apart from open ones.
        const char* row = ink.data() + size_t(k) * size_t(w);
        int first = 0, last = w;
        while (first < w && !row[first]) ++first;
        while (last > first && !row[last - 1]) --last;
        int start = -1;
        for (int x = first; x <= last; ++x) {
            const bool blank = x < last && !row[x];
            if (blank && start < 0) start = x;
            if (blank || start < 0) continue;
            const int x0 = start, x1 = x;
            start = -1;
            if (!holds(k, x0, x1)) continue;
            if (std::any_of(next.begin(), next.end(), [&](const Channel& c) { return c.x0 < x1 && x0 < c.x1; })) continue;
            next.push_back({x0, x1, k, k + 1, 1, 1, true, true, int(ruleIn(k, x0, x1))});
        }
        open = std::move(next);
    }
    for (const Channel& c : open) close(c);
    if (gutters.empty()) return whole;
    // Slab edges: each gutter's top and bottom, moved to the nearest row without ink across the
    // picture within a text height (else kept where it is).
    std::vector<char> blankRow(size_t(h), 1);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        blankRow[size_t(y)] = std::none_of(row, row + w, [](uchar v) { return v < kInk; });
    }
    auto settle = [&](int y) {
        for (int d = 0; d <= text; ++d) {
            if (y - d > 0 && y - d < h && blankRow[size_t(y - d)]) return y - d;
            if (y + d > 0 && y + d < h && blankRow[size_t(y + d)]) return y + d;
        }
        return -1;
    };
    struct Gutter {
        int x, top, bottom;
    };
    std::vector<Gutter> cuts;
    std::vector<int> edges{0, h};
    for (const Channel& c : gutters) {
        // A slab edge that would cut through a line of text beside the gutter: no gutter.
        const Gutter g{(c.x0 + c.x1) / 2, c.k0 == 0 ? 0 : settle(c.k0 * strip), c.k1 >= strips ? h : settle(c.k1 * strip)};
        if (g.top < 0 || g.bottom < 0 || g.bottom - g.top < 2 * text) continue;
        cuts.push_back(g);
        edges.push_back(g.top);
        edges.push_back(g.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<QRect> blocks;
    std::vector<int> previousXs;
    int slabTop = 0;
    auto addSlab = [&](int top, int bottom, const std::vector<int>& xs) {
        int left = 0;
        for (int x : xs) {
            blocks.emplace_back(left, top, x - left, bottom - top);
            left = x;
        }
        blocks.emplace_back(left, top, w - left, bottom - top);
    };
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const int top = edges[i], bottom = edges[i + 1];
        std::vector<int> xs;
        for (const Gutter& g : cuts)
            if (g.top <= top && g.bottom >= bottom) xs.push_back(g.x);
        std::sort(xs.begin(), xs.end());
        // Slabs cut alike are one.
        if (i > 0 && xs != previousXs) {
            addSlab(slabTop, top, previousXs);
            slabTop = top;
        }
        previousXs = std::move(xs);
    }
    addSlab(slabTop, h, previousXs);
    return blocks;
}

namespace {

Rect normalised(int left, int top, int right, int bottom, int width, int height) {
    return Rect(double(left) / width, double(height - bottom) / height, double(right - left) / width,
                double(bottom - top) / height);
}

// A glyph placed on its line: the UTF-16 units it covers and its box in band pixels.
struct PlacedGlyph {
    qsizetype begin = 0, end = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool wide = false;  // a Chinese (or other East Asian) character: about as wide as the line is high
};

// The LSTM engine places glyphs by where they start, so its glyph boxes are often too narrow at
// the right; the word box (from the connected components) is exact. Each glyph therefore
// reaches to the next glyph's left edge, and the first and last glyph to the word's edges.
void settleWord(std::vector<PlacedGlyph>& glyphs, int wordLeft, int wordRight) {
    if (glyphs.empty()) return;
    glyphs.front().left = std::min(glyphs.front().left, wordLeft);
    glyphs.back().right = std::max(glyphs.back().right, wordRight);
    for (size_t i = 0; i + 1 < glyphs.size(); ++i)
        glyphs[i].right = std::clamp(glyphs[i + 1].left, glyphs[i].right, wordRight);
    for (auto& g : glyphs) {
        g.left = std::max(g.left, wordLeft);
        g.right = std::min(std::max(g.right, g.left + 1), wordRight);
    }
}

// The runs of ink columns of the grey image inside [left, right) x [top, bottom): [begin, end)
// column ranges separated by blank columns.
std::vector<std::pair<int, int>> inkRuns(const QImage& grey, int left, int top, int right, int bottom, bool bridge) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, grey.width());
    bottom = std::min(bottom, grey.height());
    std::vector<int> darkest(size_t(std::max(0, right - left)), 255);
    for (int y = top; y < bottom; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = left; x < right; ++x) darkest[size_t(x - left)] = std::min<int>(darkest[size_t(x - left)], row[x]);
    }
    // Only solid ink: fainter edges join neighbouring Chinese characters into one run.
    const int level = 128;
    std::vector<char> ink(darkest.size(), 0);
    for (size_t k = 0; k < darkest.size(); ++k) ink[k] = darkest[k] < level;
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < right; ++x) {
        if (!ink[size_t(x - left)]) continue;
        // A single blank column is a faint stroke inside a glyph (light text on a dark theme
        // breaks up at this level), not the gap between two glyphs.
        if (!runs.empty() && runs.back().second >= x - (bridge ? 1 : 0)) runs.back().second = x + 1;
        else runs.emplace_back(x, x + 1);
    }
    // Then each run takes the faint edge columns next to it, up to a column short of its
    // neighbour, so that a box made from runs covers the glyph's anti-aliased edge too.
    constexpr int kFaint = 224;
    for (size_t k = 0; k < runs.size(); ++k) {
        const int floor = k > 0 ? runs[k - 1].second + 1 : left;
        while (runs[k].first - 1 >= floor && darkest[size_t(runs[k].first - 1 - left)] < kFaint) --runs[k].first;
        const int ceiling = k + 1 < runs.size() ? runs[k + 1].first - 1 : right;
        while (runs[k].second < ceiling && darkest[size_t(runs[k].second - left)] < kFaint) ++runs[k].second;
    }
    return runs;
}

// The LSTM engine places glyphs where its reading emits them, which can lag behind the ink: in
// mixed Chinese and Latin text a whole run of glyphs may sit one glyph to the right of its ink,
// and word boxes follow the same slip. So the glyphs of a line are also aligned, in order, with
// the runs of ink columns of the line: each glyph takes one or more consecutive runs, runs are
// shared only where glyphs touch, and ink that no glyph takes is a cost. Returns, per glyph, the
// column span [left, right) it was aligned with (in the coordinates of `runs`), or nothing when
// the line has no ink.
std::vector<std::pair<int, int>> alignWithInk(const std::vector<PlacedGlyph>& glyphs,
                                              const std::vector<std::pair<int, int>>& runs, int lineHeight) {
    const size_t n = glyphs.size(), m = runs.size();
    // Nothing to align, or a line so long that the tables would take too much memory (the
    // glyphs then keep the engine's boxes).
    if (n == 0 || m == 0 || n * m > 4'000'000) return {};
    constexpr size_t kMaxRunsPerGlyph = 6;
    // A glyph placed a whole glyph away from its ink costs no more than one placed half a glyph
    // away: the engine's slips are whole glyphs, so the order of the ink decides, not distance.
    const double cap = 0.5 * lineHeight;
    // Two glyphs in one run of ink (glyphs that touch) and ink that no glyph takes are what an
    // alignment must explain.
    const double sharePenalty = 2.0 * lineHeight, skipPenalty = 1.0 * lineHeight;
    const double inf = std::numeric_limits<double>::infinity();
    // best[i][b]: lowest cost of glyphs 0..i with glyph i ending at run b; from[i][b]: its first run.
    std::vector<std::vector<double>> best(n, std::vector<double>(m, inf));
    std::vector<std::vector<int>> from(n, std::vector<int>(m, -1));
    std::vector<double> skipped(m + 1, 0);  // cost of leaving runs [0, k) to no glyph
    for (size_t k = 0; k < m; ++k) skipped[k + 1] = skipped[k] + skipPenalty;
    // East Asian characters are square and their width is known; Latin widths are not. Their
    // width is the height the engine gives them (the middle one), which the line's height
    // overstates when brackets or taller glyphs share the line.
    std::vector<int> wideHeights;
    for (const auto& g : glyphs)
        if (g.wide && g.bottom > g.top) wideHeights.push_back(g.bottom - g.top);
    double wideWidth = 0.9 * lineHeight;
    if (wideHeights.size() >= 2) {
        std::nth_element(wideHeights.begin(), wideHeights.begin() + std::ptrdiff_t(wideHeights.size() / 2), wideHeights.end());
        wideWidth = std::min(wideWidth, double(wideHeights[wideHeights.size() / 2]));
    }
    auto place = [&](size_t i, size_t a, size_t b) {
        double c = std::min(cap, double(std::abs(runs[a].first - glyphs[i].left))) +
                   std::min(cap, double(std::abs(runs[b].second - glyphs[i].right)));
        if (glyphs[i].wide) c += 4 * std::min(double(lineHeight), std::abs(runs[b].second - runs[a].first - wideWidth));
        return c;
    };
    for (size_t b = 0; b < m; ++b)
        for (size_t a = b + 1 > kMaxRunsPerGlyph ? b + 1 - kMaxRunsPerGlyph : 0; a <= b; ++a) {
            const double c = skipped[a] + place(0, a, b);
            if (c < best[0][b]) best[0][b] = c, from[0][b] = int(a);
        }
    for (size_t i = 1; i < n; ++i)
        for (size_t p = 0; p < m; ++p) {
            if (best[i - 1][p] == inf) continue;
            for (size_t a = p; a < m && a <= p + kMaxRunsPerGlyph; ++a) {
                const double enter = best[i - 1][p] + (a == p ? sharePenalty : skipped[a] - skipped[p + 1]);
                for (size_t b = a; b < m && b < a + kMaxRunsPerGlyph; ++b) {
                    const double c = enter + place(i, a, b);
                    if (c < best[i][b]) best[i][b] = c, from[i][b] = int(a);
                }
            }
        }
    size_t end = 0;
    double total = inf;
    for (size_t b = 0; b < m; ++b)
        if (best[n - 1][b] + skipped[m] - skipped[b + 1] < total) total = best[n - 1][b] + skipped[m] - skipped[b + 1], end = b;
    if (total == inf) return {};
    std::vector<std::pair<int, int>> spans(n);
    for (size_t i = n; i-- > 0;) {
        const size_t a = size_t(from[i][end]);
        spans[i] = {runs[a].first, runs[end].second};
        if (i == 0) break;
        // The previous glyph ended at the run that leads here at the cost found.
        size_t previous = 0;
        double bestCost = inf;
        for (size_t p = a >= kMaxRunsPerGlyph ? a - kMaxRunsPerGlyph : 0; p <= a; ++p) {
            if (best[i - 1][p] == inf) continue;
            const double c = best[i - 1][p] + (a == p ? sharePenalty : skipped[a] - skipped[p + 1]);
            if (c < bestCost) bestCost = c, previous = p;
        }
        end = previous;
    }
    return spans;
}

// The rows [top, bottom) of one line's own ink inside an engine's line box that also holds ink
// of its neighbours: the row profile of the box falls into bands apart by blank rows (a gap of
// two rows stays inside a band), and the line is the band with the most ink. None when the box
// holds one band, or the band is most of the box anyway.
std::optional<std::pair<int, int>> ownRows(const QImage& grey, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, grey.width());
    bottom = std::min(bottom, grey.height());
    if (right <= left || bottom - top < 8) return std::nullopt;
    struct Band {
        int top = 0, bottom = 0;
        long ink = 0;
    };
    std::vector<Band> bands;
    for (int y = top; y < bottom; ++y) {
        const uchar* row = grey.constScanLine(y);
        int ink = 0;
        for (int x = left; x < right; ++x) ink += row[x] < 128;
        if (ink == 0) continue;
        if (!bands.empty() && bands.back().bottom >= y - 2) {
            bands.back().bottom = y + 1;
            bands.back().ink += ink;
        } else {
            bands.push_back({y, y + 1, ink});
        }
    }
    if (bands.size() < 2) return std::nullopt;
    const Band best = *std::max_element(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.ink < b.ink; });
    if (best.bottom - best.top >= 0.75 * (bottom - top)) return std::nullopt;
    // A row of faint edge on either side.
    return std::make_pair(std::max(top, best.top - 1), std::min(bottom, best.bottom + 1));
}

// Reads the engine's result for a part of an image of `width` x `height` whose top-left pixel is
// (x0, y0). `doubt` receives, per line, the lowest confidence of its words (0 to 1); 0 when the
// line holds glyphs too wide for the script it was read in.
void collectLines(tesseract::TessBaseAPI& api, const QImage& grey, int x0, int y0, std::vector<RecognizedLine>& out,
                  std::vector<float>* doubt = nullptr) {
    const int width = grey.width(), height = grey.height();
    using tesseract::RIL_SYMBOL;
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return;
    std::vector<RecognizedLine> lines;
    std::vector<float> lowest;
    std::vector<PlacedGlyph> word, lineRaw, lineSettled;  // image coordinates
    int wordLeft = 0, wordRight = 0;
    int lineLeft = 0, lineTop = 0, lineRight = 0, lineBottom = 0;
    auto flushWord = [&] {
        if (lines.empty() || word.empty()) return;
        const int lineHeight = lineBottom - lineTop;
        // Glyphs about as wide as the line is high are Chinese read as Latin ("校验码" as
        // "BES"), however sure the engine is: mark the line doubtful.
        if (word.size() >= 2 && (wordRight - wordLeft) > 0.7 * lineHeight * double(word.size())) lowest.back() = 0;
        lineRaw.insert(lineRaw.end(), word.begin(), word.end());
        settleWord(word, wordLeft, wordRight);
        lineSettled.insert(lineSettled.end(), word.begin(), word.end());
        word.clear();
    };
    // Each glyph's box covers both where the engine placed it (within its word) and the ink it
    // is aligned with, when that ink lies next to it: a box may grow, never miss its glyph.
    auto flushLine = [&] {
        flushWord();
        if (lines.empty() || lineRaw.empty()) return;
        // The engine's line may reach into the lines above and below where lines stand close
        // (its glyphs then get that height too): keep the rows of this line's own ink.
        if (const auto own = ownRows(grey, lineLeft, lineTop, lineRight, lineBottom)) {
            lineTop = own->first;
            lineBottom = own->second;
            lines.back().box = normalised(lineLeft, lineTop, lineRight, lineBottom, width, height);
            for (auto* glyphs : {&lineRaw, &lineSettled})
                for (auto& g : *glyphs) {
                    g.top = std::clamp(g.top, lineTop, lineBottom - 1);
                    g.bottom = std::clamp(g.bottom, g.top + 1, lineBottom);
                }
        }
        const int lineHeight = lineBottom - lineTop;
        // East Asian characters stand a column or two apart: no bridging there, or neighbours
        // merge into one run.
        const bool wide = std::any_of(lineRaw.begin(), lineRaw.end(), [](const PlacedGlyph& g) { return g.wide; });
        const auto spans =
            alignWithInk(lineRaw, inkRuns(grey, lineLeft, lineTop, lineRight, lineBottom, !wide), lineHeight);
        RecognizedLine& line = lines.back();
        for (size_t k = 0; k < lineSettled.size(); ++k) {
            PlacedGlyph g = lineSettled[k];
            if (k < spans.size() && spans[k].first < g.right + lineHeight && spans[k].second > g.left - lineHeight) {
                g.left = std::min(g.left, spans[k].first);
                g.right = std::max(g.right, spans[k].second);
            }
            const Rect box = normalised(g.left, g.top, g.right, g.bottom, width, height);
            for (qsizetype i = g.begin; i < g.end; ++i) line.unitBoxes[size_t(i)] = box;
        }
        lineRaw.clear();
        lineSettled.clear();
    };
    qsizetype cursor = 0;
    bool open = false;
    do {
        if (it->Empty(RIL_SYMBOL)) continue;
        if (!open || it->IsAtBeginningOf(RIL_TEXTLINE)) {
            flushLine();
            std::unique_ptr<char[]> raw(it->GetUTF8Text(RIL_TEXTLINE));
            RecognizedLine line;
            line.text = QString::fromUtf8(raw ? raw.get() : "");
            while (!line.text.isEmpty() && line.text.back().isSpace()) line.text.chop(1);
            line.confidence = std::clamp(it->Confidence(RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            int l = 0, t = 0, r = 0, b = 0;
            if (it->BoundingBox(RIL_TEXTLINE, &l, &t, &r, &b)) {
                line.box = normalised(l + x0, t + y0, r + x0, b + y0, width, height);
                lineLeft = l + x0, lineTop = t + y0, lineRight = r + x0, lineBottom = b + y0;
            }
            line.unitBoxes.assign(size_t(line.text.size()), Rect::null());
            lines.push_back(std::move(line));
            lowest.push_back(1.0f);
            cursor = 0;
            open = true;
        }
        if (it->IsAtBeginningOf(RIL_WORD)) {
            flushWord();
            int l = 0, t = 0, r = 0, b = 0;
            if (it->BoundingBox(RIL_WORD, &l, &t, &r, &b)) {
                wordLeft = l + x0;
                wordRight = r + x0;
            }
            // Random tokens (letters mixed with digits) are often read with low confidence, but
            // reading them again with Chinese does not help; Chinese read as Latin gives words
            // without digits.
            std::unique_ptr<char[]> wordText(it->GetUTF8Text(RIL_WORD));
            const bool token = wordText && std::any_of(wordText.get(), wordText.get() + std::strlen(wordText.get()),
                                                       [](char ch) { return ch >= '0' && ch <= '9'; });
            if (!token)
                lowest.back() = std::min(lowest.back(), std::clamp(it->Confidence(RIL_WORD) / 100.0f, 0.0f, 1.0f));
        }
        const QString& text = lines.back().text;
        std::unique_ptr<char[]> rawSymbol(it->GetUTF8Text(RIL_SYMBOL));
        const QString symbol = QString::fromUtf8(rawSymbol ? rawSymbol.get() : "");
        if (symbol.isEmpty()) continue;
        // The symbol is the next glyph of the line text; only spaces may lie in between.
        qsizetype at = cursor;
        while (at < text.size() && text.at(at).isSpace() && !symbol.front().isSpace()) ++at;
        if (!QStringView(text).mid(at).startsWith(symbol)) {
            const qsizetype found = text.indexOf(symbol, cursor);
            if (found < 0) continue;
            at = found;
        }
        PlacedGlyph g;
        g.begin = at;
        g.end = at + symbol.size();
        g.wide = symbol.front().unicode() >= 0x2E80 && symbol.front().isLetterOrNumber();
        if (it->BoundingBox(RIL_SYMBOL, &g.left, &g.top, &g.right, &g.bottom)) {
            g.left += x0, g.right += x0, g.top += y0, g.bottom += y0;
            word.push_back(g);
        }
        cursor = g.end;
    } while (it->Next(RIL_SYMBOL));
    flushLine();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text.trimmed().isEmpty()) continue;
        out.push_back(std::move(lines[i]));
        if (doubt) doubt->push_back(lowest[i]);
    }
}

}  // namespace

void restartWithSingleOpenMPThread(char** argv) {
    if (!argv || !argv[0] || qEnvironmentVariableIsSet("OMP_THREAD_LIMIT")) return;
    qputenv("OMP_THREAD_LIMIT", "1");
    ::execv("/proc/self/exe", argv);
    // Still here: the restart failed; run on with the runtime's default.
}

TesseractTextRecognizer::TesseractTextRecognizer(TesseractOptions options) : m_options(std::move(options)) {
    m_options.threads = std::clamp(m_options.threads, 1, 8);
    if (!(m_options.scale >= 1.0 && m_options.scale <= 4.0)) m_options.scale = 1.0;
    const QByteArray dataPath = QFileInfo(m_options.dataPath).absoluteFilePath().toLocal8Bit();
    const QByteArray languages = m_options.languages.toLatin1();
    // Random tokens are not words: the dictionaries only push them towards English.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "preserve_interword_spaces",
                                         "debug_file"};
    const std::vector<std::string> values{"0", "0", "1", "/dev/null"};
    const QByteArray fallbackLanguages = m_options.fallbackLanguages.toLatin1();
    auto load = [&](tesseract::TessBaseAPI& api, const QByteArray& langs, int mode) {
        if (api.Init(dataPath.constData(), langs.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                     false) != 0)
            return false;
        api.SetPageSegMode(tesseract::PageSegMode(mode));
        api.SetVariable("tessedit_do_invert", "0");
        return true;
    };
    for (int i = 0; i < m_options.threads; ++i) {
        auto engine = std::make_unique<Engine>();
        bool ok = load(engine->api, languages, m_options.pageSegmentationMode);
        if (ok && !fallbackLanguages.isEmpty()) {
            engine->fallback = std::make_unique<tesseract::TessBaseAPI>();
            ok = load(*engine->fallback, fallbackLanguages, tesseract::PSM_SINGLE_LINE);
        }
        if (!ok) {
            m_loadError = ScreenCaptureError::recognitionUnavailable;
            m_engines.clear();
            return;
        }
        m_engines.push_back(std::move(engine));
    }
}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    for (auto& engine : m_engines) {
        engine->api.End();
        if (engine->fallback) engine->fallback->End();
    }
}

bool TesseractTextRecognizer::isLoaded() const { return !m_engines.empty(); }

QImage TesseractTextRecognizer::prepared(const QImage& image, QImage* verticalRules) const {
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (m_options.normalizePolarity) {
        QImage normalised = normalisedPolarity(grey);
        eraseRules(normalised, grey, verticalRules);
        grey = std::move(normalised);
    }
    return grey;
}


namespace {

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

// The sparse layout reading splits a line wherever the gap between words is wide ("US office:"
// and "(415) 555-0148", "-----", "BEGIN … KEY" and "-----", a chat's time stamp and its
// message), and a key then loses its value or a code its cue. Lines that sit on one baseline,
// side by side with a gap of at most a few line heights, are joined into one line (with a space
// between them), left to right. Boxes are normalised to an image of `width` x `height`.
bool isPunctuation(const QString& text) {
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// `right`'s text after `left`'s, a space between them (a unit with no box).
void appendLine(RecognizedLine& left, RecognizedLine&& right) {
    left.text += QLatin1Char(' ');
    left.unitBoxes.push_back(Rect::null());
    left.text += right.text;
    left.unitBoxes.insert(left.unitBoxes.end(), right.unitBoxes.begin(), right.unitBoxes.end());
    left.box = left.box.united(right.box);
    left.confidence = std::min(left.confidence, right.confidence);
}

// Reading order: top to bottom, then left to right.
void sortInReadingOrder(std::vector<RecognizedLine>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const RecognizedLine& x, const RecognizedLine& y) {
        if (std::abs(x.box.maxY() - y.box.maxY()) > 0.5 * std::min(x.box.height(), y.box.height()))
            return x.box.maxY() > y.box.maxY();
        return x.box.minX() < y.box.minX();
    });
}

void joinLinesOnOneBaseline(std::vector<RecognizedLine>& lines, int width, int height) {
    auto px = [&](const Rect& r) {
        return QRectF(r.minX() * width, (1 - r.maxY()) * height, r.width() * width, r.height() * height);
    };
    bool joined = true;
    while (joined) {
        joined = false;
        for (size_t a = 0; a < lines.size() && !joined; ++a) {
            const QRectF A = px(lines[a].box);
            size_t best = lines.size();
            double bestGap = 0;
            for (size_t b = 0; b < lines.size(); ++b) {
                if (b == a) continue;
                const QRectF B = px(lines[b].box);
                const double lower = std::min(A.height(), B.height()), higher = std::max(A.height(), B.height());
                if (lower <= 0) continue;
                const double overlap = std::min(A.bottom(), B.bottom()) - std::max(A.top(), B.top());
                // A run of dashes or dots is low and sits inside the line's height.
                const bool marks = (isPunctuation(lines[a].text) && A.height() == lower) ||
                                   (isPunctuation(lines[b].text) && B.height() == lower);
                if (marks) {
                    if (overlap < 0.9 * lower) continue;
                } else if (higher > 2 * lower || overlap < 0.6 * lower || std::abs(A.bottom() - B.bottom()) > 0.35 * higher) {
                    continue;  // not the same size of text on the same baseline
                }
                const double gap = B.left() - A.right();
                if (gap < -0.25 * lower || gap > 3 * higher) continue;
                if (best == lines.size() || gap < bestGap) best = b, bestGap = gap;
            }
            if (best == lines.size()) continue;
            appendLine(lines[a], std::move(lines[best]));
            lines.erase(lines.begin() + std::ptrdiff_t(best));
            joined = true;
        }
    }
    sortInReadingOrder(lines);
}

// Lines of blocks read apart stay apart, except a label and its value: a line that ends with
// ":" or "=" (a form's or a table's key) takes the nearest line of another block to its right on
// its baseline, so a key keeps its value. Then the lines are put in reading order.
void joinLabelsAcrossBlocks(std::vector<RecognizedLine>& lines, std::vector<size_t>& blockOf, int width, int height) {
    auto px = [&](const Rect& r) {
        return QRectF(r.minX() * width, (1 - r.maxY()) * height, r.width() * width, r.height() * height);
    };
    for (size_t a = 0; a < lines.size(); ++a) {
        // A key is a few words ("Password:", "AWS secret access key ="), not a sentence.
        const QString label = lines[a].text.trimmed();
        if ((!label.endsWith(QLatin1Char(':')) && !label.endsWith(QLatin1Char('='))) || label.size() > 32 ||
            label.count(QLatin1Char(' ')) > 3)
            continue;
        const QRectF A = px(lines[a].box);
        size_t best = lines.size();
        double bestGap = 0;
        for (size_t b = 0; b < lines.size(); ++b) {
            if (b == a || blockOf[b] == blockOf[a]) continue;
            const QRectF B = px(lines[b].box);
            const double lower = std::min(A.height(), B.height()), higher = std::max(A.height(), B.height());
            const double overlap = std::min(A.bottom(), B.bottom()) - std::max(A.top(), B.top());
            if (lower <= 0 || higher > 2 * lower || overlap < 0.6 * lower || std::abs(A.bottom() - B.bottom()) > 0.35 * higher)
                continue;
            const double gap = B.left() - A.right();
            if (gap < -0.25 * lower) continue;
            if (best == lines.size() || gap < bestGap) best = b, bestGap = gap;
        }
        if (best == lines.size()) continue;
        appendLine(lines[a], std::move(lines[best]));
        lines.erase(lines.begin() + std::ptrdiff_t(best));
        blockOf.erase(blockOf.begin() + std::ptrdiff_t(best));
        if (best < a) --a;
    }
    sortInReadingOrder(lines);
}

}  // namespace

RecognitionResult TesseractTextRecognizer::recognize(const QImage& image) {
    if (!isLoaded()) return RecognitionResult{{}, m_loadError};
    if (image.isNull() || image.width() < 2 || image.height() < 2) return {};
    QImage rules;
    const QImage grey = prepared(image, &rules);
    return read(grey, rules);
}

RecognitionResult TesseractTextRecognizer::recognizeArea(const QImage& image, const QRect& area) {
    if (!isLoaded()) return RecognitionResult{{}, m_loadError};
    const QRect part = area.intersected(image.rect());
    if (part.width() < 2 || part.height() < 2) return {};
    // The context: the part and up to kContext pixels around it, starting on the picture's grid of
    // background tiles.
    constexpr int kContext = 48;
    QRect context = part.adjusted(-kContext, -kContext, kContext, kContext).intersected(image.rect());
    context.setLeft(context.left() - context.left() % kPolarityTile);
    context.setTop(context.top() - context.top() % kPolarityTile);
    QImage rules;
    const QImage grey = prepared(image.copy(context), &rules);
    const QRect inContext = part.translated(-context.topLeft());
    return read(grey.copy(inContext), rules.isNull() ? rules : rules.copy(inContext));
}

RecognitionResult TesseractTextRecognizer::read(const QImage& input, const QImage& verticalRules) {
    const std::vector<QRect> blocks = textBlocks(input, verticalRules);
    if (blocks.size() <= 1) return readBlock(input);
    RecognitionResult result;
    std::vector<size_t> blockOf;
    for (size_t b = 0; b < blocks.size(); ++b) {
        RecognitionResult read = readBlock(input.copy(blocks[b]));
        if (!read.ok()) return read;
        for (RecognizedLine& line : read.lines) {
            result.lines.push_back(remapped(std::move(line), QRectF(blocks[b]), QRectF(input.rect())));
            blockOf.push_back(b);
        }
    }
    joinLabelsAcrossBlocks(result.lines, blockOf, input.width(), input.height());
    return result;
}

RecognitionResult TesseractTextRecognizer::readBlock(const QImage& input) {
    RecognitionResult result;
    const QImage scaled = m_options.scale == 1.0 ? input : scaledUp(input, m_options.scale);
    const int margin = int(std::lround(std::clamp(m_options.margin, 0, 64) * m_options.scale));
    const QImage grey = withMargin(scaled, margin);
    const auto bands = readingBands(grey, int(m_engines.size()));
    const int dpi = std::clamp(int(std::lround(96 * m_options.scale)), 70, 600);

    std::vector<std::vector<RecognizedLine>> firstLines(bands.size());
    std::vector<char> failed(bands.size(), 0);  // a band the engine could not read
    const int W = grey.width(), H = grey.height();
    // Lines with a doubtful word (Chinese read as Latin comes back as low-confidence noise) are
    // read again on their own with the fallback languages. Each second reading depends only on
    // its line's pixels, so whichever engine is free takes the next one: a band with more such
    // lines does not keep one engine busy while the other waits.
    std::vector<std::vector<std::optional<std::vector<RecognizedLine>>>> secondLines(bands.size());
    std::deque<std::pair<size_t, size_t>> doubtful;  // (band, line)
    size_t bandsRead = 0;
    std::mutex mutex;
    std::condition_variable changed;
    auto readAgain = [&](Engine& engine, const RecognizedLine& line) {
        std::vector<RecognizedLine> again;
        const Rect& b = line.box;
        const int pad = std::max(4, int(std::lround(4 * m_options.scale)));
        const QRect crop = QRect(int(std::floor(b.minX() * W)) - pad, int(std::floor((1 - b.maxY()) * H)) - pad,
                                 int(std::ceil(b.width() * W)) + 2 * pad, int(std::ceil(b.height() * H)) + 2 * pad)
                               .intersected(grey.rect());
        if (crop.isEmpty()) return again;
        engine.fallback->SetImage(grey.constScanLine(crop.top()) + crop.left(), crop.width(), crop.height(), 1,
                                  int(grey.bytesPerLine()));
        engine.fallback->SetSourceResolution(dpi);
        if (engine.fallback->Recognize(nullptr) == 0) collectLines(*engine.fallback, grey, crop.left(), crop.top(), again);
        engine.fallback->Clear();
        return again;
    };
    // Takes doubtful lines until every band has been read and none is left.
    auto takeDoubtful = [&](Engine& engine) {
        if (!engine.fallback) return;
        for (;;) {
            std::pair<size_t, size_t> next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !doubtful.empty() || bandsRead == bands.size(); });
                if (doubtful.empty()) return;
                next = doubtful.front();
                doubtful.pop_front();
            }
            // The band's first reading is complete and no longer changes: read it without the lock.
            auto again = readAgain(engine, firstLines[next.first][next.second]);
            const std::lock_guard<std::mutex> lock(mutex);
            secondLines[next.first][next.second] = std::move(again);
        }
    };
    auto run = [&](size_t i) {
        Engine& engine = *m_engines[i];
        if (i >= bands.size()) {
            takeDoubtful(engine);  // no band of its own: second readings only
            return;
        }
        const auto [y0, h] = bands[i];
        std::vector<RecognizedLine> lines;
        std::vector<float> doubt;
        engine.api.SetImage(grey.constScanLine(y0), W, h, 1, int(grey.bytesPerLine()));
        engine.api.SetSourceResolution(dpi);
        if (engine.api.Recognize(nullptr) == 0) collectLines(engine.api, grey, 0, y0, lines, &doubt);
        else failed[i] = 1;
        engine.api.Clear();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            firstLines[i] = std::move(lines);
            secondLines[i].resize(firstLines[i].size());
            for (size_t k = 0; k < firstLines[i].size(); ++k)
                if (engine.fallback && doubt[k] < m_options.fallbackBelowWordConfidence) doubtful.emplace_back(i, k);
            ++bandsRead;
        }
        changed.notify_all();
        takeDoubtful(engine);
    };
    std::vector<std::thread> workers;
    for (size_t i = 1; i < m_engines.size(); ++i) workers.emplace_back(run, i);
    run(0);
    for (auto& worker : workers) worker.join();
    // Keep whichever reading of a doubtful line the engines are surer of.
    std::vector<std::vector<RecognizedLine>> perBand(bands.size());
    for (size_t i = 0; i < bands.size(); ++i)
        for (size_t k = 0; k < firstLines[i].size(); ++k) {
            RecognizedLine& first = firstLines[i][k];
            if (!secondLines[i][k]) {
                perBand[i].push_back(std::move(first));
                continue;
            }
            std::vector<RecognizedLine>& again = *secondLines[i][k];
            float againConfidence = 0;
            for (const auto& line : again) againConfidence += line.confidence / float(again.size());
            if (again.empty() || againConfidence <= first.confidence) perBand[i].push_back(std::move(first));
            else for (auto& line : again) perBand[i].push_back(std::move(line));
        }
    // An unread band would look like a screen without text: report it rather than nothing found.
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
        result.error = ScreenCaptureError::recognitionFailed;
        return result;
    }
    for (auto& lines : perBand)
        for (auto& line : lines) {
            line.box = withoutMargin(line.box, margin, scaled.width(), scaled.height());
            for (Rect& box : line.unitBoxes) box = withoutMargin(box, margin, scaled.width(), scaled.height());
            result.lines.push_back(std::move(line));
        }
    joinLinesOnOneBaseline(result.lines, scaled.width(), scaled.height());
    return result;
}

RecognitionResult TesseractTextRecognizer::recognizeAreas(const QImage& image, const std::vector<TextArea>& areas) {
    if (!isLoaded()) return {{}, m_loadError};
    auto setMode = [&](int mode) {
        for (auto& engine : m_engines) engine->api.SetPageSegMode(tesseract::PageSegMode(mode));
    };
    RecognitionResult out;
    for (const TextArea& area : areas) {
        const QRect pixels = area.pixels.intersected(image.rect());
        if (pixels.isEmpty()) continue;
        setMode(area.oneBlock ? m_options.windowPageSegmentationMode : m_options.pageSegmentationMode);
        RecognitionResult read = recognize(image.copy(pixels));
        if (!read.ok()) {
            out = {{}, read.error};
            break;
        }
        for (RecognizedLine& line : read.lines) out.lines.push_back(remapped(std::move(line), QRectF(pixels), QRectF(image.rect())));
    }
    setMode(m_options.pageSegmentationMode);
    return out;
}

}  // namespace qv::platform
