// The panel facility on a real X server (Xvfb + openbox): stacking among our panels and against
// other applications' windows, the curtain's layer, click-through, shapes, focus hand-back and
// the compositing signal. Text windows of another process stand in for other applications.
#include "Platform/X11/X11Panels.h"
#include "Platform/X11/X11Platform.h"
#include "Platform/X11/X11ScreenCapture.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qv;
using namespace qv::platform;

namespace {

class PanelsX11 : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = makeX11Platform();
        ASSERT_TRUE(p.has_value());
        platform = *p;
        panels = dynamic_cast<X11Panels*>(platform.panels.get());
        ASSERT_TRUE(panels);
        ASSERT_TRUE(probe.ok());
    }

    // A plain coloured panel at a root rectangle (one display at scale 1: root pixels = Qt).
    std::unique_ptr<QWidget> makePanel(const PanelOptions& options, const QRect& rect, const QColor& colour) {
        auto w = std::make_unique<QWidget>();
        panels->setUp(w.get(), options);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, colour);
        w->setPalette(pal);
        w->setAutoFillBackground(true);
        w->setGeometry(rect);
        return w;
    }
    void showPanel(QWidget* w) {
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
    }
    quint32 idOf(const QWidget* w) const { return quint32(w->winId()); }

    // Whether the windows lie bottom to top in this order among the root's children.
    bool stackedInOrder(const QList<quint32>& bottomToTop) const {
        int last = -1;
        for (quint32 w : bottomToTop) {
            const int i = probe.stackIndex(w);
            if (i <= last) return false;
            last = i;
        }
        return true;
    }
    bool settledInOrder(const QList<quint32>& bottomToTop) const {
        return x11test::waitUntil([&] { return stackedInOrder(bottomToTop); });
    }

    PlatformServices platform;
    X11Panels* panels = nullptr;
    x11test::Probe probe;
};

TEST_F(PanelsX11, StackByLevelAboveTheUserWindowsAndBackAfterARaise) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "100,100,900,700", "--title", "app"}));
    auto drawing = makePanel({PanelKind::overlay, PanelLevel::maskDrawing}, QRect(150, 150, 200, 200), Qt::blue);
    auto maskA = makePanel({PanelKind::overlay, PanelLevel::mask}, QRect(200, 200, 100, 100), Qt::red);
    auto notes = makePanel({PanelKind::overlay, PanelLevel::notes}, QRect(250, 250, 100, 100), Qt::yellow);
    auto maskB = makePanel({PanelKind::overlay, PanelLevel::mask}, QRect(300, 300, 100, 100), Qt::green);
    for (QWidget* w : {drawing.get(), maskA.get(), notes.get(), maskB.get()}) showPanel(w);
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(maskA.get()), idOf(maskB.get()), idOf(notes.get()),
                                idOf(drawing.get())}));
    // Not managed: no frame of the window manager around our overlays.
    EXPECT_EQ(probe.topLevelOf(idOf(maskA.get())), idOf(maskA.get()));

    // The application's window raised over our panels (as a window manager may stack it): the
    // panels go back just above it, keeping their order.
    const int movesBefore = panels->restackMoves();
    probe.stackBelow(idOf(maskA.get()), probe.topLevelOf(app.windowId()));
    probe.stackBelow(idOf(drawing.get()), probe.topLevelOf(app.windowId()));
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(maskA.get()), idOf(maskB.get()), idOf(notes.get()),
                                idOf(drawing.get())}));
    EXPECT_GT(panels->restackMoves(), movesBefore);
    // And when the application raises itself through the window manager.
    ASSERT_TRUE(app.command("raise"));
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(maskA.get()), idOf(maskB.get()), idOf(notes.get()),
                                idOf(drawing.get())}));

    // A new level or bringing one front reorders; hidden panels leave the order.
    panels->orderFront(maskA.get());
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(maskB.get()), idOf(maskA.get()), idOf(notes.get())}));
    panels->setLevel(notes.get(), PanelLevel::maskDrawing + 1);
    drawing->hide();
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(maskB.get()), idOf(maskA.get()), idOf(notes.get())}));
    drawing->show();
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(maskB.get()), idOf(maskA.get()), idOf(drawing.get()),
                                idOf(notes.get())}));
}

