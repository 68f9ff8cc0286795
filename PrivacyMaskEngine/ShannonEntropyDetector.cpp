#include "PrivacyMaskEngine/ShannonEntropyDetector.h"

#include <QRegularExpression>

#include "PrivacyMaskEngine/DetectionSupport.h"
#include "QuillvaneModels/TextRules.h"

#include <unicode/uchar.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>

namespace qv {

namespace {

using detection::SharedRegex;

// A key naming a credential, an assignment operator and the assigned value (group 1).
//
// The key is the whole run of key characters [A-Za-z0-9_.-] around a key word; the value is 8
// or more characters up to white space, a quote, a comma or a semicolon. The longer
// operators are tried first so that "KEY:=VALUE" and "token=>VALUE" assign "VALUE" rather than
// "=VALUE" or ">VALUE". The run is matched from its start (look-behind) with the key word
// found by a look-ahead and the run taken possessively: the same matches as a lazy run around
// the key word, without the backtracking that makes long runs of key characters quadratic.
constexpr const char16_t* kAssignment =
    uR"((?i)(?<![A-Za-z0-9_\-.])(?=[A-Za-z0-9_\-.]*?(?:api[_\-]?key|secret|token|passw(?:or)?d|passwd|pwd|private[_\-]?key|access[_\-]?key|auth|credential|client[_\-]?secret|dsn|conn(?:ection)?[_\-]?string))[A-Za-z0-9_\-.]++["']?\s*(?::=|=>|=|:)\s*["'`]?([^\s"'`,;]{8,}))";

const SharedRegex& assignmentExpression() {
    static const SharedRegex expression(kAssignment, 0);
    return expression;
}

// Case-folded fragments of which every key word holds one: a line without any has no key.
const std::array<QStringView, 9> kKeyWordCues = {
    u"key", u"secret", u"token", u"passw", u"pwd", u"auth", u"credential", u"dsn", u"conn",
};

// The key characters [A-Za-z0-9_.-] as the case-insensitive expression sees them (which adds
// the long s and the Kelvin sign, whose case folds are ASCII letters).
bool isKeyCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'-' || u == u'.' || u == 0x017F || u == 0x212A;
}

// Fragments that mark a placeholder or a reference rather than a real value.
const std::array<QStringView, 25> kDenyFragments = {
    u"your", u"example", u"changeme", u"change_me", u"placeholder", u"xxxx", u"****", u"<", u">",
    u"${", u"{{", u"process.env", u"os.environ", u"getenv", u"redacted", u"dummy", u"sample",
    u"insert", u"replace", u"todo", u"null", u"undefined", u"true", u"false", u"none",
};

