#include "PrivacyMaskEngine/FindingSteps.h"

// Growth over ink: a finding's box grown on the picture its line was read from to the glyphs it
// stands for, and the spaces the reader put where the ink shows no gap.

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::TextRecognizer::steps {

namespace {

// The ink around a box on the grey picture: pixels that differ clearly from the background (the
// most frequent level around the line) in rows [wy0, wy1) and columns [hx0, hx1).
struct InkAround {
    const QImage& grey;
    int wy0 = 0, wy1 = 0, hx0 = 0, hx1 = 0;
    int background = 0;
    // Rows that hold a rule (a window's edge or a separator under the last line of a terminal):
    // an unbroken run of ink three line heights long or more, which no glyph draws. They are
    // no ink of the line's glyphs.
    std::vector<char> rule;

    InkAround(const QImage& picture, int x0, int x1, int y0, int y1, int ly0, int ly1, double em) : grey(picture) {
        const int W = grey.width(), H = grey.height();
        wy0 = std::max(0, int(std::min(y0, ly0) - em / 2)), wy1 = std::min(H, int(std::max(y1, ly1) + em / 2));
        hx0 = std::max(0, x0 - int(em)), hx1 = std::min(W, x1 + int(em));
        std::array<int, 256> histogram{};
        for (int y = wy0; y < wy1; ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = hx0; x < hx1; ++x) ++histogram[row[x]];
        }
        background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
        rule.assign(size_t(wy1 - wy0), 0);
        for (int y = wy0; y < wy1; ++y) {
            int run = 0, longest = 0;
            for (int x = hx0; x < hx1; ++x) {
                run = ink(x, y) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            rule[size_t(y - wy0)] = longest >= 3 * em;
        }
    }
    bool ink(int x, int y) const { return std::abs(int(grey.constScanLine(y)[x]) - background) > 48; }
    bool glyphInk(int x, int y) const { return !rule[size_t(y - wy0)] && ink(x, y); }
    // A window's edge beside a line that fills its row: ink from half a line above to half a
    // line below, which no glyph draws.
    bool edge(int x) const {
        for (int y = wy0; y < wy1; ++y)
            if (!ink(x, y)) return false;
        return true;
    }
};

// Up and down: the run of rows with ink under the box [x0, x1) x [y0, y1) that overlaps it most,
// if it is no taller than a line (terminal rows stand a blank row apart: a run across it would
// take the neighbouring lines in).
void growOverInkRows(const InkAround& around, int x0, int x1, int& y0, int& y1, double em) {
    const int wy0 = around.wy0, wy1 = around.wy1;
    std::vector<char> rows(size_t(wy1 - wy0), 0);
    for (int y = wy0; y < wy1; ++y)
        for (int x = x0; x < x1; ++x)
            if (around.glyphInk(x, y)) {
                rows[size_t(y - wy0)] = 1;
                break;
            }
    // The run that overlaps the box most; when none does (a box under its glyphs), the
    // nearest within half a line.
    int bestTop = -1, bestBottom = -1, bestOverlap = -int(em / 2) - 1;
    for (int y = wy0; y < wy1;) {
        if (!rows[size_t(y - wy0)]) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < wy1 && rows[size_t(end - wy0)]) ++end;
        const int overlap = std::min(end, y1) - std::max(y, y0);  // negative: the distance apart
        if (overlap > bestOverlap) bestOverlap = overlap, bestTop = y, bestBottom = end;
        y = end;
    }
    if (bestTop >= 0 && bestBottom - bestTop <= 1.25 * em) {
        y0 = std::min(y0, bestTop);
        y1 = std::max(y1, bestBottom);
    }
}

// Across: over the rest of the unbroken run of ink on the open sides of the match, in columns
// with ink in the line's own rows [ly0, ly1) under the box (not a neighbour's ink that an
// engine's box reached into).
void growOverInkRun(const InkAround& around, const platform::RecognizedLine& line, TextRange range, int& x0, int& x1,
                    int y0, int y1, int ly0, int ly1, double pitch, int wordGap) {
    const int W = around.grey.width();
    const int cy0 = std::max(y0, ly0), cy1 = std::min(y1, ly1) > cy0 ? std::min(y1, ly1) : y1;
    auto column = [&](int x) {
        for (int y = cy1 > cy0 ? cy0 : y0; y < cy1; ++y)
            if (around.glyphInk(x, y)) return true;
        return false;
    };
    int first = -1, last = -1, widest = 0;
    for (int x = x0; x < x1; ++x) {
        if (!column(x)) continue;
        if (last >= 0) widest = std::max(widest, x - last - 1);
        if (first < 0) first = x;
        last = x;
    }
    if (first < 0) return;
    int reach = int(std::min(std::max(1.5 * widest + 1, 2.0), 0.7 * pitch));
    // Narrower than the gaps at the line's own word spaces, where it has any.
    if (wordGap > 0) reach = std::min(reach, wordGap - 1);
    const QString& text = line.text;
    const bool openRight = range.end >= text.size() || isSpaceAt(text, range.end);
    const bool openLeft = range.begin <= 0 || isSpaceAt(text, range.begin - 1);
    // The run stops at a window's edge.
    if (openRight) {
        int x = last + 1;
        while (x < W && x - last - 1 <= reach && !around.edge(x)) {
            if (column(x)) last = x;
            ++x;
        }
        x1 = std::max(x1, last + 1);
    }
    if (openLeft) {
        int x = first - 1;
        while (x >= 0 && first - x - 1 <= reach && !around.edge(x)) {
            if (column(x)) first = x;
            --x;
        }
        x0 = std::min(x0, first);
    }
}

}  // namespace

