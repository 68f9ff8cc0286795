// Reading files that are not what they claim, leftovers of interrupted writes, and background
// work that stalls: real files, FIFOs and threads.
#include "QuillvaneModels/BackgroundWork.h"
#include "QuillvaneModels/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qv {
namespace {

using Status = files::ReadResult::Status;

class FileAccess : public ::testing::Test {
protected:
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QTemporaryDir dir;
};

TEST_F(FileAccess, ReadsOnlyRegularFilesWithinTheLimit) {
    write("small", "twelve bytes");
    write("empty", "");
    write("large", QByteArray(4097, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(file("small"), file("link")));
    ASSERT_TRUE(QFile::link(file("fifo"), file("link-to-fifo")));
    // A listening socket in the file system.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = QFile::encodeName(file("sock"));
    ASSERT_LT(sockPath.size(), qsizetype(sizeof(addr.sun_path)));
    qstrcpy(addr.sun_path, sockPath.constData());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sock, 1), 0);

    struct Case {
        const char* name;
        qint64 limit;
        Status status;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"small", 4096, Status::ok, "twelve bytes"},
        {"small", 12, Status::ok, "twelve bytes"},  // exactly the limit
        {"small", 11, Status::tooLarge, {}},
        {"empty", 4096, Status::ok, {}},
        {"large", 4096, Status::tooLarge, {}},
        {"link", 4096, Status::ok, "twelve bytes"},
        {"fifo", 4096, Status::notRegular, {}},  // never waits for a writer
        {"link-to-fifo", 4096, Status::notRegular, {}},
        {"folder", 4096, Status::notRegular, {}},
        {"sock", 4096, Status::notRegular, {}},
        {"missing", 4096, Status::missing, {}},
        {"small/below", 4096, Status::missing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const files::ReadResult r = files::readRegularFile(file(c.name), c.limit);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.bytes, c.bytes);
    }
    EXPECT_EQ(files::readRegularFile("/dev/zero", 4096).status, Status::notRegular);
    ::close(sock);
}

TEST_F(FileAccess, LeftoversOfInterruptedWritesAreRemovedAndNothingElse) {
    const QRegularExpression ours(QStringLiteral("settings(\\.broken)?\\.json|user-defaults(\\.[A-Za-z0-9_-]+)?\\.json"));
    const QStringList leftovers = {".settings.json-a1B2c3", ".settings.broken.json-zzzzzz", ".user-defaults.json-000000",
                                   ".user-defaults.suite.json-Qq9Zx1"};
    const QStringList kept = {"settings.json",          ".settings.json-abc",     ".notes.json-a1B2c3",
                              ".settings.json-a1B2c3d", ".settings.jsonx-a1B2c3", "settings.json-a1B2c3"};
    for (const QString& name : leftovers + kept) write(name, "x");
    // A folder and a link of the leftover form are not files of ours: left alone.
    ASSERT_TRUE(QDir(dir.path()).mkdir(".settings.json-folder"));
    ASSERT_TRUE(QFile::link(file("settings.json"), file(".settings.json-linked")));

    QStringList expected = leftovers;
    expected.sort();
    EXPECT_EQ(files::removeLeftoverTemporaries(dir.path(), ours), expected);
    for (const QString& name : leftovers) EXPECT_FALSE(QFile::exists(file(name))) << qPrintable(name);
    for (const QString& name : kept) EXPECT_TRUE(QFile::exists(file(name))) << qPrintable(name);
    EXPECT_TRUE(QFileInfo(file(".settings.json-folder")).isDir());
    EXPECT_TRUE(QFileInfo(file(".settings.json-linked")).isSymLink());
    EXPECT_TRUE(files::removeLeftoverTemporaries(file("missing-folder"), ours).isEmpty());
}

TEST_F(FileAccess, AtomicWritesCreateNoFileOthersCanRead) {
    const mode_t old = ::umask(0);
    QString error;
    const bool ok = files::writeAtomically(file("out.json"), "{}", &error);
    ::umask(old);
    ASSERT_TRUE(ok) << qPrintable(error);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file("out.json")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"out.json"});
}

TEST(BackgroundWork, AStalledItemAnswersNoneInTimeAndLeavesQtsPoolFree) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(QDir(dir.path()).filePath("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QObject context;
    std::optional<std::optional<int>> answer;
    std::optional<std::optional<int>> late;
    // Opening a FIFO for reading waits for a writer: the work stalls until the test opens it.
    background::run<int>(
        background::filePool(), &context, std::chrono::milliseconds(200),
        [fifo]() -> std::optional<int> {
            const int fd = ::open(fifo.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return std::nullopt;
            ::close(fd);
            return 7;
        },
        [&](std::optional<int> r) { answer = r; }, [&](const std::optional<int>& r) { late = r; });
    EXPECT_FALSE(answer.has_value()) << "never answered inside run()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);

    // Let it finish: the late result reaches `arrived` only, and `done` is not called again.
    const int writer = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.has_value(); }, 30000));
    ::close(writer);
    EXPECT_EQ(*late, std::optional<int>(7));
    EXPECT_FALSE(answer->has_value());
}

TEST(BackgroundWork, AnswersWithTheResultAndNotOnceTheContextIsGone) {
    std::optional<std::optional<int>> answer;
    {
        QObject context;
        background::run<int>(
            background::filePool(), &context, std::chrono::seconds(60), [] { return std::optional<int>(3); },
            [&](std::optional<int> r) { answer = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
        EXPECT_EQ(*answer, std::optional<int>(3));
    }
    answer.reset();
    bool arrived = false;
    {
        QObject context;
        background::run<int>(
            background::filePool(), &context, std::chrono::seconds(60), [] { return std::optional<int>(4); },
            [&](std::optional<int> r) { answer = r; }, [&](const std::optional<int>&) { arrived = true; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived; }, 30000));
    QTest::qWait(20);
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace qv
