// The notes controller on the in-memory platform: what it tells observers, how it sizes and
// places the panel, click-through polling on fake time, focus while editing, and the look
// without a compositing manager.
#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/GhostNotesView.h"
#include "Platform/Fake/FakePlatform.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace qv {

// Defined in NotchAnchorCalculatorTest.cpp.
void PrintTo(const Point& p, std::ostream* os);
void PrintTo(const Rect& r, std::ostream* os);

namespace {

using platform::DisplayInfo;
using platform::FakePlatform;
using platform::FakeScreens;

GhostNoteDocument note(const QString& title, const QString& body) {
    return GhostNoteDocument{QUuid::createUuid(), title, body, Date{100}};
}

struct Fixture {
    FakePlatform platform;
    std::unique_ptr<GhostNotesController> controller;
    int appearanceReports = 0;
    int documentReports = 0;
    QList<bool> visibility;
    GhostNotesAppearance lastAppearance;

    explicit Fixture(GhostNotesAppearance appearance = {}) {
        controller = std::make_unique<GhostNotesController>(note(QStringLiteral("Talk"), QStringLiteral("# Talk\n- one")),
                                                            appearance, platform.services());
        controller->onAppearanceChanged = [this](const GhostNotesAppearance& a) {
            ++appearanceReports;
            lastAppearance = a;
        };
        controller->onDocumentChanged = [this](const GhostNoteDocument&) { ++documentReports; };
        controller->onVisibilityChanged = [this](bool v) { visibility.append(v); };
    }
    Rect frame() const { return platform.panels->frame(controller->panel()); }
};

TEST(GhostNotesController, SettersNotifyOnlyWhenTheValueDiffers) {
    Fixture f;
    GhostNotesController& c = *f.controller;
    QSignalSpy document(&c, &GhostNotesController::documentChanged);
    QSignalSpy appearance(&c, &GhostNotesController::appearanceChanged);
    QSignalSpy notes(&c, &GhostNotesController::notesChanged);
    QSignalSpy editing(&c, &GhostNotesController::isEditingChanged);
    QSignalSpy report(&c, &GhostNotesController::probeReportChanged);
    QSignalSpy shows(&c, &GhostNotesController::showsProbeReportChanged);

    struct Step {
        const char* name;
        std::function<void()> assign;
        QSignalSpy* spy;
        int expected;
    };
    GhostNoteDocument same = c.document();
    GhostNoteDocument other = same;
    other.updatedAt = Date{101};
    GhostNotesAppearance look = c.appearance();
    GhostNotesAppearance moved = look;
    moved.customOrigin = Point{1, 2};
    const QList<GhostNoteDocument> list{same, other};
    const StealthProbeReport r{StealthProbeStatus::failed, QStringLiteral("Debian"), Date{5}, QStringLiteral("x")};
    StealthProbeReport rOtherDetail = r;
    rOtherDetail.detail.reset();
    const Step steps[] = {
        {"same document", [&] { c.setDocument(same); }, &document, 0},
        {"other time", [&] { c.setDocument(other); }, &document, 1},
        {"same appearance", [&] { c.setAppearance(look); }, &appearance, 0},
        {"origin differs", [&] { c.setAppearance(moved); }, &appearance, 1},
        {"notes list", [&] { c.setNotes(list); }, &notes, 1},
        {"same notes list", [&] { c.setNotes(list); }, &notes, 0},
        {"editing false again", [&] { c.setEditing(false); }, &editing, 0},
        {"editing true", [&] { c.setEditing(true); }, &editing, 1},
        {"editing true again", [&] { c.setEditing(true); }, &editing, 0},
        {"absent report stays absent", [&] { c.setProbeReport(std::nullopt); }, &report, 0},
        {"report", [&] { c.setProbeReport(r); }, &report, 1},
        {"same report", [&] { c.setProbeReport(r); }, &report, 0},
        {"detail absent", [&] { c.setProbeReport(rOtherDetail); }, &report, 1},
        {"banner false again", [&] { c.setShowsProbeReport(false); }, &shows, 0},
        {"banner", [&] { c.setShowsProbeReport(true); }, &shows, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.spy->clear();
        s.assign();
        EXPECT_EQ(s.spy->count(), s.expected);
    }
    // The controller's own in-place changes notify every time, equal or not.
    appearance.clear();
    c.setOpacity(c.appearance().opacity);
    EXPECT_EQ(appearance.count(), 1);
    document.clear();
    c.updateBody(c.document().markdownBody);
    EXPECT_EQ(document.count(), 3);  // body, title, time
}

TEST(GhostNotesController, UpdateBodyTakesTheTitleFromTheFirstBlockAndAlwaysReports) {
    struct Case {
        const char* name;
        QString body;
        QString title;
    } cases[] = {
        {"long heading", QStringLiteral("# ") + QString(60, u'h'), QString(40, u'h')},
        {"empty body keeps the title", QString(), QStringLiteral("Talk")},
        {"bare checkbox keeps it too", QStringLiteral("- [ ]\nlater"), QStringLiteral("Talk")},
        {"numbered item's text", QStringLiteral("3. Step three"), QStringLiteral("Step three")},
        // 45 flags of two code units each: 40 user-perceived characters are 80 code units.
        {"characters, not code units", QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(45),
         QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.platform.clock->set(Date{5000});
        setClock(f.platform.clock);
        f.controller->updateBody(c.body);
        EXPECT_EQ(f.controller->document().title, c.title);
        EXPECT_EQ(f.controller->document().markdownBody, c.body);
        EXPECT_EQ(f.controller->document().updatedAt, Date{5000});
        EXPECT_EQ(f.documentReports, 1);
        setClock(nullptr);
    }
    Fixture f;
    f.controller->toggleCheckbox(99);  // nothing to flip: still stamped and reported
    EXPECT_EQ(f.documentReports, 1);
}

TEST(GhostNotesController, AppearanceOperationsClampAndReportEvenWithoutChange) {
    struct Case {
        const char* name;
        std::function<void(GhostNotesController&)> op;
        double opacity;
        double fontSize;
        int reports;
    } cases[] = {
        {"opacity above", [](auto& c) { c.setOpacity(2); }, 0.95, 15, 1},
        {"opacity below", [](auto& c) { c.setOpacity(0); }, 0.3, 15, 1},
        {"font at the top stays", [](auto& c) { c.adjustFontSize(15); c.adjustFontSize(1); }, 0.82, 30, 2},
        {"font at the bottom", [](auto& c) { c.adjustFontSize(-40); }, 0.82, 11, 1},
        {"resize reports nothing", [](auto& c) { c.resize(Size{1000, -500}); }, 0.82, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.op(*f.controller);
        EXPECT_DOUBLE_EQ(f.controller->appearance().opacity, c.opacity);
        EXPECT_DOUBLE_EQ(f.controller->appearance().fontSize, c.fontSize);
        EXPECT_EQ(f.appearanceReports, c.reports);
    }
}

TEST(GhostNotesController, ShowMakesTheNotesPanelUnderTheTopEdgeAndReportsEveryTime) {
    Fixture f;
    f.controller->hideImmediately();  // before any show: reported, no panel made
    EXPECT_EQ(f.controller->panel(), nullptr);
    EXPECT_EQ(f.visibility, (QList<bool>{false}));

    f.controller->show();
    GhostNotesPanel* panel = f.controller->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(f.controller->isVisible());
    // 1920 x 1080 display, no top panel: centred, 4 points below the top.
    EXPECT_EQ(f.frame(), Rect(750, 1080 - 4 - 160, 420, 160));
    const auto options = f.platform.panels->options(panel);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->kind, platform::PanelKind::overlay);
    EXPECT_EQ(options->level, 27);
    EXPECT_TRUE(options->translucent);
    EXPECT_TRUE(f.platform.panels->isExcludedFromCapture(panel));  // recorded; X11 cannot honour it
    EXPECT_FALSE(f.platform.panels->acceptsFocus(panel));
    EXPECT_FALSE(panel->allowsKey());
    EXPECT_EQ(f.appearanceReports, 0);

    f.controller->show();  // again: placed again and reported again
    EXPECT_EQ(f.visibility, (QList<bool>{false, true, true}));
    EXPECT_EQ(f.controller->panel(), panel);
    f.controller->hideImmediately();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(f.visibility.back(), false);
}

TEST(GhostNotesController, CustomOriginIsUsedNearADisplayAndKeptWhenNoneIsNear) {
    struct Case {
        const char* name;
        Point origin;
        Point placed;
    } cases[] = {
        {"within 20 points left of the display", Point{-15, 300}, Point{0, 300}},
        {"inside, clamped at the top", Point{1400, 1000}, Point{1400, 920}},
        {"too far: under the top edge", Point{-30, 300}, Point{750, 916}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GhostNotesAppearance a;
        a.snapToNotch = false;
        a.customOrigin = c.origin;
        Fixture f(a);
        f.controller->show();
        EXPECT_EQ(f.frame().origin, c.placed);
        EXPECT_EQ(f.controller->appearance().customOrigin, c.origin);
    }
}

// The band kept free for the status pill moves the default place down on the first display
// only; a place the user chose stays.
TEST(GhostNotesController, TheTopReserveMovesOnlyTheDefaultPlaceOnTheFirstDisplay) {
    Fixture f;
    f.controller->setTopReserve(34);
    f.controller->show();
    EXPECT_EQ(f.frame(), Rect(750, 1080 - 38 - 160, 420, 160));
    f.controller->userMovedPanel(Point{300, 500});
    f.controller->setTopReserve(50);
    f.controller->show();
    EXPECT_EQ(f.frame().origin, (Point{300, 500}));
    f.controller->snapToNotch();
    EXPECT_EQ(f.frame(), Rect(750, 1080 - 54 - 160, 420, 160));

    f.platform.screens->addDisplay(FakeScreens::makeDisplay(2, Rect(1920, 0, 1920, 1080)));
    ASSERT_TRUE(f.controller->moveToSecondaryDisplay());
    EXPECT_EQ(f.frame(), Rect(1920 + 750, 1080 - 4 - 160, 420, 160));
}

TEST(GhostNotesController, ResizeAndCollapseKeepTheTopEdge) {
    Fixture f;
    f.controller->show();
    const double top = f.frame().maxY();
    f.controller->resize(Size{1000, -500});
    EXPECT_EQ(f.frame(), Rect(750, top - 90, 900, 90));
    EXPECT_EQ(f.appearanceReports, 0);
    f.controller->finishResize();
    EXPECT_EQ(f.appearanceReports, 1);
    EXPECT_EQ(f.lastAppearance.width, 900);
    EXPECT_EQ(f.lastAppearance.height, 90);

    f.controller->resize(Size{-480, 210});  // 420 x 300
    f.controller->setEditing(true);
    f.controller->setCollapsed(true);
    EXPECT_FALSE(f.controller->isEditing());
    EXPECT_EQ(f.frame(), Rect(750, top - 44, 420, 44));
    EXPECT_EQ(f.controller->appearance().height, 300);  // the expanded height is kept
    f.controller->setCollapsed(false);
    EXPECT_EQ(f.frame(), Rect(750, top - 300, 420, 300));
}

TEST(GhostNotesController, UserMovesReportButTheControllersOwnMovesDoNot) {
    Fixture f;
    f.controller->show();
    f.controller->userMovedPanel(Point{100, 200});
    EXPECT_EQ(f.appearanceReports, 1);
    EXPECT_FALSE(f.lastAppearance.snapToNotch);
    EXPECT_EQ(f.lastAppearance.customOrigin, (Point{100, 200}));
    EXPECT_EQ(f.frame().origin, (Point{100, 200}));

    f.appearanceReports = 0;
    f.controller->show();
    f.controller->resize(Size{10, 10});
    f.controller->setCollapsed(true);
    EXPECT_EQ(f.appearanceReports, 1);  // only setCollapsed's own report
    EXPECT_EQ(f.controller->appearance().customOrigin, (Point{100, 200}));

    f.controller->snapToNotch();
    EXPECT_TRUE(f.controller->appearance().snapToNotch);
    EXPECT_FALSE(f.controller->appearance().customOrigin);
    EXPECT_EQ(f.frame(), Rect(960 - 215, 1080 - 4 - 44, 430, 44));
}

TEST(GhostNotesController, MoveToSecondaryDisplayAlternatesAndNeedsTwoDisplays) {
    Fixture f;
    EXPECT_FALSE(f.controller->moveToSecondaryDisplay());  // no panel yet
    f.controller->show();
    const GhostNotesAppearance before = f.controller->appearance();
    EXPECT_FALSE(f.controller->moveToSecondaryDisplay());  // one display
    EXPECT_EQ(f.controller->appearance(), before);
    EXPECT_EQ(f.appearanceReports, 0);
    EXPECT_FALSE(f.controller->hasSecondaryDisplay());
    EXPECT_TRUE(f.controller->currentScreenIsPrimary());

    DisplayInfo second = FakeScreens::makeDisplay(2, Rect(1920, -200, 1280, 1024));
    second.visibleFrame = Rect(1920, -200, 1280, 1000);
    f.platform.screens->addDisplay(second);
    ASSERT_TRUE(f.controller->hasSecondaryDisplay());
    ASSERT_TRUE(f.controller->moveToSecondaryDisplay());
    EXPECT_EQ(f.frame(), Rect(1920 + 640 - 210, 800 - 4 - 160, 420, 160));
    EXPECT_FALSE(f.controller->appearance().snapToNotch);
    EXPECT_EQ(f.controller->appearance().customOrigin, f.frame().origin);
    EXPECT_FALSE(f.controller->currentScreenIsPrimary());
    ASSERT_TRUE(f.controller->moveToSecondaryDisplay());
    EXPECT_EQ(f.frame(), Rect(750, 916, 420, 160));
    EXPECT_TRUE(f.controller->currentScreenIsPrimary());
    EXPECT_EQ(f.appearanceReports, 2);
}

TEST(GhostNotesController, WithThreeDisplaysMovesPreferTheOnesThatAreNotFirst) {
    Fixture f;
    f.platform.screens->addDisplay(FakeScreens::makeDisplay(2, Rect(1920, 0, 1000, 800)));
    f.platform.screens->addDisplay(FakeScreens::makeDisplay(3, Rect(2920, 0, 1000, 800)));
    f.controller->show();
    const auto displayOfPanel = [&] {
        const Rect frame = f.frame();
        for (const auto& d : f.platform.screens->displays())
            if (d.frame.contains(frame)) return d.id;
        return 0u;
    };
    std::vector<std::uint32_t> visited;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(f.controller->moveToSecondaryDisplay());
        visited.push_back(displayOfPanel());
    }
    EXPECT_EQ(visited, (std::vector<std::uint32_t>{2, 3, 2, 3}));
}

TEST(GhostNotesController, DisplayChangesPlaceAVisiblePanelOnly) {
    GhostNotesAppearance a;
    a.snapToNotch = false;
    a.customOrigin = Point{2000, 100};  // on a second display
    Fixture f(a);
    f.platform.screens->addDisplay(FakeScreens::makeDisplay(2, Rect(1920, 0, 1280, 1024)));
    f.controller->show();
    EXPECT_EQ(f.frame().origin, (Point{2000, 100}));
    f.platform.screens->removeDisplay(2);  // visible: goes under the top edge of the first display
    EXPECT_EQ(f.frame().origin, (Point{750, 916}));
    EXPECT_EQ(f.controller->appearance().customOrigin, (Point{2000, 100}));  // kept
    f.platform.screens->addDisplay(FakeScreens::makeDisplay(2, Rect(1920, 0, 1280, 1024)));
    EXPECT_EQ(f.frame().origin, (Point{2000, 100}));  // back where the user put it

    f.controller->hideImmediately();
    f.platform.screens->removeDisplay(2);
    EXPECT_EQ(f.frame().origin, (Point{2000, 100}));  // hidden: nothing moves
    f.controller->show();
    EXPECT_EQ(f.frame().origin, (Point{750, 916}));
}

TEST(GhostNotesController, ClickThroughPollsSuperAltEveryTenthOfASecond) {
    Fixture f;
    auto& panels = *f.platform.panels;
    auto& pointer = *f.platform.pointer;
    f.controller->setClickThrough(true);  // before any panel: no polling
    EXPECT_FALSE(f.controller->isPollingClickThrough());
    f.controller->show();
    GhostNotesPanel* panel = f.controller->panel();
    EXPECT_TRUE(f.controller->isPollingClickThrough());
    EXPECT_TRUE(panels.isClickThrough(panel));

    struct Step {
        const char* name;
        platform::HeldModifiers held;
        bool interactive;
    } steps[] = {
        {"Super alone", {.super = true}, false},
        {"Super and Alt", {.alt = true, .super = true}, true},
        {"with Shift too", {.alt = true, .shift = true, .super = true}, true},
        {"Alt released", {.super = true}, false},
        {"Control and Alt", {.control = true, .alt = true}, false},
        {"Super and Alt again", {.alt = true, .super = true}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        pointer.setModifiers(s.held);
        f.platform.advance(0.1);
        EXPECT_EQ(f.controller->isTemporarilyInteractive(), s.interactive);
        EXPECT_EQ(panels.isClickThrough(panel), !s.interactive);
    }
    // Turned off while held: polling ends and the panel takes clicks.
    f.controller->setClickThrough(false);
    EXPECT_FALSE(f.controller->isPollingClickThrough());
    EXPECT_FALSE(f.controller->isTemporarilyInteractive());
    EXPECT_FALSE(panels.isClickThrough(panel));
    EXPECT_EQ(f.platform.timers->activeCount(), 0);

    // Hiding stops polling; showing with click-through on starts it again.
    f.controller->setClickThrough(true);
    f.controller->hideImmediately();
    EXPECT_FALSE(f.controller->isPollingClickThrough());
    f.controller->show();
    EXPECT_TRUE(f.controller->isPollingClickThrough());
}

TEST(GhostNotesController, TheKeyboardGoesToThePanelOnlyWhileEditingAndBackAfterwards) {
    Fixture f;
    auto& panels = *f.platform.panels;
    panels.setActiveWindow(0x600001);  // the other application's window has the keyboard
    f.controller->show();
    GhostNotesPanel* panel = f.controller->panel();
    EXPECT_FALSE(panels.isKey(panel));

    f.controller->setEditing(true);
    EXPECT_TRUE(panels.acceptsFocus(panel));
    EXPECT_TRUE(panels.isKey(panel));
    EXPECT_EQ(panels.activeWindow(), 0u);

    f.controller->setEditing(false);  // Done: focus back to the other window
    EXPECT_FALSE(panels.acceptsFocus(panel));
    EXPECT_FALSE(panels.isKey(panel));
    EXPECT_EQ(panels.activeWindow(), 0x600001u);

    // The user clicks another window while editing; a press in the editor takes the keyboard
    // back, to be handed to that window when editing ends.
    f.controller->setEditing(true);
    panels.setActiveWindow(0x600002);
    f.controller->editorPressed();
    EXPECT_TRUE(panels.isKey(panel));
    EXPECT_EQ(panels.activeWindow(), 0u);
    f.controller->setEditing(false);
    EXPECT_EQ(panels.activeWindow(), 0x600002u);
    panels.setActiveWindow(0x600001);

    f.controller->setEditing(true);
    panels.resignKey(panel);       // given up from elsewhere
    f.controller->setEditing(true);  // equal value, still makes it key again
    EXPECT_TRUE(panels.isKey(panel));
    f.controller->setClickThrough(true);  // ends editing
    EXPECT_FALSE(f.controller->isEditing());
    EXPECT_EQ(panels.activeWindow(), 0x600001u);

    f.controller->setClickThrough(false);
    f.controller->setEditing(true);
    f.controller->hideImmediately();  // hiding ends editing and hands the keyboard back
    EXPECT_FALSE(f.controller->isEditing());
    EXPECT_EQ(panels.activeWindow(), 0x600001u);
    EXPECT_EQ(panels.focusHandBacks().size(), 5u);  // Done twice, the resign, click-through, hide
}

TEST(GhostNotesController, WithoutCompositingThePanelIsCutToTheOpaqueCard) {
    Fixture f;
    f.controller->show();
    GhostNotesPanel* panel = f.controller->panel();
    auto& panels = *f.platform.panels;
    EXPECT_FALSE(panels.shape(panel));
    EXPECT_FALSE(panel->view()->isOpaqueCard());

    panels.setCompositing(false);
    ASSERT_TRUE(panels.shape(panel));
    const QRegion shape = *panels.shape(panel);
    EXPECT_TRUE(panel->view()->isOpaqueCard());
    EXPECT_TRUE(shape.contains(QPoint(210, 80)));   // the middle
    EXPECT_TRUE(shape.contains(QPoint(20, 1)));     // the top edge past the corner
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));     // the rounded corners are cut
    EXPECT_FALSE(shape.contains(QPoint(419, 159)));

    f.controller->resize(Size{100, 0});  // the shape follows the size
    EXPECT_TRUE(panels.shape(panel)->contains(QPoint(500, 80)));

    panels.setCompositing(true);
    EXPECT_FALSE(panels.shape(panel));
    EXPECT_FALSE(panel->view()->isOpaqueCard());
}

// A shadow only with a compositing manager: drawn in margins around the card that leave the
// frame (the card) exactly where the controller put it.
TEST(GhostNotesController, TheShadowNeedsACompositorAndNeverMovesTheCard) {
    Fixture f;
    auto& panels = *f.platform.panels;
    f.controller->show();
    GhostNotesPanel* panel = f.controller->panel();
    const Rect frame = panels.frame(panel);
    EXPECT_EQ(frame.size, (Size{420, 160}));
    const QMargins m = GhostNotesPanel::shadowMargins();
    EXPECT_TRUE(panel->hasShadow());
    EXPECT_EQ(panel->size(), QSize(420 + m.left() + m.right(), 160 + m.top() + m.bottom()));
    EXPECT_EQ(panel->view()->geometry(), QRect(m.left(), m.top(), 420, 160));
    // Below the card the shadow darkens; the far corner of the margins stays clear.
    QImage shot(panel->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    panel->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    EXPECT_GT(qAlpha(shot.pixel(m.left() + 210, m.top() + 160 + 4)), 40);
    EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0);

    panels.setCompositing(false);
    EXPECT_FALSE(panel->hasShadow());
    EXPECT_EQ(panels.frame(panel), frame);
    EXPECT_EQ(panel->size(), QSize(420, 160));
    panels.setCompositing(true);
    EXPECT_EQ(panels.frame(panel), frame);
    // The controller's operations speak of the card alone.
    f.controller->setCollapsed(true);
    EXPECT_EQ(panels.frame(panel), Rect(frame.minX(), frame.maxY() - 44, 420, 44));
}

}  // namespace
}  // namespace qv