TEST_F(PanelsX11, OtherClientsMenusStayAboveOurPanels) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "100,100,900,700", "--title", "app"}));
    auto mask = makePanel({PanelKind::overlay, PanelLevel::mask}, QRect(200, 200, 300, 300), Qt::red);
    auto top = makePanel({PanelKind::overlay, PanelLevel::maskDrawing}, QRect(600, 200, 300, 300), Qt::blue);
    showPanel(mask.get());
    showPanel(top.get());
    x11test::HelperWindow menu;  // another client's override-redirect window, mapped after ours
    ASSERT_TRUE(menu.start({"--rect", "250,250,400,200", "--override-redirect", "--bg", "#00ff00"}));
    ASSERT_TRUE(settledInOrder({app.windowId(), idOf(mask.get()), idOf(top.get()), menu.windowId()}));
    // A restack caused by the application's window stays under the menu.
    probe.stackBelow(idOf(mask.get()), probe.topLevelOf(app.windowId()));
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(mask.get()), idOf(top.get()), menu.windowId()}));
    panels->orderFront(mask.get());
    panels->restack();
    EXPECT_TRUE(settledInOrder({app.windowId(), idOf(top.get()), menu.windowId()}));
    EXPECT_TRUE(stackedInOrder({idOf(mask.get()), menu.windowId()}));

    // What the screen shows: the menu over the mask.
    X11ScreenCapture capture;
    const CaptureResult shot = capture.captureRect(Rect(300, 1080 - 300, 10, 10));  // root (300, 290)
    ASSERT_TRUE(shot.ok());
    EXPECT_TRUE(x11test::colourNear(shot.image.pixel(5, 5), Qt::green));
}

// A mask over text that another client shows in a pop-up (a tooltip, an open menu) would sit
// under the pop-up and hide nothing: shown with its middle inside the pop-up, it stands above it.
// Pop-ups that open later over a mask, and a screen locker, stay above masks.
TEST_F(PanelsX11, AMaskShownInsideAnotherClientsPopupStandsAboveItButNotAboveALocker) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "100,100,900,700", "--title", "app"}));
    x11test::HelperWindow tooltip;  // open before the mask is shown
    ASSERT_TRUE(tooltip.start({"--rect", "250,250,400,60", "--override-redirect", "--bg", "#00ff00"}));
    const PanelOptions maskOptions{PanelKind::overlay, PanelLevel::mask, false, true};
    auto inside = makePanel(maskOptions, QRect(270, 265, 200, 30), Qt::red);
    auto beside = makePanel(maskOptions, QRect(700, 500, 200, 30), Qt::blue);  // over the app only
    showPanel(beside.get());
    showPanel(inside.get());
    ASSERT_TRUE(settledInOrder({app.windowId(), tooltip.windowId(), idOf(inside.get())}));
    EXPECT_TRUE(stackedInOrder({app.windowId(), idOf(beside.get()), tooltip.windowId()}));
    // What the screen shows: the mask over the tooltip.
    X11ScreenCapture capture;
    const CaptureResult shot = capture.captureRect(Rect(300, 1080 - 290, 10, 10));  // root (300, 280)
    ASSERT_TRUE(shot.ok());
    EXPECT_TRUE(x11test::colourNear(shot.image.pixel(5, 5), Qt::red));
    // A restack caused by the application's window keeps it there.
    probe.stackBelow(idOf(inside.get()), probe.topLevelOf(app.windowId()));
    EXPECT_TRUE(settledInOrder({app.windowId(), tooltip.windowId(), idOf(inside.get())}));

    // A menu opened later over the mask stays above it, also after a restack.
    x11test::HelperWindow menu;
    ASSERT_TRUE(menu.start({"--rect", "260,240,300,120", "--override-redirect", "--bg", "#ffff00"}));
    panels->restack();
    EXPECT_TRUE(settledInOrder({tooltip.windowId(), idOf(inside.get()), menu.windowId()}));

    // A screen locker covering the whole display stays above a mask shown while it is up.
    x11test::HelperWindow locker;
    ASSERT_TRUE(locker.start({"--rect", "0,0,1920,1080", "--override-redirect", "--bg", "#000000"}));
    auto later = makePanel(maskOptions, QRect(900, 900, 200, 30), Qt::red);
    showPanel(later.get());
    panels->restack();
    EXPECT_TRUE(settledInOrder({idOf(later.get()), locker.windowId()}));
    EXPECT_TRUE(stackedInOrder({idOf(inside.get()), locker.windowId()}));
}

