#include "PrivacyMaskEngine/TextRecognizer.h"

#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/TextRules.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

namespace qv::TextRecognizer {

namespace {

bool isSpaceAt(const QString& text, qsizetype i) { return TextRules::isWhitespaceOrNewline(text.at(i).unicode()); }

int characters(const QString& text, qsizetype begin, qsizetype end) {
    return TextRules::graphemeCount(QStringView(text).mid(begin, end - begin));
}

bool isTokenChar(QChar c) { return c.isLetterOrNumber(); }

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

// Same-length corrections at known vendor prefixes: each expression's capture groups mark the
// units to overwrite with the character listed for that group.
// A replacement that lower-cases the unit it stands for.
constexpr QChar kLowerCase{char16_t(0)};

struct PrefixRepair {
    QRegularExpression expression;
    std::vector<QChar> replacements;  // one per capture group
};

const std::vector<PrefixRepair>& prefixRepairs() {
    static const std::vector<PrefixRepair> repairs = [] {
        std::vector<PrefixRepair> r;
        // Google API keys: "AIza" read as "Alza", "A1za", "A|za" or "Aiza", its "A" as "4".
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])([A4])([Il1|i])za[A-Za-z0-9_\\-]{30,}")),
                     {QChar('A'), QChar('I')}});
        // JSON Web Token segments, which always begin "eyJ": the "J" read as "j", "}", "]" or
        // a stroke (already turned into "I" above).
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_\\-])ey([jIl1|}\\]])[A-Za-z0-9_\\-]{10,}")),
                     {QChar('J')}});
        // Hugging Face and npm tokens with their underscore read as a space.
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])(?:hf|npm)( )[A-Za-z0-9]{30,}")), {QChar('_')}});
        // GitHub classic tokens with their underscore read as a space.
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])gh[pousr]( )[A-Za-z0-9]{20,}")), {QChar('_')}});
        // Stripe keys with either underscore read as a space.
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])[spr]k([ _])(?:[Ll]ive|[Tt]est)([ _])[A-Za-z0-9]{16,}")),
                     {QChar('_'), QChar('_')}});
        // Stripe's mode read with a capital letter.
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])[spr]k_(L)ive_[A-Za-z0-9]{16,}")), {QChar('l')}});
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])[spr]k_(T)est_[A-Za-z0-9]{16,}")), {QChar('t')}});
        // AWS key IDs: a zero read as "@" (up to two of them).
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Z0-9])(?:AKIA|ASIA)[A-Z0-9]*(@)[A-Z0-9]*(@)?[A-Z0-9]*(?![A-Z0-9@])")),
                     {QChar('0'), QChar('0')}});
        // E-mail addresses with the at sign read as "G": a local part that begins in lower case,
        // joined by a dot, an underscore or a plus (a later part may hold a capital the reader
        // made of an "l"), then a domain ending in a dot and letters, and no at sign. (Other
        // forms, with spaces or a comma in the domain, are taken with the spans below.)
        r.push_back({QRegularExpression(QStringLiteral(
                         "(?<![A-Za-z0-9._%+\\-@])[a-z0-9%\\-]+(?:[._+][A-Za-z0-9%\\-]+)+(G)[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,}(?![A-Za-z0-9@])")),
                     {QChar('@')}});
        // The full stop before an address's top-level domain read as a comma
        // ("k.osei@acme-payments,io"): a domain after an at sign, a comma, then letters of one case.
        r.push_back({QRegularExpression(QStringLiteral(
                         "@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*(,)(?:[a-z]{2,}|[A-Z]{2,})(?![A-Za-z0-9@._%+\\-])")),
                     {QChar('.')}});
        // A zero inside a vendor's token read as "@" (up to two of them; a token never holds
        // one), where no domain follows: "npm_u8jzPde@IgxLd6…".
        r.push_back({QRegularExpression(QStringLiteral(
                         "(?<![A-Za-z0-9_])(?:npm_|gh[pousr]_|github_pat_|hf_|glpat-)(?=[A-Za-z0-9_@]{20})"
                         "[A-Za-z0-9_]*(@)[A-Za-z0-9_]+(@)?[A-Za-z0-9_]*(?![A-Za-z0-9_@.\\-])")),
                     {QChar('0'), QChar('0')}});
        // An equals sign between spaces read as a lone underscore (its lower stroke read apart as
        // a line of its own), before a value.
        r.push_back({QRegularExpression(QStringLiteral("(?<=[A-Za-z0-9]) (_) (?=[A-Za-z0-9+/]{8})")), {QChar('=')}});
        // Slack tokens with the letters of their prefix read as capitals, the "o" as "Q" or "0"
        // ("Xoxb-", "XOxp-", "XQXB-").
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])([xX])([oOQ0])([xX])([bparsBPARS])-[A-Za-z0-9\\-]{12,}")),
                     {QChar('x'), QChar('o'), QChar('x'), kLowerCase}});
        // A table's cell border or a frame glued to a token whose format asks for no letter or
        // digit before it: the border read as a stroke-like letter ("|rk_live_…" read
        // "Frk_live_…"). The letter stands apart from the token again.
        r.push_back({QRegularExpression(QStringLiteral(
                         "(?<![A-Za-z0-9])([|!\\[\\]IlL1iFET])(?=[spr]k_(?:live|test)_[A-Za-z0-9]{16}|sk-[A-Za-z0-9_\\-]{16}|"
                         "(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Z0-9])|eyJ[A-Za-z0-9_\\-]{30})")),
                     {QChar(' ')}});
        return r;
    }();
    return repairs;
}

