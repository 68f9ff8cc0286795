// Click ripples on a real X server: XTest clicks become rings on the display under the pointer,
// and every click still reaches the window it was meant for, ours or another application's.
#include "PresenterRig.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using x11test::waitUntil;

struct ClickCounter : QWidget {
    int clicks = 0;
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

int rings(const x11test::PresenterRig& rig, std::uint32_t display) {
    const auto* o = rig.overlay(display);
    return o ? o->overlay()->ringCount() : -1;
}

TEST(RippleX11, LeftClickOneRingRightClickTwoOnThePointersMonitor) {
    x11test::OneMonitorAtExit restore;
    ASSERT_TRUE(x11test::twoMonitors());
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.services->screens->displays().size() == 2; }));
    rig.controller->setRipple(true);
    EXPECT_EQ(rig.stateChanges, 1);
    const auto displays = rig.services->screens->displays();
    ASSERT_EQ(rig.controller->overlays().size(), 2u);
    const std::uint32_t left = rig.services->screens->displayAt(Point{100, 500})->id;
    const std::uint32_t right = rig.services->screens->displayAt(Point{1500, 500})->id;
    ASSERT_NE(left, right);

    struct Case {
        QPoint at;
        int button;
        std::uint32_t display;
        int rings;
    } cases[] = {{{300, 400}, 1, left, 1}, {{1400, 600}, 3, right, 2}, {{1000, 100}, 1, right, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        rig.input->moveTo(c.at);
        rig.input->click(c.button);
        ASSERT_TRUE(waitUntil([&] { return rings(rig, c.display) == c.rings; }));
        EXPECT_EQ(rings(rig, c.display == left ? right : left), 0);
        // Each ring goes 0.5 s after its click.
        ASSERT_TRUE(waitUntil([&] { return rings(rig, c.display) == 0; }, 15000));
    }
    // The middle button and the wheel draw nothing.
    rig.input->moveTo({300, 400});
    rig.input->click(2);
    rig.input->click(4);
    rig.input->click(1);
    ASSERT_TRUE(waitUntil([&] { return rings(rig, left) > 0; }));
    EXPECT_EQ(rings(rig, left), 1);

    rig.controller->setRipple(false);
    EXPECT_TRUE(rig.controller->overlays().empty());
    EXPECT_EQ(rig.stateChanges, 2);
    rig.controller->setRipple(false);  // unchanged: nothing, no callback
    EXPECT_EQ(rig.stateChanges, 2);
}

TEST(RippleX11, ClicksReachOurOwnWindowAndOtherApplicationsWithOneRing) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ClickCounter ours;
    ours.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    ours.setGeometry(100, 100, 300, 200);
    ours.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));
    x11test::HelperWindow other;
    ASSERT_TRUE(other.start({u"--rect"_s, x11test::rectArg(QRect(600, 300, 400, 300)), u"--line"_s, u"other"_s}));

    rig.controller->setRipple(true);
    ASSERT_EQ(rig.controller->overlays().size(), 1u);
    const std::uint32_t display = rig.controller->overlays().begin()->first;

    rig.input->moveTo(QPoint(250, 200));
    rig.input->click(1);
    ASSERT_TRUE(waitUntil([&] { return ours.clicks == 1; }));
    // A second listener would add its ring in the same dispatch as the first.
    ASSERT_TRUE(waitUntil([&] { return rings(rig, display) > 0; }));
    EXPECT_EQ(rings(rig, display), 1);

    rig.input->moveTo(other.clientRect().center());
    rig.input->click(1);
    EXPECT_TRUE(other.waitForOutput(u"click"_s).has_value());
}

