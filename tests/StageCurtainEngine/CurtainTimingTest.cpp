// What only a manual clock can check: the fades of the curtain and of the corner panel, the peek
// countdowns, and the 0.1 s Alt poll, on the fake platform.
#include "Platform/Fake/FakePlatform.h"
#include "StageCurtainEngine/NotificationCornerBlocker.h"
#include "StageCurtainEngine/StageCurtainController.h"
#include "StageCurtainEngine/WallpaperResolver.h"
#include "StageCurtainEngine/PictureFiles.h"

#include <QEnterEvent>
#include <QRegion>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using platform::DisplayInfo;
using platform::FakePlatform;
using platform::FakeScreens;

class CurtainTiming : public ::testing::Test {
protected:
    void SetUp() override {
        fake.screens->setDisplays({FakeScreens::makeDisplay(1, Rect{0, 0, 800, 600}),
                                   FakeScreens::makeDisplay(2, Rect{800, 0, 640, 480})});
    }
    StageCurtainWindow* panel(std::uint32_t id) const {
        const auto it = curtain.windows().find(id);
        return it == curtain.windows().end() ? nullptr : it->second;
    }
    FakePlatform fake;
    StageCurtainController curtain{fake.services()};
};

TEST_F(CurtainTiming, NewPanelsFadeInOverTwentyTwoHundredthsOnce) {
    curtain.activate(CurtainStyle::solidColor(QStringLiteral("#000000")), true, true, true);
    ASSERT_EQ(curtain.windows().size(), 2u);
    for (auto id : {1u, 2u}) {
        EXPECT_TRUE(panel(id)->isVisible());
        EXPECT_EQ(panel(id)->windowOpacity(), 0.0);
    }
    fake.advance(0.11);
    EXPECT_GT(panel(1)->windowOpacity(), 0.3);
    EXPECT_LT(panel(1)->windowOpacity(), 0.7);
    fake.advance(0.115);
    EXPECT_EQ(panel(1)->windowOpacity(), 1.0);
    EXPECT_EQ(panel(2)->windowOpacity(), 1.0);
    // Again while shown: ordered front, no second fade.
    StageCurtainWindow* first = panel(1);
    curtain.activate(CurtainStyle::studioGradient(QStringLiteral("hazeBlue")), true, true, true);
    EXPECT_EQ(panel(1), first);
    EXPECT_EQ(panel(1)->windowOpacity(), 1.0);
    EXPECT_EQ(fake.timers->activeCount(), 0);
}

TEST_F(CurtainTiming, StripsCoverWhatTheWorkAreaLeavesAndEveryPanelCoversFromItsFirstMap) {
    // A dock reserves 24 points at the bottom of the first display, one 40 wide at the left.
    auto displays = fake.screens->displays();
    displays[0].visibleFrame = Rect{40, 24, 760, 576};
    fake.screens->setDisplays(displays);
    struct Case {
        CurtainStyle style;
        QColor firstFrame;
    };
    const Case cases[] = {
        {CurtainStyle::solidColor(QStringLiteral("#DC1E1E")), QColor(0xDC, 0x1E, 0x1E)},
        {CurtainStyle::studioGradient(QStringLiteral("hazeBlue")), QColor((0x7C + 0x34) / 2, (0x93 + 0x46) / 2, (0xB5 + 0x5F) / 2)},
        {CurtainStyle::syncedWallpaper(), QColor((0x2B + 0x0E) / 2, (0x2F + 0x10) / 2, (0x3A + 0x16) / 2)},  // deep space
    };
    for (const Case& c : cases) {
        curtain.activate(c.style, true, true, false);
        // The first display's panel is as the window manager would fit it (its work area): the
        // rest of the display is covered by strips, the second display needs none.
        fake.panels->setFrame(panel(1), displays[0].visibleFrame);
        QRegion covered(QRect(40, 24, 760, 576));
        for (StageCurtainWindow* strip : curtain.strips(1)) {
            const Rect r = fake.panels->frame(strip);
            covered += QRect(int(r.minX()), int(r.minY()), int(r.width()), int(r.height()));
            EXPECT_TRUE(strip->isVisible());
            EXPECT_EQ(fake.panels->firstFrameColour(strip), c.firstFrame);
        }
        EXPECT_EQ(covered, QRegion(QRect(0, 0, 800, 600)));
        EXPECT_TRUE(curtain.strips(2).empty());
        EXPECT_EQ(fake.panels->firstFrameColour(panel(1)), c.firstFrame);
        EXPECT_EQ(fake.panels->firstFrameColour(panel(2)), c.firstFrame);
    }
    // A peek takes the strips away with the panels; the end brings them back.
    curtain.peek(1);
    for (StageCurtainWindow* strip : curtain.strips(1)) EXPECT_FALSE(strip->isVisible());
    fake.advance(1.01);
    for (StageCurtainWindow* strip : curtain.strips(1)) EXPECT_TRUE(strip->isVisible());
    curtain.deactivate(false);
    EXPECT_TRUE(curtain.strips(1).empty());
}

