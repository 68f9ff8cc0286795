// Ghost Notes on a real X server (Xvfb + openbox) with the real platform layer. The other
// application is the qv_text_window helper, a separate process that reports the clicks and the
// typing it receives. Pointer and keyboard are driven through XTest (xdotool).
//
// What it shows: the panel's size, place and stacking (not managed, above another application's
// full-screen window raised later); where typing goes (the other application, the editor while
// editing, the other application again after Done or hiding); click-through with Super+Alt to
// grab the notes and its sign on the card; a background drag as the only user move; the size the
// controller gives kept whatever the view shows, rows that hold still under the pointer, the
// shadow only with a compositing manager; re-placing on monitor changes (a monitor added moves
// nothing); and the capture self-check reading the real screen, with the outcomes that must
// never read "hidden".
#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/GhostNotesView.h"
#include "GhostNotesEngine/NoteBlocksView.h"
#include "GhostNotesEngine/NotesControls.h"
#include "Platform/X11/X11Platform.h"
#include "X11TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QToolTip>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qv;
using namespace qv::platform;

namespace {

bool xrandr(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xrandr"), args);
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Asks the window manager to make a window full-screen (_NET_WM_STATE), as a presentation or a
// video call does.
void makeFullScreen(quint32 window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = atom("_NET_WM_STATE");
    m.data.data32[0] = 1;  // add
    m.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
    m.data.data32[3] = 1;  // from an application
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(c);
    xcb_disconnect(c);
}

// Whether the window's bounding shape (as the server has it) holds the point of the window.
// Without a bounding shape the whole window counts.
bool inBoundingShape(quint32 window, QPoint p) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool inside = true;
    if (auto* extents = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr)) {
        if (extents->bounding_shaped) {
            inside = false;
            if (auto* r = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING),
                                                         nullptr)) {
                const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
                for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(r); ++i)
                    if (QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height).contains(p)) inside = true;
                free(r);
            }
        }
        free(extents);
    }
    xcb_disconnect(c);
    return inside;
}

class GhostNotesX11 : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(probe.ok()); }

    void makeController(const QString& body, GhostNotesAppearance appearance = {}) {
        auto p = makeX11Platform();
        ASSERT_TRUE(p.has_value());
        services = *p;
        controller = std::make_unique<GhostNotesController>(
            GhostNoteDocument{QUuid::createUuid(), QStringLiteral("Talk"), body, Date{}}, appearance, services);
        controller->onAppearanceChanged = [this](const GhostNotesAppearance& a) {
            ++appearanceReports;
            lastAppearance = a;
        };
    }
    void showNotes() {
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel(), 5000));
    }
    GhostNotesPanel* panel() const { return controller->panel(); }
    quint32 panelId() const { return quint32(panel()->winId()); }
    // The panel in root pixels, as the server has it.
    QRect panelOnServer() const { return probe.geometry(panelId()); }
    // A root pixel inside the panel, from a point in the panel's own coordinates.
    QPoint rootPoint(QPoint local) const { return panelOnServer().topLeft() + local; }
    bool aboveOnServer(quint32 top, quint32 below) const {
        return probe.stackIndex(top) > probe.stackIndex(below);
    }
    static bool type(const QString& text) { return x11test::xdotool({"type", "--delay", "30", text}); }
    static bool clickAt(QPoint root) {
        return x11test::xdotool({"mousemove", QString::number(root.x()), QString::number(root.y()), "click", "1"});
    }
    // Collects "typed" lines of the helper until `text` has arrived in full.
    static bool helperTyped(x11test::HelperWindow& app, const QString& text) {
        QString got;
        while (got.size() < text.size()) {
            const auto line = app.waitForOutput(QStringLiteral("typed"), 5000);
            if (!line) return false;
            got += line->mid(6);
        }
        return got == text;
    }

    x11test::Probe probe;
    PlatformServices services;
    std::unique_ptr<GhostNotesController> controller;
    int appearanceReports = 0;
    GhostNotesAppearance lastAppearance;
};

