// The controller on the in-memory platform: only what a real X server cannot drive — a tap that
// cannot start, an accessibility query that times out, the order of focus reports, window
// changes and keys at exact moments, and timing on a manual clock.
#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/Fake/FakePointer.h"
#include "Platform/Fake/FakeWindows.h"
#include "SpotlightEngine/KeystrokeHUD.h"
#include "Platform/Pointer.h"
#include "SpotlightEngine/PresenterToolkitController.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

struct Rig {
    platform::FakePlatform fake;
    platform::FakeKeyTap tap;
    platform::FakeAccessibility accessibility;
    PresenterToolkitController controller;
    int stateChanges = 0;

    Rig()
        : controller(PresenterPlatform{fake.screens.get(), fake.panels.get(), fake.timers.get(), fake.pointer.get(),
                                       &tap, &accessibility, [this] {
                                           return MonotonicTime(std::chrono::duration_cast<MonotonicClock::duration>(
                                               std::chrono::duration<double>(fake.timers->now())));
                                       },
                                       fake.windows.get()}) {
        controller.onStateChange = [this] { ++stateChanges; };
    }

    // Ctrl+C and the A key typing "a", as the tap delivers them.
    void pressCtrlC() { tap.press({8, u"c"_s, {.control = true}}); }
    void pressA() { tap.press({0, u"a"_s, {}}); }
    void pressB() { tap.press({11, u"b"_s, {}}); }
    void pressTab() { tap.press({48, u"\t"_s, {}}); }
    QStringList shown() const {
        QStringList out;
        if (!controller.hud()) return out;
        for (const auto& e : controller.hud()->model()->entries()) out << e.displayText();
        return out;
    }
};

TEST(PresenterToolkitController, KeyTapThatCannotStart) {
    Rig rig;
    rig.tap.setAvailable(false);
    EXPECT_FALSE(rig.controller.hasInputMonitoring());
    EXPECT_FALSE(rig.controller.requestInputMonitoring());
    EXPECT_FALSE(rig.controller.setKeystrokeHUD(true));
    EXPECT_FALSE(rig.controller.isKeystrokeHUDOn());
    EXPECT_EQ(rig.controller.hud(), nullptr);
    EXPECT_EQ(rig.stateChanges, 1);
    EXPECT_FALSE(rig.tap.isRunning());
    // Nothing is retried; a later attempt once the tap can run succeeds.
    rig.tap.setAvailable(true);
    EXPECT_TRUE(rig.controller.setKeystrokeHUD(true));
    EXPECT_TRUE(rig.controller.setKeystrokeHUD(true));
    EXPECT_EQ(rig.tap.startCount(), 1);
    EXPECT_NE(rig.controller.hud(), nullptr);
    EXPECT_EQ(rig.stateChanges, 3);
}

constexpr std::int32_t kApp = 1000;    // the application with the form
constexpr std::int32_t kOther = 2000;  // another application

