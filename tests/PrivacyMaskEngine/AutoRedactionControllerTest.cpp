// The auto-redaction controller on the fake platform, its timers on a manual clock: the live
// loop's pacing and change gate, on-demand activation scans, one-shot scans, and the faults it
// mends (ignored text forgotten at each start, a failed scan reported as "nothing found", results
// of work begun before stop() bringing masks back, overlapping scans clearing "scanning", an
// activation swallowed by a running scan, and a vanished text's mask left forever by the gate).
// The scanner runs for real on its worker thread over the fake capture and recogniser; results
// come back through the event loop, which the tests pump until a condition holds.
#include "Platform/Fake/FakePlatform.h"
#include "Platform/Fake/FakeTextRecognizer.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace qv;
using platform::FakePlatform;
using platform::FakeTextRecognizer;

namespace {

const QString kToken = QStringLiteral("ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE");

// Pumps the event loop until the predicate holds (scanner results arrive queued).
bool pumpUntil(const std::function<bool()>& predicate, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!predicate()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// A screen picture: white, with a dark bar standing for a line of text when `withText`.
QImage screen(bool withText, int variant = 0) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (withText) {
        QPainter p(&image);
        p.fillRect(QRect(200 + variant * 40, 300, 700, 30), Qt::black);
    }
    return image;
}

// Holds every recognition until let go, so that a test can act while a reading is under way.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int waiting = 0;
    int tickets = 0;  // recognitions let through while holding
    // When set, only pictures of this size are read; any other reads as a blank picture.
    std::optional<QSize> readsOnly;

    bool reads(const QSize& size) {
        std::lock_guard lock(mutex);
        return !readsOnly || *readsOnly == size;
    }
    void setReadsOnly(std::optional<QSize> size) {
        std::lock_guard lock(mutex);
        readsOnly = size;
    }

    void set(bool on) {
        std::lock_guard lock(mutex);
        holding = on;
        changed.notify_all();
    }
    // Lets the next `n` recognitions through and holds those after them.
    void letThrough(int n) {
        std::lock_guard lock(mutex);
        tickets += n;
        changed.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.wait(lock, [&] { return !holding || tickets > 0; });
        if (holding) --tickets;
        --waiting;
    }
    int held() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

class HeldRecognition final : public platform::TextRecognition {
public:
    HeldRecognition(std::unique_ptr<platform::TextRecognition> inner, std::shared_ptr<Hold> hold)
        : m_inner(std::move(inner)), m_hold(std::move(hold)) {}
    platform::RecognitionResult recognize(const QImage& image) override {
        m_hold->pass();
        platform::RecognitionResult result = m_inner->recognize(image);
        if (!m_hold->reads(image.size())) result.lines.clear();
        return result;
    }

private:
    std::unique_ptr<platform::TextRecognition> m_inner;
    std::shared_ptr<Hold> m_hold;
};

struct Rig {
    FakePlatform platform;
    std::shared_ptr<FakeTextRecognizer> text = std::make_shared<FakeTextRecognizer>();
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    MaskOverlayManager manager{platform.services(), platform.clock};
    AutoRedactionController controller{
        manager, platform.services(),
        std::make_unique<ScreenCaptureScanner>(platform.capture,
                                               [t = text, h = hold] {
                                                   return std::unique_ptr<platform::TextRecognition>(
                                                       new HeldRecognition(FakeTextRecognizer::sharing(t), h));
                                               },
                                               platform.clock),
        platform.clock};
    int stateChanges = 0;
    int scansStarted = 0;
    bool wasScanning = false;

    Rig() {
        platform.clock->set(Date{1000});
        controller.onStateChange = [this] {
            ++stateChanges;
            if (controller.isScanning() && !wasScanning) ++scansStarted;
            wasScanning = controller.isScanning();
        };
        manager.onIgnoreFingerprints = [this](const QStringList& f) { controller.ignore(f); };
        showSecret(true);
    }
    // The recogniser reads the token on a line of the display (normalised box), or nothing; the
    // picture changes with it (the scanner reads again only what changed).
    void showSecret(bool shown) {
        if (shown) text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, Rect(0.1, 0.7, 0.4, 0.03))});
        else text->setLines({});
        platform.capture->setImage(1, screen(shown));
    }
    // Scans begun so far (on demand, one at a time).
    int scans() const { return scansStarted; }
    int autoMasks() const { return manager.autoCount(); }
    // One scanNow, waiting for its answer.
    std::optional<int> scanOnce() {
        bool answered = false;
        std::optional<int> count;
        controller.scanNow([&](std::optional<int> c) {
            answered = true;
            count = c;
        });
        EXPECT_TRUE(pumpUntil([&] { return answered; }));
        return count;
    }
    // Live guard: waits until the current pass has come back, then moves fake time on.
    void livePass(double seconds = AutoRedactionController::livePause) {
        EXPECT_TRUE(pumpUntil([&] { return controller.isBetweenPasses(); }));
        platform.advance(seconds);
    }
    // Live guard on; its first pass has come back with the token's one mask.
    void startLiveWithOneMask() {
        controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
        platform.advance(0);
        ASSERT_TRUE(pumpUntil([&] { return controller.isBetweenPasses(); }));
        ASSERT_EQ(autoMasks(), 1);
    }
    // The whole picture changes a little (say a background a shade darker): the display is read
    // whole, and that reading is held up until the test lets it go.
    void holdAWholeReadingOf(const QImage& changed) {
        platform.capture->setImage(1, changed);
        hold->set(true);
        livePass(AutoRedactionController::watchPause);
        livePass(AutoRedactionController::settlePause);
        ASSERT_TRUE(pumpUntil([&] { return hold->held() == 1; }));
    }
};

}  // namespace

