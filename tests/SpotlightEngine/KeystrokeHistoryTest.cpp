#include "SpotlightEngine/KeystrokeHUD.h"
#include "SpotlightEngine/KeystrokeHistory.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

MonotonicTime at(double seconds) {
    return MonotonicTime(std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::duration<double>(seconds)));
}

QStringList shown(const KeystrokeHistory& h) {
    QStringList out;
    for (const auto& e : h.entries) out << e.displayText();
    return out;
}

TEST(KeystrokeHistory, PushMergesRepeatsAndKeepsTheNewestTwo) {
    struct Press {
        double t;
        const char* label;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        double pruneAt;  // < 0: no prune
        QStringList expected;
    } cases[] = {
        {"three within 0.8 s merge", {{0, "Super+C"}, {0.3, "Super+C"}, {0.6, "Super+C"}}, -1, {u"Super+C ×3"_s}},
        {"0.9 s later starts a second entry", {{0, "Super+C"}, {0.3, "Super+C"}, {0.6, "Super+C"}, {1.5, "Super+C"}}, -1,
         {u"Super+C ×3"_s, u"Super+C"_s}},
        {"exactly 0.8 s does not merge", {{0, "Super+C"}, {0.8, "Super+C"}}, -1, {u"Super+C"_s, u"Super+C"_s}},
        {"a third label drops the oldest", {{0, "Super+A"}, {0.1, "Super+B"}, {0.2, "Super+C"}}, -1, {u"Super+B"_s, u"Super+C"_s}},
        {"only the newest entry absorbs", {{0, "Super+A"}, {0.1, "Super+B"}, {0.2, "Super+A"}}, -1, {u"Super+B"_s, u"Super+A"_s}},
        {"expires 1.4 s after the last press", {{0, "Super+A"}, {1.0, "Super+B"}}, 1.4, {u"Super+B"_s}},
        {"a merged entry lives from its last press", {{0, "Super+A"}, {0.5, "Super+A"}}, 1.8, {u"Super+A ×2"_s}},
        {"all gone once expired", {{0, "Super+A"}, {0.5, "Super+A"}}, 1.9, {}},
        {"push prunes first", {{0, "Super+A"}, {2.0, "Super+A"}}, -1, {u"Super+A"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeystrokeHistory h(2, 1.4);
        for (const Press& p : c.presses) h.push(QString::fromUtf8(p.label), at(p.t));
        if (c.pruneAt >= 0) h.prune(at(c.pruneAt));
        EXPECT_EQ(shown(h), c.expected);
    }
}

TEST(KeystrokeHistory, MergedPressKeepsItsIdentityAndUpdatesTheTime) {
    KeystrokeHistory h(2, 1.4);
    h.push(u"Ctrl+C"_s, at(1));
    const QUuid id = h.entries[0].id;
    h.push(u"Ctrl+C"_s, at(1.5));
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0].id, id);
    EXPECT_EQ(h.entries[0].count, 2);
    EXPECT_EQ(h.entries[0].lastAt, at(1.5));
    h.clear();
    EXPECT_TRUE(h.entries.empty());
}

TEST(KeystrokeHistory, DisplayText) {
    KeystrokeHistory::Entry e{QUuid(), u"Super+Z"_s, 1, at(0)};
    EXPECT_EQ(e.displayText(), u"Super+Z"_s);
    e.count = 2;
    EXPECT_EQ(e.displayText(), u"Super+Z \u00D72"_s);
    e.count = 12;
    EXPECT_EQ(e.displayText(), u"Super+Z \u00D712"_s);
}

TEST(KeystrokeHUDModel, NotifiesOnlyWhenTheListDiffers) {
    KeystrokeHUDModel model;
    QSignalSpy spy(&model, &KeystrokeHUDModel::entriesChanged);
    KeystrokeHistory h(2, 1.4);
    h.push(u"Super+A"_s, at(0));
    model.setEntries(h.entries);
    EXPECT_EQ(spy.count(), 1);
    model.setEntries(h.entries);  // equal: stored silently
    EXPECT_EQ(spy.count(), 1);
    h.push(u"Super+A"_s, at(0.2));  // same id, new count and time
    model.setEntries(h.entries);
    EXPECT_EQ(spy.count(), 2);
    model.setEntries({});
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(model.entries().empty());
}

}  // namespace
}  // namespace qv
