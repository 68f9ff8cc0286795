// The Accessibility row follows the desktop's accessibility bus (org.a11y.Status.IsEnabled), and
// "Allow…" switches it on.
#include "X11TestSupport.h"

#include "Platform/X11/X11AccessibilityBus.h"
#include "Quillvane/PermissionCenter.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

using namespace qv;

namespace {

void setBusEnabled(bool on) {
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
    QDBusConnection::sessionBus().call(set, QDBus::Block, 2000);
}

}  // namespace

TEST(PermissionsA11yX11, AccessibilityFollowsTheBusAndAllowSwitchesItOn) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    PermissionCenter::Sources s;
    s.accessibilityEnabled = [](std::function<void(bool)> answer) {
        platform::askAccessibilityEnabled(QDBusConnection::sessionBus(), nullptr, std::move(answer));
    };
    s.enableAccessibility = [](std::function<void(bool)> answer) {
        platform::enableAccessibility(QDBusConnection::sessionBus(), nullptr, std::move(answer));
    };
    PermissionCenter center(std::move(s));
    // Asks until the answer shows, as the permission poll does.
    const auto reads = [&](bool on) { return x11test::waitUntil([&] { return center.snapshot().accessibility == on; }, 10000); };

    setBusEnabled(false);
    EXPECT_TRUE(reads(false));
    center.request(PermissionKind::accessibility);
    EXPECT_TRUE(reads(true));
    setBusEnabled(false);
    EXPECT_TRUE(reads(false));
    setBusEnabled(true);
    EXPECT_TRUE(reads(true));
}
