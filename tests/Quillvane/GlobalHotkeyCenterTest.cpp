#include "Platform/Fake/FakeHotKeys.h"
#include "Quillvane/GlobalHotkeyCenter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <utility>
#include <vector>

using qv::GlobalHotkeyCenter;
using Action = GlobalHotkeyCenter::Action;

namespace {

struct Fixture {
    qv::platform::FakeHotKeys keys;
    GlobalHotkeyCenter centre{&keys};
    std::vector<std::pair<Action, bool>> events;

    Fixture() {
        centre.installHandler();
        centre.onPress = [this](Action a) { events.emplace_back(a, true); };
        centre.onRelease = [this](Action a) { events.emplace_back(a, false); };
    }
};

}  // namespace

TEST(GlobalHotkeyCenter, ActionsKeysAndRawValues) {
    const struct {
        Action action;
        std::uint32_t raw;
        const char* key;
        char letter;
        const char* title;
    } rows[] = {
        {Action::toggleShield, 1, "AC02", 'S', "Turn the shield on / off"},
        {Action::drawMask, 2, "AB07", 'M', "Draw a privacy mask"},
        {Action::toggleNotes, 3, "AC06", 'H', "Show / hide Ghost Notes instantly"},
        {Action::spotlight, 4, "AC09", 'L', "Spotlight on / off"},
        {Action::scanNow, 5, "AD04", 'R', "Scan the screen for secrets now"},
        {Action::pauseMasks, 6, "AD10", 'P', "Pause / resume all masks"},
    };
    ASSERT_EQ(std::size(rows), GlobalHotkeyCenter::allActions.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(GlobalHotkeyCenter::allActions[i], r.action);
        EXPECT_EQ(static_cast<std::uint32_t>(r.action), r.raw);
        EXPECT_EQ(GlobalHotkeyCenter::actionFromRawValue(r.raw), r.action);
        EXPECT_EQ(GlobalHotkeyCenter::keyName(r.action), QByteArray(r.key));
        EXPECT_EQ(GlobalHotkeyCenter::letter(r.action), QChar(r.letter));
        EXPECT_EQ(GlobalHotkeyCenter::title(r.action), QString::fromUtf8(r.title));
    }
    for (std::uint32_t raw : {0u, 7u, 0xFFFFFFFFu}) EXPECT_FALSE(GlobalHotkeyCenter::actionFromRawValue(raw));
}

TEST(GlobalHotkeyCenter, RegisteringTwiceGrabsOnce) {
    Fixture f;
    EXPECT_TRUE(f.centre.registerAction(Action::toggleShield));
    EXPECT_TRUE(f.centre.registerAction(Action::toggleShield));
    EXPECT_EQ(f.keys.grabRequests, 1);
    EXPECT_TRUE(f.keys.isGrabbed(1));
}

TEST(GlobalHotkeyCenter, AKeyHeldElsewhereFailsAloneAndRecoversLater) {
    Fixture f;
    QSignalSpy spy(&f.centre, &GlobalHotkeyCenter::failedChanged);
    f.keys.heldElsewhere.insert("AC02");
    EXPECT_FALSE(f.centre.registerAction(Action::toggleShield));
    for (Action a : {Action::drawMask, Action::toggleNotes, Action::spotlight})
        EXPECT_TRUE(f.centre.registerAction(a));
    EXPECT_EQ(f.centre.failed(), QSet<Action>{Action::toggleShield});
    EXPECT_FALSE(f.centre.isRegistered(Action::toggleShield));
    EXPECT_EQ(spy.count(), 1);

    // Unregistering leaves the failure; a later success clears it.
    f.centre.unregisterAction(Action::toggleShield);
    EXPECT_EQ(f.centre.failed(), QSet<Action>{Action::toggleShield});
    f.keys.heldElsewhere.clear();
    EXPECT_TRUE(f.centre.registerAction(Action::toggleShield));
    EXPECT_TRUE(f.centre.failed().isEmpty());
    EXPECT_EQ(spy.count(), 2);
}

TEST(GlobalHotkeyCenter, UnregisterReleasesOnlyWhatIsRegistered) {
    Fixture f;
    f.centre.unregisterAction(Action::scanNow);  // nothing registered: nothing happens
    EXPECT_EQ(f.keys.grabRequests, 0);
    ASSERT_TRUE(f.centre.registerAction(Action::scanNow));
    f.centre.unregisterAction(Action::scanNow);
    EXPECT_FALSE(f.keys.isGrabbed(5));
    f.keys.press(5);
    EXPECT_TRUE(f.events.empty());
}

TEST(GlobalHotkeyCenter, PressAndReleaseReachTheirCallbacksOnlyForKnownIds) {
    Fixture f;
    ASSERT_TRUE(f.centre.registerAction(Action::spotlight));
    f.keys.press(4);
    f.keys.release(4);
    EXPECT_EQ(f.events, (std::vector<std::pair<Action, bool>>{{Action::spotlight, true}, {Action::spotlight, false}}));

    f.events.clear();
    EXPECT_FALSE(f.centre.handleHotKeyEvent(0, true));
    EXPECT_FALSE(f.centre.handleHotKeyEvent(7, false));
    EXPECT_TRUE(f.events.empty());

    // No callbacks set: still handled.
    f.centre.onPress = nullptr;
    f.centre.onRelease = nullptr;
    EXPECT_TRUE(f.centre.handleHotKeyEvent(1, true));
}
