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

TEST_F(LedgerFixture, AValueOfAnotherFormReadsEmptyIsKeptByRemoveAndReplacedOnRecord) {
    // Values of other forms, as a hand edit or another version might leave them.
    const QVariant others[] = {QString("A"), QVariantList{QString("A"), 1}, qlonglong(3)};
    auto store = platform::openUserDefaults(env);
    for (const QVariant& other : others) {
        SCOPED_TRACE(other.toString().toStdString());
        store->setValue(AppHideLedger::kDefaultsKey, other);
        EXPECT_TRUE(ledger.bundleIDs().isEmpty());
        // Showing applications again (restore) never drops a value that is not ours to read.
        ledger.remove({"A", "B"});
        EXPECT_TRUE(store->value(AppHideLedger::kDefaultsKey).isValid()) << "removed";
        EXPECT_FALSE(store->stringList(AppHideLedger::kDefaultsKey).has_value());
        // Hiding must be recorded: that replaces it.
        ledger.record({"B"});
        EXPECT_EQ(ledger.bundleIDs(), QStringList{"B"});
        store->remove(AppHideLedger::kDefaultsKey);
    }
}

TEST_F(LedgerFixture, SuitesKeepSeparateListsAndAnUnusableSuiteUsesTheStandardDefaults) {
    AppHideLedger suite(env, QString("tests"), AppHideLedger::kDefaultsKey);
    AppHideLedger broken(env, QString("../x"), AppHideLedger::kDefaultsKey);
    suite.record({"S"});
    broken.record({"D"});
    EXPECT_EQ(suite.bundleIDs(), QStringList{"S"});
    EXPECT_EQ(ledger.bundleIDs(), QStringList{"D"});
}
