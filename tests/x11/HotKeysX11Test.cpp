// Global hot keys on a real X server: keys pressed through XTest (xdotool) reach us once per
// stroke whatever the lock keys, and a key another client holds is refused.
#include "Platform/X11/X11HotKeys.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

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
        const bool got = waitUntil([&] { return events.size() >= expected.size(); }, 15000);
        waitUntil([] { return false; }, 200);
        return got && events == expected;
    }
};

// Strokes of Control+Alt+Super+S faked through XTest from a connection of its own, sent in one go.
struct Faker {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_keycode_t keys[4] = {};
    Faker() {
        if (xcb_connection_has_error(c)) return;
        const xcb_setup_t* setup = xcb_get_setup(c);
        auto* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
        if (!map) return;
        const auto codeOf = [&](xcb_keysym_t sym) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
                for (int i = 0; i < map->keysyms_per_keycode; ++i)
                    if (syms[(code - setup->min_keycode) * map->keysyms_per_keycode + i] == sym) return xcb_keycode_t(code);
            return xcb_keycode_t(0);
        };
        const xcb_keysym_t syms[] = {0xffe3 /* Control_L */, 0xffe9 /* Alt_L */, 0xffeb /* Super_L */, 's'};
        for (int i = 0; i < 4; ++i) keys[i] = codeOf(syms[i]);
        std::free(map);
    }
    ~Faker() { xcb_disconnect(c); }
    bool ready() const {
        for (xcb_keycode_t key : keys)
            if (key == 0) return false;
        return !xcb_connection_has_error(c);
    }
    void strokes(int n) {
        for (int i = 0; i < n; ++i) {
            for (xcb_keycode_t key : keys) xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            for (int j = 3; j >= 0; --j) xcb_test_fake_input(c, XCB_KEY_RELEASE, keys[j], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(c);
    }
    // Returns once the server has handled everything sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

Events strokeEvents(std::uint32_t id, int n) {
    Events out;
    for (int i = 0; i < n; ++i) {
        out.emplace_back(id, true);
        out.emplace_back(id, false);
    }
    return out;
}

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
    EXPECT_TRUE(waitUntil([&] { return k.hotKeys->grab(1, "AC02"); }, 15000));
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

TEST(HotKeysX11, StrokesInAFastBurstAreEachOnePressAndOneRelease) {
    // Twenty strokes sent through XTest in one go: the eight key events of each arrive within a
    // fraction of a millisecond, the next stroke right behind. The first key from XTest's keyboard
    // also tells every client of a new keyboard, so the keymap is read again while they arrive.
    Keys k;
    ASSERT_TRUE(k.hotKeys);
    ASSERT_TRUE(k.hotKeys->grab(1, "AC02"));
    Faker faker;
    ASSERT_TRUE(faker.ready());
    constexpr int strokes = 20;
    faker.strokes(strokes);
    EXPECT_TRUE(k.receives(strokeEvents(1, strokes))) << k.events.size() << " events";
}

TEST(HotKeysX11, StrokesThatComeInWhileWeWaitForTheServerAreNotLeftBehind) {
    // The strokes reach our connection while it waits for the answer to a request of its own: they
    // are read along with the answer, and nothing more comes in to announce them.
    Keys k;
    ASSERT_TRUE(k.hotKeys);
    ASSERT_TRUE(k.hotKeys->grab(1, "AC02"));
    Faker faker;
    ASSERT_TRUE(faker.ready());
    faker.strokes(1);  // the first: XTest's keyboard is new to the server
    ASSERT_TRUE(k.receives(strokeEvents(1, 1)));
    k.events.clear();
    faker.strokes(2);
    faker.sync();
    EXPECT_FALSE(k.hotKeys->isSuperKeyTaken());
    EXPECT_TRUE(k.receives(strokeEvents(1, 2))) << k.events.size() << " events";
}

TEST(HotKeysX11, AWindowManagerHoldingTheSuperKeyIsToldApart) {
    // icewm with its defaults (Win95Keys=1) takes the Super keys for its menus; with
    // Win95Keys=0 it leaves them alone. openbox never takes them.
    Keys k;
    ASSERT_TRUE(k.hotKeys);
    ASSERT_TRUE(k.hotKeys->grab(1, "AC02"));
    EXPECT_FALSE(k.hotKeys->isSuperKeyTaken()) << "openbox";
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("ICEWM_PRIVCFG", home.path() + "/.icewm");
    QDir().mkpath(home.path() + "/.icewm");
    struct Case {
        const char* preferences;
        bool taken;
    };
    for (const Case c : {Case{"", true}, Case{"Win95Keys=0\n", false}}) {
        SCOPED_TRACE(c.preferences);
        QFile prefs(home.path() + "/.icewm/preferences");
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        prefs.write(c.preferences);
        prefs.close();
        QProcess icewm;
        icewm.setProcessEnvironment(env);
        icewm.start("icewm", {"--replace"});
        ASSERT_TRUE(icewm.waitForStarted(5000));
        // Ready once it manages the screen (its own check window named on the root).
        ASSERT_TRUE(waitUntil(
            [] {
                QProcess p;
                p.start("sh", {"-c", "xprop -id $(xprop -root _NET_SUPPORTING_WM_CHECK | awk '{print $5}') _NET_WM_NAME"});
                p.waitForFinished(3000);
                return p.readAllStandardOutput().contains("IceWM");
            },
            10000));
        waitUntil([] { return false; }, 500);  // it grabs its keys once it has taken the screen
        EXPECT_EQ(k.hotKeys->isSuperKeyTaken(), c.taken);
        k.events.clear();
        xdotool({"key", "ctrl+alt+super+s"});
        if (c.taken) {
            EXPECT_TRUE(k.receives({})) << "the window manager lets the press through after all";
        } else {
            EXPECT_TRUE(k.receives({{1, true}, {1, false}}));
        }
        icewm.terminate();
        if (!icewm.waitForFinished(5000)) icewm.kill();
        icewm.waitForFinished(3000);
    }
}
