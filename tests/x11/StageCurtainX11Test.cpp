// The stage curtain and the notification-corner panel on a real X server with a window manager,
// checked by capturing the screen as shown: the curtain lies above a desktop-type window and
// below the user's windows, on every display and workspace; a display that goes away loses its
// panel; with clicks passed through, a click reaches the desktop window. The corner panel covers a
// banner mapped after it, swallows clicks, and peeks with Alt with and without a compositing
// manager; hiding it ends a peek.
#include "PrivateBus.h"
#include "RootPixmap.h"
#include "X11TestSupport.h"

#include "Platform/X11/X11Platform.h"
#include "Platform/X11/X11Screens.h"
#include "Platform/X11/X11SystemEvents.h"
#include "StageCurtainEngine/NotificationCornerBlocker.h"
#include "StageCurtainEngine/StageCurtainController.h"

#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qv {
namespace {

using x11test::HelperWindow;
using x11test::waitUntil;

bool xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }
bool xrandr(const QStringList& args) { return QProcess::execute(QStringLiteral("xrandr"), args) == 0; }

class StageX11 : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = platform::makeX11Platform();
        ASSERT_TRUE(p);
        services = *p;
        screens = std::dynamic_pointer_cast<platform::X11Screens>(services.screens);
        ASSERT_TRUE(screens);
    }
    // What the screen shows at a root pixel, our windows included.
    QRgb shownAt(QPoint root) const {
        const Rect design = screens->coordinates().toDesign(QRectF(root, QSizeF(1, 1)));
        const platform::CaptureResult r = services.capture->captureRect(design);
        return r.ok() ? r.image.pixel(0, 0) : qRgb(1, 2, 3);
    }
    bool waitShown(QPoint root, const QColor& colour, int timeoutMs = 5000) const {
        return waitUntil([&] { return x11test::colourNear(shownAt(root), colour, 12); }, timeoutMs);
    }
    static QString hexArg(const QColor& c) { return c.name(QColor::HexRgb); }

    platform::PlatformServices services;
    std::shared_ptr<platform::X11Screens> screens;
};

TEST_F(StageX11, CurtainBetweenDesktopAndWindowsOnEveryDisplayAndWorkspace) {
    ASSERT_TRUE(xrandr({"--setmonitor", "left", "960/254x1080/286+0+0", "screen"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "right", "960/254x1080/286+960+0", "none"}));
    ASSERT_TRUE(waitUntil([&] { return screens->displays().size() == 2; }));

    const QColor desktopColour(0, 200, 0), windowColour(0, 0, 220), curtainColour(220, 30, 30);
    HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--desktop", "--rect", "0,0,1920,1080", "--bg", hexArg(desktopColour), "--title", "desktop"}))
        << desktop.errorOutput().toStdString();
    HelperWindow leftWindow, rightWindow;
    ASSERT_TRUE(leftWindow.start({"--rect", "200,300,400,300", "--bg", hexArg(windowColour), "--title", "left"}));
    ASSERT_TRUE(rightWindow.start({"--rect", "1300,300,400,300", "--bg", hexArg(windowColour), "--title", "right"}));
    const QPoint leftDesk(100, 900), rightDesk(1100, 900);
    const QPoint leftWin = leftWindow.clientRect().center(), rightWin = rightWindow.clientRect().center();
    ASSERT_TRUE(waitShown(leftDesk, desktopColour));
    ASSERT_TRUE(waitShown(rightWin, windowColour));

    StageCurtainController curtain(services);
    curtain.activate(CurtainStyle::solidColor(curtainColour.name(QColor::HexRgb)), true, true, false);
    EXPECT_EQ(curtain.windows().size(), 2u);
    for (const QPoint p : {leftDesk, rightDesk}) EXPECT_TRUE(waitShown(p, curtainColour)) << p.x();
    for (const QPoint p : {leftWin, rightWin}) EXPECT_TRUE(waitShown(p, windowColour)) << p.x();

    // Another workspace: the user's windows stay behind, the curtain comes along.
    ASSERT_TRUE(xdotool({"set_desktop", "1"}));
    for (const QPoint p : {leftWin, rightWin, leftDesk, rightDesk}) EXPECT_TRUE(waitShown(p, curtainColour)) << p.x();
    ASSERT_TRUE(xdotool({"set_desktop", "0"}));
    EXPECT_TRUE(waitShown(leftWin, windowColour));

    // Clicks: swallowed first; passed through, the click reaches the desktop window.
    ASSERT_TRUE(xdotool({"mousemove", "100", "900", "click", "1"}));
    curtain.updateBlocksClicks(false);
    ASSERT_TRUE(xdotool({"mousemove", "150", "950", "click", "1"}));
    const auto click = desktop.waitForOutput(QStringLiteral("click"));
    ASSERT_TRUE(click);
    EXPECT_EQ(*click, QStringLiteral("click 1 150 950"));  // the swallowed click never arrived
    EXPECT_TRUE(waitShown(leftDesk, curtainColour));        // and the curtain still shows

    // The right display goes away: its panel with it.
    ASSERT_TRUE(xrandr({"--delmonitor", "right"}));
    ASSERT_TRUE(waitUntil([&] { return curtain.windows().size() == 1; }));
    EXPECT_TRUE(waitShown(rightDesk, desktopColour));
    EXPECT_TRUE(waitShown(leftDesk, curtainColour));

    curtain.deactivate(false);
    EXPECT_TRUE(waitShown(leftDesk, desktopColour));
}

