#include "GhostNotesEngine/MarkdownLite.h"

#include "QuillvaneModels/TextRules.h"

#include <QHash>

#include <unicode/uchar.h>

#include <memory>
#include <optional>

namespace qv {

NoteBlock NoteBlock::heading(int level, const QString& text) {
    NoteBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = text;
    return b;
}
NoteBlock NoteBlock::bullet(int indent, const QString& text) {
    NoteBlock b;
    b.kind = Kind::bullet;
    b.indent = indent;
    b.text = text;
    return b;
}
NoteBlock NoteBlock::checkbox(bool checked, const QString& text, int lineIndex) {
    NoteBlock b;
    b.kind = Kind::checkbox;
    b.checked = checked;
    b.text = text;
    b.lineIndex = lineIndex;
    return b;
}
NoteBlock NoteBlock::numbered(const QString& number, const QString& text) {
    NoteBlock b;
    b.kind = Kind::numbered;
    b.number = number;
    b.text = text;
    return b;
}
NoteBlock NoteBlock::paragraph(const QString& text) {
    NoteBlock b;
    b.kind = Kind::paragraph;
    b.text = text;
    return b;
}
NoteBlock NoteBlock::spacer() { return NoteBlock{}; }

std::size_t hashValue(const NoteBlock& b) {
    std::size_t h = static_cast<std::size_t>(b.kind);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    switch (b.kind) {
    case NoteBlock::Kind::heading:
        mix(std::hash<int>{}(b.level));
        mix(qHash(b.text));
        break;
    case NoteBlock::Kind::bullet:
        mix(std::hash<int>{}(b.indent));
        mix(qHash(b.text));
        break;
    case NoteBlock::Kind::checkbox:
        mix(std::hash<bool>{}(b.checked));
        mix(qHash(b.text));
        mix(std::hash<int>{}(b.lineIndex));
        break;
    case NoteBlock::Kind::numbered:
        mix(qHash(b.number));
        mix(qHash(b.text));
        break;
    case NoteBlock::Kind::paragraph:
        mix(qHash(b.text));
        break;
    case NoteBlock::Kind::spacer:
        break;
    }
    return h;
}

namespace {

// One line of a body, cut into user-perceived characters. Grapheme i spans the code units
// [bounds[i], bounds[i + 1]) of `text`.
class Line {
public:
    explicit Line(QStringView text) : text_(text), bounds_(TextRules::graphemeBoundaries(text)) {}

    int count() const { return static_cast<int>(bounds_.size()) - 1; }
    qsizetype offset(int i) const { return bounds_[static_cast<std::size_t>(i)]; }
    QStringView at(int i) const { return text_.mid(offset(i), offset(i + 1) - offset(i)); }
    bool is(int i, QStringView s) const { return i >= 0 && i < count() && at(i) == s; }
    QString slice(int from, int to) const {
        return text_.mid(offset(from), offset(to) - offset(from)).toString();
    }