// Rewrites every match of `expression` in `r`: `rewrite` gives, for one match, the units that
// replace it, each with the offset (inside the match) of the unit it stands for, so that the
// repaired text keeps pointing at the recognised glyphs.
using Rewrite = std::vector<std::pair<QChar, qsizetype>>;
void rewriteMatches(RepairedText& r, const QRegularExpression& expression,
                    const std::function<std::optional<Rewrite>(const QRegularExpressionMatch&)>& rewrite) {
    RepairedText out;
    qsizetype copied = 0;
    auto matches = expression.globalMatch(r.text);
    while (matches.hasNext()) {
        const auto m = matches.next();
        const auto units = rewrite(m);
        if (!units) continue;
        for (qsizetype i = copied; i < m.capturedStart(); ++i) {
            out.text.append(r.text.at(i));
            out.origin.push_back(r.origin[size_t(i)]);
        }
        for (const auto& [c, at] : *units) {
            out.text.append(c);
            out.origin.push_back(r.origin[size_t(m.capturedStart() + std::clamp<qsizetype>(at, 0, m.capturedLength() - 1))]);
        }
        copied = m.capturedEnd();
    }
    if (copied == 0) return;
    for (qsizetype i = copied; i < r.text.size(); ++i) {
        out.text.append(r.text.at(i));
        out.origin.push_back(r.origin[size_t(i)]);
    }
    r = std::move(out);
}

// A chunk of a token split off by a space that the recogniser inserted: random, with a digit or
// a capital letter after its first unit (a word of prose has neither).
bool looksRandom(QStringView chunk) {
    for (qsizetype i = 0; i < chunk.size(); ++i)
        if (chunk[i].isDigit() || (i > 0 && chunk[i].isUpper())) return true;
    return false;
}

