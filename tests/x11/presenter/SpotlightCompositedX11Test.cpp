// The spotlight under a compositing manager (with-xvfb.sh --compositor), read back from the
// screen: the other application's colour at the pointer, dimmed beyond the soft edge, continuous
// across two monitors; the Control+Alt wheel; monitors coming and going.
#include "PresenterRig.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using x11test::waitUntil;

const QColor kBackground(0x30, 0x80, 0xc0);

QColor dimmed(const QColor& c, double dim) {
    return QColor(int(std::lround(c.red() * (1 - dim))), int(std::lround(c.green() * (1 - dim))),
                  int(std::lround(c.blue() * (1 - dim))));
}

TEST(SpotlightCompositedX11, DimsAllButADiscAroundThePointerAcrossMonitors) {
    x11test::OneMonitorAtExit restore;
    ASSERT_TRUE(x11test::twoMonitors());
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.services->screens->displays().size() == 2; }));
    x11test::HelperWindow other;
    ASSERT_TRUE(other.start({u"--rect"_s, x11test::rectArg(QRect(0, 0, 1920, 1080)), u"--frameless"_s, u"--bg"_s,
                             kBackground.name()}));
    ASSERT_TRUE(rig.controller->canDim());

    // The pointer right on the edge between the monitors.
    const QPoint p(960, 540);
    rig.input->moveTo(p);
    rig.controller->setSpotlight(true);
    ASSERT_TRUE(rig.controller->isSpotlightOn());
    ASSERT_EQ(rig.controller->overlays().size(), 2u);
    const double radius = 110, dim = 0.58;
    auto read = [&](QPoint at) { return QColor(rig.input->grab(QRect(at, QSize(1, 1))).pixel(0, 0)); };
    ASSERT_TRUE(waitUntil([&] { return x11test::colourNear(read(p + QPoint(0, 300)).rgb(), dimmed(kBackground, dim), 6); }));

    struct Probe {
        const char* name;
        QPoint offset;
        bool dimmedThere;
    } probes[] = {
        {"at the pointer", {0, 0}, false},
        {"radius − 2 left, on the left monitor", {-int(radius - 2), 0}, false},
        {"radius − 2 right, on the right monitor", {int(radius - 2), 0}, false},
        {"radius − 2 up", {0, -int(radius - 2)}, false},
        {"beyond the soft edge, left", {-int(std::ceil(radius / 0.82)) - 2, 0}, true},
        {"beyond the soft edge, right", {int(std::ceil(radius / 0.82)) + 2, 0}, true},
        {"far away", {700, 400}, true},
    };
    for (const Probe& pr : probes) {
        SCOPED_TRACE(pr.name);
        const QColor expected = pr.dimmedThere ? dimmed(kBackground, dim) : kBackground;
        EXPECT_TRUE(x11test::colourNear(read(p + pr.offset).rgb(), expected, 6))
            << read(p + pr.offset).name().toStdString() << " vs " << expected.name().toStdString();
    }

    // The disc follows the pointer.
    const QPoint q(400, 300);
    rig.input->moveTo(q);
    EXPECT_TRUE(waitUntil([&] { return x11test::colourNear(read(q).rgb(), kBackground, 6); }));
    EXPECT_TRUE(waitUntil([&] { return x11test::colourNear(read(p).rgb(), dimmed(kBackground, dim), 6); }));
}

TEST(SpotlightCompositedX11, ControlAltWheelResizesTheDisc) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    rig.controller->setSpotlight(true);
    ASSERT_TRUE(rig.controller->isSpotlightOn());
    auto& in = *rig.input;
    in.moveTo(QPoint(800, 500));
    struct Step {
        const char* name;
        std::vector<std::uint32_t> modifiers;
        int button;
        int times;
        double radius;
    } steps[] = {
        {"ctrl+alt wheel up", {0xffe3, 0xffe9}, 4, 1, 116},
        {"ctrl+alt wheel down twice", {0xffe3, 0xffe9}, 5, 2, 104},
        {"ctrl+alt+shift counts too", {0xffe3, 0xffe9, 0xffe1}, 4, 1, 110},
        {"ctrl alone: nothing", {0xffe3}, 4, 3, 110},
        {"alt alone: nothing", {0xffe9}, 5, 3, 110},
        {"up to the upper bound", {0xffe3, 0xffe9}, 4, 40, 320},
        {"down to the lower bound", {0xffe3, 0xffe9}, 5, 60, 50},
    };
    int changes = rig.stateChanges;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        for (std::uint32_t m : s.modifiers) in.keyDown(m);
        for (int i = 0; i < s.times; ++i) in.click(s.button);
        for (auto it = s.modifiers.rbegin(); it != s.modifiers.rend(); ++it) in.keyUp(*it);
        in.sync();
        const bool counts = s.modifiers.size() >= 2;
        if (counts) changes += s.times;
        ASSERT_TRUE(waitUntil([&] { return rig.stateChanges == changes; }));
        EXPECT_DOUBLE_EQ(rig.controller->config().radius, s.radius);
        for (const auto& [id, window] : rig.controller->overlays()) EXPECT_DOUBLE_EQ(window->overlay()->radius, s.radius);
    }
}

TEST(SpotlightCompositedX11, MonitorsComingAndGoingGetAndLoseTheirOverlay) {
    x11test::PresenterRig rig;
    ASSERT_TRUE(rig.start());
    rig.controller->setSpotlight(true);
    ASSERT_EQ(rig.controller->overlays().size(), 1u);
    x11test::OneMonitorAtExit restore;
    ASSERT_TRUE(x11test::twoMonitors());
    ASSERT_TRUE(waitUntil([&] { return rig.controller->overlays().size() == 2; }));
    for (const auto& [id, window] : rig.controller->overlays()) {
        EXPECT_TRUE(rig.input->viewable(std::uint32_t(window->winId())));
        EXPECT_TRUE(window->overlay()->spotlightVisible);
        EXPECT_EQ(rig.input->rootGeometry(std::uint32_t(window->winId())).width(), 960);
    }
    ASSERT_TRUE(x11test::removeRightMonitor());
    EXPECT_TRUE(waitUntil([&] { return rig.controller->overlays().size() == 1; }));
    // Turning the spotlight off hides the gradient and closes the overlays (no ripples on).
    rig.controller->setSpotlight(false);
    EXPECT_TRUE(rig.controller->overlays().empty());
}

}  // namespace
}  // namespace qv
