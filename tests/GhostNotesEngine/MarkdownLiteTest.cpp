#include "GhostNotesEngine/MarkdownLite.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace qv {

void PrintTo(const NoteBlock& b, std::ostream* os) {
    static const char* names[] = {"heading", "bullet", "checkbox", "numbered", "paragraph", "spacer"};
    *os << names[static_cast<int>(b.kind)] << "(level " << b.level << ", indent " << b.indent
        << ", checked " << b.checked << ", line " << b.lineIndex << ", number \""
        << b.number.toStdString() << "\", text \"" << b.text.toStdString() << "\")";
}

namespace {

using B = NoteBlock;
using Blocks = std::vector<NoteBlock>;

struct ParseCase {
    const char* name;
    QString body;
    Blocks expected;
};

// Each case: a body and the exact blocks it makes.
const ParseCase kParseCases[] = {
    {"empty body", u""_s, {}},
    {"blank lines only", u"\n  \t\n\n"_s, {}},
    {"blank lines around and between", u"\n\nfirst\n\n\n\nsecond\n\n"_s,
     {B::paragraph(u"first"_s), B::spacer(), B::paragraph(u"second"_s)}},
    {"spaces and tabs count as blank", u"a\n \t \nb"_s, {B::paragraph(u"a"_s), B::spacer(), B::paragraph(u"b"_s)}},
    {"no-break and ideographic spaces are white space", u"\u00A0a\u3000\n\u2003\nb"_s,
     {B::paragraph(u"a"_s), B::spacer(), B::paragraph(u"b"_s)}},
    {"line breaks other than LF are not white space", u"a\u2028"_s, {B::paragraph(u"a\u2028"_s)}},

    {"headings one to six", u"# One\n###### Six"_s, {B::heading(1, u"One"_s), B::heading(6, u"Six"_s)}},
    {"heading text trimmed", u"  ###    Three  "_s, {B::heading(3, u"Three"_s)}},
    {"hash run then text", u"#Title"_s, {B::paragraph(u"#Title"_s)}},
    {"only hashes", u"###"_s, {B::paragraph(u"###"_s)}},
    {"seven hashes", u"####### Seven"_s, {B::paragraph(u"####### Seven"_s)}},
    {"tab after hashes", u"#\tTitle"_s, {B::paragraph(u"#\tTitle"_s)}},
    {"no-break space after hashes", u"#\u00A0Title"_s, {B::paragraph(u"#\u00A0Title"_s)}},
    {"space carrying a combining mark after hashes", u"# \u0301Title"_s, {B::paragraph(u"# \u0301Title"_s)}},
    {"hash carrying a combining mark", u"#\u0301 Title"_s, {B::paragraph(u"#\u0301 Title"_s)}},

    {"checkbox unchecked after dash", u"- [ ] Buy milk"_s, {B::checkbox(false, u"Buy milk"_s, 0)}},
    {"checkbox checked lower and upper", u"[x] done\n+ [X] Done"_s,
     {B::checkbox(true, u"done"_s, 0), B::checkbox(true, u"Done"_s, 1)}},
    {"bare checkbox after dash", u"- [ ]"_s, {B::checkbox(false, u""_s, 0)}},
    {"bare checked checkbox after star", u"* [X]"_s, {B::checkbox(true, u""_s, 0)}},
    {"bare checkbox with trailing spaces", u"[x]   "_s, {B::checkbox(true, u""_s, 0)}},
    {"dash glued to checkbox", u"-[ ] task"_s, {B::paragraph(u"-[ ] task"_s)}},
    {"checkbox text keeps extra space", u"[x]  word"_s, {B::checkbox(true, u" word"_s, 0)}},
    {"checkbox glued to text", u"[ ]task"_s, {B::paragraph(u"[ ]task"_s)}},
    {"round bullet before checkbox is a bullet", u"\u2022 [ ] word"_s, {B::bullet(0, u"[ ] word"_s)}},
    {"checkbox ignores indentation and keeps its line", u"a\n\n\t- [ ] b"_s,
     {B::paragraph(u"a"_s), B::spacer(), B::checkbox(false, u"b"_s, 2)}},
    {"checked item whose text holds brackets", u"- [x] keep [ ] here"_s, {B::checkbox(true, u"keep [ ] here"_s, 0)}},

    {"bullets of each marker", u"- a\n* b\n\u2022 c\n+ d"_s,
     {B::bullet(0, u"a"_s), B::bullet(0, u"b"_s), B::bullet(0, u"c"_s), B::bullet(0, u"d"_s)}},
    {"bullet indents", u"\t- tab\n   - three\n \t - six\n     - five"_s,
     {B::bullet(2, u"tab"_s), B::bullet(1, u"three"_s), B::bullet(3, u"six"_s), B::bullet(2, u"five"_s)}},
    {"no-break space indentation counts nothing", u"\u00A0\u00A0- a"_s, {B::bullet(0, u"a"_s)}},
    {"bullet keeps extra spaces", u"-   spaced"_s, {B::bullet(0, u"  spaced"_s)}},
    {"dash alone", u"-"_s, {B::paragraph(u"-"_s)}},
    {"dash with combining mark", u"-\u0301 x"_s, {B::paragraph(u"-\u0301 x"_s)}},

    {"one digit with point", u"1. first"_s, {B::numbered(u"1"_s, u"first"_s)}},
    {"two digits with parenthesis", u"12) twelfth"_s, {B::numbered(u"12"_s, u"twelfth"_s)}},
    {"three digits", u"100. hundred"_s, {B::numbered(u"100"_s, u"hundred"_s)}},
    {"four digits", u"1000. x"_s, {B::paragraph(u"1000. x"_s)}},
    {"no space after point", u"1.x"_s, {B::paragraph(u"1.x"_s)}},
    {"point and nothing else", u"1."_s, {B::paragraph(u"1."_s)}},
    {"numbered ignores indentation", u"    2. x"_s, {B::numbered(u"2"_s, u"x"_s)}},
    {"numbered keeps extra spaces", u"3.  x"_s, {B::numbered(u"3"_s, u" x"_s)}},
    {"fullwidth digits", u"\uFF11\uFF12. full"_s, {B::numbered(u"\uFF11\uFF12"_s, u"full"_s)}},
    {"Arabic-Indic digits", u"\u0663) three"_s, {B::numbered(u"\u0663"_s, u"three"_s)}},
    {"Devanagari digits", u"\u0967\u0968. x"_s, {B::numbered(u"\u0967\u0968"_s, u"x"_s)}},
    {"vulgar fraction and Roman numeral", u"\u00BD. half\n\u216B) twelve"_s,
     {B::numbered(u"\u00BD"_s, u"half"_s), B::numbered(u"\u216B"_s, u"twelve"_s)}},
    {"Chinese numeral ideograph", u"\u4E09. san"_s, {B::numbered(u"\u4E09"_s, u"san"_s)}},
    {"Mathematical bold digits outside the BMP", u"\U0001D7CF\U0001D7D0. x"_s,
     {B::numbered(u"\U0001D7CF\U0001D7D0"_s, u"x"_s)}},
    {"keycap digit counts as one numeral", u"1\uFE0F\u20E3. x"_s, {B::numbered(u"1\uFE0F\u20E3"_s, u"x"_s)}},
    {"three numerals with combining marks", u"1\u03012\u03013\u0301. x"_s,
     {B::numbered(u"1\u03012\u03013\u0301"_s, u"x"_s)}},
    {"letters are not numerals", u"a. x"_s, {B::paragraph(u"a. x"_s)}},
    // The line is trimmed before its marker is read: a marker and trailing white space only is
    // the paragraph of the number and its mark.
    {"number, point and trailing spaces", u"1.   "_s, {B::paragraph(u"1."_s)}},
    {"number, parenthesis and a trailing tab", u"2)\t"_s, {B::paragraph(u"2)"_s)}},
    {"number, point, space and an ideographic space", u"3. \u3000"_s, {B::paragraph(u"3."_s)}},
    {"a list being typed", u"1. one\n2. "_s, {B::numbered(u"1"_s, u"one"_s), B::paragraph(u"2."_s)}},

    {"emoji family is one character in markers", u"- \U0001F468\u200D\U0001F469\u200D\U0001F467 family"_s,
     {B::bullet(0, u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family"_s)}},
    {"paragraph trimmed", u"  \t hello world \t"_s, {B::paragraph(u"hello world"_s)}},
    {"inline markdown kept", u"**bold** and `code`"_s, {B::paragraph(u"**bold** and `code`"_s)}},

    {"CRLF body", u"# Title\r\n\r\n- [ ] task\r\n1. one\r\nplain\r\n"_s,
     {B::heading(1, u"Title"_s), B::spacer(), B::checkbox(false, u"task"_s, 2), B::numbered(u"1"_s, u"one"_s),
      B::paragraph(u"plain"_s)}},
    {"CRLF with bare checkbox and trailing spaces", u"- [x]  \r\nnext"_s,
     {B::checkbox(true, u""_s, 0), B::paragraph(u"next"_s)}},
    {"carriage return inside a line stays", u"a\rb"_s, {B::paragraph(u"a\rb"_s)}},
};

TEST(MarkdownLite, ParsesEachKindOfLine) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownLite::parse(c.body), c.expected);
    }
}

TEST(MarkdownLite, FirstLineIsTheFirstBlocksText) {
    struct Case {
        QString body;
        QString expected;
    } cases[] = {
        {u""_s, u""_s},
        {u"\n\n   \n"_s, u""_s},
        {u"\n\n## Agenda\nmore"_s, u"Agenda"_s},
        {u"**Bold** start"_s, u"**Bold** start"_s},
        {u"7. seventh\nx"_s, u"seventh"_s},
        {u"- [ ]\nlater text"_s, u""_s},
        {u"[x]\nlater text"_s, u""_s},
        {u"  - item\r\n"_s, u"item"_s},
        {u"1. \nlater text"_s, u"1."_s},  // the title while a list is being typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(MarkdownLite::firstLine(c.body), c.expected);
    }
}

TEST(MarkdownLite, ToggleCheckbox) {
    struct Case {
        const char* name;
        QString body;
        int lineIndex;
        QString expected;
    } cases[] = {
        {"index -1", u"- [ ] a"_s, -1, u"- [ ] a"_s},
        {"index equal to line count", u"- [ ] a\n- [ ] b"_s, 2, u"- [ ] a\n- [ ] b"_s},
        {"far index", u"- [ ] a"_s, 1000, u"- [ ] a"_s},
        {"check after dash", u"- [ ] word"_s, 0, u"- [x] word"_s},
        {"uncheck upper case writes lower", u"- [X] word"_s, 0, u"- [ ] word"_s},
        {"uncheck lower case", u"x\n[x] word"_s, 1, u"x\n[ ] word"_s},
        {"bare checkbox", u"  * [ ]"_s, 0, u"  * [x]"_s},
        {"only the given line changes", u"[ ] a\n[ ] b\n[ ] c"_s, 1, u"[ ] a\n[x] b\n[ ] c"_s},
        {"checked item with brackets in its text is unchecked", u"- [x] see [ ] later"_s, 0,
         u"- [ ] see [ ] later"_s},
        {"unchecked item with brackets in its text is checked", u"- [ ] see [x] and [ ]"_s, 0,
         u"- [x] see [x] and [ ]"_s},
        {"paragraph with brackets still changes", u"see [ ] here"_s, 0, u"see [x] here"_s},
        {"paragraph prefers unchecked marker", u"a [X] b [x] c [ ]"_s, 0, u"a [X] b [x] c [x]"_s},
        {"paragraph lower x before upper", u"a [X] b [x] c"_s, 0, u"a [X] b [ ] c"_s},
        {"paragraph upper X", u"a [X] b"_s, 0, u"a [ ] b"_s},
        {"line without marker unchanged", u"plain\n# head"_s, 1, u"plain\n# head"_s},
        {"round bullet item is a bullet, its brackets still toggle", u"\u2022 [ ] w"_s, 0, u"\u2022 [x] w"_s},
        {"CRLF keeps every carriage return", u"- [ ] a\r\n- [x] b\r\n"_s, 1, u"- [ ] a\r\n- [ ] b\r\n"_s},
        {"empty trailing line", u"[ ] a\n"_s, 1, u"[ ] a\n"_s},
        {"emoji before marker in paragraph", u"\U0001F600 [ ] x"_s, 0, u"\U0001F600 [x] x"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownLite::toggleCheckbox(c.body, c.lineIndex), c.expected);
    }
}

TEST(MarkdownLite, ToggledCheckboxParsesFlippedAndTwoClicksRestoreLowerCase) {
    const QString body = u"# Tasks\n- [X] Upper\n  + [ ] mark [x] in text\n[x]"_s;
    for (const NoteBlock& b : MarkdownLite::parse(body)) {
        if (b.kind != NoteBlock::Kind::checkbox) continue;
        SCOPED_TRACE(b.lineIndex);
        const QString once = MarkdownLite::toggleCheckbox(body, b.lineIndex);
        const Blocks after = MarkdownLite::parse(once);
        const auto flipped = std::find_if(after.begin(), after.end(), [&](const NoteBlock& n) {
            return n.kind == NoteBlock::Kind::checkbox && n.lineIndex == b.lineIndex;
        });
        ASSERT_NE(flipped, after.end());
        EXPECT_EQ(flipped->checked, !b.checked);
        EXPECT_EQ(flipped->text, b.text);
        const QString twice = MarkdownLite::toggleCheckbox(once, b.lineIndex);
        EXPECT_EQ(MarkdownLite::parse(twice), MarkdownLite::parse(body));
    }
    EXPECT_EQ(MarkdownLite::toggleCheckbox(MarkdownLite::toggleCheckbox(u"[X] a"_s, 0), 0), u"[x] a"_s);
}

TEST(MarkdownLite, EqualityAndHashCoverKindAndPayload) {
    const Blocks distinct = {
        B::heading(1, u"a"_s), B::heading(2, u"a"_s), B::bullet(0, u"a"_s), B::bullet(1, u"a"_s),
        B::checkbox(false, u"a"_s, 0), B::checkbox(true, u"a"_s, 0), B::checkbox(false, u"a"_s, 1),
        B::numbered(u"1"_s, u"a"_s), B::numbered(u"2"_s, u"a"_s), B::paragraph(u"a"_s), B::paragraph(u"b"_s),
        B::spacer(),
    };
    std::unordered_set<std::size_t> hashes;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        hashes.insert(hashValue(distinct[i]));
        for (std::size_t j = 0; j < distinct.size(); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << "," << j;
        NoteBlock copy = distinct[i];
        EXPECT_EQ(hashValue(copy), hashValue(distinct[i]));
    }
    EXPECT_EQ(hashes.size(), distinct.size());
}

// Random bodies built from the dialect's own pieces: parsing never fails or breaks its
// invariants, and toggling any line index changes at most that line.
TEST(MarkdownLite, RandomBodiesKeepInvariants) {
    const QStringList pieces = {
        u"#"_s, u"# "_s, u"-"_s, u"- "_s, u"* "_s, u"+ "_s, u"\u2022 "_s, u"["_s, u"]"_s, u"[ ]"_s,
        u"[x]"_s, u"[X] "_s, u" "_s, u"\t"_s, u"\n"_s, u"\r\n"_s, u"\r"_s, u"1"_s, u"12. "_s,
        u") "_s, u"."_s, u"\uFF13"_s, u"\u0301"_s, u"\u200D"_s, u"\U0001F600"_s, u"\U0001F1EB"_s,
        u"\u00A0"_s, u"\u3000"_s, u"x"_s, u"word"_s, u"\u4E2D\u6587"_s, QString(QChar(0xD800)),
        QString(QChar(0xDC00)), QString(QChar(0)),
    };
    QRandomGenerator rng(20261217);
    for (int round = 0; round < 3000; ++round) {
        QString body;
        const int n = static_cast<int>(rng.bounded(40));
        for (int i = 0; i < n; ++i) body += pieces[static_cast<qsizetype>(rng.bounded(pieces.size()))];
        SCOPED_TRACE(body.toStdString());

        const Blocks blocks = MarkdownLite::parse(body);
        if (!blocks.empty()) {
            EXPECT_NE(blocks.front().kind, NoteBlock::Kind::spacer);
            EXPECT_NE(blocks.back().kind, NoteBlock::Kind::spacer);
        }
        for (std::size_t i = 1; i < blocks.size(); ++i)
            EXPECT_FALSE(blocks[i].kind == NoteBlock::Kind::spacer && blocks[i - 1].kind == NoteBlock::Kind::spacer);
        (void)MarkdownLite::firstLine(body);

        const QStringList lines = body.split(u'\n');
        const int index = static_cast<int>(rng.bounded(lines.size() + 2)) - 1;
        const QStringList after = MarkdownLite::toggleCheckbox(body, index).split(u'\n');
        ASSERT_EQ(after.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i == index) {
                EXPECT_EQ(after[i].size(), lines[i].size());
            } else {
                EXPECT_EQ(after[i], lines[i]);
            }
        }
    }
}

}  // namespace
}  // namespace qv
