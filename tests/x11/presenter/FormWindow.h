#pragma once

// The qv_password_form helper: another application with a plain and a password text field.

#include "X11TestSupport.h"

#include <QProcess>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace qv::x11test {

class FormWindow {
public:
    ~FormWindow() { stop(); }
    // Starts the helper and waits (up to 15 s) for it to report its fields.
    bool start(QPoint at = QPoint(200, 200)) {
        m_process = std::make_unique<QProcess>();
        m_process->start(QStringLiteral(QV_PASSWORD_FORM), {QStringLiteral("--at"),
                                                             QStringLiteral("%1,%2").arg(at.x()).arg(at.y())});
        if (!m_process->waitForStarted(10000)) return false;
        QByteArray pending;
        while (m_process->waitForReadyRead(15000)) {
            pending += m_process->readAllStandardOutput();
            for (const QByteArray& line : pending.split('\n')) {
                const QList<QByteArray> f = line.trimmed().split(' ');
                if (f.value(0) == "ready") return true;
                if (f.size() == 6 && f[0] == "field") {
                    const QRect r(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
                    (f[1] == "password" ? m_password : m_plain) = r;
                }
            }
        }
        return false;
    }
    void stop() {
        if (!m_process) return;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
        m_process.reset();
    }
    // Clicks into a field until `judged` holds. The helper's accessibility bridge and the
    // registry learn of listeners a moment after they start: a focus change before that goes
    // unreported, so the focus is moved away and back again until one is seen.
    template <typename Click, typename Judged>
    bool focus(const QRect& field, Click click, Judged judged) {
        const QRect other = field == m_plain ? m_password : m_plain;
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (attempt > 0) click(other.center());
            click(field.center());
            if (waitUntil(judged, 5000)) return true;
        }
        return false;
    }
    std::int32_t pid() const { return m_process ? std::int32_t(m_process->processId()) : 0; }
    QString title() const { return QStringLiteral("Sign in"); }
    QRect plainField() const { return m_plain; }
    QRect passwordField() const { return m_password; }

private:
    std::unique_ptr<QProcess> m_process;
    QRect m_plain, m_password;
};

}  // namespace qv::x11test