TEST_F(GhostNotesX11, ShowPlacesAnUnmanagedPanelAboveAFullScreenWindowAndTypingGoesWhereItShould) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "200,300,900,500", "--title", "other app"}));
    makeController(QStringLiteral("# Talk\n- open"));
    showNotes();

    // 420 x 160, centred 4 points under the top of the only display (no top panel here).
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer() == QRect(750, 4, 420, 160); }))
        << panelOnServer().x() << "," << panelOnServer().y() << " " << panelOnServer().width() << "x"
        << panelOnServer().height();
    EXPECT_FALSE(probe.property(probe.root(), "_NET_CLIENT_LIST").contains(panelId()));
    EXPECT_EQ(probe.topLevelOf(panelId()), panelId());  // no window-manager frame

    // The other application goes full screen and raises itself: the notes stay above it.
    // (Asked again while the window manager has not taken it up: a busy openbox can drop a
    // request for a window it is still setting up.)
    bool fullScreen = false;
    for (int attempt = 0; attempt < 10 && !fullScreen; ++attempt) {
        makeFullScreen(app.windowId());
        fullScreen = x11test::waitUntil([&] { return probe.geometry(app.windowId()).size() == QSize(1920, 1080); }, 3000);
    }
    ASSERT_TRUE(fullScreen) << [&] {
        // What the window manager made of the window, for a failure that load alone brings.
        const QRect g = probe.geometry(app.windowId());
        const QRect frame = probe.geometry(probe.topLevelOf(app.windowId()));
        const QList<quint32> state = probe.property(app.windowId(), "_NET_WM_STATE");
        const QList<quint32> wmState = probe.property(app.windowId(), "WM_STATE");
        return QStringLiteral("client %1,%2 %3x%4; frame %5,%6 %7x%8; full-screen state %9; WM_STATE %10; listed %11")
            .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
            .arg(state.contains(probe.atom("_NET_WM_STATE_FULLSCREEN")))
            .arg(wmState.isEmpty() ? -1 : int(wmState.front()))
            .arg(probe.property(probe.root(), "_NET_CLIENT_LIST").contains(app.windowId()))
            .toStdString();
    }();
    ASSERT_TRUE(app.command(QStringLiteral("raise")));
    EXPECT_TRUE(x11test::waitUntil([&] { return aboveOnServer(panelId(), probe.topLevelOf(app.windowId())); }));

    // Typing goes to the active application, not to the notes.
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.activeWindow() == app.windowId(); }));
    ASSERT_TRUE(type(QStringLiteral("ab")));
    EXPECT_TRUE(helperTyped(app, QStringLiteral("ab")));

    // Editing: the editor takes the keyboard; the body and the title follow the typing.
    controller->setEditing(true);
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.inputFocus() == panelId() || panel()->isActiveWindow(); }));
    ASSERT_TRUE(x11test::waitUntil([&] { return panel()->view()->editor()->hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("Intro ")));
    EXPECT_TRUE(x11test::waitUntil([&] { return controller->document().markdownBody == QStringLiteral("Intro # Talk\n- open"); }))
        << controller->document().markdownBody.toStdString();
    EXPECT_EQ(controller->document().title, QStringLiteral("Intro # Talk"));

    // A click on the other application takes the keyboard there; a press in the editor takes it
    // back for the notes.
    ASSERT_TRUE(clickAt(QPoint(400, 700)));
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.activeWindow() == app.windowId(); }));
    ASSERT_TRUE(type(QStringLiteral("g")));
    EXPECT_TRUE(helperTyped(app, QStringLiteral("g")));
    const QPoint inEditor = rootPoint(panel()->view()->editor()->viewport()->mapTo(panel(), QPoint(2, 4)));
    ASSERT_TRUE(clickAt(inEditor));  // before the first character
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.inputFocus() == panelId(); }));
    ASSERT_TRUE(type(QStringLiteral("> ")));
    EXPECT_TRUE(x11test::waitUntil([&] { return controller->document().markdownBody == QStringLiteral("> Intro # Talk\n- open"); }))
        << controller->document().markdownBody.toStdString();

    // Done: the keyboard is back with the other application.
    controller->setEditing(false);
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.activeWindow() == app.windowId(); }));
    ASSERT_TRUE(type(QStringLiteral("cd")));
    EXPECT_TRUE(helperTyped(app, QStringLiteral("cd")));

    // And after hiding in the middle of editing.
    controller->setEditing(true);
    ASSERT_TRUE(x11test::waitUntil([&] { return panel()->view()->editor()->hasFocus(); }));
    controller->hideImmediately();
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.activeWindow() == app.windowId(); }));
    ASSERT_TRUE(type(QStringLiteral("ef")));
    EXPECT_TRUE(helperTyped(app, QStringLiteral("ef")));
    EXPECT_EQ(controller->document().markdownBody, QStringLiteral("> Intro # Talk\n- open"));
}