TEST_F(CurtainTiming, OnTheScreenOnlyWithEveryPanelAndStripShownAndNotDuringAPeek) {
    // A compositing manager that paints late: the test says when each panel reaches the screen.
    fake.panels->setShownOnScreenAtOnce(false);
    auto displays = fake.screens->displays();
    displays[0].visibleFrame = Rect{0, 24, 800, 576};  // a dock at the bottom: one strip
    fake.screens->setDisplays(displays);
    int reports = 0;
    curtain.onShownOnScreen = [&] {
        ++reports;
        EXPECT_TRUE(curtain.isOnScreen());
    };
    EXPECT_FALSE(curtain.isOnScreen()) << "inactive";
    curtain.activate(CurtainStyle::solidColor(QStringLiteral("#000000")), true, true, false);
    fake.panels->setFrame(panel(1), displays[0].visibleFrame);
    ASSERT_EQ(curtain.strips(1).size(), 1u);
    StageCurtainWindow* strip = curtain.strips(1).front();
    fake.panels->showOnScreen(panel(1));
    fake.panels->showOnScreen(panel(2));
    EXPECT_FALSE(curtain.isOnScreen()) << "the strip is not on the screen yet";
    EXPECT_EQ(reports, 0);
    fake.panels->showOnScreen(strip);
    EXPECT_TRUE(curtain.isOnScreen());
    EXPECT_EQ(reports, 1);

    curtain.peek(1);
    EXPECT_FALSE(curtain.isOnScreen());
    fake.advance(1.01);  // back, but not yet painted
    EXPECT_FALSE(curtain.isOnScreen());
    for (StageCurtainWindow* w : {panel(1), panel(2), strip}) fake.panels->showOnScreen(w);
    EXPECT_TRUE(curtain.isOnScreen());
    EXPECT_EQ(reports, 2);
    curtain.deactivate(false);
    EXPECT_FALSE(curtain.isOnScreen());
}

TEST_F(CurtainTiming, DeactivateFadesOutThenClosesWhileANewCurtainFadesIn) {
    curtain.activate(CurtainStyle::syncedWallpaper(), true, true, false);
    QPointer<StageCurtainWindow> old = panel(1);
    ASSERT_EQ(old->windowOpacity(), 1.0);
    curtain.deactivate(true);
    EXPECT_FALSE(curtain.isActive());
    EXPECT_TRUE(curtain.windows().empty());
    fake.advance(0.09);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isVisible());
    EXPECT_LT(old->windowOpacity(), 0.7);
    // Back on within the fade-out: new panels, their own fade-in.
    curtain.activate(CurtainStyle::syncedWallpaper(), true, true, true);
    EXPECT_NE(panel(1), old.data());
    EXPECT_EQ(panel(1)->windowOpacity(), 0.0);
    fake.advance(0.1);
    EXPECT_FALSE(old && old->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    fake.advance(0.2);
    EXPECT_EQ(panel(1)->windowOpacity(), 1.0);
}

