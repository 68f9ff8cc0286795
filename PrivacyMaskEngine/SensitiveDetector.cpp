#include "PrivacyMaskEngine/SensitiveDetector.h"

#include "PrivacyMaskEngine/DetectionSupport.h"
#include "QuillvaneModels/TextRules.h"

#include <QCryptographicHash>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>

namespace qv {

namespace {

using detection::SharedRegex;

enum class Validator { none, luhnOfDigits, luhnOfWhole };

// What a line must contain before a row can match at all: a cheap necessary condition checked
// before the expression runs, never a change of what the row finds.
enum class Needs { pemBoundary, vendorPrefix, tokenCue, at, tenDigits, seventeenDigitRun, fifteenDigits,
                   fifteenDigitRun, dottedDigits };

// Where a row's search tries to begin a match. `anywhere` is the expression's own search; the
// others try only the places where a match can begin and give exactly the same matches, in
// time linear in the line (a plain search would start again inside a long run of token
// characters at every position and scan the run to its end each time, or test its look-behind at
// every digit of a long run of digits).
enum class Starts { anywhere, emailRuns, tokenRuns, numberStarts };

struct RowSpec {
    const char* name;  // for the log, when the row reaches its time limit
    SensitiveCategory category;
    const char16_t* pattern;
    Validator validator;
    Needs needs;
    Starts starts = Starts::anywhere;
};

// Vendor token formats, tried in this order, each with the literal prefixes its vendor
// publishes (the vendor row runs only on lines that hold one of them). Character classes are
// ASCII and everything is case-sensitive.
struct VendorTokenFormat {
    const char* kind;
    const char16_t* pattern;
    std::array<QStringView, 5> prefixes;  // unused entries are empty
};
const std::array<VendorTokenFormat, 10> kVendorTokenFormats = {{
    {"OpenAI and Anthropic secret keys, with OpenAI's project (proj-) or service-account "
     "(svcacct-) or Anthropic's (ant-, then an API version such as api03-) sub-prefix",
     uR"((?<![A-Za-z0-9])sk-(?:proj-|ant-(?:api[0-9]{2}-)?|svcacct-)?[A-Za-z0-9_\-]{16,})", {u"sk-"}},
    {"GitHub personal access (ghp_), OAuth (gho_), user-to-server (ghu_), server-to-server (ghs_) "
     "and refresh (ghr_) tokens",
     uR"((?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20,})", {u"ghp_", u"gho_", u"ghu_", u"ghs_", u"ghr_"}},
    {"GitHub fine-grained personal access tokens", uR"(github_pat_[A-Za-z0-9_]{20,})", {u"github_pat_"}},
    {"AWS access key IDs, long-term (AKIA) and temporary (ASIA)",
     uR"((?<![A-Z0-9])(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Z0-9]))", {u"AKIA", u"ASIA"}},
    {"Google API keys", uR"(AIza[A-Za-z0-9\-_]{30,})", {u"AIza"}},
    {"Slack bot (xoxb-), user (xoxp-), workspace access (xoxa-), refresh (xoxr-) and session (xoxs-) tokens",
     uR"(xox[bpars]-[A-Za-z0-9\-]{12,})", {u"xoxb-", u"xoxp-", u"xoxa-", u"xoxr-", u"xoxs-"}},
    {"Stripe secret (sk_), publishable (pk_) and restricted (rk_) keys, live or test mode",
     uR"((?<![A-Za-z0-9])(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{16,})", {u"_live_", u"_test_"}},
    {"GitLab personal access tokens", uR"(glpat-[A-Za-z0-9_\-]{20,})", {u"glpat-"}},
    {"Hugging Face access tokens", uR"(hf_[A-Za-z0-9]{30,})", {u"hf_"}},
    {"npm access tokens", uR"(npm_[A-Za-z0-9]{36})", {u"npm_"}},
}};

const QString& vendorTokenPattern() {
    static const QString pattern = [] {
        QStringList alternatives;
        for (const VendorTokenFormat& f : kVendorTokenFormats) alternatives.append(QString::fromUtf16(f.pattern));
        return QStringLiteral("(?:") + alternatives.join(u'|') + QStringLiteral(")");
    }();
    return pattern;
}

bool holdsVendorPrefix(QStringView text) {
    for (const VendorTokenFormat& f : kVendorTokenFormats)
        for (QStringView prefix : f.prefixes)
            if (!prefix.isEmpty() && detection::indexOf(text, prefix) >= 0) return true;
    return false;
}

// The pattern table, in the order the rows run. Character classes are ASCII unless a pattern
// uses \d or \s, which are Unicode-aware in ICU.
const std::array<RowSpec, 9> kRows = {{
    // PEM private keys: the RFC 7468 pre-encapsulation boundary with the "PRIVATE KEY" label,
    // optionally qualified by capital words (RSA, EC, DSA, OPENSSH, ENCRYPTED, ...).
    {"private-key boundary", SensitiveCategory::apiKey, uR"(-----BEGIN (?:[A-Z]+ )*PRIVATE KEY-----)", Validator::none,
     Needs::pemBoundary},

    // Vendor tokens: one expression made of the formats below (nullptr here).
    {"vendor token", SensitiveCategory::apiKey, nullptr, Validator::none, Needs::vendorPrefix},

    // JSON Web Tokens, a lone Base64url JSON segment, RFC 6750 bearer credentials.
    {"web token", SensitiveCategory::secretToken,
     uR"((?:eyJ[A-Za-z0-9_\-]{10,}+\.eyJ[A-Za-z0-9_\-]{10,}+(?:\.[A-Za-z0-9_\-]+)?|(?<![A-Za-z0-9_\-])eyJ[A-Za-z0-9_\-]{30,}|Bearer\s+[A-Za-z0-9\-._~+/]{20,}=*))",
     Validator::none, Needs::tokenCue, Starts::tokenRuns},

    // E-mail addresses.
    {"e-mail", SensitiveCategory::email, uR"([A-Za-z0-9._%+\-]++@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", Validator::none,
     Needs::at, Starts::emailRuns},

    // Mainland China mobile numbers and North American numbers.
    {"phone", SensitiveCategory::phone,
     uR"((?:(?<!\d)(?:\+?86[\s\-]?)?1[3-9]\d[\s\-]?\d{4}[\s\-]?\d{4}(?!\d)|(?<![\d\-.])(?:\+?1[\s\-.]?)?\(?\d{3}\)?[\s\-.]\d{3}[\s\-.]\d{4}(?!\d)))",
     Validator::none, Needs::tenDigits, Starts::numberStarts},

    // Chinese resident identity numbers (18 characters).
    {"identity number", SensitiveCategory::cardOrID,
     uR"((?<!\d)[1-9]\d{5}(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])\d{3}[\dXx](?!\d))",
     Validator::none, Needs::seventeenDigitRun, Starts::numberStarts},

    // Card numbers written in groups (4-4-4-4, or 4-6-5 for 15-digit cards).
    {"grouped card", SensitiveCategory::cardOrID,
     uR"((?:(?<!\d)(?:\d{4}[\s\-]){3}\d{4}(?!\d)|(?<!\d)3[47]\d{2}[\s\-]\d{6}[\s\-]\d{5}(?!\d)))",
     Validator::luhnOfDigits, Needs::fifteenDigits, Starts::numberStarts},

    // Ungrouped card numbers of 15 to 19 digits with a known leading pair.
    {"card", SensitiveCategory::cardOrID, uR"((?<!\d)(?:2[2-7]|3[47]|4\d|5[1-5]|6[25])\d{13,17}(?!\d))",
     Validator::luhnOfWhole, Needs::fifteenDigitRun, Starts::numberStarts},

    // Dotted IPv4 addresses.
    {"IPv4 address", SensitiveCategory::ipAddress,
     uR"((?<!\d)(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(?!\d))",
     Validator::none, Needs::dottedDigits, Starts::numberStarts},
}};

// One-time codes: a number of 4 to 8 digits near a cue (English or Chinese), then the digits
// themselves within that context.
constexpr const char16_t* kOtpContext =
    uR"((?:\b\d{4,8}\b(?=.{0,28}\b(?:OTP|verification|verify|passcode|one-time)\b)|\b\d{4,8}\b(?=\s+is\s+your\b[^.\n]{0,24}\bcode\b)|\b(?:OTP|verification\s+code|security\s+code|login\s+code|passcode|one-time\s+(?:pass)?code|your\s+code)\b[^0-9\n]{0,16}?\b\d{4,8}\b|\bcode\s*(?:is|:)\s*\d{4,8}\b|(?:验证码|校验码|动态码|安全码)[\s：:是为]*\d{4,8}))";
constexpr const char16_t* kOtpDigits = uR"(\d{4,8})";

struct CompiledRow {
    const RowSpec* spec;
    std::unique_ptr<SharedRegex> regex;
};

const std::vector<CompiledRow>& compiledRows() {
    static const std::vector<CompiledRow> rows = [] {
        std::vector<CompiledRow> out;
        for (const RowSpec& spec : kRows) {
            const char16_t* pattern =
                spec.pattern ? spec.pattern : reinterpret_cast<const char16_t*>(vendorTokenPattern().utf16());
            auto regex = std::make_unique<SharedRegex>(pattern, 0);
            if (regex->isValid()) out.push_back({&spec, std::move(regex)});
        }
        return out;
    }();
    return rows;
}

struct OtpExpressions {
    SharedRegex context{kOtpContext, UREGEX_CASE_INSENSITIVE};
    SharedRegex digits{kOtpDigits, 0};
    bool valid() const { return context.isValid() && digits.isValid(); }
};
const OtpExpressions& otpExpressions() {
    static const OtpExpressions expressions;
    return expressions;
}

// Case-folded cues of the one-time-code context expression; each alternative needs one.
const std::array<QStringView, 8> kOtpCues = {
    u"otp", u"verif", u"code", u"one-time", u"验证码", u"校验码", u"动态码", u"安全码",
};

struct LineTraits {
    detection::DigitProfile digits;
    int dots = 0;
    bool at = false;