TEST_F(GhostNotesX11, ClickThroughLetsClicksPassUntilSuperAltIsHeld) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "600,0,800,600", "--title", "other app"}));
    makeController(QStringLiteral("- [ ] first\n- [ ] second"));
    showNotes();
    controller->setClickThrough(true);
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(750, 4); }));
    // Where the first checkbox row is on the root now (the toolbar shows while the pointer is
    // over the notes and they take it, which moves the rows down).
    const auto firstRow = [&] {
        NoteBlocksView* blocks = panel()->view()->blocksView();
        const QRectF row = blocks->checkboxRect(0);
        EXPECT_FALSE(row.isEmpty());
        return rootPoint(blocks->mapTo(panel(), row.center().toPoint()));
    };
    const auto hoverAndClickFirstRow = [&] {
        const QPoint inside = rootPoint(QPoint(300, 120));
        EXPECT_TRUE(x11test::xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y())}));
        EXPECT_TRUE(x11test::waitUntil([&] { return panel()->view()->isToolbarShown(); }));
        return clickAt(firstRow());
    };

    // Through: the other application gets the click, the note stays as it was.
    const QPoint onRow = firstRow();
    ASSERT_TRUE(clickAt(onRow));
    const auto through = app.waitForOutput(QStringLiteral("click"));
    ASSERT_TRUE(through);
    EXPECT_EQ(*through, QStringLiteral("click 1 %1 %2").arg(onRow.x()).arg(onRow.y()));
    EXPECT_EQ(controller->document().markdownBody, QStringLiteral("- [ ] first\n- [ ] second"));
    EXPECT_FALSE(panel()->view()->isToolbarShown());  // no hover through the panel

    // Super and Alt held: the panel takes clicks (the tick reads the keyboard every 0.1 s).
    ASSERT_TRUE(x11test::xdotool({"keydown", "Super_L", "keydown", "Alt_L"}));
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(x11test::waitUntil([&] { return controller->isTemporarilyInteractive(); }, 15000));
    std::printf("[ figure ] the panel took clicks %lld ms after Super+Alt went down\n", held.elapsed());
    EXPECT_FALSE(services.panels->isClickThrough(panel()));
    ASSERT_TRUE(hoverAndClickFirstRow());
    EXPECT_TRUE(x11test::waitUntil(
        [&] { return controller->document().markdownBody == QStringLiteral("- [x] first\n- [ ] second"); }));

    // Released: through again.
    ASSERT_TRUE(x11test::xdotool({"keyup", "Alt_L", "keyup", "Super_L"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return !controller->isTemporarilyInteractive(); }, 15000));
    EXPECT_TRUE(services.panels->isClickThrough(panel()));
    ASSERT_TRUE(clickAt(onRow));
    EXPECT_TRUE(app.waitForOutput(QStringLiteral("click")));
    EXPECT_EQ(controller->document().markdownBody, QStringLiteral("- [x] first\n- [ ] second"));

    // Turned off while held: polling ends, the panel takes clicks for good.
    ASSERT_TRUE(x11test::xdotool({"keydown", "Super_L", "keydown", "Alt_L"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return controller->isTemporarilyInteractive(); }, 15000));
    controller->setClickThrough(false);
    EXPECT_FALSE(controller->isPollingClickThrough());
    EXPECT_FALSE(controller->isTemporarilyInteractive());
    ASSERT_TRUE(x11test::xdotool({"keyup", "Alt_L", "keyup", "Super_L"}));
    ASSERT_TRUE(hoverAndClickFirstRow());
    EXPECT_TRUE(x11test::waitUntil(
        [&] { return controller->document().markdownBody == QStringLiteral("- [ ] first\n- [ ] second"); }));
}

