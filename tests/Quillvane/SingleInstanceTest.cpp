#include "Quillvane/SingleInstance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using qv::SingleInstance;

TEST(SingleInstance, ASecondCopyAsksTheFirstToReopen) {
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    int reopened = 0;
    first.onReopen = [&] { ++reopened; };
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    // Only this user may connect.
    EXPECT_EQ(QFileInfo(first.socketPath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    SingleInstance second(runtime.path());
    EXPECT_EQ(second.start(), SingleInstance::Role::secondary);
    QTRY_COMPARE_WITH_TIMEOUT(reopened, 1, 3000);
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
    SingleInstance another(runtime.path());
    EXPECT_EQ(another.start(), SingleInstance::Role::secondary);
    QTRY_COMPARE_WITH_TIMEOUT(reopened, 1, 3000);
}
