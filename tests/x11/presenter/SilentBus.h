#pragma once

// A private bus with a service on it that takes calls and holds them unanswered until the test
// lets it answer (tests/x11/helpers/DBusStandIn.cpp, "held"), and a timer on the main thread
// whose ticks show that the thread goes on meanwhile.

#include "PrivateBus.h"
#include "X11TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QTimer>

namespace qv::x11test {

class SilentBus {
public:
    SilentBus(const QString& service, const QString& path) {
        if (m_bus.isUp()) m_service = m_bus.startStandIn({QStringLiteral("held"), service, path});
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { ++m_ticks; });
        m_ticker.start();
    }

    bool isUp() const { return m_service != nullptr; }
    QDBusConnection connection() const { return m_bus.connection(); }
    QString address() const { return m_bus.address(); }

    // Waits until the service holds a new call of `member` (one not seen by an earlier holds()),
    // and the main thread has gone on meanwhile (the ticker ran several times).
    bool holds(const QByteArray& member) {
        const int ticksBefore = m_ticks;
        const QByteArray line = "held " + member + "\n";
        return waitUntil(
            [&] {
                m_out += m_service->readAllStandardOutput();
                const qsizetype at = m_out.indexOf(line, m_seen);
                if (at < 0 || m_ticks < ticksBefore + 5) return false;
                m_seen = at + line.size();
                return true;
            },
            15000);
    }
    // Answers every call held so far with `value`, or with an error.
    bool answer(bool value) { return answerWith(value ? "true" : "false"); }
    bool answerWithError() { return answerWith("error"); }
    QByteArray output() const { return m_out; }

private:
    bool answerWith(const QByteArray& value) {
        m_service->write("answer " + value + "\n");
        return waitUntil([&] {
            m_out += m_service->readAllStandardOutput();
            const qsizetype at = m_out.indexOf("answered ", m_answered);
            if (at < 0) return false;
            m_answered = at + 1;
            return true;
        }, 15000);
    }

    PrivateBus m_bus;
    QProcess* m_service = nullptr;
    QTimer m_ticker;
    int m_ticks = 0;
    QByteArray m_out;
    qsizetype m_seen = 0;
    qsizetype m_answered = 0;
};

}  // namespace qv::x11test
