#pragma once

// The whole platform layer in one bundle: the program's entry builds the real one (X11, and
// Tesseract for text recognition) and the application hands each engine the interfaces it
// needs; tests build the fake one (Platform/Fake/FakePlatform.h, a library only tests and
// benches link). Add a field here when a new interface joins the layer.

#include "Platform/Accessibility.h"
#include "Platform/DesktopPicture.h"
#include "Platform/Applications.h"
#include "Platform/Environment.h"
#include "Platform/KeyTap.h"
#include "Platform/Panels.h"
#include "Platform/Pointer.h"
#include "Platform/ScreenCapture.h"
#include "Platform/Screens.h"
#include "Platform/SystemEvents.h"
#include "Platform/TextRecognition.h"
#include "Platform/Timers.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserShortcuts.h"
#include "Platform/Windows.h"

#include <functional>
#include <memory>

namespace qv::platform {

// Makes a text recogniser; called once on each thread that recognises (an engine is not
// thread-safe).
using TextRecognitionFactory = std::function<std::unique_ptr<TextRecognition>()>;

struct PlatformServices {
    std::shared_ptr<Environment> environment;
    std::shared_ptr<Screens> screens;
    std::shared_ptr<Windows> windows;
    std::shared_ptr<Panels> panels;
    std::shared_ptr<Timers> timers;
    std::shared_ptr<Pointer> pointer;
    std::shared_ptr<ScreenCapture> capture;
    std::shared_ptr<KeyTap> keyTap;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<DesktopPicture> desktopPicture;
    std::shared_ptr<SystemEvents> systemEvents;
    std::shared_ptr<Applications> applications;
    std::shared_ptr<UserDefaults> userDefaults;  // the standard domain
    std::shared_ptr<UserShortcuts> shortcuts;    // the user's shortcut files (Do Not Disturb)
    TextRecognitionFactory recognition;          // empty: text cannot be read (the models are missing)
};

}  // namespace qv::platform
