#pragma once

// The text rules shared by keyword parsing, detection and Markdown-lite:
//  - white space and line breaks: Unicode space separators (Zs), U+0009..U+000D, U+0085,
//    U+2028 and U+2029;
//  - a character is a user-perceived character (extended grapheme cluster);
//  - lower-casing is full Unicode lower-casing, independent of the user's language.
// All functions are pure and safe on any thread.

#include <QString>
#include <QStringView>

#include <vector>

namespace qv::TextRules {

bool isWhitespaceOrNewline(char32_t c);

// Strips white space and line breaks (as above) from both ends.
QString trimmed(QStringView text);

// Number of extended grapheme clusters.
int graphemeCount(QStringView text);

// The UTF-16 offsets where user-perceived characters start, plus text.size(): character i spans
// [b[i], b[i + 1]). The empty text gives {0}.
std::vector<qsizetype> graphemeBoundaries(QStringView text);

// Full Unicode lower-casing (root locale), e.g. "İ" becomes "i̇" and "ẞ" becomes "ß".
QString lowercased(QStringView text);

}  // namespace qv::TextRules
