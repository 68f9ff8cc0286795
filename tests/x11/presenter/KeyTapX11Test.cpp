// The key tap on a real X server: XTest key presses arrive translated, once per press, and
// nothing arrives while the screen saver runs.
#include "InputDriver.h"
#include "X11TestSupport.h"

#include "Platform/X11/X11KeyTap.h"

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using x11test::InputDriver;
using x11test::waitUntil;

struct Press {
    std::uint16_t keyCode;
    QString characters;
    platform::HeldModifiers modifiers;
    friend bool operator==(const Press&, const Press&) = default;
};

void PrintTo(const Press& p, std::ostream* os) {
    *os << "{" << p.keyCode << ", \"" << p.characters.toStdString() << "\", ctl " << p.modifiers.control << " alt "
        << p.modifiers.alt << " shift " << p.modifiers.shift << " super " << p.modifiers.super << "}";
}

struct Tap {
    platform::X11KeyTap tap;
    std::vector<Press> presses;
    Tap() {
        tap.onKeyDown = [this](const platform::TranslatedKey& k) { presses.push_back({k.keyCode, k.characters, k.modifiers}); };
    }
};

// Sends a marker key (F12) and waits for it: everything sent before has been read by then.
bool flush(Tap& t, InputDriver& input) {
    const std::size_t before = t.presses.size();
    input.chord({XKB_KEY_F12});
    if (!waitUntil([&] { return t.presses.size() > before && t.presses.back().keyCode == 111; })) return false;
    t.presses.pop_back();
    return true;
}

TEST(KeyTapX11, KeyPressesArriveTranslatedOncePerPress) {
    auto input = InputDriver::open();
    ASSERT_TRUE(input);
    Tap t;
    EXPECT_TRUE(t.tap.hasInputMonitoring());
    EXPECT_TRUE(t.tap.requestInputMonitoring());
    ASSERT_TRUE(t.tap.start());
    EXPECT_TRUE(t.tap.start());  // already running
    EXPECT_TRUE(t.tap.isRunning());

    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<Press> expected;
    } cases[] = {
        {"ctrl+c", [&] { input->chord({XKB_KEY_Control_L, XKB_KEY_c}); }, {{8, u"c"_s, {.control = true}}}},
        {"alt+shift+z", [&] { input->chord({XKB_KEY_Alt_L, XKB_KEY_Shift_L, XKB_KEY_z}); },
         {{6, u"Z"_s, {.control = false, .alt = true, .shift = true}}}},
        {"super+tab", [&] { input->chord({XKB_KEY_Super_L, XKB_KEY_Tab}); }, {{48, u"\t"_s, {.super = true}}}},
        {"plain a", [&] { input->chord({XKB_KEY_a}); }, {{0, u"a"_s, {}}}},
        {"Return", [&] { input->chord({XKB_KEY_Return}); }, {{36, u"\r"_s, {}}}},
        // xdotool types a newline as the Linefeed key, on a key code it maps for the moment.
        {"line feed typed by xdotool", [&] { QProcess::execute(u"xdotool"_s, {u"type"_s, u"\n"_s}); },
         {{36, u"\n"_s, {}}}},
        {"Shift alone", [&] { input->chord({XKB_KEY_Shift_L}); }, {}},
        {"held key: a second press before the release is a repeat",
         [&] {
             input->keyDown(XKB_KEY_x);
             input->keyDown(XKB_KEY_x);
             input->keyDown(XKB_KEY_x);
             input->keyUp(XKB_KEY_x);
             input->sync();
         },
         {{7, u"x"_s, {}}}},
        {"pressed again after the release counts again",
         [&] {
             input->chord({XKB_KEY_x});
             input->chord({XKB_KEY_x});
         },
         {{7, u"x"_s, {}}, {7, u"x"_s, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.presses.clear();
        c.send();
        ASSERT_TRUE(flush(t, *input));
        EXPECT_EQ(t.presses, c.expected);
    }

    // A stopped tap hears nothing: a second tap, still running, shows when the keys were read.
    Tap witness;
    ASSERT_TRUE(witness.tap.start());
    t.tap.stop();
    t.presses.clear();
    input->chord({XKB_KEY_a});
    ASSERT_TRUE(flush(witness, *input));
    EXPECT_EQ(witness.presses, (std::vector<Press>{{0, u"a"_s, {}}}));
    EXPECT_TRUE(t.presses.empty());
    EXPECT_FALSE(t.tap.isRunning());
    t.tap.stop();  // safe when stopped
    ASSERT_TRUE(t.tap.start());  // and it starts again
    ASSERT_TRUE(flush(t, *input));
}

TEST(KeyTapX11, ScreenSaverSilencesTheTap) {
    auto input = InputDriver::open();
    ASSERT_TRUE(input);
    Tap t;
    ASSERT_TRUE(t.tap.start());
    EXPECT_FALSE(t.tap.isScreenLocked());
    QSignalSpy lock(&t.tap, &platform::KeyTap::screenLockChanged);
    ASSERT_EQ(QProcess::execute(u"xset"_s, {u"s"_s, u"activate"_s}), 0);
    ASSERT_TRUE(waitUntil([&] { return t.tap.isScreenLocked(); }));
    ASSERT_EQ(lock.count(), 1);
    EXPECT_EQ(lock.at(0).at(0).toBool(), true);
    ASSERT_EQ(QProcess::execute(u"xset"_s, {u"s"_s, u"reset"_s}), 0);
    ASSERT_TRUE(waitUntil([&] { return !t.tap.isScreenLocked(); }));
    ASSERT_EQ(lock.count(), 2);
    EXPECT_EQ(lock.at(1).at(0).toBool(), false);
    ASSERT_TRUE(flush(t, *input));
}

}  // namespace
}  // namespace qv
