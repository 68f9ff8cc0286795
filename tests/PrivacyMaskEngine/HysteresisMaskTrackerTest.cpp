// The mask tracker: merging line fragments, matching hits to items, moving and removing.

#include "PrivacyMaskEngine/HysteresisMaskTracker.h"

#include <gtest/gtest.h>

using namespace qv;
using Tracker = HysteresisMaskTracker;

namespace {

SensitiveHit hit(const char* fingerprint, Rect rect, std::uint32_t display = 1, float confidence = 0.9f,
                 SensitiveCategory category = SensitiveCategory::email) {
    return SensitiveHit{category, QString::fromLatin1(fingerprint), display, rect, confidence};
}

Tracker::ScannedArea everywhere(std::uint32_t display = 1) { return {display, Rect(-5000, -5000, 10000, 10000)}; }

Tracker liveGuard() { return Tracker(1.2, 2, 0.35); }

Tracker onDemand() {
    Tracker t = liveGuard();
    t.gracePeriod = 0;
    t.missesBeforeRemoval = 1;
    return t;
}

Date at(double s) { return Date{s}; }

}  // namespace

TEST(HysteresisMaskTracker, MergesFragmentsOfOneLine) {
    struct Case {
        const char* what;
        std::vector<SensitiveHit> hits;
        std::vector<std::pair<QString, Rect>> expected;  // fingerprint, rect
    } cases[] = {
        {"10 points apart, 80% overlap", {hit("b", Rect(120, 2, 50, 10)), hit("a", Rect(0, 0, 110, 10))},
         {{"a+b", Rect(0, 0, 170, 12)}}},
        {"12 points apart", {hit("a", Rect(0, 0, 100, 10)), hit("b", Rect(112, 0, 50, 10))},
         {{"a", Rect(0, 0, 100, 10)}, {"b", Rect(112, 0, 50, 10)}}},
        {"overlap of exactly 0.6", {hit("a", Rect(0, 0, 100, 10)), hit("b", Rect(105, 4, 50, 10))},
         {{"a", Rect(0, 0, 100, 10)}, {"b", Rect(105, 4, 50, 10)}}},
        {"three fragments left to right", {hit("c", Rect(60, 0, 20, 10)), hit("a", Rect(0, 0, 20, 10)), hit("b", Rect(30, 0, 20, 10))},
         {{"a+b+c", Rect(0, 0, 80, 10)}}},
        {"overlapping boxes merge", {hit("a", Rect(0, 0, 50, 10)), hit("b", Rect(40, 0, 50, 10))}, {{"a+b", Rect(0, 0, 90, 10)}}},
        {"other display stays apart", {hit("a", Rect(0, 0, 50, 10), 1), hit("b", Rect(55, 0, 50, 10), 2)},
         {{"a", Rect(0, 0, 50, 10)}, {"b", Rect(55, 0, 50, 10)}}},
        {"zero height never merges", {hit("a", Rect(0, 0, 50, 0)), hit("b", Rect(55, 0, 50, 10))},
         {{"a", Rect(0, 0, 50, 0)}, {"b", Rect(55, 0, 50, 10)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto merged = Tracker::mergeLineFragments(c.hits);
        std::vector<std::pair<QString, Rect>> got;
        for (const SensitiveHit& h : merged) got.emplace_back(h.fingerprint, h.screenRect);
        EXPECT_EQ(got, c.expected);
    }
    const auto merged = Tracker::mergeLineFragments({hit("a", Rect(0, 0, 20, 10), 1, 0.9f), hit("b", Rect(25, 0, 20, 10), 1, 0.4f,
                                                                                                   SensitiveCategory::phone)});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_FLOAT_EQ(merged[0].confidence, 0.4f);
    EXPECT_EQ(merged[0].category, SensitiveCategory::email);
}

TEST(HysteresisMaskTracker, MatchesHitsToItems) {
    struct Case {
        const char* what;
        Rect itemRect;
        const char* itemFingerprint;
        SensitiveHit hit;
        bool matches;
    } cases[] = {
        {"same text moved 60 points, item 15 high", Rect(0, 0, 100, 15), "f", hit("f", Rect(0, 60, 100, 15)), true},
        {"same text moved 80 points, item 15 high", Rect(0, 0, 100, 15), "f", hit("f", Rect(0, 80, 100, 15)), false},
        {"same text moved 110 points, item 30 high", Rect(0, 0, 100, 30), "f", hit("f", Rect(0, 110, 100, 30)), true},
        {"same text moved 120 points, item 30 high", Rect(0, 0, 100, 30), "f", hit("f", Rect(0, 120, 100, 30)), false},
        {"other text with IoU 0.34", Rect(0, 0, 100, 10), "f", hit("g", Rect(0, 0, 34, 10)), false},
        {"other text with IoU 0.35", Rect(0, 0, 100, 10), "f", hit("g", Rect(0, 0, 35, 10)), true},
        {"same place on another display", Rect(0, 0, 100, 10), "f", hit("f", Rect(0, 0, 100, 10), 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tracker t = liveGuard();
        t.update({hit(c.itemFingerprint, c.itemRect)}, {}, at(0));
        const Tracker::Update u = t.update({c.hit}, {}, at(1));
        EXPECT_EQ(u.added.empty(), c.matches);
        EXPECT_EQ(t.tracked.size(), c.matches ? 1u : 2u);
    }
}

TEST(HysteresisMaskTracker, TiesAndCompetingHits) {
    // A hit overlapping two items equally (IoU 0.6 each): the earlier item wins.
    Tracker t = liveGuard();
    t.update({hit("a", Rect(0, 0, 100, 10)), hit("b", Rect(0, 5, 100, 10))}, {}, at(0));
    ASSERT_EQ(t.tracked.size(), 2u);
    Tracker::Update u = t.update({hit("x", Rect(0, 2.5, 100, 10))}, {}, at(1));
    EXPECT_TRUE(u.added.empty());
    EXPECT_EQ(t.tracked[0].fingerprint, "x");
    EXPECT_EQ(t.tracked[1].fingerprint, "b");
    EXPECT_EQ(u.seen, std::set<QUuid>{t.tracked[0].id});  // the item matched, not the one missed

    // Two hits that both match one item: the first (in merged order) takes it, the second
    // becomes a new item.
    Tracker d = liveGuard();
    d.update({hit("a", Rect(0, 0, 100, 10))}, {}, at(0));
    u = d.update({hit("a", Rect(0, 40, 100, 10)), hit("a", Rect(0, 0, 100, 10))}, {}, at(1));
    ASSERT_EQ(u.added.size(), 1u);
    EXPECT_EQ(u.added[0].rect, Rect(0, 0, 100, 10));
    ASSERT_EQ(u.moved.size(), 1u);
    EXPECT_EQ(u.moved[0].rect, Rect(0, 40, 100, 10));
    EXPECT_EQ(u.seen, (std::set<QUuid>{u.added[0].id, u.moved[0].id}));
}

TEST(HysteresisMaskTracker, MovesOnlyBeyondTolerance) {
    struct Case {
        const char* what;
        Rect next;
        bool moved;
    } cases[] = {
        {"1.5 points left", Rect(98.5, 100, 100, 20), false},
        {"1.6 points left", Rect(98.4, 100, 100, 20), true},
        {"1.5 points wider", Rect(100, 100, 101.5, 20), false},
        {"1.6 points higher", Rect(100, 100, 100, 21.6), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tracker t = liveGuard();
        t.update({hit("f", Rect(100, 100, 100, 20))}, {}, at(0));
        const Tracker::Update u = t.update({hit("f", c.next)}, {}, at(1));
        EXPECT_EQ(u.moved.size(), c.moved ? 1u : 0u);
        EXPECT_EQ(t.tracked[0].rect, c.moved ? c.next : Rect(100, 100, 100, 20));
        EXPECT_EQ(t.tracked[0].lastSeen, at(1));
    }
}

TEST(HysteresisMaskTracker, RemovalNeedsMissesAndTime) {
    struct Step {
        double time;
        bool scanned;  // the item's place was looked at
        bool removed;
        int missCount;  // after the step, when kept
    };
    struct Case {
        const char* what;
        bool live;
        std::vector<Step> steps;
    } cases[] = {
        {"on demand: one miss removes", false, {{0.1, true, true, 0}}},
        {"on demand: not looked at stays", false, {{0.1, false, false, 0}, {0.2, true, true, 0}}},
        {"live: two misses after the grace period", true, {{1.0, true, false, 1}, {1.3, true, true, 0}}},
        {"live: two quick misses stay, the next after the grace period removes", true,
         {{0.3, true, false, 1}, {0.6, true, false, 2}, {1.2, true, true, 0}}},
        {"live: misses outside the scanned area do not count", true,
         {{2.0, false, false, 0}, {3.0, false, false, 0}, {4.0, true, false, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tracker t = c.live ? liveGuard() : onDemand();
        t.update({hit("f", Rect(100, 100, 100, 20))}, {}, at(0));
        const QUuid id = t.tracked[0].id;
        for (const Step& s : c.steps) {
            const std::vector<Tracker::ScannedArea> areas =
                s.scanned ? std::vector<Tracker::ScannedArea>{everywhere()} : std::vector<Tracker::ScannedArea>{{1, Rect(0, 500, 50, 50)}};
            const Tracker::Update u = t.update({}, areas, at(s.time));
            EXPECT_EQ(u.removed, s.removed ? std::vector<QUuid>{id} : std::vector<QUuid>{});
            if (!s.removed) {
                ASSERT_EQ(t.tracked.size(), 1u);
                EXPECT_EQ(t.tracked[0].missCount, s.missCount);
            } else {
                EXPECT_TRUE(t.tracked.empty());
            }
        }
    }
}

TEST(HysteresisMaskTracker, ResetRefreshRemoveAndEmptyUpdates) {
    Tracker t = liveGuard();
    EXPECT_TRUE(t.update({}, {}, at(0)).isEmpty());
    t.update({hit("a", Rect(0, 0, 100, 10)), hit("b", Rect(0, 100, 100, 10)), hit("c", Rect(0, 200, 100, 10))}, {}, at(0));
    ASSERT_EQ(t.tracked.size(), 3u);
    const QUuid a = t.tracked[0].id, b = t.tracked[1].id, c = t.tracked[2].id;
    EXPECT_TRUE(t.update({}, {}, at(5)).isEmpty());
    EXPECT_EQ(t.tracked.size(), 3u);

    // The user moved mask b: it is compared at its new place.
    t.refreshRects({{b, Rect(300, 300, 100, 10)}, {QUuid::createUuid(), Rect(1, 1, 1, 1)}});
    EXPECT_EQ(t.tracked[1].rect, Rect(300, 300, 100, 10));
    EXPECT_EQ(t.tracked[0].rect, Rect(0, 0, 100, 10));
    EXPECT_TRUE(t.update({hit("z", Rect(300, 300, 100, 10))}, {}, at(6)).added.empty());

    t.remove(b);
    t.remove(QUuid::createUuid());
    ASSERT_EQ(t.tracked.size(), 2u);
    EXPECT_EQ(t.tracked[0].id, a);
    EXPECT_EQ(t.tracked[1].id, c);
    EXPECT_EQ(t.reset(), (std::vector<QUuid>{a, c}));
    EXPECT_TRUE(t.tracked.empty());
}

TEST(HysteresisMaskTracker, ValuesHashAlikeWhenEqual) {
    const Tracker::ScannedArea a{1, Rect(10, 10, 100, -20)}, b{1, Rect(10, -10, 100, 20)};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Tracker::ScannedArea>{}(a), std::hash<Tracker::ScannedArea>{}(b));
    Tracker t = liveGuard();
    t.update({hit("f", Rect(0, 0, 10, 10))}, {}, at(0));
    Tracker::Tracked copy = t.tracked[0];
    EXPECT_EQ(std::hash<Tracker::Tracked>{}(copy), std::hash<Tracker::Tracked>{}(t.tracked[0]));
    copy.missCount = 1;
    EXPECT_NE(copy, t.tracked[0]);
}
