#pragma once

// One Quillvane per user session. The first copy holds a lock file and listens on a local
// socket that only this user can open, both in the user's runtime folder; a second copy finds
// the lock taken, asks the first to "reopen" (show its windows or its popover) and should exit
// once the first has answered that it took the request; it keeps asking for a while (the first
// may be starting, or busy with other connections) and otherwise reports failure.
// A lock left by a copy that died is taken over. The socket accepts the one fixed request and
// nothing else. A connection that has not sent it within a second is dropped, and no more than
// a few connections are held open at once, so idle peers cannot use up the descriptors.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace qv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this copy runs; reopen requests arrive through onReopen
        secondary,  // another copy runs and was asked to reopen: exit
        failed,     // neither: the lock is held but the running copy did not take the request
    };

    static constexpr int kMaxConnections = 8;
    static constexpr std::chrono::milliseconds kIdleTimeout{1000};
    // How long a second copy keeps asking the running one.
    static constexpr std::chrono::milliseconds kAskFor{10000};

    // `runtimeDirectory` empty: defaultRuntimeDirectory().
    explicit SingleInstance(QString runtimeDirectory = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    Role start();
    QString lockPath() const;
    QString socketPath() const;

    std::function<void()> onReopen;

    // platform::privateRuntimeDirectory(): a folder of this user alone, never a shared one.
    // Empty when there is none: the copy then runs without the single-instance rule.
    static QString defaultRuntimeDirectory();

private:
    void readRequest();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    int m_connections = 0;
};

}  // namespace qv
