#include "Platform/Tesseract/TesseractTextRecognizer.h"

// How a prepared picture is cut up for reading: into bands read at the same time by the engines,
// and into blocks (columns, table cells, side panes) read one by one.

#include <algorithm>
#include <cmath>

namespace qv::platform {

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

namespace {

constexpr int kInk = 224;  // any mark off the background: light syntax colours are text too

// The height of text: the middle height of the runs of rows with ink in narrow tiles; 0 with too
// few of them to tell.
int textHeight(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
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
    if (heights.size() < 6) return 0;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// Per strip of rows: which columns hold ink, and which a rule.
struct StripMarks {
    int w = 0, strips = 0;
    std::vector<char> ink, rule;

    StripMarks(const QImage& grey, const QImage& verticalRules, int strip)
        : w(grey.width()), strips((grey.height() + strip - 1) / strip), ink(size_t(strips) * size_t(w), 0),
          rule(size_t(strips) * size_t(w), 0) {
        const bool ruled = verticalRules.size() == grey.size() && verticalRules.format() == QImage::Format_Grayscale8;
        for (int y = 0; y < grey.height(); ++y) {
            const uchar* row = grey.constScanLine(y);
            const uchar* marks = ruled ? verticalRules.constScanLine(y) : nullptr;
            char* inkRow = ink.data() + size_t(y / strip) * size_t(w);
            char* ruleRow = rule.data() + size_t(y / strip) * size_t(w);
            for (int x = 0; x < w; ++x) {
                inkRow[x] |= row[x] < kInk;
                if (marks) ruleRow[x] |= marks[x] != 0;
            }
        }
    }
    const char* inkRow(int k) const { return ink.data() + size_t(k) * size_t(w); }
    bool inkIn(int k, int x0, int x1) const {
        const char* row = inkRow(k);
        return std::any_of(row + std::max(0, x0), row + std::min(w, x1), [](char c) { return c != 0; });
    }
    bool ruleIn(int k, int x0, int x1) const {
        const char* row = rule.data() + size_t(k) * size_t(w);
        return std::any_of(row + x0, row + x1, [](char c) { return c != 0; });
    }
    // The widest run of blank columns inside [x0, x1) of strip k.
    std::pair<int, int> widestBlank(int k, int x0, int x1) const {
        const char* row = inkRow(k);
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
    }
};

// A channel of blank columns followed down the strips.
struct Channel {
    int x0 = 0, x1 = 0, k0 = 0, k1 = 0;
    int leftLines = 0, rightLines = 0;
    bool leftInk = false, rightInk = false;
    int ruled = 0;  // strips with a rule in the channel
};

// The channels that are gutters, strip by strip from the top.
std::vector<Channel> gutterChannels(const StripMarks& marks, int text, int strip) {
    const int w = marks.w;
    const int wide = (3 * text + 1) / 2, narrow = std::max(4, text / 3), reach = 12 * text;
    std::vector<Channel> open, gutters;
    auto close = [&](const Channel& c) {
        // Beside a rule (a table's cells) two lines on each side are enough.
        const int lines = c.ruled * 2 >= c.k1 - c.k0 ? 2 : 3;
        if ((c.k1 - c.k0) * strip >= 3 * text && c.leftLines >= lines && c.rightLines >= lines) gutters.push_back(c);
    };
    // A gutter of this width in strip k: wide, or narrower with a rule in it.
    auto holds = [&](int k, int x0, int x1) { return x1 - x0 >= wide || (x1 - x0 >= narrow && marks.ruleIn(k, x0, x1)); };
    for (int k = 0; k < marks.strips; ++k) {
        std::vector<Channel> next;
        for (Channel c : open) {
            const auto [x0, x1] = marks.widestBlank(k, c.x0, c.x1);
            if (!holds(k, x0, x1)) {
                close(c);
                continue;
            }
            c.x0 = x0, c.x1 = x1, c.k1 = k + 1;
            c.ruled += marks.ruleIn(k, x0, x1);
            const bool left = marks.inkIn(k, x0 - reach, x0), right = marks.inkIn(k, x1, x1 + reach);
            c.leftLines += left && !c.leftInk;
            c.rightLines += right && !c.rightInk;
            c.leftInk = left, c.rightInk = right;
            next.push_back(c);
        }
        // New channels: blank runs with ink on both sides in this strip, apart from open ones.
        const char* row = marks.inkRow(k);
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
            next.push_back({x0, x1, k, k + 1, 1, 1, true, true, int(marks.ruleIn(k, x0, x1))});
        }
        open = std::move(next);
    }
    for (const Channel& c : open) close(c);
    return gutters;
}

// The picture cut into slabs at the gutters' tops and bottoms, each slab at the gutters that run
// through all of it; none when no gutter keeps clear of the lines beside it.
std::vector<QRect> blocksAtGutters(const QImage& grey, const std::vector<Channel>& gutters, int text, int strip) {
    const int w = grey.width(), h = grey.height();
    const int strips = (h + strip - 1) / strip;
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

}  // namespace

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
    const std::vector<QRect> whole{grey.rect()};
    if (grey.width() < 32 || grey.height() < 32 || grey.format() != QImage::Format_Grayscale8) return whole;
    const int text = textHeight(grey);
    if (text == 0) return whole;
    const int strip = std::max(2, text / 3);
    const std::vector<Channel> gutters = gutterChannels(StripMarks(grey, verticalRules, strip), text, strip);
    if (gutters.empty()) return whole;
    return blocksAtGutters(grey, gutters, text, strip);
}

}  // namespace qv::platform
