#include "GhostNotesEngine/NotchAnchorCalculator.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace qv {

void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}

namespace {

const DisplayTopGeometry kHousing{Rect(0, 0, 1512, 982), Rect(0, 0, 1512, 950), 32, Rect(0, 950, 654, 32),
                                  Rect(858, 950, 654, 32)};
const DisplayTopGeometry kPlain{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1055), 0};

TEST(DisplayTopGeometry, HousingIsTheStripBetweenBothSideAreas) {
    struct Case {
        const char* name;
        DisplayTopGeometry geometry;
        std::optional<Rect> notch;
    } cases[] = {
        {"housing", kHousing, Rect(654, 950, 204, 32)},
        {"no housing", kPlain, std::nullopt},
        {"inset with only the left area", {kHousing.frame, kHousing.visibleFrame, 32, kHousing.auxiliaryTopLeft},
         std::nullopt},
        {"inset with only the right area",
         {kHousing.frame, kHousing.visibleFrame, 32, std::nullopt, kHousing.auxiliaryTopRight}, std::nullopt},
        {"both areas without inset",
         {kHousing.frame, kHousing.visibleFrame, 0, kHousing.auxiliaryTopLeft, kHousing.auxiliaryTopRight},
         std::nullopt},
        {"overlapping areas give width 0",
         {kHousing.frame, kHousing.visibleFrame, 32, Rect(0, 950, 700, 32), Rect(650, 950, 862, 32)},
         Rect(700, 950, 0, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.geometry.hasNotch(), c.notch.has_value());
        EXPECT_EQ(c.geometry.notchRect(), c.notch);
    }
}

TEST(DisplayTopGeometry, EqualityAndHashCoverEveryField) {
    DisplayTopGeometry zeroInset = kPlain;
    zeroInset.safeAreaTop = -0.0;
    EXPECT_EQ(zeroInset, kPlain);
    EXPECT_EQ(hashValue(zeroInset), hashValue(kPlain));

    std::vector<DisplayTopGeometry> distinct = {kHousing, kPlain};
    DisplayTopGeometry g = kHousing;
    g.frame.size.width += 1;
    distinct.push_back(g);
    g = kHousing;
    g.visibleFrame.size.height -= 1;
    distinct.push_back(g);
    g = kHousing;
    g.safeAreaTop = 31;
    distinct.push_back(g);
    g = kHousing;
    g.auxiliaryTopLeft.reset();
    distinct.push_back(g);
    g = kHousing;
    g.auxiliaryTopRight = Rect(859, 950, 653, 32);
    distinct.push_back(g);
    // The left area moved to the right slot: same rectangles, other fields.
    g = kPlain;
    g.auxiliaryTopRight = Rect(1, 2, 3, 4);
    distinct.push_back(g);
    g = kPlain;
    g.auxiliaryTopLeft = Rect(1, 2, 3, 4);
    distinct.push_back(g);

    std::unordered_set<std::size_t> hashes;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        hashes.insert(hashValue(distinct[i]));
        for (std::size_t j = 0; j < distinct.size(); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << "," << j;
    }
    EXPECT_EQ(hashes.size(), distinct.size());
}

TEST(NotchAnchorCalculator, OriginCentresUnderTheTopEdge) {
    struct Case {
        const char* name;
        DisplayTopGeometry geometry;
        Size panel;
        Point expected;
    } cases[] = {
        {"under the housing", kHousing, {420, 160}, {546, 786}},
        {"under the top panel", kPlain, {420, 160}, {750, 891}},
        {"secondary display below and right", {Rect(1512, -200, 1920, 1080), Rect(1512, -200, 1920, 1080), 0},
         {420, 160}, {2262, 716}},
        {"secondary display floor", {Rect(1512, -200, 1920, 1080), Rect(1512, -200, 1920, 1080), 0},
         {420, 2000}, {2262, -200}},
        {"too wide: right margin wins", {Rect(0, 0, 800, 600), Rect(0, 0, 800, 570), 0}, {900, 100}, {-108, 466}},
        {"left margin", {Rect(0, 0, 800, 600), Rect(0, 0, 800, 570), 30, Rect(0, 570, 10, 30), Rect(100, 570, 700, 30)},
         {400, 100}, {8, 466}},
        {"housing near the right edge keeps the margin",
         {Rect(0, 0, 800, 600), Rect(0, 0, 800, 570), 30, Rect(0, 570, 760, 30), Rect(790, 570, 10, 30)},
         {400, 100}, {392, 466}},
        {"too high: floor is the display's bottom", {Rect(0, 0, 1000, 600), Rect(0, 0, 1000, 600), 0},
         {420, 700}, {290, 0}},
        {"half point rounds up", {Rect(0, 0, 1093, 982), Rect(0, 0, 1093, 950), 0}, {0, 160}, {547, 786}},
        {"negative half point rounds away from zero", {Rect(0, 0, 800, 600), Rect(0, 0, 800, 570), 0},
         {792.5, 100}, {-1, 466}},
        {"fractional gap rounds", {Rect(0, 0, 1000, 1000), Rect(0, 0, 1000, 975), 0}, {100, 100}, {450, 871}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double gap = std::string(c.name) == "fractional gap rounds" ? 3.6 : 4;
        EXPECT_EQ(NotchAnchorCalculator::origin(c.panel, c.geometry, gap), c.expected);
    }
}

TEST(NotchAnchorCalculator, ClampMovesTheLeastDistance) {
    const Rect screen(0, 0, 1512, 982);
    struct Case {
        const char* name;
        Point origin;
        Size panel;
        Rect into;
        Point expected;
    } cases[] = {
        {"past the left edge", {-15, 300}, {420, 160}, screen, {0, 300}},
        {"past the top right", {1400, 900}, {420, 160}, screen, {1092, 822}},
        {"inside stays, fractions kept", {10.25, 20.75}, {420, 160}, screen, {10.25, 20.75}},
        {"below a raised rectangle", {50, -40}, {100, 100}, Rect(0, 25.5, 500, 500), {50, 25.5}},
        {"larger than the rectangle keeps right and top edges", {0, 0}, {600, 700}, Rect(100, 100, 500, 500),
         {0, -100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotchAnchorCalculator::clamp(c.origin, c.panel, c.into), c.expected);
    }
}

}  // namespace
}  // namespace qv