// The panel keeps the controller's size whatever the view shows (the toolbar on hover, a long
// title, the collapsed line), and a click aimed at a checkbox as the pointer arrives ticks that
// checkbox: the rows do not move when the toolbar appears.
TEST_F(GhostNotesX11, TheNotesKeepTheirSizeAndTheirRowsHoldStillUnderThePointer) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "0,0,1920,1080", "--title", "other app"}));
    GhostNotesAppearance narrow;
    narrow.width = 260;
    makeController(QStringLiteral("- [ ] first\n- [ ] second\n- [ ] third"), narrow);
    showNotes();
    const QRect placed(960 - 130, 4, 260, 160);
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer() == placed; }));

    // Where the second row is before the pointer comes: the pointer goes there and clicks.
    NoteBlocksView* blocks = panel()->view()->blocksView();
    const QPoint second = rootPoint(blocks->mapTo(panel(), blocks->checkboxRect(1).center().toPoint()));
    ASSERT_TRUE(x11test::xdotool({"mousemove", QString::number(second.x()), QString::number(second.y())}));
    ASSERT_TRUE(x11test::waitUntil([&] { return panel()->view()->isToolbarShown(); }));
    ASSERT_TRUE(x11test::xdotool({"click", "1"}));
    EXPECT_TRUE(x11test::waitUntil(
        [&] { return controller->document().markdownBody == QStringLiteral("- [ ] first\n- [x] second\n- [ ] third"); }))
        << controller->document().markdownBody.toStdString();
    // Hovered, the narrowest panel is still as wide as stored.
    QTest::qWait(100);
    EXPECT_EQ(panelOnServer(), placed);

    // A long first line, typed while editing: the toolbar cuts the title, the panel stays.
    controller->setEditing(true);
    ASSERT_TRUE(x11test::waitUntil([&] { return panel()->view()->editor()->hasFocus(); }));
    ASSERT_TRUE(type(QStringLiteral("A title of thirty-nine characters, long ")));
    ASSERT_TRUE(x11test::waitUntil([&] { return controller->document().title.startsWith(QStringLiteral("A title")); }));
    QTest::qWait(100);
    EXPECT_EQ(panelOnServer(), placed);
    // The lowest height while editing, and collapsed: exactly the controller's sizes.
    controller->resize(Size{0, -1000});
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer() == QRect(placed.topLeft(), QSize(260, 90)); }))
        << panelOnServer().width() << "x" << panelOnServer().height();
    controller->setCollapsed(true);
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer() == QRect(placed.topLeft(), QSize(260, 44)); }))
        << panelOnServer().width() << "x" << panelOnServer().height();
}

// The panel never becomes the active window (another application keeps the keyboard), yet each
// icon button of the toolbar says what it does when the pointer rests on it.
TEST_F(GhostNotesX11, EveryToolbarButtonShowsItsHelpTextOnHover) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "0,0,1920,1080", "--title", "other app"}));
    makeController(QStringLiteral("# Talk\n- open"));
    showNotes();
    ASSERT_TRUE(x11test::waitUntil([&] { return probe.activeWindow() == app.windowId(); }));
    GhostNotesView* view = panel()->view();
    const QPoint middle = rootPoint(panel()->rect().center());
    ASSERT_TRUE(x11test::xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())}));
    ASSERT_TRUE(x11test::waitUntil([&] { return view->isToolbarShown(); }));
    for (IconButton* button : {view->editButton(), view->smallerButton(), view->largerButton(), view->collapseButton(),
                               view->clickThroughButton()}) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_FALSE(button->toolTip().isEmpty());
        ASSERT_TRUE(button->isVisible());
        const QPoint at = rootPoint(button->mapTo(panel(), button->rect().center()));
        ASSERT_TRUE(x11test::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        EXPECT_TRUE(x11test::waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == button->toolTip(); }, 8000))
            << "shown: " << QToolTip::text().toStdString();
    }
    EXPECT_FALSE(panel()->isActiveWindow());
}

