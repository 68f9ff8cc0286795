// Inline Markdown of block texts: styles come through, block syntax never forms, white space
// stays as written, and what the reader cannot use is shown verbatim.
#include "GhostNotesEngine/InlineMarkdown.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

InlineSpan span(int start, int length) { return InlineSpan{start, length}; }

TEST(InlineMarkdown, StylesBecomeSpansOfTheShownText) {
    struct Case {
        const char* name;
        QString in;
        QString text;
        QList<InlineSpan> spans;
    } cases[] = {
        {"plain", QStringLiteral("Just words"), QStringLiteral("Just words"), {}},
        {"strong", QStringLiteral("a **b** c"), QStringLiteral("a b c"), {[] { auto s = span(2, 1); s.bold = true; return s; }()}},
        {"emphasis", QStringLiteral("_x_ y"), QStringLiteral("x y"), {[] { auto s = span(0, 1); s.italic = true; return s; }()}},
        {"code", QStringLiteral("run `make` now"), QStringLiteral("run make now"), {[] { auto s = span(4, 4); s.code = true; return s; }()}},
        {"strike", QStringLiteral("~~old~~ new"), QStringLiteral("old new"), {[] { auto s = span(0, 3); s.strikeOut = true; return s; }()}},
        {"link", QStringLiteral("see [docs](https://example.org)"), QStringLiteral("see docs"),
         {[] { auto s = span(4, 4); s.link = QStringLiteral("https://example.org"); return s; }()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InlineText t = InlineMarkdown::parse(c.in);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.spans, c.spans);
    }
}

TEST(InlineMarkdown, BlockSyntaxNeverFormsAndWhiteSpaceStays) {
    struct Case {
        const char* name;
        QString in;
        QString text;
    } cases[] = {
        {"heading marker", QStringLiteral("# not a heading"), QStringLiteral("# not a heading")},
        {"list marker", QStringLiteral("- not a list"), QStringLiteral("- not a list")},
        {"star list", QStringLiteral("* not a list"), QStringLiteral("* not a list")},
        {"ordered list", QStringLiteral("1. not a list"), QStringLiteral("1. not a list")},
        {"ordered with parenthesis", QStringLiteral("2) nope"), QStringLiteral("2) nope")},
        {"quote", QStringLiteral("> not a quote"), QStringLiteral("> not a quote")},
        {"rule", QStringLiteral("---"), QStringLiteral("---")},
        {"fence", QStringLiteral("```"), QStringLiteral("```")},
        {"leading spaces kept", QStringLiteral("   indented **x**"), QStringLiteral("   indented x")},
        {"code-block indent kept as text", QStringLiteral("      deep"), QStringLiteral("      deep")},
        {"trailing spaces kept", QStringLiteral("end  "), QStringLiteral("end  ")},
        {"inner spaces kept", QStringLiteral("a   b *c*"), QStringLiteral("a   b c")},
        {"unbalanced stays as written", QStringLiteral("**open and `tick"), QStringLiteral("**open and `tick")},
        {"html is text", QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
        {"task marker", QStringLiteral("[ ] inside"), QStringLiteral("[ ] inside")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InlineMarkdown::parse(c.in).text, c.text);
    }
}

}  // namespace
}  // namespace qv
