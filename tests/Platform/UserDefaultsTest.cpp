// User defaults on real files in a temporary settings folder.
#include "Platform/Fake/FakeEnvironment.h"
#include "Platform/UserDefaults.h"
#include "common/DiskFull.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QDir>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace qv::platform;

namespace {

struct DefaultsFixture : ::testing::Test {
    QTemporaryDir tmp;
    FakeEnvironment env{tmp.path() + "/Quillvane", {}};
};

}  // namespace

TEST_F(DefaultsFixture, ValuesReadBackWithTheirTypeFromAFreshStore) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    struct Case {
        const char* key;
        QVariant value;
    };
    const Case cases[] = {
        {"one", QStringList{"only"}},
        {"none", QStringList{}},
        {"three", QStringList{"a", "b,c", "d e"}},
        {"text", QString("only")},
        {"flag", true},
        {"count", 42},
        {"when", when},
    };
    {
        auto d = openUserDefaults(env);
        for (const Case& c : cases) d->setValue(c.key, c.value);
    }
    // A second store (another run) reads the file from the disk.
    auto d = openUserDefaults(env);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant v = d->value(c.key);
        if (c.value.typeId() == QMetaType::QStringList) {
            ASSERT_TRUE(d->stringList(c.key).has_value());
            EXPECT_EQ(*d->stringList(c.key), c.value.toStringList());
        } else {
            EXPECT_FALSE(d->stringList(c.key).has_value());
        }
        if (c.value.typeId() == QMetaType::QDateTime) {
            EXPECT_EQ(d->date(c.key), when);
        } else if (c.value.typeId() == QMetaType::QString) {
            EXPECT_EQ(v.toString(), "only");
        } else if (c.value.typeId() == QMetaType::Bool) {
            EXPECT_EQ(v, QVariant(true));
        } else if (c.value.typeId() == QMetaType::Int) {
            EXPECT_EQ(v.toLongLong(), 42);
        }
    }
    EXPECT_FALSE(d->value("missing").isValid());
    EXPECT_FALSE(d->stringList("missing").has_value());
}

TEST_F(DefaultsFixture, EveryWriteIsOnDiskAndRemovalDeletesTheKey) {
    auto writer = openUserDefaults(env);
    auto reader = openUserDefaults(env);
    writer->setValue("k", QStringList{"x"});
    const QString path = env.settingsDirectory() + "/user-defaults.json";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    f.close();
    EXPECT_EQ(doc.object().value("k").toArray().size(), 1);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "group and others get nothing";
    EXPECT_EQ(reader->stringList("k"), QStringList{"x"});
    writer->remove("k");
    EXPECT_FALSE(reader->value("k").isValid());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QJsonDocument::fromJson(f.readAll()).object().contains("k"));
}

TEST_F(DefaultsFixture, ValuesOfOtherFormsReadAsNoStringList) {
    QDir().mkpath(env.settingsDirectory());
    QFile f(env.settingsDirectory() + "/user-defaults.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"mixed": ["a", 1], "obj": {"a": "b"}, "num": 3, "str": "a", "nul": null})");
    f.close();
    auto d = openUserDefaults(env);
    for (const char* key : {"mixed", "obj", "num", "str", "nul"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(d->stringList(key).has_value());
    }
    // Writing another key keeps an object it cannot interpret as it was.
    d->setValue("new", QStringList{"n"});
    QFile r(f.fileName());
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(r.readAll()).object();
    EXPECT_EQ(o.value("obj").toObject().value("a").toString(), "b");
    EXPECT_EQ(o.value("new").toArray().size(), 1);
}

TEST_F(DefaultsFixture, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    QDir().mkpath(env.settingsDirectory());
    const QString path = env.settingsDirectory() + "/user-defaults.json";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    auto d = openUserDefaults(env);
    EXPECT_FALSE(d->value("k").isValid());
    d->setValue("k", QStringList{"v"});
    QFile broken(path + ".broken");
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_EQ(broken.readAll(), QByteArray("{not json"));
    EXPECT_EQ(openUserDefaults(env)->stringList("k"), QStringList{"v"});
}

TEST_F(DefaultsFixture, SuitesAreSeparateFilesAndUnusableNamesFallBackToTheStandardDomain) {
    struct Case {
        QString suite;
        bool usable;
    };
    const Case cases[] = {
        {"test.suite-1", true}, {"", false}, {"../escape", false}, {"a/b", false}, {".hidden", false},
        {QString(101, 'a'), false}, {"ünïcode", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite.toStdString());
        EXPECT_EQ(isUsableSuiteName(c.suite), c.usable);
        auto suite = openUserDefaults(env, c.suite);
        auto* file = dynamic_cast<FileUserDefaults*>(suite.get());
        ASSERT_NE(file, nullptr);
        const QString expected = c.usable ? env.settingsDirectory() + "/user-defaults." + c.suite + ".json"
                                          : env.settingsDirectory() + "/user-defaults.json";
        EXPECT_EQ(file->filePath(), expected);
    }
    openUserDefaults(env, QString("s"))->setValue("k", QStringList{"suite"});
    EXPECT_FALSE(openUserDefaults(env)->value("k").isValid());
}

TEST_F(DefaultsFixture, UnsupportedTypesAreNotStored) {
    auto d = openUserDefaults(env);
    d->setValue("size", QSize(1, 2));
    d->setValue("nan", std::nan(""));
    EXPECT_FALSE(d->value("size").isValid());
    EXPECT_FALSE(d->value("nan").isValid());
}

TEST_F(DefaultsFixture, AWriteOnAFullDiskLeavesThePreviousFileWholeAndSaysSo) {
    // The hidden-apps ledger of a shield that hid many applications.
    QStringList many;
    for (int i = 0; i < 51; ++i) many << QStringLiteral("org.example.App%1").arg(i);
    auto d = openUserDefaults(env);
    d->setValue("Quillvane.hiddenAppsLedger", many);
    const QString path = env.settingsDirectory() + "/user-defaults.json";
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    {
        qv::testing::DiskFullAfter full(100);
        ASSERT_TRUE(full.active());
        d->setValue("Quillvane.hiddenAppsLedger", many + QStringList{"org.example.More"});
    }
    auto* file = dynamic_cast<FileUserDefaults*>(d.get());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->lastWriteSucceeded());
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "the file is the previous one, byte for byte";
    EXPECT_EQ(openUserDefaults(env)->stringList("Quillvane.hiddenAppsLedger"), many);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(env.settingsDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList{"user-defaults.json"});
}