TEST(AutoRedactionOneShot, ScanCountsHitsAndTracksMasks) {
    Rig rig;
    EXPECT_EQ(rig.scanOnce(), 1);
    EXPECT_EQ(rig.autoMasks(), 1);
    EXPECT_EQ(rig.controller.lastScanHitCount(), 1);
    EXPECT_FALSE(rig.controller.isScanning());
    // With the controller off, a text gone at the next one-shot scan loses its mask at once.
    rig.showSecret(false);
    EXPECT_EQ(rig.scanOnce(), 0);
    EXPECT_EQ(rig.autoMasks(), 0);
}

TEST(AutoRedactionOneShot, FailureGivesNoCountAndKeepsMasks) {
    Rig rig;
    ASSERT_EQ(rig.scanOnce(), 1);
    rig.platform.capture->setError(ScreenCaptureError::permissionDenied);
    EXPECT_EQ(rig.scanOnce(), std::nullopt);  // not "nothing sensitive found"
    EXPECT_EQ(rig.controller.lastError(), ScreenCaptureError::permissionDenied);
    EXPECT_EQ(rig.autoMasks(), 1);
    rig.platform.capture->setError(std::nullopt);
    EXPECT_EQ(rig.scanOnce(), 1);
    EXPECT_FALSE(rig.controller.lastError());
}

TEST(AutoRedactionOneShot, ASecondScanWhileOneRunsAnswersAtOnce) {
    Rig rig;
    ASSERT_EQ(rig.scanOnce(), 1);
    std::vector<std::optional<int>> answers;
    rig.controller.scanNow([&](std::optional<int> c) { answers.push_back(c); });
    rig.controller.scanNow([&](std::optional<int> c) { answers.push_back(c); });  // lastScanHitCount
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], 1);  // the second call answered first, without scanning
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(rig.scans(), 2);
}

TEST(AutoRedactionFaults, IgnoredTextStaysIgnoredAcrossStarts) {
    Rig rig;
    ASSERT_EQ(rig.scanOnce(), 1);
    const QUuid id = rig.manager.masks().front().id;
    rig.manager.ignoreMaskText(id, *rig.manager.masks().front().fingerprint);
    EXPECT_EQ(rig.autoMasks(), 0);
    // The shield goes off and on again with the stored detection settings, whose ignore set is
    // always empty: the user's choice lasts until quit all the same.
    rig.controller.stop();
    rig.controller.start(AutoRedactionMode::onDemand, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    EXPECT_FALSE(rig.controller.config().ignoredFingerprints.empty());
    ASSERT_TRUE(pumpUntil([&] { return !rig.controller.isScanning(); }));
    EXPECT_EQ(rig.autoMasks(), 0);
    rig.controller.setConfig(SensitiveDetectionConfig{});
    EXPECT_EQ(rig.scanOnce(), 0);
    EXPECT_EQ(rig.autoMasks(), 0);
}

TEST(AutoRedactionFaults, WorkBegunBeforeStopAppliesNothing) {
    // A one-shot scan under way at stop(): no count, no mask.
    {
        Rig rig;
        bool answered = false;
        std::optional<int> count = 42;
        rig.controller.scanNow([&](std::optional<int> c) {
            answered = true;
            count = c;
        });
        rig.controller.stop();  // results always arrive later, queued
        ASSERT_TRUE(pumpUntil([&] { return answered; }));
        EXPECT_EQ(count, std::nullopt);
        EXPECT_EQ(rig.autoMasks(), 0);
        EXPECT_FALSE(rig.controller.isScanning());
    }
    // A live region scan under way at stop(): no mask either, and the loop does not go on.
    {
        Rig rig;
        rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
        rig.platform.advance(0);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isScanning(); }));
        rig.controller.stop();
        ASSERT_TRUE(pumpUntil([&] { return !rig.controller.isScanning(); }));
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(rig.autoMasks(), 0);
        EXPECT_EQ(rig.platform.timers->activeCount(), 0);
    }
}

TEST(AutoRedactionFaults, OverlappingScansKeepScanningUntilTheLastEnds) {
    Rig rig;
    rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    rig.platform.advance(0);  // the first pass asks for a fingerprint
    std::optional<bool> scanningWhenOneShotEnded;
    bool answered = false;
    // A one-shot scan starts before the fingerprint's answer is handled; the live tick then starts
    // its region scan while the one-shot is still out.
    rig.controller.scanNow([&](std::optional<int>) {
        answered = true;
        scanningWhenOneShotEnded = rig.controller.isScanning();
    });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    EXPECT_EQ(scanningWhenOneShotEnded, true);  // the live scan is still in flight
    ASSERT_TRUE(pumpUntil([&] { return !rig.controller.isScanning(); }));
    EXPECT_EQ(rig.autoMasks(), 1);
}

