// The hidden-apps ledger on real user-defaults files in a temporary settings folder.
#include "Platform/Fake/FakeEnvironment.h"
#include "StageCurtainEngine/AppHideLedger.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qv;

namespace {

struct LedgerFixture : ::testing::Test {
    QTemporaryDir tmp;
    platform::FakeEnvironment env{tmp.path() + "/Quillvane", {}};
    AppHideLedger ledger{env, std::nullopt, AppHideLedger::kDefaultsKey};
};

}  // namespace

TEST_F(LedgerFixture, RecordAppendsInFirstSeenOrderWithoutDuplicates) {
    struct Step {
        QStringList record;
        QStringList expected;
    };
    const Step steps[] = {
        {{"A", "B", "A"}, {"A", "B"}},
        {{"B", "C"}, {"A", "B", "C"}},
        {{}, {"A", "B", "C"}},
    };
    for (const Step& s : steps) {
        ledger.record(s.record);
        EXPECT_EQ(ledger.bundleIDs(), s.expected);
        // A ledger opened anew (another run) reads the same.
        EXPECT_EQ(AppHideLedger(env, std::nullopt, AppHideLedger::kDefaultsKey).bundleIDs(), s.expected);
    }
}

TEST_F(LedgerFixture, RemoveKeepsOrderAndDropsTheKeyWhenEmpty) {
    ledger.record({"A", "B", "C"});
    ledger.remove({"B", "X"});
    EXPECT_EQ(ledger.bundleIDs(), (QStringList{"A", "C"}));
    ledger.remove({"A", "C"});
    EXPECT_TRUE(ledger.bundleIDs().isEmpty());
    auto store = platform::openUserDefaults(env);
    EXPECT_FALSE(store->value(AppHideLedger::kDefaultsKey).isValid()) << "the key is removed, not an empty list";
}

TEST_F(LedgerFixture, OneEntryReadsBackAsAList) {
    ledger.record({"ru.keepcoder.Telegram"});
    EXPECT_EQ(AppHideLedger(env, std::nullopt, AppHideLedger::kDefaultsKey).bundleIDs(),
              QStringList{"ru.keepcoder.Telegram"});
}

TEST_F(LedgerFixture, AValueOfTheWrongTypeReadsEmptyAndIsReplacedOnRecord) {
    auto store = platform::openUserDefaults(env);
    store->setValue(AppHideLedger::kDefaultsKey, QString("A"));
    EXPECT_TRUE(ledger.bundleIDs().isEmpty());
    ledger.record({"B"});
    EXPECT_EQ(ledger.bundleIDs(), QStringList{"B"});
}

TEST_F(LedgerFixture, SuitesKeepSeparateListsAndAnUnusableSuiteUsesTheStandardDefaults) {
    AppHideLedger suite(env, QString("tests"), AppHideLedger::kDefaultsKey);
    AppHideLedger broken(env, QString("../x"), AppHideLedger::kDefaultsKey);
    suite.record({"S"});
    broken.record({"D"});
    EXPECT_EQ(suite.bundleIDs(), QStringList{"S"});
    EXPECT_EQ(ledger.bundleIDs(), QStringList{"D"});
}
