// Hiding and restoring applications on a real X server: stand-in chat applications in their own
// processes (qv_chat_app), the real window manager, the hidden-apps ledger in a temporary
// settings folder and desktop entries in a private XDG_DATA_HOME.
#include "ChatAppProcess.h"
#include "Platform/Fake/FakeEnvironment.h"
#include "Platform/X11/X11Applications.h"
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11WindowOwner.h"
#include "StageCurtainEngine/AppVelkManager.h"
#include "X11TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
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
    // Each identifier stays in the ledger until its windows are seen back: a run killed now
    // still finds them.
    EXPECT_EQ(ledger().bundleIDs(), (QStringList{kTelegram, kMail}));
    ASSERT_TRUE(waitUntil([&] { return allMinimised(ours, false); }));
    // Each mark goes once its window is seen shown.
    EXPECT_TRUE(waitUntil([&] { return std::none_of(ours.begin(), ours.end(), hasHiddenMark); }));
    EXPECT_TRUE(waitUntil([&] { return ledger().bundleIDs().isEmpty(); }));
    EXPECT_TRUE(allMinimised(slack.windows(), true)) << "the user's minimised app stays down";
    EXPECT_TRUE(isMinimised(evolution.windows()[0])) << "the user's minimised window stays down";
    EXPECT_TRUE(manager->hiddenByUs().isEmpty());
    EXPECT_FALSE(platform::openUserDefaults(env)->value(AppHideLedger::kDefaultsKey).isValid());
}

TEST_F(HidingX11, ALaunchWhileWatchedIsHiddenBeforeItIsShownAndSoAreItsLaterWindows) {
    auto manager = makeManager();
    manager->hide({kTelegram, kSlack, kMail});
    EXPECT_TRUE(manager->hiddenByUs().isEmpty());

    // Telegram describes its window and maps it a moment later, as toolkits do; the window
    // manager never shows it. Slack maps its window in the same breath as it creates it: it is
    // minimised as soon as it is mapped.
    ChatAppProcess telegram, slack, other;
    ASSERT_TRUE(other.start(kOtherArgs));
    ASSERT_TRUE(telegram.start(kTelegramArgs + QStringList{"--map-delay", "300"}));
    ASSERT_TRUE(slack.start(kSlackArgs));
    const std::uint32_t first = telegram.windows()[0];
    ASSERT_TRUE(waitUntil([&] { return isMinimised(first) && isMinimised(slack.windows()[0]); }));
    EXPECT_FALSE(telegram.wasShown(first)) << "shown before it was hidden";
    EXPECT_TRUE(hasHiddenMark(first));
    EXPECT_TRUE(hasHiddenMark(slack.windows()[0]));
    ASSERT_TRUE(waitUntil([&] { return manager->hiddenByUs().size() == 2; }));
    EXPECT_EQ(manager->hiddenByUs(), (QStringList{kTelegram, kSlack}));
    EXPECT_EQ(ledger().bundleIDs(), (QStringList{kTelegram, kSlack}));

    const std::uint32_t later = telegram.openWindow();
    ASSERT_NE(later, 0u);
    ASSERT_TRUE(waitUntil([&] { return isMinimised(later); })) << "a hidden instance's new window is hidden too";
    EXPECT_FALSE(telegram.wasShown(later));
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
    EXPECT_TRUE(telegram.wasShown(afterRestore));
}

