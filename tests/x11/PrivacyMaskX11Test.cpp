// Privacy masks on a real X server (Xvfb + openbox): mask panels moved and resized with the real
// pointer (XTest through xdotool), their toolbar and menu, clicks that leave the active window
// alone, a raised window going back under the masks; pinned masks following, hiding and going
// with a window of another process; the drawing overlay; and the frosted look's independence
// from what it covers.
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "PrivacyMaskEngine/MaskSelectionOverlay.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <QToolTip>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace qv;
using namespace qv::x11test;
using platform::PlatformServices;

namespace {

const QRgb kSolid = QColor::fromRgbF(0.11f, 0.12f, 0.15f).rgb();

// A press at `from`, motion in steps, a release at `to` (root pixels), then events are handled.
bool drag(QPoint from, QPoint to, int button = 1) {
    QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                     QString::number(button)};
    for (int i = 1; i <= 4; ++i) {
        const QPoint p = from + (to - from) * i / 4;
        args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep" << "0.03";
    }
    args << "mouseup" << QString::number(button);
    const bool ok = xdotool(args);
    waitUntil([] { return false; }, 150);  // let the queued events arrive
    return ok;
}

bool click(QPoint at, int button = 1) {
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)});
}

struct Rig {
    std::optional<PlatformServices> services = platform::makeX11Platform();
    std::unique_ptr<MaskOverlayManager> manager;
    double H = 0;
    double scale = 1;  // root pixels per point
    int changes = 0;

    Rig() {
        if (!services) return;
        H = services->screens->primary()->frame.height();
        scale = services->screens->primary()->backingScale;
        manager = std::make_unique<MaskOverlayManager>(*services);
        manager->onMasksChanged = [this] { ++changes; };
    }
    // Root pixels (primary at the root's origin) ↔ design points.
    Rect design(const QRectF& r) const {
        return Rect(r.x() / scale, H - (r.y() + r.height()) / scale, r.width() / scale, r.height() / scale);
    }
    QRect root(const Rect& d) const {
        return QRect(qRound(d.minX() * scale), qRound((H - d.maxY()) * scale), qRound(d.width() * scale),
                     qRound(d.height() * scale));
    }
    Rect frameOf(const QUuid& id) const { return services->panels->frame(manager->window(id)); }
    const PrivacyMask* mask(const QUuid& id) const {
        for (const PrivacyMask& m : manager->masks())
            if (m.id == id) return &m;
        return nullptr;
    }
    // A point of a solid mask's root rectangle that shows its plain colour (clear of the badge,
    // the label, the toolbar and the rounded outline's corners).
    static QPoint plainPoint(const QRect& r) { return r.topLeft() + QPoint(r.width() / 4, r.height() / 4); }
    // What the screen shows at a root pixel, our windows included.
    QRgb shownAt(QPoint p) const {
        const auto shot = services->capture->captureRect(design(QRectF(p, QSizeF(1, 1))));
        return shot.ok() ? shot.image.pixel(0, 0) : 0;
    }
};

#define REQUIRE_X11(rig) \
    if (!(rig).services) GTEST_FAIL() << "no X server"

}  // namespace

