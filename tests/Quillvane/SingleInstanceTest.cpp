#include "Platform/Environment.h"
#include "Quillvane/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using qv::SingleInstance;

namespace {

// A second copy asks from a thread of its own while this thread's event loop lets the first one
// answer, as two processes would.
SingleInstance::Role startSecond(const QString& runtime) {
    SingleInstance::Role role = SingleInstance::Role::failed;
    std::unique_ptr<QThread> thread(QThread::create([&role, runtime] { role = SingleInstance(runtime).start(); }));
    thread->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread->isFinished(); }, 60000));
    thread->wait();
    return role;
}

}  // namespace

TEST(SingleInstance, ASecondCopyAsksTheFirstToReopen) {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    // Only this user may connect.
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    EXPECT_EQ(startSecond(runtime.path()), SingleInstance::Role::secondary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 10000));
}

TEST(SingleInstance, ASecondCopyGetsThroughAFloodOfIdlePeers) {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    // Peers that connect and say nothing, as fast as they can, each held open for a while.
    std::atomic<bool> flooding{true};
    const QByteArray path = QFile::encodeName(first.socketPath());
    std::thread flood([&] {
        std::vector<int> open;
        while (flooding) {
            // Never blocking: with the queue full, this thread must not wait for the first copy,
            // whose thread may be waiting for this one to end.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) open.push_back(fd);
            else ::close(fd);
            if (open.size() > 200) {
                ::close(open.front());
                open.erase(open.begin());
            }
            // A thousand a second: a flood, yet one that leaves a busy machine's scheduler room
            // for the copies it floods.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const int fd : open) ::close(fd);
    });
    QTest::qWait(300);
    const SingleInstance::Role role = startSecond(runtime.path());
    flooding = false;
    flood.join();
    EXPECT_EQ(role, SingleInstance::Role::secondary);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 10000));
}

TEST(SingleInstance, AWholeRequestIsAnsweredWhileIdlePeersHoldEveryPlace) {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    const QByteArray path = QFile::encodeName(first.socketPath());
    const auto connectRaw = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // Idle peers take every place the first copy keeps open.
    std::vector<int> idle;
    for (int i = 0; i < SingleInstance::kMaxConnections; ++i) {
        idle.push_back(connectRaw());
        ASSERT_GE(idle.back(), 0);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first.findChildren<QLocalSocket*>().size() >= SingleInstance::kMaxConnections; }, 10000));
    // A request that is whole by the time it is taken.
    const int asker = connectRaw();
    ASSERT_GE(asker, 0);
    ASSERT_EQ(::write(asker, "reopen\n", 7), 7);
    QByteArray answer;
    bool closed = false;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            char buffer[16];
            const ssize_t n = ::read(asker, buffer, sizeof buffer);
            if (n > 0) answer.append(buffer, int(n));
            if (n == 0) closed = true;
            return closed || answer.size() >= 3;
        },
        10000));
    EXPECT_EQ(answer, QByteArray("ok\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 10000));
    ::close(asker);
    for (const int fd : idle) ::close(fd);
}

TEST(SingleInstance, ASecondCopyThatIsNeverAnsweredReportsFailure) {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    // The first copy holds the lock and its socket takes connections, but its event loop never
    // runs (a stopped or hung process): the request is never taken.
    SingleInstance second(runtime.path());
    EXPECT_EQ(second.start(), SingleInstance::Role::failed);
}

TEST(SingleInstance, OnlyTheExactRequestReopens) {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    for (const QByteArray& request : {QByteArray("quit\n"), QByteArray("reopen\nreopen\n"), QByteArray("REOPEN\n"),
                                      QByteArray(4096, 'x')}) {
        QLocalSocket s;
        s.connectToServer(first.socketPath());
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(request);
        ASSERT_TRUE(s.waitForBytesWritten(2000));
        QTest::qWait(100);
        s.abort();
    }
    QTest::qWait(100);
    EXPECT_EQ(reopened, 0);
}

TEST(SingleInstance, ALockLeftByACopyThatDiedIsTakenOver) {
    QTemporaryDir runtime;
    // A process that is gone by now.
    QProcess gone;
    gone.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(gone.waitForFinished(5000));
    const qint64 deadPid = gone.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(deadPid, 0);
    SingleInstance probe(runtime.path());
    QFile lock(probe.lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
               QHostInfo::localHostName().toUtf8() + "\n");
    lock.close();
    QFile stale(probe.socketPath());  // and its socket file
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance next(runtime.path());
    int reopened = 0;
    next.onReopen = [&] { ++reopened; };
    ASSERT_EQ(next.start(), SingleInstance::Role::primary);
    EXPECT_EQ(startSecond(runtime.path()), SingleInstance::Role::secondary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 10000));
}

namespace {

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

}  // namespace

TEST(SingleInstance, IdlePeersAreDroppedAndCannotUseUpDescriptors) {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);

    const int before = openDescriptors();
    constexpr int kPeers = 60;
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (int i = 0; i < kPeers; ++i) {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(first.socketPath());
        // The server runs between the connections, as it would while peers trickle in.
        if (s->waitForConnected(2000)) peers.push_back(std::move(s));
        QCoreApplication::processEvents();
    }
    ASSERT_GT(int(peers.size()), SingleInstance::kMaxConnections * 2);
    QTest::qWait(200);  // the server takes what it takes
    // Our peers' own descriptors, plus at most the few the server holds open.
    EXPECT_LE(openDescriptors() - before, int(peers.size()) + SingleInstance::kMaxConnections + 4);

    // Within about a second of silence every peer is dropped...
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(peers.begin(), peers.end(),
                                         [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; }); }, 8000));
    peers.clear();
    // ...and a real request still gets through afterwards.
    EXPECT_EQ(startSecond(runtime.path()), SingleInstance::Role::secondary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 10000));
}

TEST(SingleInstance, OnlyAPrivateRuntimeFolderIsUsed) {
    QTemporaryDir base;
    struct Case {
        const char* name;
        QFile::Permissions mode;
        bool usable;
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const Case cases[] = {
        {"private", owner, true},
        {"shared", owner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                       QFile::WriteOther | QFile::ExeOther, false},
        {"readable", owner | QFile::ReadOther | QFile::ExeOther, false},
    };
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = base.filePath(c.name);
        ASSERT_TRUE(QDir().mkdir(dir));
        ASSERT_TRUE(QFile::setPermissions(dir, c.mode));
        EXPECT_EQ(qv::platform::isPrivateFolder(dir), c.usable);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
        const QString chosen = SingleInstance::defaultRuntimeDirectory();
        EXPECT_EQ(chosen == dir, c.usable) << qPrintable(chosen);
        EXPECT_TRUE(qv::platform::isPrivateFolder(chosen)) << qPrintable(chosen);
    }
    // A folder of another owner (the root folder) or one that does not exist is never used.
    EXPECT_FALSE(qv::platform::isPrivateFolder(QStringLiteral("/")));
    EXPECT_FALSE(qv::platform::isPrivateFolder(base.filePath("missing")));
    EXPECT_FALSE(qv::platform::isPrivateFolder(QStringLiteral("relative")));
    qputenv("XDG_RUNTIME_DIR", saved);
}
