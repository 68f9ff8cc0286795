// Hiding and restoring applications on a real X server: stand-in chat applications in their own
// processes (qv_chat_app), the real window manager, the hidden-apps ledger in a temporary
// settings folder and desktop entries in a private XDG_DATA_HOME.
#include "ChatAppProcess.h"
#include "Platform/Fake/FakeEnvironment.h"
#include "Platform/X11/X11Applications.h"
#include "Platform/X11/X11EventSource.h"
#include "StageCurtainEngine/AppVelkManager.h"
#include "X11TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace qv;
using namespace qv::x11test;

namespace {

const QString kTelegram = QStringLiteral("ru.keepcoder.Telegram");
const QString kSlack = QStringLiteral("com.tinyspeck.slackmacgap");
const QString kMail = QStringLiteral("com.apple.mail");

const QStringList kTelegramArgs = {"--class", "telegram-desktop,TelegramDesktop"};
const QStringList kSlackArgs = {"--class", "slack,Slack"};
const QStringList kEvolutionArgs = {"--class", "evolution,Evolution", "--gtk-id", "org.gnome.Evolution"};
const QStringList kOtherArgs = {"--class", "other,Other"};

QStringList withWindows(QStringList args, int n) { return args << "--windows" << QString::number(n); }

bool allMinimised(const QList<std::uint32_t>& windows, bool minimised) {
    for (std::uint32_t w : windows)
        if (isMinimised(w) != minimised) return false;
    return true;
}

struct HidingX11 : ::testing::Test {
    QTemporaryDir tmp;
    platform::FakeEnvironment env{tmp.path() + "/config/Quillvane", {}};
    platform::x11::EventSource* source = platform::x11::EventSource::shared();
    std::shared_ptr<platform::X11Applications> apps;
    std::shared_ptr<platform::Timers> timers = platform::makeQtTimers();

    void SetUp() override {
        ASSERT_NE(source, nullptr);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/data"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp.path() + "/none"));
        apps = std::make_shared<platform::X11Applications>(*source);
    }
    AppHideLedger ledger() const { return AppHideLedger(env, std::nullopt, AppHideLedger::kDefaultsKey); }
    std::unique_ptr<AppVelkManager> makeManager() {
        return std::make_unique<AppVelkManager>(ledger(), apps, timers);
    }
};

}  // namespace

TEST_F(HidingX11, HideTakesExactlyTheVisibleInstancesAndRestoreBringsBackOnlyWhatItHid) {
    ChatAppProcess telegramA, telegramB, slack, evolution, other;
    ASSERT_TRUE(telegramA.start(withWindows(kTelegramArgs, 2)));
    ASSERT_TRUE(telegramB.start(kTelegramArgs));
    ASSERT_TRUE(slack.start(withWindows(kSlackArgs, 2)));
    ASSERT_TRUE(evolution.start(withWindows(kEvolutionArgs, 2)));
    ASSERT_TRUE(other.start(kOtherArgs));
    // The user had minimised Slack entirely and one of the two Evolution windows.
    for (std::uint32_t w : slack.windows()) ASSERT_TRUE(minimiseAsUser(w));
    ASSERT_TRUE(minimiseAsUser(evolution.windows()[0]));
    ASSERT_TRUE(waitUntil([&] { return apps->runningApplications().size() == 5; }));

    auto manager = makeManager();
    manager->hide({kTelegram, kSlack, kMail});
    const QList<std::uint32_t> ours = telegramA.windows() + telegramB.windows() + QList{evolution.windows()[1]};
    ASSERT_TRUE(waitUntil([&] { return allMinimised(ours, true); }));
    for (std::uint32_t w : ours) EXPECT_TRUE(hasHiddenMark(w));
    EXPECT_EQ(manager->hiddenByUs(), (QStringList{kTelegram, kMail})) << "each app once; Slack was hidden already";
    EXPECT_EQ(ledger().bundleIDs(), (QStringList{kTelegram, kMail}));
    for (std::uint32_t w : slack.windows()) EXPECT_FALSE(hasHiddenMark(w));
    EXPECT_FALSE(hasHiddenMark(evolution.windows()[0]));
    EXPECT_FALSE(isMinimised(other.windows()[0]));
    EXPECT_TRUE(apps->isHidden(telegramA.pid()));
    EXPECT_FALSE(apps->isHidden(other.pid()));

    manager->restore();
    ASSERT_TRUE(waitUntil([&] { return allMinimised(ours, false); }));
    // Each mark goes once its window is seen shown.
    EXPECT_TRUE(waitUntil([&] { return std::none_of(ours.begin(), ours.end(), hasHiddenMark); }));
    EXPECT_TRUE(allMinimised(slack.windows(), true)) << "the user's minimised app stays down";
    EXPECT_TRUE(isMinimised(evolution.windows()[0])) << "the user's minimised window stays down";
    EXPECT_TRUE(manager->hiddenByUs().isEmpty());
    EXPECT_FALSE(platform::openUserDefaults(env)->value(AppHideLedger::kDefaultsKey).isValid());
}