// Repairs that change the length of the text: spaces dropped, or separators rewritten.
void repairSpans(RepairedText& r) {
    // "sk=proj-…": the hyphen after the secret-key prefix read as another stroke.
    static const QRegularExpression dashAfterSecretPrefix(
        QStringLiteral("(?<![A-Za-z0-9])sk[=~\\x{2013}\\x{2014}](?:proj|ant|svcacct)-"));
    rewriteMatches(r, dashAfterSecretPrefix, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        Rewrite u;
        const QString t = m.captured();
        for (qsizetype i = 0; i < t.size(); ++i) u.push_back({i == 2 ? QChar('-') : t.at(i), i});
        return u;
    });
    // "----- BEGIN OPENSSH PRIVATE KEY -----", or with dashes lost: a private key's boundary
    // line, read in pieces.
    // The dashes may come back as long dashes or as the ideograph "一" (U+4E00) from the
    // second reading of a doubtful line with the Chinese model.
    static const QRegularExpression keyBoundary(QStringLiteral(
        "(?<![A-Za-z0-9])[-\\x{2013}\\x{2014}\\x{4E00}]{2,} ?BEGIN ((?:[A-Z]+ )*)PRIVATE KEY(?: ?[-\\x{2013}\\x{2014}\\x{4E00}]{2,})?"));
    rewriteMatches(r, keyBoundary, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        const QString words = QStringLiteral("BEGIN ") + m.captured(1) + QStringLiteral("PRIVATE KEY");
        const qsizetype at = m.captured().indexOf(QStringLiteral("BEGIN"));
        Rewrite u;
        for (int k = 0; k < 5; ++k) u.push_back({QChar('-'), std::min<qsizetype>(k, at - 1)});
        for (qsizetype i = 0; i < words.size(); ++i) u.push_back({words.at(i), at + i});
        const qsizetype last = m.capturedLength() - 1;
        for (int k = 0; k < 5; ++k) u.push_back({QChar('-'), last});
        return u;
    });
    // "AWS SECRET ACCESS KEY=", "AWS | SECRET | KEY =": the underscores of an upper-case
    // identifier right before an assignment read as spaces or strokes.
    static const QRegularExpression spacedIdentifier(QStringLiteral(
        "(?<![A-Za-z0-9_])[A-Z][A-Z0-9_]*(?:(?: ?\\| ?| ) ?_?[A-Z][A-Z0-9_]*)+(?= ?(?:=|:))"));
    rewriteMatches(r, spacedIdentifier, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        const QString t = m.captured();
        Rewrite u;
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (c != QChar(' ') && c != QChar('|')) {
                u.push_back({c, i});
                continue;
            }
            qsizetype j = i;
            while (j < t.size() && (t.at(j) == QChar(' ') || t.at(j) == QChar('|'))) ++j;
            if (j < t.size() && t.at(j) != QChar('_')) u.push_back({QChar('_'), i});
            i = j - 1;
        }
        return u;
    });
    // An e-mail address with its at sign read as "G" where the local part has no dot
    // ("billing-supportGacme-payments.io", read also "biLLing -SUppo rtGacme- payments .IO"),
    // or with a space before the dot of its top-level domain or that dot read as a comma
    // ("priya.ramanGcontoso-Labs .io"). The first letter of a joined local part and of the
    // top-level domain may come back as a capital ("Li.weiGharbourLine-freight.Com", a dark
    // terminal at 10 and 11 pt). Without a dot in the local part the address must be
    // joined by a hyphen on one side of the "G" (a plain "wordGword.tld" is too often a name),
    // and a top-level domain that is a common file extension marks a file name, not an address.
    static const QString domainEnd = QStringLiteral(
        " ?[.,](?!(?:js|jsx|ts|tsx|md|py|rs|go|sh|txt|json|ya?ml|xml|html?|css|[ch]pp|cc|cxx|[ch]|java|kt|rb|php|cs|"
        "swift|toml|ini|conf|cfg|log|lock|sql|qml|png|jpe?g|svg|gif|pdf|so|o|a|dll|exe|zip|gz|tar|cmake|in|out)(?![A-Za-z]))"
        "(?:[a-z]{2,}|[A-Z]{2,}|[A-Z][a-z]+)(?![A-Za-z0-9@_\\-|}{\\]\\[])");  // not a piece of a longer token
    static const QRegularExpression atReadAsG(
        QStringLiteral("(?<![A-Za-z0-9._%+\\-@])(?:") +
        // a joined local part whose first piece holds a lower-case letter, any domain
        QStringLiteral("(?=[A-Za-z0-9%]*[a-z])[A-Za-z0-9][A-Za-z0-9%]*(?:[._+\\-][A-Za-z0-9%]+)+(G)[a-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*"
                       "(?:\\.[A-Za-z0-9]+(?:-[A-Za-z0-9]+)*)*") +
        domainEnd +
        // any local part, a domain joined by a hyphen
        QStringLiteral("|[a-z0-9][A-Za-z0-9%]*(G)[a-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)+(?:\\.[A-Za-z0-9]+(?:-[A-Za-z0-9]+)*)*") +
        domainEnd + QStringLiteral(")"));
    rewriteMatches(r, atReadAsG, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        const QString t = m.captured();
        const qsizetype g = (m.capturedStart(1) >= 0 ? m.capturedStart(1) : m.capturedStart(2)) - m.capturedStart();
        // The separator of the top-level domain: the last "." or ",".
        const qsizetype dot = std::max(t.lastIndexOf(QChar('.')), t.lastIndexOf(QChar(',')));
        Rewrite u;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (i == dot - 1 && t.at(i) == QChar(' ')) continue;
            u.push_back({i == g ? QChar('@') : i == dot ? QChar('.') : t.at(i), i});
        }
        return u;
    });
    // "mXBYQ0! DVbpag", "mXBYQ0 ! DVbpag": spaces read beside an exclamation mark inside a
    // value (the narrow stroke stands in the middle of its cell in monospace text), where a piece
    // on either side is random ("mXBYQ@! DVbpag", its zero read as "@", too).
    static const QRegularExpression spacedBang(
        QStringLiteral("([^\\s\"'`,;!]{3})(?: ! ?|! )([^\\s\"'`,;!]{3,})"));
    rewriteMatches(r, spacedBang, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        if (!looksRandom(m.capturedView(1)) && !looksRandom(m.capturedView(2))) return std::nullopt;
        const QString t = m.captured();
        Rewrite u;
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t.at(i) != QChar(' ')) u.push_back({t.at(i), i});
        return u;
    });
    // "helpdesk@repo rts-team.org": a space read inside an e-mail address's domain, where the
    // part before it has no top-level domain yet and the part after it ends in one.
    // Also a space read before the dot of the top-level domain ("ramanQ@contoso-Labs .io",
    // "weiG@harbourtine-freight .Com": a light-on-dark terminal at 10 and 8 pt).
    static const QRegularExpression spacedDomain(QStringLiteral(
        "@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)* (?:[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,}|\\.(?:[a-z]{2,}|[A-Z]{2,}|[A-Z][a-z]+))"
        "(?![A-Za-z0-9.\\-])"));
    rewriteMatches(r, spacedDomain, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        const QString t = m.captured();
        const qsizetype space = t.indexOf(QChar(' '));
        // "@example.com and.so" is two words, the first already whole.
        static const QRegularExpression whole(QStringLiteral("\\.[A-Za-z]{2,}$"));
        if (whole.match(t.left(space)).hasMatch()) return std::nullopt;
        Rewrite u;
        for (qsizetype i = 0; i < t.size(); ++i)
            if (i != space) u.push_back({t.at(i), i});
        return u;
    });
    // A JSON Web Token read with its "J"s as strokes ("eyJhbGci0i]IUz…", "ey] zdW…") and spaces
    // inside: every segment begins "eyJ", and a stroke inside base64url is a misread letter.
    static const QRegularExpression jsonWebToken(QStringLiteral(
        "(?<![A-Za-z0-9_\\-])ey[J\\]|}jIl1][A-Za-z0-9_\\-.\\]|}]*(?: [A-Za-z0-9_\\-.\\]|}]+)*"));
    rewriteMatches(r, jsonWebToken, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        const QString t = m.captured();
        Rewrite u;
        auto stroke = [](QChar c) { return c == QChar(']') || c == QChar('|') || c == QChar('}'); };
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (c == QChar(' ')) {
                qsizetype end = i + 1;
                while (end < t.size() && t.at(end) != QChar(' ')) ++end;
                if (!looksRandom(QStringView(t).mid(i + 1, end - i - 1))) {
                    for (qsizetype k = i; k < t.size(); ++k) u.push_back({t.at(k), k});
                    return u;
                }
                continue;  // the space was read inside the token
            }
            u.push_back({stroke(c) ? QChar('J') : c, i});
        }
        return u;
    });
    // "npm_a8Kd2Lq9 Zx4Wm7 4Q", "github_pat_1 1AB3…": spaces inside a token that a vendor's
    // prefix (or a JSON Web Token's "eyJ") begins, as long as what follows each space is random.
    // The first piece may hold a zero read as "@" ("npm_i@B3JrTAwR4y90j fljo…"), undone below;
    // a prefix may stand before a space that is its underscore.
    static const QRegularExpression prefixedToken(QStringLiteral(
        "(?<![A-Za-z0-9])(?:(?:hf|npm|gh[pousr])(?= )|sk-(?:proj-|ant-(?:api[0-9]{2}-)?|svcacct-)?|gh[pousr]_|github_pat_|glpat-|hf_|npm_|"
        "xox[bpars]-|AIza|eyJ|[spr]k_(?:live|test)_)[A-Za-z0-9_\\-.@]*(?: [A-Za-z0-9_\\-]+)+"));
    rewriteMatches(r, prefixedToken, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        const QString t = m.captured();
        const QStringList chunks = t.split(QChar(' '));
        Rewrite u;
        qsizetype at = 0;
        for (qsizetype c = 0; c < chunks.size(); ++c) {
            // A token of a fixed length ("npm_" and 36) is whole with a last chunk that is not
            // random only when that chunk brings it to exactly that length ("…FDEEtf jg").
            const bool completes = t.startsWith(QStringLiteral("npm")) && c + 1 == chunks.size() &&
                                   u.size() - 4 + chunks[c].size() == 36;
            if (c > 0 && !looksRandom(chunks[c]) && !completes) {
                // The token ends here: the rest stays as read.
                for (qsizetype i = at - 1; i < t.size(); ++i) u.push_back({t.at(i), i});
                return u;
            }
            // A prefix whose underscore was read as a space ("npm KLzdoc…", a terminal that
            // cuts the underscore off below its row) takes it back.
            static const QRegularExpression barePrefix(QStringLiteral("^(?:hf|npm|gh[pousr])$"));
            if (c == 1 && barePrefix.match(chunks[0]).hasMatch()) u.push_back({QChar('_'), at - 1});
            for (qsizetype i = 0; i < chunks[c].size(); ++i) u.push_back({chunks[c].at(i), at + i});
            at += chunks[c].size() + 1;
        }
        return u;
    });
}

}  // namespace

