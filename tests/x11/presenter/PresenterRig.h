#pragma once

// The presenter toolkit on the real X11 platform, with XTest input and a probe connection.

#include "InputDriver.h"
#include "X11TestSupport.h"

#include "Platform/PlatformServices.h"
#include "Platform/X11/X11KeyTap.h"
#include "Platform/X11/X11RawInput.h"
#include "Platform/X11/X11Platform.h"
#include "SpotlightEngine/KeystrokeHUD.h"
#include "SpotlightEngine/PresenterOverlays.h"
#include "SpotlightEngine/PresenterToolkitController.h"

#include <QProcess>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv::x11test {

struct PresenterRig {
    std::optional<platform::PlatformServices> services;
    std::unique_ptr<InputDriver> input;
    std::unique_ptr<PresenterToolkitController> controller;
    int stateChanges = 0;

    // False (and the test should stop) without an X server.
    bool start() {
        services = platform::makeX11Platform();
        input = InputDriver::open();
        if (!services || !input) return false;
        controller = std::make_unique<PresenterToolkitController>(PresenterPlatform{
            services->screens.get(), services->panels.get(), services->timers.get(), services->pointer.get(),
            services->keyTap.get(), services->accessibility.get(), {}, services->windows.get()});
        controller->onStateChange = [this] { ++stateChanges; };
        return true;
    }

    void setConfig(bool shortcutsOnly) {
        SpotlightConfig c = controller->config();
        c.keystrokeModifiersOnly = shortcutsOnly;
        controller->setConfig(c);
    }

    QStringList shown() const {
        QStringList out;
        if (!controller->hud()) return out;
        for (const auto& e : controller->hud()->model()->entries()) out << e.displayText();
        return out;
    }
    // Whether the display is shown as far as this process knows (hidden at once by a clear; the
    // server unmaps it a moment later).
    bool hudShown() const { return controller->hud() && controller->hud()->isVisible(); }
    bool hudViewable() const {
        return controller->hud() && input->viewable(std::uint32_t(controller->hud()->winId()));
    }
    // The overlay of the display with that id, or null.
    PresenterOverlayWindow* overlay(std::uint32_t display) const {
        const auto it = controller->overlays().find(display);
        return it == controller->overlays().end() ? nullptr : it->second.get();
    }
};

// Splits the one Xvfb screen into two RandR monitors side by side, 960 × 1080 each: the left one
// takes over the screen's output, the right one has none.
inline bool runXrandr(const QStringList& arguments) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("xrandr"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
inline bool twoMonitors() {
    return runXrandr({QStringLiteral("--setmonitor"), QStringLiteral("qv-left"), QStringLiteral("960/254x1080/286+0+0"),
                      QStringLiteral("screen")}) &&
           runXrandr({QStringLiteral("--setmonitor"), QStringLiteral("qv-right"),
                      QStringLiteral("960/254x1080/286+960+0"), QStringLiteral("none")});
}
inline bool removeRightMonitor() { return runXrandr({QStringLiteral("--delmonitor"), QStringLiteral("qv-right")}); }
// Gives the screen back its one monitor when the test ends.
struct OneMonitorAtExit {
    ~OneMonitorAtExit() {
        runXrandr({QStringLiteral("--delmonitor"), QStringLiteral("qv-right")});
        runXrandr({QStringLiteral("--delmonitor"), QStringLiteral("qv-left")});
    }
};

// A listener on the same raw key input as the tap, after it and blind to locks: once it has seen
// a marker key, every key sent before the marker has been through the tap.
struct KeyWitness {
    std::shared_ptr<platform::x11::RawInput> input = platform::x11::RawInput::shared();
    QMetaObject::Connection connection;
    bool seen = false;
    bool start() {
        if (!input) return false;
        input->wantKeys(true);
        connection = QObject::connect(input.get(), &platform::x11::RawInput::keyPressed,
                                      [this](const platform::TranslatedKey& k) {
                                          if (k.keyCode == 12 && k.modifiers == platform::HeldModifiers{}) seen = true;  // "q"
                                      });
        return true;
    }
    ~KeyWitness() {
        QObject::disconnect(connection);
        if (input && connection) input->wantKeys(false);
    }
    bool flush(InputDriver& driver) {
        seen = false;
        driver.chord({0x71 /* q */});
        return waitUntil([&] { return seen; });
    }
};

}  // namespace qv::x11test
