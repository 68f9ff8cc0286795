// The in-memory panel facility that the engines' unit tests use: what it does to the widget and
// what it records.
#include "Platform/Fake/FakePlatform.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using namespace qv::platform;

namespace {

TEST(FakePanels, SetUpMakesAFramelessUnfocusedPanelOfItsKind) {
    struct Case {
        PanelKind kind;
        bool translucent;
        bool bypassesWindowManager;
        bool staysBelow;
    };
    const Case cases[] = {
        {PanelKind::curtain, false, false, true},
        {PanelKind::overlay, true, true, false},
        {PanelKind::notificationCorner, false, true, false},
    };
    FakePanels panels;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        QWidget w;
        panels.setUp(&w, PanelOptions{c.kind, 5, c.translucent});
        ASSERT_TRUE(panels.isPanel(&w));
        EXPECT_EQ(panels.options(&w), (PanelOptions{c.kind, 5, c.translucent}));
        const Qt::WindowFlags f = w.windowFlags();
        EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(f.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_EQ(f.testFlag(Qt::X11BypassWindowManagerHint), c.bypassesWindowManager);
        EXPECT_EQ(f.testFlag(Qt::WindowStaysOnBottomHint), c.staysBelow);
        EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_EQ(w.testAttribute(Qt::WA_TranslucentBackground), c.translucent);
        EXPECT_FALSE(panels.acceptsFocus(&w));
    }
    EXPECT_EQ(panels.panelCount(), 0);  // each widget was forgotten when it was destroyed
}

TEST(FakePanels, StackByLevelThenShowOrderWithTheCurtainUnderEverything) {
    FakePanels panels;
    QWidget curtain, maskA, maskB, corner, drawing, notes;
    panels.setUp(&curtain, {PanelKind::curtain, PanelLevel::curtain});
    panels.setUp(&maskA, {PanelKind::overlay, PanelLevel::mask});
    panels.setUp(&maskB, {PanelKind::overlay, PanelLevel::mask});
    panels.setUp(&corner, {PanelKind::notificationCorner, PanelLevel::notificationCorner});
    panels.setUp(&drawing, {PanelKind::overlay, PanelLevel::maskDrawing});
    panels.setUp(&notes, {PanelKind::overlay, PanelLevel::notes});
    // Shown in an order unlike their levels.
    for (QWidget* w : {&drawing, &maskB, &corner, &notes, &curtain, &maskA}) w->show();
    using L = QList<QWidget*>;
    EXPECT_EQ(panels.stackingOrder(), (L{&curtain, &maskB, &maskA, &notes, &corner, &drawing}));

    panels.orderFront(&maskB);  // equal levels: the one brought front goes above
    EXPECT_EQ(panels.stackingOrder(), (L{&curtain, &maskA, &maskB, &notes, &corner, &drawing}));
    maskA.hide();
    maskA.show();  // shown again: above its equals
    EXPECT_EQ(panels.stackingOrder(), (L{&curtain, &maskB, &maskA, &notes, &corner, &drawing}));
    panels.setLevel(&notes, PanelLevel::maskDrawing + 1);
    drawing.hide();
    EXPECT_EQ(panels.stackingOrder(), (L{&curtain, &maskB, &maskA, &corner, &notes}));
    panels.setUp(&corner, {PanelKind::notificationCorner, 0});  // set up again: only the level changes
    EXPECT_EQ(panels.options(&corner)->kind, PanelKind::notificationCorner);
    EXPECT_EQ(panels.stackingOrder(), (L{&curtain, &corner, &maskB, &maskA, &notes}));
}

TEST(FakePanels, FramesAreDesignCoordinatesOnThePrimaryDisplay) {
    FakePlatform platform;
    platform.screens->setDisplays({FakeScreens::makeDisplay(7, Rect(0, 0, 1512, 982))});
    QWidget w;
    platform.panels->setUp(&w, {});
    const Rect corner(1146, 830, 360, 110);  // the top-right corner, 4 pt below the top
    platform.panels->setFrame(&w, corner);
    EXPECT_EQ(w.geometry(), QRect(1146, 42, 360, 110));
    EXPECT_EQ(platform.panels->frame(&w), corner);
    QWidget stranger;  // not a panel: ignored
    platform.panels->setFrame(&stranger, corner);
    EXPECT_TRUE(platform.panels->frame(&stranger).isNull());
}

TEST(FakePanels, RecordsClickThroughShapeAndTheCaptureRequest) {
    FakePanels panels;
    QWidget w;
    panels.setUp(&w, {});
    EXPECT_FALSE(panels.isClickThrough(&w));
    panels.setClickThrough(&w, true);
    EXPECT_TRUE(panels.isClickThrough(&w));
    EXPECT_TRUE(w.testAttribute(Qt::WA_TransparentForMouseEvents));
    panels.setClickThrough(&w, false);
    EXPECT_FALSE(w.testAttribute(Qt::WA_TransparentForMouseEvents));

    EXPECT_FALSE(panels.shape(&w).has_value());
    const QRegion ring = QRegion(0, 0, 100, 100) - QRegion(10, 10, 80, 80);
    panels.setShape(&w, ring);
    EXPECT_EQ(panels.shape(&w), ring);
    panels.clearShape(&w);
    EXPECT_FALSE(panels.shape(&w).has_value());

    panels.setExcludedFromCapture(&w, true);
    EXPECT_TRUE(panels.isExcludedFromCapture(&w));
    QWidget stranger;
    panels.setExcludedFromCapture(&stranger, true);
    EXPECT_FALSE(panels.isExcludedFromCapture(&stranger));
}

TEST(FakePanels, FocusOnlyWhileEditingAndHandedBack) {
    FakePanels panels;
    QWidget notes, other;
    panels.setUp(&notes, {PanelKind::overlay, PanelLevel::notes});
    panels.setUp(&other, {PanelKind::overlay, PanelLevel::mask});
    notes.show();
    other.show();
    panels.setActiveWindow(0x400007);

    panels.makeKey(&notes);  // does not accept focus yet: nothing
    EXPECT_FALSE(panels.isKey(&notes));
    panels.setAcceptsFocus(&notes, true);
    EXPECT_FALSE(notes.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(notes.isVisible());  // toggled on the live window
    panels.makeKey(&notes);
    EXPECT_TRUE(panels.isKey(&notes));
    EXPECT_EQ(panels.activeWindow(), 0u);

    struct Case {
        const char* name;
        std::function<void()> giveUp;
    };
    const Case cases[] = {
        {"resign", [&] { panels.resignKey(&notes); }},
        {"hide", [&] { notes.hide(); }},
        {"stop accepting", [&] { panels.setAcceptsFocus(&notes, false); }},
    };
    std::vector<std::uint32_t> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes.show();
        panels.setAcceptsFocus(&notes, true);
        panels.setActiveWindow(0x400007 + expected.size());
        panels.makeKey(&notes);
        ASSERT_TRUE(panels.isKey(&notes));
        c.giveUp();
        expected.push_back(0x400007 + expected.size());
        EXPECT_FALSE(panels.isKey(&notes));
        EXPECT_EQ(panels.activeWindow(), expected.back());
        EXPECT_EQ(panels.focusHandBacks(), expected);
    }
    panels.resignKey(&notes);  // not key: no second hand-back
    EXPECT_EQ(panels.focusHandBacks().size(), expected.size());
}

TEST(FakePanels, FocusMovesBetweenOurPanelsWithoutHandingBack) {
    FakePanels panels;
    QWidget a, b;
    for (QWidget* w : {&a, &b}) {
        panels.setUp(w, {});
        panels.setAcceptsFocus(w, true);
        w->show();
    }
    panels.setActiveWindow(42);
    panels.makeKey(&a);
    panels.makeKey(&b);
    EXPECT_FALSE(panels.isKey(&a));
    EXPECT_TRUE(panels.isKey(&b));
    EXPECT_TRUE(panels.focusHandBacks().empty());
    panels.resignKey(&b);
    EXPECT_EQ(panels.focusHandBacks(), (std::vector<std::uint32_t>{42}));
}

TEST(FakePanels, CompositingChangeIsSignalledOnlyWhenItDiffers) {
    FakePanels panels;
    QSignalSpy spy(&panels, &Panels::compositingChanged);
    EXPECT_TRUE(panels.isCompositing());
    panels.setCompositing(true);
    panels.setCompositing(false);
    panels.setCompositing(false);
    panels.setCompositing(true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy[0][0].toBool());
    EXPECT_TRUE(spy[1][0].toBool());
}

TEST(FakeWindows, SnapshotsActivationAndProcesses) {
    FakePlatform platform;
    FakeWindows& windows = *platform.windows;
    windows.setOwnProcess(10);
    windows.addProcess(20);
    windows.addProcess(30);
    windows.setWindows({{101, 20, "Editor", Rect(0, 0, 800, 600)},
                        {102, 30, "Chat", Rect(100, 100, 400, 300)},
                        {103, 10, "Quillvane", Rect(0, 0, 50, 50)}});
    auto numbers = [&] {
        QList<std::uint32_t> out;
        for (const OnScreenWindow& w : windows.onScreenWindows()) out.append(w.number);
        return out;
    };
    EXPECT_EQ(numbers(), (QList<std::uint32_t>{101, 102, 103}));
    EXPECT_TRUE(windows.onScreenWindows().last().isOwn);
    windows.raise(102);
    EXPECT_EQ(numbers(), (QList<std::uint32_t>{102, 101, 103}));
    windows.endProcess(30);
    EXPECT_FALSE(windows.isRunning(30));
    EXPECT_TRUE(windows.isRunning(20));
    EXPECT_EQ(numbers(), (QList<std::uint32_t>{101, 103}));

    QSignalSpy spy(&windows, &Windows::activeProcessChanged);
    windows.setActiveProcess(20);
    windows.setActiveProcess(20);
    windows.setActiveProcess(10);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].value<ProcessId>(), 10);
    EXPECT_EQ(windows.activeProcess(), 10);
}

TEST(FakePlatform, BundlesTheFakesBehindTheInterfaces) {
    FakePlatform platform;
    const PlatformServices s = platform.services();
    EXPECT_EQ(s.panels.get(), platform.panels.get());
    EXPECT_EQ(s.screens->displays().size(), 1);
    platform.pointer->setPosition(Point{12, 34});
    platform.pointer->setModifiers(HeldModifiers{false, true, false, true});
    EXPECT_EQ(s.pointer->position(), (Point{12, 34}));
    EXPECT_TRUE(s.pointer->currentModifiers().alt && s.pointer->currentModifiers().super);
    bool fired = false;
    s.timers->singleShot(0.5, [&] { fired = true; });
    const Date before = platform.clock->now();
    platform.advance(0.5);
    EXPECT_TRUE(fired);
    EXPECT_DOUBLE_EQ(platform.clock->now().secondsSince(before), 0.5);
}

}  // namespace