TEST_F(PanelsX11, TheNotificationCornerCoversWindowsMappedOverItButNotALocker) {
    const QRect area(1554, 10, 360, 110);
    auto corner = makePanel({PanelKind::notificationCorner, PanelLevel::notificationCorner}, area, Qt::darkGray);
    auto mask = makePanel({PanelKind::overlay, PanelLevel::mask}, QRect(1500, 0, 400, 300), Qt::red);
    auto flash = makePanel({PanelKind::overlay, PanelLevel::edgeFlash}, QRect(1900, 0, 20, 1080), Qt::green);
    for (QWidget* w : {corner.get(), mask.get(), flash.get()}) showPanel(w);
    ASSERT_TRUE(settledInOrder({idOf(mask.get()), idOf(corner.get()), idOf(flash.get())}));

    // A banner (another client's override-redirect window) slides in over the corner.
    x11test::HelperWindow banner;
    ASSERT_TRUE(banner.start({"--rect", "1560,20,340,90", "--override-redirect", "--bg", "#ffff00"}));
    EXPECT_TRUE(settledInOrder({idOf(mask.get()), banner.windowId(), idOf(corner.get()), idOf(flash.get())}));
    // Elsewhere on the screen another client's window is left above us.
    x11test::HelperWindow menu;
    ASSERT_TRUE(menu.start({"--rect", "200,200,200,200", "--override-redirect"}));
    EXPECT_TRUE(settledInOrder({banner.windowId(), idOf(corner.get()), idOf(flash.get()), menu.windowId()}));
    // A window covering the whole display (a screen locker) stays above the corner.
    x11test::HelperWindow locker;
    ASSERT_TRUE(locker.start({"--rect", "0,0,1920,1080", "--override-redirect", "--bg", "#000000"}));
    panels->restack();
    EXPECT_TRUE(settledInOrder({idOf(corner.get()), locker.windowId()}));
    EXPECT_TRUE(stackedInOrder({idOf(flash.get()), locker.windowId()}));
}

TEST_F(PanelsX11, OurOwnWindowsStandAboveTheNotificationCorner) {
    const QRect area(1554, 10, 360, 110);
    auto corner = makePanel({PanelKind::notificationCorner, PanelLevel::notificationCorner}, area, Qt::darkGray);
    showPanel(corner.get());

    // Our popover (a popup of this program, not a panel) opens over the corner and stays above it.
    QWidget popup(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    popup.setGeometry(1570, 30, 340, 500);
    showPanel(&popup);
    panels->restack();
    ASSERT_TRUE(settledInOrder({idOf(corner.get()), idOf(&popup)}));
    QTest::qWait(300);
    EXPECT_TRUE(stackedInOrder({idOf(corner.get()), idOf(&popup)}));

    // A banner of another client maps over both: the corner covers it, the popover comes back over
    // the corner.
    x11test::HelperWindow banner;
    ASSERT_TRUE(banner.start({"--rect", "1560,20,340,90", "--override-redirect", "--bg", "#ffff00"}));
    EXPECT_TRUE(settledInOrder({banner.windowId(), idOf(corner.get()), idOf(&popup)}));
    banner.stop();
    popup.hide();

    // Our settings window (managed) moved over the corner and raised: the corner goes under it.
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("settings"));
    settings.resize(500, 400);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings, 5000));
    settings.move(1400, 0);
    settings.raise();
    const auto frame = [&] { return probe.topLevelOf(idOf(&settings)); };
    EXPECT_TRUE(x11test::waitUntil([&] { return stackedInOrder({idOf(corner.get()), frame()}); }));
    // A banner that maps above our window is still covered, even where it lies over our window.
    x11test::HelperWindow second;
    ASSERT_TRUE(second.start({"--rect", "1560,20,340,90", "--override-redirect", "--bg", "#ffff00"}));
    EXPECT_TRUE(settledInOrder({frame(), second.windowId(), idOf(corner.get())}));
}