TEST_F(CurtainTiming, PeekHidesForItsSecondsAndRestartsOnASecondPeek) {
    curtain.peek(10);  // inactive: nothing
    EXPECT_FALSE(curtain.isPeeking());
    EXPECT_EQ(fake.timers->activeCount(), 0);

    curtain.activate(CurtainStyle::syncedWallpaper(), true, true, false);
    curtain.peek(10);
    EXPECT_TRUE(curtain.isPeeking());
    EXPECT_FALSE(panel(1)->isVisible());
    fake.advance(6);
    curtain.peek(10);  // the countdown starts again
    fake.advance(9.9);
    EXPECT_FALSE(panel(1)->isVisible());
    EXPECT_TRUE(curtain.isPeeking());
    fake.advance(0.11);
    EXPECT_FALSE(curtain.isPeeking());
    EXPECT_TRUE(panel(1)->isVisible());
    EXPECT_TRUE(panel(2)->isVisible());
}

TEST_F(CurtainTiming, DeactivateDuringAPeekCancelsIt) {
    curtain.activate(CurtainStyle::syncedWallpaper(), true, true, false);
    QPointer<StageCurtainWindow> p = panel(1);
    curtain.peek(10);
    fake.advance(3);
    curtain.deactivate(false);
    EXPECT_FALSE(curtain.isPeeking());
    fake.advance(10);
    EXPECT_FALSE(p && p->isVisible());
    EXPECT_FALSE(curtain.isPeeking());
}

TEST_F(CurtainTiming, PanelsMadeOrRaisedDuringAPeekWaitForItsEnd) {
    curtain.activate(CurtainStyle::solidColor(QStringLiteral("#112233")), true, true, true);
    curtain.peek(5);
    // A display arrives and the desktop switches while peeking: nothing shows.
    fake.screens->addDisplay(FakeScreens::makeDisplay(3, Rect{1440, 0, 300, 300}));
    fake.systemEvents->switchWorkspace();
    ASSERT_NE(panel(3), nullptr);
    EXPECT_FALSE(panel(3)->isVisible());
    EXPECT_FALSE(panel(1)->isVisible());
    fake.advance(5);
    for (auto id : {1u, 2u, 3u}) {
        EXPECT_TRUE(panel(id)->isVisible()) << id;
        // A fade cut short by the peek counts as done.
        EXPECT_EQ(panel(id)->windowOpacity(), 1.0) << id;
    }
}

TEST(CurtainPictures, APictureForAnOlderLookIsDropped) {
    WallpaperResolver::clearCache();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(test::writePicture(path, QSize(1600, 1200), Qt::red));
    FakePlatform fake;
    fake.screens->setDisplays({FakeScreens::makeDisplay(1, Rect{0, 0, 800, 600})});
    fake.desktopPicture->setPicture(1, platform::DesktopPictureInfo{path, {}, {}});
    StageCurtainController curtain(fake.services());
    curtain.activate(CurtainStyle::frostedWallpaper(), true, true, false);
    CurtainBackdropView* backdrop = curtain.windows().at(1)->backdrop();
    // deepSpace while the picture loads
    EXPECT_TRUE(backdrop->isGradientVisible());
    EXPECT_FALSE(backdrop->isBlurVisible());
    curtain.update(CurtainStyle::studioGradient(QStringLiteral("warmSand")));
    // The load finishes (it fills the cache) but the warm sand look stays.
    ASSERT_TRUE(QTest::qWaitFor([] { return WallpaperResolver::cacheCount() == 1; }, 10000));
    QTest::qWait(50);
    EXPECT_FALSE(backdrop->isImageVisible());
    EXPECT_EQ(backdrop->gradientColors().first, QColor(QStringLiteral("#F1E6D6")));
    // Back to the wallpaper: it arrives from the cache, frosted.
    curtain.update(CurtainStyle::frostedWallpaper());
    ASSERT_TRUE(QTest::qWaitFor([&] { return backdrop->isImageVisible(); }, 10000));
    EXPECT_TRUE(backdrop->isBlurVisible());
    EXPECT_EQ(backdrop->wallpaper()->image.size(), QSize(800, 600));
    WallpaperResolver::clearCache();
}

// ---- the notification-corner panel ------------------------------------------------------

