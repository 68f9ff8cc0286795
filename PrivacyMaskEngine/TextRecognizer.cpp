#include "PrivacyMaskEngine/TextRecognizer.h"

#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/TextRules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qv::TextRecognizer {

namespace {

bool isSpaceAt(const QString& text, qsizetype i) { return TextRules::isWhitespaceOrNewline(text.at(i).unicode()); }

int characters(const QString& text, qsizetype begin, qsizetype end) {
    return TextRules::graphemeCount(QStringView(text).mid(begin, end - begin));
}

bool isTokenChar(QChar c) { return c.isLetterOrNumber(); }

// Same-length corrections at known vendor prefixes: each expression's capture groups mark the
// units to overwrite with the character listed for that group.
struct PrefixRepair {
    QRegularExpression expression;
    std::vector<QChar> replacements;  // one per capture group
};

const std::vector<PrefixRepair>& prefixRepairs() {
    static const std::vector<PrefixRepair> repairs = [] {
        std::vector<PrefixRepair> r;
        // Google API keys: "AIza" read as "Alza", "A1za", "A|za" or "Aiza".
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])A([l1|i])za[A-Za-z0-9_\\-]{30,}")), {QChar('I')}});
        // JSON Web Token segments, which always begin "eyJ": the "J" read as "j", "}", "]" or
        // a stroke (already turned into "I" above).
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_\\-])ey([jIl1|}\\]])[A-Za-z0-9_\\-]{10,}")),
                     {QChar('J')}});
        // GitHub classic tokens with their underscore read as a space.
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])gh[pousr]( )[A-Za-z0-9]{20,}")), {QChar('_')}});
        // Stripe keys with either underscore read as a space.
        r.push_back({QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])[spr]k([ _])(?:live|test)([ _])[A-Za-z0-9]{16,}")),
                     {QChar('_'), QChar('_')}});
        return r;
    }();
    return repairs;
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
            // "xoxb-2841937465 - 7Hq…": spaces on both sides of one, between two runs of at least 3.
            const bool aroundJoiner = isTokenChar(before) && isJoiner(after) && i + 3 < n &&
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
    for (const auto& repair : prefixRepairs()) {
        auto matches = repair.expression.globalMatch(out.text);
        while (matches.hasNext()) {
            const auto m = matches.next();
            for (int g = 1; g <= m.lastCapturedIndex() && g <= int(repair.replacements.size()); ++g)
                if (m.capturedStart(g) >= 0) out.text[m.capturedStart(g)] = repair.replacements[size_t(g - 1)];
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

std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector) {
    std::vector<Found> result;
    for (const auto& line : lines) {
        if (line.text.isEmpty()) continue;
        // The line as read, then its repaired form. A repaired match is added when it overlaps
        // nothing found so far, and replaces what it overlaps when it covers all of it (a token
        // read whole only after the repair); otherwise it is dropped.
        struct Entry {
            TextRange range;
            std::optional<Found> found;  // none: the refined box had no area
        };
        std::vector<Entry> entries;
        auto make = [&](const SensitiveTextMatch& match, TextRange range) {
            const auto matchBox = line.boundingBox(range.begin, range.end);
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
        const RepairedText repaired = repairedTokenText(line.text);
        if (repaired.text != line.text) {
            for (const auto& match : detector.detect(repaired.text)) {
                if (match.range.isEmpty() || match.range.end > qsizetype(repaired.origin.size())) continue;
                const TextRange range{repaired.origin[size_t(match.range.begin)],
                                      repaired.origin[size_t(match.range.end - 1)] + 1};
                bool covers = true, overlaps = false;
                for (const auto& e : entries)
                    if (e.range.overlaps(range)) {
                        overlaps = true;
                        covers = covers && range.begin <= e.range.begin && e.range.end <= range.end &&
                                 range.length() > e.range.length();
                    }
                if (overlaps && !covers) continue;
                auto first = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.range.overlaps(range); });
                const auto at = first - entries.begin();
                std::erase_if(entries, [&](const Entry& e) { return e.range.overlaps(range); });
                entries.insert(entries.begin() + std::min<std::ptrdiff_t>(at, std::ptrdiff_t(entries.size())), make(match, range));
            }
        }
        for (auto& e : entries)
            if (e.found) result.push_back(std::move(*e.found));
    }
    return result;
}

Detection detect(platform::TextRecognition& engine, const QImage& image, const SensitiveDetector& detector) {
    Detection d;
    const auto recognised = engine.recognize(image);
    if (!recognised.ok()) {
        d.error = L(recognised.error);
        return d;
    }
    d.findings = findings(recognised.lines, detector);
    return d;
}

}  // namespace qv::TextRecognizer
