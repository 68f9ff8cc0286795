// Root pixels (top-left, y down) to design points (bottom-left of the primary display, y up).
#include "Platform/X11/X11Coordinates.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::platform;

namespace {

struct Layout {
    const char* name;
    QRect primary;
    double scale;
    QRectF root;     // a rectangle in root pixels
    Rect design;     // the same rectangle in design points
};

class RootToDesign : public ::testing::TestWithParam<Layout> {};

TEST_P(RootToDesign, ConvertsBothWays) {
    const Layout& l = GetParam();
    const RootCoordinates c{l.primary, l.scale};
    EXPECT_EQ(c.toDesign(l.root), l.design);
    EXPECT_EQ(c.toRoot(l.design), l.root);
    // Points: the root rectangle's top-left corner is the design rectangle's top-left corner.
    const Point topLeft = c.toDesign(l.root.topLeft());
    EXPECT_DOUBLE_EQ(topLeft.x, l.design.minX());
    EXPECT_DOUBLE_EQ(topLeft.y, l.design.maxY());
    EXPECT_EQ(c.toRoot(topLeft), l.root.topLeft());
    // Qt's logical space is root pixels over the scale.
    const QRectF qt = c.toQt(l.design);
    EXPECT_EQ(qt, QRectF(l.root.x() / l.scale, l.root.y() / l.scale, l.root.width() / l.scale,
                         l.root.height() / l.scale));
    EXPECT_EQ(c.fromQt(qt), l.design);
    // The window list's top-left form is the design rectangle flipped about the primary's height.
    EXPECT_EQ(c.toTopLeftPoints(l.root),
              ScreenGeometry::cgRectFromAppKitRect(l.design, l.primary.height() / l.scale));
}

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

INSTANTIATE_TEST_SUITE_P(
    Layouts, RootToDesign,
    ::testing::Values(
        // One 1920x1080 display: a line near the top.
        Layout{"single", QRect(0, 0, 1920, 1080), 1, QRectF(100, 0, 200, 50), Rect(100, 1030, 200, 50)},
        // Primary at root (1920, 0), a taller display on its left: that one has negative x.
        Layout{"primaryRightOfAnother", QRect(1920, 0, 1920, 1080), 1, QRectF(0, 0, 1920, 1440),
               Rect(-1920, -360, 1920, 1440)},
        Layout{"onPrimaryNotAtOrigin", QRect(1920, 0, 1920, 1080), 1, QRectF(2020, 1000, 10, 80),
               Rect(100, 0, 10, 80)},
        // Primary below another display: the one above has design y above the primary's height.
        Layout{"primaryBelowAnother", QRect(0, 1080, 2560, 1440), 1, QRectF(0, 0, 1920, 1080),
               Rect(0, 1440, 1920, 1080)},
        // Two pixels per point.
        Layout{"scaled", QRect(0, 0, 2880, 1800), 2, QRectF(200, 100, 400, 60), Rect(100, 820, 200, 30)}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(RootCoordinates, OutwardPixelRectangleCoversFractions) {
    const RootCoordinates c{QRect(0, 0, 1920, 1080), 2};
    // 10.25 points = 20.5 pixels: the pixel rectangle grows to whole pixels on every side.
    EXPECT_EQ(c.toRootPixelsOutward(Rect(10.25, 500, 5, 5)), QRect(20, 70, 11, 10));
    EXPECT_EQ(c.toRootPixelsOutward(Rect(10, 500, 5, 5)), QRect(20, 70, 10, 10));
}

TEST(RootMonitors, PrimaryFirstWithWorkArea) {
    const QList<RootMonitor> monitors = {
        {11, "DP-1", QRect(0, 0, 1280, 1024), false},
        {12, "HDMI-1", QRect(1280, 0, 1920, 1080), true},
    };
    const RootCoordinates c = coordinatesFor(monitors, 1, QRect(0, 0, 3200, 1080));
    EXPECT_EQ(c.primaryPixels, QRect(1280, 0, 1920, 1080));
    // A panel along the top 30 pixels of the whole desktop.
    const QList<DisplayInfo> d = displaysFromMonitors(monitors, QRect(0, 30, 3200, 1050), c);
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(d[0].id, 12u);
    EXPECT_TRUE(d[0].isPrimary);
    EXPECT_EQ(d[0].frame, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(d[0].visibleFrame, Rect(0, 0, 1920, 1050));
    EXPECT_EQ(d[1].id, 11u);
    EXPECT_FALSE(d[1].isPrimary);
    EXPECT_EQ(d[1].frame, Rect(-1280, 56, 1280, 1024));
    EXPECT_EQ(d[1].visibleFrame, Rect(-1280, 56, 1280, 994));

    // No monitor marked primary: the first one is; no work area: visible = frame.
    QList<RootMonitor> unmarked = monitors;
    unmarked[1].primary = false;
    const QList<DisplayInfo> u =
        displaysFromMonitors(unmarked, std::nullopt, coordinatesFor(unmarked, 1, QRect(0, 0, 3200, 1080)));
    EXPECT_EQ(u[0].id, 11u);
    EXPECT_EQ(u[0].frame, Rect(0, 0, 1280, 1024));
    EXPECT_EQ(u[0].visibleFrame, u[0].frame);
    EXPECT_EQ(u[1].frame, Rect(1280, -56, 1920, 1080));

    // None marked, whatever the order they are listed in: the top-most, then left-most one, so a
    // monitor added to the list (first or last) moves nothing.
    const RootMonitor a{21, "A", QRect(0, 0, 960, 1080), false}, b{22, "B", QRect(960, 0, 960, 1080), false},
                      below{23, "C", QRect(0, 1080, 960, 600), false};
    for (const QList<RootMonitor>& order : {QList<RootMonitor>{a}, QList<RootMonitor>{b, a}, QList<RootMonitor>{a, b},
                                            QList<RootMonitor>{below, b, a}}) {
        const RootCoordinates oc = coordinatesFor(order, 1, QRect(0, 0, 1920, 1680));
        EXPECT_EQ(oc.primaryPixels, a.pixels) << order.size();
        const QList<DisplayInfo> od = displaysFromMonitors(order, std::nullopt, oc);
        EXPECT_EQ(od.front().id, 21u);
        EXPECT_TRUE(od.front().isPrimary);
    }

    // No monitors at all: the root stands for the primary.
    EXPECT_EQ(coordinatesFor({}, 1, QRect(0, 0, 800, 600)).primaryPixels, QRect(0, 0, 800, 600));
}

}  // namespace
