// Session events from the real sources: logind's PrepareForSleep on a private D-Bus, answered by
// a stand-in login1 process, and workspace switches made through the window manager.
#include "PrivateBus.h"

#include "Platform/X11/X11SystemEvents.h"

#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SystemEventsX11, WakeComesFromPrepareForSleepFalseOnly) {
    x11test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QProcess* login1 = bus.startStandIn({QStringLiteral("login1")});
    ASSERT_NE(login1, nullptr);
    platform::X11SystemEvents events(bus.connection());
    ASSERT_TRUE(events.watchesSleep());
    QSignalSpy woke(&events, &platform::SystemEvents::didWake);
    // A round trip to the stand-in: the subscription went out before it, so it is in place.
    const QDBusMessage ping = bus.connection().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    ASSERT_EQ(ping.type(), QDBusMessage::ReplyMessage);

    login1->write("sleep\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return login1->canReadLine(); }, 5000));
    EXPECT_EQ(login1->readLine().trimmed(), "sent sleep");
    login1->write("wake\n");
    ASSERT_TRUE(woke.wait(5000));
    QTest::qWait(100);
    EXPECT_EQ(woke.count(), 1);  // going to sleep is not a wake

    // Without a bus nothing is watched and nothing fails.
    platform::X11SystemEvents none(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                QStringLiteral("none")));
    EXPECT_FALSE(none.watchesSleep());
}

TEST(SystemEventsX11, WorkspaceSwitchesFromTheWindowManager) {
    platform::X11SystemEvents events(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                  QStringLiteral("none")));
    ASSERT_TRUE(events.watchesWorkspaces());
    QSignalSpy switched(&events, &platform::SystemEvents::workspaceChanged);
    for (const char* desktop : {"1", "2", "0"}) {
        const int before = switched.count();
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QString::fromLatin1(desktop)}), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return switched.count() > before; }, 5000)) << desktop;
    }
}

}  // namespace
}  // namespace qv
