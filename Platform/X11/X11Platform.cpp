#include "Platform/X11/X11Platform.h"

#include "Platform/X11/X11Accessibility.h"
#include "Platform/X11/X11Applications.h"
#include "Platform/X11/X11DesktopPicture.h"
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11KeyTap.h"
#include "Platform/X11/X11Panels.h"
#include "Platform/X11/X11Pointer.h"
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "Platform/X11/X11SystemEvents.h"
#include "Platform/X11/X11Windows.h"
#include "Platform/ReadAheadDesktopPicture.h"
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/UserDefaults.h"

#include <xcb/xcb.h>

namespace qv::platform {

DisplayAvailability x11DisplayAvailability() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return DisplayAvailability::notSet;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return failed ? DisplayAvailability::cannotOpen : DisplayAvailability::available;
}

void prepareQtX11Connection() {
    qputenv("QT_XCB_NO_MITSHM", "1");
}

std::optional<PlatformServices> makeX11Platform() {
    x11::EventSource* source = x11::EventSource::shared();
    std::shared_ptr<X11Screens> screens = X11Screens::create();
    if (!source || !screens) return std::nullopt;
    // The conversion follows the displays as they change.
    std::weak_ptr<X11Screens> weakScreens = screens;
    auto coordinates = [weakScreens] {
        const auto s = weakScreens.lock();
        return s ? s->coordinates() : RootCoordinates{};
    };
    PlatformServices p;
    p.environment = std::make_shared<SystemEnvironment>();
    p.screens = screens;
    p.windows = std::make_shared<X11Windows>(*source, coordinates);
    p.panels = std::make_shared<X11Panels>(*source, coordinates);
    p.timers = makeQtTimers();
    p.pointer = std::make_shared<X11Pointer>(*source, coordinates);
    p.capture = std::make_shared<X11ScreenCapture>();
    p.keyTap = std::make_shared<X11KeyTap>();
    p.accessibility = std::make_shared<X11Accessibility>();
    p.systemEvents = std::make_shared<X11SystemEvents>();
    // Read ahead, off the main thread: nothing is read on the way to the curtain.
    p.desktopPicture = std::make_shared<ReadAheadDesktopPicture>(std::make_shared<X11DesktopPicture>(), screens,
                                                                 p.systemEvents);
    p.applications = std::make_shared<X11Applications>(*source);
    p.userDefaults = openUserDefaults(*p.environment);
    p.shortcuts = std::make_shared<ScriptShortcuts>(ScriptShortcuts::folderFor(*p.environment));
    p.recognition = tesseractRecognitionFactory();
    return p;
}

void onX11DisplayLost(QObject* context, std::function<void()> gone) {
    if (x11::EventSource* source = x11::EventSource::shared())
        QObject::connect(source, &x11::EventSource::lost, context, std::move(gone));
}

}  // namespace qv::platform