TEST_F(HidingX11, ALaunchWhileWatchedIsHiddenAndSoAreItsLaterWindows) {
    auto manager = makeManager();
    manager->hide({kTelegram, kMail});
    EXPECT_TRUE(manager->hiddenByUs().isEmpty());

    // When this process learnt of the launch, and when the window was first seen minimised.
    QElapsedTimer clock;
    clock.start();
    qint64 launchSeenAt = -1;
    QObject::connect(apps.get(), &platform::Applications::launched, apps.get(),
                     [&](const platform::RunningApplication& app) {
                         if (app.windowClasses.contains("TelegramDesktop")) launchSeenAt = clock.elapsed();
                     });
    ChatAppProcess telegram, other;
    ASSERT_TRUE(other.start(kOtherArgs));
    ASSERT_TRUE(telegram.start(kTelegramArgs));
    ASSERT_TRUE(waitUntil([&] { return isMinimised(telegram.windows()[0]); }));
    const qint64 minimisedAt = clock.elapsed();
    ASSERT_GE(launchSeenAt, 0);
    // The re-hide waits its delay (a lower bound only: a busy machine makes it later, never earlier).
    EXPECT_GE(minimisedAt - launchSeenAt, 550);
    EXPECT_TRUE(hasHiddenMark(telegram.windows()[0]));
    EXPECT_EQ(manager->hiddenByUs(), QStringList{kTelegram});
    EXPECT_EQ(ledger().bundleIDs(), QStringList{kTelegram});

    const std::uint32_t later = telegram.openWindow();
    ASSERT_NE(later, 0u);
    ASSERT_TRUE(waitUntil([&] { return isMinimised(later); })) << "a hidden instance's new window is hidden too";
    EXPECT_TRUE(hasHiddenMark(later));
    EXPECT_FALSE(isMinimised(other.windows()[0]));

    manager->restore();
    ASSERT_TRUE(waitUntil([&] { return allMinimised(telegram.windows(), false); }));
    const std::uint32_t afterRestore = telegram.openWindow();
    ASSERT_NE(afterRestore, 0u);
    // Give a wrongly pending hide every chance: the window manager has handled all before this.
    source->sync();
    QTest::qWait(800);
    EXPECT_FALSE(isMinimised(afterRestore)) << "no longer watched after restore";
}

TEST_F(HidingX11, RestoreRightAfterHideWinsOverTheWindowManagersLateMinimise) {
    ChatAppProcess telegram;
    ASSERT_TRUE(telegram.start(withWindows(kTelegramArgs, 3)));
    auto manager = makeManager();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        manager->hide({kTelegram});
        manager->restore();  // before the window manager has handled the minimise requests
        source->sync();
        ASSERT_TRUE(waitUntil([&] {
            for (std::uint32_t w : telegram.windows())
                if (isMinimised(w) || hasHiddenMark(w)) return false;
            return true;
        }));
        // And it stays that way.
        QTest::qWait(300);
        EXPECT_TRUE(allMinimised(telegram.windows(), false));
    }
    manager->hide({kTelegram});
    ASSERT_TRUE(waitUntil([&] { return allMinimised(telegram.windows(), true); })) << "hiding again still works";
    manager->restore();
    ASSERT_TRUE(waitUntil([&] { return allMinimised(telegram.windows(), false); }));
}