TEST(MaskPanelsX11, MovesAndEdgeDragsWithThePointer) {
    Rig rig;
    REQUIRE_X11(rig);
    const QRect start(700, 400, 200, 100);  // root pixels
    struct Case {
        const char* name;
        QPoint from;  // relative to the mask's top-left corner
        QPoint by;
        QRect expected;  // root pixels
    } cases[] = {
        {"move", {100, 50}, {60, -40}, QRect(760, 360, 200, 100)},
        {"left edge", {3, 50}, {-50, 0}, QRect(650, 400, 250, 100)},
        {"right edge", {197, 50}, {30, 0}, QRect(700, 400, 230, 100)},
        {"top edge", {100, 2}, {0, -20}, QRect(700, 380, 200, 120)},
        {"bottom edge", {100, 97}, {0, 25}, QRect(700, 400, 200, 125)},
        {"bottom-right corner", {197, 97}, {20, 10}, QRect(700, 400, 220, 110)},
        {"top-left corner", {2, 2}, {-10, -10}, QRect(690, 390, 210, 110)},
        {"left edge past the minimum", {3, 50}, {300, 0}, QRect(884, 400, 16, 100)},
        {"top edge past the minimum", {100, 2}, {0, 200}, QRect(700, 484, 200, 16)},
    };
    for (const auto& c : cases) {
        const PrivacyMask m = rig.manager->addManual(rig.design(start), RedactionStyle::solidRedaction, false);
        ASSERT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(start)) == kSolid; })) << c.name;
        ASSERT_TRUE(drag(start.topLeft() + c.from, start.topLeft() + c.from + c.by)) << c.name;
        EXPECT_TRUE(waitUntil([&] { return rig.root(rig.frameOf(m.id)) == c.expected; }))
            << c.name << ": " << rig.root(rig.frameOf(m.id)).x() << "," << rig.root(rig.frameOf(m.id)).y() << " "
            << rig.root(rig.frameOf(m.id)).width() << "x" << rig.root(rig.frameOf(m.id)).height();
        EXPECT_EQ(rig.mask(m.id)->anchor, MaskAnchor::screenFixed(rig.design(c.expected))) << c.name;
        EXPECT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(c.expected)) == kSolid; })) << c.name;
        rig.manager->remove(m.id);
    }

    // A click commits nothing.
    const PrivacyMask m = rig.manager->addManual(rig.design(start), RedactionStyle::solidRedaction, false);
    ASSERT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(start)) == kSolid; }));
    const int changes = rig.changes;
    ASSERT_TRUE(click(start.center()));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(rig.root(rig.frameOf(m.id)), start);
    EXPECT_EQ(rig.mask(m.id)->anchor, MaskAnchor::screenFixed(rig.design(start)));
    EXPECT_EQ(rig.changes, changes);
}

TEST(MaskPanelsX11, ClicksLeaveTheActiveWindowAloneAndMasksStayOnTop) {
    Rig rig;
    REQUIRE_X11(rig);
    HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", rectArg(QRect(300, 200, 800, 500)), "--line", "Quarterly numbers"}));
    ASSERT_TRUE(app.command("raise"));
    ASSERT_TRUE(waitUntil([&] { return rig.services->windows->activeProcess() == app.pid(); }));

    const QRect at(500, 400, 240, 80);
    const PrivacyMask m = rig.manager->addManual(rig.design(at), RedactionStyle::solidRedaction, false);
    ASSERT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(at)) == kSolid; }));

    // Clicks and a drag on the mask: the other application stays active.
    ASSERT_TRUE(click(at.center()));
    ASSERT_TRUE(drag(at.center(), at.center() + QPoint(20, 0)));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(rig.services->windows->activeProcess(), app.pid());
    EXPECT_FALSE(app.waitForOutput("click", 300).has_value()) << "the click went through the mask";

    // The window raised over the mask goes back under it.
    ASSERT_TRUE(app.command("raise"));
    const QRect now = rig.root(rig.frameOf(m.id));
    EXPECT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(now)) == kSolid; }));
}