TEST_F(HidingX11, EveryWindowIsHiddenWhateverItsWorkspaceAndComesBackThere) {
    Probe probe;
    const auto wmctrl = [](const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("wmctrl"), arguments) == 0;
    };
    const auto hex = [](std::uint32_t w) { return QStringLiteral("0x%1").arg(w, 0, 16); };
    const auto currentDesktop = [&] { return probe.property(probe.root(), "_NET_CURRENT_DESKTOP").value(0, 99); };
    ChatAppProcess telegram, slack;
    ASSERT_TRUE(telegram.start(withWindows(kTelegramArgs, 3)));
    ASSERT_TRUE(slack.start(kSlackArgs));
    const std::uint32_t here = telegram.windows()[0], there = telegram.windows()[1];
    const std::uint32_t minimisedThere = telegram.windows()[2];
    for (std::uint32_t w : {there, minimisedThere, slack.windows()[0]}) ASSERT_TRUE(wmctrl({"-i", "-r", hex(w), "-t", "1"}));
    // openbox writes Iconic in WM_STATE for the windows of another workspace.
    ASSERT_TRUE(waitUntil([&] { return isMinimised(there) && isMinimised(minimisedThere); }));
    ASSERT_FALSE(hasHiddenState(there));
    // The user minimised one of them (from a pager).
    ASSERT_TRUE(wmctrl({"-i", "-r", hex(minimisedThere), "-b", "add,hidden"}));
    ASSERT_TRUE(waitUntil([&] { return hasHiddenState(minimisedThere); }));

    auto manager = makeManager();
    manager->hide({kTelegram});
    ASSERT_TRUE(waitUntil([&] { return hasHiddenState(here) && hasHiddenState(there); }));
    EXPECT_TRUE(hasHiddenMark(here));
    EXPECT_TRUE(hasHiddenMark(there));
    EXPECT_FALSE(hasHiddenMark(minimisedThere)) << "the user's minimised window is not ours";
    EXPECT_EQ(manager->hiddenByUs(), QStringList{kTelegram});

    // On the other workspace nothing of the chat application shows.
    ASSERT_TRUE(wmctrl({"-s", "1"}));
    ASSERT_TRUE(waitUntil([&] { return currentDesktop() == 1 && isViewable(slack.windows()[0]); }));
    source->sync();
    EXPECT_FALSE(isViewable(there));
    EXPECT_FALSE(isViewable(minimisedThere));
    ASSERT_TRUE(wmctrl({"-s", "0"}));
    ASSERT_TRUE(waitUntil([&] { return currentDesktop() == 0; }));

    manager->restore();
    ASSERT_TRUE(waitUntil([&] {
        return !hasHiddenState(here) && !hasHiddenState(there) && !hasHiddenMark(here) && !hasHiddenMark(there);
    }));
    EXPECT_TRUE(waitUntil([&] { return ledger().bundleIDs().isEmpty(); }));
    EXPECT_TRUE(isViewable(here));
    EXPECT_EQ(currentDesktop(), 0u) << "showing again does not take the user to another workspace";
    EXPECT_EQ(probe.property(there, "_NET_WM_DESKTOP").value(0, 99), 1u);
    EXPECT_TRUE(hasHiddenState(minimisedThere)) << "the user's minimised window stays down";
    ASSERT_TRUE(wmctrl({"-s", "1"}));
    EXPECT_TRUE(waitUntil([&] { return isViewable(there); })) << "back on its own workspace";
    ASSERT_TRUE(wmctrl({"-s", "0"}));
}

TEST_F(HidingX11, TheChatWindowThatWasActiveGetsTheKeyboardAndItsPlaceBack) {
    HelperWindow terminal;
    ASSERT_TRUE(terminal.start({"--rect", "300,200,700,500", "--bg", "#202020", "--title", "terminal"}));
    ChatAppProcess chat;
    ASSERT_TRUE(chat.start(kTelegramArgs));
    const std::uint32_t w = chat.windows()[0];
    Probe probe;
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(w)}));
    ASSERT_TRUE(waitUntil([&] { return probe.activeWindow() == w; }));

    auto manager = makeManager();
    manager->hide({kTelegram});
    ASSERT_TRUE(waitUntil([&] { return isMinimised(w); }));
    // The keyboard went elsewhere meanwhile (the window manager hands it on).
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(terminal.windowId())}));

    manager->restore();
    ASSERT_TRUE(waitUntil([&] { return !isMinimised(w) && !hasHiddenMark(w); }));
    // As it was: the chat window active and above the terminal, and it stays so.
    EXPECT_TRUE(waitUntil([&] { return probe.activeWindow() == w; }));
    QTest::qWait(800);
    EXPECT_EQ(probe.activeWindow(), w);
    EXPECT_GT(probe.stackIndex(w), probe.stackIndex(terminal.windowId()));
}

