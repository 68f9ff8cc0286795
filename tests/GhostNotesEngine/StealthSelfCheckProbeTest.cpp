// The capture self-check on the in-memory platform: the screen the fake capture reads is drawn
// from the real notes panel widget (marker included) wherever the panel stands, so the share
// that is measured is that of the panel's own painting. On fake time.
#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesPanel.h"
#include "GhostNotesEngine/StealthSelfCheckProbe.h"
#include "Platform/Fake/FakePlatform.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

using platform::FakePlatform;

// A capture that hands back an empty picture for a rectangle: no X server does this on purpose,
// but a failed read-back can, and the check must not take it for a hidden marker.
class EmptyPictureCapture final : public platform::ScreenCapture {
public:
    explicit EmptyPictureCapture(std::shared_ptr<platform::FakeScreenCapture> inner) : m_inner(std::move(inner)) {}
    std::optional<ScreenCaptureError> canCapture() override { return m_inner->canCapture(); }
    platform::DisplayListResult captureableDisplays() override { return m_inner->captureableDisplays(); }
    platform::CaptureResult captureDisplay(std::uint32_t id, QSize size) override { return m_inner->captureDisplay(id, size); }
    platform::CaptureResult captureRect(const Rect&) override { return platform::CaptureResult{QImage(0, 16, QImage::Format_RGB32)}; }

private:
    std::shared_ptr<platform::FakeScreenCapture> m_inner;
};

struct Probe {
    FakePlatform platform;
    std::unique_ptr<GhostNotesController> controller;
    QList<bool> marker;  // every change of the marker
    int finished = 0;

    explicit Probe(bool emptyPictures = false) {
        platform::PlatformServices services = platform.services();
        if (emptyPictures) services.capture = std::make_shared<EmptyPictureCapture>(platform.capture);
        controller = std::make_unique<GhostNotesController>(
            GhostNoteDocument{QUuid::createUuid(), QStringLiteral("T"), QStringLiteral("# Notes\n- point"), Date{}},
            GhostNotesAppearance{}, services);
        QObject::connect(controller.get(), &GhostNotesController::showsProbeMarkerChanged, controller.get(),
                         [this] { marker.append(controller->showsProbeMarker()); });
    }

    // What the display shows now: a grey desktop with the panel painted where it stands.
    void paintScreen() {
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(QColor(90, 90, 90));
        GhostNotesPanel* panel = controller->panel();
        if (panel && panel->isVisible()) {
            QPainter p(&screen);
            p.drawPixmap(panel->geometry().topLeft(), panel->grab());
        }
        platform.capture->setShownImage(1, screen);
    }

    void start() {
        controller->runStealthSelfCheck([this] { ++finished; });
    }
    // Lets the early outcomes arrive and the 0.12 s wait pass.
    void finish(bool repaint = true) {
        QCoreApplication::processEvents();
        if (repaint) paintScreen();
        platform.advance(StealthSelfCheckProbe::paintDelay);
        QCoreApplication::processEvents();
    }
};

TEST(StealthSelfCheckProbe, AShownPanelIsReportedVisibleWithItsMarkerShare) {
    Probe p;
    p.controller->show();
    p.start();
    EXPECT_TRUE(p.controller->isProbing());
    EXPECT_TRUE(p.controller->showsProbeMarker());
    p.finish();
    ASSERT_TRUE(p.controller->probeReport());
    const StealthProbeReport r = *p.controller->probeReport();
    EXPECT_EQ(r.status, StealthProbeStatus::visibleInFullDisplayCapture);
    ASSERT_TRUE(r.detail);
    const int percent = r.detail->mid(7).chopped(1).toInt();
    EXPECT_TRUE(r.detail->startsWith(QStringLiteral("marker "))) << r.detail->toStdString();
    EXPECT_GE(percent, 70);
    EXPECT_FALSE(r.macOSVersion.isEmpty());
    EXPECT_FALSE(p.controller->isProbing());
    EXPECT_TRUE(p.controller->showsProbeReport());
    EXPECT_EQ(p.marker, (QList<bool>{true, false}));
    EXPECT_EQ(p.finished, 1);
    EXPECT_EQ(p.platform.capture->captureCount(), 1);
}