TEST(MaskPanelsX11, ToolbarAndMenu) {
    Rig rig;
    REQUIRE_X11(rig);
    const QRect at(600, 300, 260, 90);
    const PrivacyMask m = rig.manager->addManual(rig.design(at), RedactionStyle::heavyPixelate, false);
    MaskContentView* view = rig.manager->view(m.id);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));

    // Hovering shows the toolbar; its material button cycles the look.
    ASSERT_TRUE(xdotool({"mousemove", QString::number(at.center().x()), QString::number(at.center().y())}));
    ASSERT_TRUE(waitUntil([&] { return view->isToolbarShown(); }));
    const QList<ClosureButton*> buttons = view->toolbarButtons();
    ASSERT_EQ(buttons.size(), 3);
    ASSERT_TRUE(click(buttons[0]->mapToGlobal(buttons[0]->rect().center())));
    EXPECT_TRUE(waitUntil([&] { return rig.mask(m.id)->style == RedactionStyle::solidRedaction; }));

    // A right-click opens the menu; "Remove mask" removes it.
    ASSERT_TRUE(click(at.center() + QPoint(-60, 10), 3));
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Remove mask")) remove = a;
    ASSERT_TRUE(remove);
    ASSERT_TRUE(click(menu->mapToGlobal(menu->actionGeometry(remove).center())));
    EXPECT_TRUE(waitUntil([&] { return rig.mask(m.id) == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(at)) != kSolid; }));
}

// A mask's panel is never the active window, yet each toolbar button says what it does when the
// pointer rests on it.
TEST(MaskPanelsX11, ToolbarButtonsShowTheirHelpTextOnHover) {
    Rig rig;
    REQUIRE_X11(rig);
    const QRect at(600, 300, 260, 90);
    const PrivacyMask m = rig.manager->addManual(rig.design(at), RedactionStyle::solidRedaction, false);
    MaskContentView* view = rig.manager->view(m.id);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(at.center().x()), QString::number(at.center().y())}));
    ASSERT_TRUE(waitUntil([&] { return view->isToolbarShown(); }));
    for (ClosureButton* button : view->toolbarButtons()) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_FALSE(button->toolTip().isEmpty());
        const QPoint p = button->mapToGlobal(button->rect().center());
        ASSERT_TRUE(xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}));
        EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == button->toolTip(); }, 8000))
            << "shown: " << QToolTip::text().toStdString();
    }
    EXPECT_FALSE(view->window()->isActiveWindow());
}

TEST(PinnedMaskX11, FollowsHidesReturnsAndGoesWithItsWindow) {
    Rig rig;
    REQUIRE_X11(rig);
    HelperWindow target, cover;
    ASSERT_TRUE(target.start({"--rect", rectArg(QRect(200, 150, 700, 450)), "--line", "Deployment notes"}));
    ASSERT_TRUE(cover.start({"--rect", rectArg(QRect(1300, 600, 500, 300)), "--bg", "#3060c0"}));
    const QRect client = target.clientRect();
    const QRect at(client.x() + 100, client.y() + 120, 200, 60);
    const PrivacyMask m = rig.manager->addManual(rig.design(at), RedactionStyle::solidRedaction, true);
    ASSERT_TRUE(m.anchor.isWindowPinned());
    EXPECT_EQ(m.anchor.asWindowPinned()->ownerPID, target.pid());
    EXPECT_TRUE(rig.manager->isFollowing());
    auto shownAtTarget = [&](QPoint clientTopLeft) {
        return rig.manager->window(m.id)->isVisible() &&
               rig.root(rig.frameOf(m.id)) == QRect(clientTopLeft + QPoint(100, 120), at.size());
    };

    // The window moves: the mask follows.
    ASSERT_TRUE(target.command("move 400 250"));
    EXPECT_TRUE(waitUntil([&] { return shownAtTarget({400, 250}); }));
    EXPECT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(QRect(QPoint(400 + 100, 250 + 120), at.size()))) == kSolid; }));

    // Another process's window over part of the mask does not hide it; over all of it, does.
    ASSERT_TRUE(cover.command("move 650 300"));
    ASSERT_TRUE(cover.command("raise"));
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(rig.manager->window(m.id)->isVisible());
    ASSERT_TRUE(cover.command("move 450 320"));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->isHiddenByFollow(m.id); }));
    EXPECT_FALSE(rig.manager->window(m.id)->isVisible());

    // Pause and resume while covered: still hidden; uncovered: back.
    rig.manager->setPaused(true);
    rig.manager->setPaused(false);
    EXPECT_FALSE(rig.manager->window(m.id)->isVisible());
    ASSERT_TRUE(cover.command("move 1300 600"));
    EXPECT_TRUE(waitUntil([&] { return shownAtTarget({400, 250}); }));

    // Minimised: hidden; restored elsewhere: back at the window's new place.
    ASSERT_TRUE(target.command("minimise"));
    EXPECT_TRUE(waitUntil([&] { return !rig.manager->window(m.id)->isVisible(); }));
    ASSERT_TRUE(target.command("move 300 200"));
    ASSERT_TRUE(target.command("raise"));
    EXPECT_TRUE(waitUntil([&] { return shownAtTarget({300, 200}); }, 8000));

    // The owner quits: the mask goes.
    const int changes = rig.changes;
    target.stop();
    EXPECT_TRUE(waitUntil([&] { return rig.mask(m.id) == nullptr; }, 8000));
    EXPECT_GT(rig.changes, changes);
    EXPECT_FALSE(rig.manager->isFollowing());
}

