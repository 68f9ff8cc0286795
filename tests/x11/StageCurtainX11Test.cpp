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

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace qv {
namespace {

using x11test::HelperWindow;
using x11test::waitUntil;

bool xdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }
bool xrandr(const QStringList& args) { return QProcess::execute(QStringLiteral("xrandr"), args) == 0; }

// Waits in a running event loop, which wakes at once for X events as the program's own loop does
// (waitUntil sleeps between its looks, which would delay our answer to a banner by the sleep).
bool waitInLoop(const std::function<bool()>& predicate, int timeoutMs) {
    if (predicate()) return true;
    QEventLoop loop;
    QTimer poll, deadline;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(10);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    loop.exec();
    return predicate();
}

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
    bool waitShown(QPoint root, const QColor& colour, int timeoutMs = 15000) const {
        const bool shown = waitUntil([&] { return x11test::colourNear(shownAt(root), colour, 12); }, timeoutMs);
        if (!shown)
            std::fprintf(stderr, "at %d,%d: %s, not %s\n", root.x(), root.y(),
                         qPrintable(QColor(shownAt(root)).name()), qPrintable(colour.name()));
        return shown;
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

TEST_F(StageX11, UnderACompositorEveryFadeEndsOpaqueWithoutAnyInput) {
    // With a compositing manager the panels fade in; nothing moves the pointer or presses a key,
    // so no event of the window system wakes anything: each fade must still end at full opacity
    // on the server and on the screen by itself. A fade that waits for input never ends; a busy
    // machine only makes it end later, so each is given several seconds.
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    ASSERT_TRUE(waitUntil([&] { return services.panels->isCompositing(); }));
    const QColor desktopColour(0, 200, 0), curtainColour(220, 30, 30);
    HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--desktop", "--rect", "0,0,1920,1080", "--bg", hexArg(desktopColour), "--title", "desktop"}));
    ASSERT_TRUE(xdotool({"mousemove", "400", "600"}));  // over the curtain-to-be, then still
    ASSERT_TRUE(waitShown(QPoint(400, 600), desktopColour));
    x11test::Probe probe;
    const auto opacity = [&](QWidget* w) {
        const QList<quint32> v = probe.property(quint32(w->winId()), "_NET_WM_WINDOW_OPACITY");
        return v.isEmpty() ? 0xFFFFFFFFu : v.front();  // absent means opaque
    };
    StageCurtainController curtain(services);
    NotificationCornerBlocker blocker(services);
    const QPoint corner = screens->coordinates().toQt(NotificationCornerBlocker::frameFor(*services.screens->primary()))
                              .toRect().topLeft() + QPoint(30, 55);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        curtain.activate(CurtainStyle::solidColor(curtainColour.name(QColor::HexRgb)), true, true, true);
        blocker.show();
        ASSERT_TRUE(waitUntil([&] { return curtain.windows().begin()->second->isVisible(); }));
        EXPECT_TRUE(waitUntil([&] { return opacity(curtain.windows().begin()->second) == 0xFFFFFFFFu; }, 10000))
            << "the curtain's fade did not end: " << opacity(curtain.windows().begin()->second);
        EXPECT_TRUE(waitUntil([&] { return opacity(blocker.window()) == 0xFFFFFFFFu; }, 10000))
            << "the corner panel's fade did not end: " << opacity(blocker.window());
        // On the screen as well, once the compositing manager has painted (it runs on its own).
        EXPECT_TRUE(waitUntil([&] { return x11test::colourNear(shownAt(QPoint(400, 600)), curtainColour, 6); }, 10000))
            << "the curtain is see-through";
        EXPECT_TRUE(waitUntil(
            [&] {
                const QRgb plate = shownAt(corner);
                return qRed(plate) < 90 && qGreen(plate) < 90 && qBlue(plate) < 100;
            },
            10000))
            << "the corner panel is see-through";
        curtain.deactivate(false);
        blocker.hide();
        ASSERT_TRUE(waitShown(QPoint(400, 600), desktopColour));
    }
}

TEST_F(StageX11, NoPartOfTheDesktopShowsBesideADockThatReservesMoreThanItDraws) {
    // trayer reserves the whole bottom edge (a strut of 1920 x 24) and draws only its own width.
    const QColor desktopColour(0, 200, 0), curtainColour(220, 30, 30);
    HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--desktop", "--rect", "0,0,1920,1080", "--bg", hexArg(desktopColour), "--title", "desktop"}));
    QProcess tray;
    tray.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24",
                          "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false", "--tint",
                          "0x303030"});
    ASSERT_TRUE(tray.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return services.screens->primary()->visibleFrame.height() < 1080; }, 10000))
        << "the dock's strut never reached the work area";
    const QPoint strip(100, 1070), trayPoint(1919, 1070);  // trayer without icons is 2 pixels wide
    ASSERT_TRUE(waitShown(strip, desktopColour));

    StageCurtainController curtain(services);
    curtain.activate(CurtainStyle::solidColor(curtainColour.name(QColor::HexRgb)), true, true, false);
    EXPECT_TRUE(waitShown(QPoint(100, 500), curtainColour));
    EXPECT_TRUE(waitShown(strip, curtainColour)) << "the reserved strip shows the desktop";
    // The window manager has placed the panel by now; still nothing of the desktop anywhere.
    QTest::qWait(300);
    for (const QPoint p : {QPoint(0, 1079), QPoint(960, 1065), QPoint(1500, 1079), QPoint(1919, 0), QPoint(5, 5)})
        EXPECT_FALSE(x11test::colourNear(shownAt(p), desktopColour, 12)) << p.x() << "," << p.y();
    // The dock itself stays above the curtain.
    EXPECT_FALSE(x11test::colourNear(shownAt(trayPoint), curtainColour, 12));
    // Peeking shows the desktop everywhere, strip included; then it is covered again.
    curtain.peek(30);
    EXPECT_TRUE(waitShown(strip, desktopColour));
    curtain.deactivate(false);
    EXPECT_TRUE(waitShown(strip, desktopColour));
    tray.terminate();
    tray.waitForFinished(3000);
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

