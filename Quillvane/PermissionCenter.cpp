#include "Quillvane/PermissionCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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
    askAccessibility();
    return PermissionSnapshot{
        probeScreenRecording(),
        m_accessibility.value_or(false),
        m_sources.inputMonitoringAvailable && m_sources.inputMonitoringAvailable(),
    };
}

void PermissionCenter::askAccessibility() {
    if (m_asking || !m_sources.accessibilityEnabled) return;
    m_asking = true;
    std::weak_ptr<bool> alive = m_alive;
    m_inSource = true;
    m_sources.accessibilityEnabled([this, alive](bool on) {
        if (alive.expired()) return;
        accessibilityAnswered(on);
        m_asking = false;  // only now: whoever the answer is announced to reads it without asking again
    });
    m_inSource = false;
}

void PermissionCenter::accessibilityAnswered(bool on) {
    const bool changed = m_accessibility != on;
    m_accessibility = on;
    if (changed && !m_inSource && m_changed) m_changed();
}

void PermissionCenter::request(PermissionKind kind) {
    if (kind != PermissionKind::accessibility || !m_sources.enableAccessibility) return;
    std::weak_ptr<bool> alive = m_alive;
    m_sources.enableAccessibility([this, alive](bool on) {
        if (!alive.expired()) accessibilityAnswered(on);
    });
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

void PermissionCenter::revealInFileManager() {
    const QString exe = m_sources.executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_sources.executable;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(exe).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(exe).toString()} << QString();
    // Asked without waiting; the folder opens instead when no file manager takes it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    std::weak_ptr<bool> alive = m_alive;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [alive, folder](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!alive.expired() && w->isError()) QDesktopServices::openUrl(folder);
    });
}

}  // namespace qv