RepairedText repairedTokenText(const QString& text) {
    RepairedText out;
    out.text.reserve(text.size());
    out.origin.reserve(size_t(text.size()));
    const qsizetype n = text.size();
    auto isJoiner = [](QChar c) { return c == QChar('_') || c == QChar('-'); };
    // Length of the run of letters and digits that ends just before `end` / starts at `begin`.
    auto runBefore = [&](qsizetype end) {
        qsizetype k = end;
        while (k > 0 && isTokenChar(text.at(k - 1))) --k;
        return end - k;
    };
    auto runAfter = [&](qsizetype begin) {
        qsizetype k = begin;
        while (k < n && isTokenChar(text.at(k))) ++k;
        return k - begin;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QChar(' ') && i >= 2 && i + 1 < n) {
            const QChar before = text.at(i - 1), after = text.at(i + 1);
            // "sk_live_ 4eC…": a space right after an underscore or hyphen that joins two token parts.
            const bool afterJoiner = isJoiner(before) && isTokenChar(text.at(i - 2)) && isTokenChar(after);
            // "sk-proj -4f…": a space right before one.
            const bool beforeJoiner = isJoiner(after) && isTokenChar(before) && i + 2 < n && isTokenChar(text.at(i + 2));
            // "xoxb-2841937465 - 7Hq…": spaces on both sides of a hyphen, between two runs of at
            // least 3 (a lone underscore between spaces is an equals sign read so, below).
            const bool aroundJoiner = isTokenChar(before) && after == QChar('-') && i + 3 < n &&
                                      text.at(i + 2) == QChar(' ') && runBefore(i) >= 3 && runAfter(i + 3) >= 3;
            if (afterJoiner || beforeJoiner) continue;
            if (aroundJoiner) {
                out.text.append(after);
                out.origin.push_back(i + 1);
                i += 2;  // the joiner is taken and the space after it dropped
                continue;
            }
        }
        // "IUzI1" read as "|UzI1" or "J" as "}" inside a long token: a lone stroke character
        // between token characters, with at least 16 of them around it.
        if (QStringLiteral("|}{)(][!").contains(c) && i > 0 && i + 1 < n && isTokenChar(text.at(i - 1)) &&
            isTokenChar(text.at(i + 1)) && runBefore(i) + runAfter(i + 1) >= 16) {
            out.text.append(QChar('I'));
            out.origin.push_back(i);
            continue;
        }
        out.text.append(c);
        out.origin.push_back(i);
    }
    repairSpans(out);
    for (const auto& repair : prefixRepairs()) {
        auto matches = repair.expression.globalMatch(out.text);
        while (matches.hasNext()) {
            const auto m = matches.next();
            for (int g = 1; g <= m.lastCapturedIndex() && g <= int(repair.replacements.size()); ++g)
                if (m.capturedStart(g) >= 0) {
                    const QChar to = repair.replacements[size_t(g - 1)];
                    out.text[m.capturedStart(g)] = to == kLowerCase ? out.text.at(m.capturedStart(g)).toLower() : to;
                }
        }
    }
    return out;
}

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

// A finding with the line it was read on and the range of that line's text it covers.
struct Placed {
    Found found;
    size_t line = 0;
    TextRange range;
    bool overInk = false;  // a line found under another one whose box grows over its ink too
};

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

// `narrowSpaces[line]`: the spaces of that line's text that stand on no gap of ink as wide as a
// space of the font (the reader inserted them inside a token); empty when not known.
std::vector<Placed> placedFindings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                                   const std::vector<std::vector<qsizetype>>& narrowSpaces = {}) {
    std::vector<Placed> result;
    for (size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const auto& line = lines[lineIndex];
        if (line.text.isEmpty()) continue;
        // The line as read, then its repaired form. A repaired match is added when it overlaps
        // nothing found so far; it replaces what it overlaps, widened to cover all of it (a
        // token read whole only after the repair); it is dropped when a finding as read
        // already covers it.
        struct Entry {
            TextRange range;
            std::optional<Found> found;  // none: the refined box had no area
        };
        std::vector<Entry> entries;
        auto make = [&](const SensitiveTextMatch& match, TextRange range) {
            range = wholeToken(line.text, range, match.category);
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
            const Rect box = refine(line, range, matchBox && !matchBox->isNull() ? *matchBox : line.box);
            Entry e{range, std::nullopt};
            if (box.width() > 0 && box.height() > 0)
                e.found = Found{match.category, SensitiveDetector::fingerprint(match.text), box, line.confidence};
            return e;
        };
        for (const auto& match : detector.detect(line.text)) {
            const bool overlaps = std::any_of(entries.begin(), entries.end(),
                                              [&](const Entry& e) { return e.range.overlaps(match.range); });
            if (!overlaps) entries.push_back(make(match, match.range));
        }
        auto addRepaired = [&](const RepairedText& repaired, bool tokensOnly) {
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
        };
        const RepairedText repaired = repairedTokenText(line.text);
        if (repaired.text != line.text) addRepaired(repaired, false);
        // The line without the spaces that its ink does not show, repaired as above.
        if (lineIndex < narrowSpaces.size() && !narrowSpaces[lineIndex].empty()) {
            RepairedText joined;
            for (qsizetype k = 0; k < line.text.size(); ++k) {
                if (std::binary_search(narrowSpaces[lineIndex].begin(), narrowSpaces[lineIndex].end(), k)) continue;
                joined.text.append(line.text.at(k));
                joined.origin.push_back(k);
            }
            RepairedText again = repairedTokenText(joined.text);
            for (auto& o : again.origin) o = joined.origin[size_t(o)];
            // Tokens and addresses only: between digits a space that the ink hardly shows is
            // often real or a misread mark ("09 21" for a time stamp's "09:21"), and joined
            // digits would make codes out of them.
            addRepaired(again, true);
        }
        for (auto& e : entries)
            if (e.found) result.push_back({std::move(*e.found), lineIndex, e.range});
    }
    return result;
}

