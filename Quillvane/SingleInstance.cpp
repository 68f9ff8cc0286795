#include "Quillvane/SingleInstance.h"

#include "Platform/Environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace qv {
namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
// The running copy's answer once it has taken the request.
const QByteArray kTaken = QByteArrayLiteral("ok\n");
const QString kName = QStringLiteral("app.quillvane.Quillvane");

}  // namespace

QString SingleInstance::defaultRuntimeDirectory() { return platform::privateRuntimeDirectory(); }

SingleInstance::SingleInstance(QString runtimeDirectory, QObject* parent)
    : QObject(parent),
      m_directory(runtimeDirectory.isEmpty() ? defaultRuntimeDirectory() : std::move(runtimeDirectory)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const { return QDir(m_directory).filePath(kName + QStringLiteral(".lock")); }
QString SingleInstance::socketPath() const { return QDir(m_directory).filePath(kName + QStringLiteral(".socket")); }

SingleInstance::Role SingleInstance::start() {
    if (m_directory.isEmpty()) {
        // No private folder to meet in: run, but without the reopen road.
        qWarning("Quillvane: no private runtime folder; a second launch cannot reach this one");
        return Role::primary;
    }
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process is gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // Connections beyond these wait in the system's queue and use none of our descriptors.
        m_server->setMaxPendingConnections(kMaxConnections);
        QLocalServer::removeServer(socketPath());  // left by a copy that died
        if (!m_server->listen(socketPath())) return Role::primary;  // runs, just cannot be reopened
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
        return Role::primary;
    }
    m_lock.reset();

    // The running copy may still be starting, or busy with other connections: ask until it says
    // it has taken the request. Bytes written are not enough: a busy copy drops connections unread.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kAskFor.count()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(kReopen);
            if (socket.waitForBytesWritten(1000)) {
                QByteArray answer;
                while (answer.size() < kTaken.size() && socket.waitForReadyRead(1000))
                    answer += socket.read(kTaken.size() - answer.size());
                if (answer == kTaken) return Role::secondary;
            }
            socket.abort();
        }
        QThread::msleep(100);
    }
    return Role::failed;
}

void SingleInstance::readRequest() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QPointer<SingleInstance> self(this);
        // Answers the request (and only it) once its bytes are all there; false while they are not.
        auto take = [self, socket]() {
            if (socket->bytesAvailable() < kReopen.size()) return false;
            const QByteArray request = socket->read(kReopen.size());
            const bool more = socket->bytesAvailable() > 0;
            const bool reopen = request == kReopen && !more;
            if (reopen) {
                socket->write(kTaken);
                socket->flush();
            }
            socket->abort();
            socket->deleteLater();
            if (self && reopen && self->onReopen) self->onReopen();
            return true;
        };
        if (m_connections >= kMaxConnections) {
            // Enough open already. A request that has arrived whole is still answered; anything
            // else is dropped, and its sender asks again. What has arrived is still in the system's
            // buffer (a socket just taken has read nothing yet): read it without waiting.
            socket->waitForReadyRead(0);
            if (!take()) {
                socket->abort();
                socket->deleteLater();
            }
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [self] {
            if (self) --self->m_connections;
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that sends nothing (or too little) within the time is dropped.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start(kIdleTimeout);
        auto handle = [take, idle] {
            // Exactly the one request; anything longer or different is dropped unread.
            if (take()) idle->stop();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        handle();
    }
}

}  // namespace qv
