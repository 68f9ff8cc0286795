// The keystroke display on a real X server (no accessibility bus here, so focus is unknown and
// only shortcuts may show): XTest keys through the raw-event tap into the display window.
#include "PresenterRig.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using x11test::waitUntil;

TEST(KeystrokeX11, ShortcutsBecomeCapsules) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.controller->hasInputMonitoring());
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    auto& in = *rig.input;
    x11test::KeyWitness witness;
    ASSERT_TRUE(witness.start());
    auto ctrl = [&](std::uint32_t key) { in.chord({XKB_KEY_Control_L, key}); };

    struct Case {
        const char* name;
        std::function<void()> keys;
        QStringList expected;
    } cases[] = {
        {"ctrl+c three times 0.1 s apart",
         [&] {
             ctrl(XKB_KEY_c);
             QTest::qWait(100);
             ctrl(XKB_KEY_c);
             QTest::qWait(100);
             ctrl(XKB_KEY_c);
         },
         {u"Ctrl+C ×3"_s}},
        {"and again 0.9 s later: a second capsule",
         [&] {
             ctrl(XKB_KEY_c);
             QTest::qWait(100);
             ctrl(XKB_KEY_c);
             QTest::qWait(100);
             ctrl(XKB_KEY_c);
             QTest::qWait(900);
             ctrl(XKB_KEY_c);
         },
         {u"Ctrl+C ×3"_s, u"Ctrl+C"_s}},
        {"three shortcuts: the last two",
         [&] {
             ctrl(XKB_KEY_a);
             // Not Alt+Tab: the window manager grabs the keyboard for it, and keys under another
             // client's grab are never shown.
             in.chord({XKB_KEY_Alt_L, XKB_KEY_f});
             in.chord({XKB_KEY_Super_L, XKB_KEY_Shift_L, XKB_KEY_s});
         },
         {u"Alt+F"_s, u"Shift+Super+S"_s}},
        {"a held key: one label",
         [&] {
             in.keyDown(XKB_KEY_Control_L);
             for (int i = 0; i < 5; ++i) in.keyDown(XKB_KEY_z);
             in.keyUp(XKB_KEY_z);
             in.keyUp(XKB_KEY_Control_L);
             in.sync();
         },
         {u"Ctrl+Z"_s}},
        {"Shift alone: nothing", [&] { in.chord({XKB_KEY_Shift_L}); }, {}},
        {"typing without a judged focus: nothing, even in the all-keys mode",
         [&] {
             rig.setConfig(false);
             in.chord({XKB_KEY_a});
             in.chord({XKB_KEY_b});
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.setConfig(true);
        c.keys();
        // A plain "q" (never shown here) seen by a second tap marks that every key before it
        // was handled.
        ASSERT_TRUE(witness.flush(in));
        // The second tap can see its key before ours has painted the last label on a busy
        // machine: give a label that is due a moment (nothing is waited for when none is).
        if (!c.expected.isEmpty()) waitUntil([&] { return rig.shown() == c.expected; }, 10000);
        EXPECT_EQ(rig.shown(), c.expected);
        EXPECT_TRUE(waitUntil([&] { return rig.hudViewable() == !c.expected.isEmpty(); }, 10000));
        rig.controller->setKeystrokeHUD(false);
        ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    }
}

TEST(KeystrokeX11, DisplayComesAndGoesOnTime) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    EXPECT_FALSE(rig.hudViewable());
    rig.input->chord({XKB_KEY_Control_L, XKB_KEY_s});
    QElapsedTimer sincePress;
    sincePress.start();
    ASSERT_TRUE(waitUntil([&] { return rig.hudViewable(); }));
    EXPECT_EQ(rig.shown(), QStringList{u"Ctrl+S"_s});
    // Unmapped 1.4 s after the press, at the next 0.2 s prune tick.
    ASSERT_TRUE(waitUntil([&] { return !rig.hudViewable(); }, 5000));
    const qint64 gone = sincePress.elapsed();
    EXPECT_GE(gone, 1350);
    EXPECT_TRUE(rig.shown().isEmpty());
    EXPECT_FALSE(rig.controller->isPruneTimerRunning());

    // Turning the display off clears it at once.
    rig.input->chord({XKB_KEY_Control_L, XKB_KEY_s});
    ASSERT_TRUE(waitUntil([&] { return rig.hudViewable(); }));
    rig.controller->setKeystrokeHUD(false);
    EXPECT_FALSE(rig.hudShown()) << "left for the next prune";
    rig.input->sync();
    EXPECT_TRUE(waitUntil([&] { return !rig.hudViewable(); }, 5000));
    EXPECT_TRUE(rig.shown().isEmpty());
    EXPECT_TRUE(rig.controller->history().entries.empty());
}

