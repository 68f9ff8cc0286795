#include "X11TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPalette>
#include <QTest>
#include <QThread>

#include <cstdlib>

namespace qv::x11test {

HelperWindow::~HelperWindow() { stop(); }

bool HelperWindow::start(const QStringList& arguments) {
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral(QV_TEXT_WINDOW));
    m_process->setArguments(arguments);
    m_process->start();
    if (!m_process->waitForStarted(10000)) return false;
    QByteArray pending;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (m_process->state() != QProcess::Running) break;
            continue;
        }
        pending += m_process->readAllStandardOutput();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.isEmpty()) continue;
            if (f[0] == QLatin1String("ready")) return true;
            if (f[0] == QLatin1String("window") && f.size() == 6) {
                m_windowId = f[1].toUInt();
                m_client = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
            } else if (f[0] == QLatin1String("line") && f.size() == 6) {
                m_lines.append(QRectF(f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble()));
            } else if (f[0] == QLatin1String("mark") && f.size() == 11) {
                m_marks.append(Mark{f[1].toInt(), f[2].toInt(),
                                    QRectF(f[3].toDouble(), f[4].toDouble(), f[5].toDouble(), f[6].toDouble()),
                                    QRectF(f[7].toDouble(), f[8].toDouble(), f[9].toDouble(), f[10].toDouble())});
            }
        }
    }
    m_stderr = QString::fromUtf8(m_process->readAllStandardError());
    return false;
}

void HelperWindow::stop() {
    if (!m_process) return;
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(2000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
}

QString rectArg(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

std::unique_ptr<QWidget> showOwnWindow(const QRect& rootRect, const QColor& colour, bool bypassWindowManager) {
    auto w = std::make_unique<QWidget>();
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (bypassWindowManager) flags |= Qt::X11BypassWindowManagerHint;
    w->setWindowFlags(flags);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setGeometry(rootRect);
    w->show();
    w->raise();
    (void)QTest::qWaitForWindowExposed(w.get(), 5000);
    return w;
}

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

bool colourNear(QRgb pixel, const QColor& expected, int tolerance) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

}  // namespace qv::x11test