// With a compositing manager the card casts a shadow, drawn in margins around it that let clicks
// through; the card itself stays where the controller put it. Without one: no shadow, the window
// is the card.
TEST_F(GhostNotesX11, TheCardCastsAShadowOnlyWithACompositor) {
    ASSERT_FALSE(x11test::compositorRunning());
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "0,0,1920,1080", "--title", "other app"}));
    makeController(QStringLiteral("# Talk"));
    showNotes();
    const QRect card(750, 4, 420, 160);
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer() == card; }));
    // Just below the card, in the middle: the other application's white.
    const Rect below = services.screens->displays().front().frame;
    const Rect under(960, below.height() - (card.bottom() + 1) - 10, 1, 6);  // 4 to 10 pixels under the card
    const auto darkest = [&] {
        const CaptureResult shot = services.capture->captureRect(under);
        int least = 255;
        for (int y = 0; shot.ok() && y < shot.image.height(); ++y) least = std::min(least, qGray(shot.image.pixel(0, y)));
        return least;
    };
    EXPECT_GE(darkest(), 250);

    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    const QMargins m = GhostNotesPanel::shadowMargins();
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer() == card.marginsAdded(m); }))
        << panelOnServer().x() << "," << panelOnServer().y() << " " << panelOnServer().width() << "x"
        << panelOnServer().height();
    EXPECT_EQ(services.panels->frame(panel()), Rect(750, 1080 - 164, 420, 160));
    EXPECT_TRUE(x11test::waitUntil([&] { return darkest() < 235; })) << darkest();
    // A click in the shadow reaches the other application.
    const QPoint inShadow(960, card.bottom() + 8);
    ASSERT_TRUE(clickAt(inShadow));
    const auto click = app.waitForOutput(QStringLiteral("click"));
    ASSERT_TRUE(click);
    EXPECT_EQ(*click, QStringLiteral("click 1 %1 %2").arg(inShadow.x()).arg(inShadow.y()));

    compositor.stop();
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer() == card; }));
    EXPECT_TRUE(x11test::waitUntil([&] { return darkest() >= 250; })) << darkest();
}

// Click-through leaves a sign on the notes that needs no pointer over them.
TEST_F(GhostNotesX11, ClickThroughShowsOnTheNotesWithoutThePointer) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "0,0,1920,1080", "--title", "other app"}));
    makeController(QStringLiteral("# Talk"));
    showNotes();
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(750, 4); }));
    ASSERT_TRUE(x11test::xdotool({"mousemove", "100", "900"}));
    GhostNotesView* v = panel()->view();
    const QRect place(panel()->view()->mapTo(panel(), v->clickThroughButton()->geometry().translated(v->toolbar()->pos()).topLeft()),
                      v->clickThroughButton()->size());
    const Rect frame = services.panels->frame(panel());
    const Rect spot(frame.minX() + place.x(), frame.maxY() - place.bottom() - 1, place.width(), place.height());
    const auto brightPixels = [&] {
        const CaptureResult shot = services.capture->captureRect(spot);
        int n = 0;
        for (int y = 0; shot.ok() && y < shot.image.height(); ++y)
            for (int x = 0; x < shot.image.width(); ++x) n += qGray(shot.image.pixel(x, y)) > 100;
        return n;
    };
    EXPECT_EQ(brightPixels(), 0);  // nothing there: the toolbar is away
    controller->setClickThrough(true);
    EXPECT_TRUE(x11test::waitUntil([&] { return brightPixels() > 10; })) << brightPixels();
    controller->setClickThrough(false);
    EXPECT_TRUE(x11test::waitUntil([&] { return brightPixels() == 0; })) << brightPixels();
}

TEST_F(GhostNotesX11, WithoutACompositorTheNotesAreCutToAnOpaqueCard) {
    ASSERT_FALSE(x11test::compositorRunning());
    makeController(QStringLiteral("# Talk"));
    showNotes();
    ASSERT_FALSE(services.panels->isCompositing());
    // No translucency without a compositing manager: the window is cut to the rounded card.
    EXPECT_TRUE(x11test::waitUntil([&] { return !inBoundingShape(panelId(), QPoint(0, 0)); }));
    EXPECT_TRUE(inBoundingShape(panelId(), QPoint(210, 80)));
    EXPECT_FALSE(inBoundingShape(panelId(), QPoint(419, 159)));
    EXPECT_TRUE(panel()->view()->isOpaqueCard());

    // A compositing manager starts: translucent card, whole window.
    x11test::Compositor compositor;
    ASSERT_TRUE(compositor.start());
    EXPECT_TRUE(x11test::waitUntil([&] { return services.panels->isCompositing(); }));
    EXPECT_TRUE(x11test::waitUntil([&] { return inBoundingShape(panelId(), QPoint(0, 0)); }));
    EXPECT_FALSE(panel()->view()->isOpaqueCard());
    // And it stops again.
    compositor.stop();
    EXPECT_TRUE(x11test::waitUntil([&] { return !inBoundingShape(panelId(), QPoint(0, 0)); }));
    EXPECT_TRUE(panel()->view()->isOpaqueCard());
}