TEST_F(CornerX11, GrowsOverEveryBannerOfTheRealDunstAndShrinksBackWhenTheyGo) {
    // Banners in colours of their own: cyan plates with magenta text.
    const QColor plateColour(0, 230, 230), textColour(255, 0, 255);
    struct Case {
        const char* name;
        int width;
        QList<QStringList> notifications;  // notify-send arguments
    };
    const Case cases[] = {
        {"one banner of five lines", 300, {{"Password for prod", "is hunter2\nline two\nline three\nline four\nline five"}}},
        {"two stacked banners", 300, {{"Password for prod", "is hunter2"}, {"Second", "token ghp_8Jd2kLq9ZxW4"}}},
        {"a banner wider than the panel", 600, {{"Password for prod is hunter2 and more words", "wide"}}},
    };
    x11test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    NotificationCornerBlocker blocker(services);
    blocker.show();
    ASSERT_TRUE(waitDark());
    const Rect base = NotificationCornerBlocker::frameFor(*services.screens->primary());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        QDir().mkpath(config.path() + "/dunst");
        QFile rc(config.path() + "/dunst/dunstrc");
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QStringLiteral("[global]\n  font = DejaVu Sans 11\n  origin = top-right\n  offset = 10x50\n"
                                "  width = %1\n  frame_width = 0\n  separator_height = 4\n"
                                "[urgency_low]\n  background = \"#00e6e6\"\n  foreground = \"#ff00ff\"\n  timeout = 0\n"
                                "[urgency_normal]\n  background = \"#00e6e6\"\n  foreground = \"#ff00ff\"\n  timeout = 0\n")
                     .arg(c.width)
                     .toUtf8());
        rc.close();
        QProcessEnvironment dunstEnv = env;
        dunstEnv.insert("XDG_CONFIG_HOME", config.path());
        QProcess dunst;
        dunst.setProcessEnvironment(dunstEnv);
        dunst.start("dunst", {});
        ASSERT_TRUE(dunst.waitForStarted(5000));
        const auto dunstOnTheBus = [&] {
            return bus.connection().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
        };
        ASSERT_TRUE(waitUntil(dunstOnTheBus, 10000)) << "dunst never took its name";
        for (const QStringList& n : c.notifications) {
            QProcess send;
            send.setProcessEnvironment(env);
            send.start("notify-send", n);
            ASSERT_TRUE(send.waitForFinished(10000));
            ASSERT_EQ(send.exitCode(), 0);
        }
        // dunst's window, as any client sees it.
        QRect banner;
        ASSERT_TRUE(waitUntil(
            [&] {
                QProcess search;
                search.start("xdotool", {"search", "--onlyvisible", "--classname", "Dunst"});
                search.waitForFinished(5000);
                const QStringList ids = QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
                if (ids.isEmpty()) return false;
                x11test::Probe probe;
                banner = probe.geometry(ids.front().toUInt());
                // Both banners, when two were sent: dunst may show the first a moment earlier.
                return banner.height() > (c.notifications.size() > 1 ? 100 : 30);
            },
            10000))
            << "dunst's window is " << banner.height() << " pixels tall";
        // No pixel of any banner shows: the panel grew over all of it.
        const Rect design = screens->coordinates().toDesign(QRectF(banner));
        const auto leaks = [&] {
            const platform::CaptureResult shot = services.capture->captureRect(design);
            if (!shot.ok()) return -1;
            int n = 0;
            for (int y = 0; y < shot.image.height(); ++y)
                for (int x = 0; x < shot.image.width(); ++x) {
                    const QRgb p = shot.image.pixel(x, y);
                    n += x11test::colourNear(p, plateColour, 40) || x11test::colourNear(p, textColour, 60);
                }
            return n;
        };
        EXPECT_TRUE(waitUntil([&] { return leaks() == 0; }, 5000)) << leaks() << " banner pixels show";
        EXPECT_TRUE(blocker.window()->geometry().contains(banner)) << "the panel covers the banner";
        // The banners go: the panel is back to its own size.
        QProcess close;
        close.setProcessEnvironment(env);
        close.start("dunstctl", {"close-all"});
        close.waitForFinished(5000);
        EXPECT_TRUE(waitUntil([&] { return services.panels->frame(blocker.window()) == base; }, 5000));
        dunst.terminate();
        dunst.waitForFinished(5000);
        // Wait for the name to go, so the next dunst can take it.
        EXPECT_TRUE(waitUntil([&] { return !dunstOnTheBus(); }, 10000));
    }
}

