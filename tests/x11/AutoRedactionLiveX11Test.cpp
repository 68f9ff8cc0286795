// Auto-redaction end to end on a real X server: capture without our windows, Tesseract, the
// detector, the tracker and real mask panels. Live guard masks a secret printed on a still
// screen, keeps the mask up while a line beside it changes every second, and removes it when the
// secret is cleared; stop() during a scan leaves no automatic mask; on demand, bringing a window
// with a secret to the front masks it.
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "X11TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::x11test;

namespace {

const QString kSecretLine = QStringLiteral("export GITHUB_TOKEN=[[ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE]]");

struct LiveRig {
    std::optional<platform::PlatformServices> services = platform::makeX11Platform();
    std::unique_ptr<MaskOverlayManager> manager;
    std::unique_ptr<AutoRedactionController> controller;
    double H = 0;

    LiveRig() {
        if (!services) return;
        H = services->screens->primary()->frame.height();
        manager = std::make_unique<MaskOverlayManager>(*services);
        controller = std::make_unique<AutoRedactionController>(*manager, *services);
    }
    Rect design(const QRectF& r) const { return Rect(r.x(), H - r.y() - r.height(), r.width(), r.height()); }
    // The automatic mask shown over the ink, if any.
    const PrivacyMask* maskOver(const Rect& ink) const {
        for (const PrivacyMask& m : manager->masks()) {
            if (m.source != MaskSource::autoOCR) continue;
            PrivacyMaskWindow* w = manager->window(m.id);
            if (w && w->isVisible() && services->panels->frame(w).contains(ink)) return &m;
        }
        return nullptr;
    }
    bool idle() const { return controller->lastScanAt().has_value() && !controller->isScanning(); }
};

// A window of another process with a few lines at 16 px; line 2 is the secret's line, which
// starts empty (its place is learnt from a first start with the secret shown).
struct SecretWindow {
    HelperWindow window;
    Rect ink;  // design coordinates of the secret's ink

    bool start(const LiveRig& rig, const QRect& rect, bool secretShown) {
        const QStringList args{"--rect", rectArg(rect), "--font", "DejaVu Sans Mono", "--px", "16", "--frameless",
                               "--line", "Release checklist for Thursday", "--line", "", "--line", kSecretLine,
                               "--line", "", "--line", "Clock 10:00:00"};
        if (!window.start(args) || window.marks().size() != 1) return false;
        ink = rig.design(window.marks()[0].ink);
        return secretShown || window.command(QStringLiteral("clear-line 2"));
    }
};

}  // namespace

TEST(LiveGuardX11, MasksASecretKeepsItWhileTheScreenChangesAndLetsGo) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    SecretWindow app;
    ASSERT_TRUE(app.start(rig, QRect(200, 150, 1100, 400), false));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));
    EXPECT_EQ(rig.manager->autoCount(), 0);

    // The secret appears on a still screen.
    ASSERT_TRUE(app.window.command(QStringLiteral("set-line 2 ") + kSecretLine));
    ASSERT_TRUE(waitUntil([&] { return rig.maskOver(app.ink) != nullptr; }, 30000)) << "no mask over the secret";

    // A line beside it changes every second for 15 s: the mask is never absent.
    QElapsedTimer clock;
    clock.start();
    int samples = 0, absent = 0, second = 0;
    while (clock.elapsed() < 15000) {
        if (clock.elapsed() / 1000 >= second) {
            ASSERT_TRUE(app.window.command(QStringLiteral("set-line 4 Clock 10:00:%1").arg(second, 2, 10, QLatin1Char('0'))));
            ++second;
        }
        waitUntil([] { return false; }, 100);
        ++samples;
        if (!rig.maskOver(app.ink)) ++absent;
    }
    EXPECT_GE(samples, 100);
    EXPECT_EQ(absent, 0) << "the mask was absent in " << absent << " of " << samples << " samples";

    // The secret is cleared: its mask goes.
    ASSERT_TRUE(app.window.command(QStringLiteral("clear-line 2")));
    EXPECT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 0; }, 30000));
    rig.controller->stop();
}

TEST(LiveGuardX11, StopDuringAScanLeavesNoAutomaticMask) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    SecretWindow app;
    ASSERT_TRUE(app.start(rig, QRect(200, 150, 1100, 400), true));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->isScanning(); }, 10000));
    rig.controller->stop();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->scansInFlight() == 0; }, 60000));
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(rig.manager->autoCount(), 0);
    EXPECT_EQ(rig.maskOver(app.ink), nullptr);
}

TEST(OnDemandX11, BringingAWindowWithASecretToTheFrontMasksIt) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    SecretWindow secret;
    ASSERT_TRUE(secret.start(rig, QRect(200, 150, 1100, 400), true));
    HelperWindow cover;  // another application over it, in front
    ASSERT_TRUE(cover.start({"--rect", rectArg(QRect(150, 100, 1200, 500)), "--frameless", "--line", "Agenda"}));
    ASSERT_TRUE(cover.command("raise"));
    ASSERT_TRUE(waitUntil([&] {
        return rig.services->windows->activeProcess() == std::optional<platform::ProcessId>(platform::ProcessId(cover.pid()));
    }));
    rig.controller->start(AutoRedactionMode::onDemand, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));
    EXPECT_EQ(rig.manager->autoCount(), 0);  // the secret is hidden behind the cover

    ASSERT_TRUE(secret.window.command("raise"));
    EXPECT_TRUE(waitUntil([&] { return rig.maskOver(secret.ink) != nullptr; }, 30000));
    rig.controller->stop();
    EXPECT_EQ(rig.manager->autoCount(), 0);
}
