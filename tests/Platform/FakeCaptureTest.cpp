// The in-memory displays and capture source that other modules' tests drive.
#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Fake/FakeScreens.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::platform;

namespace {

TEST(FakeScreens, NotifiesOnlyOnChange) {
    FakeScreens screens;
    QSignalSpy spy(&screens, &Screens::changed);
    const DisplayInfo main = FakeScreens::makeDisplay(1, Rect(0, 0, 1440, 900), 2);
    const DisplayInfo side = FakeScreens::makeDisplay(2, Rect(1440, 0, 1920, 1080));
    screens.addDisplay(main);
    screens.addDisplay(side);
    screens.addDisplay(side);  // the same again: no change
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(screens.primary()->id, 1u);
    EXPECT_EQ(screens.displayAt(Point{1500, 10})->id, 2u);
    EXPECT_FALSE(screens.displayAt(Point{-1, 10}).has_value());
    screens.removeDisplay(3);  // unknown: no change
    screens.removeDisplay(1);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_FALSE(screens.display(1).has_value());
}

QImage solid(QSize size, QColor c) {
    QImage i(size, QImage::Format_RGB32);
    i.fill(c);
    return i;
}

TEST(FakeScreenCapture, CapturesScalesAndFails) {
    FakeScreenCapture capture;
    const DisplayInfo left = FakeScreens::makeDisplay(1, Rect(0, 0, 100, 50), 2);
    const DisplayInfo right = FakeScreens::makeDisplay(2, Rect(100, 0, 100, 50), 1);
    capture.setDisplays({left, right});
    capture.setImage(1, solid({200, 100}, Qt::red));
    capture.setImage(2, solid({100, 50}, Qt::blue));
    capture.setShownImage(1, solid({200, 100}, Qt::green));  // a window of ours on display 1

    const CaptureResult full = capture.captureDisplay(1);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.image.size(), QSize(200, 100));
    EXPECT_EQ(QColor(full.image.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(capture.captureDisplay(1, QSize(64, 36)).image.size(), QSize(64, 36));
    EXPECT_EQ(capture.lastOutputSize(), QSize(64, 36));

    // As shown, across both displays, at the first display's scale: ours (green), then blue.
    const CaptureResult shown = capture.captureRect(Rect(90, 10, 20, 10));
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown.image.size(), QSize(40, 20));
    EXPECT_EQ(QColor(shown.image.pixel(5, 5)), QColor(Qt::green));
    EXPECT_EQ(QColor(shown.image.pixel(35, 5)), QColor(Qt::blue));

    EXPECT_EQ(capture.captureDisplay(9).error, ScreenCaptureError::displayNotFound);
    EXPECT_EQ(capture.captureRect(Rect(500, 500, 5, 5)).error, ScreenCaptureError::captureFailed);
    EXPECT_EQ(capture.captureCount(), 5);

    capture.setListError(ScreenCaptureError::permissionDenied);
    EXPECT_FALSE(capture.captureableDisplays().ok());
    EXPECT_TRUE(capture.captureDisplay(1).ok());
    capture.setError(ScreenCaptureError::permissionDenied);
    EXPECT_EQ(capture.canCapture(), ScreenCaptureError::permissionDenied);
    EXPECT_EQ(capture.captureDisplay(1).error, ScreenCaptureError::permissionDenied);
    EXPECT_EQ(capture.displayListCount(), 1);
}

TEST(FakeScreenCapture, WindowsFollowTheCapturesScale) {
    FakeScreenCapture capture;
    capture.setDisplays({DisplayInfo{1, Rect(0, 0, 200, 100), Rect(0, 0, 200, 100), 1, "A", true}});
    capture.setImage(1, QImage(200, 100, QImage::Format_RGB32));
    capture.setWindows(1, {QRect(20, 10, 100, 50), QRect(150, 80, 100, 40)});
    const CaptureResult full = capture.captureDisplay(1);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full.windows, (QList<QRect>{QRect(20, 10, 100, 50), QRect(150, 80, 50, 20)}));  // clipped to the image
    const CaptureResult half = capture.captureDisplay(1, QSize(100, 50));
    EXPECT_EQ(half.windows, (QList<QRect>{QRect(10, 5, 50, 25), QRect(75, 40, 25, 10)}));
}

TEST(PixelSize, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(pixelSize(Rect(0, 0, 1440, 900), 2), QSize(2880, 1800));
    EXPECT_EQ(pixelSize(Rect(0, 0, 100.25, 10.5), 2), QSize(201, 21));
    EXPECT_EQ(pixelSize(Rect(0, 0, 0.1, 0.1), 1), QSize(1, 1));
}

}  // namespace