TEST(AutoRedactionOnDemand, BurstOfSwitchesGivesOneScanAfterTheLast) {
    Rig rig;
    rig.controller.start(AutoRedactionMode::onDemand, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(pumpUntil([&] { return !rig.controller.isScanning(); }));
    ASSERT_EQ(rig.scans(), 1);  // the scan at start
    for (int pid : {11, 12, 13}) {
        rig.platform.windows->setActiveProcess(pid);
        rig.platform.advance(0.13);
    }
    EXPECT_EQ(rig.scans(), 1);
    rig.platform.advance(0.4 - 0.13 - 0.001);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(rig.scans(), 1);  // not yet 0.4 s after the last switch
    rig.platform.advance(0.002);
    ASSERT_TRUE(pumpUntil([&] { return rig.scans() == 2 && !rig.controller.isScanning(); }));
    rig.platform.advance(2);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(rig.scans(), 2);
}

TEST(AutoRedactionFaults, ActivationDuringAScanGetsAScanOfItsOwn) {
    Rig rig;
    rig.showSecret(false);
    rig.controller.start(AutoRedactionMode::onDemand, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(rig.controller.isScanning());  // the scan at start is out
    // Another application comes to the front and shows a secret; the activation scan falls due
    // while the first scan (whose capture predates the switch) is still out.
    rig.platform.windows->setActiveProcess(21);
    rig.showSecret(true);
    rig.platform.advance(0.4);
    ASSERT_TRUE(pumpUntil([&] { return rig.scans() == 2 && !rig.controller.isScanning(); }));
    EXPECT_EQ(rig.autoMasks(), 1);
}

TEST(AutoRedactionLive, PassesArePacedAndTheGateSkipsAStillScreen) {
    Rig rig;
    rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    EXPECT_EQ(rig.stateChanges, 2);  // stop() and start
    rig.platform.advance(0);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.autoMasks(), 1);  // the first pass scans the whole display
    EXPECT_EQ(rig.text->callCount(), 1);
    // A mask is shown: its text is looked at again soon, without reading.
    EXPECT_DOUBLE_EQ(rig.platform.timers->nextDue(), AutoRedactionController::watchPause);
    const int captures = rig.platform.capture->captureCount();
    rig.platform.advance(AutoRedactionController::watchPause - 0.001);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(rig.platform.capture->captureCount(), captures);  // nothing before the pause ends
    rig.platform.advance(0.001);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.platform.capture->captureCount(), captures + 1);  // one fingerprint
    EXPECT_EQ(rig.text->callCount(), 1);                              // still screen: skipped
    // A permanent capture failure reports once, not once per pass.
    rig.platform.capture->setError(ScreenCaptureError::permissionDenied);
    const int before = rig.stateChanges;
    for (int i = 0; i < 4; ++i) rig.livePass();
    EXPECT_EQ(rig.stateChanges, before + 1);
    EXPECT_EQ(rig.controller.lastError(), ScreenCaptureError::permissionDenied);
    EXPECT_EQ(rig.autoMasks(), 1);  // errors never remove masks
}

TEST(AutoRedactionFaults, VanishedTextLosesItsMaskInLiveGuard) {
    Rig rig;
    rig.platform.capture->setImage(1, screen(true));
    rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    rig.platform.advance(0);
    rig.livePass();
    ASSERT_EQ(rig.autoMasks(), 1);
    // The text goes; the picture settles. The first region scan counts one miss; the gate must
    // not call the still picture scanned until the mask's fate is decided.
    rig.platform.capture->setImage(1, screen(false));
    rig.showSecret(false);
    for (int pass = 0; pass < 8 && rig.autoMasks() > 0; ++pass) rig.livePass();
    EXPECT_EQ(rig.autoMasks(), 0);
    // Once decided, the still picture is skipped again.
    rig.livePass();
    const int calls = rig.text->callCount();
    rig.livePass();
    rig.livePass();
    EXPECT_EQ(rig.text->callCount(), calls);
}

TEST(AutoRedactionLive, AMaskTheUserClosesIsForgottenAtOnceWithoutAReading) {
    Rig rig;
    rig.startLiveWithOneMask();
    const int calls = rig.text->callCount();
    rig.manager.remove(rig.manager.masks().front().id);  // its close button
    EXPECT_TRUE(rig.controller.tracker().tracked.empty());
    EXPECT_EQ(rig.controller.lastScanHitCount(), 0);
    EXPECT_EQ(rig.text->callCount(), calls);
}

TEST(AutoRedactionStart, OffModeStoresSettingsAndRunsNothing) {
    Rig rig;
    SensitiveDetectionConfig config;
    config.customKeywords = {QStringLiteral("Falcon")};
    rig.controller.start(AutoRedactionMode::off, config, RedactionStyle::heavyPixelate);
    EXPECT_EQ(rig.stateChanges, 1);  // from stop()
    EXPECT_EQ(rig.controller.config().customKeywords, config.customKeywords);
    EXPECT_EQ(rig.controller.style(), RedactionStyle::heavyPixelate);
    EXPECT_EQ(rig.platform.timers->activeCount(), 0);
    rig.platform.windows->setActiveProcess(5);
    rig.platform.advance(1);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(rig.text->callCount(), 0);
    // Restyling reaches the masks already shown.
    ASSERT_EQ(rig.scanOnce(), 1);
    rig.controller.updateStyle(RedactionStyle::frostedBlur);
    EXPECT_EQ(rig.manager.masks().front().style, RedactionStyle::frostedBlur);
}

