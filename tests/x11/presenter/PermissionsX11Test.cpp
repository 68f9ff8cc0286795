// What the permission rows read on a real X server, through the real platform: capture works and
// raw key events are there; without a session bus there is no accessibility to switch on.
#include "X11TestSupport.h"

#include "Platform/X11/X11Platform.h"
#include "Quillvane/PermissionCenter.h"

#include <gtest/gtest.h>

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
    s.accessibilityEnabled = PermissionCenter::accessibilityBusEnabled;
    s.enableAccessibility = PermissionCenter::enableAccessibilityBus;
    PermissionCenter center(std::move(s));
    EXPECT_EQ(center.snapshot(), (PermissionSnapshot{true, false, true}));
    EXPECT_FALSE(center.request(PermissionKind::accessibility)) << "nothing to switch on without a session bus";
}