TEST_F(CornerX11, UnderACompositorOpaqueFromItsFirstFrame) {
    // Frame by frame over a green desktop: the plate shows either the desktop (not mapped yet) or
    // the panel at full opacity, never a blend through which a banner would be readable.
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    ASSERT_TRUE(waitUntil([&] { return services.panels->isCompositing(); }));
    const QColor desktopColour(0, 200, 0);
    HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--desktop", "--rect", "0,0,1920,1080", "--bg", hexArg(desktopColour), "--title", "desktop"}));
    ASSERT_TRUE(waitShown(plate(), desktopColour));
    NotificationCornerBlocker blocker(services);
    x11test::ScreenWatcher watcher(QRect(plate() - QPoint(8, 8), QSize(16, 16)), [&](const QImage& frame) {
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = frame.pixel(x, y);
                if (!dark(p) && !x11test::colourNear(p, desktopColour, 12)) return true;
            }
        return false;
    });
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        blocker.show();
        ASSERT_TRUE(waitDark());
        blocker.hide();
        ASSERT_TRUE(waitShown(plate(), desktopColour));
    }
    watcher.stop();
    EXPECT_GT(watcher.frames(), 20);
    EXPECT_EQ(watcher.badFrames(), 0) << "frames with the panel see-through, of " << watcher.frames();
}