// --- Secrets over several lines ------------------------------------------------------------

bool isBase64Body(QStringView text) {
    qsizetype n = 0, slips = 0;
    for (const QChar c : text) {
        if (c == QChar(' ')) continue;
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QChar('+') && c != QChar('/') && c != QChar('=')) {
            // A padding "=" or a letter read as a mark ("Qg==" read "Qdg:"): one in a long line.
            if (!QStringLiteral(":;,.'`|").contains(c)) return false;
            ++slips;
        }
        ++n;
    }
    return n >= 4 && (slips == 0 || (n >= 24 && slips * 24 <= n));
}

// A piece of a random token: letters, digits and the marks of token alphabets only, with a digit
// or both letter cases; short pieces (the tail of a wrapped token) need a digit.
bool isTokenPiece(QStringView text) {
    if (text.isEmpty()) return false;
    bool digit = false, lower = false, upper = false;
    for (const QChar c : text) {
        if (c.unicode() >= 128) return false;
        if (c.isDigit()) digit = true;
        else if (c.isLower()) lower = true;
        else if (c.isUpper()) upper = true;
        else if (!QStringLiteral("_-.+/=~").contains(c)) return false;
    }
    // "=" only as padding at the end: "NAME=value" is an assignment, not a piece of a token.
    const qsizetype padding = text.indexOf(QChar('='));
    if (padding >= 0 && text.mid(padding).count(QChar('=')) != text.size() - padding) return false;
    return digit || (lower && upper && text.size() >= 8);
}

// The text with the strokes the reader makes of a token's "I", "J", "l" or "j" ("|", "}", "]",
// ")"), and the "£" it makes of a serif "f", read as letters: they do not end a piece of a token.
QString strokesAsLetters(QString text) {
    for (QChar& c : text) {
        if (QStringLiteral("|}])").contains(c)) c = QLatin1Char('I');
        else if (c == QChar(0x00A3)) c = QLatin1Char('f');
    }
    return text;
}

// The width of one character of the line (normalised), from the boxes of its glyphs.
double characterWidth(const platform::RecognizedLine& line) {
    int glyphs = 0;
    for (const Rect& b : line.unitBoxes) glyphs += !b.isNull();
    return glyphs > 0 ? line.box.width() / glyphs : line.box.width();
}

// The first unit of `line` that begins within two characters of `left` after a space (or at the
// line's start); -1 when none does.
qsizetype unitAtLeftEdge(const platform::RecognizedLine& line, double left, double character) {
    if (line.unitBoxes.size() != size_t(line.text.size())) return -1;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        const Rect& b = line.unitBoxes[size_t(i)];
        if (b.isNull() || isSpaceAt(line.text, i)) continue;
        if (std::fabs(b.minX() - left) <= 2 * character && (i == 0 || isSpaceAt(line.text, i - 1))) return i;
        if (b.minX() > left + 2 * character) break;
    }
    return -1;
}

// Whether line `b` stands right under line `a`: lower by half a line or more, its top within a
// line's height of `a`'s bottom.
bool rightUnder(const platform::RecognizedLine& a, const platform::RecognizedLine& b) {
    const double height = a.box.height();
    const double drop = a.box.minY() - b.box.maxY();  // y grows upwards
    return b.box.maxY() < a.box.maxY() - 0.5 * height && drop <= 1.0 * height;
}

// The nearest line under `above` (within a line's height) that starts at `left`; with
// `spanning`, also one that starts further left and has a word starting at `left` (an editor's
// line number read into the line of a crop, where the line above was read without its own).
std::optional<size_t> lineBelow(const std::vector<platform::RecognizedLine>& lines, size_t above, double left,
                                bool spanning = false) {
    const double character = characterWidth(lines[above]);
    std::optional<size_t> best;
    for (size_t j = 0; j < lines.size(); ++j) {
        if (j == above || lines[j].text.trimmed().isEmpty()) continue;
        const Rect& b = lines[j].box;
        if (!rightUnder(lines[above], lines[j])) continue;
        if (std::fabs(b.minX() - left) > 2 * character &&
            !(spanning && b.minX() < left && unitAtLeftEdge(lines[j], left, character) >= 0))
            continue;
        if (!best || b.maxY() > lines[*best].box.maxY()) best = j;
    }
    return best;
}

// A private key's END line right under `above` that the reader gave without some or all of the
// dashes it starts with ("END RSA PRIVATE KEY", five characters right of the block's left edge,
// with an editor's line number read as a line of its own): the line and the unit its text
// starts at, or none. The dashes it lost are ink of the key the finding must still cover.
std::optional<std::pair<size_t, qsizetype>> endLineBelow(const std::vector<platform::RecognizedLine>& lines,
                                                         size_t above, double left, double character) {
    std::optional<std::pair<size_t, qsizetype>> best;
    for (size_t j = 0; j < lines.size(); ++j) {
        const auto& line = lines[j];
        if (j == above || !rightUnder(lines[above], line) || line.unitBoxes.size() != size_t(line.text.size())) continue;
        if (best && line.box.maxY() <= lines[best->first].box.maxY()) continue;
        for (qsizetype i = 0; i < line.text.size(); ++i) {
            const Rect& b = line.unitBoxes[size_t(i)];
            if (b.isNull() || isSpaceAt(line.text, i) || (i > 0 && !isSpaceAt(line.text, i - 1))) continue;
            if (b.minX() > left + 7 * character) break;
            if (b.minX() < left - 2 * character) continue;
            QStringView rest = QStringView(line.text).mid(i);
            while (!rest.isEmpty() && QStringLiteral("-\u2013\u2014\u4e00").contains(rest.front())) rest = rest.mid(1);
            if (rest.startsWith(QLatin1String("END")) && rest.contains(QLatin1String("KEY"))) {
                best = std::pair{j, i};
                break;
            }
        }
    }
    return best;
}