TEST(AutoRedactionLive, AMovingPictureIsLookedAtAgainSoonerThenScanned) {
    Rig rig;
    rig.showSecret(false);
    rig.platform.capture->setImage(1, screen(false));
    rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    rig.platform.advance(0);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_DOUBLE_EQ(rig.platform.timers->nextDue(), AutoRedactionController::livePause);
    // New text appears: the gate waits for the picture to settle, and the loop comes back after
    // 0.2 s instead of 0.5 s; then the settled picture is scanned, and with its mask shown the
    // loop comes back after the short watching pause.
    rig.platform.capture->setImage(1, screen(true));
    rig.showSecret(true);
    rig.livePass();
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_DOUBLE_EQ(rig.platform.timers->nextDue(), AutoRedactionController::settlePause);
    EXPECT_EQ(rig.autoMasks(), 0);
    rig.livePass(AutoRedactionController::settlePause);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.autoMasks(), 1);
    // With a mask shown, the pause is the short one that watches its text.
    EXPECT_DOUBLE_EQ(rig.platform.timers->nextDue(), AutoRedactionController::watchPause);
}

// While masks are watched (a look every 0.1 s), new text is read at the first look that finds
// the picture as the look before saw it: one still look is enough, not a further one.
TEST(AutoRedactionLive, WhileMasksAreWatchedNewTextIsReadAtTheFirstLookThatFindsThePictureStill) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
    // A second line with a secret appears below the first.
    QImage two = screen(true);
    {
        QPainter p(&two);
        p.fillRect(QRect(200, 600, 700, 30), Qt::black);
    }
    rig.text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, Rect(0.1, 0.7, 0.4, 0.03)),
                        FakeTextRecognizer::line(QStringLiteral("second ") + kToken, Rect(0.1, 0.42, 0.4, 0.03))});
    rig.platform.capture->setImage(1, two);
    const int reads = rig.text->callCount();
    rig.livePass(AutoRedactionController::watchPause);  // sees the change: waits for it to settle
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.text->callCount(), reads);
    rig.livePass(AutoRedactionController::watchPause);  // the same picture again: read now
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_GT(rig.text->callCount(), reads);
    EXPECT_GT(rig.autoMasks(), 1);
}

namespace {

// The picture of screen(true) with its line of text `up` pixels higher, or with another
// window's content over it.
QImage shifted(int up) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(QRect(200, 300 - up, 700, 30), Qt::black);
    return image;
}
// A page of lines (each pixel row of each line a little longer than the one above, so that rows
// tell where they are) with the token's line of screen(true) among them, scrolled up by `up`
// pixels.
QImage page(int up) {
    QImage image = screen(false);
    QPainter p(&image);
    p.fillRect(QRect(200, 300 - up, 700, 30), Qt::black);
    for (int k = 0; k < 42; ++k) {
        if (k == 7 || k == 8) continue;  // the token's line is there
        for (int r = 0; r < 8; ++r)
            p.fillRect(QRect(150, 40 + k * 36 + r - up, 300 + (k * 53) % 900 + r * 5, 1), Qt::black);
    }
    return image;
}

// The picture with its white a shade darker: every part of it changes a little.
QImage tinted(QImage image) {
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (row[x] == qRgb(255, 255, 255)) row[x] = qRgb(248, 248, 248);
    }
    return image;
}
QImage covered() {
    QImage image = screen(true);
    QPainter p(&image);
    p.fillRect(QRect(150, 250, 900, 200), QColor(0xe0, 0xe4, 0xe8));
    p.fillRect(QRect(180, 280, 300, 12), QColor(0x30, 0x30, 0x30));  // the other window's label
    return image;
}

}  // namespace

TEST(AutoRedactionLive, AMaskWhoseTextIsCoveredGoesAtTheNextPassAndComesBackWithItsPixels) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
    const QUuid id = rig.manager.masks().front().id;
    // Another window covers the text, and the label it shows there holds no secret: the mask
    // goes at the very next pass, not after the misses and grace that keep masks steady while
    // recognition flickers on an unchanged picture.
    rig.text->setLines({});
    rig.platform.capture->setImage(1, covered());
    rig.livePass(AutoRedactionController::watchPause);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.autoMasks(), 0);
    // The window goes back: the same pixels at the same place bring the mask back at once,
    // without reading (the recogniser would find nothing now).
    const int reads = rig.text->callCount();
    rig.platform.capture->setImage(1, screen(true));
    rig.livePass(AutoRedactionController::watchPause);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    ASSERT_EQ(rig.autoMasks(), 1);
    EXPECT_EQ(rig.manager.masks().front().id, id);
    EXPECT_EQ(rig.text->callCount(), reads);
}

TEST(AutoRedactionLive, AMaskFollowsItsTextWhenItScrollsBeforeAnythingIsRead) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
    const QUuid id = rig.manager.masks().front().id;
    const Rect before = rig.manager.currentRects(MaskSource::autoOCR).value(id);
    const int reads = rig.text->callCount();
    // The content scrolls up by two lines of 17 px.
    rig.text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, Rect(0.1, 0.7 + 34.0 / 1080, 0.4, 0.03))});
    rig.platform.capture->setImage(1, shifted(34));
    rig.livePass(AutoRedactionController::watchPause);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.text->callCount(), reads);  // the picture still moves: nothing read yet
    const Rect after = rig.manager.currentRects(MaskSource::autoOCR).value(id);
    EXPECT_EQ(after, before.translated(0, 34));
    // Scrolled out of sight: the mask goes at the next pass.
    rig.text->setLines({});
    rig.platform.capture->setImage(1, shifted(600));
    rig.livePass(AutoRedactionController::watchPause);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.autoMasks(), 0);
}

