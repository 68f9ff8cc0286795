// The pixels kept under a mask's text tell, without reading, whether the text is still there,
// scrolled up or down inside its window, or gone; and whether text that went is back.
#include "PrivacyMaskEngine/TextPatches.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

#include <gtest/gtest.h>

using namespace qv;

namespace {

constexpr int kLineHeight = 17;
const QRect kWindow(100, 100, 900, 17 * 30);  // a terminal: 30 lines
const DisplayTarget kDisplay{7, Rect(0, 0, 1920, 1080), 1};

struct Terminal {
    int scrolled = 0;          // lines scrolled up
    bool cursorAfterSecret = false;
    bool secretCleared = false;
    std::optional<QRect> cover;  // another window over part of the screen
    bool dark = false;
    bool scrollBar = false;  // along the right edge, in every row; its thumb moves with the scroll
    bool titleBar = false;   // the window's frame: a title bar above its content, part of the window
    // Line 12 shows its secret with one letter changed, or nothing (a log that repeats a line).
    std::vector<int> twins;
};

// The window as the capture lists it: with its title bar when it has one.
QRect frameOf(const Terminal& t) { return t.titleBar ? kWindow.adjusted(0, -20, 0, 0) : kWindow; }

// Line i of the terminal's content; line 12 holds the secret.
QString lineText(int i) {
    if (i == 12) return QStringLiteral("export GITHUB_TOKEN=ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE");
    return QStringLiteral("%1  build step %2 finished in %3 ms").arg(i, 3).arg(i * 7).arg(i * 31 % 997);
}

QImage render(const Terminal& t) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(0x3c, 0x3f, 0x41));
    QPainter p(&image);
    p.fillRect(kWindow, t.dark ? QColor(0x1e, 0x1f, 0x22) : Qt::white);
    p.setClipRect(kWindow);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(t.dark ? QColor(0xdd, 0xdd, 0xdd) : QColor(0x20, 0x20, 0x20));
    for (int row = 0; row < 30; ++row) {
        const int i = row + t.scrolled;
        if (i == 12 && t.secretCleared) continue;
        const bool twin = std::find(t.twins.begin(), t.twins.end(), i) != t.twins.end();
        p.drawText(kWindow.left() + 4, kWindow.top() + row * kLineHeight + 13, twin ? lineText(12).chopped(1) + QLatin1Char('X') : lineText(i));
    }
    if (t.cursorAfterSecret) {
        const int row = 12 - t.scrolled;
        const int x = kWindow.left() + 4 + QFontMetrics(font).horizontalAdvance(lineText(12));
        p.fillRect(x, kWindow.top() + row * kLineHeight + 1, 8, 15, p.pen().color());
    }
    if (t.scrollBar) {
        p.fillRect(kWindow.right() - 11, kWindow.top(), 12, kWindow.height(), QColor(0xf1, 0xf1, 0xf1));
        p.fillRect(kWindow.right() - 9, kWindow.top() + 2 + t.scrolled * 9, 8, 160, QColor(0xa0, 0xa0, 0xa0));
    }
    p.setClipping(false);
    if (t.titleBar) {
        p.fillRect(QRect(kWindow.left(), kWindow.top() - 20, kWindow.width(), 20), QColor(0x4a, 0x4d, 0x52));
        p.fillRect(QRect(kWindow.left() + 300, kWindow.top() - 14, 240, 8), QColor(0xee, 0xee, 0xee));  // its title
    }
    if (t.cover) p.fillRect(*t.cover, QColor(0xf6, 0xf6, 0xf0));
    return image;
}

// The secret's line (padded as hits are) in screen points, y up, with `scrolled` lines scrolled.
Rect secretRect(int scrolled = 0) {
    const int top = kWindow.top() + (12 - scrolled) * kLineHeight - 4;
    return Rect(kWindow.left(), 1080 - (top + kLineHeight + 8), 470, kLineHeight + 8);
}

const QUuid kId = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000012}"));

}  // namespace

struct PatchCase {
    enum Outcome { still, moved, changed, scrolledOut };
    const char* name;
    Terminal now;
    Outcome expect;
    int movedLines = 0;  // when moved: how many lines up
    // When the picture before was checked too: a patch not found is followed by its window's
    // shift since (the same outcome when unset).
    std::optional<Outcome> expectFollowingTheWindow = std::nullopt;
};

class TextPatchesCheck : public ::testing::TestWithParam<PatchCase> {};

