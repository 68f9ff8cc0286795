#include "PrivacyMaskEngine/TextRecognizer.h"

// Token repair: the recogniser's usual slips inside credential tokens undone, each repaired unit
// pointing back at the recognised unit it came from.

#include "QuillvaneModels/TextRules.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <optional>

namespace qv::TextRecognizer {

namespace {

bool isTokenChar(QChar c) { return c.isLetterOrNumber(); }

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

// "sk=proj-…": the hyphen after the secret-key prefix read as another stroke.
void repairDashAfterSecretPrefix(RepairedText& r) {
    static const QRegularExpression dashAfterSecretPrefix(
        QStringLiteral("(?<![A-Za-z0-9])sk[=~\\x{2013}\\x{2014}](?:proj|ant|svcacct)-"));
    rewriteMatches(r, dashAfterSecretPrefix, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        Rewrite u;
        const QString t = m.captured();
        for (qsizetype i = 0; i < t.size(); ++i) u.push_back({i == 2 ? QChar('-') : t.at(i), i});
        return u;
    });
}

// "----- BEGIN OPENSSH PRIVATE KEY -----", or with dashes lost: a private key's boundary
// line, read in pieces.
// The dashes may come back as long dashes or as the ideograph "一" (U+4E00) from the
// second reading of a doubtful line with the Chinese model.
void repairKeyBoundary(RepairedText& r) {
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
}

// "AWS SECRET ACCESS KEY=", "AWS | SECRET | KEY =": the underscores of an upper-case
// identifier right before an assignment read as spaces or strokes.
void repairSpacedIdentifier(RepairedText& r) {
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
}

// An e-mail address with its at sign read as "G" where the local part has no dot
// ("billing-supportGacme-payments.io", read also "biLLing -SUppo rtGacme- payments .IO"),
// or with a space before the dot of its top-level domain or that dot read as a comma
// ("priya.ramanGcontoso-Labs .io"). The first letter of a joined local part and of the
// top-level domain may come back as a capital ("Li.weiGharbourLine-freight.Com", a dark
// terminal at 10 and 11 pt). Without a dot in the local part the address must be
// joined by a hyphen on one side of the "G" (a plain "wordGword.tld" is too often a name),
// and a top-level domain that is a common file extension marks a file name, not an address.
void repairAtReadAsG(RepairedText& r) {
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
}

// "mXBYQ0! DVbpag", "mXBYQ0 ! DVbpag": spaces read beside an exclamation mark inside a
// value (the narrow stroke stands in the middle of its cell in monospace text), where a piece
// on either side is random ("mXBYQ@! DVbpag", its zero read as "@", too).
void repairSpacedBang(RepairedText& r) {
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
}

// "helpdesk@repo rts-team.org": a space read inside an e-mail address's domain, where the
// part before it has no top-level domain yet and the part after it ends in one.
// Also a space read before the dot of the top-level domain ("ramanQ@contoso-Labs .io",
// "weiG@harbourtine-freight .Com": a light-on-dark terminal at 10 and 8 pt).
void repairSpacedDomain(RepairedText& r) {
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
}

// A letter of an address's top-level domain read as the digit it looks like ("o" as "0", "l" as
// "1": "priya.ramanG@contoso-1Labs.i0", emacs at 9 pt): after an at sign and a domain, the last
// label of two to six units with a letter in it, where no top-level domain holds a digit.
void repairTopLevelDomainDigits(RepairedText& r) {
    static const QRegularExpression digitInDomainEnd(QStringLiteral(
        "@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.((?=[a-z01]{0,5}[a-z])(?=[a-z01]{0,5}[01])[a-z01]{2,6})"
        "(?![A-Za-z0-9@_\\-])"));
    rewriteMatches(r, digitInDomainEnd, [](const QRegularExpressionMatch& m) -> std::optional<Rewrite> {
        const QString t = m.captured();
        const qsizetype tld = m.capturedStart(1) - m.capturedStart();
        Rewrite u;
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            u.push_back({i < tld ? c : c == QChar('0') ? QChar('o') : c == QChar('1') ? QChar('l') : c, i});
        }
        return u;
    });
}

// A JSON Web Token read with its "J"s as strokes ("eyJhbGci0i]IUz…", "ey] zdW…") and spaces
// inside: every segment begins "eyJ", and a stroke inside base64url is a misread letter.
void repairJsonWebToken(RepairedText& r) {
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
}

// "npm_a8Kd2Lq9 Zx4Wm7 4Q", "github_pat_1 1AB3…": spaces inside a token that a vendor's
// prefix (or a JSON Web Token's "eyJ") begins, as long as what follows each space is random.
// The first piece may hold a zero read as "@" ("npm_i@B3JrTAwR4y90j fljo…"), undone below;
// a prefix may stand before a space that is its underscore.
void repairPrefixedToken(RepairedText& r) {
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

// Repairs that change the length of the text: spaces dropped, or separators rewritten.
void repairSpans(RepairedText& r) {
    repairDashAfterSecretPrefix(r);
    repairKeyBoundary(r);
    repairSpacedIdentifier(r);
    repairAtReadAsG(r);
    repairSpacedBang(r);
    repairSpacedDomain(r);
    repairTopLevelDomainDigits(r);
    repairJsonWebToken(r);
    repairPrefixedToken(r);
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

}  // namespace qv::TextRecognizer
