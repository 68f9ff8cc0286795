#pragma once

// A shield coordinator over the real engines on the in-memory platform (manual clock), with a
// fresh settings folder and real files: the settings store and the user's Do Not Disturb scripts
// in <folder>/shortcuts. Tests prepare the platform, then build().

#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/PermissionCenter.h"
#include "Quillvane/ShieldCoordinator.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace qv::testrig {

struct CoordinatorRig {
    QTemporaryDir dir;
    platform::FakePlatform fake{dir.path()};
    platform::FakeHotKeys hotKeys;
    platform::FakeKeyTap keyTap;
    platform::FakeAccessibility accessibility;
    std::optional<Date> confirmationDate;
    // Called each time the accessibility bus is asked about (another process on the real system).
    std::function<void()> onAccessibilityAsked;
    PermissionCenter permissions{[this] {
        PermissionCenter::Sources s;
        s.capture = fake.capture.get();
        s.screens = fake.screens.get();
        s.accessibilityEnabled = [this](std::function<void(bool)> answer) {
            if (onAccessibilityAsked) onAccessibilityAsked();
            answer(true);
        };
        s.inputMonitoringAvailable = [this] { return keyTap.hasInputMonitoring(); };
        s.loadConfirmationDate = [this] { return confirmationDate; };
        s.storeConfirmationDate = [this](std::optional<Date> d) { confirmationDate = d; };
        return s;
    }()};
    std::unique_ptr<ShieldCoordinator> coordinator;
    // Set before build(): the recogniser in place of the platform's (the real Tesseract).
    platform::TextRecognitionFactory recognition;

    QString shortcutsFolder() const { return QDir(dir.path()).filePath(QStringLiteral("shortcuts")); }

    void build() {
        ShieldCoordinator::Dependencies d;
        d.services = fake.services();
        if (recognition) d.services.recognition = recognition;
        d.hotKeys = &hotKeys;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(shortcutsFolder());
        d.keyTap = &keyTap;
        d.accessibility = &accessibility;
        d.permissionCenter = &permissions;
        d.settingsDirectory = dir.path();
        coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
        coordinator->start();
    }
};

}  // namespace qv::testrig