    explicit LineTraits(QStringView text) : digits(detection::digitProfile(text)) {
        for (QChar c : text) {
            if (c == u'@') at = true;
            else if (c == u'.') ++dots;
        }
    }
};

bool needsMet(Needs n, const LineTraits& t, QStringView text) {
    switch (n) {
    case Needs::pemBoundary: return detection::indexOf(text, u"-----BEGIN ") >= 0;
    case Needs::vendorPrefix: return holdsVendorPrefix(text);
    case Needs::tokenCue: return detection::indexOf(text, u"eyJ") >= 0 || detection::indexOf(text, u"Bearer") >= 0;
    case Needs::at: return t.at;
    case Needs::tenDigits: return t.digits.total >= 10;
    case Needs::seventeenDigitRun: return t.digits.longestRun >= 17;  // its first 17 digits are consecutive
    case Needs::fifteenDigits: return t.digits.total >= 15;
    case Needs::fifteenDigitRun: return t.digits.longestRun >= 15;
    case Needs::dottedDigits: return t.digits.total >= 4 && t.dots >= 3;
    }
    return true;
}

bool mayHoldOneTimeCode(const LineTraits& t, QStringView text) {
    if (t.digits.longestRun < 4) return false;
    const QString folded = detection::caseFolded(text);
    return detection::containsAny(folded, kOtpCues);
}

bool isEmailLocalCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'_' || u == u'%' || u == u'+' || u == u'-';
}

bool isWebTokenCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'-';
}

