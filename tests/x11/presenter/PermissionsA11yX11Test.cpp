// The Accessibility row follows the desktop's accessibility bus (org.a11y.Status.IsEnabled), and
// "Allow…" switches it on.
#include "X11TestSupport.h"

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
    s.accessibilityEnabled = PermissionCenter::accessibilityBusEnabled;
    s.enableAccessibility = PermissionCenter::enableAccessibilityBus;
    PermissionCenter center(std::move(s));

    setBusEnabled(false);
    EXPECT_FALSE(center.snapshot().accessibility);
    EXPECT_TRUE(center.request(PermissionKind::accessibility));
    EXPECT_TRUE(center.snapshot().accessibility);
    setBusEnabled(false);
    EXPECT_FALSE(center.snapshot().accessibility);
    setBusEnabled(true);
    EXPECT_TRUE(center.snapshot().accessibility);
}
