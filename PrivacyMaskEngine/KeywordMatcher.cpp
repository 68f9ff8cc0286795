#include "PrivacyMaskEngine/KeywordMatcher.h"

#include "PrivacyMaskEngine/DetectionSupport.h"
#include "QuillvaneModels/TextRules.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QHash>

#include <algorithm>

namespace qv {

namespace {

// Search form of one code point: canonical decomposition with the combining marks removed
// (so "é" and "e" meet), then full case folding ("ß" becomes "ss", "İ" becomes "i").
void appendFolded(char32_t c, QString& out) {
    if (c < 0x80) {
        out.append(QChar(c >= U'A' && c <= U'Z' ? c + 32 : c));
        return;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {  // a lone surrogate stays as it is
        out.append(QChar(static_cast<char16_t>(c)));
        return;
    }
    thread_local QHash<char32_t, QString> cache;
    auto cached = cache.constFind(c);
    if (cached == cache.cend()) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        icu::UnicodeString u(static_cast<UChar32>(c));
        if (U_SUCCESS(status)) u = nfd->normalize(u, status);
        u.foldCase();
        if (U_SUCCESS(status)) u = nfd->normalize(u, status);
        QString folded;
        for (int32_t i = 0; i < u.length();) {
            const UChar32 cp = u.char32At(i);
            if (u_charType(cp) != U_NON_SPACING_MARK) folded.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1));
            i += U16_LENGTH(cp);
        }
        if (U_FAILURE(status)) folded = QString::fromUcs4(&c, 1);
        if (cache.size() > 4096) cache.clear();
        cached = cache.insert(c, folded);
    }
    out.append(*cached);
}

QString folded(QStringView text) {
    QString out;
    out.reserve(text.size());
    detection::forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) { appendFolded(c, out); });
    return out;
}

}  // namespace

KeywordMatcher::KeywordMatcher(const QStringList& list) : keywords(normalize(list)) {
    for (const QString& k : keywords) m_searchForms.append(folded(k));
}

QStringList KeywordMatcher::normalize(const QStringList& list) {
    QStringList out;
    for (const QString& k : list) {
        QString t = TextRules::trimmed(k);
        if (TextRules::graphemeCount(t) >= 2) out.append(std::move(t));
    }
    return out;
}

std::vector<TextRange> KeywordMatcher::findMatches(QStringView text) const {
    std::vector<TextRange> out;
    if (keywords.isEmpty() || text.isEmpty()) return out;

    // The folded text, and for each folded code unit the start of the original code point it
    // came from.
    QString foldedText;
    std::vector<qsizetype> origin;
    foldedText.reserve(text.size());
    origin.reserve(text.size());
    detection::forEachCodePoint(text, [&](char32_t c, qsizetype i, qsizetype) {
        if (c < 0x80) {
            foldedText.append(QChar(c >= U'A' && c <= U'Z' ? char16_t(c + 32) : char16_t(c)));
            origin.push_back(i);
            return;
        }
        const qsizetype before = foldedText.size();
        appendFolded(c, foldedText);
        origin.insert(origin.end(), foldedText.size() - before, i);
    });
    const qsizetype foldedSize = foldedText.size();

    std::vector<qsizetype> bounds;  // character boundaries of text, made on first candidate
    auto isBoundary = [&](qsizetype p) { return std::binary_search(bounds.begin(), bounds.end(), p); };
    auto nextBoundary = [&](qsizetype p) { return *std::lower_bound(bounds.begin(), bounds.end(), p); };
    auto codePointEnd = [&](qsizetype i) {
        return (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? i + 2 : i + 1;
    };

    const bool prepared = m_searchForms.size() == keywords.size();
    for (qsizetype k = 0; k < keywords.size(); ++k) {
        const QString needle = prepared ? m_searchForms[k] : folded(keywords[k]);
        if (needle.isEmpty() || needle.size() > foldedSize) continue;  // folds to nothing: never loops
        qsizetype from = 0;
        while (from < foldedSize) {
            const qsizetype fs = detection::indexOf(foldedText, needle, from);
            if (fs < 0) break;
            const qsizetype fe = fs + needle.size();
            if (bounds.empty()) bounds = TextRules::graphemeBoundaries(text);
            // Accept only finds that cover whole characters of the original text: start at the
            // first folded unit of a character and end at the last folded unit of one.
            const qsizetype os = origin[fs];
            const qsizetype last = origin[fe - 1];
            const qsizetype oe = nextBoundary(codePointEnd(last));
            const bool startsWhole = (fs == 0 || origin[fs - 1] != os) && isBoundary(os);
            const bool endsWhole = fe == foldedSize || origin[fe] >= oe;
            if (startsWhole && endsWhole) {
                out.push_back({os, oe});
                from = fe;
            } else {
                from = fs + 1;
            }
        }
    }
    return out;
}

}  // namespace qv
