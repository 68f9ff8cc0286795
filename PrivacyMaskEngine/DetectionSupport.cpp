#include "PrivacyMaskEngine/DetectionSupport.h"

#include "QuillvaneModels/Logging.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace qv::detection {

namespace {
std::atomic<int> g_nextSlot{0};

// ICU's time limit of one search step, in its units of about 10,000 matching steps (roughly a
// millisecond): a base for ordinary lines plus an allowance that grows with the line, so that a
// row whose cost is linear in the line never reaches it, even on a line of 100,000 characters
// that it must scan whole, while a search that runs away (quadratic or worse) still stops.
struct TimeLimit {
    int32_t base = 40;
    qsizetype charactersPerExtraUnit = 100;  // 100 matching steps per character
};
thread_local TimeLimit t_timeLimit;

int32_t searchTimeLimit(qsizetype length) {
    const TimeLimit& l = t_timeLimit;
    const qsizetype extra = l.charactersPerExtraUnit > 0 ? length / l.charactersPerExtraUnit : 0;
    return l.base + int32_t(std::min<qsizetype>(extra, 1 << 20));
}

void limitSearchTime(icu::RegexMatcher& m, qsizetype length) {
    UErrorCode status = U_ZERO_ERROR;
    m.setTimeLimit(searchTimeLimit(length), status);
}

thread_local int t_searchesCutShort = 0;
thread_local bool t_plainSearches = false;

const icu::UnicodeString& emptyInput() {
    static const icu::UnicodeString empty;
    return empty;
}
}  // namespace

SharedRegex::SharedRegex(const char16_t* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, parseError, status));
    if (U_SUCCESS(status) && compiled) {
        m_pattern = std::move(compiled);
        m_slot = g_nextSlot.fetch_add(1);
    }
}

icu::RegexMatcher* SharedRegex::matcher() const {
    thread_local std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    if (static_cast<int>(matchers.size()) <= m_slot) matchers.resize(m_slot + 1);
    std::unique_ptr<icu::RegexMatcher>& slot = matchers[m_slot];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(m_pattern->matcher(status));
        if (U_FAILURE(status) || !slot) {
            slot.reset();
            return nullptr;
        }
    }
    return slot.get();
}

void noteSearchCutShort(const char* row, qsizetype lineLength) {
    ++t_searchesCutShort;
    qCWarning(lcAutoRedaction).noquote()
        << QStringLiteral("Detection row \"%1\" reached its time limit on a line of %2 characters; the rest of the line "
                          "was not searched by it")
               .arg(QLatin1String(row))
               .arg(lineLength);
}

int searchesCutShortOnThisThread() { return t_searchesCutShort; }

PlainSearches::PlainSearches() : m_previous(t_plainSearches) { t_plainSearches = true; }
PlainSearches::~PlainSearches() { t_plainSearches = m_previous; }
bool plainSearchesOnThisThread() { return t_plainSearches; }

SearchTimeLimitOverride::SearchTimeLimitOverride(int32_t base, qsizetype charactersPerExtraUnit)
    : m_base(t_timeLimit.base), m_charactersPerExtraUnit(t_timeLimit.charactersPerExtraUnit) {
    t_timeLimit = {std::max<int32_t>(base, 1), charactersPerExtraUnit};
}

SearchTimeLimitOverride::~SearchTimeLimitOverride() { t_timeLimit = {m_base, m_charactersPerExtraUnit}; }

