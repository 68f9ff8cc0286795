#include "PrivacyMaskEngine/FindingSteps.h"

// The findings of each recognised line: the detector over the text as read and over its repaired
// form, each match's box taken from the glyphs it covers and narrowed inside a word box.

#include <algorithm>
#include <cmath>
#include <optional>

namespace qv::TextRecognizer {

using steps::characters;
using steps::isSpaceAt;
using steps::Placed;

namespace {

// Digits, with the spaces and marks that group them ("+86 138 0013 8000").
bool digitsOnly(QStringView text) {
    bool digit = false;
    for (const QChar c : text) {
        if (c.isDigit()) digit = true;
        else if (!(c == QChar(' ') || c == QChar('-') || c == QChar('+') || c == QChar('(') || c == QChar(')'))) return false;
    }
    return digit;
}

// A character of East Asian text: ideographs, kana, hangul and full-width punctuation.
bool isEastAsian(QChar c) { return c.unicode() >= 0x2E80 && !(c.unicode() >= 0xD800 && c.unicode() < 0xE000); }

// The middle width of the line's East Asian letters (ideographs, kana, hangul); 0 with fewer
// than three.
double eastAsianWidth(const platform::RecognizedLine& line) {
    std::vector<double> widths;
    for (qsizetype i = 0; i < line.text.size() && i < qsizetype(line.unitBoxes.size()); ++i)
        if (isEastAsian(line.text.at(i)) && line.text.at(i).isLetter() && !line.unitBoxes[size_t(i)].isNull())
            widths.push_back(line.unitBoxes[size_t(i)].width());
    if (widths.size() < 3) return 0;
    std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
    return widths[widths.size() / 2];
}


}  // namespace

Rect refine(const platform::RecognizedLine& line, TextRange match, const Rect& box) {
    const QString& text = line.text;
    const qsizetype start = std::clamp<qsizetype>(match.begin, 0, text.size());
    const qsizetype stop = std::clamp<qsizetype>(match.end, start, text.size());
    qsizetype wordStart = start;
    while (wordStart > 0 && !isSpaceAt(text, wordStart - 1)) --wordStart;
    qsizetype wordEnd = stop;
    while (wordEnd < text.size() && !isSpaceAt(text, wordEnd)) ++wordEnd;
    if (wordStart == start && wordEnd == stop) return box;

    const auto wordBox = line.boundingBox(wordStart, wordEnd);
    if (!wordBox || wordBox->isEmpty()) return box;
    const double tolerance = std::max(wordBox->width() * 0.02, 0.002);
    if (std::fabs(box.width() - wordBox->width()) > tolerance) return box;

    const int n = characters(text, wordStart, wordEnd);
    if (n < 1) return *wordBox;
    const int p = characters(text, wordStart, start);
    const int q = characters(text, wordStart, stop);
    const double w = wordBox->width() / n;
    const double left = std::max(wordBox->minX(), wordBox->minX() + (p - 1) * w);
    const double right = std::min(wordBox->maxX(), wordBox->minX() + (q + 1) * w);
    return Rect(left, wordBox->minY(), right - left, wordBox->height());
}

namespace {

bool isTokenCategory(SensitiveCategory c) {
    return c == SensitiveCategory::apiKey || c == SensitiveCategory::secretToken ||
           c == SensitiveCategory::highEntropySecret || c == SensitiveCategory::email;
}

// A token's match grown over the token characters that follow it on the line as read. A format
// of a fixed length ("npm_" and 36 characters) stops inside a token that the reader gave a unit
// more (a glyph read as two, "rn" for "m"), and the rest of its ink would stay uncovered.
TextRange wholeToken(const QString& text, TextRange range, SensitiveCategory category) {
    if (category != SensitiveCategory::apiKey && category != SensitiveCategory::secretToken &&
        category != SensitiveCategory::highEntropySecret)
        return range;
    auto tokenUnit = [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QChar('_') || c == QChar('-');
    };
    if (range.isEmpty() || !tokenUnit(text.at(range.end - 1))) return range;
    while (range.end < text.size() && tokenUnit(text.at(range.end))) ++range.end;
    return range;
}

// The box of the glyphs under `range` of the line, where they slipped beside East Asian
// characters also over the neighbour that took their ink; none when the glyphs have no boxes.
std::optional<Rect> matchBoxOf(const platform::RecognizedLine& line, TextRange range) {
    auto matchBox = line.boundingBox(range.begin, range.end);
    // Next to East Asian characters the engine's glyphs slip by one character (a code
    // after "验证码是" given the ink one digit to the right): the match also takes the
    // box of such a neighbour on either side, so that it covers its ink either way.
    if (matchBox) {
        Rect widened = *matchBox;
        const double wide = eastAsianWidth(line);
        for (const qsizetype at : {range.begin - 1, range.end})
            if (at >= 0 && at < line.text.size() && isEastAsian(line.text.at(at)) && line.text.at(at).isLetter())
                if (const auto neighbour = line.boundingBox(at, at + 1))
                    // A neighbour given much less than an East Asian character's width
                    // was given a digit's ink instead of its own: the glyphs slipped.
                    if (wide > 0 && neighbour->width() < 0.75 * wide) widened = widened.united(*neighbour);
        // Across only: a slipped glyph also brings an East Asian glyph's height. Digits
        // all stand on the baseline at one height, so a run of them takes the height
        // most of its glyphs have.
        double bottom = matchBox->minY(), top = matchBox->maxY();
        if (widened != *matchBox && digitsOnly(QStringView(line.text).mid(range.begin, range.length()))) {
            std::vector<double> bottoms, tops;
            for (qsizetype i = range.begin; i < range.end; ++i)
                if (!line.unitBoxes[size_t(i)].isNull()) {
                    bottoms.push_back(line.unitBoxes[size_t(i)].minY());
                    tops.push_back(line.unitBoxes[size_t(i)].maxY());
                }
            if (bottoms.size() >= 3) {
                std::nth_element(bottoms.begin(), bottoms.begin() + std::ptrdiff_t(bottoms.size() / 2), bottoms.end());
                std::nth_element(tops.begin(), tops.begin() + std::ptrdiff_t(tops.size() / 2), tops.end());
                bottom = bottoms[bottoms.size() / 2];
                top = tops[tops.size() / 2];
            }
        }
        matchBox = Rect(widened.minX(), bottom, widened.width(), std::max(0.0, top - bottom));
    }
    return matchBox;
}

// The findings of one line so far, each with the range of the line's text it covers.
class LineEntries {
public:
    LineEntries(const platform::RecognizedLine& line, const SensitiveDetector& detector) : line(line), detector(detector) {}

