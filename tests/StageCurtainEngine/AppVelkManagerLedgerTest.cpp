// What the hidden-apps ledger holds around hiding and showing again: written before anything is
// hidden, kept for an application whose windows stayed down when asked to show again, and read at
// start against what an earlier run really left down. The applications are the fake platform's.
#include "Platform/Fake/FakePlatform.h"
#include "StageCurtainEngine/AppVelkManager.h"
#include "ChatApps.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using platform::RunningApplication;

namespace {

using namespace qv::testing;

struct LedgerOrder : ::testing::Test {
    QTemporaryDir tmp;
    platform::FakePlatform fake{tmp.path()};
    AppVelkManager manager{AppHideLedger(fake.userDefaults, AppHideLedger::kDefaultsKey), fake.applications,
                           fake.timers};
    QStringList ledger() const { return AppHideLedger(fake.userDefaults, AppHideLedger::kDefaultsKey).bundleIDs(); }
};

}  // namespace

TEST_F(LedgerOrder, EachApplicationIsInTheLedgerBeforeItIsHidden) {
    fake.applications->start(telegram(10));
    fake.applications->start(slack(11));
    QHash<platform::ProcessId, QStringList> ledgerWhenHidden;
    fake.applications->onHide = [&](platform::ProcessId pid) { ledgerWhenHidden[pid] = ledger(); };

    manager.hide({kTelegram, kSlack});
    EXPECT_TRUE(ledgerWhenHidden.value(10).contains(kTelegram)) << ledgerWhenHidden.value(10).join(',').toStdString();
    EXPECT_TRUE(ledgerWhenHidden.value(11).contains(kSlack));

    // A watched application launched while the shield is on: recorded before it is hidden too.
    manager.restore();
    ledgerWhenHidden.clear();
    manager.hide({kTelegram});
    fake.applications->end(10);
    fake.applications->start(telegram(12), /*announce=*/true);
    ASSERT_TRUE(ledgerWhenHidden.contains(12));
    EXPECT_TRUE(ledgerWhenHidden.value(12).contains(kTelegram));
}

TEST_F(LedgerOrder, AnApplicationThatStaysDownIsKeptForTheNextRestore) {
    fake.applications->start(telegram(10));
    fake.applications->start(slack(11));
    manager.hide({kTelegram, kSlack});
    fake.applications->setStaysHidden(10, true);

    manager.restore();
    EXPECT_TRUE(fake.applications->isHidden(10));
    EXPECT_FALSE(fake.applications->isHidden(11));
    EXPECT_EQ(ledger(), QStringList{kTelegram}) << "the one still down stays listed";
    EXPECT_EQ(manager.hiddenByUs(), QStringList{kTelegram});
    // A later run would offer it as a leftover (its windows then carry an earlier run's mark).
    fake.applications->setHiddenByEarlierRun(10);
    AppVelkManager nextRun(AppHideLedger(fake.userDefaults, AppHideLedger::kDefaultsKey), fake.applications,
                           fake.timers);
    EXPECT_EQ(nextRun.leftoverFromPreviousRun(), QStringList{kTelegram});

    // The next restore asks again; this time it comes back and leaves the ledger.
    fake.applications->setStaysHidden(10, false);
    const int asked = fake.applications->unhideCount(10);
    manager.restore();
    EXPECT_EQ(fake.applications->unhideCount(10), asked + 1);
    EXPECT_FALSE(fake.applications->isHidden(10));
    EXPECT_TRUE(ledger().isEmpty());
    EXPECT_TRUE(manager.hiddenByUs().isEmpty());
}

TEST_F(LedgerOrder, LeftoversAreWhatAnEarlierRunLeftDownWhetherOrNotTheLedgerNamesIt) {
    // The ledger names Telegram and Slack; Slack is no longer there (the X server was restarted),
    // and another chat application was hidden by a run whose ledger could not be written.
    AppHideLedger(fake.userDefaults, AppHideLedger::kDefaultsKey).record({kTelegram, kSlack});
    fake.applications->start(telegram(10));
    fake.applications->start({12, {"org.example.Chat"}, {"chat", "Chat"}});
    fake.applications->start({13, {}, {"other", "Other"}});
    fake.applications->setHiddenByEarlierRun(10);
    fake.applications->setHiddenByEarlierRun(12);

    AppVelkManager nextRun(AppHideLedger(fake.userDefaults, AppHideLedger::kDefaultsKey), fake.applications,
                           fake.timers);
    EXPECT_EQ(nextRun.leftoverFromPreviousRun(), (QStringList{kTelegram, "org.example.Chat"}));
    EXPECT_EQ(ledger(), QStringList{kTelegram}) << "an entry with nothing left to show is dropped";

    nextRun.restoreLeftovers();
    EXPECT_FALSE(fake.applications->isHidden(10));
    EXPECT_FALSE(fake.applications->isHidden(12));
    EXPECT_EQ(fake.applications->unhideCount(13), 0);
    EXPECT_TRUE(ledger().isEmpty());
    EXPECT_TRUE(nextRun.leftoverFromPreviousRun().isEmpty());
}