TEST(KeystrokeX11, ScreenSaverEndingClearsTheDisplay) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    rig.input->chord({XKB_KEY_Control_L, XKB_KEY_s});
    ASSERT_TRUE(waitUntil([&] { return rig.hudViewable(); }));
    ASSERT_EQ(QProcess::execute(u"xset"_s, {u"s"_s, u"activate"_s}), 0);
    ASSERT_TRUE(waitUntil([&] { return rig.services->keyTap->isScreenLocked(); }));
    ASSERT_EQ(QProcess::execute(u"xset"_s, {u"s"_s, u"reset"_s}), 0);
    ASSERT_TRUE(waitUntil([&] { return !rig.services->keyTap->isScreenLocked(); }));
    EXPECT_TRUE(rig.shown().isEmpty());
    EXPECT_TRUE(rig.controller->history().entries.empty());
    EXPECT_FALSE(rig.hudShown()) << "left for the next prune";
    EXPECT_TRUE(waitUntil([&] { return !rig.hudViewable(); }, 5000));
}

TEST(KeystrokeX11, AScreenLockerStaysAboveTheDisplay) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    rig.input->chord({XKB_KEY_Control_L, XKB_KEY_s});
    ASSERT_TRUE(waitUntil([&] { return rig.hudViewable(); }));
    // Another client's override-redirect window over the whole screen, as a locker maps it.
    x11test::HelperWindow locker;
    ASSERT_TRUE(locker.start({u"--rect"_s, x11test::rectArg(QRect(0, 0, 1920, 1080)), u"--override-redirect"_s,
                              u"--bg"_s, u"#202020"_s}));
    x11test::Probe probe;
    const auto hud = std::uint32_t(rig.controller->hud()->winId());
    ASSERT_TRUE(waitUntil([&] { return probe.stackIndex(locker.windowId()) > probe.stackIndex(hud); }));
    // Such a window is what a locker shows: the display is cleared and keys typed meanwhile are
    // not shown; when it goes they are again.
    EXPECT_TRUE(waitUntil([&] { return rig.services->keyTap->isScreenLocked(); }));
    EXPECT_TRUE(rig.shown().isEmpty());
    x11test::KeyWitness witness;
    ASSERT_TRUE(witness.start());
    rig.input->chord({XKB_KEY_Control_L, XKB_KEY_d});
    ASSERT_TRUE(witness.flush(*rig.input));
    EXPECT_TRUE(rig.shown().isEmpty());
    EXPECT_GT(probe.stackIndex(locker.windowId()), probe.stackIndex(hud));
    locker.stop();
    ASSERT_TRUE(waitUntil([&] { return !rig.services->keyTap->isScreenLocked(); }));
    rig.input->chord({XKB_KEY_Control_L, XKB_KEY_d});
    EXPECT_TRUE(waitUntil([&] { return rig.shown() == QStringList{u"Ctrl+D"_s}; }));
}

TEST(KeystrokeX11, DisplaySitsOnThePointersMonitorAndLetsClicksThrough) {
    x11test::OneMonitorAtExit restore;
    ASSERT_TRUE(x11test::twoMonitors());
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.services->screens->displays().size() == 2; }));
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));

    struct Case {
        QPoint pointer;
        int monitorLeft;
    } cases[] = {{{1500, 300}, 960}, {{200, 700}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monitorLeft);
        rig.input->moveTo(c.pointer);
        rig.input->chord({XKB_KEY_Control_L, XKB_KEY_k});
        ASSERT_TRUE(waitUntil([&] {
            return rig.hudViewable() &&
                   rig.input->rootGeometry(std::uint32_t(rig.controller->hud()->winId())).left() ==
                       c.monitorLeft + (960 - 640) / 2;
        }));
        const QRect hud = rig.input->rootGeometry(std::uint32_t(rig.controller->hud()->winId()));
        // 640 × 90, centred on the monitor, its bottom 60 points above the monitor's bottom.
        EXPECT_EQ(hud, QRect(c.monitorLeft + 160, 1080 - 60 - 90, 640, 90));
    }

    // A window of ours under the display still gets the click.
    const QRect hud = rig.input->rootGeometry(std::uint32_t(rig.controller->hud()->winId()));
    struct ClickCounter : QWidget {
        int clicks = 0;
        void mousePressEvent(QMouseEvent*) override { ++clicks; }
    } below;
    below.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    below.setGeometry(hud.adjusted(-20, -20, 20, 20));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    rig.input->chord({XKB_KEY_Control_L, XKB_KEY_k});
    ASSERT_TRUE(waitUntil([&] { return rig.hudViewable(); }));
    // The display stays above the managed window shown after it.
    x11test::Probe probe;
    ASSERT_TRUE(waitUntil([&] {
        return probe.stackIndex(std::uint32_t(rig.controller->hud()->winId())) >
               probe.stackIndex(std::uint32_t(below.winId()));
    }));
    rig.input->moveTo(hud.center());
    rig.input->click(1);
    EXPECT_TRUE(waitUntil([&] { return below.clicks == 1; }));
}

}  // namespace
}  // namespace qv
