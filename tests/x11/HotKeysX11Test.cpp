// Global hot keys on a real X server: keys pressed through XTest (xdotool) reach us once per
// stroke whatever the lock keys, and a key another client holds is refused.
#include "Platform/X11/X11HotKeys.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>
#include <vector>

using qv::x11test::waitUntil;

namespace {

using Events = std::vector<std::pair<std::uint32_t, bool>>;

void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

struct Keys {
    std::unique_ptr<qv::platform::HotKeys> hotKeys = qv::platform::makeX11HotKeys();
    Events events;
    Keys() {
        if (hotKeys)
            hotKeys->onEvent = [this](std::uint32_t id, bool pressed) { events.emplace_back(id, pressed); };
    }
    // Waits for exactly `expected`, then a little longer to see that nothing else comes.
    bool receives(const Events& expected) {
        const bool got = waitUntil([&] { return events.size() >= expected.size(); }, 5000);
        waitUntil([] { return false; }, 200);
        return got && events == expected;
    }
};

}  // namespace

TEST(HotKeysX11, PressAndReleaseWithAndWithoutLockKeys) {
    Keys k;
    ASSERT_TRUE(k.hotKeys);
    ASSERT_TRUE(k.hotKeys->grab(1, "AC02"));
    ASSERT_TRUE(k.hotKeys->grab(1, "AC02"));  // again: still taken, nothing changes

    const QStringList locks[] = {{}, {"Num_Lock"}, {"Caps_Lock"}};  // Num Lock, then both on
    for (const QStringList& lock : locks) {
        if (!lock.isEmpty()) xdotool(QStringList{"key"} + lock);
        k.events.clear();
        xdotool({"key", "ctrl+alt+super+s"});
        EXPECT_TRUE(k.receives({{1, true}, {1, false}})) << "after " << lock.join(',').toStdString();
    }
    // Control+Alt+S alone is not ours.
    k.events.clear();
    xdotool({"key", "ctrl+alt+s"});
    EXPECT_TRUE(k.receives({}));
}

TEST(HotKeysX11, AHeldKeyIsOnePressAndOneRelease) {
    Keys k;
    ASSERT_TRUE(k.hotKeys);
    ASSERT_TRUE(k.hotKeys->grab(4, "AC09"));
    // Held for longer than the auto-repeat delay, the key repeats on the server.
    xdotool({"keydown", "ctrl+alt+super+l"});
    waitUntil([] { return false; }, 1200);
    xdotool({"keyup", "l"});
    xdotool({"keyup", "ctrl+alt+super"});
    EXPECT_TRUE(k.receives({{4, true}, {4, false}}));
}

TEST(HotKeysX11, AKeyAnotherClientHoldsIsRefusedAndTheOthersWork) {
    // Another client takes Control+Alt+Super+S first.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    Keys k;
    ASSERT_TRUE(k.hotKeys);
    ASSERT_TRUE(k.hotKeys->grab(1, "AC02"));
    k.hotKeys->ungrab(1);  // learn nothing from us: release, then let the other client take it
    {
        QProcess p;  // the key code of S on this server's keymap
        p.start("sh", {"-c", "xmodmap -pke | awk '$4==\"s\" {print $2; exit}'"});
        ASSERT_TRUE(p.waitForFinished(5000));
        const int code = p.readAllStandardOutput().trimmed().toInt();
        ASSERT_GT(code, 8);
        const std::uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        xcb_generic_error_t* error = xcb_request_check(
            other, xcb_grab_key_checked(other, 1, root, mods, xcb_keycode_t(code), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        ASSERT_EQ(error, nullptr);
    }

    EXPECT_FALSE(k.hotKeys->grab(1, "AC02"));
    EXPECT_FALSE(k.hotKeys->isGrabbed(1));
    ASSERT_TRUE(k.hotKeys->grab(3, "AC06"));
    xdotool({"key", "ctrl+alt+super+h"});
    EXPECT_TRUE(k.receives({{3, true}, {3, false}}));

    // Once the other client lets go, the key can be taken.
    xcb_disconnect(other);
    EXPECT_TRUE(waitUntil([&] { return k.hotKeys->grab(1, "AC02"); }, 3000));
}

TEST(HotKeysX11, UngrabbedKeysAndUnknownNamesReportNothing) {
    Keys k;
    ASSERT_TRUE(k.hotKeys);
    EXPECT_FALSE(k.hotKeys->grab(2, "NOPE"));
    EXPECT_FALSE(k.hotKeys->grab(0, "AC02"));
    ASSERT_TRUE(k.hotKeys->grab(2, "AB07"));
    k.hotKeys->ungrab(2);
    xdotool({"key", "ctrl+alt+super+m"});
    EXPECT_TRUE(k.receives({}));
}