TEST_F(StageX11, TheDesktopPictureOfEachDisplayAndThePrimaryOnly) {
    ASSERT_TRUE(xrandr({"--setmonitor", "*left", "960/254x1080/286+0+0", "screen"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "right", "960/254x1080/286+960+0", "none"}));
    ASSERT_TRUE(waitUntil([&] { return screens->displays().size() == 2; }));
    ASSERT_EQ(screens->displays().value(0).name, QStringLiteral("left"));
    // A wallpaper setter's picture: orange on the left display, violet on the right.
    const QColor leftColour(250, 140, 20), rightColour(140, 60, 200);
    x11test::RootPixmap background;
    ASSERT_TRUE(background.publish({{QRect(0, 0, 960, 1080), leftColour}, {QRect(960, 0, 960, 1080), rightColour}}));
    HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--desktop", "--rect", "0,0,1920,1080", "--bg", "#00c800", "--title", "desktop"}));
    const QPoint left(300, 500), right(1500, 500);
    ASSERT_TRUE(waitShown(left, QColor(0, 200, 0)));

    // Only the primary display.
    StageCurtainController curtain(services);
    curtain.activate(CurtainStyle::syncedWallpaper(), false, true, false);
    EXPECT_EQ(curtain.windows().size(), 1u);
    EXPECT_TRUE(waitShown(left, leftColour));
    EXPECT_TRUE(waitShown(right, QColor(0, 200, 0)));
    // Every display, each with its own part of the picture.
    curtain.activate(CurtainStyle::syncedWallpaper(), true, true, false);
    EXPECT_EQ(curtain.windows().size(), 2u);
    EXPECT_TRUE(waitShown(left, leftColour));
    EXPECT_TRUE(waitShown(right, rightColour));
    // A studio look replaces the picture at once; back to the primary only closes the other.
    curtain.update(CurtainStyle::studioGradient(QStringLiteral("nightGreen")));
    EXPECT_TRUE(waitUntil([&] { return qGreen(shownAt(right)) > qRed(shownAt(right)) + 10; }));
    curtain.activate(CurtainStyle::syncedWallpaper(), false, true, false);
    EXPECT_EQ(curtain.windows().size(), 1u);
    EXPECT_TRUE(waitShown(right, QColor(0, 200, 0)));
    curtain.deactivate(false);
}

TEST_F(StageX11, WakingAndSwitchingWorkspacesBringThePanelsBack) {
    // logind answered by a stand-in on a private bus.
    x11test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QProcess* login1 = bus.startStandIn({QStringLiteral("login1")});
    ASSERT_NE(login1, nullptr);
    auto events = std::make_shared<platform::X11SystemEvents>(bus.connection());
    ASSERT_TRUE(events->watchesSleep());
    services.systemEvents = events;
    const QDBusMessage ping = bus.connection().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    ASSERT_EQ(ping.type(), QDBusMessage::ReplyMessage);

    StageCurtainController curtain(services);
    curtain.activate(CurtainStyle::solidColor(QStringLiteral("#DC1E1E")), true, true, false);
    StageCurtainWindow* panel = curtain.windows().begin()->second;
    const QRect full = panel->geometry();
    ASSERT_TRUE(waitShown(QPoint(100, 900), QColor(0xDC, 0x1E, 0x1E)));

    // Something took the panel away during sleep; waking puts it back in place.
    panel->hide();
    panel->setGeometry(QRect(0, 0, 200, 200));
    login1->write("wake\n");
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible() && panel->geometry() == full; }));
    EXPECT_TRUE(waitShown(QPoint(100, 900), QColor(0xDC, 0x1E, 0x1E)));

    // A workspace switch shows the panels again, but not during a peek.
    panel->hide();
    ASSERT_TRUE(xdotool({"set_desktop", "1"}));
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    curtain.peek(30);
    ASSERT_FALSE(panel->isVisible());
    QSignalSpy switched(events.get(), &platform::SystemEvents::workspaceChanged);
    ASSERT_TRUE(xdotool({"set_desktop", "0"}));
    ASSERT_TRUE(switched.wait(5000));
    EXPECT_FALSE(panel->isVisible());
    curtain.deactivate(false);
}

