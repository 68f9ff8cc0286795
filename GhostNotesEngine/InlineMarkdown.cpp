#include "GhostNotesEngine/InlineMarkdown.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

namespace qv::InlineMarkdown {
namespace {

bool isHorizontalSpace(QChar c) { return c == u' ' || c == u'\t'; }

// Whether the reader could make anything of the text: a character that starts inline syntax
// anywhere (emphasis, code, strike-through, links, entities, escapes, autolinks), or a block
// marker at the start. A text without either is shown as it is without asking the reader.
bool mayHoldMarkdown(const QString& s) {
    for (QChar c : s) {
        switch (c.unicode()) {
        case '*': case '_': case '`': case '~': case '[': case '<': case '&': case '\\': case '@':
            return true;
        default:
            break;
        }
    }
    if (s.contains(QLatin1String("://")) || s.contains(QLatin1String("www."), Qt::CaseInsensitive)) return true;
    const QChar first = s.front();  // never white space: the caller trims
    switch (first.unicode()) {
    case '#': case '-': case '+': case '>': case '=': case '|':
        return true;
    default:
        break;
    }
    int i = 0;
    while (i < s.size() && s[i].unicode() < 128 && s[i].isDigit()) ++i;
    return i > 0 && i < s.size() && (s[i] == u'.' || s[i] == u')');
}

struct Parsed {
    bool onePlainParagraph = false;
    InlineText result;
};

Parsed read(const QString& markdown) {
    // One document, read into again and again: making a document costs more than reading a line
    // into it. It lives as long as the application object.
    static QPointer<QTextDocument> shared;
    if (!shared) shared = new QTextDocument(QCoreApplication::instance());
    QTextDocument& doc = *shared;
    doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownNoHTML |
                                                             QTextDocument::MarkdownDialectGitHub));
    Parsed out;
    if (doc.blockCount() != 1 || doc.rootFrame()->childFrames().size() != 0) return out;
    const QTextBlock block = doc.firstBlock();
    const QTextBlockFormat bf = block.blockFormat();
    if (block.textList() || bf.headingLevel() != 0 || bf.hasProperty(QTextFormat::BlockQuoteLevel) ||
        bf.hasProperty(QTextFormat::BlockCodeFence) || bf.nonBreakableLines() ||
        bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth) || bf.marker() != QTextBlockFormat::MarkerType::NoMarker)
        return out;
    if (block.text().isEmpty()) return out;  // a rule or an empty construct: nothing to show
    out.onePlainParagraph = true;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.isValid()) continue;
        const QTextCharFormat cf = f.charFormat();
        InlineSpan span;
        span.start = int(out.result.text.size());
        span.length = int(f.text().size());
        span.bold = cf.fontWeight() >= QFont::DemiBold;
        // Qt's GitHub dialect reads "_x_" as underline; in Markdown it is emphasis.
        span.italic = cf.fontItalic() || (cf.fontUnderline() && !cf.isAnchor());
        span.strikeOut = cf.fontStrikeOut();
        span.code = cf.fontFixedPitch() || cf.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
        if (cf.isAnchor()) span.link = cf.anchorHref();
        out.result.text += f.text();
        if (span.bold || span.italic || span.strikeOut || span.code || !span.link.isEmpty())
            out.result.spans.append(span);
    }
    // The reader turns a trailing backslash or two spaces into a line break; a block is one line.
    out.result.text.replace(QChar::LineSeparator, u' ');
    return out;
}

// The text with the marker that would start a block escaped: a backslash before a leading ASCII
// punctuation character ("#", "-", ">", "=", "`", "~", "|", "+", "*", "_"), or before the "."
// or ")" after a leading number ("1." lists).
QString escapeLeadingMarker(const QString& s) {
    if (s.isEmpty()) return s;
    const QChar first = s.front();
    if (first.unicode() < 128 && (first.isPunct() || first.isSymbol()))
        return QStringLiteral("\\") + s;
    int i = 0;
    while (i < s.size() && s[i].unicode() < 128 && s[i].isDigit()) ++i;
    if (i > 0 && i < s.size() && (s[i] == u'.' || s[i] == u')'))
        return s.left(i) + QStringLiteral("\\") + s.mid(i);
    return s;
}

}  // namespace

InlineText parse(const QString& blockText) {
    int lead = 0;
    while (lead < blockText.size() && isHorizontalSpace(blockText[lead])) ++lead;
    int trail = int(blockText.size());
    while (trail > lead && isHorizontalSpace(blockText[trail - 1])) --trail;
    const QString core = blockText.mid(lead, trail - lead);
    if (core.isEmpty() || !mayHoldMarkdown(core)) return InlineText{blockText, {}};

    Parsed parsed = read(core);
    if (!parsed.onePlainParagraph) parsed = read(escapeLeadingMarker(core));
    if (!parsed.onePlainParagraph) return InlineText{blockText, {}};

    InlineText out;
    out.text = blockText.left(lead) + parsed.result.text + blockText.mid(trail);
    for (InlineSpan span : parsed.result.spans) {
        span.start += lead;
        out.spans.append(span);
    }
    return out;
}

}  // namespace qv::InlineMarkdown