TEST_P(TextPatchesCheck, TellsWhereTheTextIs) {
    const PatchCase& c = GetParam();
    for (const bool dark : {false, true})
    for (const bool following : {false, true}) {
        SCOPED_TRACE(std::string(dark ? "dark" : "light") + (following ? ", checked on the last picture before" : ""));
        TextPatches patches;
        Terminal before;
        before.dark = dark;
        before.scrollBar = c.now.scrollBar;
        before.titleBar = c.now.titleBar;
        patches.take(kId, kDisplay, render(before), secretRect());
        if (following) patches.check(kDisplay, render(before), {frameOf(before)}, {{kId, secretRect()}});
        Terminal now = c.now;
        now.dark = dark;
        const auto check = patches.check(kDisplay, render(now), {frameOf(now)}, {{kId, secretRect()}});
        const PatchCase::Outcome expect = following ? c.expectFollowingTheWindow.value_or(c.expect) : c.expect;
        switch (expect) {
        case PatchCase::still:
            EXPECT_EQ(check.still, std::vector<QUuid>{kId});
            break;
        case PatchCase::moved:
            ASSERT_EQ(check.moved.size(), 1u);
            EXPECT_EQ(check.moved[0].second, secretRect(c.movedLines));
            break;
        case PatchCase::changed:
            EXPECT_EQ(check.changed, std::vector<QUuid>{kId});
            break;
        case PatchCase::scrolledOut:
            EXPECT_EQ(check.scrolledOut, std::vector<QUuid>{kId});
            EXPECT_TRUE(check.changed.empty());
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextPatchesCheck,
    ::testing::Values(PatchCase{"same", {}, PatchCase::still},
                      PatchCase{"cursor_after_the_token", {.cursorAfterSecret = true}, PatchCase::still},
                      PatchCase{"scrolled_one_line", {.scrolled = 1}, PatchCase::moved, 1},
                      PatchCase{"scrolled_five_lines", {.scrolled = 5}, PatchCase::moved, 5},
                      PatchCase{"scrolled_out_of_the_window", {.scrolled = 14}, PatchCase::changed, 0, PatchCase::scrolledOut},
                      PatchCase{"scrolled_half_out_of_the_window", {.scrolled = 13}, PatchCase::changed},
                      PatchCase{"scrolled_out_of_a_window_with_a_scroll_bar", {.scrolled = 14, .scrollBar = true},
                                PatchCase::changed, 0, PatchCase::scrolledOut},
                      // Under the title bar, its place still inside the window's frame.
                      PatchCase{"scrolled_out_under_a_title_bar", {.scrolled = 14, .titleBar = true}, PatchCase::changed, 0,
                                PatchCase::scrolledOut},
                      // Its last rows still show below the title bar: a reading decides.
                      PatchCase{"scrolled_half_out_under_a_title_bar", {.scrolled = 13, .titleBar = true}, PatchCase::changed},
                      PatchCase{"cleared", {.secretCleared = true}, PatchCase::changed},
                      PatchCase{"covered_by_a_window", {.cover = QRect(300, 200, 600, 400)}, PatchCase::changed},
                      PatchCase{"half_covered", {.cover = QRect(350, 200, 600, 400)}, PatchCase::changed}),
    [](const auto& info) { return std::string(info.param.name); });

// A page scroll takes the secret out of the window and brings lines like it (a letter apart) in
// its place: the mask follows none of them. With one twin on the page and no shift to go by, it
// may move onto that twin (a secret too); with two, a reading decides.
TEST(TextPatches, APageScrollThatBringsLinesLikeTheSecretMovesItsMaskOntoNoneOfThem) {
    for (const bool following : {false, true}) {
        SCOPED_TRACE(following ? "checked on the last picture before" : "first check");
        TextPatches patches;
        Terminal before{.twins = {30, 34, 40}};
        patches.take(kId, kDisplay, render(before), secretRect());
        if (following) patches.check(kDisplay, render(before), {kWindow}, {{kId, secretRect()}});
        Terminal now = before;
        now.scrolled = 27;  // a page less three lines: lines 27 to 56, twins at rows 3, 7 and 13
        const auto check = patches.check(kDisplay, render(now), {kWindow}, {{kId, secretRect()}});
        EXPECT_TRUE(check.moved.empty()) << "moved " << (check.moved.empty() ? 0 : check.moved[0].second.minY());
        EXPECT_EQ(check.changed.size() + check.scrolledOut.size(), 1u);
    }
}

TEST(TextPatches, TextThatWentIsBackOnlyWhenItsPixelsAreBackAtItsPlace) {
    TextPatches patches;
    patches.take(kId, kDisplay, render({}), secretRect());
    EXPECT_TRUE(patches.back(kDisplay, render({.cover = QRect(300, 200, 600, 400)}), {{kId, secretRect()}}).empty());
    EXPECT_TRUE(patches.back(kDisplay, render({.scrolled = 1}), {{kId, secretRect()}}).empty());
    EXPECT_EQ(patches.back(kDisplay, render({}), {{kId, secretRect()}}), std::vector<QUuid>{kId});
    // Another display's picture never brings it back.
    const DisplayTarget other{8, kDisplay.frame, 1};
    EXPECT_TRUE(patches.back(other, render({}), {{kId, secretRect()}}).empty());
}

TEST(TextPatches, UnknownWithoutAPatch) {
    TextPatches patches;
    const auto check = patches.check(kDisplay, render({}), {kWindow}, {{kId, secretRect()}});
    EXPECT_EQ(check.unknown, std::vector<QUuid>{kId});
    patches.take(kId, kDisplay, render({}), secretRect());
    patches.clear();
    EXPECT_EQ(patches.check(kDisplay, render({}), {kWindow}, {{kId, secretRect()}}).unknown, std::vector<QUuid>{kId});
}