SharedRegex::Anchored::Anchored(const SharedRegex& regex, QStringView text) : m_size(text.size()) {
    if (!regex.m_pattern || text.isEmpty() || text.size() > INT32_MAX) return;
    m_matcher = regex.matcher();
    if (!m_matcher) return;
    // A read-only alias of the caller's buffer; the matcher is detached from it in the destructor.
    m_input.setTo(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    m_matcher->reset(m_input);
    limitSearchTime(*m_matcher, text.size());
}

SharedRegex::Anchored::~Anchored() {
    if (m_matcher) m_matcher->reset(emptyInput());
}

std::optional<SharedRegex::Match> SharedRegex::Anchored::at(qsizetype begin, bool* cutShort) {
    *cutShort = false;
    if (!m_matcher || begin < 0 || begin >= m_size) return std::nullopt;
    icu::RegexMatcher& m = *m_matcher;
    UErrorCode status = U_ZERO_ERROR;
    // Resets to the whole text (so look-behind sees what lies before `begin`) and restarts the
    // time limit for this attempt.
    const bool matched = m.lookingAt(static_cast<int64_t>(begin), status);
    if (U_FAILURE(status)) {
        *cutShort = status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW;
        return std::nullopt;
    }
    if (!matched) return std::nullopt;
    Match match;
    match.whole = {m.start(status), m.end(status)};
    match.group1 = {-1, -1};
    if (m.groupCount() >= 1) {
        const int32_t gs = m.start(1, status), ge = m.end(1, status);
        if (U_SUCCESS(status) && gs >= 0) match.group1 = {gs, ge};
    }
    if (U_FAILURE(status)) return std::nullopt;
    return match;
}

std::optional<SharedRegex::Match> SharedRegex::matchAt(QStringView text, qsizetype begin, bool* cutShort) const {
    if (cutShort) *cutShort = false;
    if (!m_pattern || begin < 0 || begin >= text.size() || text.size() > INT32_MAX) return std::nullopt;
    icu::RegexMatcher* matcherPtr = matcher();
    if (!matcherPtr) return std::nullopt;
    icu::RegexMatcher& m = *matcherPtr;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    m.reset(input);
    limitSearchTime(m, text.size());
    m.region(static_cast<int64_t>(begin), static_cast<int64_t>(text.size()), status);
    m.useTransparentBounds(true);
    std::optional<Match> result;
    if (U_SUCCESS(status) && m.lookingAt(status) && U_SUCCESS(status)) {
        Match match;
        match.whole = {m.start(status), m.end(status)};
        match.group1 = {-1, -1};
        if (m.groupCount() >= 1) {
            const int32_t gs = m.start(1, status), ge = m.end(1, status);
            if (U_SUCCESS(status) && gs >= 0) match.group1 = {gs, ge};
        }
        if (U_SUCCESS(status)) result = match;
    }
    if (U_FAILURE(status) && cutShort) *cutShort = true;
    m.useTransparentBounds(false);
    m.reset(emptyInput());
    return result;
}

bool SharedRegex::forEachMatch(QStringView text, qsizetype regionBegin, qsizetype regionEnd,
                               const std::function<bool(const Match&)>& onMatch) const {
    if (!m_pattern || text.isEmpty()) return true;
    regionBegin = std::clamp<qsizetype>(regionBegin, 0, text.size());
    regionEnd = std::clamp<qsizetype>(regionEnd, regionBegin, text.size());
    if (text.size() > INT32_MAX) return false;
    icu::RegexMatcher* matcherPtr = matcher();
    if (!matcherPtr) return false;
    icu::RegexMatcher& m = *matcherPtr;
    UErrorCode status = U_ZERO_ERROR;

    // A read-only alias of the caller's buffer; the matcher is detached from it before return.
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
    m.reset(input);
    limitSearchTime(m, regionEnd - regionBegin);
    m.region(static_cast<int64_t>(regionBegin), static_cast<int64_t>(regionEnd), status);
    const bool hasGroup = m.groupCount() >= 1;
    while (U_SUCCESS(status) && m.find(status) && U_SUCCESS(status)) {
        Match match;
        match.whole = {m.start(status), m.end(status)};
        match.group1 = {-1, -1};
        if (hasGroup) {
            const int32_t gs = m.start(1, status), ge = m.end(1, status);
            if (U_SUCCESS(status) && gs >= 0) match.group1 = {gs, ge};
        }
        if (U_FAILURE(status) || !onMatch(match)) break;
    }
    m.reset(emptyInput());
    return U_SUCCESS(status);
}

QString caseFolded(QStringView text) {
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) { ascii = false; break; }
    }
    if (ascii) {
        QString out(text.size(), Qt::Uninitialized);
        QChar* d = out.data();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            d[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        }
        return out;
    }
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    u.foldCase();
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

DigitProfile digitProfile(QStringView text) {
    DigitProfile p;
    int run = 0;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) {
        const bool digit = c < 0x80 ? (c >= U'0' && c <= U'9') : QChar::isDigit(c);
        if (digit) {
            ++p.total;
            p.longestRun = std::max(p.longestRun, ++run);
        } else {
            run = 0;
        }
    });
    return p;
}

bool isWholeCharacterRange(QStringView text, const TextRange& r) {
    if (r.begin < 0 || r.end < r.begin || r.end > text.size()) return false;
    auto splits = [&](qsizetype i) {
        return i > 0 && i < text.size() && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate();
    };
    return !splits(r.begin) && !splits(r.end);
}

}  // namespace qv::detection
