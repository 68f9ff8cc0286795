// Re-hiding launched applications: the 0.6 s delay runs on fake time; the applications are the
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

TEST_F(TimingFixture, AWatchedLaunchIsHiddenAfterTheDelayAndRecorded) {
    manager->hide({kTelegram});
    EXPECT_TRUE(manager->hiddenByUs().isEmpty()) << "nothing was running";
    fake.applications->start(telegram(10), /*announce=*/true);
    fake.advance(0.59);
    EXPECT_FALSE(fake.applications->isHidden(10));
    fake.advance(0.02);
    EXPECT_TRUE(fake.applications->isHidden(10));
    EXPECT_EQ(manager->hiddenByUs(), QStringList{kTelegram});
    EXPECT_EQ(ledger(), QStringList{kTelegram});
    manager->restore();
    EXPECT_FALSE(fake.applications->isHidden(10));
    EXPECT_TRUE(ledger().isEmpty());
}

TEST_F(TimingFixture, WhatHappensWithinTheDelayDecides) {
    struct Case {
        const char* what;
        std::function<void(TimingFixture&)> withinDelay;
        bool hiddenAfter;
        QStringList hiddenByUsAfter;
    };
    const Case cases[] = {
        {"nothing", [](TimingFixture&) {}, true, {kTelegram}},
        {"restore", [](TimingFixture& f) { f.manager->restore(); }, false, {}},
        {"the watch list changes to another app (still watching)",
         [](TimingFixture& f) { f.manager->hide({kSlack}); }, true, {kTelegram}},
        {"the watch list becomes empty", [](TimingFixture& f) { f.manager->hide({}); }, false, {}},
        {"the application quits", [](TimingFixture& f) { f.fake.applications->end(10); }, false, {}},
        {"the user hides it first (hidden again anyway)",
         [](TimingFixture& f) { f.fake.applications->setHiddenByUser(10, true); }, true, {kTelegram}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager = make();
        fake.applications->end(10);
        manager->hide({kTelegram});
        fake.applications->start(telegram(10), true);
        fake.advance(0.3);
        c.withinDelay(*this);
        fake.advance(0.4);
        EXPECT_EQ(fake.applications->isHidden(10), c.hiddenAfter);
        EXPECT_EQ(manager->hiddenByUs(), c.hiddenByUsAfter);
        manager->restore();
    }
}

TEST_F(TimingFixture, OnlyWatchedLaunchesWhileWatchingAreHidden) {
    fake.applications->start(telegram(10), true);
    fake.advance(1);
    EXPECT_FALSE(fake.applications->isHidden(10)) << "not watching yet";

    manager->hide({kTelegram});
    EXPECT_TRUE(manager->isObservingLaunches());
    fake.applications->start(slack(11), true);
    fake.applications->start({12, {"org.example.Other"}, {"other"}}, true);
    fake.advance(1);
    EXPECT_FALSE(fake.applications->isHidden(11));
    EXPECT_FALSE(fake.applications->isHidden(12));
    EXPECT_EQ(manager->hiddenByUs(), QStringList{kTelegram}) << "the running Telegram was hidden by hide()";

    manager->restore();
    EXPECT_FALSE(manager->isObservingLaunches());
    fake.applications->start(telegram(13), true);
    fake.advance(1);
    EXPECT_FALSE(fake.applications->isHidden(13)) << "no longer watching after restore";
    EXPECT_EQ(fake.timers->activeCount(), 0);
}

TEST_F(TimingFixture, APendingReHideOfAManagerThatIsGoneDoesNothing) {
    manager->hide({kTelegram});
    fake.applications->start(telegram(10), true);
    manager.reset();
    fake.advance(1);
    EXPECT_FALSE(fake.applications->isHidden(10));
    EXPECT_TRUE(ledger().isEmpty());
}