// The end of the run of characters accepted by `inRun` that contains position i.
template <typename InRun> qsizetype runEnd(QStringView text, qsizetype i, InRun inRun) {
    while (i < text.size() && inRun(text[i])) ++i;
    return i;
}

// E-mail addresses. The local part is taken possessively to the end of its run of local
// characters and must be followed there by "@", so every start inside one run succeeds or fails
// alike: only the first position of each run (at or after the previous match) that ends at an
// "@" is tried.
template <typename Try> bool searchEmailStarts(QStringView text, Try tryAt) {
    const qsizetype n = text.size();
    qsizetype cursor = 0;
    while (cursor < n) {
        if (!isEmailLocalCharacter(text[cursor])) {
            ++cursor;
            continue;
        }
        const qsizetype end = runEnd(text, cursor, isEmailLocalCharacter);
        if (end < n && text[end] == u'@') {
            const auto next = tryAt(cursor);  // the end of the match, none, or stop
            if (!next) return false;
            if (*next > cursor) {
                cursor = *next;
                continue;
            }
        }
        cursor = end;
    }
    return true;
}

// Code point at i (a lone surrogate as it is) and its length in code units.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype* length) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *length = 1;
    return c.unicode();
}

// A decimal digit as the expressions' \d sees it (ICU: general category Nd).
bool isDecimalDigit(char32_t c) { return c < 0x80 ? (c >= U'0' && c <= U'9') : u_isdigit(UChar32(c)); }

