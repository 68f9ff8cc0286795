// When the frosted look is refreshed, on fake time: at once when shown, 0.2 s after a move, and
// then at most once a second however often the mask moves; never for other looks. The capture
// and the blur run for real on a pool thread over the fake capture.
#include "Platform/Fake/FakePlatform.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv;

namespace {

bool pumpUntil(const std::function<bool()>& predicate, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!predicate()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

}  // namespace

TEST(MaskBackdropTiming, ShownMovedThenAtMostOncePerSecond) {
    platform::FakePlatform fake;
    QImage desk(1920, 1080, QImage::Format_RGB32);
    desk.fill(QColor(40, 120, 200));
    fake.capture->setImage(1, desk);
    MaskOverlayManager manager(fake.services(), fake.clock);
    const QUuid id = QUuid::createUuid();
    manager.addAuto(id, Rect(500, 500, 200, 40), SensitiveCategory::email, QStringLiteral("f"), RedactionStyle::frostedBlur);
    EXPECT_EQ(manager.backdropRequestCount(), 0);  // never inside the call
    fake.advance(0);
    EXPECT_EQ(manager.backdropRequestCount(), 1);  // on show
    ASSERT_TRUE(pumpUntil([&] { return !manager.view(id)->backdrop().isNull(); }));
    EXPECT_EQ(QColor(manager.view(id)->backdrop().pixel(10, 10)), QColor(40, 120, 200));

    struct Step {
        double at;        // fake seconds since the show
        bool move;        // the mask moves at this moment
        int requests;     // refreshes asked for by then
    } steps[] = {
        {0.5, true, 1},   // moved 0.5 s after the refresh: waits for the 1 s spacing
        {0.9, true, 1},   // moving on does not postpone it
        {0.99, false, 1},
        {1.0, false, 2},  // once a second
        {1.1, true, 2},
        {1.99, false, 2},
        {2.0, false, 3},
        {5.0, true, 3},   // long after: 0.2 s after the move
        {5.19, false, 3},
        {5.2, false, 4},
        {9.0, false, 4},  // no move, no refresh
    };
    double now = 0;
    double x = 500;
    for (const auto& s : steps) {
        fake.advance(s.at - now);
        now = s.at;
        if (s.move) manager.moveAuto(id, Rect(x += 10, 500, 200, 40));
        EXPECT_EQ(manager.backdropRequestCount(), s.requests) << "at " << s.at;
    }

    // Other looks never capture.
    manager.setStyle(RedactionStyle::solidRedaction, id);
    manager.moveAuto(id, Rect(900, 500, 200, 40));
    fake.advance(3);
    EXPECT_EQ(manager.backdropRequestCount(), 4);
    // Back to frosted: refreshed (after the spacing from the last one has passed, at once).
    manager.setStyle(RedactionStyle::frostedBlur, id);
    fake.advance(0);
    EXPECT_EQ(manager.backdropRequestCount(), 5);
}

TEST(MaskBackdropTiming, ManyMasksOfOneScanAreOnePassAndShareOneCapture) {
    platform::FakePlatform fake;
    QImage desk(1920, 1080, QImage::Format_RGB32);
    desk.fill(QColor(40, 120, 200));
    fake.capture->setImage(1, desk);
    MaskOverlayManager manager(fake.services(), fake.clock);
    int changes = 0;
    manager.onMasksChanged = [&] { ++changes; };
    constexpr int kMasks = 60;
    std::vector<QUuid> ids;
    const int snapshotsBefore = fake.windows->snapshotCount();
    manager.beginBatch();
    for (int i = 0; i < kMasks; ++i) {
        ids.push_back(QUuid::createUuid());
        manager.addAuto(ids.back(), Rect(100 + (i % 10) * 150, 100 + (i / 10) * 60, 120, 30), SensitiveCategory::email,
                        QStringLiteral("f%1").arg(i), RedactionStyle::frostedBlur);
    }
    manager.endBatch();
    EXPECT_EQ(changes, 1) << "one change notice for the whole pass";
    EXPECT_LE(fake.windows->snapshotCount() - snapshotsBefore, 1) << "one window list for every anchor";

    const int capturesBefore = fake.capture->captureCount();
    fake.advance(0);
    EXPECT_EQ(manager.backdropRequestCount(), kMasks);
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return !manager.view(id)->backdrop().isNull(); });
    }));
    EXPECT_EQ(manager.backdropCaptureCount(), 1) << "one picture of the display for all of them";
    EXPECT_EQ(fake.capture->captureCount() - capturesBefore, 1);
    EXPECT_EQ(QColor(manager.view(ids.back())->backdrop().pixel(10, 10)), QColor(40, 120, 200));
}