// A region reading reads a crop in its own way; once the window has been left alone for a while
// it is read once more whole, as a whole-display scan reads it, and what that reading finds is
// added. It never takes a mask away.
TEST(AutoRedactionLive, AWindowReadByRegionsIsReadWholeOnceWhenItHasBeenStill) {
    struct Case {
        const char* name;
        bool regionFinds, wholeFinds;
    };
    const Case cases[] = {
        {"the whole reading finds what the region reading missed", false, true},
        {"the whole reading misses what the region reading found", true, false},
    };
    const QRect window(100, 200, 1000, 400);  // holds the line of text (y 300)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.platform.capture->setWindows(1, {window});
        rig.showSecret(false);
        rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
        rig.platform.advance(0);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        // The first pass reads the display whole: the window and the desktop around it.
        const int reads = rig.text->callCount();
        ASSERT_GE(reads, 2);
        // A line appears in the window; the picture settles and the changed region is read.
        if (c.regionFinds) rig.showSecret(true);
        else rig.platform.capture->setImage(1, screen(true));
        rig.livePass();
        rig.livePass(AutoRedactionController::settlePause);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        ASSERT_EQ(rig.text->callCount(), reads + 1);
        ASSERT_EQ(rig.autoMasks(), c.regionFinds ? 1 : 0);
        if (c.wholeFinds) rig.text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, Rect(0.1, 0.7, 0.4, 0.03))});
        else rig.text->setLines({});
        // Nothing more is read until the picture has been still for the whole delay (one pass
        // per step)...
        for (double still = 0.5; still < AutoRedactionController::wholeReadDelay; still += 0.5) {
            rig.livePass(0.5);
            ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
            ASSERT_EQ(rig.text->callCount(), reads + 1) << "after " << still << " s";
        }
        // ...then the window is read once, as a whole, in its own right: its visible part and
        // nothing else.
        rig.livePass(0.6);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        EXPECT_EQ(rig.text->callCount(), reads + 2);
        EXPECT_EQ(rig.text->lastImageSize(), window.size());
        EXPECT_EQ(rig.autoMasks(), 1);
        // And not again while nothing changes.
        for (int i = 0; i < 20; ++i) rig.livePass(0.5);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        EXPECT_EQ(rig.text->callCount(), reads + 2);
        EXPECT_EQ(rig.autoMasks(), 1);
    }
}

// A window that never stays still for the whole delay (a terminal printing a line a second) is
// read whole all the same, within the limit of the oldest region reading not yet followed by a
// whole one: a secret that the region reading missed is not left unmasked while newer changes
// keep coming below it.
TEST(AutoRedactionLive, AWindowThatKeepsChangingIsStillReadWholeWithinTheLimit) {
    const QRect window(100, 200, 1000, 400);  // holds the secret's line (y 300) and the printed ones below it
    Rig rig;
    rig.platform.capture->setWindows(1, {window});
    rig.showSecret(false);
    rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    rig.platform.advance(0);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    // From now on the recogniser finds the secret only when it reads the window whole: every
    // region reading misses it.
    rig.hold->setReadsOnly(window.size());
    rig.text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, Rect(0.1, 0.7, 0.4, 0.03))});
    // A line printed every second below the ones before it.
    auto picture = [](int k) {
        QImage image = screen(true);
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(Qt::black);
        for (int n = 0; n <= k; ++n) p.drawText(QPoint(200, 360 + 17 * n), QStringLiteral("[%1] worker finished batch %2").arg(n).arg(n * 13));
        return image;
    };
    const Date secretShown = rig.platform.clock->now();
    std::optional<double> maskedAfter;
    // A new picture every second: it moves, settles, and its changed region is read.
    for (int k = 0; k < 14 && !maskedAfter; ++k) {
        const int reads = rig.text->callCount();
        rig.platform.capture->setImage(1, picture(k));
        rig.livePass(AutoRedactionController::livePause);
        rig.livePass(AutoRedactionController::settlePause);
        rig.livePass(0.3);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        ASSERT_GT(rig.text->callCount(), reads) << "the change of second " << k << " was not read";
        if (rig.autoMasks() > 0) maskedAfter = rig.platform.clock->now().secondsSince(secretShown);
    }
    ASSERT_TRUE(maskedAfter) << "the window was never read whole while it kept changing";
    EXPECT_LE(*maskedAfter, AutoRedactionController::wholeReadLimit + 2.0);
    EXPECT_EQ(rig.autoMasks(), 1);
}