TEST_F(PanelsX11, TheCurtainSitsInTheBelowLayerOnEveryWorkspace) {
    x11test::HelperWindow desktop, app;
    ASSERT_TRUE(desktop.start({"--rect", "0,0,1920,1080", "--desktop", "--bg", "#0000ff"}));
    auto curtain = makePanel({PanelKind::curtain, PanelLevel::curtain}, QRect(0, 0, 1920, 1080), Qt::black);
    showPanel(curtain.get());
    ASSERT_TRUE(app.start({"--rect", "300,300,600,400", "--title", "app"}));
    // Raising the curtain does not take it over normal windows.
    curtain->raise();
    EXPECT_TRUE(settledInOrder({desktop.windowId(), idOf(curtain.get()), app.windowId()}));
    const quint32 id = idOf(curtain.get());
    const QList<quint32> states = probe.property(id, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(states.contains(probe.atom(state))) << state;
    EXPECT_EQ(probe.property(id, "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFFu});
    // Managed, without decorations: the window manager's frame is exactly the curtain.
    EXPECT_NE(probe.topLevelOf(id), id);
    EXPECT_EQ(probe.geometry(probe.topLevelOf(id)), QRect(0, 0, 1920, 1080));
    // Clicks on the curtain reach the desktop below only while it is click-through.
    auto clickAt = [](int x, int y) {
        return x11test::xdotool({"mousemove", QString::number(x), QString::number(y), "click", "1"});
    };
    panels->setClickThrough(curtain.get(), true);
    ASSERT_TRUE(clickAt(50, 60));
    EXPECT_EQ(desktop.waitForOutput("click"), QStringLiteral("click 1 50 60"));
    panels->setClickThrough(curtain.get(), false);
    ASSERT_TRUE(clickAt(50, 60));  // taken by the curtain
    panels->setClickThrough(curtain.get(), true);
    ASSERT_TRUE(clickAt(70, 80));
    EXPECT_EQ(desktop.waitForOutput("click"), QStringLiteral("click 1 70 80"));
    // It stays when the user switches to another workspace.
    ASSERT_TRUE(x11test::xdotool({"set_desktop", "1"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.property(probe.root(), "_NET_CURRENT_DESKTOP").value(0) == 1; }));
    EXPECT_TRUE(curtain->isVisible());
    EXPECT_TRUE(x11test::waitUntil([&] {
        X11ScreenCapture capture;
        const CaptureResult shot = capture.captureRect(Rect(10, 10, 4, 4));
        return shot.ok() && x11test::colourNear(shot.image.pixel(1, 1), Qt::black);
    }));
}

TEST_F(PanelsX11, ClickThroughPassesClicksToTheWindowBelow) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "100,100,800,600", "--title", "app"}));
    auto panel = makePanel({PanelKind::overlay, PanelLevel::mask}, QRect(300, 300, 200, 200), Qt::red);
    showPanel(panel.get());
    const QPoint inside(400, 400), outside(700, 600);
    auto clickAt = [](QPoint p) {
        return x11test::xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    };
    // Taking clicks: a click on the panel does not reach the application; the next click it
    // reports is one beside the panel.
    ASSERT_TRUE(clickAt(inside));
    ASSERT_TRUE(clickAt(outside));
    EXPECT_EQ(app.waitForOutput("click"), QStringLiteral("click 1 700 600"));

    struct Step {
        bool clickThrough;
        const char* expected;
    };
    for (const Step& s : {Step{true, "click 1 400 400"}, Step{false, "click 1 700 600"}, Step{true, "click 1 400 400"}}) {
        SCOPED_TRACE(s.clickThrough);
        panels->setClickThrough(panel.get(), s.clickThrough);  // on the live window
        EXPECT_EQ(panels->isClickThrough(panel.get()), s.clickThrough);
        ASSERT_TRUE(clickAt(inside));
        ASSERT_TRUE(clickAt(outside));
        EXPECT_EQ(app.waitForOutput("click"), QString::fromLatin1(s.expected));
        app.waitForOutput("click", 2000);  // the other one of the pair, when it came through
    }
    // Click-through set before the panel is shown holds once it is shown.
    auto later = makePanel({PanelKind::overlay, PanelLevel::mask}, QRect(600, 150, 100, 100), Qt::blue);
    panels->setClickThrough(later.get(), true);
    showPanel(later.get());
    ASSERT_TRUE(clickAt(QPoint(650, 200)));
    EXPECT_EQ(app.waitForOutput("click"), QStringLiteral("click 1 650 200"));
}

