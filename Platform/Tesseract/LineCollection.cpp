#include "Platform/Tesseract/TesseractSteps.h"

// The lines of an engine's result, each unit of their text with the box of its glyph: glyphs
// settled in their words and aligned with the ink under them.

#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace qv::platform::ocr {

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

}  // namespace

namespace {

using tesseract::RIL_SYMBOL;
using tesseract::RIL_TEXTLINE;
using tesseract::RIL_WORD;

// The lines of one engine result as its iterator walks them symbol by symbol, with the glyphs of
// the current word and line (image coordinates) until each is complete.
class LineCollector {
public:
    LineCollector(const QImage& grey, int x0, int y0) : m_grey(grey), m_x0(x0), m_y0(y0) {}

    // Takes the symbol the iterator stands at: a new line or word begun, the glyph placed.
    void take(const tesseract::ResultIterator& it) {
        if (!m_open || it.IsAtBeginningOf(RIL_TEXTLINE)) startLine(it);
        if (it.IsAtBeginningOf(RIL_WORD)) startWord(it);
        placeSymbol(it);
    }

    // The lines with text, and per line the lowest confidence of its words into `doubt`.
    void finish(std::vector<RecognizedLine>& out, std::vector<float>* doubt) {
        flushLine();
        for (size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].text.trimmed().isEmpty()) continue;
            out.push_back(std::move(m_lines[i]));
            if (doubt) doubt->push_back(m_lowest[i]);
        }
    }