// A private key's block and a token wrapped onto the next lines are one secret: the block's
// body lines (to its END line, or to the last line of base64 when that is off screen) and the
// pieces of a token that a line ended with and the next lines continue at the same left edge
// are found too, with the category of the line's finding.
// `narrowSpaces[line]`: spaces of the line's text with no gap of ink under them as wide as a
// character cell (SpaceGaps::withinCell); a wrapped token's piece runs on across them.
void acrossLines(const std::vector<platform::RecognizedLine>& lines, std::vector<Placed>& placed,
                 const std::vector<std::vector<qsizetype>>& narrowSpaces = {}) {
    const size_t found = placed.size();
    std::vector<char> taken(lines.size(), 0);
    for (const auto& p : placed) taken[p.line] = 1;
    auto add = [&](const Placed& from, size_t line, TextRange range, bool overInk = false) {
        const auto& l = lines[line];
        const auto box = l.boundingBox(range.begin, range.end);
        if (!box || box->isEmpty()) return false;
        const QString text = l.text.mid(range.begin, range.length());
        placed.push_back({Found{from.found.category, SensitiveDetector::fingerprint(text), *box, l.confidence}, line,
                          range, overInk});
        taken[line] = 1;
        return true;
    };
    for (size_t k = 0; k < found; ++k) {
        const Placed from = placed[k];
        const QString& text = lines[from.line].text;
        const QStringView matched = QStringView(text).mid(from.range.begin, from.range.length());
        if (matched.contains(QLatin1String("PRIVATE KEY")) && matched.contains(QLatin1String("BEGIN"))) {
            size_t at = from.line;
            const double left = lines[at].box.minX();
            const double character = characterWidth(lines[at]);
            for (int guard = 0; guard < 200; ++guard) {
                auto next = lineBelow(lines, at, left, true);
                QString body;
                qsizetype start = 0;
                if (next && !taken[*next]) {
                    // From the word at the block's left edge (a line number before it stays).
                    start = lines[*next].box.minX() < left - 2 * character
                                ? std::max<qsizetype>(0, unitAtLeftEdge(lines[*next], left, character))
                                : 0;
                    body = lines[*next].text.mid(start).trimmed();
                }
                bool end = body.contains(QLatin1String("END")) && body.contains(QLatin1String("KEY"));
                // Encrypted keys carry header lines ("Proc-Type: …", "DEK-Info: …") before the body.
                const bool header = body.startsWith(QLatin1String("Proc-Type:")) || body.startsWith(QLatin1String("DEK-Info:"));
                if (!end && !isBase64Body(body) && !header) {
                    const auto endLine = endLineBelow(lines, at, left, character);
                    if (!endLine || taken[endLine->first]) break;
                    next = endLine->first;
                    start = endLine->second;
                    body = lines[*next].text.mid(start).trimmed();
                    end = true;
                }
                const qsizetype begin = lines[*next].text.indexOf(body, start);
                // The END line also over the ink of its dashes, which the reader may have lost.
                if (!add(from, *next, {begin, begin + body.size()}, end)) break;
                if (end) break;
                at = *next;
            }
            continue;
        }
        // A token that runs to the end of its line: the match, or the match and the rest of its
        // unbroken run (a token's next segment begun at the row's end, ".ey", that the match
        // stopped before).
        qsizetype lastInk = text.size();
        while (lastInk > 0 && isSpaceAt(text, lastInk - 1)) --lastInk;
        const SensitiveCategory category = from.found.category;
        const bool token = category == SensitiveCategory::secretToken || category == SensitiveCategory::apiKey ||
                           category == SensitiveCategory::highEntropySecret;
        // Only long tokens wrap: a line that ends with a short code does not run on. A stroke the
        // reader made of a letter ("|" or "}" for "J" or "I") does not end a token.
        const QString rest = text.mid(from.range.end, lastInk - from.range.end);
        QString joined = strokesAsLetters(matched.toString() + rest);
        joined.removeIf([](QChar c) { return c.isSpace(); });
        const bool runsOn = from.range.end == lastInk || std::all_of(rest.begin(), rest.end(), [](QChar c) {
                                return c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral("_-.+/=~").contains(c));
                            });
        if (!token || !runsOn || joined.size() < 16 || !isTokenPiece(joined)) continue;
        size_t at = from.line;
        if (from.range.end < lastInk) add(from, at, {from.range.end, lastInk});
        const double left = lines[at].box.minX();
        // A line is wrapped where it is full: it reaches as far right as the longest line that
        // starts at its left edge, within three characters.
        const double character = characterWidth(lines[at]);
        double rightmost = 0;
        for (const auto& other : lines)
            if (std::fabs(other.box.minX() - left) <= 2 * character) rightmost = std::max(rightmost, other.box.maxX());
        if (lines[at].box.maxX() < rightmost - 3 * character) continue;
        for (int guard = 0; guard < 50; ++guard) {
            const auto next = lineBelow(lines, at, left);
            if (!next || taken[*next]) break;
            const QString& nextText = lines[*next].text;
            qsizetype begin = 0;
            while (begin < nextText.size() && isSpaceAt(nextText, begin)) ++begin;
            auto narrow = [&](qsizetype k) {
                return *next < narrowSpaces.size() && k + 1 < nextText.size() && !isSpaceAt(nextText, k + 1) &&
                       std::binary_search(narrowSpaces[*next].begin(), narrowSpaces[*next].end(), k);
            };
            qsizetype end = begin;
            while (end < nextText.size() && (!isSpaceAt(nextText, end) || narrow(end))) ++end;
            // A row as full as the token's first one, of token pieces and single spaces only, is
            // all the token (the reader put the spaces in: "…Mj QwMH0 . Qp8g…").
            qsizetype lastInk = nextText.size();
            while (lastInk > begin && isSpaceAt(nextText, lastInk - 1)) --lastInk;
            if (end < lastInk && lines[*next].box.maxX() >= rightmost - 3 * character &&
                !nextText.mid(begin, lastInk - begin).contains(QLatin1String("  "))) {
                QString row = strokesAsLetters(nextText.mid(begin, lastInk - begin));
                row.removeIf([](QChar c) { return c.isSpace(); });
                if (isTokenPiece(row)) end = lastInk;
            }
            QString piece = strokesAsLetters(nextText.mid(begin, end - begin));
            piece.removeIf([](QChar c) { return c.isSpace(); });
            if (!isTokenPiece(piece)) break;
            // The piece is all of its row: a wrapped token's rows hold nothing else. On a page of
            // short lines the token's line is the longest and counts as full; a word after the
            // piece ("worker_4 restarts at noon") shows the row is prose of its own.
            if (end != lastInk) break;
            // An editor's line number read into the token's line ("12 glpat-…") while the lines
            // under it were read without the text beside their numbers: a row of digits alone
            // there is the next line's number, not the token's tail.
            static const QRegularExpression numbered(QStringLiteral("^\\s*\\d{1,5}\\s"));
            if (numbered.match(text).hasMatch() &&
                std::all_of(nextText.begin() + begin, nextText.begin() + end, [](QChar c) { return c.isDigit(); }))
                break;
            if (!add(from, *next, {begin, end})) break;
            at = *next;
        }
    }
}

