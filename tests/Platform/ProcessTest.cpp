// Whether a process still runs, as the window list's owner checks ask it.
#include "Platform/X11/X11Windows.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv::platform;

namespace {

char stateOf(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line[close + 2] : 0;
}

TEST(ProcessIsRunning, LiveZombieAndGone) {
    EXPECT_TRUE(processIsRunning(ProcessId(::getpid())));
    EXPECT_FALSE(processIsRunning(0));
    EXPECT_FALSE(processIsRunning(-1));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    // Not reaped yet: a zombie, which no longer runs.
    QDeadlineTimer deadline(10000);
    while (stateOf(child) != 'Z' && !deadline.hasExpired()) QThread::msleep(5);
    ASSERT_EQ(stateOf(child), 'Z');
    EXPECT_FALSE(processIsRunning(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(processIsRunning(child));  // gone altogether
}

}  // namespace