TEST_F(PanelsX11, ABoundingShapeShowsOnlyTheRegion) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "100,100,800,600", "--bg", "#00ff00", "--title", "app"}));
    auto ring = makePanel({PanelKind::overlay, PanelLevel::mask}, QRect(300, 300, 200, 200), Qt::red);
    panels->setShape(ring.get(), QRegion(0, 0, 200, 200) - QRegion(20, 20, 160, 160));
    showPanel(ring.get());
    X11ScreenCapture capture;
    auto colourAt = [&](QPoint root) {
        const CaptureResult shot = capture.captureRect(Rect(root.x(), 1080 - root.y() - 1, 1, 1));
        return shot.ok() ? shot.image.pixel(0, 0) : QRgb(0);
    };
    EXPECT_TRUE(x11test::waitUntil([&] { return x11test::colourNear(colourAt({310, 310}), Qt::red); }));
    EXPECT_TRUE(x11test::colourNear(colourAt({400, 400}), Qt::green));  // the hole shows what is below
    // Outside the shape clicks go through as well.
    ASSERT_TRUE(x11test::xdotool({"mousemove", "400", "400", "click", "1"}));
    EXPECT_EQ(app.waitForOutput("click"), QStringLiteral("click 1 400 400"));
    panels->clearShape(ring.get());
    EXPECT_FALSE(panels->shape(ring.get()).has_value());
    EXPECT_TRUE(x11test::waitUntil([&] { return x11test::colourNear(colourAt({400, 400}), Qt::red); }));
}

