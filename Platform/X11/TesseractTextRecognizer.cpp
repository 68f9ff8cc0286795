#include "Platform/X11/TesseractTextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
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

// The background of each pixel, then every pixel becomes 255 minus its distance from it, so
// text of either polarity comes out dark on white and coloured backgrounds come out white.
//
// The background of a tile is its most frequent grey level. A tile may straddle the border of
// two areas (a dark window and a grey one over it): then a row or column of the tile is flat at
// the other area's level, which covers a quarter of the tile at least. Each pixel then takes the
// level of the area it lies in: that of its column or row when they are flat, else the one its
// row holds more of. Without this, text next to the border comes out faint on grey, unread.
QImage normalisedPolarity(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
    const int bpl = int(grey.bytesPerLine());
    QImage out(w, h, QImage::Format_Grayscale8);
    std::array<int, kPolarityTile> rowFlat{}, columnFlat{}, rowLevel{};
    for (int ty = 0; ty < h; ty += kPolarityTile) {
        const int y1 = std::min(h, ty + kPolarityTile);
        for (int tx = 0; tx < w; tx += kPolarityTile) {
            const int x1 = std::min(w, tx + kPolarityTile);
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
                continue;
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
    }
    return out;
}

// True when a row of the grey image crosses no text: it may cross window borders (a few sharp
// steps) but not glyphs (many).
bool isBlankRow(const QImage& grey, int y) {
    const uchar* row = grey.constScanLine(y);
    int steps = 0;
    for (int x = 1; x < grey.width(); ++x)
        if (std::abs(int(row[x]) - int(row[x - 1])) > 48 && ++steps > 12) return false;
    return true;
}

// Splits [0, height) into up to `parts` bands, cutting only at blank rows near the even split
// points so that no line of text is cut in two.
std::vector<std::pair<int, int>> bandsOf(const QImage& grey, int parts) {
    const int h = grey.height();
    std::vector<int> cuts{0};
    if (parts > 1 && h >= 64 * parts) {
        const int reach = h / (2 * parts);
        for (int k = 1; k < parts; ++k) {
            const int target = k * h / parts;
            for (int d = 0; d <= reach; ++d) {
                const int below = target + d, above = target - d;
                int found = -1;
                if (below < h && isBlankRow(grey, below)) found = below;
                else if (above > cuts.back() && isBlankRow(grey, above)) found = above;
                if (found > cuts.back()) {
                    cuts.push_back(found);
                    break;
                }
            }
        }
    }
    cuts.push_back(h);
    std::vector<std::pair<int, int>> bands;
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
        if (cuts[i + 1] > cuts[i]) bands.emplace_back(cuts[i], cuts[i + 1] - cuts[i]);
    return bands;
}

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
std::vector<std::pair<int, int>> inkRuns(const QImage& grey, int left, int top, int right, int bottom) {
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
        if (!runs.empty() && runs.back().second >= x - 1) runs.back().second = x + 1;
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
    // East Asian characters are square and their width is known; Latin widths are not.
    const double wideWidth = 0.9 * lineHeight;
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
        const int lineHeight = lineBottom - lineTop;
        const auto spans = alignWithInk(lineRaw, inkRuns(grey, lineLeft, lineTop, lineRight, lineBottom), lineHeight);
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
            m_loadError = QStringLiteral("The text recognition models could not be loaded.");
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

QImage TesseractTextRecognizer::preprocess(const QImage& image) const {
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (m_options.normalizePolarity) grey = normalisedPolarity(grey);
    if (m_options.scale != 1.0) {
        const int w = std::max(1, int(std::lround(grey.width() * m_options.scale)));
        const int h = std::max(1, int(std::lround(grey.height() * m_options.scale)));
        grey = grey.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return grey;
}

RecognitionResult TesseractTextRecognizer::recognize(const QImage& image) {
    RecognitionResult result;
    if (!isLoaded()) {
        result.error = m_loadError;
        return result;
    }
    if (image.isNull() || image.width() < 2 || image.height() < 2) return result;
    const QImage grey = preprocess(image);
    const auto bands = bandsOf(grey, int(m_engines.size()));
    const int dpi = std::clamp(int(std::lround(96 * m_options.scale)), 70, 600);

    std::vector<std::vector<RecognizedLine>> perBand(bands.size());
    std::vector<char> failed(bands.size(), 0);  // a band the engine could not read
    const int W = grey.width(), H = grey.height();
    auto run = [&](size_t i) {
        Engine& engine = *m_engines[i];
        const auto [y0, h] = bands[i];
        std::vector<RecognizedLine> lines;
        std::vector<float> doubt;
        engine.api.SetImage(grey.constScanLine(y0), W, h, 1, int(grey.bytesPerLine()));
        engine.api.SetSourceResolution(dpi);
        if (engine.api.Recognize(nullptr) == 0) collectLines(engine.api, grey, 0, y0, lines, &doubt);
        else failed[i] = 1;
        engine.api.Clear();
        // Lines with a doubtful word (Chinese read as Latin comes back as low-confidence noise)
        // are read again on their own with the fallback languages.
        for (size_t k = 0; k < lines.size(); ++k) {
            if (!engine.fallback || doubt[k] >= m_options.fallbackBelowWordConfidence) {
                perBand[i].push_back(std::move(lines[k]));
                continue;
            }
            const Rect& b = lines[k].box;
            const int pad = std::max(4, int(std::lround(4 * m_options.scale)));
            const QRect crop = QRect(int(std::floor(b.minX() * W)) - pad, int(std::floor((1 - b.maxY()) * H)) - pad,
                                     int(std::ceil(b.width() * W)) + 2 * pad, int(std::ceil(b.height() * H)) + 2 * pad)
                                   .intersected(grey.rect());
            std::vector<RecognizedLine> again;
            if (!crop.isEmpty()) {
                engine.fallback->SetImage(grey.constScanLine(crop.top()) + crop.left(), crop.width(), crop.height(), 1,
                                          int(grey.bytesPerLine()));
                engine.fallback->SetSourceResolution(dpi);
                if (engine.fallback->Recognize(nullptr) == 0)
                    collectLines(*engine.fallback, grey, crop.left(), crop.top(), again);
                engine.fallback->Clear();
            }
            // Keep whichever reading the engines are surer of.
            float againConfidence = 0;
            for (const auto& line : again) againConfidence += line.confidence / float(again.size());
            if (again.empty() || againConfidence <= lines[k].confidence) perBand[i].push_back(std::move(lines[k]));
            else for (auto& line : again) perBand[i].push_back(std::move(line));
        }
    };
    std::vector<std::thread> workers;
    for (size_t i = 1; i < bands.size(); ++i) workers.emplace_back(run, i);
    run(0);
    for (auto& worker : workers) worker.join();
    // An unread band would look like a screen without text: report it rather than nothing found.
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
        result.error = QStringLiteral("Text recognition failed.");
        return result;
    }
    for (auto& lines : perBand)
        for (auto& line : lines) result.lines.push_back(std::move(line));
    return result;
}

}  // namespace qv::platform