TEST(PresenterToolkitController, FocusThatCannotBeJudgedShowsShortcutsOnly) {
    struct Case {
        const char* name;
        bool available;
        bool timesOut;
        platform::FocusSecurity focus;
        bool shortcutsOnlySetting;
        QStringList expected;  // after Ctrl+C and "a", once the hold is over
    } cases[] = {
        {"plain field, all keys", true, false, platform::FocusSecurity::notSecure, false, {u"Ctrl+C"_s, u"a"_s}},
        {"plain field, shortcuts only", true, false, platform::FocusSecurity::notSecure, true, {u"Ctrl+C"_s}},
        {"password field", true, false, platform::FocusSecurity::secure, false, {}},
        {"query timed out", true, true, platform::FocusSecurity::notSecure, false, {u"Ctrl+C"_s}},
        {"no focus seen yet", true, false, platform::FocusSecurity::unknown, false, {u"Ctrl+C"_s}},
        {"no accessibility", false, false, platform::FocusSecurity::notSecure, false, {u"Ctrl+C"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.fake.windows->activateWindow(1, kApp);
        rig.accessibility.setAvailable(c.available);
        rig.accessibility.setTimesOut(c.timesOut);
        SpotlightConfig config;
        config.keystrokeModifiersOnly = c.shortcutsOnlySetting;
        rig.controller.setConfig(config);
        ASSERT_TRUE(rig.controller.setKeystrokeHUD(true));
        rig.accessibility.setFocusedSecurity(c.focus, kApp);
        rig.pressCtrlC();
        rig.fake.advance(0.1);
        rig.pressA();
        rig.fake.advance(PresenterToolkitController::kPlainKeyHold + 0.05);
        EXPECT_EQ(rig.shown(), c.expected);
        EXPECT_EQ(rig.controller.hud()->isVisible(), !c.expected.isEmpty());
    }
}

// The focus verdict belongs to one window of one process, and plain characters wait so that a
// focus change caused by an earlier key is published before they show. Each case is a script on
// the manual clock; "a" and "b" are plain characters, the all-keys mode is on.
TEST(PresenterToolkitController, PlainCharactersOnlyForTheJudgedWindowAfterTheHold) {
    using platform::FocusSecurity;
    enum Op { activate, report, reportAwaiting, reportPending, key, linefeed, tab, lateTab, ctrlC, click, wait, lock,
              unlock, expect, asked };
    struct Step {
        Op op;
        double value = 0;         // seconds (wait), window (activate)
        std::int32_t pid = kApp;  // activate, report
        FocusSecurity security = FocusSecurity::notSecure;
        QStringList shown = {};  // expect
    };
    const auto shows = [](QStringList labels) { return Step{expect, 0, kApp, FocusSecurity::notSecure, labels}; };
    const auto secureReport = Step{report, 0, kApp, FocusSecurity::secure};
    const double hold = PresenterToolkitController::kPlainKeyHold;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"plain field: shown after the hold, not before",
         {{activate, 1}, {report}, {key}, {wait, hold - 0.01}, {expect}, {wait, 0.02}, shows({u"a"_s})}},
        {"shortcuts are not held",
         {{activate, 1}, {report}, {key}, {ctrlC}, shows({u"Ctrl+C"_s}), {wait, hold},
          shows({u"Ctrl+C"_s, u"a"_s})}},
        {"the focus turns secure during the hold: dropped, not shown late",
         {{activate, 1}, {report}, {key}, {wait, hold / 2}, secureReport,
          {wait, 1}, {expect}}},
        {"a report of another process says nothing about the active window",
         {{activate, 1, kOther}, {report}, {key}, {ctrlC}, {wait, 1}, shows({u"Ctrl+C"_s})}},
        {"another window becomes active: the verdict goes with the old one",
         {{activate, 1}, {report}, {wait, 1}, {activate, 2, kOther}, {key}, {wait, 1}, {expect}}},
        {"another window of the same process: the old verdict does not carry over",
         {{activate, 1}, {report}, {wait, 1}, {activate, 2}, {key}, {wait, 1}, {expect}}},
        {"the new window's focus published before it became active does not count: its program is asked",
         {{activate, 1, kOther}, {report}, {wait, 0.1}, {activate, 2}, {asked}, {key}, {wait, 1}, {expect}}},
        {"coming back to a window: what its program answers is the verdict",
         {{activate, 1}, {report}, {activate, 2, kOther}, {activate, 1}, {asked}, {key}, {wait, 0.1}, {report},
          {wait, hold}, shows({u"a"_s})}},
        {"a character typed while the focus is still judged waits for the verdict",
         {{activate, 1}, {reportPending}, {key}, {wait, hold + 0.1}, {expect}, {report}, shows({u"a"_s})}},
        {"... and is dropped when the focus cannot be told",
         {{activate, 1}, {reportPending}, {key}, {wait, 0.1}, {report, 0, kApp, FocusSecurity::unknown},
          {wait, 0.1}, {report}, {wait, 1}, {expect}}},
        {"... and when no verdict comes in time",
         {{activate, 1}, {reportPending}, {key}, {wait, PresenterToolkitController::kAwaitTextLimit + 0.05},
          {report}, {wait, 1}, {expect}}},
        {"a line feed typed as a character (on a key of no known place) ends the line as Return does",
         {{activate, 1}, {report}, {linefeed}, {key}, {wait, 1}, {expect}}},
        {"a window change during the hold drops the waiting characters",
         {{activate, 1}, {report}, {key}, {wait, 0.05}, {activate, 2, kOther}, {wait, 1}, {expect}}},
        {"Tab: shown, then unknown until the focus is published again",
         {{activate, 1}, {report}, {tab}, {key}, {wait, 1}, shows({u"⇥"_s}), {report},
          {key}, {wait, hold}, shows({u"⇥"_s, u"a"_s})}},
        {"a report that came in after Tab was pressed (handled late) is the new focus",
         {{activate, 1}, {report}, {wait, 0.5}, {report}, {wait, 0.02}, {lateTab}, {key}, {wait, hold},
          shows({u"⇥"_s, u"a"_s})}},
        {"a report that came in before Tab was pressed is not",
         {{activate, 1}, {report}, {wait, 0.06}, {lateTab}, {key}, {wait, 1}, shows({u"⇥"_s})}},
        {"Tab right after a character drops it",
         {{activate, 1}, {report}, {key}, {tab}, {wait, 1}, shows({u"⇥"_s})}},
        {"a click drops the verdict",
         {{activate, 1}, {report}, {click}, {key}, {wait, 1}, {expect}}},
        {"an empty text field holds until it shows it does not mask",
         {{activate, 1}, {reportAwaiting}, {key}, {wait, 0.5}, {expect}, {report},
          shows({u"a"_s})}},
        {"an empty text field that turns out masked shows nothing",
         {{activate, 1}, {reportAwaiting}, {key}, {wait, 0.5}, secureReport,
          {wait, 1}, {expect}}},
        {"an empty text field that never says: dropped after the limit",
         {{activate, 1}, {reportAwaiting}, {key}, {wait, PresenterToolkitController::kAwaitTextLimit + 0.05},
          {report}, {wait, 1}, {expect}}},
        {"a lock during the hold drops the waiting characters and clears the display",
         {{activate, 1}, {report}, {ctrlC}, {key}, {lock}, {expect}, {unlock}, {wait, 1}, {expect}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        SpotlightConfig config;
        config.keystrokeModifiersOnly = false;
        rig.controller.setConfig(config);
        ASSERT_TRUE(rig.controller.setKeystrokeHUD(true));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            switch (s.op) {
            case activate: rig.fake.windows->activateWindow(std::uint32_t(s.value), s.pid); break;
            case report: rig.accessibility.setFocusedSecurity(s.security, s.pid); break;
            case reportAwaiting: rig.accessibility.setFocusedSecurity(s.security, s.pid, true); break;
            case reportPending: rig.accessibility.setFocusPending(s.pid); break;
            case key: rig.pressA(); break;
            case linefeed: rig.tap.press({platform::KeyCode::unknown, u"\n"_s, {}}); break;
            case tab: rig.pressTab(); break;
            case lateTab:  // handled 50 ms after it was pressed
                rig.tap.setPressAge(0.05);
                rig.pressTab();
                rig.tap.setPressAge(0);
                break;
            case ctrlC: rig.pressCtrlC(); break;
            case click: rig.fake.pointer->click(Point{10, 10}); break;
            case wait: rig.fake.advance(s.value); break;
            case lock: rig.tap.setScreenLocked(true); break;
            case unlock: rig.tap.setScreenLocked(false); break;
            case expect: EXPECT_EQ(rig.shown(), s.shown); break;
            case asked: EXPECT_EQ(rig.accessibility.queriedPid(), rig.fake.windows->activeProcess().value_or(0)); break;
            }
        }
    }
}

TEST(PresenterToolkitController, FocusSeenBeforeTheDisplayStartsDoesNotCount) {
    Rig rig;
    SpotlightConfig config;
    config.keystrokeModifiersOnly = false;
    rig.controller.setConfig(config);
    rig.fake.windows->activateWindow(1, kApp);
    rig.accessibility.setFocusedSecurity(platform::FocusSecurity::notSecure, kApp);
    ASSERT_TRUE(rig.controller.setKeystrokeHUD(true));
    rig.pressA();
    rig.fake.advance(1);
    EXPECT_TRUE(rig.shown().isEmpty());
    rig.accessibility.setFocusedSecurity(platform::FocusSecurity::notSecure, kApp);
    rig.pressB();
    rig.fake.advance(1);
    EXPECT_EQ(rig.shown(), QStringList{u"b"_s});
}

TEST(PresenterToolkitController, CapsulesAgeOnTheMonotonicClockNotTheWallClock) {
    Rig rig;
    auto wall = std::make_shared<ManualClock>(Date{800000000});
    setClock(wall);
    ASSERT_TRUE(rig.controller.setKeystrokeHUD(true));
    rig.pressCtrlC();
    EXPECT_EQ(rig.shown(), QStringList{u"Ctrl+C"_s});
    EXPECT_TRUE(rig.controller.isPruneTimerRunning());
    // Time sync after wake steps the wall clock back an hour: the capsule still goes on time.
    wall->advance(-3600);
    rig.fake.advance(1.2);
    EXPECT_EQ(rig.shown(), QStringList{u"Ctrl+C"_s});
    rig.fake.advance(0.2);  // 1.4 s after the press
    EXPECT_TRUE(rig.shown().isEmpty());
    EXPECT_FALSE(rig.controller.hud()->isVisible());
    EXPECT_FALSE(rig.controller.isPruneTimerRunning());
    setClock(nullptr);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(PresenterToolkitController, ScrollRule) {
    using platform::HeldModifiers;
    struct Case {
        double deltaY;
        bool precise;
        HeldModifiers held;
        std::optional<double> expected;
    } cases[] = {
        {1, false, {.control = true, .alt = true}, 6.0},
        {-1, false, {.control = true, .alt = true}, -6.0},
        {2.5, true, {.control = true, .alt = true}, 1.5},
        {1, false, {.control = true, .alt = true, .shift = true, .super = true}, 6.0},
        {1, false, {.control = true}, std::nullopt},
        {1, false, {.alt = true}, std::nullopt},
        {1, false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = PresenterToolkitController::scrollDelta(platform::ScrollEvent{c.deltaY, c.precise, c.held});
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
}

}  // namespace
}  // namespace qv