bool isNumberCharacter(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetterOrMark(char32_t c) {
    const uint32_t mask = U_MASK(u_charType(static_cast<UChar32>(c)));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace

std::vector<TextRange> ShannonEntropyDetector::findSecrets(QStringView text) const {
    std::vector<TextRange> out;
    const SharedRegex& expression = assignmentExpression();
    if (!expression.isValid() || text.isEmpty()) return out;
    if (!text.contains(u'=') && !text.contains(u':')) return out;
    const QString folded = detection::caseFolded(text);
    if (!detection::containsAny(folded, kKeyWordCues)) return out;

    // A match can only begin where a run of key characters begins and only when an operator
    // follows the run (after an optional quote and white space). Trying the expression at those
    // places, left to right and never inside the previous match, finds what a search from the
    // start of the line finds, at a fraction of the cost.
    const qsizetype n = text.size();
    qsizetype searchFrom = 0;
    for (qsizetype i = 0; i < n;) {
        if (!isKeyCharacter(text[i])) {
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        while (i < n && isKeyCharacter(text[i])) ++i;
        if (runStart < searchFrom) continue;
        qsizetype j = i;
        if (j < n && (text[j] == u'"' || text[j] == u'\'')) ++j;
        while (j < n && text[j].isSpace()) ++j;
        if (j >= n || (text[j] != u'=' && text[j] != u':')) continue;

        const std::optional<SharedRegex::Match> m = expression.matchAt(text, runStart);
        if (!m) continue;
        searchFrom = m->whole.end;
        const TextRange value = m->group1;
        if (value.begin < 0 || !detection::isWholeCharacterRange(text, value)) continue;
        if (isLikelySecret(text.mid(value.begin, value.length()))) out.push_back(value);
    }
    return out;
}

bool ShannonEntropyDetector::isLikelySecret(QStringView value) const {
    if (TextRules::graphemeCount(value) < minimumLength) return false;
    const QString lower = TextRules::lowercased(value);
    for (QStringView fragment : kDenyFragments)
        if (lower.contains(fragment)) return false;
    if (looksLikeNonSecret(value)) return false;
    if (characterClassCount(value) < 2) return false;
    return entropy(value) >= minimumEntropy;
}

int ShannonEntropyDetector::characterClassCount(QStringView text) {
    bool lower = false, upper = false, digit = false, other = false;
    detection::forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) {
        if (c >= U'a' && c <= U'z') lower = true;
        else if (c >= U'A' && c <= U'Z') upper = true;
        else if (c >= U'0' && c <= U'9') digit = true;
        else other = true;
    });
    return int(lower) + int(upper) + int(digit) + int(other);
}

double ShannonEntropyDetector::entropy(QStringView text) {
    if (text.isEmpty()) return 0;
    const std::vector<qsizetype> bounds = TextRules::graphemeBoundaries(text);
    const qsizetype n = static_cast<qsizetype>(bounds.size()) - 1;
    if (n <= 0) return 0;
    QHash<QStringView, int> counts;
    counts.reserve(n);
    for (qsizetype i = 0; i < n; ++i) ++counts[text.mid(bounds[i], bounds[i + 1] - bounds[i])];
    double h = 0;
    for (int count : counts) {
        const double p = double(count) / double(n);
        h -= p * std::log2(p);
    }
    return h;
}

bool ShannonEntropyDetector::looksLikeNonSecret(QStringView value) {
    if (value.startsWith(u"/") || value.startsWith(u"./") || value.startsWith(u"~/")) return true;
    // A plain web address; one with an at sign may carry credentials and is judged further.
    if (value.startsWith(u"http://") || value.startsWith(u"https://")) return !value.contains(u'@');

    bool hasNumber = false, identifierOnly = true;
    detection::forEachCodePoint(value, [&](char32_t c, qsizetype, qsizetype) {
        if (isNumberCharacter(c)) hasNumber = true;
        if (!(isLetterOrMark(c) || c == U'_' || c == U'.' || c == U'-')) identifierOnly = false;
    });
    if (!hasNumber && identifierOnly) return true;

    // A dotted name (package, module, host): at least two pieces, each starting with a letter
    // and at least two characters long.
    int pieces = 0;
    bool dottedName = true;
    for (QStringView piece : value.tokenize(u'.', Qt::SkipEmptyParts)) {
        ++pieces;
        char32_t first = piece[0].unicode();
        if (piece[0].isHighSurrogate() && piece.size() > 1 && piece[1].isLowSurrogate())
            first = QChar::surrogateToUcs4(piece[0], piece[1]);
        if (!u_isUAlphabetic(static_cast<UChar32>(first)) || TextRules::graphemeCount(piece) < 2) {
            dottedName = false;
            break;
        }
    }
    if (dottedName && pieces >= 2) return true;

    // A host name: three or more labels of lower-case letters, digits and hyphens, the last one
    // letters only (the top-level domain). Unlike the dotted name above, a label may begin with a
    // digit, as host labels may ("o4505.ingest.sentry.io", also as read with its "o" as a zero).
    static const QRegularExpression hostName(QStringLiteral("^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?){1,}\\.[a-z]{2,}$"));
    return hostName.match(value).hasMatch();
}

}  // namespace qv
