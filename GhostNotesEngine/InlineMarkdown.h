#pragma once

// Inline Markdown of one note block's text (emphasis, strong emphasis, code spans,
// strike-through, links), read with Qt's Markdown reader without HTML. Block syntax never
// forms: a text that the reader would turn into a heading, list, quote, rule or code block has
// its leading marker escaped first ("# not a heading" stays a paragraph), and a text that still
// forms anything but one paragraph is shown verbatim. Leading and trailing white space is kept
// as written. Main (GUI) thread only.

#include <QList>
#include <QString>

namespace qv {

struct InlineSpan {
    int start = 0;
    int length = 0;
    bool bold = false;
    bool italic = false;
    bool strikeOut = false;
    bool code = false;
    QString link;  // empty: not a link

    friend bool operator==(const InlineSpan&, const InlineSpan&) = default;
};

struct InlineText {
    QString text;             // what is shown
    QList<InlineSpan> spans;  // styled runs of `text`, in order, never overlapping

    friend bool operator==(const InlineText&, const InlineText&) = default;
};

namespace InlineMarkdown {

// The styled text of a block's text. Plain text without any Markdown character comes back as it
// is without asking the reader.
InlineText parse(const QString& blockText);

}  // namespace InlineMarkdown

}  // namespace qv