TEST_F(CornerX11, ARealDaemonsBannersAreCoveredAsTheyAppearFrameByFrame) {
    // Real notification daemons show banners in the corner while the panel is up. Each banner
    // carries a magenta icon (and dunst draws in magenta too); the top-right quarter of the screen
    // is read over and over while they come and go. The panel goes above a banner as soon as the
    // X server reports it, but the daemon maps, raises and fills its window in one go, so the
    // server may show it for a frame or a few before our answer arrives (on a loaded machine,
    // more). A banner left above the panel shows in every frame of its life; one covered as it
    // appears in a small part of them. (docs/curtain.md has the counts.)
    x11test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir dir;
    const QString icon = dir.filePath("icon.png");
    {
        QImage image(48, 48, QImage::Format_RGB32);
        image.fill(QColor(255, 0, 255));
        ASSERT_TRUE(image.save(icon));
    }
    QDir().mkpath(dir.path() + "/config/dunst");
    {
        QFile rc(dir.path() + "/config/dunst/dunstrc");
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write("[global]\n  font = DejaVu Sans 11\n  origin = top-right\n  offset = 10x50\n  width = 300\n"
                 "  min_icon_size = 48\n  max_icon_size = 48\n"
                 "[urgency_normal]\n  background = \"#ff00ff\"\n  foreground = \"#ff00ff\"\n  timeout = 0\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("GSETTINGS_BACKEND", "memory");
    const auto magenta = [](const QImage& frame) {
        for (int y = 0; y < frame.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                if (qRed(line[x]) > 200 && qGreen(line[x]) < 80 && qBlue(line[x]) > 200) return true;
        }
        return false;
    };
    struct Case {
        const char* name;
        QString daemon;
        bool composited;
    };
    const Case cases[] = {
        {"dunst", "dunst", false},
        {"dunst under xcompmgr", "dunst", true},
        {"mate-notification-daemon", "/usr/lib/mate-notification-daemon/mate-notification-daemon", false},
        {"mate-notification-daemon under xcompmgr", "/usr/lib/mate-notification-daemon/mate-notification-daemon", true},
    };
    x11test::Compositor compositor;
    NotificationCornerBlocker blocker(services);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.composited) {
            ASSERT_TRUE(compositor.start());
            ASSERT_TRUE(waitUntil([&] { return services.panels->isCompositing(); }));
        }
        QProcess daemon;
        daemon.setProcessEnvironment(env);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon.start(c.daemon, {});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        // The private bus starts no daemon on demand: notifications go out once this one is on it.
        const auto daemonOnTheBus = [&] {
            return bus.connection().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
        };
        ASSERT_TRUE(waitUntil(daemonOnTheBus, 15000)) << "the daemon never took its name";
        blocker.show();
        ASSERT_TRUE(waitDark());
        x11test::ScreenWatcher watcher(QRect(960, 0, 960, 540), magenta);
        for (int n = 0; n < 6; ++n) {
            SCOPED_TRACE(n);
            QProcess send;  // waited for in the loop below, never blocking it
            send.setProcessEnvironment(env);
            // Two banners at once, the second often stacked under the first.
            send.start("sh", {"-c", QStringLiteral("notify-send -t 1500 -i %1 'Password for prod' 'is hunter2\nline two\n"
                                                   "line three\nline four\nline five\nline six' && "
                                                   "notify-send -t 1500 -i %1 'Token' 'ghp_8Jd2kLq9ZxW4'")
                                        .arg(icon)});
            ASSERT_TRUE(waitInLoop([&] { return send.state() == QProcess::NotRunning; }, 10000));
            ASSERT_EQ(send.exitCode(), 0);
            ASSERT_TRUE(waitInLoop([&] { return !services.panels->notificationWindows().isEmpty(); }, 10000))
                << "no banner appeared";
            if (c.daemon == "dunst") {
                QProcess close;
                close.setProcessEnvironment(env);
                waitInLoop([] { return false; }, 300);
                close.start("dunstctl", {"close-all"});
                waitInLoop([&] { return close.state() == QProcess::NotRunning; }, 5000);
            }
            ASSERT_TRUE(waitInLoop([&] { return services.panels->notificationWindows().isEmpty(); }, 15000))
                << "the banners never went";
        }
        watcher.stop();
        EXPECT_GT(watcher.frames(), 50);
        EXPECT_LT(watcher.badFrames() * 4, watcher.frames())
            << watcher.badFrames() << " frames showing a banner, of " << watcher.frames();
        std::fprintf(stderr, "%s: %d frames showing a banner, of %d\n", c.name, watcher.badFrames(), watcher.frames());
        blocker.hide();
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) daemon.kill();
        compositor.stop();
        // The next daemon must be able to take the name.
        ASSERT_TRUE(waitUntil([&] { return !daemonOnTheBus(); }, 15000)) << "the daemon kept its name";
    }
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