TEST_F(PanelsX11, FocusOnlyWhileEditingThenBackToTheActiveWindow) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "100,100,800,600", "--title", "app"}));
    ASSERT_TRUE(app.command("raise"));
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.activeWindow() == app.windowId(); }));

    QWidget notes;
    panels->setUp(&notes, {PanelKind::overlay, PanelLevel::notes});
    auto* layout = new QVBoxLayout(&notes);
    auto* edit = new QLineEdit(&notes);
    layout->addWidget(edit);
    notes.setGeometry(1200, 100, 400, 120);
    showPanel(&notes);

    struct Case {
        const char* name;
        std::function<void()> giveUp;
    };
    const Case cases[] = {
        {"resign", [&] { panels->resignKey(&notes); }},
        {"hide", [&] { notes.hide(); }},
        {"stop accepting focus", [&] { panels->setAcceptsFocus(&notes, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!notes.isVisible()) showPanel(&notes);
        edit->clear();
        // Not made key while it does not accept focus: typing goes to the application.
        panels->setAcceptsFocus(&notes, false);
        panels->makeKey(&notes);
        EXPECT_FALSE(panels->isKey(&notes));
        panels->setAcceptsFocus(&notes, true);
        EXPECT_TRUE(notes.isVisible());  // toggled on the live window
        panels->makeKey(&notes);
        EXPECT_TRUE(panels->isKey(&notes));
        ASSERT_TRUE(x11test::waitUntil([&] { return QGuiApplication::focusWindow() == notes.windowHandle(); }));
        edit->setFocus();
        ASSERT_TRUE(x11test::xdotool({"type", "--delay", "20", "ab"}));
        EXPECT_TRUE(x11test::waitUntil([&] { return edit->text() == QStringLiteral("ab"); }));

        c.giveUp();
        EXPECT_FALSE(panels->isKey(&notes));
        ASSERT_TRUE(x11test::waitUntil([&] { return probe.inputFocus() == app.windowId(); }));
        ASSERT_TRUE(x11test::xdotool({"type", "--delay", "20", "c"}));
        EXPECT_EQ(app.waitForOutput("typed"), QStringLiteral("typed c"));
        EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    }
}

TEST_F(PanelsX11, CompositingIsKnownAndFollowedLive) {
    QSignalSpy spy(panels, &Panels::compositingChanged);
    EXPECT_FALSE(panels->isCompositing());
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    ASSERT_TRUE(x11test::waitUntil([&] { return panels->isCompositing(); }));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy[0][0].toBool());
    compositor.stop();
    ASSERT_TRUE(x11test::waitUntil([&] { return !panels->isCompositing(); }));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy[1][0].toBool());
}

TEST_F(PanelsX11, ACurtainPanelCountsAsOnTheScreenOnlyOnceTheScreenShowsIt) {
    // Without a compositing manager the server fills the panel with its first-frame colour as it
    // maps it; with one, the panel reaches the screen only when the compositing manager paints it,
    // well after the map. Either way, when the panel is reported, the screen shows it (a point
    // beside a window of the user's that covers the other half).
    const QColor desktopColour(0, 200, 0), curtainColour(200, 30, 30);
    x11test::HelperWindow desktop, user;
    ASSERT_TRUE(desktop.start({"--rect", "0,0,1920,1080", "--desktop", "--bg", desktopColour.name()}));
    ASSERT_TRUE(user.start({"--rect", "0,0,960,1080", "--title", "user"}));
    X11ScreenCapture capture;
    const auto shown = [&] {
        const CaptureResult shot = capture.captureRect(Rect(1400, 400, 4, 4));
        return shot.ok() ? shot.image.pixel(1, 1) : qRgb(1, 2, 3);
    };
    x11test::Compositor compositor;
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "xcompmgr" : "no compositing manager");
        if (composited) {
            ASSERT_TRUE(compositor.start());
            ASSERT_TRUE(x11test::waitUntil([&] { return panels->isCompositing(); }));
        }
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE(run);
            ASSERT_TRUE(x11test::waitUntil([&] { return x11test::colourNear(shown(), desktopColour, 12); }));
            auto curtain = makePanel({PanelKind::curtain, PanelLevel::curtain}, QRect(0, 0, 1920, 1080), curtainColour);
            panels->setFirstFrameColour(curtain.get(), curtainColour);
            std::optional<QRgb> atReport;
            QObject::connect(panels, &Panels::shownOnScreen, curtain.get(), [&](QWidget* w) {
                if (w == curtain.get() && !atReport) atReport = shown();
            });
            curtain->show();
            EXPECT_FALSE(panels->isShownOnScreen(curtain.get()));
            ASSERT_TRUE(x11test::waitUntil([&] { return atReport.has_value(); }, 15000)) << "never reported";
            EXPECT_TRUE(panels->isShownOnScreen(curtain.get()));
            EXPECT_TRUE(x11test::colourNear(*atReport, curtainColour, 12))
                << "reported while the screen showed " << QColor(*atReport).name().toStdString();
            curtain->hide();
            EXPECT_FALSE(panels->isShownOnScreen(curtain.get()));
        }
    }
}