TEST_F(DefaultsFixture, AFileThatIsNoRegularFileReadsEmptyAtOnceAndIsReplacedOnWrite) {
    QDir().mkpath(env.settingsDirectory());
    const QString path = env.settingsDirectory() + "/user-defaults.json";
    // A FIFO nobody writes to: opening it the ordinary way would wait for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto d = openUserDefaults(env);
    EXPECT_FALSE(d->value("k").isValid());
    d->setValue("k", QStringList{"v"});
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(openUserDefaults(env)->stringList("k"), QStringList{"v"});
}

namespace {
QStringList* g_settingsLog = nullptr;
QtMessageHandler g_previousHandler = nullptr;
void captureSettingsLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_settingsLog && context.category && QByteArray(context.category) == "app.quillvane.Quillvane.settings") {
        g_settingsLog->append(message);
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}
}  // namespace

TEST_F(DefaultsFixture, ValuesThisStoreCannotTypeAreLoggedOnceAndKept) {
    QDir().mkpath(env.settingsDirectory());
    QFile f(env.settingsDirectory() + "/user-defaults.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A key that would end the log line and colour the terminal if written as it is.
    f.write(R"({"nul": null, "obj": {"a": "b"}, "ok": ["x"], "k\nforged line \u001b[31m": null})");
    f.close();
    QStringList log;
    g_settingsLog = &log;
    g_previousHandler = qInstallMessageHandler(captureSettingsLog);
    auto d = openUserDefaults(env);
    EXPECT_EQ(d->stringList("ok"), QStringList{"x"});
    d->setValue("new", true);
    EXPECT_EQ(d->stringList("ok"), QStringList{"x"});
    qInstallMessageHandler(g_previousHandler);
    g_settingsLog = nullptr;
    EXPECT_EQ(log.filter("nul").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("obj").size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("user default ok ").isEmpty());
    EXPECT_EQ(log.filter("user default k\\x0aforged line \\x1b[31m has").size(), 1) << log.join('\n').toStdString();
    for (const QString& line : log) EXPECT_FALSE(line.contains('\n') || line.contains(QChar(0x1b))) << line.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_TRUE(o.contains("nul") && o.value("nul").isNull()) << "kept as it was";
    EXPECT_EQ(o.value("obj").toObject().value("a").toString(), "b");
}

namespace {

// Runs `f` on a thread of its own and says whether it came back in time (a store that waits on
// a FIFO would hang the test otherwise; the stuck thread ends with the process).
bool finishesWithin(std::function<void()> f, std::chrono::seconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread([f = std::move(f), done] {
        f();
        done->set_value();
    }).detach();
    return future.wait_for(limit) == std::future_status::ready;
}

}  // namespace

TEST_F(DefaultsFixture, AFileThatIsNotARegularFileIsNeverWaitedOnAndIsMovedAsideAtTheNextWrite) {
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"folder", [](const QString& p) { return QDir().mkdir(p); }},
        {"huge file",
         [](const QString& p) {
             QFile f(p);
             if (!f.open(QIODevice::WriteOnly)) return false;
             f.write("{\"k\": [\"");
             f.write(QByteArray(2 * 1024 * 1024, 'x'));
             f.write("\"]}");
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        FakeEnvironment environment{dir.path() + "/Quillvane", {}};
        ASSERT_TRUE(QDir().mkpath(environment.settingsDirectory()));
        const QString path = environment.settingsDirectory() + "/user-defaults.json";
        ASSERT_TRUE(c.make(path));
        std::shared_ptr<UserDefaults> d;
        QVariant before;
        ASSERT_TRUE(finishesWithin(
            [&] {
                d = openUserDefaults(environment);
                before = d->value("k");
                d->setValue("k", QStringList{"v"});
            },
            std::chrono::seconds(10)))
            << "the store waited on the file";
        EXPECT_FALSE(before.isValid());
        EXPECT_TRUE(std::static_pointer_cast<FileUserDefaults>(d)->lastWriteSucceeded());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_TRUE(QFileInfo::exists(path + ".unreadable")) << "the odd file is kept, not destroyed";
        EXPECT_EQ(openUserDefaults(environment)->stringList("k"), QStringList{"v"});
    }
}

// Records the mode of every file created or renamed into a folder, as soon as it appears
// (inotify).
class CreatedModes {
public:
    explicit CreatedModes(const QString& folder) : m_folder(QFile::encodeName(folder)) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_dir = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::inotify_add_watch(m_fd, m_folder.constData(), IN_CREATE | IN_MOVED_TO);
        m_thread = std::thread([this] { watch(); });
    }
    ~CreatedModes() { stop(); }
    QList<QPair<QString, mode_t>> stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            ::close(m_fd);
            ::close(m_dir);
        }
        return m_seen;
    }