    // A grapheme made only of tabs and space separators.
    bool isWhite(int i) const {
        const QStringView g = at(i);
        for (qsizetype k = 0; k < g.size();) {
            char32_t c = g[k].unicode();
            qsizetype len = 1;
            if (g[k].isHighSurrogate() && k + 1 < g.size() && g[k + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(g[k], g[k + 1]);
                len = 2;
            }
            if (c != U'\t' && u_charType(static_cast<UChar32>(c)) != U_SPACE_SEPARATOR) return false;
            k += len;
        }
        return true;
    }

    // A grapheme whose base character has a Unicode numeric type (any script's digits, vulgar
    // fractions, Roman-numeral characters, ...).
    bool isNumeric(int i) const {
        const QStringView g = at(i);
        char32_t c = g[0].unicode();
        if (g[0].isHighSurrogate() && g.size() > 1 && g[1].isLowSurrogate())
            c = QChar::surrogateToUcs4(g[0], g[1]);
        return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    }

    // Narrows [from, to) to drop white graphemes at both ends.
    void trim(int& from, int& to) const {
        while (from < to && isWhite(from)) ++from;
        while (to > from && isWhite(to - 1)) --to;
    }

private:
    QStringView text_;
    std::vector<qsizetype> bounds_;
};

// The line's content: a carriage return at its end belongs to the line break.
QStringView content(QStringView rawLine) {
    if (rawLine.endsWith(u'\r')) rawLine.chop(1);
    return rawLine;
}

struct LineBlock {
    NoteBlock block;
    qsizetype checkboxMarker = -1;  // code-unit offset of a checkbox's "[" within the line
};

// The block one non-blank line makes; nothing for a blank line.
std::optional<LineBlock> blockOfLine(QStringView rawLine, int lineIndex) {
    const Line line(content(rawLine));

    int width = 0;
    for (int i = 0; i < line.count(); ++i) {
        if (line.is(i, u" ")) width += 1;
        else if (line.is(i, u"\t")) width += 4;
        else break;
    }

    int b = 0, e = line.count();
    line.trim(b, e);
    if (b == e) return std::nullopt;

    // Heading: one to six "#", then a plain space and something more.
    {
        int k = 0;
        while (b + k < e && line.is(b + k, u"#")) ++k;
        if (k >= 1 && k <= 6 && b + k < e && line.is(b + k, u" ")) {
            int tb = b + k, te = e;
            line.trim(tb, te);
            return LineBlock{NoteBlock::heading(k, line.slice(tb, te))};
        }
    }

    // Checkbox, optionally after "- ", "* " or "+ ".
    {
        int p = b;
        if (e - p >= 2 && (line.is(p, u"-") || line.is(p, u"*") || line.is(p, u"+")) && line.is(p + 1, u" "))
            p += 2;
        const bool bracket = e - p >= 3 && line.is(p, u"[") && line.is(p + 2, u"]") &&
                             (line.is(p + 1, u" ") || line.is(p + 1, u"x") || line.is(p + 1, u"X"));
        if (bracket && (e - p == 3 || line.is(p + 3, u" "))) {
            const bool checked = !line.is(p + 1, u" ");
            const QString text = e - p == 3 ? QString() : line.slice(p + 4, e);
            return LineBlock{NoteBlock::checkbox(checked, text, lineIndex), line.offset(p)};
        }
    }

    // Bullet.
    if (e - b >= 2 && line.is(b + 1, u" ") &&
        (line.is(b, u"-") || line.is(b, u"*") || line.is(b, u"\u2022") || line.is(b, u"+")))
        return LineBlock{NoteBlock::bullet(width / 2, line.slice(b + 2, e))};

    // Numbered: one to three numerals, then ". " or ") ".
    {
        int k = 0;
        while (b + k < e && k <= 3 && line.isNumeric(b + k)) ++k;
        // The marker must lie inside the trimmed line: "1. " with nothing after it is "1.".
        if (k >= 1 && k <= 3 && b + k + 1 < e && (line.is(b + k, u".") || line.is(b + k, u")")) &&
            line.is(b + k + 1, u" "))
            return LineBlock{NoteBlock::numbered(line.slice(b, b + k), line.slice(b + k + 2, e))};
    }

    return LineBlock{NoteBlock::paragraph(line.slice(b, e))};
}

}  // namespace

namespace MarkdownLite {

std::vector<NoteBlock> parse(const QString& body) {
    std::vector<NoteBlock> blocks;
    int index = 0;
    for (QStringView rawLine : QStringView(body).split(u'\n')) {
        if (std::optional<LineBlock> lb = blockOfLine(rawLine, index)) {
            blocks.push_back(std::move(lb->block));
        } else if (!blocks.empty() && blocks.back().kind != NoteBlock::Kind::spacer) {
            blocks.push_back(NoteBlock::spacer());
        }
        ++index;
    }
    if (!blocks.empty() && blocks.back().kind == NoteBlock::Kind::spacer) blocks.pop_back();
    return blocks;
}

QString firstLine(const QString& body) {
    // The first block is the first non-blank line's: stop there instead of parsing the whole
    // body (the title is taken at every keystroke).
    int index = 0;
    for (QStringView rawLine : QStringView(body).split(u'\n')) {
        if (std::optional<LineBlock> lb = blockOfLine(rawLine, index)) return lb->block.text;
        ++index;
    }
    return QString();
}

QString toggleCheckbox(const QString& body, int lineIndex) {
    if (lineIndex < 0) return body;
    // Find the line's start and length without copying the other lines.
    qsizetype start = 0;
    for (int i = 0; i < lineIndex; ++i) {
        const qsizetype lf = body.indexOf(u'\n', start);
        if (lf < 0) return body;
        start = lf + 1;
    }
    qsizetype end = body.indexOf(u'\n', start);
    if (end < 0) end = body.size();
    const QStringView line = QStringView(body).mid(start, end - start);

    QString result = body;
    if (const std::optional<LineBlock> lb = blockOfLine(line, lineIndex);
        lb && lb->block.kind == NoteBlock::Kind::checkbox) {
        // The line's own marker: the character between its brackets.
        result[start + lb->checkboxMarker + 1] = lb->block.checked ? u' ' : u'x';
        return result;
    }
    if (const qsizetype at = line.indexOf(u"[ ]"); at >= 0) {
        result[start + at + 1] = u'x';
    } else if (const qsizetype x = line.indexOf(u"[x]"); x >= 0) {
        result[start + x + 1] = u' ';
    } else if (const qsizetype X = line.indexOf(u"[X]"); X >= 0) {
        result[start + X + 1] = u' ';
    }
    return result;
}

}  // namespace MarkdownLite

}  // namespace qv
