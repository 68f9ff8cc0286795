#pragma once

// Internals shared by the detectors: process-wide compiled ICU expressions with per-thread
// matchers, and character-boundary helpers over UTF-16 text. Not part of the engine's API.

#include "PrivacyMaskEngine/TextRange.h"

#include <QString>
#include <QStringView>

#include <unicode/regex.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::detection {

// One ICU expression compiled once per process (on first use, under a once-only
// initialisation). An expression that does not compile stays invalid for the rest of the run.
// The compiled pattern is read-only; each thread matches through its own cached matcher.
class SharedRegex {
public:
    SharedRegex(const char16_t* pattern, uint32_t flags);
    SharedRegex(const SharedRegex&) = delete;
    SharedRegex& operator=(const SharedRegex&) = delete;

    bool isValid() const { return m_pattern != nullptr; }

    struct Match {
        TextRange whole;
        TextRange group1;  // empty {-1,-1} when the expression has no group 1 or it did not take part
    };

    // Calls onMatch for each match within [regionBegin, regionEnd) of text, in order, until it
    // returns false. Each search step is bounded in time: an expression that runs away on
    // adversarial input ends the search for this text instead of stalling the caller. Returns
    // false when the time limit (or another matching failure) ended the search early, true when
    // it ran to the end or onMatch stopped it.
    bool forEachMatch(QStringView text, qsizetype regionBegin, qsizetype regionEnd,
                      const std::function<bool(const Match&)>& onMatch) const;
    bool forEachMatch(QStringView text, const std::function<bool(const Match&)>& onMatch) const {
        return forEachMatch(text, 0, text.size(), onMatch);
    }

    // The match that begins exactly at `begin`, if any (the text before `begin` stays visible
    // to look-behind). Bounded in time like forEachMatch; `cutShort` (when given) is set when the
    // time limit ended the attempt.
    std::optional<Match> matchAt(QStringView text, qsizetype begin, bool* cutShort = nullptr) const;

    // Tries the expression at chosen places of one text, left to right, keeping the matcher set
    // up between tries (much cheaper than matchAt per place). The whole text stays visible to
    // look-behind. Use one at a time per expression and thread; `text` must outlive it.
    class Anchored {
    public:
        Anchored(const SharedRegex& regex, QStringView text);
        ~Anchored();
        Anchored(const Anchored&) = delete;
        Anchored& operator=(const Anchored&) = delete;

        // The match that begins exactly at `begin`, if any; `cutShort` is set when the time
        // limit ended the attempt.
        std::optional<Match> at(qsizetype begin, bool* cutShort);

    private:
        icu::RegexMatcher* m_matcher = nullptr;
        icu::UnicodeString m_input;
        qsizetype m_size = 0;
    };

private:
    icu::RegexMatcher* matcher() const;

    std::unique_ptr<icu::RegexPattern> m_pattern;
    int m_slot = -1;
};

// The ranges accepted so far for one line, which never overlap one another: the overlap test
// of a new range and the insertion are O(log n), so a line with tens of thousands of matches
// stays linearithmic.
class AcceptedRanges {
public:
    // True when r overlaps an accepted range (neither empty, each begins before the other ends).
    bool overlaps(const TextRange& r) const {
        if (r.isEmpty() || m_ranges.empty()) return false;
        auto after = m_ranges.upper_bound(r.begin);  // first accepted range beginning after r.begin
        if (after != m_ranges.end() && after->first < r.end) return true;
        if (after == m_ranges.begin()) return false;
        return std::prev(after)->second > r.begin;  // the one beginning at or before r.begin
    }
    // Records r, which must not overlap an accepted range. Empty ranges overlap nothing and are
    // not kept.
    void insert(const TextRange& r) {
        if (!r.isEmpty()) m_ranges.emplace(r.begin, r.end);
    }

private:
    std::map<qsizetype, qsizetype> m_ranges;  // begin → end
};

// A search of `row` on a line of `lineLength` code units was ended by the time limit: logged
// (row name and length only, never text) and counted on this thread.
void noteSearchCutShort(const char* row, qsizetype lineLength);
// Searches cut short on this thread since it started; callers take differences.
int searchesCutShortOnThisThread();

// Replaces, on this thread while alive, the time limit of each search step: `base` units of
// about 10,000 matching steps, plus one unit per `charactersPerExtraUnit` characters of the
// searched text (0: no allowance). The default is 40 units plus one per 100 characters. Lets a
// test reach the limit with an ordinary line.
class SearchTimeLimitOverride {
public:
    SearchTimeLimitOverride(int32_t base, qsizetype charactersPerExtraUnit);
    ~SearchTimeLimitOverride();
    SearchTimeLimitOverride(const SearchTimeLimitOverride&) = delete;
    SearchTimeLimitOverride& operator=(const SearchTimeLimitOverride&) = delete;

private:
    int32_t m_base;
    qsizetype m_charactersPerExtraUnit;
};

// Makes, on this thread while alive, every row search every position of the line with the
// expression's own search, instead of only the places where a match can begin. The results must
// be the same; a test compares the two.
class PlainSearches {
public:
    PlainSearches();
    ~PlainSearches();
    PlainSearches(const PlainSearches&) = delete;
    PlainSearches& operator=(const PlainSearches&) = delete;

private:
    bool m_previous;
};
bool plainSearchesOnThisThread();

// True when range lies inside text and neither end splits a surrogate pair: the range then
// maps back onto exactly the characters it covers.
bool isWholeCharacterRange(QStringView text, const TextRange& r);

// Position of needle in text at or after `from`, or -1: a plain code-unit search, quick for the
// short lines and needles of detection.
inline qsizetype indexOf(QStringView text, QStringView needle, qsizetype from = 0) {
    if (from < 0 || from > text.size()) return -1;
    const std::u16string_view hay(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
    const std::u16string_view pin(reinterpret_cast<const char16_t*>(needle.utf16()), std::size_t(needle.size()));
    const std::size_t at = hay.find(pin, std::size_t(from));
    return at == std::u16string_view::npos ? -1 : qsizetype(at);
}

// True when text contains any of the needles.
template <typename Needles> bool containsAny(QStringView text, const Needles& needles) {
    for (QStringView n : needles)
        if (indexOf(text, n) >= 0) return true;
    return false;
}

// Full Unicode case folding of text (the folding case-insensitive matching uses), for cheap
// "could this line match at all" checks before an expression runs.
QString caseFolded(QStringView text);

// The longest run of consecutive decimal digits (Unicode Nd) and the number of them in total.
struct DigitProfile {
    int longestRun = 0;
    int total = 0;
};
DigitProfile digitProfile(QStringView text);

// Calls f(codePoint, index, length) for each code point; a lone surrogate is passed as is.
template <typename F> void forEachCodePoint(QStringView text, F&& f) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = text[i].unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        f(c, i, len);
        i += len;
    }
}

}  // namespace qv::detection