TEST(DrawingOverlayX11, DragsGiveRectanglesOthersGiveNothing) {
    Rig rig;
    REQUIRE_X11(rig);
    struct Case {
        const char* name;
        std::function<bool()> act;
        std::optional<Rect> expected;
    } cases[] = {
        {"drag down-right", [] { return drag({100, 100}, {340, 180}); }, Rect(100, 1080 - 180, 240, 80)},
        {"drag up-left", [] { return drag({340, 180}, {100, 100}); }, Rect(100, 1080 - 180, 240, 80)},
        {"8 pt square", [] { return drag({500, 500}, {508, 508}); }, Rect(500, 1080 - 508, 8, 8)},
        {"7 pt wide", [] { return drag({500, 500}, {507, 600}); }, std::nullopt},
        {"a click", [] { return click({600, 600}); }, std::nullopt},
        {"right-click", [] { return click({600, 600}, 3); }, std::nullopt},
        {"Esc", [] { return xdotool({"key", "Escape"}); }, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::optional<Rect>> result;
        MaskSelectionOverlay::begin(*rig.services, [&](std::optional<Rect> r) { result = r; });
        ASSERT_TRUE(MaskSelectionOverlay::isActive());
        const QList<SelectionWindow*> windows = MaskSelectionOverlay::current()->windows();
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(windows.begin(), windows.end(), [](SelectionWindow* w) { return w->isVisible(); });
        }));
        if (QString(c.name) == "Esc") {
            ASSERT_TRUE(waitUntil([] { return MaskSelectionOverlay::current()->hasKeyboard(); }));
        }
        ASSERT_TRUE(c.act()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << c.name;
        EXPECT_EQ(*result, c.expected) << c.name;
        EXPECT_FALSE(MaskSelectionOverlay::isActive());
    }
}

TEST(DrawingOverlayX11, SecondMonitorOffsetsTheRectangle) {
    // Two displays side by side on the one Xvfb screen: the left on its output, the right without.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xrandr"),
                                {"--setmonitor", "QV-LEFT", "960/254x1080/286+0+0", "screen"}), 0);
    ASSERT_TRUE(addMonitor(QStringLiteral("QV-RIGHT"), QRect(960, 0, 960, 1080)));
    Rig rig;
    REQUIRE_X11(rig);
    ASSERT_TRUE(waitUntil([&] { return rig.services->screens->displays().size() == 2; }));
    std::optional<std::optional<Rect>> result;
    MaskSelectionOverlay::begin(*rig.services, [&](std::optional<Rect> r) { result = r; });
    ASSERT_EQ(MaskSelectionOverlay::current()->windows().size(), 2);
    waitUntil([] { return false; }, 300);
    ASSERT_TRUE(drag({1000, 200}, {1100, 260}));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // The drag started 40 pt into the right display, whose frame begins at x = 960.
    EXPECT_EQ(*result, Rect(1000, 1080 - 260, 100, 60));
    removeMonitor(QStringLiteral("QV-LEFT"));
    removeMonitor(QStringLiteral("QV-RIGHT"));
}