TEST_F(GhostNotesX11, ABackgroundDragIsTheUsersMoveAndMonitorChangesPlaceTheNotesAgain) {
    // Two monitors side by side on the one Xvfb screen; the left one is primary.
    ASSERT_TRUE(xrandr({"--setmonitor", "*left", "960/254x1080/286+0+0", "screen"}));
    ASSERT_TRUE(x11test::addMonitor(QStringLiteral("right"), QRect(960, 0, 960, 1080)));
    makeController(QStringLiteral("Notes to drag by their text"));
    ASSERT_TRUE(x11test::waitUntil([&] { return services.screens->displays().size() == 2; }));
    showNotes();
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer() == QRect(270, 4, 420, 160); }));

    // The controller's own moves and resizes report nothing of their own.
    controller->show();
    controller->resize(Size{20, 10});
    controller->resize(Size{-20, -10});
    EXPECT_EQ(appearanceReports, 0);
    controller->snapToNotch();
    EXPECT_EQ(appearanceReports, 1);  // snapToNotch's own report only
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(270, 4); }));

    // A drag of the background (the note's text is no control).
    appearanceReports = 0;
    const QPoint start = rootPoint(QPoint(200, 100));
    ASSERT_TRUE(x11test::xdotool({"mousemove", QString::number(start.x()), QString::number(start.y()), "mousedown", "1"}));
    ASSERT_TRUE(x11test::xdotool({"mousemove", QString::number(start.x() + 60), QString::number(start.y() + 40)}));
    ASSERT_TRUE(x11test::xdotool({"mousemove", QString::number(start.x() + 1000), QString::number(start.y() + 200), "mouseup", "1"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(270 + 1000, 4 + 200); }))
        << panelOnServer().x() << "," << panelOnServer().y();
    EXPECT_GE(appearanceReports, 1);
    EXPECT_FALSE(lastAppearance.snapToNotch);
    ASSERT_TRUE(lastAppearance.customOrigin);
    EXPECT_EQ(*lastAppearance.customOrigin, (Point{1270, 1080 - 204 - 160}));

    // The right monitor goes away: the notes go under the top of the left one, the origin stays.
    appearanceReports = 0;
    ASSERT_TRUE(x11test::removeMonitor(QStringLiteral("right")));
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(270, 4); }));
    EXPECT_EQ(controller->appearance().customOrigin, (Point{1270, 716}));
    // It comes back: so do the notes.
    ASSERT_TRUE(x11test::addMonitor(QStringLiteral("right"), QRect(960, 0, 960, 1080)));
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(1270, 204); }));
    EXPECT_EQ(appearanceReports, 0);

    // Two moves to the other display bring the notes back where the second move started.
    ASSERT_TRUE(controller->moveToSecondaryDisplay());
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(270, 4); }));
    ASSERT_TRUE(controller->moveToSecondaryDisplay());
    EXPECT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(960 + 270, 4); }));
    EXPECT_EQ(appearanceReports, 2);

    // The server's monitors as they were, for whatever runs next on it.
    EXPECT_TRUE(x11test::removeMonitor(QStringLiteral("right")));
    EXPECT_TRUE(xrandr({"--delmonitor", "left"}));
}

