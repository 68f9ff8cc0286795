// The dunst scripts of docs/do-not-disturb.md run for real: a private session bus, the dunst
// notification daemon on the test's X server, and the bridge running the user's shortcut files.
#include "Platform/Fake/FakeEnvironment.h"
#include "Platform/UserShortcuts.h"
#include "StageCurtainEngine/ShortcutsFocusBridge.h"
#include "PrivateBus.h"
#include "X11TestSupport.h"
#include "common/ShortcutFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::x11test;

namespace {

// A command's standard output, trimmed; none when it failed.
std::optional<QString> output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether a bus name has an owner, asked without starting anything (no bus activation).
bool nameHasOwner(const QString& name) {
    const auto reply = output("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                            "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    return reply && reply->endsWith("boolean true");
}

struct StopOnExit {
    QProcess& p;
    ~StopOnExit() {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
};

}  // namespace

TEST(DoNotDisturbX11, TheDocumentedDunstScriptsPauseAndResumeNotifications) {
    const auto scripts = qv::testing::documentedScripts("dunst");
    ASSERT_EQ(scripts.size(), 2);
    QTemporaryDir tmp;
    platform::FakeEnvironment env{tmp.path() + "/Quillvane", {}};
    const QString folder = platform::ScriptShortcuts::folderFor(env);
    for (auto it = scripts.begin(); it != scripts.end(); ++it)
        ASSERT_TRUE(qv::testing::writeShortcut(folder, it.key(), it.value()));

    // A session bus of the test's own; everything started from here on talks to it.
    QProcess bus;
    StopOnExit stopBus{bus};
    bus.start("dbus-daemon", x11test::PrivateBus::daemonArguments());
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return bus.canReadLine(); }, 10000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + "/config"));  // dunst's own defaults

    QProcess dunst;
    StopOnExit stopDunst{dunst};
    dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dunst.start("dunst", {});
    ASSERT_TRUE(dunst.waitForStarted(5000));
    // Our dunst must own the name before anything asks for it, or the bus would start another.
    ASSERT_TRUE(waitUntil([] { return nameHasOwner("org.freedesktop.Notifications"); }, 15000));
    EXPECT_EQ(output("dunstctl", {"is-paused"}), "false");

    auto bridge = ShortcutsFocusBridge(std::make_shared<platform::ScriptShortcuts>(folder));
    using Installation = ShortcutsFocusBridge::Installation;
    EXPECT_EQ(qv::testing::awaitAnswer<Installation>([&](auto done) { bridge.installation(std::move(done)); }),
              Installation::installed());

    EXPECT_EQ(qv::testing::awaitAnswer<bool>([&](auto done) { bridge.turnOn(std::move(done)); }), true);
    EXPECT_EQ(output("dunstctl", {"is-paused"}), "true");
    // A notification while paused is held back, not shown.
    ASSERT_TRUE(output("notify-send", {"Quillvane test", "held back"}).has_value());
    ASSERT_TRUE(waitUntil([] { return output("dunstctl", {"count", "waiting"}) == "1"; }));
    EXPECT_EQ(output("dunstctl", {"count", "displayed"}), "0");

    EXPECT_EQ(qv::testing::awaitAnswer<bool>([&](auto done) { bridge.turnOff(std::move(done)); }), true);
    EXPECT_EQ(output("dunstctl", {"is-paused"}), "false");
    EXPECT_TRUE(waitUntil([] { return output("dunstctl", {"count", "displayed"}) == "1"; })) << "shown once resumed";
}