TEST(AutoRedactionLive, MasksFollowTheirTextWhileAReadingIsUnderWay) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
    const QUuid id = rig.manager.masks().front().id;
    const Rect before = rig.manager.currentRects(MaskSource::autoOCR).value(id);
    // The whole picture changes a little (a background a shade darker): the display is read
    // whole, and that reading is held up.
    ASSERT_NO_FATAL_FAILURE(rig.holdAWholeReadingOf(tinted(screen(true))));
    // Meanwhile the text scrolls up two lines: its mask follows within a pause, before the
    // reading is done.
    rig.platform.capture->setImage(1, tinted(shifted(34)));
    const auto rect = [&] { return rig.manager.currentRects(MaskSource::autoOCR).value(id, Rect::null()); };
    rig.platform.advance(AutoRedactionController::watchPause);
    EXPECT_TRUE(pumpUntil([&] { return rect() == before.translated(0, 34); }, 10000)) << "the mask stayed behind";
    EXPECT_EQ(rig.hold->held(), 1);
    // The reading, of a picture taken before the scroll, ends: it found the text at its old
    // place, and that is the same mask, which stays with its text.
    rig.hold->set(false);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rect(), before.translated(0, 34));
    EXPECT_EQ(rig.autoMasks(), 1);
}

// A scroll further than the tracker's reach for the same text (here 170 px against lines of
// 32 px), seen by a look while a reading is under way: whether that reading's picture was taken
// before the scroll (it finds the text at the old place) or after it (at the new place, where
// the look already moved the mask), its hit is that mask's. Never a second mask over the text,
// then or at the passes that follow (where the old mask's pixels would bring it back).
TEST(AutoRedactionLive, AMaskMovedByALookDuringAReadingIsTheOneThatReadingFinds) {
    struct Case {
        const char* name;
        bool readAfterTheScroll;
    };
    const Case cases[] = {
        {"the reading's picture was taken before the scroll", false},
        {"the reading's picture was taken after the scroll", true},
    };
    const int up = 170;
    const Rect newPlace(0.1, 0.7 + double(up) / 1080, 0.4, 0.03);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
        const QUuid id = rig.manager.masks().front().id;
        const Rect before = rig.manager.currentRects(MaskSource::autoOCR).value(id);
        // The whole picture changes a little: the display is read whole, and that reading is
        // held up. The text scrolls up 170 px either after the reading took its picture, or
        // just before (after the look that started it).
        auto scroll = [&] {
            rig.platform.capture->setImage(1, tinted(shifted(up)));
            if (c.readAfterTheScroll)
                rig.text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, newPlace)});
        };
        // Once, as the reading is begun, before it takes its picture. The callback stays set: it
        // runs from inside the controller, and replacing it there would free what it runs.
        rig.controller.onStateChange = [&rig, &c, scroll, scrolled = false]() mutable {
            if (c.readAfterTheScroll && !scrolled && rig.controller.scansInFlight() == 1) {
                scrolled = true;
                scroll();
            }
        };
        ASSERT_NO_FATAL_FAILURE(rig.holdAWholeReadingOf(tinted(screen(true))));
        if (!c.readAfterTheScroll) scroll();
        // A look moves the mask with its text while the reading is held.
        const auto rect = [&] { return rig.manager.currentRects(MaskSource::autoOCR).value(id, Rect::null()); };
        rig.platform.advance(AutoRedactionController::watchPause);
        ASSERT_TRUE(pumpUntil([&] { return rect() == before.translated(0, up); }, 10000)) << "the mask stayed behind";
        rig.hold->set(false);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        EXPECT_EQ(rig.autoMasks(), 1);
        EXPECT_EQ(rect(), before.translated(0, up));
        // The passes that follow keep one mask (the recogniser finds nothing more: its lines
        // would land anywhere in the crops those passes read).
        rig.text->setLines({});
        for (int pass = 0; pass < 6; ++pass) {
            rig.livePass(AutoRedactionController::watchPause);
            ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
            EXPECT_EQ(rig.autoMasks(), 1) << "pass " << pass;
        }
        EXPECT_EQ(rect(), before.translated(0, up));
    }
}

// Another window covers the text while a reading is under way, and a look sees it. If the
// reading's picture was taken after that, the reading takes the mask away; if before (it still
// found the text), the mask's place is read again at once, before the pass ends. Either way the
// mask goes within the pass that saw the change, with no more than one reading after that one.
TEST(AutoRedactionLive, AMaskWhoseTextIsCoveredWhileAReadingIsUnderWayGoesWithinThatPass) {
    struct Case {
        const char* name;
        bool readAfterTheCover;
    };
    const Case cases[] = {
        {"the reading's picture was taken after the cover", true},
        {"the reading's picture was taken before the cover", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
        // The whole picture changes a little (a background a shade darker): the display is read
        // whole, and that reading is held up.
        ASSERT_NO_FATAL_FAILURE(rig.holdAWholeReadingOf(tinted(screen(true))));
        // Meanwhile another window comes over the text, and a look sees it.
        rig.platform.capture->setImage(1, tinted(covered()));
        const int looks = rig.platform.capture->captureCount();
        rig.platform.advance(AutoRedactionController::watchPause);
        ASSERT_TRUE(pumpUntil([&] { return rig.platform.capture->captureCount() > looks; }));
        // Its result is in once the next look is due.
        ASSERT_TRUE(pumpUntil([&] { return rig.platform.timers->nextDue() >= 0; }));
        const int reads = rig.text->callCount();  // the held reading is not counted yet
        if (c.readAfterTheCover) {
            rig.text->setLines({});
            rig.hold->set(false);
        } else {
            // The held reading still finds the text; what is read after it finds none.
            rig.hold->letThrough(1);
            ASSERT_TRUE(pumpUntil([&] { return rig.text->callCount() > reads; }));
            ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses() || rig.hold->held() == 1; }));
            rig.text->setLines({});
            rig.hold->set(false);
        }
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        EXPECT_EQ(rig.autoMasks(), 0) << "the mask outlived the pass that saw its text covered";
        // One more reading than the readings of its place: the whole reading that decides.
        EXPECT_LE(rig.text->callCount() - reads, c.readAfterTheCover ? 2 : 3);
    }
}

