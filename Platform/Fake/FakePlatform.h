#pragma once

// The whole platform in memory, for tests: every fake of the layer, tied together (the panels
// convert frames through the fake displays; the timers move the manual clock), and the same
// bundle the application gets, made of these fakes.

#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeDesktopPicture.h"
#include "Platform/Fake/FakeApplications.h"
#include "Platform/Fake/FakeEnvironment.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePanels.h"
#include "Platform/Fake/FakePointer.h"
#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Fake/FakeScreens.h"
#include "Platform/Fake/FakeSystemEvents.h"
#include "Platform/Fake/FakeTimers.h"
#include "Platform/Fake/FakeUserDefaults.h"
#include "Platform/Fake/FakeUserShortcuts.h"
#include "Platform/Fake/FakeWindows.h"
#include "Platform/PlatformServices.h"
#include "QuillvaneModels/Clock.h"

#include <memory>

namespace qv::platform {

struct FakePlatform {
    // One 1920 × 1080 point display (id 1) unless the test changes it; the settings folder is
    // `settingsDirectory` with English as the language.
    explicit FakePlatform(const QString& settingsDirectory = QString());

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FakeEnvironment> environment;
    std::shared_ptr<FakeScreens> screens;
    std::shared_ptr<FakeWindows> windows;
    std::shared_ptr<FakePanels> panels;
    std::shared_ptr<FakeTimers> timers;
    std::shared_ptr<FakePointer> pointer;
    std::shared_ptr<FakeScreenCapture> capture;
    std::shared_ptr<FakeKeyTap> keyTap;
    std::shared_ptr<FakeAccessibility> accessibility;
    std::shared_ptr<FakeDesktopPicture> desktopPicture;
    std::shared_ptr<FakeSystemEvents> systemEvents;
    std::shared_ptr<FakeApplications> applications;
    std::shared_ptr<FakeUserDefaults> userDefaults;
    std::shared_ptr<FakeUserShortcuts> shortcuts;

    // The bundle, with the real Tesseract recogniser (tests of reading need real text read).
    PlatformServices services() const;
    // Advances the timers and the clock together.
    void advance(double seconds) { timers->advance(seconds); }
};

}  // namespace qv::platform
