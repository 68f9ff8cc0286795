#pragma once

// A private D-Bus daemon for one test, and stand-in services on it (tests/x11/helpers/
// DBusStandIn.cpp), so code that talks to xfconf or logind runs against real D-Bus traffic
// without touching the machine's session or system bus. The bus starts no service on demand
// (tests/x11/session-bus.conf): only what the test starts answers on it.

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>

namespace qv::x11test {

class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"), daemonArguments());
        if (!m_daemon.waitForStarted(10000)) return;
        if (!QTest::qWaitFor([&] { return m_daemon.canReadLine(); }, 10000)) return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty()) return;
        m_name = QStringLiteral("qv-test-bus-%1").arg(quintptr(this));
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name));
    }
    ~PrivateBus() {
        for (auto& p : m_standIns) {
            p->closeWriteChannel();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(3000);
        }
        m_standIns.clear();
        if (m_connection) QDBusConnection::disconnectFromBus(m_name);
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The arguments of a dbus-daemon that prints its address on its standard output.
    static QStringList daemonArguments() {
        return {QStringLiteral("--config-file=" QV_SOURCE_DIR "/tests/x11/session-bus.conf"), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:tmpdir=/tmp"),
                QStringLiteral("--print-address=1")};
    }

    bool isUp() const { return m_connection && m_connection->isConnected(); }
    QDBusConnection connection() const { return *m_connection; }
    QString address() const { return m_address; }

    // Starts a stand-in (arguments after the address) and waits until it owns its name.
    QProcess* startStandIn(const QStringList& arguments) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QStringLiteral(QV_DBUS_STANDIN), QStringList{m_address} + arguments);
        if (!p->waitForStarted(10000)) return nullptr;
        if (!QTest::qWaitFor([&] { return p->canReadLine(); }, 10000)) return nullptr;
        if (p->readLine().trimmed() != "ready") return nullptr;
        m_standIns.push_back(std::move(p));
        return m_standIns.back().get();
    }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    std::unique_ptr<QDBusConnection> m_connection;
    std::vector<std::unique_ptr<QProcess>> m_standIns;
};

}  // namespace qv::x11test