class CornerX11 : public StageX11 {
protected:
    // The panel's corner area in root pixels, and a point on its plate away from the caption.
    QRect panelRoot() const {
        return screens->coordinates().toQt(NotificationCornerBlocker::frameFor(*services.screens->primary())).toRect();
    }
    QPoint plate() const { return panelRoot().topLeft() + QPoint(30, 55); }
    static bool dark(QRgb p) { return qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 100; }
    bool waitDark() const { return waitUntil([&] { return dark(shownAt(plate())); }); }
};

TEST_F(CornerX11, CoversALaterBannerSwallowsClicksAndPeeks) {
    NotificationCornerBlocker blocker(services);
    blocker.setOptionPeekEnabled(true);
    blocker.show();
    ASSERT_TRUE(waitDark());

    // A banner mapped later over the corner, as notification daemons do (override-redirect).
    const QColor bannerColour(0, 230, 230);
    const QRect banner = panelRoot().adjusted(-40, -2, 2, 60);
    HelperWindow notification;
    ASSERT_TRUE(notification.start({"--override-redirect", "--rect", x11test::rectArg(banner), "--bg",
                                    hexArg(bannerColour), "--title", "banner"}));
    EXPECT_TRUE(waitDark());
    EXPECT_TRUE(waitShown(banner.bottomLeft() + QPoint(5, -5), bannerColour));  // the banner is there

    // A click on the panel is swallowed; one on the banner beside it arrives.
    ASSERT_TRUE(xdotool({"mousemove", QString::number(plate().x()), QString::number(plate().y()), "click", "1"}));
    const QPoint beside = banner.bottomLeft() + QPoint(5, -5);
    ASSERT_TRUE(xdotool({"mousemove", QString::number(beside.x()), QString::number(beside.y()), "click", "1"}));
    const auto click = notification.waitForOutput(QStringLiteral("click"));
    ASSERT_TRUE(click);
    EXPECT_EQ(*click, QStringLiteral("click 1 %1 %2").arg(beside.x()).arg(beside.y()));

    // Peek without a compositing manager: the panel steps aside while Alt is held over it.
    ASSERT_FALSE(services.panels->isCompositing());
    ASSERT_TRUE(xdotool({"mousemove", QString::number(plate().x()), QString::number(plate().y())}));
    ASSERT_TRUE(waitUntil([&] { return blocker.isPeekTimerRunning(); }));
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    EXPECT_TRUE(waitShown(plate(), bannerColour));
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
    EXPECT_TRUE(waitDark());

    // With a compositing manager: the panel turns almost transparent instead.
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    ASSERT_TRUE(waitUntil([&] { return services.panels->isCompositing(); }));
    ASSERT_TRUE(xdotool({"keydown", "Alt_L"}));
    EXPECT_TRUE(waitUntil([&] {
        const QRgb p = shownAt(plate());
        return qGreen(p) > 150 && qGreen(p) < 222 && qRed(p) < 60;  // 85 % banner over 15 % panel
    }));
    EXPECT_TRUE(blocker.window()->isVisible());

    // The shield goes off mid-peek: the peek ends with it, and the next panel stays opaque
    // with Alt held elsewhere.
    blocker.hide();
    EXPECT_FALSE(blocker.isPeekTimerRunning());
    EXPECT_EQ(blocker.window()->windowOpacity(), 1.0);
    ASSERT_TRUE(xdotool({"mousemove", "100", "900"}));
    blocker.show();
    EXPECT_TRUE(waitDark());
    // Nothing polls Alt: the pointer never entered this panel.
    EXPECT_FALSE(blocker.isPeekTimerRunning());
    EXPECT_EQ(blocker.window()->windowOpacity(), 1.0);
    ASSERT_TRUE(xdotool({"keyup", "Alt_L"}));
}

TEST_F(CornerX11, FollowsThePrimaryDisplayWhileShownOnly) {
    NotificationCornerBlocker blocker(services);
    blocker.show();
    ASSERT_TRUE(waitDark());
    const QPoint before = plate();
    // The primary display becomes the left half of the screen: the panel moves to its corner.
    ASSERT_TRUE(xrandr({"--setmonitor", "*left", "960/254x1080/286+0+0", "screen"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "right", "960/254x1080/286+960+0", "none"}));
    ASSERT_TRUE(waitUntil([&] { return screens->displays().size() == 2; }));
    const QPoint after = plate();
    EXPECT_LT(after.x(), 960);
    EXPECT_TRUE(waitDark());
    EXPECT_TRUE(waitUntil([&] { return blocker.window()->geometry().contains(after); }));
    EXPECT_FALSE(blocker.window()->geometry().contains(before));
    // Hidden, it does not follow.
    blocker.hide();
    const QRect hiddenAt = blocker.window()->geometry();
    ASSERT_TRUE(xrandr({"--delmonitor", "right"}));
    ASSERT_TRUE(xrandr({"--delmonitor", "left"}));  // the output's own monitor comes back
    ASSERT_TRUE(waitUntil([&] { return screens->displays().size() == 1 && screens->displays()[0].frame.width() == 1920; }));
    EXPECT_EQ(blocker.window()->geometry(), hiddenAt);
}

}  // namespace
}  // namespace qv