// A token that a narrow column or a table cell wrapped at its hyphens ("xoxp-2841937465-" over
// "7Hq3ZxW9-" over "1289384756-" …): no row alone is a token the detector knows. A line that
// ends with a token's piece and a hyphen, and the rows right under it at its left edge that
// continue it (each one token piece that is all of its row, on while a row ends with a hyphen or
// is as wide as the widest line at that edge), are read as one text; what the detector finds there
// that begins in the first row is a finding on each of those rows.
void wrappedAtHyphens(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                      std::vector<Placed>& placed) {
    std::vector<char> taken(lines.size(), 0);
    for (const auto& p : placed) taken[p.line] = 1;
    for (size_t first = 0; first < lines.size(); ++first) {
        const QString& text = lines[first].text;
        qsizetype lastInk = text.size();
        while (lastInk > 0 && isSpaceAt(text, lastInk - 1)) --lastInk;
        if (taken[first] || lastInk == 0 || text.at(lastInk - 1) != QLatin1Char('-')) continue;
        qsizetype wordBegin = lastInk;
        while (wordBegin > 0 && !isSpaceAt(text, wordBegin - 1)) --wordBegin;
        if (!isTokenPiece(QStringView(text).mid(wordBegin, lastInk - wordBegin))) continue;
        const double left = lines[first].box.minX(), character = characterWidth(lines[first]);
        double rightmost = 0;
        for (const auto& other : lines)
            if (std::fabs(other.box.minX() - left) <= 2 * character) rightmost = std::max(rightmost, other.box.maxX());
        // The rows: (line, begin, end) of each piece, and the joined text.
        std::vector<std::tuple<size_t, qsizetype, qsizetype>> rows{{first, wordBegin, lastInk}};
        QString joined = text.mid(wordBegin, lastInk - wordBegin);
        size_t at = first;
        for (int guard = 0; guard < 20; ++guard) {
            const auto next = lineBelow(lines, at, left);
            if (!next || taken[*next]) break;
            const QString& row = lines[*next].text;
            qsizetype begin = 0, end = row.size();
            while (begin < end && isSpaceAt(row, begin)) ++begin;
            while (end > begin && isSpaceAt(row, end - 1)) --end;
            const QStringView piece = QStringView(row).mid(begin, end - begin);
            if (piece.isEmpty() || piece.contains(QLatin1Char(' ')) || !isTokenPiece(piece)) break;
            rows.emplace_back(*next, begin, end);
            joined += piece;
            at = *next;
            const bool wraps = piece.endsWith(QLatin1Char('-')) || lines[*next].box.maxX() >= rightmost - 3 * character;
            if (!wraps) break;
        }
        if (rows.size() < 2) continue;
        const qsizetype firstLength = lastInk - wordBegin;
        // The joined text as read, else repaired as a line is (a prefix read in capitals…): the
        // match's range in the text as read.
        std::vector<SensitiveTextMatch> matches = detector.detect(joined);
        if (matches.empty()) {
            const RepairedText repaired = repairedTokenText(joined);
            for (SensitiveTextMatch m : detector.detect(repaired.text)) {
                if (m.range.isEmpty() || size_t(m.range.end) > repaired.origin.size()) continue;
                m.range = {repaired.origin[size_t(m.range.begin)], repaired.origin[size_t(m.range.end - 1)] + 1};
                matches.push_back(std::move(m));
            }
        }
        for (const auto& match : matches) {
            if (match.range.begin >= firstLength || match.range.end <= firstLength) continue;
            // Each row's share of the match.
            qsizetype offset = 0;
            for (const auto& [line, begin, end] : rows) {
                const qsizetype from = std::max(match.range.begin, offset), to = std::min(match.range.end, offset + (end - begin));
                if (from < to) {
                    const TextRange range{begin + (from - offset), begin + (to - offset)};
                    if (const auto box = lines[line].boundingBox(range.begin, range.end)) {
                        placed.push_back({Found{match.category, SensitiveDetector::fingerprint(match.text), *box,
                                                lines[line].confidence},
                                          line, range, false});
                        taken[line] = 1;
                    }
                }
                offset += end - begin;
            }
            break;
        }
    }
}