TEST_F(HidingX11, AMainWindowWithAModalDialogOpenedWhileHiddenComesBackAndThePresenterKeepsTheKeyboard) {
    // The presenter works in another window; a mail client is hidden and asks for an account in a
    // modal dialog meanwhile.
    HelperWindow presenter;
    ASSERT_TRUE(presenter.start({"--rect", "300,200,700,500", "--bg", "#3050a0", "--title", "slides"}));
    ChatAppProcess mail;
    ASSERT_TRUE(mail.start(kTelegramArgs));
    Probe probe;
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(presenter.windowId())}));
    ASSERT_TRUE(waitUntil([&] { return probe.activeWindow() == presenter.windowId(); }));
    const std::uint32_t main = mail.windows()[0];

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto manager = makeManager();
        manager->hide({kTelegram});
        ASSERT_TRUE(waitUntil([&] { return isMinimised(main); }));
        if (round == 0) {
            const std::uint32_t dialog = mail.openWindow(/*modalDialog=*/true);
            ASSERT_NE(dialog, 0u);
            ASSERT_TRUE(waitUntil([&] { return isMinimised(dialog) && hasHiddenMark(dialog); })) << "hidden too";
        }
        ASSERT_TRUE(waitUntil([&] { return probe.activeWindow() == presenter.windowId(); }));

        QSignalSpy finished(apps.get(), &platform::Applications::unhideFinished);
        manager->restore();
        // Every window comes back, and a mark goes only with its window shown.
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 5000));
        EXPECT_TRUE(finished.front().at(1).toBool());
        for (std::uint32_t w : mail.windows()) {
            EXPECT_FALSE(isMinimised(w)) << w;
            EXPECT_FALSE(hasHiddenMark(w)) << w;
        }
        EXPECT_TRUE(ledger().bundleIDs().isEmpty());
        // The presenter's window kept the keyboard and lies above the mail client's.
        QTest::qWait(300);
        EXPECT_EQ(probe.activeWindow(), presenter.windowId());
        EXPECT_GT(probe.stackIndex(presenter.windowId()), probe.stackIndex(main));
    }
}

TEST_F(HidingX11, AWindowThatStaysMinimisedKeepsItsMarkAndItsLedgerEntry) {
    ChatAppProcess telegram;
    ASSERT_TRUE(telegram.start(kTelegramArgs));
    const std::uint32_t w = telegram.windows()[0];
    auto manager = makeManager();
    manager->hide({kTelegram});
    ASSERT_TRUE(waitUntil([&] { return isMinimised(w) && hasHiddenMark(w); }));
    // Something minimises it again each time it comes back (as a window manager that refuses
    // would leave it).
    QTimer keepDown;
    bool busy = false;
    QObject::connect(&keepDown, &QTimer::timeout, [&] {
        if (busy || isMinimised(w)) return;
        busy = true;
        minimiseAsUser(w);
        busy = false;
    });
    keepDown.start(20);
    QSignalSpy finished(apps.get(), &platform::Applications::unhideFinished);
    manager->restore();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 6000));
    keepDown.stop();
    EXPECT_FALSE(finished.front().at(1).toBool());
    EXPECT_TRUE(hasHiddenMark(w)) << "marked for the next restore";
    EXPECT_EQ(ledger().bundleIDs(), QStringList{kTelegram});
    // The next restore shows it.
    manager->restore();
    EXPECT_TRUE(waitUntil([&] { return !isMinimised(w) && !hasHiddenMark(w); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return ledger().bundleIDs().isEmpty(); }));
}

TEST_F(HidingX11, ANewWatchListShowsAgainWhatItNoLongerNames) {
    struct Case {
        const char* what;
        bool telegramIsLeftover;
        QStringList ledgerAfter;
    };
    const Case cases[] = {
        {"dropped from the ledger", false, {kSlack}},
        {"a leftover of an earlier run stays in the ledger", true, {kTelegram, kSlack}},
    };
    ChatAppProcess telegram, slack;
    ASSERT_TRUE(telegram.start(kTelegramArgs));
    ASSERT_TRUE(slack.start(kSlackArgs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::openUserDefaults(env)->remove(AppHideLedger::kDefaultsKey);
        if (c.telegramIsLeftover) ledger().record({kTelegram});
        auto manager = makeManager();
        manager->hide({kTelegram, kSlack});
        ASSERT_TRUE(waitUntil([&] { return isMinimised(telegram.windows()[0]) && isMinimised(slack.windows()[0]); }));
        manager->hide({kSlack});
        ASSERT_TRUE(waitUntil([&] { return !isMinimised(telegram.windows()[0]); }));
        EXPECT_TRUE(isMinimised(slack.windows()[0]));
        EXPECT_EQ(manager->hiddenByUs(), QStringList{kSlack});
        EXPECT_EQ(ledger().bundleIDs(), c.ledgerAfter);
        manager->restore();
        ASSERT_TRUE(waitUntil([&] { return !isMinimised(slack.windows()[0]); }));
    }
}

TEST_F(HidingX11, AKilledRunLeavesLeftoversThatTheNextRunRestoresOrForgets) {
    struct Case {
        const char* what;
        bool restore;
    };
    for (const Case& c : {Case{"restore the leftovers", true}, Case{"forget the leftovers", false}}) {
        SCOPED_TRACE(c.what);
        ChatAppProcess telegram, evolution, slack;
        ASSERT_TRUE(telegram.start(withWindows(kTelegramArgs, 2)));
        ASSERT_TRUE(evolution.start(kEvolutionArgs));
        ASSERT_TRUE(slack.start(kSlackArgs));
        ASSERT_TRUE(minimiseAsUser(telegram.windows()[0]));

        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QStringLiteral(QV_HIDE_RUNNER), {kTelegram, kMail});
        ASSERT_TRUE(waitUntil([&] { return run.canReadLine(); }, 15000));
        EXPECT_EQ(run.readLine().trimmed(), QByteArray("hidden ") + (kTelegram + "," + kMail).toUtf8());
        const QList<std::uint32_t> marked = {telegram.windows()[1], evolution.windows()[0]};
        ASSERT_TRUE(waitUntil([&] { return allMinimised(marked, true); }));
        ::kill(pid_t(run.processId()), SIGKILL);
        ASSERT_TRUE(run.waitForFinished(5000));

        // The next run.
        auto manager = makeManager();
        EXPECT_EQ(manager->leftoverFromPreviousRun(), (QStringList{kTelegram, kMail}));
        for (std::uint32_t w : marked) EXPECT_TRUE(hasHiddenMark(w)) << "marks outlive the run";
        if (c.restore) {
            manager->restoreLeftovers();
            ASSERT_TRUE(waitUntil([&] { return allMinimised(marked, false); }));
            EXPECT_TRUE(isMinimised(telegram.windows()[0])) << "the user's minimised window stays down";
        } else {
            manager->discardLeftovers();
            source->sync();
            EXPECT_TRUE(allMinimised(marked, true));
        }
        EXPECT_FALSE(isMinimised(slack.windows()[0]));
        EXPECT_TRUE(manager->leftoverFromPreviousRun().isEmpty());
        EXPECT_TRUE(ledger().bundleIDs().isEmpty());
        EXPECT_TRUE(makeManager()->leftoverFromPreviousRun().isEmpty());
    }
}