TEST(StealthSelfCheckProbe, FailuresAreReportedTruthfullyAndNeverAsHidden) {
    struct Case {
        const char* name;
        std::function<void(Probe&)> during;  // after the start, before the wait ends
        std::function<void(Probe&)> before;  // before the start
        bool repaint;
        StealthProbeStatus status;
        std::optional<QString> detail;  // exact, or a prefix when `prefix`
        bool prefix;
        int captures;
        bool markerShown;
    } cases[] = {
        {"another window over the marker", {}, {}, false, StealthProbeStatus::failed, QStringLiteral("marker 0%"), false,
         1, true},
        {"hidden during the check", [](Probe& p) { p.controller->hideImmediately(); }, {}, true,
         StealthProbeStatus::failed, QStringLiteral("panel not visible"), false, 0, true},
        {"dragged partly off the display", [](Probe& p) { p.controller->userMovedPanel(Point{-10, 500}); }, {}, true,
         StealthProbeStatus::failed, QStringLiteral("marker off screen"), false, 0, true},
        {"wider than the display", {}, [](Probe& p) { p.platform.screens->setDisplays(
             {platform::FakeScreens::makeDisplay(1, Rect(0, 0, 400, 600))}); }, true,
         StealthProbeStatus::failed, QStringLiteral("marker off screen"), false, 0, true},
        {"display gone during the check",
         [](Probe& p) { p.platform.screens->setDisplays({platform::FakeScreens::makeDisplay(7, Rect(0, 0, 1920, 1080))}); },
         {}, true, StealthProbeStatus::failed, QStringLiteral("display not found"), false, 0, true},
        {"capture unavailable (Wayland)", {}, [](Probe& p) { p.platform.capture->setError(ScreenCaptureError::permissionDenied); },
         true, StealthProbeStatus::permissionRequired, std::nullopt, false, 0, false},
        {"display list needs Composite", [](Probe& p) { p.platform.capture->setListError(ScreenCaptureError::permissionDenied); }, {},
         true, StealthProbeStatus::permissionRequired, QStringLiteral("screen capture is not possible"), true, 0, true},
        {"display list refused", [](Probe& p) { p.platform.capture->setListError(ScreenCaptureError::captureFailed); }, {}, true,
         StealthProbeStatus::failed, QStringLiteral("the X server refused"), true, 0, true},
        {"display not captureable", [](Probe& p) { p.platform.capture->setDisplays({}); }, {}, true,
         StealthProbeStatus::failed, QStringLiteral("display not found"), false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        if (c.before) c.before(p);
        p.controller->show();
        p.start();
        if (c.during) c.during(p);
        p.finish(c.repaint);
        ASSERT_TRUE(p.controller->probeReport());
        const StealthProbeReport r = *p.controller->probeReport();
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.status, StealthProbeStatus::hiddenInFullDisplayCapture);
        if (c.prefix) {
            ASSERT_TRUE(r.detail);
            EXPECT_TRUE(r.detail->startsWith(*c.detail)) << r.detail->toStdString();
        } else {
            EXPECT_EQ(r.detail, c.detail);
        }
        EXPECT_EQ(p.platform.capture->captureCount(), c.captures);
        EXPECT_FALSE(p.controller->showsProbeMarker());
        EXPECT_EQ(p.marker, c.markerShown ? (QList<bool>{true, false}) : QList<bool>{});
        EXPECT_FALSE(p.controller->isProbing());
        EXPECT_TRUE(p.controller->showsProbeReport());
        EXPECT_EQ(p.finished, 1);
    }
}

TEST(StealthSelfCheckProbe, AnEmptyPictureIsAFailureNotAHiddenPanel) {
    Probe p(true);
    p.controller->show();
    p.start();
    p.finish();
    ASSERT_TRUE(p.controller->probeReport());
    EXPECT_EQ(p.controller->probeReport()->status, StealthProbeStatus::failed);
    EXPECT_EQ(p.controller->probeReport()->detail, QStringLiteral("empty capture"));
    EXPECT_FALSE(p.controller->showsProbeMarker());
}

