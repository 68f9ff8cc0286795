// Services that take a call and do not answer it for a while: the main thread goes on, and what
// the answer decides counts as not allowed meanwhile.
#include "SilentBus.h"

#include "Platform/X11/X11AccessibilityBus.h"
#include "Platform/X11/X11KeyTap.h"
#include "Quillvane/PermissionCenter.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QUrl>

namespace qv {
namespace {

using x11test::SilentBus;
using x11test::waitUntil;

TEST(SilentBusX11, TheKeyTapCountsTheScreenLockedUntilLogindAnswers) {
    SilentBus logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    ASSERT_TRUE(logind.isUp());
    platform::X11KeyTap tap(logind.connection());
    ASSERT_TRUE(tap.start());
    EXPECT_TRUE(tap.isScreenLocked()) << "keys pass before logind has said whether the session is locked";
    ASSERT_TRUE(logind.holds("GetSessionByPID")) << logind.output().constData();
    EXPECT_TRUE(tap.isScreenLocked());

    // Our session, then its lock state, each answered once the test lets it.
    ASSERT_TRUE(logind.answer(false));
    ASSERT_TRUE(logind.holds("Get")) << logind.output().constData();
    EXPECT_TRUE(tap.isScreenLocked());
    ASSERT_TRUE(logind.answer(false));
    EXPECT_TRUE(waitUntil([&] { return !tap.isScreenLocked(); }, 15000));
}

TEST(SilentBusX11, AccessibilityReadsNotGrantedUntilTheSwitchAnswers) {
    SilentBus a11y(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"));
    ASSERT_TRUE(a11y.isUp());
    const QDBusConnection bus = a11y.connection();
    PermissionCenter::Sources s;
    s.accessibilityEnabled = [bus](std::function<void(bool)> answer) {
        platform::askAccessibilityEnabled(bus, nullptr, std::move(answer));
    };
    s.enableAccessibility = [bus](std::function<void(bool)> answer) {
        platform::enableAccessibility(bus, nullptr, std::move(answer));
    };
    PermissionCenter center(std::move(s));
    int changes = 0;
    center.setOnChange([&] { ++changes; });

    EXPECT_FALSE(center.snapshot().accessibility);
    ASSERT_TRUE(a11y.holds("Get")) << a11y.output().constData();
    EXPECT_FALSE(center.snapshot().accessibility);
    // "Allow…" waits neither for the switch nor for the reading after it.
    center.request(PermissionKind::accessibility);
    ASSERT_TRUE(a11y.holds("Set")) << a11y.output().constData();
    ASSERT_TRUE(a11y.answer(false));  // the first reading, and the switch
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 15000));
    ASSERT_TRUE(a11y.holds("Get")) << a11y.output().constData();  // the reading after the switch
    ASSERT_TRUE(a11y.answer(true));
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }, 15000));
    EXPECT_TRUE(center.snapshot().accessibility);
}

// Records the addresses opened through the desktop, in place of opening them.
class Opened : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST(SilentBusX11, TheFileManagerIsAskedWithoutWaitingAndTheFolderOpensOnlyWhenItRefuses) {
    SilentBus fileManager(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"));
    ASSERT_TRUE(fileManager.isUp());
    // This process's session bus from now on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", fileManager.address().toUtf8());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    Opened opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    PermissionCenter::Sources s;
    s.executable = QStringLiteral("/opt/quillvane/bin/quillvane");
    PermissionCenter center(std::move(s));

    center.revealInFileManager();
    ASSERT_TRUE(fileManager.holds("ShowItems")) << fileManager.output().constData();
    ASSERT_TRUE(fileManager.answer(true));  // shown
    center.revealInFileManager();
    ASSERT_TRUE(fileManager.holds("ShowItems")) << fileManager.output().constData();
    ASSERT_TRUE(fileManager.answerWithError());
    // Answers arrive in order: the folder opens for the refusal only.
    EXPECT_TRUE(waitUntil([&] { return !opened.urls.isEmpty(); }, 15000));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.front().toString().toStdString(), "file:///opt/quillvane/bin");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

}  // namespace
}  // namespace qv

#include "SilentBusX11Test.moc"