// The page scrolls while a reading is under way, so far that the token's line leaves the
// screen: a look that sees the whole content shift takes its mask away at once. If the
// reading's picture predates the scroll, its hit of the token at the old place is not a new
// mask over what is there now.
TEST(AutoRedactionLive, AMaskWhoseTextScrollsOutWhileAReadingIsUnderWayGoesAtOnce) {
    struct Case {
        const char* name;
        bool readAfterTheScroll;
    };
    const Case cases[] = {
        {"the reading's picture was taken before the scroll", false},
        {"the reading's picture was taken after the scroll", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.platform.capture->setImage(1, page(0));
        ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
        // The whole picture changes a little: the display is read whole, and that reading is
        // held up.
        ASSERT_NO_FATAL_FAILURE(rig.holdAWholeReadingOf(tinted(page(0))));
        // The page scrolls up 400 px: the token's line is off the screen.
        rig.platform.capture->setImage(1, tinted(page(400)));
        rig.platform.advance(AutoRedactionController::watchPause);
        EXPECT_TRUE(pumpUntil([&] { return rig.autoMasks() == 0; }, 10000)) << "the mask waited for the reading";
        EXPECT_EQ(rig.hold->held(), 1);
        if (c.readAfterTheScroll) rig.text->setLines({});
        rig.hold->set(false);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        EXPECT_EQ(rig.autoMasks(), 0) << "a mask over what scrolled into the token's place";
        rig.text->setLines({});
        for (int pass = 0; pass < 4; ++pass) {
            rig.livePass(AutoRedactionController::watchPause);
            ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
            EXPECT_EQ(rig.autoMasks(), 0) << "pass " << pass;
        }
    }
}

// A reading takes a while; a program may step a page meanwhile (a terminal's Shift+Page Up). The
// text that reading found is masked where it is when the reading ends: moved by the page step,
// not at all when the step took it off the screen, and, when the picture changed in a way that
// is no scroll, where it was read, its place read again at once.
TEST(AutoRedactionLive, TextReadBeforeAPageStepIsMaskedWhereItIsWhenTheReadingEnds) {
    enum class Expect { coveredThere, noMask, keptAndReadAgain };
    struct Case {
        const char* name;
        QImage after;  // the picture once the reading has begun
        Expect expect;
        QRect line;  // coveredThere: the token's line now (pixels), where the mask's middle is
    };
    QImage replaced = page(0);
    QPainter(&replaced).fillRect(QRect(0, 250, 1920, 200), QColor(0x40, 0x40, 0x40));
    const Case cases[] = {
        {"a page step up", page(180), Expect::coveredThere, QRect(200, 300 - 180, 700, 30)},
        {"a step that takes it off the screen", page(400), Expect::noMask, {}},
        {"no scroll: other content over it", replaced, Expect::keptAndReadAgain, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.platform.capture->setImage(1, page(0));
        rig.hold->set(true);
        rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
        rig.platform.advance(0);
        ASSERT_TRUE(pumpUntil([&] { return rig.hold->held() == 1; }));
        rig.platform.capture->setImage(1, c.after);
        const int calls = rig.text->callCount();
        rig.hold->set(false);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        const auto shown = rig.manager.currentRects(MaskSource::autoOCR);
        switch (c.expect) {
        case Expect::coveredThere: {
            ASSERT_EQ(shown.size(), 1);
            const Rect mask = shown.begin().value();
            const QRect covered(int(mask.minX()), int(1080 - mask.maxY()), int(mask.width()), int(mask.height()));
            EXPECT_NEAR(covered.center().y(), c.line.center().y(), 12) << "mask at y " << covered.y() << ", line at y " << c.line.y();
            break;
        }
        case Expect::noMask:
            EXPECT_TRUE(shown.isEmpty()) << "a mask over what the step brought to the token's place";
            break;
        case Expect::keptAndReadAgain:
            EXPECT_EQ(shown.size(), 1);
            EXPECT_GE(rig.text->callCount(), calls + 2) << "its place was not read again in the same pass";
            break;
        }
    }
}

TEST(AutoRedactionLive, AWindowThatBecomesActiveIsLookedAtAtOnceAndSoonAgain) {
    Rig rig;
    rig.showSecret(false);
    rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    rig.platform.advance(0);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    ASSERT_DOUBLE_EQ(rig.platform.timers->nextDue(), AutoRedactionController::livePause);  // a still screen
    // Another window comes to the front: the next pass starts now, not at the end of the pause,
    // and the one after it soon (the window may not have drawn yet).
    const int captures = rig.platform.capture->captureCount();
    rig.platform.windows->activateWindow(7, 42);
    rig.platform.advance(0);
    ASSERT_TRUE(pumpUntil([&] { return rig.platform.capture->captureCount() > captures; }));
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_DOUBLE_EQ(rig.platform.timers->nextDue(), AutoRedactionController::watchPause);
    // Then the usual pause again.
    rig.livePass(AutoRedactionController::watchPause);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_DOUBLE_EQ(rig.platform.timers->nextDue(), AutoRedactionController::livePause);
}

// A reading of a mask's place reads a crop in its own way and can miss text that is still
// there (a program redrew its lines after a scroll). Such a miss never takes the mask away by
// itself: the window under it is read whole, within the same pass, and the mask stays all the
// while; it goes only when that reading does not find its text either.
TEST(AutoRedactionLive, AMaskAReadingOfItsPlaceMissesStaysUntilAWholeReadingDecides) {
    for (const bool wholeFinds : {true, false}) {
        SCOPED_TRACE(wholeFinds ? "the whole reading finds the text" : "the whole reading does not find it");
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.startLiveWithOneMask());
        const QUuid id = rig.manager.masks().front().id;
        // The line is drawn again a shade lighter: the pixels under the mask changed, and its
        // place is read at once; that reading misses the text.
        QImage redrawn = screen(false);
        QPainter(&redrawn).fillRect(QRect(200, 300, 700, 30), QColor(0x40, 0x40, 0x40));
        rig.hold->set(true);
        rig.text->setLines({});
        rig.platform.capture->setImage(1, redrawn);
        rig.platform.advance(AutoRedactionController::watchPause);
        ASSERT_TRUE(pumpUntil([&] { return rig.hold->held() == 1; }));
        const int reads = rig.text->callCount();
        rig.hold->letThrough(1);
        // The next reading is the window's, whole; the mask is still shown while it runs.
        ASSERT_TRUE(pumpUntil([&] { return rig.text->callCount() > reads && rig.hold->held() == 1; }))
            << "no whole reading after the miss";
        EXPECT_EQ(rig.autoMasks(), 1) << "the mask went on the miss of one reading of its place";
        if (wholeFinds) rig.text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, Rect(0.1, 0.7, 0.4, 0.03))});
        rig.hold->set(false);
        ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
        EXPECT_EQ(rig.text->lastImageSize(), QSize(1920, 1080));  // no windows: the display, whole
        ASSERT_EQ(rig.autoMasks(), wholeFinds ? 1 : 0);
        if (wholeFinds) {
            EXPECT_EQ(rig.manager.masks().front().id, id);
        }
    }
}

