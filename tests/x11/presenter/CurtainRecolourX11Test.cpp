// The settings window over the real X11 platform: with the shield on, choosing "Solid color"
// in the Profiles pane recolours the curtain on screen at once.
#include "X11TestSupport.h"

#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/UserShortcuts.h"
#include "Platform/X11/X11Platform.h"
#include "Quillvane/ProfilesSettingsView.h"
#include "Quillvane/SettingsView.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/CurtainStyle.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::x11test;

TEST(CurtainRecolourX11, SolidColorRecoloursTheRealCurtain) {
    QTemporaryDir dir;
    std::optional<platform::PlatformServices> services = platform::makeX11Platform();
    ASSERT_TRUE(services);
    platform::FakeHotKeys hotKeys;  // the real grabs are another test's business
    {
        ShieldCoordinator::Dependencies d;
        d.services = *services;
        d.hotKeys = &hotKeys;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(dir.filePath(QStringLiteral("shortcuts")));
        d.settingsDirectory = dir.path();
        ShieldCoordinator coordinator(std::move(d));
        coordinator.start();
        coordinator.updateActiveProfile([](ShieldProfile& p) {
            p.curtainEnabled = true;
            p.curtainStyle = CurtainStyle::studioGradient(QStringLiteral("warmSand"));
            p.hideApps = false;
            p.triggerFocusShortcut = false;
            p.notificationCornerBlockerEnabled = false;
            p.autoRedactionMode = AutoRedactionMode::off;
        });
        coordinator.activateShield();

        // A point of the desktop that the settings window does not cover.
        const std::optional<platform::DisplayInfo> display = services->screens->primary();
        ASSERT_TRUE(display);
        const Rect probe(display->frame.origin.x + display->frame.size.width - 40, display->frame.origin.y + 40, 8, 8);
        const QColor solid(0x1C, 0x1F, 0x26);
        const auto curtainColour = [&]() -> std::optional<QRgb> {
            const platform::CaptureResult shot = services->capture->captureRect(probe);
            if (!shot.ok()) return std::nullopt;
            return shot.image.pixel(shot.image.width() / 2, shot.image.height() / 2);
        };
        ASSERT_TRUE(waitUntil([&] {
            const auto c = curtainColour();
            return c && !colourNear(*c, solid, 6) && qAlpha(*c) == 255 && (qRed(*c) > 60 || qGreen(*c) > 60);
        }, 10000)) << "the gradient curtain is not on screen";

        WindowRouter router(coordinator);
        installSettingsWindows(router);
        router.showSettings(SettingsTab::profiles);
        ASSERT_TRUE(waitUntil([&] { return router.settingsWindow() && router.settingsWindow()->isVisible(); }));
        auto* pane = router.settingsWindow()->findChild<ProfilesSettingsView*>();
        ASSERT_TRUE(pane);
        QComboBox* look = pane->curtainLook();
        const int solidIndex = look->findText(CurtainStyleKinds::displayName(CurtainStyleKind::solidColor));
        ASSERT_GE(solidIndex, 0);
        look->setCurrentIndex(solidIndex);  // what choosing the entry does

        EXPECT_EQ(coordinator.settings().activeProfile().curtainStyle, CurtainStyle::solidColor(QStringLiteral("#1C1F26")));
        EXPECT_TRUE(waitUntil([&] {
            const auto c = curtainColour();
            return c && colourNear(*c, solid, 6);
        }, 10000)) << "the curtain on screen did not turn to the solid colour";
        coordinator.deactivateShield();
    }
}