TEST(NoCompositorX11, SpotlightStaysOffAndTheScreenUnchanged) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_FALSE(x11test::compositorRunning());
    x11test::HelperWindow other;
    ASSERT_TRUE(other.start({u"--rect"_s, x11test::rectArg(QRect(300, 200, 600, 400)), u"--bg"_s, u"#3080c0"_s}));
    rig.input->moveTo(QPoint(600, 400));
    // The screen at rest (the window manager done with the new window's frame and focus).
    QImage before = rig.input->grab(QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(waitUntil([&] {
        QTest::qWait(150);
        const QImage again = rig.input->grab(QRect(0, 0, 1920, 1080));
        const bool still = again == before;
        before = again;
        return still;
    }));
    EXPECT_FALSE(rig.controller->canDim());
    rig.controller->setSpotlight(true);
    EXPECT_FALSE(rig.controller->isSpotlightOn());
    EXPECT_EQ(rig.stateChanges, 0);
    EXPECT_TRUE(rig.controller->overlays().empty());
    QCoreApplication::processEvents();
    rig.input->sync();
    EXPECT_EQ(rig.input->grab(QRect(0, 0, 1920, 1080)), before);

    // Ripples still show, unblended, shaped to their rings: around the click nothing is black.
    rig.controller->setRipple(true);
    rig.input->click(1);
    const std::uint32_t display = rig.controller->overlays().begin()->first;
    ASSERT_TRUE(waitUntil([&] { return rings(rig, display) == 1; }));
    QTest::qWait(120);
    rig.input->sync();
    const QImage during = rig.input->grab(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(during.pixel(100, 100), before.pixel(100, 100));       // far away: untouched
    EXPECT_EQ(during.pixel(1800, 1000), before.pixel(1800, 1000));
    EXPECT_EQ(during.pixel(600 + 80, 400), before.pixel(600 + 80, 400));  // beyond the ring
    // Inside the ring: a left click's ring is shaped to its line, not a disc.
    for (const QPoint p : {QPoint(600, 400), QPoint(603, 402), QPoint(597, 398)}) EXPECT_EQ(during.pixel(p), before.pixel(p));

    // The keystroke display too shows only its capsules (over a coloured window of ours).
    auto floor = x11test::showOwnWindow(QRect(0, 800, 1920, 280), QColor(0x40, 0xa0, 0x60), false);
    rig.input->sync();
    ASSERT_TRUE(waitUntil([&] {
        return x11test::colourNear(rig.input->grab(QRect(960, 1000, 1, 1)).pixel(0, 0), QColor(0x40, 0xa0, 0x60));
    }));
    const QImage beforeHud = rig.input->grab(QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    rig.input->chord({0xffe3 /* Control_L */, 0x73 /* s */});
    ASSERT_TRUE(waitUntil([&] { return rig.hudViewable(); }));
    rig.controller->hud()->view()->settle();
    QCoreApplication::processEvents();
    const QRect hud = rig.input->rootGeometry(std::uint32_t(rig.controller->hud()->winId()));
    const QRectF capsule = rig.controller->hud()->view()->capsuleRects().value(0);
    ASSERT_FALSE(capsule.isEmpty());
    const QPoint inside = hud.topLeft() + QPoint(int(capsule.left()) + 6, int(capsule.center().y()));
    const QPoint outside = hud.topLeft() + QPoint(4, 4);
    ASSERT_TRUE(waitUntil([&] {
        rig.input->sync();
        const QImage now = rig.input->grab(QRect(0, 0, 1920, 1080));
        return now.pixel(inside) != beforeHud.pixel(inside);
    }));
    EXPECT_EQ(rig.input->grab(QRect(outside, QSize(1, 1))).pixel(0, 0), beforeHud.pixel(outside));
}

TEST(CompositorX11, SpotlightFollowsTheCompositingManager) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    ASSERT_TRUE(waitUntil([&] { return rig.controller->canDim(); }));
    EXPECT_EQ(rig.stateChanges, 1);  // the spotlight can dim now: reported
    rig.controller->setSpotlight(true);
    ASSERT_TRUE(rig.controller->isSpotlightOn());
    EXPECT_EQ(rig.stateChanges, 2);
    EXPECT_TRUE(rig.controller->overlays().begin()->second->overlay()->isDisplayLinkRunning());
    // The compositing manager goes away: the spotlight turns off and says so.
    ASSERT_TRUE(rig.input->killSelectionOwner("_NET_WM_CM_S0"));
    ASSERT_TRUE(waitUntil([&] { return !rig.controller->isSpotlightOn(); }));
    EXPECT_EQ(rig.stateChanges, 3);
    EXPECT_TRUE(rig.controller->overlays().empty());
}

}  // namespace
}  // namespace qv