TEST_F(HidingX11, LeftoversAndThisRunShareTheLedger) {
    ChatAppProcess telegram;
    ASSERT_TRUE(telegram.start(kTelegramArgs));
    struct Case {
        const char* what;
        bool discardFirst;  // discard the leftovers before restore(), else after
        QStringList ledgerAfterFirst;
    };
    const Case cases[] = {
        {"restore keeps a leftover that this run also hid", false, {kTelegram}},
        {"discarding keeps what this run hides until restore", true, {kTelegram}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::openUserDefaults(env)->remove(AppHideLedger::kDefaultsKey);
        ledger().record({kTelegram});  // an earlier run hid it
        auto manager = makeManager();
        manager->hide({kTelegram});
        ASSERT_TRUE(waitUntil([&] { return isMinimised(telegram.windows()[0]); }));
        if (c.discardFirst)
            manager->discardLeftovers();
        else
            manager->restore();
        EXPECT_EQ(ledger().bundleIDs(), c.ledgerAfterFirst);
        if (c.discardFirst)
            manager->restore();
        else
            manager->discardLeftovers();
        EXPECT_TRUE(ledger().bundleIDs().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return !isMinimised(telegram.windows()[0]); }));
    }
}

TEST_F(HidingX11, DesktopEntriesAndWindowPropertiesIdentifyApplications) {
    QDir().mkpath(tmp.path() + "/data/applications");
    QFile entry(tmp.path() + "/data/applications/org.example.Chat.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Example Chat\nStartupWMClass=ExampleChat\nExec=false\n");
    entry.close();
    ChatAppProcess byStartupClass, byKde, byGtk, unrelated;
    ASSERT_TRUE(byStartupClass.start({"--class", "example,ExampleChat"}));
    ASSERT_TRUE(byKde.start({"--class", "kmail,kmail", "--kde-desktop-file", "org.kde.kmail2"}));
    ASSERT_TRUE(byGtk.start(kEvolutionArgs));
    ASSERT_TRUE(unrelated.start({"--class", "examplechat-helper,Helper"}));
    struct Case {
        QString id;
        QList<std::int32_t> pids;
    };
    const Case cases[] = {
        {"org.example.Chat", {byStartupClass.pid()}},
        {kMail, {byKde.pid(), byGtk.pid()}},
        {"org.kde.kmail2", {byKde.pid()}},
        {"org.gnome.Evolution", {byGtk.pid()}},
        {"net.whatsapp.WhatsApp", {}},
        {"", {}},
        {"Example Chat", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        QList<std::int32_t> pids;
        for (const auto& app : apps->runningApplications(c.id)) pids.append(app.pid);
        std::sort(pids.begin(), pids.end());
        QList<std::int32_t> expected = c.pids;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(pids, expected);
    }
}