TEST_F(HidingX11, HidingRightAfterAWindowCameBackWithTheKeyboardKeepsItDown) {
    // The chat window had the keyboard when it was hidden; it is shown again and takes it back,
    // and is hidden again at once (a presentation that starts while the last one's end is still
    // settling): the keyboard coming back must not bring it up again.
    ChatAppProcess chat;
    ASSERT_TRUE(chat.start(kTelegramArgs));
    const std::uint32_t w = chat.windows()[0];
    Probe probe;
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(w)}));
    ASSERT_TRUE(waitUntil([&] { return probe.activeWindow() == w; }));
    auto manager = makeManager();
    manager->hide({kTelegram});
    ASSERT_TRUE(waitUntil([&] { return isMinimised(w); }));
    manager->restore();
    ASSERT_TRUE(waitUntil([&] { return !isMinimised(w) && probe.activeWindow() == w; }));
    manager->hide({kTelegram});
    ASSERT_TRUE(waitUntil([&] { return isMinimised(w); }));
    // Long past the time the keyboard is given back to a window shown again.
    QTest::qWait(1500);
    EXPECT_TRUE(isMinimised(w)) << "shown again by the keyboard's return";
    EXPECT_TRUE(hasHiddenMark(w));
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
    // The window manager does not answer (stopped): the requests to show the window reach no
    // one, so it stays minimised however long anything takes.
    Probe probe;
    const QList<quint32> check = probe.property(probe.root(), "_NET_SUPPORTING_WM_CHECK");
    ASSERT_FALSE(check.isEmpty());
    const std::optional<std::int32_t> wm = platform::x11::windowOwnerPid(source->xcb(), check.front());
    ASSERT_TRUE(wm && *wm > 0);
    ASSERT_EQ(::kill(pid_t(*wm), SIGSTOP), 0);
    QSignalSpy finished(apps.get(), &platform::Applications::unhideFinished);
    manager->restore();
    const bool ended = waitUntil([&] { return !finished.isEmpty(); }, 30000);
    const bool stillDown = isMinimised(w);
    ::kill(pid_t(*wm), SIGCONT);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(stillDown);
    EXPECT_FALSE(finished.front().at(1).toBool());
    EXPECT_TRUE(hasHiddenMark(w)) << "marked for the next restore";
    EXPECT_EQ(ledger().bundleIDs(), QStringList{kTelegram});
    // Back at work, the window manager shows it for the requests it missed; the user minimises
    // it again, and the next restore shows it.
    ASSERT_TRUE(waitUntil([&] { return !isMinimised(w); }));
    ASSERT_TRUE(minimiseAsUser(w));
    EXPECT_TRUE(hasHiddenMark(w));
    manager->restore();
    EXPECT_TRUE(waitUntil([&] { return !isMinimised(w) && !hasHiddenMark(w); }));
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
    ASSERT_TRUE(telegram.start(withWindows(kTelegramArgs, 2)));
    Probe probe;
    ASSERT_TRUE(slack.start(kSlackArgs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::openUserDefaults(env)->remove(AppHideLedger::kDefaultsKey);
        if (c.telegramIsLeftover) {
            // An earlier run hid its second window and was killed.
            ledger().record({kTelegram});
            ASSERT_TRUE(minimiseAsUser(telegram.windows()[1]));
            probe.setCardinal(telegram.windows()[1], "_QUILLVANE_HIDDEN", 1);
        }
        auto manager = makeManager();
        manager->hide({kTelegram, kSlack});
        ASSERT_TRUE(waitUntil([&] { return isMinimised(telegram.windows()[0]) && isMinimised(slack.windows()[0]); }));
        manager->hide({kSlack});
        ASSERT_TRUE(waitUntil([&] { return !isMinimised(telegram.windows()[0]); }));
        EXPECT_TRUE(isMinimised(slack.windows()[0]));
        EXPECT_EQ(manager->hiddenByUs(), QStringList{kSlack});
        EXPECT_TRUE(waitUntil([&] { return ledger().bundleIDs() == c.ledgerAfter; })) << ledger().bundleIDs().join(',').toStdString();
        manager->restore();
        ASSERT_TRUE(waitUntil([&] { return !isMinimised(slack.windows()[0]); }));
    }
}

