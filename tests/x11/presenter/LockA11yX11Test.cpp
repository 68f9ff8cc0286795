// A screen locker on the session bus (a stand-in owning org.freedesktop.ScreenSaver on the
// private bus of with-xvfb.sh --a11y): while it is active nothing typed reaches the keystroke
// display, and when it ends the display is cleared.
#include "PresenterRig.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using x11test::waitUntil;

struct Locker {
    QProcess process;
    bool start() {
        process.start(QStringLiteral(QV_SCREENSAVER_SERVICE), {});
        return process.waitForStarted(5000) && waitFor("ready");
    }
    bool send(const char* command) {
        process.write(QByteArray(command) + '\n');
        return waitFor("ack");
    }
    bool waitFor(const QByteArray& word) {
        return waitUntil([&] {
            process.waitForReadyRead(10);
            while (process.canReadLine())
                if (process.readLine().trimmed() == word) return true;
            return false;
        }, 10000);
    }
    ~Locker() {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) process.kill();
    }
};

TEST(LockA11yX11, NothingShowsWhileLockedAndTheDisplayClearsAfter) {
    Locker locker;
    ASSERT_TRUE(locker.start());
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.controller->setKeystrokeHUD(true));
    auto& in = *rig.input;
    in.chord({XKB_KEY_Control_L, XKB_KEY_l});
    ASSERT_TRUE(waitUntil([&] { return rig.shown() == QStringList{u"Ctrl+L"_s}; }));

    ASSERT_TRUE(locker.send("lock"));
    ASSERT_TRUE(waitUntil([&] { return rig.services->keyTap->isScreenLocked(); }));
    // What was on show goes with the lock.
    EXPECT_TRUE(rig.shown().isEmpty());
    // Typed into the locker's prompt (the raw events arrive all the same): nothing shows.
    x11test::KeyWitness witness;
    ASSERT_TRUE(witness.start());
    in.chord({XKB_KEY_Control_L, XKB_KEY_u});
    in.chord({XKB_KEY_Return});
    ASSERT_TRUE(witness.flush(in));
    EXPECT_TRUE(rig.shown().isEmpty());

    ASSERT_TRUE(locker.send("unlock"));
    ASSERT_TRUE(waitUntil([&] { return !rig.services->keyTap->isScreenLocked(); }));
    EXPECT_TRUE(rig.shown().isEmpty());
    EXPECT_FALSE(rig.hudShown()) << "left for the next prune";
    EXPECT_TRUE(waitUntil([&] { return !rig.hudViewable(); }, 5000));
    in.chord({XKB_KEY_Control_L, XKB_KEY_k});
    EXPECT_TRUE(waitUntil([&] { return rig.shown() == QStringList{u"Ctrl+K"_s}; }));
}

TEST(LockA11yX11, ALockActiveBeforeTheTapStartsCounts) {
    Locker locker;
    ASSERT_TRUE(locker.start());
    ASSERT_TRUE(locker.send("lock"));
    platform::X11KeyTap tap;
    ASSERT_TRUE(tap.start());
    EXPECT_TRUE(waitUntil([&] { return tap.isScreenLocked(); }));
}

}  // namespace
}  // namespace qv