// A window raised over another, never read: once its picture holds still, the first reading is
// of that window whole, and it brings its secret's mask; what it covers is decided by the same
// reading. (Read as the changed region first, the crop reached past the window into the one
// below and its text waited for the readings after it.)
TEST(AutoRedactionLive, ARaisedWindowIsReadWholeFirstAndItsSecretMaskedByThatReading) {
    Rig rig;
    const QRect below(100, 200, 1000, 600), raised(300, 350, 900, 300);  // pixels = points, y down
    auto onScreen = [](std::uint32_t number, platform::ProcessId pid, const QRect& r) {
        platform::OnScreenWindow w;
        w.number = number;
        w.ownerPID = pid;
        w.bounds = Rect(r.x(), r.y(), r.width(), r.height());
        return w;
    };
    rig.platform.capture->setWindows(1, {below});
    rig.platform.windows->setWindows({onScreen(5, 41, below)});
    rig.platform.windows->activateWindow(5, 41);
    rig.showSecret(false);
    rig.controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    rig.platform.advance(0);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    rig.livePass();
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    ASSERT_EQ(rig.autoMasks(), 0);

    // The other window comes up with a line of text holding a secret.
    QImage picture = screen(false);
    {
        QPainter p(&picture);
        p.fillRect(raised, QColor(0xf4, 0xf4, 0xf4));
        p.fillRect(QRect(raised.x() + 40, raised.y() + 120, 600, 24), Qt::black);
    }
    rig.text->setLines({FakeTextRecognizer::line(QStringLiteral("token ") + kToken, Rect(0.1, 0.5, 0.6, 0.08))});
    rig.platform.capture->setImage(1, picture);
    rig.platform.capture->setWindows(1, {below, raised});
    rig.platform.windows->setWindows({onScreen(6, 42, raised), onScreen(5, 41, below)});
    rig.hold->set(true);
    const int reads = rig.text->callCount();
    rig.platform.windows->activateWindow(6, 42);
    rig.platform.advance(0);
    // The pass the raise started sees the picture move; the next, 0.1 s on, finds it still.
    for (int i = 0; i < 4 && rig.hold->held() == 0; ++i) {
        pumpUntil([&] { return rig.controller.isBetweenPasses() || rig.hold->held() > 0; });
        if (rig.hold->held() == 0) rig.platform.advance(AutoRedactionController::watchPause);
    }
    ASSERT_TRUE(pumpUntil([&] { return rig.hold->held() == 1; })) << "nothing read after the raise";
    rig.hold->letThrough(1);
    ASSERT_TRUE(pumpUntil([&] { return rig.text->callCount() == reads + 1 && rig.autoMasks() == 1; }))
        << "the first reading after the raise did not mask the window's secret";
    EXPECT_EQ(rig.text->lastImageSize(), raised.size()) << "the first reading was not the raised window, whole";
    rig.hold->set(false);
    ASSERT_TRUE(pumpUntil([&] { return rig.controller.isBetweenPasses(); }));
    EXPECT_EQ(rig.autoMasks(), 1);
}
