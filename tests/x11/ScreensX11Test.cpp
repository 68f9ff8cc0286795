// Displays read from a real X server (Xvfb), including a primary display that is not at the
// root's origin, and the change signal.
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "X11TestSupport.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::platform;

namespace {

bool xrandr(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xrandr"), args) == 0;
}

}  // namespace

TEST(ScreensX11, OneDisplayCoversTheScreen) {
    auto screens = X11Screens::create();
    ASSERT_TRUE(screens);
    const QList<DisplayInfo> displays = screens->displays();
    ASSERT_EQ(displays.size(), 1);
    const DisplayInfo& d = displays.first();
    EXPECT_NE(d.id, 0u);
    EXPECT_TRUE(d.isPrimary);
    EXPECT_EQ(d.frame, Rect(0, 0, 1920, 1080));
    EXPECT_TRUE(d.frame.contains(d.visibleFrame));
    EXPECT_EQ(d.backingScale, 1.0);
}

TEST(ScreensX11, PrimaryRightOfAnotherDisplayAndChangeSignal) {
    auto screens = X11Screens::create();
    ASSERT_TRUE(screens);
    const std::uint32_t wholeId = screens->displays().value(0).id;
    QSignalSpy spy(screens.get(), &Screens::changed);

    // Split the screen into two monitors; the right one becomes primary.
    ASSERT_TRUE(xrandr({"--setmonitor", "left", "960/254x1080/286+0+0", "screen"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "*right", "960/254x1080/286+960+0", "none"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return screens->displays().size() == 2; }));
    EXPECT_GE(spy.count(), 1);

    const QList<DisplayInfo> displays = screens->displays();
    EXPECT_EQ(displays[0].name, QStringLiteral("right"));
    EXPECT_TRUE(displays[0].isPrimary);
    EXPECT_EQ(displays[0].frame, Rect(0, 0, 960, 1080));
    EXPECT_EQ(displays[1].name, QStringLiteral("left"));
    EXPECT_FALSE(displays[1].isPrimary);
    EXPECT_EQ(displays[1].frame, Rect(-960, 0, 960, 1080));
    // The monitor on the output keeps the output's id.
    EXPECT_EQ(displays[1].id, wholeId);

    // The capture side sees the same displays, and captures the left one from root x 0.
    X11ScreenCapture capture;
    const DisplayListResult listed = capture.captureableDisplays();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.displays, displays);
    x11test::HelperWindow red;
    ASSERT_TRUE(red.start({"--rect", x11test::rectArg(QRect(100, 200, 300, 200)), "--bg", "#ff0000"}));
    const CaptureResult left = capture.captureDisplay(displays[1].id);
    ASSERT_TRUE(left.ok()) << left.detail.toStdString();
    EXPECT_EQ(left.image.size(), QSize(960, 1080));
    const QPoint inside = red.clientRect().center();
    EXPECT_TRUE(x11test::colourNear(left.image.pixel(inside), Qt::red));
    const CaptureResult right = capture.captureDisplay(displays[0].id);
    ASSERT_TRUE(right.ok());
    EXPECT_FALSE(x11test::colourNear(right.image.pixel(inside.x(), inside.y()), Qt::red));

    // A display that went away is reported as such.
    ASSERT_TRUE(xrandr({"--delmonitor", "right"}));
    ASSERT_TRUE(x11test::waitUntil([&] { return screens->displays().size() == 1; }));
    EXPECT_EQ(capture.captureDisplay(displays[0].id).error, ScreenCaptureError::displayNotFound);
}
