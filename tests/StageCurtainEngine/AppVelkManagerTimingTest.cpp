// Hiding launched applications while watching: a watched launch is hidden at once, and the
// platform is told which applications to catch as their windows appear. The applications are the
// fake platform's. (Hiding and restoring real windows is tested on a real X server in tests/x11.)
#include "Platform/Fake/FakePlatform.h"
#include "StageCurtainEngine/AppVelkManager.h"
#include "ChatApps.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;
using platform::RunningApplication;

namespace {

using namespace qv::testing;

struct TimingFixture : ::testing::Test {
    QTemporaryDir tmp;
    platform::FakePlatform fake{tmp.path()};
    std::unique_ptr<AppVelkManager> manager = make();

    std::unique_ptr<AppVelkManager> make() {
        return std::make_unique<AppVelkManager>(AppHideLedger(fake.userDefaults, AppHideLedger::kDefaultsKey),
                                                fake.applications, fake.timers);
    }
    QStringList ledger() const {
        return AppHideLedger(fake.userDefaults, AppHideLedger::kDefaultsKey).bundleIDs();
    }
};

}  // namespace

TEST_F(TimingFixture, AWatchedLaunchIsHiddenAtOnceAndRecorded) {
    manager->hide({kTelegram});
    EXPECT_TRUE(manager->hiddenByUs().isEmpty()) << "nothing was running";
    EXPECT_EQ(fake.applications->watched(), QList{platform::runningIdentity(kTelegram)});
    fake.applications->start(telegram(10), /*announce=*/true);
    EXPECT_TRUE(fake.applications->isHidden(10)) << "no delay during which it shows";
    EXPECT_EQ(manager->hiddenByUs(), QStringList{kTelegram});
    EXPECT_EQ(ledger(), QStringList{kTelegram});
    EXPECT_EQ(fake.timers->activeCount(), 0);
    manager->restore();
    EXPECT_TRUE(fake.applications->watched().isEmpty());
    EXPECT_FALSE(fake.applications->isHidden(10));
    EXPECT_TRUE(ledger().isEmpty());
}

TEST_F(TimingFixture, OnlyWatchedLaunchesWhileWatchingAreHidden) {
    fake.applications->start(telegram(10), true);
    EXPECT_FALSE(fake.applications->isHidden(10)) << "not watching yet";

    manager->hide({kTelegram});
    EXPECT_TRUE(manager->isObservingLaunches());
    fake.applications->start(slack(11), true);
    fake.applications->start({12, {"org.example.Other"}, {"other"}}, true);
    EXPECT_FALSE(fake.applications->isHidden(11));
    EXPECT_FALSE(fake.applications->isHidden(12));
    EXPECT_EQ(manager->hiddenByUs(), QStringList{kTelegram}) << "the running Telegram was hidden by hide()";

    manager->restore();
    EXPECT_FALSE(manager->isObservingLaunches());
    fake.applications->start(telegram(13), true);
    EXPECT_FALSE(fake.applications->isHidden(13)) << "no longer watching after restore";
}