private:
    void watch() {
        alignas(inotify_event) char buffer[4096];
        // Once more after the stop, so that what queued up while this thread did not run (a busy
        // machine) is still looked at.
        for (bool last = false; !last;) {
            last = m_stop;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                struct stat st {};
                if (e->len && ::fstatat(m_dir, e->name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    m_seen.append({QString::fromUtf8(e->name), st.st_mode & 0777});
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    QByteArray m_folder;
    int m_fd = -1;
    int m_dir = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QList<QPair<QString, mode_t>> m_seen;
};

TEST_F(DefaultsFixture, FilesAreCreatedPrivateWhateverTheUmaskAndNoLockFileIsLeft) {
    ASSERT_TRUE(QDir().mkpath(env.settingsDirectory()));
    const mode_t old = ::umask(0);
    CreatedModes watch(env.settingsDirectory());
    auto d = openUserDefaults(env);
    for (int i = 0; i < 5; ++i) {
        d->setValue("k", QStringList{QString::number(i)});
        QThread::msleep(30);  // time for the watcher to look at each new file
    }
    d->remove("k");
    QThread::msleep(50);
    const auto seen = watch.stop();
    ::umask(old);
    // Every file, from the moment it exists (temporary files and lock files included), is the
    // user's alone.
    ASSERT_FALSE(seen.isEmpty()) << "the watcher saw no file";
    for (const auto& [name, mode] : seen) EXPECT_EQ(mode & 0077, 0u) << qPrintable(name) << " mode " << std::oct << mode;
    struct stat st {};
    const QString path = env.settingsDirectory() + "/user-defaults.json";
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(env.settingsDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"user-defaults.json"});
}

TEST_F(DefaultsFixture, AFileOrFolderThatOthersCanChangeIsNeitherReadNorWritten) {
    const QByteArray theirs = R"({"k": ["theirs"]})";
    const QString victim = tmp.path() + "/victim.json";
    struct Case {
        const char* what;
        std::function<void()> make;
        QString written;
    };
    const QString file = env.settingsDirectory() + "/user-defaults.json";
    auto write = [&](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(theirs);
    };
    const Case cases[] = {
        {"file linked elsewhere", [&] { write(victim); ASSERT_TRUE(QFile::link(victim, file)); }, victim},
        {"file others may write", [&] { write(file); ::chmod(QFile::encodeName(file).constData(), 0666); }, file},
        {"folder others may write",
         [&] { write(file); ::chmod(QFile::encodeName(env.settingsDirectory()).constData(), 0777); }, file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(env.settingsDirectory()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(env.settingsDirectory()));
        c.make();
        auto d = openUserDefaults(env);
        EXPECT_FALSE(d->value("k").isValid());
        d->setValue("k", QStringList{"mine"});
        EXPECT_FALSE(std::static_pointer_cast<FileUserDefaults>(d)->lastWriteSucceeded());
        QFile f(c.written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), theirs);
    }
}
