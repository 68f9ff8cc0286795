#include "QuillvaneModels/ColorHex.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace qv;

static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
namespace qv {
static void PrintTo(const Rect& r, std::ostream* os) {
    *os << '(' << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ')';
}
}  // namespace qv

TEST(ColorHex, ComponentsOfTexts) {
    const ColorHex::Components slate{43 / 255.0, 47 / 255.0, 58 / 255.0};
    struct Case { QString text; std::optional<ColorHex::Components> expected; };
    const Case cases[] = {
        {"#2B2F3A", slate},
        {"#2b2f3a", slate},
        {"2B2F3A", slate},
        {"  #2B2F3A\n", slate},
        {QString::fromUtf8("\u3000\t2b2F3a\u2028"), slate},
        {"#000000", ColorHex::Components{0, 0, 0}},
        {"#FFffFF", ColorHex::Components{1, 1, 1}},
        {"##2B2F3A", std::nullopt},
        {"#2B2", std::nullopt},
        {"#2B2F3G", std::nullopt},
        {"#2B2F3A00", std::nullopt},
        {"+2B2F3", std::nullopt},
        {"#2B 2F3", std::nullopt},
        {QString::fromUtf8("#２B2F3A"), std::nullopt},  // full-width digit
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorHex::components(c.text), c.expected) << c.text.toStdString();
    const auto s = ColorHex::components("#2B2F3A");
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->red, 0.16863, 1e-5);
    EXPECT_NEAR(s->green, 0.18431, 1e-5);
    EXPECT_NEAR(s->blue, 0.22745, 1e-5);
}

TEST(ColorHex, CgColorFallsBackToDarkGrey) {
    EXPECT_EQ(ColorHex::cgColor("not a colour", 1), (ColorHex::Rgba{0.10, 0.11, 0.14, 1.0}));
    EXPECT_EQ(ColorHex::cgColor("#2B2F3A", 0.5), (ColorHex::Rgba{43 / 255.0, 47 / 255.0, 58 / 255.0, 0.5}));
    EXPECT_EQ(ColorHex::cgColor("#2B2F3A", 7).alpha, 1.0);
    EXPECT_EQ(ColorHex::cgColor("#2B2F3A", -1).alpha, 0.0);
    EXPECT_EQ(ColorHex::cgColor("#2B2F3A", std::numeric_limits<double>::quiet_NaN()).alpha, 0.0);
}

TEST(ColorHex, HexOfComponents) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double r, g, b; const char* expected; };
    const Case cases[] = {
        {43 / 255.0, 47 / 255.0, 58 / 255.0, "#2B2F3A"},
        {1.2, 0.5, -0.3, "#FF8000"},         // 0.5 × 255 = 127.5 rounds away from zero
        {0.002, 0.001, 0, "#010000"},
        {0, 1, 0, "#00FF00"},
        {nan, nan, 1, "#0000FF"},            // NaN counts as 0
        {inf, -inf, -0.0, "#FF0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorHex::hex(c.r, c.g, c.b), QString::fromLatin1(c.expected)) << c.expected;
    // Every byte survives a round trip through the text.
    for (int v = 0; v < 256; ++v) {
        const QString text = ColorHex::hex(v / 255.0, 0, (255 - v) / 255.0);
        const auto back = ColorHex::components(text);
        ASSERT_TRUE(back) << v;
        EXPECT_EQ(ColorHex::hex(back->red, back->green, back->blue), text);
    }
}

TEST(ScreenGeometry, Conversions) {
    using namespace ScreenGeometry;
    struct Case { const char* name; Rect got; Rect expected; };
    const Rect frame(100, 200, 800, 600);
    const Case cases[] = {
        {"cg→appKit H=1080", appKitRectFromCGRect(Rect(100, 0, 200, 50), 1080), Rect(100, 1030, 200, 50)},
        {"appKit→cg H=1080", cgRectFromAppKitRect(Rect(100, 1030, 200, 50), 1080), Rect(100, 0, 200, 50)},
        {"cg negative size", appKitRectFromCGRect(Rect(300, 50, -200, -50), 1080), Rect(100, 1030, 200, 50)},
        {"vision", appKitRectFromVisionRect(Rect(0.25, 0.5, 0.5, 0.25), frame), Rect(300, 500, 400, 150)},
        {"padded", padded(Rect(10, 10, 100, 20), 6, 4), Rect(4, 6, 112, 28)},
        {"padded negative size", padded(Rect(110, 30, -100, -20), 6, 4), Rect(4, 6, 112, 28)},
        {"relative of frame", relativeRect(frame, frame), Rect(0, 0, 800, 600)},
        {"relative top strip", relativeRect(Rect(150, 780, 100, 20), frame), Rect(50, 0, 100, 20)},
        {"relative→appKit", appKitRectFromRelativeRect(Rect(50, 0, 100, 20), frame), Rect(150, 780, 100, 20)},
        {"display-local", displayLocalTopLeftRect(Rect(-1820, 100, 100, 50), Rect(-1920, 0, 1920, 1080)),
         Rect(100, 930, 100, 50)},
        {"display-local unclipped", displayLocalTopLeftRect(Rect(-50, 1070, 100, 50), Rect(0, 0, 1920, 1080)),
         Rect(-50, -40, 100, 50)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_EQ(cgPointFromAppKitPoint(Point{5, 80}, 1080), (Point{5, 1000}));
}

TEST(ScreenGeometry, RoundTrips) {
    using namespace ScreenGeometry;
    const Rect frames[] = {Rect(0, 0, 1920, 1080), Rect(-1280, 300, 1280, 1024), Rect(1920, -200.5, 2560, 1440)};
    const Rect rects[] = {Rect(10, 20, 30, 40), Rect(-500, 700.25, 1, 1), Rect(0, 0, 0, 0)};
    for (const Rect& f : frames) {
        for (const Rect& r : rects) {
            EXPECT_EQ(appKitRectFromRelativeRect(relativeRect(r, f), f), r);
            EXPECT_EQ(relativeRect(appKitRectFromRelativeRect(r, f), f), r);
            EXPECT_EQ(appKitRectFromCGRect(cgRectFromAppKitRect(r, f.height()), f.height()), r);
        }
    }
}

TEST(ScreenGeometry, IntersectionOverUnion) {
    using ScreenGeometry::intersectionOverUnion;
    struct Case { Rect a, b; double expected; };
    const Rect box(0, 0, 100, 50);
    const Case cases[] = {
        {box, box, 1},
        {box, Rect(100, 0, 100, 50), 0},          // shared edge
        {box, Rect(100, 50, 10, 10), 0},          // shared corner
        {box, Rect(300, 300, 10, 10), 0},         // apart
        {box, Rect(0, 0, 50, 50), 0.5},           // left half
        {box, Rect(50, 0, 100, 50), 1.0 / 3.0},
        {Rect(100, 50, -100, -50), box, 1},       // negative size is standardised
        {Rect(0, 0, 0, 0), Rect(0, 0, 0, 0), 0},  // no area
        {box, Rect(10, 10, 0, 20), 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(intersectionOverUnion(c.a, c.b), c.expected);
        EXPECT_DOUBLE_EQ(intersectionOverUnion(c.b, c.a), c.expected);
    }
}