TEST(FrostedMaskX11, SameSurroundingsGiveTheSamePixelsWhateverIsCovered) {
    Rig rig;
    REQUIRE_X11(rig);
    HelperWindow a, b;
    const QStringList common{"--font", "DejaVu Sans Mono", "--px", "14", "--frameless", "--line",
                             "The release is scheduled for Thursday afternoon.", "--line", "token:"};
    ASSERT_TRUE(a.start(QStringList{"--rect", rectArg(QRect(100, 100, 700, 300))} + common +
                        QStringList{"--line", "[[ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE]]", "--line", "Ping the on-call team."}));
    ASSERT_TRUE(b.start(QStringList{"--rect", rectArg(QRect(900, 100, 700, 300))} + common +
                        QStringList{"--line", "[[sk_live_4eC39HqLyjWDarjtT1zdp7dc0000]]", "--line", "Ping the on-call team."}));
    ASSERT_EQ(a.marks().size(), 1);
    ASSERT_EQ(b.marks().size(), 1);
    // The same rectangle relative to each window, over each secret.
    const QRect relative = a.marks()[0].rect.toAlignedRect().adjusted(-6, -4, 6, 4).translated(-a.clientRect().topLeft());
    const QRect overA = relative.translated(a.clientRect().topLeft());
    const QRect overB = relative.translated(b.clientRect().topLeft());
    const PrivacyMask ma = rig.manager->addManual(rig.design(overA), RedactionStyle::frostedBlur, false);
    const PrivacyMask mb = rig.manager->addManual(rig.design(overB), RedactionStyle::frostedBlur, false);
    ASSERT_TRUE(waitUntil([&] {
        return !rig.manager->view(ma.id)->backdrop().isNull() && !rig.manager->view(mb.id)->backdrop().isNull();
    }, 8000));
    const QImage glassA = rig.manager->view(ma.id)->backdrop();
    EXPECT_EQ(glassA, rig.manager->view(mb.id)->backdrop());
    // And on screen: both masks show the same pixels.
    ASSERT_TRUE(waitUntil([&] {
        const auto sa = rig.services->capture->captureRect(rig.design(overA));
        const auto sb = rig.services->capture->captureRect(rig.design(overB));
        return sa.ok() && sb.ok() && sa.image == sb.image;
    }));
    // The glass is not a flat grey: it is made of the surroundings.
    EXPECT_NE(glassA.pixel(0, 0), QColor(128, 128, 128).rgb());
}

// At scale 2 (Qt's device pixel ratio 2: a point is two root pixels) a pinned mask follows its
// window pixel for pixel. Runs this program again with QT_SCALE_FACTOR=2 on the same X server.
TEST(PinnedMaskX11, FollowsAtScale2) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PinnedMaskX11.DISABLED_FollowsAtScale2Child", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(PinnedMaskX11, DISABLED_FollowsAtScale2Child) {
    Rig rig;
    REQUIRE_X11(rig);
    ASSERT_EQ(rig.scale, 2);
    ASSERT_EQ(rig.H, 540);
    qunsetenv("QT_SCALE_FACTOR");  // the other application keeps scale 1: its root pixels are its own
    HelperWindow target;
    ASSERT_TRUE(target.start({"--rect", rectArg(QRect(200, 150, 700, 450)), "--line", "Deployment notes"}));
    const QRect client = target.clientRect();
    const QRect at(client.x() + 100, client.y() + 120, 200, 60);  // root pixels
    const PrivacyMask m = rig.manager->addManual(rig.design(at), RedactionStyle::solidRedaction, true);
    ASSERT_TRUE(m.anchor.isWindowPinned());
    EXPECT_EQ(rig.manager->window(m.id)->geometry(), QRect(at.topLeft() / 2, at.size() / 2));  // Qt's points
    ASSERT_TRUE(target.command("move 500 300"));
    const QRect expected(500 + 100, 300 + 120, 200, 60);
    EXPECT_TRUE(waitUntil([&] { return rig.root(rig.frameOf(m.id)) == expected; }))
        << rig.root(rig.frameOf(m.id)).x() << "," << rig.root(rig.frameOf(m.id)).y() << " "
        << rig.root(rig.frameOf(m.id)).width() << "x" << rig.root(rig.frameOf(m.id)).height();
    EXPECT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(expected)) == kSolid; }));
    EXPECT_NE(rig.shownAt(Rig::plainPoint(at)), kSolid);  // gone from the old place
}