private:
    void startLine(const tesseract::ResultIterator& it) {
        flushLine();
        std::unique_ptr<char[]> raw(it.GetUTF8Text(RIL_TEXTLINE));
        RecognizedLine line;
        line.text = QString::fromUtf8(raw ? raw.get() : "");
        while (!line.text.isEmpty() && line.text.back().isSpace()) line.text.chop(1);
        line.confidence = std::clamp(it.Confidence(RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
        int l = 0, t = 0, r = 0, b = 0;
        if (it.BoundingBox(RIL_TEXTLINE, &l, &t, &r, &b)) {
            line.box = normalised(l + m_x0, t + m_y0, r + m_x0, b + m_y0, m_grey.width(), m_grey.height());
            m_lineLeft = l + m_x0, m_lineTop = t + m_y0, m_lineRight = r + m_x0, m_lineBottom = b + m_y0;
        }
        line.unitBoxes.assign(size_t(line.text.size()), Rect::null());
        m_lines.push_back(std::move(line));
        m_lowest.push_back(1.0f);
        m_cursor = 0;
        m_open = true;
    }

    void startWord(const tesseract::ResultIterator& it) {
        flushWord();
        int l = 0, t = 0, r = 0, b = 0;
        if (it.BoundingBox(RIL_WORD, &l, &t, &r, &b)) {
            m_wordLeft = l + m_x0;
            m_wordRight = r + m_x0;
        }
        // Random tokens (letters mixed with digits) are often read with low confidence, but
        // reading them again with Chinese does not help; Chinese read as Latin gives words
        // without digits.
        std::unique_ptr<char[]> wordText(it.GetUTF8Text(RIL_WORD));
        const bool token = wordText && std::any_of(wordText.get(), wordText.get() + std::strlen(wordText.get()),
                                                   [](char ch) { return ch >= '0' && ch <= '9'; });
        if (!token)
            m_lowest.back() = std::min(m_lowest.back(), std::clamp(it.Confidence(RIL_WORD) / 100.0f, 0.0f, 1.0f));
    }

    // The symbol is the next glyph of the line text; only spaces may lie in between.
    void placeSymbol(const tesseract::ResultIterator& it) {
        const QString& text = m_lines.back().text;
        std::unique_ptr<char[]> rawSymbol(it.GetUTF8Text(RIL_SYMBOL));
        const QString symbol = QString::fromUtf8(rawSymbol ? rawSymbol.get() : "");
        if (symbol.isEmpty()) return;
        qsizetype at = m_cursor;
        while (at < text.size() && text.at(at).isSpace() && !symbol.front().isSpace()) ++at;
        if (!QStringView(text).mid(at).startsWith(symbol)) {
            const qsizetype found = text.indexOf(symbol, m_cursor);
            if (found < 0) return;
            at = found;
        }
        PlacedGlyph g;
        g.begin = at;
        g.end = at + symbol.size();
        g.wide = symbol.front().unicode() >= 0x2E80 && symbol.front().isLetterOrNumber();
        if (it.BoundingBox(RIL_SYMBOL, &g.left, &g.top, &g.right, &g.bottom)) {
            g.left += m_x0, g.right += m_x0, g.top += m_y0, g.bottom += m_y0;
            m_word.push_back(g);
        }
        m_cursor = g.end;
    }

    void flushWord() {
        if (m_lines.empty() || m_word.empty()) return;
        const int lineHeight = m_lineBottom - m_lineTop;
        // Glyphs about as wide as the line is high are Chinese read as Latin ("校验码" as
        // "BES"), however sure the engine is: mark the line doubtful.
        if (m_word.size() >= 2 && (m_wordRight - m_wordLeft) > 0.7 * lineHeight * double(m_word.size()))
            m_lowest.back() = 0;
        m_lineRaw.insert(m_lineRaw.end(), m_word.begin(), m_word.end());
        settleWord(m_word, m_wordLeft, m_wordRight);
        m_lineSettled.insert(m_lineSettled.end(), m_word.begin(), m_word.end());
        m_word.clear();
    }

    // The engine's line may reach into the lines above and below where lines stand close (its
    // glyphs then get that height too): keep the rows of this line's own ink.
    void keepOwnRows() {
        const auto own = ownRows(m_grey, m_lineLeft, m_lineTop, m_lineRight, m_lineBottom);
        if (!own) return;
        m_lineTop = own->first;
        m_lineBottom = own->second;
        m_lines.back().box = normalised(m_lineLeft, m_lineTop, m_lineRight, m_lineBottom, m_grey.width(), m_grey.height());
        for (auto* glyphs : {&m_lineRaw, &m_lineSettled})
            for (auto& g : *glyphs) {
                g.top = std::clamp(g.top, m_lineTop, m_lineBottom - 1);
                g.bottom = std::clamp(g.bottom, g.top + 1, m_lineBottom);
            }
    }

    // Each glyph's box covers both where the engine placed it (within its word) and the ink it
    // is aligned with, when that ink lies next to it: a box may grow, never miss its glyph.
    void flushLine() {
        flushWord();
        if (m_lines.empty() || m_lineRaw.empty()) return;
        keepOwnRows();
        const int lineHeight = m_lineBottom - m_lineTop;
        // East Asian characters stand a column or two apart: no bridging there, or neighbours
        // merge into one run.
        const bool wide = std::any_of(m_lineRaw.begin(), m_lineRaw.end(), [](const PlacedGlyph& g) { return g.wide; });
        const auto spans = alignWithInk(
            m_lineRaw, inkRuns(m_grey, m_lineLeft, m_lineTop, m_lineRight, m_lineBottom, !wide), lineHeight);
        RecognizedLine& line = m_lines.back();
        for (size_t k = 0; k < m_lineSettled.size(); ++k) {
            PlacedGlyph g = m_lineSettled[k];
            if (k < spans.size() && spans[k].first < g.right + lineHeight && spans[k].second > g.left - lineHeight) {
                g.left = std::min(g.left, spans[k].first);
                g.right = std::max(g.right, spans[k].second);
            }
            const Rect box = normalised(g.left, g.top, g.right, g.bottom, m_grey.width(), m_grey.height());
            for (qsizetype i = g.begin; i < g.end; ++i) line.unitBoxes[size_t(i)] = box;
        }
        m_lineRaw.clear();
        m_lineSettled.clear();
    }

    const QImage& m_grey;
    const int m_x0, m_y0;
    std::vector<RecognizedLine> m_lines;
    std::vector<float> m_lowest;  // per line: the lowest confidence of its words
    std::vector<PlacedGlyph> m_word, m_lineRaw, m_lineSettled;
    int m_wordLeft = 0, m_wordRight = 0;
    int m_lineLeft = 0, m_lineTop = 0, m_lineRight = 0, m_lineBottom = 0;
    qsizetype m_cursor = 0;
    bool m_open = false;
};

}  // namespace

// Reads the engine's result for a part of an image of `width` x `height` whose top-left pixel is
// (x0, y0). `doubt` receives, per line, the lowest confidence of its words (0 to 1); 0 when the
// line holds glyphs too wide for the script it was read in.
void collectLines(tesseract::TessBaseAPI& api, const QImage& grey, int x0, int y0, std::vector<RecognizedLine>& out,
                  std::vector<float>* doubt) {
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return;
    LineCollector collector(grey, x0, y0);
    do {
        if (!it->Empty(RIL_SYMBOL)) collector.take(*it);
    } while (it->Next(RIL_SYMBOL));
    collector.finish(out, doubt);
}

}  // namespace qv::platform::ocr
