#include "Platform/Fake/FakePlatform.h"
#include "Quillvane/ShieldOverlays.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QImage>
#include <QRegion>

using namespace qv;
using platform::FakeScreens;

namespace {

struct Fixture {
    platform::FakePlatform fake;
    Fixture() {
        fake.screens->setDisplays({FakeScreens::makeDisplay(1, Rect(0, 0, 1440, 900)),
                                   FakeScreens::makeDisplay(2, Rect(1440, 0, 1920, 1080))});
        auto d = fake.screens->displays();
        d[0].visibleFrame = Rect(0, 0, 1440, 875);  // a panel across the top
        fake.screens->setDisplays(d);
    }
};

}  // namespace

namespace {
// The flash's strips of one display: together exactly its border ring of `depth`, none deeper.
void expectBorderOf(const Fixture& f, const std::vector<EdgeFlashView*>& strips, const Rect& display, double depth) {
    QRegion ring(QRect(int(display.minX()), int(display.minY()), int(display.width()), int(display.height())));
    ring -= QRegion(QRect(int(display.minX() + depth), int(display.minY() + depth), int(display.width() - 2 * depth),
                          int(display.height() - 2 * depth)));
    QRegion covered;
    for (EdgeFlashView* w : strips) {
        const Rect r = f.fake.panels->frame(w);
        if (!display.contains(r)) continue;
        EXPECT_LE(std::min(r.width(), r.height()), depth) << "a strip, never a window over the display";
        covered += QRect(int(r.minX()), int(r.minY()), int(r.width()), int(r.height()));
    }
    EXPECT_EQ(covered, ring);
}
}  // namespace

TEST(EdgeFlash, FourClickThroughStripsPerDisplayFadingInAndOut) {
    Fixture f;
    f.fake.panels->setCompositing(true);
    ShieldEdgeFlash flash(f.fake.panels.get(), f.fake.screens.get(), f.fake.timers.get());
    flash.flash(false);
    const auto windows = flash.windows();
    ASSERT_EQ(windows.size(), 8u);
    // Along the whole display, panels included; as deep as border and glow.
    expectBorderOf(f, windows, Rect(0, 0, 1440, 900), EdgeFlashView::stripDepth(true));
    expectBorderOf(f, windows, Rect(1440, 0, 1920, 1080), EdgeFlashView::stripDepth(true));
    for (EdgeFlashView* w : windows) {
        EXPECT_TRUE(f.fake.panels->isClickThrough(w));
        EXPECT_EQ(f.fake.panels->options(w)->level, platform::PanelLevel::edgeFlash);
        EXPECT_EQ(w->colour(), ShieldColor::green);
        EXPECT_DOUBLE_EQ(w->windowOpacity(), 0.0);
    }
    f.fake.advance(0.12);
    EXPECT_NEAR(windows[0]->windowOpacity(), 1.0, 0.05);
    f.fake.advance(0.3);
    EXPECT_GT(windows[0]->windowOpacity(), 0.2);
    EXPECT_LT(windows[0]->windowOpacity(), 0.8);
    f.fake.advance(0.26);
    EXPECT_TRUE(flash.windows().empty());
}

TEST(EdgeFlash, OnAndOffQuicklyLeavesOnlyTheAmberFlash) {
    Fixture f;
    f.fake.panels->setCompositing(true);
    ShieldEdgeFlash flash(f.fake.panels.get(), f.fake.screens.get(), f.fake.timers.get());
    flash.flash(false);
    f.fake.advance(0.2);
    flash.flash(true);
    ASSERT_EQ(flash.windows().size(), 8u);
    for (EdgeFlashView* w : flash.windows()) EXPECT_EQ(w->colour(), ShieldColor::amber);
    EXPECT_EQ(flash.generation(), 2);
    // The first flash's end (due 0.47 s later) must not cut the second short.
    f.fake.advance(0.5);
    EXPECT_EQ(flash.windows().size(), 8u);
    f.fake.advance(0.2);
    EXPECT_TRUE(flash.windows().empty());
}

TEST(EdgeFlash, WithoutCompositingItIsTheSolidBorderAlone) {
    Fixture f;
    f.fake.panels->setCompositing(false);
    ShieldEdgeFlash flash(f.fake.panels.get(), f.fake.screens.get(), f.fake.timers.get());
    flash.flash(false);
    ASSERT_EQ(flash.windows().size(), 8u);
    expectBorderOf(f, flash.windows(), Rect(0, 0, 1440, 900), 6);
    EdgeFlashView* w = flash.windows()[0];
    EXPECT_DOUBLE_EQ(w->windowOpacity(), 1.0);
    // Painted solid in the border's colour.
    QImage image(w->size(), QImage::Format_ARGB32);
    w->render(&image);
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), ShieldColor::green.rgb());
    f.fake.advance(0.6);
    EXPECT_EQ(flash.windows().size(), 8u);
    f.fake.advance(0.1);
    EXPECT_TRUE(flash.windows().empty());
}

TEST(StatusPill, SizedPlacedBelowTheTopPanelAndClickable) {
    Fixture f;
    ShieldStatusPill pill(f.fake.panels.get(), f.fake.screens.get());
    int first = 0, second = 0;
    pill.show(QStringLiteral("Curtain"), [&] { ++first; });
    ASSERT_TRUE(pill.window());
    EXPECT_EQ(f.fake.panels->frame(pill.window()), Rect(720 - 60, 875 - 8 - 26, 120, 26));
    EXPECT_TRUE(f.fake.panels->isExcludedFromCapture(pill.window()));
    EXPECT_EQ(f.fake.panels->options(pill.window())->level, platform::PanelLevel::statusPill);

    const QString longText(400, QChar(u'W'));
    pill.show(longText, [&] { ++second; });
    EXPECT_EQ(f.fake.panels->frame(pill.window()).size.width, 520);
    EXPECT_TRUE(pill.window()->label()->text().endsWith(QChar(0x2026)));

    // Only the latest callback answers a click.
    pill.window()->onClick();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(StatusPill, NothingWithoutADisplay) {
    platform::FakePlatform fake;
    fake.screens->setDisplays({});
    ShieldStatusPill pill(fake.panels.get(), fake.screens.get());
    pill.show(QStringLiteral("Curtain"), nullptr);
    EXPECT_TRUE(!pill.window() || !pill.window()->isVisible());
}

TEST(StatusPill, ATextUnderTheCapIsShownWholeInAPillOfItsNaturalWidthPlusForty) {
    Fixture f;
    ShieldStatusPill pill(f.fake.panels.get(), f.fake.screens.get());
    const QString texts[] = {
        QStringLiteral("Coding & Screencast · Curtain · 3 apps hidden · Notification guard"),
        QStringLiteral("Meeting · 1 mask"),
        QStringLiteral("Client Demo"),
        QStringLiteral("Meeting · Curtain · 2 masks paused"),
        QStringLiteral("会议 · 1 个遮罩"),
        QStringLiteral("客户演示 · 桌面幕布 · 隐藏 3 个应用"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        pill.show(text, nullptr);
        QLabel* label = pill.window()->label();
        EXPECT_EQ(label->text(), text);
        const double natural = QFontMetricsF(label->font()).horizontalAdvance(text);
        const double width = f.fake.panels->frame(pill.window()).size.width;
        EXPECT_GE(width, std::max(120.0, natural + 40));
        EXPECT_LE(width, std::max(120.0, natural + 41));
        // The layout gives the label room for all of it.
        pill.window()->resize(int(width), 26);
        pill.window()->layout()->activate();
        EXPECT_GE(label->width(), natural);
    }
}