// True when the code point that ends right before i is a decimal digit.
bool digitBefore(QStringView text, qsizetype i) {
    if (i <= 0) return false;
    char32_t c = text[i - 1].unicode();
    if (text[i - 1].isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
        c = QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
    return isDecimalDigit(c);
}

// Phone, identity, card and IPv4 numbers. Each of these expressions begins with "(?<!\d)" (the
// phone row's second form with a stricter look-behind) and then a digit, "+" or "(": only such
// places are tried, so a long run of digits costs one attempt instead of one per digit.
template <typename Try> bool searchNumberStarts(QStringView text, Try tryAt) {
    const qsizetype n = text.size();
    for (qsizetype p = 0; p < n;) {
        qsizetype length = 1;
        const char32_t c = codePointAt(text, p, &length);
        if ((c == U'+' || c == U'(' || isDecimalDigit(c)) && !digitBefore(text, p)) {
            const auto next = tryAt(p);
            if (!next) return false;
            if (*next > p) {
                p = *next;
                continue;
            }
        }
        p += length;
    }
    return true;
}

// JSON Web Tokens and bearer credentials. A web token's first segment is taken possessively to
// the end of its run of token characters, so within one run only the first "eyJ" (at or after
// the previous match) can begin a token, and the lone-segment form needs the run's start anyway.
// A bearer credential needs white space right after "Bearer", so "Bearer" ends its run.
template <typename Try> bool searchWebTokenStarts(QStringView text, Try tryAt) {
    const qsizetype n = text.size();
    qsizetype cursor = 0;
    while (cursor < n) {
        if (!isWebTokenCharacter(text[cursor])) {
            ++cursor;
            continue;
        }
        const qsizetype end = runEnd(text, cursor, isWebTokenCharacter);
        const QStringView run = text.mid(cursor, end - cursor);
        const qsizetype eyJ = run.indexOf(u"eyJ");
        const qsizetype bearer = run.endsWith(u"Bearer") ? run.size() - 6 : -1;
        std::array<qsizetype, 2> starts = {eyJ, bearer};
        if (starts[0] < 0 || (starts[1] >= 0 && starts[1] < starts[0])) std::swap(starts[0], starts[1]);
        qsizetype resume = end;
        for (qsizetype start : starts) {
            if (start < 0) continue;
            const auto next = tryAt(cursor + start);
            if (!next) return false;
            if (*next > cursor + start) {
                resume = *next;  // a bearer credential may end inside a later run, or inside this one
                break;
            }
        }
        cursor = resume;
    }
    return true;
}

bool validate(Validator v, QStringView matched) {
    switch (v) {
    case Validator::none: return true;
    case Validator::luhnOfWhole: return SensitivePatternMatcher::passesLuhn(matched);
    case Validator::luhnOfDigits: {
        QString digits;
        digits.reserve(matched.size());
        detection::forEachCodePoint(matched, [&](char32_t c, qsizetype i, qsizetype len) {
            if (QChar::isDigit(c) || QChar::category(c) == QChar::Number_Letter ||
                QChar::category(c) == QChar::Number_Other)
                digits.append(matched.mid(i, len));
        });
        return SensitivePatternMatcher::passesLuhn(digits);
    }
    }
    return false;
}

}  // namespace

std::size_t hashValue(const SensitiveTextMatch& m) {
    std::size_t h = std::hash<int>{}(static_cast<int>(m.category));
    detail::hashCombine(h, hashValue(m.range));
    detail::hashCombine(h, qHash(m.text));
    return h;
}

bool SensitivePatternMatcher::passesLuhn(QStringView text) {
    if (text.isEmpty()) return false;
    int sum = 0;
    int place = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i, ++place) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
        int d = c - u'0';
        if (place % 2 == 1) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
    }
    return place >= 13 && sum % 10 == 0;
}

std::vector<SensitiveTextMatch> SensitivePatternMatcher::findMatches(QStringView text) const {
    detection::AcceptedRanges accepted;
    return findMatches(text, accepted);
}

