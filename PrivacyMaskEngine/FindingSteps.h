#pragma once

// The steps behind TextRecognizer::findings, shared by the files that hold them: findings on
// each line (LineFindings.cpp), the secrets that run on over several lines
// (FindingsAcrossLines.cpp), and the growth of a finding's box over the ink of its glyphs
// (InkGrowth.cpp). Only those files and TextRecognizer.cpp include this header.

#include "PrivacyMaskEngine/TextRecognizer.h"
#include "QuillvaneModels/TextRules.h"

#include <QImage>

#include <vector>

namespace qv::TextRecognizer::steps {

inline bool isSpaceAt(const QString& text, qsizetype i) { return TextRules::isWhitespaceOrNewline(text.at(i).unicode()); }

// The characters (grapheme clusters) of text[begin, end).
inline int characters(const QString& text, qsizetype begin, qsizetype end) {
    return TextRules::graphemeCount(QStringView(text).mid(begin, end - begin));
}

// A finding with the line it was read on and the range of that line's text it covers.
struct Placed {
    Found found;
    size_t line = 0;
    TextRange range;
    bool overInk = false;  // a line found under another one whose box grows over its ink too
};

// The findings of each line on its own (LineFindings.cpp). `narrowSpaces[line]`: the spaces of
// that line's text that stand on no gap of ink as wide as a space of the font (the reader
// inserted them inside a token); empty when not known.
std::vector<Placed> placedFindings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                                   const std::vector<std::vector<qsizetype>>& narrowSpaces = {});

// Secrets over several lines (FindingsAcrossLines.cpp): a private key's block and a token
// wrapped onto the next lines, after the findings in `placed`. `narrowSpaces[line]`: spaces with
// no gap of ink under them as wide as a character cell (SpaceGaps::withinCell).
void acrossLines(const std::vector<platform::RecognizedLine>& lines, std::vector<Placed>& placed,
                 const std::vector<std::vector<qsizetype>>& narrowSpaces = {});
// A token that a narrow column, a table cell or a page wrapped, at its hyphens or anywhere.
void wrappedInColumn(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                      std::vector<Placed>& placed);

// Growth over the ink of the picture the lines were read from (InkGrowth.cpp).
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
SpaceGaps spaceGapsOf(const QImage& grey, const platform::RecognizedLine& line);
// A finding's box grown on the grey picture its line was read from, to the ink of its glyphs.
Rect grownOverInk(const QImage& grey, const platform::RecognizedLine& line, TextRange range, const Rect& box, int wordGap);

}  // namespace qv::TextRecognizer::steps
