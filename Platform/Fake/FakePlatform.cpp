#include "Platform/Fake/FakePlatform.h"

#include "Platform/Tesseract/TesseractRecognitionFactory.h"

namespace qv::platform {

FakePlatform::FakePlatform(const QString& settingsDirectory)
    : clock(std::make_shared<ManualClock>()),
      environment(std::make_shared<FakeEnvironment>(settingsDirectory, QStringList{QStringLiteral("en-US")})),
      screens(std::make_shared<FakeScreens>()),
      windows(std::make_shared<FakeWindows>()),
      panels(std::make_shared<FakePanels>(screens.get())),
      timers(std::make_shared<FakeTimers>(clock.get())),
      pointer(std::make_shared<FakePointer>()),
      capture(std::make_shared<FakeScreenCapture>()),
      keyTap(std::make_shared<FakeKeyTap>()),
      accessibility(std::make_shared<FakeAccessibility>()),
      desktopPicture(std::make_shared<FakeDesktopPicture>()),
      systemEvents(std::make_shared<FakeSystemEvents>()),
      applications(std::make_shared<FakeApplications>()),
      userDefaults(std::make_shared<FakeUserDefaults>()),
      shortcuts(std::make_shared<FakeUserShortcuts>()) {
    const DisplayInfo main = FakeScreens::makeDisplay(1, Rect(0, 0, 1920, 1080));
    screens->setDisplays({main});
    capture->setDisplays({main});
}

PlatformServices FakePlatform::services() const {
    PlatformServices s;
    s.environment = environment;
    s.screens = screens;
    s.windows = windows;
    s.panels = panels;
    s.timers = timers;
    s.pointer = pointer;
    s.capture = capture;
    s.keyTap = keyTap;
    s.accessibility = accessibility;
    s.desktopPicture = desktopPicture;
    s.systemEvents = systemEvents;
    s.applications = applications;
    s.userDefaults = userDefaults;
    s.shortcuts = shortcuts;
    s.recognition = tesseractRecognitionFactory();  // the real recogniser: only the screen is faked
    return s;
}

}  // namespace qv::platform