    // The matches in the line as read, apart from each other.
    void addAsRead() {
        for (const auto& match : detector.detect(line.text)) {
            const bool overlaps = std::any_of(entries.begin(), entries.end(),
                                              [&](const Entry& e) { return e.range.overlaps(match.range); });
            if (!overlaps) entries.push_back(make(match, match.range));
        }
    }

    // A repaired match is added when it overlaps nothing found so far; it replaces what it
    // overlaps, widened to cover all of it (a token read whole only after the repair); it is
    // dropped when a finding as read already covers it.
    void addRepaired(const RepairedText& repaired, bool tokensOnly) {
        for (const auto& match : detector.detect(repaired.text)) {
            if (match.range.isEmpty() || match.range.end > qsizetype(repaired.origin.size())) continue;
            if (tokensOnly && !isTokenCategory(match.category)) continue;
            TextRange range{repaired.origin[size_t(match.range.begin)], repaired.origin[size_t(match.range.end - 1)] + 1};
            bool covers = true, overlaps = false, inside = false;
            for (const auto& e : entries)
                if (e.range.overlaps(range)) {
                    overlaps = true;
                    covers = covers && range.begin <= e.range.begin && e.range.end <= range.end &&
                             range.length() > e.range.length();
                    inside = inside || (e.range.begin <= range.begin && range.end <= e.range.end);
                }
            // Already found as read, at least as wide: nothing to add.
            if (inside) continue;
            // Found as read in part (a quote read into a value, the token's first half): the
            // finding widens to both.
            if (overlaps && !covers)
                for (const auto& e : entries)
                    if (e.range.overlaps(range))
                        range = TextRange{std::min(range.begin, e.range.begin), std::max(range.end, e.range.end)};
            auto first = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.range.overlaps(range); });
            const auto at = first - entries.begin();
            std::erase_if(entries, [&](const Entry& e) { return e.range.overlaps(range); });
            entries.insert(entries.begin() + std::min<std::ptrdiff_t>(at, std::ptrdiff_t(entries.size())), make(match, range));
        }
    }

    void appendTo(std::vector<Placed>& result, size_t lineIndex) {
        for (auto& e : entries)
            if (e.found) result.push_back({std::move(*e.found), lineIndex, e.range});
    }

private:
    struct Entry {
        TextRange range;
        std::optional<Found> found;  // none: the refined box had no area
    };

    Entry make(const SensitiveTextMatch& match, TextRange range) const {
        range = wholeToken(line.text, range, match.category);
        const auto matchBox = matchBoxOf(line, range);
        const Rect box = refine(line, range, matchBox && !matchBox->isNull() ? *matchBox : line.box);
        Entry e{range, std::nullopt};
        if (box.width() > 0 && box.height() > 0)
            e.found = Found{match.category, SensitiveDetector::fingerprint(match.text), box, line.confidence};
        return e;
    }

    const platform::RecognizedLine& line;
    const SensitiveDetector& detector;
    std::vector<Entry> entries;
};

// The line without the spaces at `narrow` (ascending), repaired, its origins in the line's text.
RepairedText repairedWithout(const QString& text, const std::vector<qsizetype>& narrow) {
    RepairedText joined;
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (std::binary_search(narrow.begin(), narrow.end(), k)) continue;
        joined.text.append(text.at(k));
        joined.origin.push_back(k);
    }
    RepairedText again = repairedTokenText(joined.text);
    for (auto& o : again.origin) o = joined.origin[size_t(o)];
    return again;
}

}  // namespace

namespace steps {

// `narrowSpaces[line]`: the spaces of that line's text that stand on no gap of ink as wide as a
// space of the font (the reader inserted them inside a token); empty when not known.
std::vector<Placed> placedFindings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                                   const std::vector<std::vector<qsizetype>>& narrowSpaces) {
    std::vector<Placed> result;
    for (size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const auto& line = lines[lineIndex];
        if (line.text.isEmpty()) continue;
        // The line as read, then its repaired form.
        LineEntries entries(line, detector);
        entries.addAsRead();
        const RepairedText repaired = repairedTokenText(line.text);
        if (repaired.text != line.text) entries.addRepaired(repaired, false);
        // The line without the spaces that its ink does not show, repaired as above.
        // Tokens and addresses only: between digits a space that the ink hardly shows is
        // often real or a misread mark ("09 21" for a time stamp's "09:21"), and joined
        // digits would make codes out of them.
        if (lineIndex < narrowSpaces.size() && !narrowSpaces[lineIndex].empty())
            entries.addRepaired(repairedWithout(line.text, narrowSpaces[lineIndex]), true);
        entries.appendTo(result, lineIndex);
    }
    return result;
}

}  // namespace steps

}  // namespace qv::TextRecognizer
