#pragma once

// Internals shared by the detectors: process-wide compiled ICU expressions with per-thread
// matchers, and character-boundary helpers over UTF-16 text. Not part of the engine's API.

#include "PrivacyMaskEngine/TextRange.h"

#include <QString>
#include <QStringView>

#include <unicode/regex.h>

#include <functional>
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
    // adversarial input ends the search for this text instead of stalling the caller.
    void forEachMatch(QStringView text, qsizetype regionBegin, qsizetype regionEnd,
                      const std::function<bool(const Match&)>& onMatch) const;
    void forEachMatch(QStringView text, const std::function<bool(const Match&)>& onMatch) const {
        forEachMatch(text, 0, text.size(), onMatch);
    }

    // The match that begins exactly at `begin`, if any (the text before `begin` stays visible
    // to look-behind). Bounded in time like forEachMatch.
    std::optional<Match> matchAt(QStringView text, qsizetype begin) const;

private:
    icu::RegexMatcher* matcher() const;

    std::unique_ptr<icu::RegexPattern> m_pattern;
    int m_slot = -1;
};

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
