#include "Quillvane/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

namespace qv {
namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QString kName = QStringLiteral("app.quillvane.Quillvane");

}  // namespace

QString SingleInstance::defaultRuntimeDirectory() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && QDir(xdg).exists()) return xdg;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::SingleInstance(QString runtimeDirectory, QObject* parent)
    : QObject(parent),
      m_directory(runtimeDirectory.isEmpty() ? defaultRuntimeDirectory() : std::move(runtimeDirectory)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const { return QDir(m_directory).filePath(kName + QStringLiteral(".lock")); }
QString SingleInstance::socketPath() const { return QDir(m_directory).filePath(kName + QStringLiteral(".socket")); }

SingleInstance::Role SingleInstance::start() {
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process is gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(socketPath());  // left by a copy that died
        if (!m_server->listen(socketPath())) return Role::primary;  // runs, just cannot be reopened
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequest);
        return Role::primary;
    }
    m_lock.reset();

    // The running copy may still be starting: give it a moment to listen.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(kReopen);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (sent) return Role::secondary;
        }
        QThread::msleep(100);
    }
    return Role::failed;
}

void SingleInstance::readRequest() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<SingleInstance> self(this);
        auto handle = [self, socket] {
            // Exactly the one request; anything longer or different is dropped unread.
            if (socket->bytesAvailable() < kReopen.size()) return;
            const QByteArray request = socket->read(kReopen.size());
            const bool more = socket->bytesAvailable() > 0;
            socket->disconnectFromServer();
            if (self && request == kReopen && !more && self->onReopen) self->onReopen();
        };
        connect(socket, &QLocalSocket::readyRead, this, handle);
        handle();
    }
}

}  // namespace qv