// With monitors of which none is marked primary, a monitor added leaves the notes where they
// are, although RandR lists a monitor without an output (as added here) before the one of
// Xvfb's output that was there first.
TEST_F(GhostNotesX11, AMonitorAddedLeavesTheNotesWhereTheyAre) {
    makeController(QStringLiteral("Notes that stay"));
    ASSERT_EQ(services.screens->displays().size(), 1);
    showNotes();
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(750, 4); }));
    controller->userMovedPanel(Point{300, 500});
    ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(300, 1080 - 500 - 160); }));
    const QRect before = panelOnServer();

    ASSERT_TRUE(x11test::addMonitor(QStringLiteral("added"), QRect(960, 0, 960, 1080)));
    ASSERT_TRUE(x11test::waitUntil([&] { return services.screens->displays().size() == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(panelOnServer(), before);
    // The first display (under whose top the notes snap) is still the one at the left.
    EXPECT_EQ(services.screens->displays().front().frame, Rect(0, 0, 1920, 1080));
    EXPECT_TRUE(x11test::removeMonitor(QStringLiteral("added")));
}

TEST_F(GhostNotesX11, TheSelfCheckSeesTheMarkerOnTheRealScreen) {
    x11test::HelperWindow app;
    ASSERT_TRUE(app.start({"--rect", "100,0,1600,800", "--title", "other app"}));
    makeController(QStringLiteral("# Talk\n- point"));
    showNotes();
    bool done = false;
    controller->runStealthSelfCheck([&] { done = true; });
    EXPECT_TRUE(controller->isProbing());
    ASSERT_TRUE(x11test::waitUntil([&] { return done; }, 10000));
    ASSERT_TRUE(controller->probeReport());
    const StealthProbeReport r = *controller->probeReport();
    EXPECT_EQ(r.status, StealthProbeStatus::visibleInFullDisplayCapture) << r.detail.value_or(QString()).toStdString();
    ASSERT_TRUE(r.detail);
    std::printf("[ figure ] self-check on the real screen: %s\n", qPrintable(*r.detail));
    EXPECT_GE(r.detail->mid(7).chopped(1).toInt(), 70);
    EXPECT_FALSE(controller->showsProbeMarker());
    EXPECT_TRUE(controller->showsProbeReport());
}

TEST_F(GhostNotesX11, SelfCheckFailuresAreNeverReportedAsHidden) {
    struct Case {
        const char* name;
        std::function<void(GhostNotesX11&, std::unique_ptr<x11test::HelperWindow>&)> before;  // shown, not started
        std::function<void(GhostNotesX11&)> during;                                          // started
        StealthProbeStatus status;
        QString detailStart;
        bool wayland = false;
    } cases[] = {
        {"another application's menu over the marker",
         [](GhostNotesX11& t, std::unique_ptr<x11test::HelperWindow>& menu) {
             menu = std::make_unique<x11test::HelperWindow>();
             const QRect p = t.panelOnServer();
             ASSERT_TRUE(menu->start({"--rect", x11test::rectArg(QRect(p.x() - 10, p.y(), 120, 60)), "--override-redirect",
                                      "--bg", "#20a040"}));
         },
         {}, StealthProbeStatus::failed, QStringLiteral("marker 0%")},
        {"hidden during the check", {}, [](GhostNotesX11& t) { t.controller->hideImmediately(); },
         StealthProbeStatus::failed, QStringLiteral("panel not visible")},
        {"dragged partly off the display", {},
         [](GhostNotesX11& t) { t.controller->userMovedPanel(Point{-10, 600}); }, StealthProbeStatus::failed,
         QStringLiteral("marker off screen")},
        {"a second check while one runs", {},
         [](GhostNotesX11& t) { t.controller->runStealthSelfCheck(); },
         StealthProbeStatus::visibleInFullDisplayCapture, QStringLiteral("marker ")},
        {"capture unavailable (Wayland session)", {}, {}, StealthProbeStatus::permissionRequired, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        if (c.wayland) qputenv("XDG_SESSION_TYPE", "wayland");
        makeController(QStringLiteral("# Talk\n- point"));
        showNotes();
        ASSERT_TRUE(x11test::waitUntil([&] { return panelOnServer().topLeft() == QPoint(750, 4); }));
        std::unique_ptr<x11test::HelperWindow> menu;
        if (c.before) c.before(*this, menu);
        int reports = 0;
        QObject::connect(controller.get(), &GhostNotesController::probeReportChanged, controller.get(), [&] { ++reports; });
        bool done = false;
        controller->runStealthSelfCheck([&] { done = true; });
        if (c.during) c.during(*this);
        ASSERT_TRUE(x11test::waitUntil([&] { return done; }, 10000));
        ASSERT_TRUE(controller->probeReport());
        const StealthProbeReport r = *controller->probeReport();
        EXPECT_EQ(r.status, c.status) << r.detail.value_or(QString()).toStdString();
        EXPECT_NE(r.status, StealthProbeStatus::hiddenInFullDisplayCapture);
        if (c.detailStart.isEmpty()) {
            EXPECT_FALSE(r.detail);
        } else {
            ASSERT_TRUE(r.detail);
            EXPECT_TRUE(r.detail->startsWith(c.detailStart)) << r.detail->toStdString();
        }
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(controller->showsProbeMarker());
        EXPECT_FALSE(controller->isProbing());
        controller.reset();
        if (c.wayland) qputenv("XDG_SESSION_TYPE", session);
    }
}

}  // namespace
