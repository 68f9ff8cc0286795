// The real quillvane executable against peers that do not behave: an accessibility bus that takes
// connections and never answers, and a running copy that no longer answers a second launch.

#include "AppRig.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

using namespace qv::x11test;

namespace {

// A local socket that takes connections (they wait in its queue) and never says a word.
class SilentSocket {
public:
    bool listen() {
        m_path = m_dir.filePath(QStringLiteral("bus"));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(m_path).constData(), sizeof address.sun_path - 1);
        return m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 64) == 0;
    }
    ~SilentSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    QString address() const { return QStringLiteral("unix:path=") + m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
};

class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(addMonitor(QStringLiteral("*left"), QRect(0, 0, 960, 1080), QStringLiteral("screen")));
        ASSERT_TRUE(addMonitor(QStringLiteral("right"), QRect(960, 0, 960, 1080)));
        ASSERT_TRUE(rig.startDesktop()) << "openbox or trayer did not come up";
        rig.writeSettings();
    }
    AppRig rig;
};

TEST_F(HostilePeers, ASilentAccessibilityBusHoldsNeitherTheStartNorTheShieldNorTheQuitRoad) {
    SilentSocket bus;
    ASSERT_TRUE(bus.listen());
    auto app = rig.launch({{QStringLiteral("AT_SPI_BUS_ADDRESS"), bus.address()}});
    ASSERT_TRUE(app);
    // The bus's own client library would wait 25 s for its answer, once for each client.
    ASSERT_TRUE(app->waitFor(QStringLiteral("ready"), 20000)) << app->errorOutput().toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    EXPECT_TRUE(app->waitFor(QStringLiteral("shield-on"), 15000)) << app->errorOutput().toStdString();
    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(15000), 0);
    EXPECT_TRUE(app->saw(QStringLiteral("saved")));
    EXPECT_TRUE(app->errorOutput().contains(QStringLiteral("did not answer"))) << app->errorOutput().toStdString();
}

TEST_F(HostilePeers, ASecondLaunchThatTheRunningCopyNeverAnswersSaysSoAndFails) {
    auto first = rig.launch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->waitFor(QStringLiteral("ready"), 20000)) << first->errorOutput().toStdString();
    // Stopped: it holds its lock and its socket takes connections, but nothing is read.
    first->signal(SIGSTOP);
    auto second = rig.launch();
    ASSERT_TRUE(second);
    const std::optional<int> code = second->waitForExit(40000);
    first->signal(SIGCONT);
    ASSERT_TRUE(code.has_value()) << "the second launch did not end";
    EXPECT_NE(*code, 0);
    EXPECT_FALSE(second->saw(QStringLiteral("ready")));
    EXPECT_TRUE(second->errorOutput().contains(QStringLiteral("already running but did not answer")))
        << second->errorOutput().toStdString();
    // Once it runs again, a launch reaches it.
    auto third = rig.launch();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->waitForExit(20000), 0);
    EXPECT_TRUE(first->waitFor(QStringLiteral("reopen"), 10000));
}

TEST_F(HostilePeers, ASettingsFolderLinkedToAFolderOthersCanChangeIsNeitherReadNorWritten) {
    // Someone's folder that anyone may write, with settings (onboarding done) and a note in it.
    const QString theirs = rig.home() + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    const QByteArray settings =
        "{\"onboardingCompleted\": true, \"notes\": [{\"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\", "
        "\"title\": \"Their note\", \"markdownBody\": \"# Their note\", \"updatedAt\": 0}]}\n";
    {
        QFile f(theirs + QStringLiteral("/settings.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(settings);
    }
    ASSERT_TRUE(QDir(rig.settingsDirectory()).removeRecursively());
    ASSERT_TRUE(QFile::link(theirs, rig.settingsDirectory()));

    auto app = rig.launch();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor(QStringLiteral("ready"), 20000)) << app->errorOutput().toStdString();
    // The defaults: onboarding not done, so the guide opens.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const XWindow& w : rig.windows())
                if (w.mapped && w.name == QByteArrayLiteral("Welcome to Quillvane")) return true;
            return false;
        },
        10000))
        << "their settings were read";
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    EXPECT_TRUE(app->waitFor(QStringLiteral("shield-on"), 15000));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    EXPECT_TRUE(app->waitFor(QStringLiteral("shield-off"), 15000));
    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(15000), 0);

    EXPECT_TRUE(app->errorOutput().contains(QStringLiteral("the settings folder is not used"))) << app->errorOutput().toStdString();
    QFile f(theirs + QStringLiteral("/settings.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), settings) << "written through the link";
    EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"settings.json"});
}

}  // namespace