class CornerTiming : public ::testing::Test {
protected:
    void enter() {
        QEnterEvent e(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(blocker.window(), &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(blocker.window(), &e);
    }
    void holdAlt(bool held) {
        platform::HeldModifiers m;
        m.alt = held;
        fake.pointer->setModifiers(m);
    }
    Point insidePanel() const { return Point{1920 - 100, 1080 - 50}; }

    FakePlatform fake;
    NotificationCornerBlocker blocker{fake.services()};
};

TEST_F(CornerTiming, FrameSitsUnderTheTopRightCorner) {
    DisplayInfo d = FakeScreens::makeDisplay(1, Rect{0, 0, 1512, 982});
    d.visibleFrame = Rect{0, 0, 1512, 944};
    EXPECT_EQ(NotificationCornerBlocker::frameFor(d), (Rect{1146, 830, 360, 110}));
    d.visibleFrame = d.frame;
    EXPECT_EQ(NotificationCornerBlocker::frameFor(d), (Rect{1146, 868, 360, 110}));
}

TEST_F(CornerTiming, ShowIsOpaqueFromTheFirstFrameEachTimeWithOnePanel) {
    blocker.show();
    CornerBlockerView* first = blocker.window();
    EXPECT_EQ(first->windowOpacity(), 1.0);
    blocker.hide();
    EXPECT_FALSE(first->isVisible());
    fake.panels->setOpacity(first, 0.3);
    blocker.show();
    EXPECT_EQ(blocker.window(), first);
    EXPECT_EQ(first->windowOpacity(), 1.0);
}

TEST_F(CornerTiming, AltPeekWithAndWithoutCompositing) {
    struct Case {
        bool compositing;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.compositing);
        fake.panels->setCompositing(c.compositing);
        blocker.setOptionPeekEnabled(true);
        blocker.show();
        fake.advance(0.2);
        fake.pointer->setPosition(insidePanel());
        enter();
        holdAlt(true);
        fake.advance(0.1);
        if (c.compositing) {
            EXPECT_NEAR(blocker.window()->windowOpacity(), 0.15, 0.005);
            EXPECT_TRUE(blocker.window()->isVisible());
        } else {
            EXPECT_TRUE(blocker.isSteppedAside());
            EXPECT_FALSE(blocker.window()->isVisible());
            leave();  // unmapping reports a leave; the peek goes on
            EXPECT_TRUE(blocker.isPeekTimerRunning());
        }
        holdAlt(false);
        fake.advance(0.1);
        EXPECT_EQ(blocker.window()->windowOpacity(), 1.0);
        EXPECT_TRUE(blocker.window()->isVisible());
        // Pointer away while Alt is held: opaque at the next poll, timer gone.
        holdAlt(true);
        fake.advance(0.1);
        fake.pointer->setPosition(Point{10, 10});
        fake.advance(0.1);
        EXPECT_EQ(blocker.window()->windowOpacity(), 1.0);
        EXPECT_TRUE(blocker.window()->isVisible());
        EXPECT_FALSE(blocker.isPeekTimerRunning());
        holdAlt(false);
        blocker.hide();
    }
}

TEST_F(CornerTiming, PeekTurnedOffChangesNothing) {
    blocker.show();
    fake.advance(0.2);
    fake.pointer->setPosition(insidePanel());
    enter();
    holdAlt(true);
    fake.advance(1);
    EXPECT_FALSE(blocker.isPeekTimerRunning());
    EXPECT_EQ(blocker.window()->windowOpacity(), 1.0);
}

TEST_F(CornerTiming, HideEndsAPeekSoTheNextPanelStaysOpaque) {
    blocker.setOptionPeekEnabled(true);
    blocker.show();
    fake.advance(0.2);
    fake.pointer->setPosition(insidePanel());
    enter();
    holdAlt(true);
    fake.advance(0.1);
    ASSERT_NEAR(blocker.window()->windowOpacity(), 0.15, 0.005);
    blocker.hide();  // the shield goes off with the pointer on the panel: no exit comes
    EXPECT_FALSE(blocker.isPeekTimerRunning());
    EXPECT_EQ(blocker.window()->windowOpacity(), 1.0);
    blocker.show();
    fake.advance(0.2);
    // Alt held elsewhere (the shield's hot key, say) leaves the panel opaque.
    fake.pointer->setPosition(Point{5, 5});
    fake.advance(1);
    EXPECT_EQ(blocker.window()->windowOpacity(), 1.0);
}

}  // namespace
}  // namespace qv