// Without a compositing manager the overlay cannot be translucent: it shows its display frozen
// under the dim. With one, the dim lies over the live screen.
TEST(DrawingOverlayX11, FrozenWithoutACompositorLiveWithOne) {
    Rig rig;
    REQUIRE_X11(rig);
    HelperWindow red;
    ASSERT_TRUE(red.start({"--rect", rectArg(QRect(300, 300, 400, 300)), "--bg", "#ff0000", "--frameless"}));
    const QPoint probe = red.clientRect().center();
    auto dimmedRed = [&] {
        const QRgb p = rig.shownAt(probe);
        return qRed(p) > 150 && qRed(p) < 230 && qGreen(p) < 30;  // red under a 22 % black dim
    };
    Compositor compositor;
    for (const bool compositing : {false, true}) {
        if (compositing) {
            ASSERT_TRUE(compositor.start());
            ASSERT_TRUE(waitUntil([&] { return rig.services->panels->isCompositing(); }));
        }
        ASSERT_TRUE(red.command(QStringLiteral("move 300 300")));
        ASSERT_TRUE(waitUntil([&] { return colourNear(rig.shownAt(probe), QColor(255, 0, 0)); }));
        std::optional<std::optional<Rect>> result;
        MaskSelectionOverlay::begin(*rig.services, [&](std::optional<Rect> r) { result = r; });
        ASSERT_TRUE(waitUntil(dimmedRed)) << (compositing ? "compositing" : "not compositing");
        // The red window goes away underneath.
        ASSERT_TRUE(red.command(QStringLiteral("move 1300 600")));
        waitUntil([] { return false; }, 800);
        EXPECT_EQ(dimmedRed(), !compositing) << (compositing ? "the dim should show the live screen"
                                                             : "the frozen display should still show the window");
        MaskSelectionOverlay::current()->finish(std::nullopt);
        ASSERT_TRUE(result.has_value());
    }
}

// The hot key that opens the overlay still holds the keyboard until its keys are released: the
// overlay keeps trying for a second, then Esc reaches it.
TEST(DrawingOverlayX11, KeyboardGrabIsRetriedWhileAnotherGrabLasts) {
    Rig rig;
    REQUIRE_X11(rig);
    int screen = 0;
    xcb_connection_t* other = xcb_connect(nullptr, &screen);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grabbed(
        xcb_grab_keyboard_reply(other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                         XCB_GRAB_MODE_ASYNC), nullptr),
        &std::free);
    ASSERT_TRUE(grabbed && grabbed->status == XCB_GRAB_STATUS_SUCCESS);

    std::optional<std::optional<Rect>> result;
    MaskSelectionOverlay::begin(*rig.services, [&](std::optional<Rect> r) { result = r; });
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(MaskSelectionOverlay::current()->hasKeyboard());  // held elsewhere
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
    EXPECT_TRUE(waitUntil([] { return MaskSelectionOverlay::current()->hasKeyboard(); }, 10000));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    xcb_disconnect(other);
}