TEST(StealthSelfCheckProbe, ASecondCheckWhileOneRunsReturnsAtOnce) {
    Probe p;
    p.controller->show();
    QSignalSpy reports(p.controller.get(), &GhostNotesController::probeReportChanged);
    p.start();
    p.start();  // the first check's marker must stay on for its capture
    EXPECT_EQ(p.finished, 1);  // the second call finished at once, doing nothing
    p.finish();
    EXPECT_EQ(p.finished, 2);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(p.platform.capture->captureCount(), 1);
    EXPECT_EQ(p.controller->probeReport()->status, StealthProbeStatus::visibleInFullDisplayCapture);
    EXPECT_EQ(p.marker, (QList<bool>{true, false}));
}

TEST(StealthSelfCheckProbe, AHiddenOrNeverShownPanelChangesNothing) {
    for (bool everShown : {false, true}) {
        SCOPED_TRACE(everShown);
        Probe p;
        if (everShown) {
            p.controller->show();
            p.controller->hideImmediately();
        }
        p.start();
        p.finish();
        EXPECT_EQ(p.finished, 1);
        EXPECT_FALSE(p.controller->probeReport());
        EXPECT_FALSE(p.controller->showsProbeReport());
        EXPECT_FALSE(p.controller->isProbing());
        EXPECT_TRUE(p.marker.isEmpty());
    }
}

TEST(StealthSelfCheckProbe, MarkerShareCountsMagentaPixels) {
    struct Case {
        const char* name;
        QSize size;
        int magenta;      // the first n pixels magenta, the rest grey
        QRgb magentaPixel;
        double share;
    } cases[] = {
        {"5 of 256", {16, 16}, 5, qRgb(255, 0, 255), 5.0 / 256},
        {"all", {16, 16}, 256, qRgb(255, 0, 255), 1.0},
        {"red 190 does not count", {16, 16}, 256, qRgb(190, 0, 255), 0.0},
        {"red 191, green 89, blue 191 counts", {16, 16}, 256, qRgb(191, 89, 191), 1.0},
        {"green 90 does not count", {16, 16}, 256, qRgb(255, 90, 255), 0.0},
        {"empty image", {0, 16}, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img(c.size, QImage::Format_RGB32);
        img.fill(QColor(128, 128, 128));
        for (int i = 0; i < c.magenta; ++i) img.setPixel(i % c.size.width(), i / c.size.width(), c.magentaPixel);
        EXPECT_DOUBLE_EQ(StealthSelfCheckProbe::markerShare(img), c.share);
    }
    EXPECT_EQ(QString::asprintf("marker %.0f%%", 5.0 / 256 * 100), QStringLiteral("marker 2%"));
    EXPECT_EQ(StealthSelfCheckProbe::markerShare(QImage()), 0.0);
}

TEST(StealthSelfCheckProbe, SampleSquareSitsUnderTheMarkersTopLeft) {
    EXPECT_EQ(StealthSelfCheckProbe::sampleRect(Rect(100, 200, 420, 160)), Rect(102, 338, 16, 16));
    const QList<platform::DisplayInfo> displays = {platform::FakeScreens::makeDisplay(1, Rect(0, 0, 1000, 800)),
                                                   platform::FakeScreens::makeDisplay(2, Rect(1000, 0, 1000, 800))};
    EXPECT_EQ(StealthSelfCheckProbe::displayFor(displays, Rect(900, 10, 420, 160))->id, 2u);  // mostly on the second
    EXPECT_EQ(StealthSelfCheckProbe::displayFor(displays, Rect(700, 10, 420, 160))->id, 1u);
    EXPECT_FALSE(StealthSelfCheckProbe::displayFor(displays, Rect(-900, 10, 420, 160)));
}

}  // namespace
}  // namespace qv