// A finding's box grown on the grey picture its line was read from (boxes normalised to it):
// - down and up to the full ink height of the glyphs under it (a box the engine gave a sliver of
//   its line's height, under a card number's digits, covers the digits);
// - across, where the text as read ends the match at a space or at the line's end, over the
//   rest of the unbroken run of ink it belongs to: the reader inserts spaces inside long tokens
//   and after dots ("sk_live_4eC39HqLyj WDarjt…", "dana. smith@…") and the match stops there.
//   A run goes on across gaps no wider than the widest gap between the glyphs of the match (half
//   as wide again), and never across one of 0.7 of a character's width or as wide as the gaps at
//   the line's own word spaces (`wordGap`, 0 when unknown): a space.
Rect grownOverInk(const QImage& grey, const platform::RecognizedLine& line, TextRange range, const Rect& box, int wordGap) {
    const int W = grey.width(), H = grey.height();
    if (W < 2 || H < 2 || box.isNull()) return box;
    int x0 = std::clamp(int(std::floor(box.minX() * W)), 0, W - 1), x1 = std::clamp(int(std::ceil(box.maxX() * W)), x0 + 1, W);
    int y0 = std::clamp(int(std::floor((1 - box.maxY()) * H)), 0, H - 1), y1 = std::clamp(int(std::ceil((1 - box.minY()) * H)), y0 + 1, H);
    const int sx0 = x0, sx1 = x1, sy0 = y0, sy1 = y1;
    const int ly0 = line.box.isNull() ? y0 : std::clamp(int(std::floor((1 - line.box.maxY()) * H)), 0, H - 1);
    const int ly1 = line.box.isNull() ? y1 : std::clamp(int(std::ceil((1 - line.box.minY()) * H)), ly0 + 1, H);
    const int chars = std::max(1, characters(line.text, range.begin, range.end));
    const double pitch = double(x1 - x0) / chars;
    const double em = std::max(double(ly1 - ly0), pitch / 0.6);
    const InkAround around(grey, x0, x1, y0, y1, ly0, ly1, em);
    growOverInkRows(around, x0, x1, y0, y1, em);
    growOverInkRun(around, line, range, x0, x1, y0, y1, ly0, ly1, pitch, wordGap);
    // The box as it was unless it grew (whole pixels only where it did).
    if (x0 == sx0 && x1 == sx1 && y0 == sy0 && y1 == sy1) return box;
    return box.united(Rect(double(x0) / W, 1 - double(y1) / H, double(x1 - x0) / W, double(y1 - y0) / H));
}
SpaceGaps spaceGapsOf(const QImage& grey, const platform::RecognizedLine& line) {
    SpaceGaps out;
    const int W = grey.width(), H = grey.height();
    if (W < 2 || H < 2 || line.box.isNull() || line.unitBoxes.size() != size_t(line.text.size())) return out;
    int glyphs = 0;
    for (const Rect& b : line.unitBoxes) glyphs += !b.isNull();
    if (glyphs < 2) return out;
    const double character = line.box.width() * W / glyphs;
    const int y0 = std::clamp(int(std::floor((1 - line.box.maxY()) * H)), 0, H - 1);
    const int y1 = std::clamp(int(std::ceil((1 - line.box.minY()) * H)), y0 + 1, H);
    const int x0 = std::clamp(int(std::floor(line.box.minX() * W)), 0, W - 1);
    const int x1 = std::clamp(int(std::ceil(line.box.maxX() * W)), x0 + 1, W);
    std::array<int, 256> histogram{};
    for (int y = y0; y < y1; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = x0; x < x1; ++x) ++histogram[row[x]];
    }
    const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    std::vector<char> inkColumn(size_t(x1 - x0), 0);
    for (int y = y0; y < y1; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = x0; x < x1; ++x)
            if (std::abs(int(row[x]) - background) > 48) inkColumn[size_t(x - x0)] = 1;
    }
    const QString& text = line.text;
    std::vector<std::pair<qsizetype, int>> measured;  // single spaces and their widest blank run
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (!isSpaceAt(text, i) || isSpaceAt(text, i - 1) || isSpaceAt(text, i + 1)) continue;
        const Rect& before = line.unitBoxes[size_t(i - 1)];
        const Rect& after = line.unitBoxes[size_t(i + 1)];
        if (before.isNull() || after.isNull()) continue;
        const int from = std::clamp(int(std::lround(before.midX() * W)), x0, x1);
        const int to = std::clamp(int(std::lround(after.midX() * W)), x0, x1);
        if (to <= from) continue;
        int widest = 0, run = 0;
        for (int x = from; x < to; ++x) {
            run = inkColumn[size_t(x - x0)] ? 0 : run + 1;
            widest = std::max(widest, run);
        }
        measured.emplace_back(i, widest);
    }
    // A space is narrow under 0.45 of a character, or (in monospace text, where a dot or a colon
    // stands in a whole cell) under 0.8 of one and well under the line's widest word space; gaps
    // wider than 1.6 characters are columns of a layout, not spaces.
    int widestSpace = 0;
    for (const auto& [at, widest] : measured)
        if (widest <= 1.6 * character) widestSpace = std::max(widestSpace, widest);
    for (const auto& [at, widest] : measured) {
        if (widest < 0.8 * character) out.withinCell.push_back(at);
        if (widest < 0.45 * character || (widest < 0.8 * character && widest < 0.6 * widestSpace)) out.narrow.push_back(at);
        else if (out.word == 0 || widest < out.word) out.word = widest;
    }
    return out;
}

}  // namespace qv::TextRecognizer::steps
