#include "Quillvane/PermissionCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace qv {

bool PermissionSnapshot::granted(PermissionKind kind) const {
    switch (kind) {
    case PermissionKind::screenRecording: return screenRecording;
    case PermissionKind::accessibility: return accessibility;
    case PermissionKind::inputMonitoring: return inputMonitoring;
    }
    return false;
}

PermissionCenter::PermissionCenter(Sources sources) : m_sources(std::move(sources)) {}

bool PermissionCenter::probeScreenRecording() {
    return m_sources.capture && !m_sources.capture->canCapture();
}

PermissionSnapshot PermissionCenter::snapshot() {
    return PermissionSnapshot{
        probeScreenRecording(),
        m_sources.accessibilityEnabled && m_sources.accessibilityEnabled(),
        m_sources.inputMonitoringAvailable && m_sources.inputMonitoringAvailable(),
    };
}

bool PermissionCenter::request(PermissionKind kind) {
    if (kind == PermissionKind::accessibility) {
        if (m_sources.accessibilityEnabled && m_sources.accessibilityEnabled()) return true;
        return m_sources.enableAccessibility && m_sources.enableAccessibility();
    }
    return snapshot().granted(kind);
}

std::optional<Date> PermissionCenter::storedConfirmationDate() const {
    return m_sources.loadConfirmationDate ? m_sources.loadConfirmationDate() : std::nullopt;
}

void PermissionCenter::confirmScreenCapture(std::function<void(std::optional<Date>)> done) {
    std::optional<Date> result;
    if (m_sources.capture && m_sources.screens && !m_sources.capture->canCapture()) {
        if (const std::optional<platform::DisplayInfo> display = m_sources.screens->primary()) {
            const Rect& f = display->frame;
            const Rect square{f.origin.x, f.origin.y + f.size.height - 16, 16, 16};
            const platform::CaptureResult shot = m_sources.capture->captureRect(square);
            if (shot.ok()) result = qv::now();  // the picture itself is dropped
        }
    }
    if (m_sources.storeConfirmationDate) m_sources.storeConfirmationDate(result);
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [alive, done = std::move(done), result] {
        if (!alive.expired() && done) done(result);
    });
}

namespace {

QDBusMessage accessibilityStatusCall(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    return call;
}

}  // namespace

bool PermissionCenter::accessibilityBusEnabled() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Asked on the way to the shield: a silent bus may hold it up this long at most.
    const QDBusMessage reply = bus.call(accessibilityStatusCall(QStringLiteral("Get")), QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool PermissionCenter::enableAccessibilityBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage set = accessibilityStatusCall(QStringLiteral("Set"));
    set << QVariant::fromValue(QDBusVariant(true));
    bus.call(set, QDBus::Block, 1000);
    return accessibilityBusEnabled();
}

QStringList PermissionCenter::relaunchArguments(qint64 pid, const QString& executable) {
    return {QStringLiteral("-c"),
            QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\""),
            QStringLiteral("_"), QString::number(pid), executable};
}

bool PermissionCenter::relaunch() {
    const QString exe = m_sources.executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_sources.executable;
    QProcess waiter;
    waiter.setProgram(QStringLiteral("/bin/sh"));
    waiter.setArguments(relaunchArguments(QCoreApplication::applicationPid(), exe));
    waiter.setStandardInputFile(QProcess::nullDevice());
    waiter.setStandardOutputFile(QProcess::nullDevice());
    waiter.setStandardErrorFile(QProcess::nullDevice());
    const bool started = waiter.startDetached();
    if (m_sources.quit) m_sources.quit();
    return started;
}

bool PermissionCenter::revealInFileManager() {
    const QString exe = m_sources.executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_sources.executable;
    const QUrl url = QUrl::fromLocalFile(exe);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(exe).absolutePath()));
}

}  // namespace qv
