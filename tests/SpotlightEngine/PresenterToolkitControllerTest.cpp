// The controller on the in-memory platform: only what a real X server cannot drive — a tap that
// cannot start, an accessibility query that times out, and timing on a manual clock.
#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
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
                                       }}) {
        controller.onStateChange = [this] { ++stateChanges; };
    }

    // Ctrl+C and the A key typing "a", as the tap delivers them.
    void pressCtrlC() { tap.press({8, u"c"_s, {.control = true}}); }
    void pressA() { tap.press({0, u"a"_s, {}}); }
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

TEST(PresenterToolkitController, FocusThatCannotBeJudgedShowsShortcutsOnly) {
    struct Case {
        const char* name;
        bool available;
        bool timesOut;
        platform::FocusSecurity focus;
        bool shortcutsOnlySetting;
        QStringList expected;  // after Ctrl+C and "a"
    } cases[] = {
        {"plain field, all keys", true, false, platform::FocusSecurity::notSecure, false, {u"⌃C"_s, u"a"_s}},
        {"plain field, shortcuts only", true, false, platform::FocusSecurity::notSecure, true, {u"⌃C"_s}},
        {"password field", true, false, platform::FocusSecurity::secure, false, {}},
        {"query timed out", true, true, platform::FocusSecurity::notSecure, false, {u"⌃C"_s}},
        {"no focus seen yet", true, false, platform::FocusSecurity::unknown, false, {u"⌃C"_s}},
        {"no accessibility", false, false, platform::FocusSecurity::notSecure, false, {u"⌃C"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.accessibility.setAvailable(c.available);
        rig.accessibility.setTimesOut(c.timesOut);
        rig.accessibility.setFocusedSecurity(c.focus);
        SpotlightConfig config;
        config.keystrokeModifiersOnly = c.shortcutsOnlySetting;
        rig.controller.setConfig(config);
        ASSERT_TRUE(rig.controller.setKeystrokeHUD(true));
        rig.pressCtrlC();
        rig.fake.advance(0.1);
        rig.pressA();
        EXPECT_EQ(rig.shown(), c.expected);
        EXPECT_EQ(rig.controller.hud()->isVisible(), !c.expected.isEmpty());
    }
}

TEST(PresenterToolkitController, CapsulesAgeOnTheMonotonicClockNotTheWallClock) {
    Rig rig;
    auto wall = std::make_shared<ManualClock>(Date{800000000});
    setClock(wall);
    ASSERT_TRUE(rig.controller.setKeystrokeHUD(true));
    rig.pressCtrlC();
    EXPECT_EQ(rig.shown(), QStringList{u"⌃C"_s});
    EXPECT_TRUE(rig.controller.isPruneTimerRunning());
    // Time sync after wake steps the wall clock back an hour: the capsule still goes on time.
    wall->advance(-3600);
    rig.fake.advance(1.2);
    EXPECT_EQ(rig.shown(), QStringList{u"⌃C"_s});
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
        if (got) EXPECT_DOUBLE_EQ(*got, *c.expected);
    }
}

}  // namespace
}  // namespace qv