TEST_F(HidingX11, AKilledRunLeavesLeftoversThatTheNextRunRestoresOrForgets) {
    struct Case {
        const char* what;
        bool restore;
        bool ledgerWritable;
    };
    // The killed run's settings folder cannot be made (its parent is a file) in the last case:
    // the marks on the windows still name what it hid.
    QFile blocked(tmp.path() + "/blocked");
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    blocked.close();
    for (const Case& c : {Case{"restore the leftovers", true, true}, Case{"forget the leftovers", false, true},
                          Case{"the ledger could not be written", true, false}}) {
        SCOPED_TRACE(c.what);
        ChatAppProcess telegram, evolution, slack;
        ASSERT_TRUE(telegram.start(withWindows(kTelegramArgs, 2)));
        ASSERT_TRUE(evolution.start(kEvolutionArgs));
        ASSERT_TRUE(slack.start(kSlackArgs));
        ASSERT_TRUE(minimiseAsUser(telegram.windows()[0]));

        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!c.ledgerWritable) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("XDG_CONFIG_HOME", blocked.fileName());
            run.setProcessEnvironment(environment);
        }
        run.start(QStringLiteral(QV_HIDE_RUNNER), {kTelegram, kMail});
        ASSERT_TRUE(waitUntil([&] { return run.canReadLine(); }, 15000));
        EXPECT_EQ(run.readLine().trimmed(), QByteArray("hidden ") + (kTelegram + "," + kMail).toUtf8());
        const QList<std::uint32_t> marked = {telegram.windows()[1], evolution.windows()[0]};
        ASSERT_TRUE(waitUntil([&] { return allMinimised(marked, true); }));
        ::kill(pid_t(run.processId()), SIGKILL);
        ASSERT_TRUE(run.waitForFinished(5000));

        // The next run.
        auto manager = makeManager();
        if (c.ledgerWritable) EXPECT_EQ(manager->leftoverFromPreviousRun(), (QStringList{kTelegram, kMail}));
        else EXPECT_EQ(manager->leftoverFromPreviousRun(), (QStringList{"telegram-desktop", "org.gnome.Evolution"}));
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
        EXPECT_TRUE(waitUntil([&] { return ledger().bundleIDs().isEmpty(); }));
        // Shown again or kept down by the user's choice: the start after offers nothing.
        EXPECT_TRUE(waitUntil([&] { return std::none_of(marked.begin(), marked.end(), hasHiddenMark); }));
        EXPECT_TRUE(makeManager()->leftoverFromPreviousRun().isEmpty());
    }
}

TEST_F(HidingX11, LeftoversAndThisRunShareTheLedger) {
    ChatAppProcess telegram;
    ASSERT_TRUE(telegram.start(withWindows(kTelegramArgs, 2)));
    const std::uint32_t ours = telegram.windows()[0], earlier = telegram.windows()[1];
    struct Case {
        const char* what;
        bool discardFirst;  // discard the leftovers before restore(), else after
    };
    const Case cases[] = {
        {"restore keeps a leftover that this run also hid", false},
        {"discarding keeps what this run hides until restore", true},
    };
    Probe probe;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier run hid one window and was killed.
        platform::openUserDefaults(env)->remove(AppHideLedger::kDefaultsKey);
        ledger().record({kTelegram});
        ASSERT_TRUE(minimiseAsUser(earlier));
        probe.setCardinal(earlier, "_QUILLVANE_HIDDEN", 1);
        auto manager = makeManager();
        ASSERT_EQ(manager->leftoverFromPreviousRun(), QStringList{kTelegram});
        manager->hide({kTelegram});
        ASSERT_TRUE(waitUntil([&] { return isMinimised(ours); }));
        if (c.discardFirst) manager->discardLeftovers();
        else manager->restore();
        if (!c.discardFirst) {
            ASSERT_TRUE(waitUntil([&] { return !isMinimised(ours) && !hasHiddenMark(ours); }));
        }
        EXPECT_EQ(ledger().bundleIDs(), QStringList{kTelegram});
        EXPECT_TRUE(isMinimised(earlier)) << "an earlier run's window comes back only from the leftovers";
        if (c.discardFirst) manager->restore();
        else manager->discardLeftovers();
        EXPECT_TRUE(waitUntil([&] { return ledger().bundleIDs().isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return !isMinimised(ours); }));
        EXPECT_TRUE(isMinimised(earlier));
        // Shown by the user: the next start removes the stale mark.
        xdotool({"windowactivate", "--sync", QString::number(earlier)});
        ASSERT_TRUE(waitUntil([&] { return !isMinimised(earlier); }));
        platform::X11Applications nextStart(*source);
        EXPECT_TRUE(waitUntil([&] { return !hasHiddenMark(earlier); }));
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
