#pragma once

// The small line-oriented Markdown dialect of Ghost Notes.
//
// A body is cut into lines at every line feed (a body with n line feeds has n + 1 lines; the
// empty body is one empty line). A carriage return at the end of a line (CRLF bodies) belongs to
// the line break: it is not part of the line's text, and a rewritten body keeps it as it was. Each line makes at most one block; inline syntax (emphasis, code
// spans, links) stays in the block's text for the view to render.
//
// Markers are matched as whole user-perceived characters (extended grapheme clusters): a space
// that carries a combining mark is not a space. White space is the tab and the Unicode space
// separators (Zs); line breaks are not white space here.
//
// All functions are pure, keep no state and are safe on any thread.

#include <QString>

#include <cstddef>
#include <vector>

namespace qv {

struct NoteBlock {
    // In this order; hashValue() uses the position.
    enum class Kind { heading, bullet, checkbox, numbered, paragraph, spacer };

    Kind kind = Kind::spacer;
    int level = 0;       // heading: 1 to 6
    int indent = 0;      // bullet: half the indentation width (space 1, tab 4)
    bool checked = false;  // checkbox
    int lineIndex = 0;   // checkbox: index of the source line
    QString number;      // numbered: the numeral as written, without "." or ")"
    QString text;        // every kind but spacer: the line without its marker

    static NoteBlock heading(int level, const QString& text);
    static NoteBlock bullet(int indent, const QString& text);
    static NoteBlock checkbox(bool checked, const QString& text, int lineIndex);
    static NoteBlock numbered(const QString& number, const QString& text);
    static NoteBlock paragraph(const QString& text);
    static NoteBlock spacer();

    // Unused payload fields keep their defaults, so member-wise equality is equality of the
    // kind and of the kind's own payload.
    friend bool operator==(const NoteBlock&, const NoteBlock&) = default;
};

// Combines the kind's position with its payload fields in declaration order.
std::size_t hashValue(const NoteBlock& block);

namespace MarkdownLite {

// The body's blocks. Never starts or ends with a spacer, never holds two spacers in a row.
std::vector<NoteBlock> parse(const QString& body);

// The text of the body's first block, or the empty string when it has none.
QString firstLine(const QString& body);

// Flips the checkbox of one line and returns the new body; every other line comes back exactly
// as it was. On a checkbox line the line's own marker is flipped: "[ ]" becomes "[x]", "[x]" and
// "[X]" become "[ ]", wherever else the line's text holds such brackets. On any other line the
// first "[ ]" becomes "[x]", else the first "[x]" or, failing that, "[X]" becomes "[ ]". A line
// index outside the body returns the body unchanged.
QString toggleCheckbox(const QString& body, int lineIndex);

}  // namespace MarkdownLite

}  // namespace qv

template <> struct std::hash<qv::NoteBlock> {
    std::size_t operator()(const qv::NoteBlock& b) const noexcept { return qv::hashValue(b); }
};