// How pins change: dragging a pinned mask onto another window re-pins it, onto the desktop fixes
// it; a fixed mask stays fixed wherever it is dragged; moving an automatic mask pins it to the
// window now under it; the last pinned mask's removal stops following and shows what following
// had hidden; "Remove all masks" takes the hand-drawn ones too; three style cycles come back.
// Another client that rewrites a property of the root window as fast as the server takes it, for
// as long as it lives: every client listening to the root (Qt's connection does) gets a stream of
// events.
class BusyDesktop {
public:
    BusyDesktop() : m_thread([this] { run(); }) {}
    ~BusyDesktop() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const char name[] = "QV_TEST_BUSY_DESKTOP";
        xcb_intern_atom_reply_t* atom = xcb_connection_has_error(c)
            ? nullptr
            : xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
        const xcb_window_t root = atom ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
        for (std::uint32_t n = 0; atom && !m_stop.load(); ++n) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &n);
            // Now and then wait for the server, so the requests never run far ahead of it.
            if (n % 4096 == 0) free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        free(atom);
        xcb_disconnect(c);
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Forty masks shown in one go, again and again, while the desktop keeps the program's X
// connection busy (another client rewrites a root property as fast as the server takes it, so
// events are queued ahead of every reply). Painting each new mask window must not break the
// connection (the program would end with every mask), and every mask must reach the screen.
TEST(MaskPanelsX11, FortyMasksAtOnceOnABusyConnectionAllShowAndTheConnectionHolds) {
    Rig rig;
    REQUIRE_X11(rig);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* qt = x11->connection();

    BusyDesktop busy;

    constexpr int kRounds = 20, kColumns = 5, kRows = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<QRect> rects;
        rig.manager->beginBatch();
        for (int i = 0; i < kColumns * kRows; ++i) {
            // Each round a little wider and lower: new windows of new sizes every time.
            const QRect r(60 + (i % kColumns) * 360, 60 + (i / kColumns) * 110 + round * 4, 200 + round * 6, 44);
            rig.manager->addManual(rig.design(r), RedactionStyle::solidRedaction, false);
            rects.push_back(r);
        }
        rig.manager->endBatch();
        ASSERT_EQ(rig.manager->masks().size(), rects.size());
        int shown = 0;
        waitUntil([&] {
            if (xcb_connection_has_error(qt)) return true;
            shown = int(std::count_if(rects.begin(), rects.end(),
                                      [&](const QRect& r) { return rig.shownAt(Rig::plainPoint(r)) == kSolid; }));
            return shown == int(rects.size());
        });
        ASSERT_EQ(xcb_connection_has_error(qt), 0) << "round " << round;
        ASSERT_EQ(shown, int(rects.size())) << "round " << round;
        rig.manager->removeAll();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(xcb_connection_has_error(qt), 0);
}