TEST_F(PanelsX11, UnderAFadingCompositorACurtainCountsOnlyOnceSeenAtFullOpacity) {
    // picom fades every window in as it maps it (here over half a second). A curtain counts as on
    // the screen only when the screen shows its own pixels at full opacity, never during the fade;
    // one that other windows cover all over cannot be seen, so it does not count until it shows.
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start({"picom", "--config", "/dev/null", "--backend", "xrender", "--fading",
                                  "--fade-in-step", "0.02", "--fade-out-step", "0.02"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return panels->isCompositing(); }));
    const QColor desktopColour(0, 200, 0), curtainColour(200, 30, 30);
    x11test::HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--rect", "0,0,1920,1080", "--desktop", "--bg", desktopColour.name()}));
    X11ScreenCapture capture;
    const auto shown = [&] {
        const CaptureResult shot = capture.captureRect(Rect(1400, 400, 4, 4));
        return shot.ok() ? shot.image.pixel(1, 1) : qRgb(1, 2, 3);
    };
    struct Case {
        const char* name;
        QRect user;  // the user's window; (1400, 400) is read
        bool coversAll;
    };
    const Case cases[] = {
        {"the user's window over the left half", QRect(0, 0, 960, 1080), false},
        {"a maximised window over all of it", QRect(0, 0, 1920, 1080), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            x11test::HelperWindow user;
            ASSERT_TRUE(user.start({"--rect", x11test::rectArg(c.user), "--title", "user", "--bg", "#ffffff"}));
            const QColor before = c.coversAll ? QColor(Qt::white) : desktopColour;
            ASSERT_TRUE(x11test::waitUntil([&] { return x11test::colourNear(shown(), before, 4); }));
            auto curtain = makePanel({PanelKind::curtain, PanelLevel::curtain}, QRect(0, 0, 1920, 1080), curtainColour);
            panels->setFirstFrameColour(curtain.get(), curtainColour);
            std::optional<QRgb> atReport;
            QObject::connect(panels, &Panels::shownOnScreen, curtain.get(), [&](QWidget* w) {
                if (w == curtain.get() && !atReport) atReport = shown();
            });
            curtain->show();
            if (c.coversAll) {
                // Under the window it may still be fading: nothing tells, so it does not count.
                ASSERT_TRUE(x11test::waitUntil([&] { return probe.isViewable(idOf(curtain.get())); }));
                x11test::waitUntil([] { return false; }, 800);
                EXPECT_FALSE(atReport.has_value()) << "counted while nothing of it could be seen";
                user.stop();
            }
            ASSERT_TRUE(x11test::waitUntil([&] { return atReport.has_value(); }, 15000)) << "never reported";
            EXPECT_TRUE(x11test::colourNear(*atReport, curtainColour, 4))
                << "reported while the screen showed " << QColor(*atReport).name().toStdString();
            curtain->hide();
            user.stop();
            ASSERT_TRUE(x11test::waitUntil([&] { return x11test::colourNear(shown(), desktopColour, 4); }));
        }
    }
}

