// What the permission rows read on a real X server, through the real platform: capture works and
// raw key events are there; without a session bus there is no accessibility to switch on.
#include "X11TestSupport.h"

#include "Platform/X11/X11AccessibilityBus.h"
#include "Platform/X11/X11Platform.h"
#include "Quillvane/PermissionCenter.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

using namespace qv;

TEST(PermissionsX11, CaptureAndKeyboardReadAllowedAndAccessibilityNeedsItsBus) {
    std::optional<platform::PlatformServices> services = platform::makeX11Platform();
    ASSERT_TRUE(services);
    ASSERT_TRUE(services->keyTap);
    PermissionCenter::Sources s;
    s.capture = services->capture.get();
    s.screens = services->screens.get();
    platform::KeyTap* keyTap = services->keyTap.get();
    s.inputMonitoringAvailable = [keyTap] { return keyTap->hasInputMonitoring(); };
    s.accessibilityEnabled = [](std::function<void(bool)> answer) {
        platform::askAccessibilityEnabled(QDBusConnection::sessionBus(), nullptr, std::move(answer));
    };
    s.enableAccessibility = [](std::function<void(bool)> answer) {
        platform::enableAccessibility(QDBusConnection::sessionBus(), nullptr, std::move(answer));
    };
    PermissionCenter center(std::move(s));
    int answers = 0;
    center.setOnChange([&] { ++answers; });
    EXPECT_EQ(center.snapshot(), (PermissionSnapshot{true, false, true}));
    center.request(PermissionKind::accessibility);
    // Nothing to switch on without a session bus: the answer is "off".
    ASSERT_TRUE(x11test::waitUntil([&] { return answers > 0; }, 10000));
    EXPECT_EQ(center.snapshot(), (PermissionSnapshot{true, false, true}));
}
