#pragma once

// Finds the user's own keywords in a line, ignoring letter case and diacritics. Ranges always
// cover whole user-perceived characters of the searched text.
// Immutable; safe to use from any thread.

#include "PrivacyMaskEngine/TextRange.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace qv {

struct KeywordMatcher {
    QStringList keywords;  // normalised

    KeywordMatcher() = default;
    explicit KeywordMatcher(const QStringList& keywords);

    // Trims each keyword and keeps, in order, those of at least two user-perceived characters.
    // Duplicates are kept.
    static QStringList normalize(const QStringList& keywords);

    // Keyword by keyword (list order), each keyword's occurrences in order of position. The
    // occurrences of one keyword never overlap; those of different keywords may.
    std::vector<TextRange> findMatches(QStringView text) const;

    friend bool operator==(const KeywordMatcher& a, const KeywordMatcher& b) { return a.keywords == b.keywords; }

private:
    QStringList m_searchForms;  // the keywords folded for searching, made once
};

}  // namespace qv