std::vector<SensitiveTextMatch> SensitivePatternMatcher::findMatches(QStringView text,
                                                                     detection::AcceptedRanges& accepted) const {
    std::vector<SensitiveTextMatch> out;
    if (text.isEmpty() || enabledCategories.empty()) return out;
    const LineTraits traits(text);
    auto accept = [&](SensitiveCategory category, const TextRange& range, QStringView matched) {
        if (accepted.overlaps(range)) return;
        accepted.insert(range);
        out.push_back({category, range, matched.toString()});
    };

    for (const CompiledRow& row : compiledRows()) {
        const RowSpec& spec = *row.spec;
        if (!enabledCategories.contains(spec.category) || !needsMet(spec.needs, traits, text)) continue;
        auto consider = [&](const SharedRegex::Match& m) {
            if (!detection::isWholeCharacterRange(text, m.whole)) return;
            const QStringView matched = text.mid(m.whole.begin, m.whole.length());
            if (!validate(spec.validator, matched)) return;
            accept(spec.category, m.whole, matched);
        };
        bool complete = true;
        if (spec.starts == Starts::anywhere || detection::plainSearchesOnThisThread()) {
            complete = row.regex->forEachMatch(text, [&](const SharedRegex::Match& m) {
                consider(m);
                return true;
            });
        } else {
            // Tries the expression where a match can begin; returns the match's end (the next
            // place to look from), the start itself when nothing matched, or none when the time
            // limit ended the attempt.
            SharedRegex::Anchored anchored(*row.regex, text);
            auto tryAt = [&](qsizetype start) -> std::optional<qsizetype> {
                bool cutShort = false;
                const std::optional<SharedRegex::Match> m = anchored.at(start, &cutShort);
                if (cutShort) return std::nullopt;
                if (!m || m->whole.isEmpty()) return start;
                consider(*m);
                return m->whole.end;
            };
            switch (spec.starts) {
            case Starts::emailRuns: complete = searchEmailStarts(text, tryAt); break;
            case Starts::tokenRuns: complete = searchWebTokenStarts(text, tryAt); break;
            case Starts::numberStarts: complete = searchNumberStarts(text, tryAt); break;
            case Starts::anywhere: break;
            }
        }
        if (!complete) detection::noteSearchCutShort(spec.name, text.size());
    }

    if (enabledCategories.contains(SensitiveCategory::otpCode) && mayHoldOneTimeCode(traits, text)) {
        const OtpExpressions& otp = otpExpressions();
        if (!otp.valid()) return out;
        bool digitsComplete = true;
        const bool complete = otp.context.forEachMatch(text, [&](const SharedRegex::Match& context) {
            digitsComplete &= otp.digits.forEachMatch(text, context.whole.begin, context.whole.end,
                                                      [&](const SharedRegex::Match& d) {
                if (detection::isWholeCharacterRange(text, d.whole))
                    accept(SensitiveCategory::otpCode, d.whole, text.mid(d.whole.begin, d.whole.length()));
                return true;
            });
            return true;
        });
        if (!complete || !digitsComplete) detection::noteSearchCutShort("one-time code", text.size());
    }
    return out;
}

SensitiveDetector::SensitiveDetector(const SensitiveDetectionConfig& config)
    : config(config),
      patterns(config.enabledCategories),
      entropy(config.minimumEntropyThreshold, 16),
      keywords(config.enabledCategories.contains(SensitiveCategory::customKeyword) ? config.customKeywords
                                                                                   : QStringList{}) {}

std::vector<SensitiveTextMatch> SensitiveDetector::detect(QStringView text, DetectionReport* report) const {
    const int cutShortBefore = detection::searchesCutShortOnThisThread();
    detection::AcceptedRanges accepted;
    std::vector<SensitiveTextMatch> matches = patterns.findMatches(text, accepted);

    if (!text.isEmpty() && config.enabledCategories.contains(SensitiveCategory::highEntropySecret)) {
        for (const TextRange& r : entropy.findSecrets(text)) {
            if (accepted.overlaps(r)) continue;
            accepted.insert(r);
            matches.push_back({SensitiveCategory::highEntropySecret, r, text.mid(r.begin, r.length()).toString()});
        }
    }
    if (!text.isEmpty()) {
        for (const TextRange& r : keywords.findMatches(text)) {
            if (accepted.overlaps(r)) continue;
            accepted.insert(r);
            matches.push_back({SensitiveCategory::customKeyword, r, text.mid(r.begin, r.length()).toString()});
        }
    }
    if (report) report->searchesCutShort += detection::searchesCutShortOnThisThread() - cutShortBefore;

    if (config.ignoredFingerprints.empty()) return matches;
    std::vector<SensitiveTextMatch> kept;
    kept.reserve(matches.size());
    for (SensitiveTextMatch& m : matches)
        if (!config.ignoredFingerprints.contains(fingerprint(m.text))) kept.push_back(std::move(m));
    return kept;
}

CutShortSearchCount::CutShortSearchCount() : m_start(detection::searchesCutShortOnThisThread()) {}

int CutShortSearchCount::value() const { return detection::searchesCutShortOnThisThread() - m_start; }

QString SensitiveDetector::fingerprint(QStringView text) {
    const QString normalised = QStringLiteral("lumenfox-trace-4:") + TextRules::lowercased(TextRules::trimmed(text));
    const QByteArray digest = QCryptographicHash::hash(normalised.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex());
}

}  // namespace qv