// --- Growing a finding over its ink ---------------------------------------------------------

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
    // The box as it was unless it grew (whole pixels only where it did).
    auto result = [&] {
        if (x0 == sx0 && x1 == sx1 && y0 == sy0 && y1 == sy1) return box;
        return box.united(Rect(double(x0) / W, 1 - double(y1) / H, double(x1 - x0) / W, double(y1 - y0) / H));
    };
    const int ly0 = line.box.isNull() ? y0 : std::clamp(int(std::floor((1 - line.box.maxY()) * H)), 0, H - 1);
    const int ly1 = line.box.isNull() ? y1 : std::clamp(int(std::ceil((1 - line.box.minY()) * H)), ly0 + 1, H);
    const int chars = std::max(1, characters(line.text, range.begin, range.end));
    const double pitch = double(x1 - x0) / chars;
    const double em = std::max(double(ly1 - ly0), pitch / 0.6);
    // The background: the most frequent level around the line.
    const int wy0 = std::max(0, int(std::min(y0, ly0) - em / 2)), wy1 = std::min(H, int(std::max(y1, ly1) + em / 2));
    std::array<int, 256> histogram{};
    const int hx0 = std::max(0, x0 - int(em)), hx1 = std::min(W, x1 + int(em));
    for (int y = wy0; y < wy1; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = hx0; x < hx1; ++x) ++histogram[row[x]];
    }
    const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    auto ink = [&](int x, int y) { return std::abs(int(grey.constScanLine(y)[x]) - background) > 48; };
    // Rows that hold a rule (a window's edge or a separator under the last line of a terminal):
    // an unbroken run of ink three line heights long or more, which no glyph draws. They are
    // no ink of the line's glyphs.
    std::vector<char> rule(size_t(wy1 - wy0), 0);
    for (int y = wy0; y < wy1; ++y) {
        int run = 0, longest = 0;
        for (int x = hx0; x < hx1; ++x) {
            run = ink(x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        rule[size_t(y - wy0)] = longest >= 3 * em;
    }
    auto glyphInk = [&](int x, int y) { return !rule[size_t(y - wy0)] && ink(x, y); };

    // Up and down: the run of rows with ink under the box that overlaps it most, if it is no
    // taller than a line (terminal rows stand a blank row apart: a run across it would take the
    // neighbouring lines in).
    {
        std::vector<char> rows(size_t(wy1 - wy0), 0);
        for (int y = wy0; y < wy1; ++y)
            for (int x = x0; x < x1; ++x)
                if (glyphInk(x, y)) {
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

    // Across: columns with ink in the line's own rows under the box (not a neighbour's ink that
    // an engine's box reached into).
    const int cy0 = std::max(y0, ly0), cy1 = std::min(y1, ly1) > cy0 ? std::min(y1, ly1) : y1;
    auto column = [&](int x) {
        for (int y = cy1 > cy0 ? cy0 : y0; y < cy1; ++y)
            if (glyphInk(x, y)) return true;
        return false;
    };
    int first = -1, last = -1, widest = 0;
    for (int x = x0; x < x1; ++x) {
        if (!column(x)) continue;
        if (last >= 0) widest = std::max(widest, x - last - 1);
        if (first < 0) first = x;
        last = x;
    }
    if (first < 0) return result();
    int reach = int(std::min(std::max(1.5 * widest + 1, 2.0), 0.7 * pitch));
    // Narrower than the gaps at the line's own word spaces, where it has any.
    if (wordGap > 0) reach = std::min(reach, wordGap - 1);
    const QString& text = line.text;
    const bool openRight = range.end >= text.size() || isSpaceAt(text, range.end);
    const bool openLeft = range.begin <= 0 || isSpaceAt(text, range.begin - 1);
    // A window's edge beside a line that fills its row: ink from half a line above to half a
    // line below, which no glyph draws. The run stops there.
    auto edge = [&](int x) {
        for (int y = wy0; y < wy1; ++y)
            if (!ink(x, y)) return false;
        return true;
    };
    if (openRight) {
        int x = last + 1;
        while (x < W && x - last - 1 <= reach && !edge(x)) {
            if (column(x)) last = x;
            ++x;
        }
        x1 = std::max(x1, last + 1);
    }
    if (openLeft) {
        int x = first - 1;
        while (x >= 0 && first - x - 1 <= reach && !edge(x)) {
            if (column(x)) first = x;
            --x;
        }
        x0 = std::min(x0, first);
    }
    return result();
}

// The spaces of the line's text (single spaces between two glyphs) where its ink shows no gap as
// wide as the font's space, measured as the widest run of blank columns between the middles of
// the glyphs on either side (below); and the narrowest gap of the others. The reader puts such
// spaces inside long tokens ("wJ a7 rXUtn…", "AC CESS") and after dots ("dana. smith@…"), and
// the match then stops there.
struct SpaceGaps {
    std::vector<qsizetype> narrow;  // positions in the text, ascending
    // The narrow spaces and those under 0.8 of a character whatever the line's other spaces: in
    // a row of a wrapped token (no word spaces to compare with) the space after a dot.
    std::vector<qsizetype> withinCell;
    int word = 0;                   // the narrowest gap of ink at the line's other spaces; 0: none
};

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

std::vector<Found> foundOf(std::vector<Placed>& placed) {
    std::vector<Found> result;
    result.reserve(placed.size());
    for (auto& p : placed) result.push_back(std::move(p.found));
    return result;
}

}  // namespace

std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                            const QImage& picture) {
    if (picture.isNull()) return findings(lines, detector);
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<SpaceGaps> gaps(lines.size());
    std::vector<std::vector<qsizetype>> narrowSpaces(lines.size()), withinCell(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        gaps[i] = spaceGapsOf(grey, lines[i]);
        narrowSpaces[i] = gaps[i].narrow;
        withinCell[i] = gaps[i].withinCell;
    }
    auto placed = placedFindings(lines, detector, narrowSpaces);
    wrappedAtHyphens(lines, detector, placed);
    for (auto& p : placed)
        p.found.visionRect = grownOverInk(grey, lines[p.line], p.range, p.found.visionRect, gaps[p.line].word);
    const size_t before = placed.size();
    acrossLines(lines, placed, withinCell);
    for (size_t k = before; k < placed.size(); ++k)
        if (Placed& p = placed[k]; p.overInk)
            p.found.visionRect = grownOverInk(grey, lines[p.line], p.range, p.found.visionRect, gaps[p.line].word);
    return foundOf(placed);
}

std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector) {
    auto placed = placedFindings(lines, detector);
    wrappedAtHyphens(lines, detector, placed);
    acrossLines(lines, placed);
    return foundOf(placed);
}

}  // namespace qv::TextRecognizer