TEST_F(PanelsX11, UnderPicomsSampleConfigurationOurPanelsAreDrawnFullyOpaque) {
    // picom's shipped sample configuration dims every window without the focus to 80 %
    // (inactive-opacity) unless the window states its own opacity; Qt states none for an opaque
    // window. Both panels must be drawn at full opacity, the desktop nowhere showing through.
    QTemporaryDir dir;
    const QString config = dir.filePath("picom.conf");
    ASSERT_TRUE(x11test::writePicomSampleConfig(config));
    const QColor desktopColour(0, 200, 0), curtainColour(200, 30, 30), cornerColour(30, 30, 200);
    x11test::HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--rect", "0,0,1920,1080", "--desktop", "--bg", desktopColour.name()}));
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start({"picom", "--config", config}));
    ASSERT_TRUE(x11test::waitUntil([&] { return panels->isCompositing(); }));
    auto curtain = makePanel({PanelKind::curtain, PanelLevel::curtain}, QRect(0, 0, 1920, 1080), curtainColour);
    panels->setFirstFrameColour(curtain.get(), curtainColour);
    auto corner = makePanel({PanelKind::notificationCorner, PanelLevel::notificationCorner}, QRect(1500, 100, 360, 110),
                            cornerColour);
    showPanel(curtain.get());
    showPanel(corner.get());
    // The user works in a window of their own: it has the focus, our panels do not.
    x11test::HelperWindow user;
    ASSERT_TRUE(user.start({"--rect", "0,0,400,300", "--title", "user"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.activeWindow() == user.windowId(); }));
    X11ScreenCapture capture;
    const auto shownAt = [&](int x, int y) {
        const CaptureResult shot = capture.captureRect(Rect(x, 1080 - y - 1, 1, 1));
        return shot.ok() ? shot.image.pixel(0, 0) : qRgb(1, 2, 3);
    };
    // Its fade-in takes a moment; then each stays as it is.
    EXPECT_TRUE(x11test::waitUntil([&] { return x11test::colourNear(shownAt(700, 600), curtainColour, 3); }, 5000))
        << "the curtain shows " << QColor(shownAt(700, 600)).name().toStdString();
    EXPECT_TRUE(x11test::waitUntil([&] { return x11test::colourNear(shownAt(1680, 155), cornerColour, 3); }, 5000))
        << "the corner panel shows " << QColor(shownAt(1680, 155)).name().toStdString();
    for (QWidget* w : {curtain.get(), corner.get()})
        EXPECT_EQ(probe.property(idOf(w), "_NET_WM_WINDOW_OPACITY"), QList<quint32>{0xFFFFFFFFu});
}

TEST_F(PanelsX11, FramesAreDesignCoordinatesAndTheCaptureRequestIsOnlyRecorded) {
    auto panel = makePanel({PanelKind::overlay, PanelLevel::notes, true}, QRect(0, 0, 10, 10), Qt::red);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    const Rect frame(1146, 830, 360, 110);  // 4 points under the top, 14 from the right
    panels->setFrame(panel.get(), frame);
    showPanel(panel.get());
    EXPECT_EQ(panel->geometry(), QRect(1146, 1080 - 830 - 110, 360, 110));
    EXPECT_TRUE(x11test::waitUntil([&] { return probe.geometry(idOf(panel.get())) == QRect(1146, 140, 360, 110); }));
    EXPECT_EQ(panels->frame(panel.get()), frame);
    panels->setExcludedFromCapture(panel.get(), true);
    EXPECT_TRUE(panels->isExcludedFromCapture(panel.get()));
}

TEST(PointerX11, PositionAndHeldModifiers) {
    auto platform = makeX11Platform();
    ASSERT_TRUE(platform.has_value());
    Pointer& pointer = *platform->pointer;
    ASSERT_TRUE(x11test::xdotool({"mousemove", "300", "200"}));
    EXPECT_EQ(pointer.position(), (Point{300, 1080 - 200}));
    EXPECT_EQ(pointer.currentModifiers(), HeldModifiers{});

    struct Case {
        QStringList keys;
        HeldModifiers held;
    };
    const Case cases[] = {
        {{"alt"}, {false, true, false, false}},
        {{"super", "alt"}, {false, true, false, true}},
        {{"ctrl", "shift"}, {true, false, true, false}},
        {{"ISO_Level3_Shift"}, {}},  // AltGr is not Alt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.join('+').toStdString());
        ASSERT_TRUE(x11test::xdotool(QStringList{"keydown"} + c.keys));
        EXPECT_EQ(pointer.currentModifiers(), c.held);
        ASSERT_TRUE(x11test::xdotool(QStringList{"keyup"} + c.keys));
        EXPECT_EQ(pointer.currentModifiers(), HeldModifiers{});
    }
}

}  // namespace