TEST(MaskPanelsX11, PinningRulesAndManagerOperations) {
    Rig rig;
    REQUIRE_X11(rig);
    HelperWindow left, right;
    ASSERT_TRUE(left.start({"--rect", rectArg(QRect(100, 150, 600, 400)), "--line", "Left"}));
    ASSERT_TRUE(right.start({"--rect", rectArg(QRect(1000, 150, 600, 400)), "--line", "Right"}));
    const QRect onLeft(left.clientRect().x() + 150, left.clientRect().y() + 150, 200, 50);
    const PrivacyMask pinned = rig.manager->addManual(rig.design(onLeft), RedactionStyle::solidRedaction, true);
    ASSERT_EQ(pinned.anchor.asWindowPinned()->windowID, left.windowId());
    ASSERT_TRUE(waitUntil([&] { return rig.shownAt(Rig::plainPoint(onLeft)) == kSolid; }));

    // Onto the other window: pinned to it.
    const QPoint into = right.clientRect().topLeft() + QPoint(150, 150);
    ASSERT_TRUE(drag(onLeft.center(), into));
    ASSERT_TRUE(waitUntil([&] {
        const auto* a = rig.mask(pinned.id)->anchor.asWindowPinned();
        return a && a->windowID == right.windowId();
    }));
    // Onto the desktop: fixed on screen, and the toolbar offers pinning again.
    const QRect now = rig.root(rig.frameOf(pinned.id));
    ASSERT_TRUE(drag(now.center(), QPoint(860, 900)));
    ASSERT_TRUE(waitUntil([&] { return !rig.mask(pinned.id)->anchor.isWindowPinned(); }));
    EXPECT_EQ(rig.manager->view(pinned.id)->toolbarButtons()[1]->toolTip(),
              QStringLiteral("Fixed on screen. Click to pin to the window below"));
    EXPECT_FALSE(rig.manager->isFollowing());
    // A fixed mask dragged over a window stays fixed.
    const QRect fixedAt = rig.root(rig.frameOf(pinned.id));
    ASSERT_TRUE(drag(fixedAt.center(), left.clientRect().center()));
    ASSERT_TRUE(waitUntil([&] { return rig.root(rig.frameOf(pinned.id)) != fixedAt; }));
    EXPECT_FALSE(rig.mask(pinned.id)->anchor.isWindowPinned());

    // Automatic masks: an existing id moves instead of adding; moving it over a window pins it.
    const QUuid autoId = QUuid::createUuid();
    rig.manager->addAuto(autoId, rig.design(QRect(800, 800, 120, 30)), SensitiveCategory::email, "a+b",
                         RedactionStyle::heavyPixelate);
    EXPECT_FALSE(rig.mask(autoId)->anchor.isWindowPinned());
    const QRect overRight(right.clientRect().x() + 50, right.clientRect().y() + 300, 120, 30);
    rig.manager->addAuto(autoId, rig.design(overRight), SensitiveCategory::email, "a+b", RedactionStyle::heavyPixelate);
    EXPECT_EQ(rig.manager->autoCount(), 1);
    EXPECT_EQ(rig.root(rig.frameOf(autoId)), overRight);
    ASSERT_TRUE(rig.mask(autoId)->anchor.isWindowPinned());
    EXPECT_EQ(rig.mask(autoId)->anchor.asWindowPinned()->windowID, right.windowId());
    EXPECT_TRUE(rig.manager->isFollowing());

    // The automatic mask hides with its minimised window; once no mask is pinned any more,
    // following stops and every mask it had hidden shows again.
    rig.manager->togglePin(pinned.id);  // pinned to the left window meanwhile
    ASSERT_TRUE(rig.mask(pinned.id)->anchor.isWindowPinned());
    ASSERT_TRUE(right.command("minimise"));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->isHiddenByFollow(autoId); }));
    rig.manager->togglePin(pinned.id);  // fixed again: the automatic mask is the last pinned one
    rig.manager->moveAuto(autoId, rig.design(QRect(1700, 950, 120, 30)));  // over the desktop: fixed
    EXPECT_FALSE(rig.manager->isFollowing());
    EXPECT_FALSE(rig.manager->isHiddenByFollow(autoId));
    EXPECT_TRUE(waitUntil([&] { return rig.manager->window(autoId)->isVisible(); }));

    // Three style cycles come back to the first look.
    for (int i = 0; i < 3; ++i) rig.manager->cycleStyle(autoId);
    EXPECT_EQ(rig.mask(autoId)->style, RedactionStyle::heavyPixelate);

    // "Remove all masks" in an automatic mask's menu removes the hand-drawn one too; "Don't mask
    // this text again" hands over each merged fingerprint.
    std::unique_ptr<QMenu> menu(rig.manager->buildContextMenu(autoId));
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Material", "Don't mask this text again (this session)", "", "Remove mask",
                                   "Remove all masks"}));
    QStringList ignored;
    rig.manager->onIgnoreFingerprints = [&](const QStringList& f) { ignored = f; };
    menu->actions()[1]->trigger();
    EXPECT_EQ(ignored, (QStringList{"a", "b"}));
    EXPECT_EQ(rig.mask(autoId), nullptr);
    rig.manager->addAuto(autoId, rig.design(QRect(800, 800, 120, 30)), SensitiveCategory::email, "c",
                         RedactionStyle::heavyPixelate);
    menu.reset(rig.manager->buildContextMenu(autoId));
    menu->actions().last()->trigger();
    EXPECT_TRUE(rig.manager->masks().empty());
}
