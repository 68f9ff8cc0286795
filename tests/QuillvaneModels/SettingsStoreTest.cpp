#include "common/DiskFull.h"
#include "QuillvaneModels/SettingsStore.h"

#include "ModelTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace qv;

namespace {

struct LogLine {
    QtMsgType type;
    QString message;
};

std::mutex g_logMutex;
std::vector<LogLine>* g_log = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void captureSettingsLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "app.quillvane.Quillvane.settings") {
        std::lock_guard lock(g_logMutex);
        if (g_log) g_log->push_back({type, message});
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}

// Settings whose file is at least `bytes` long.
AppSettings settingsOfSize(qsizetype bytes, QStringView title = u"Talk") {
    AppSettings s;
    s.notes = {GhostNoteDocument{newUuid(), title.toString(), QString(bytes, QLatin1Char('n')), Date{5}}};
    s.activeNoteID = s.notes.front().id;
    return s;
}

QByteArray fileBytes(const AppSettings& s) { return json::write(s.encode().value()); }

// Peak resident memory of this process, in bytes.
qint64 peakResidentBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

class Store : public qv::test::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath(QStringLiteral("config/Quillvane"));
        g_log = &log;
        g_previousHandler = qInstallMessageHandler(captureSettingsLog);
    }
    void TearDown() override {
        qInstallMessageHandler(g_previousHandler);
        g_log = nullptr;
        ModelTest::TearDown();
    }

    QString file() const { return folder + QStringLiteral("/settings.json"); }
    QString broken() const { return folder + QStringLiteral("/settings.broken.json"); }

    void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static mode_t modeOf(const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }
    QStringList filesInFolder() const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    int logged(const char* prefix) const {
        int n = 0;
        for (const LogLine& l : log)
            if (l.message.startsWith(QLatin1String(prefix))) ++n;
        return n;
    }
    void expectDefaults(const AppSettings& s) {
        AppSettings d;
        EXPECT_EQ(s.profiles, d.profiles);
        EXPECT_EQ(s.activeProfileID, d.activeProfileID);
        ASSERT_EQ(s.notes.size(), 1u);
        EXPECT_EQ(s.notes[0].title, QStringLiteral("Demo outline"));
        EXPECT_FALSE(s.onboardingCompleted);
    }

    QTemporaryDir tmp;
    QString folder;
    std::vector<LogLine> log;
};

}  // namespace

TEST_F(Store, FirstRunLoadsDefaultsAndFirstSaveCreatesPrivateFolderAndFile) {
    SettingsStore store(folder);
    EXPECT_EQ(store.fileURL(), file());
    expectDefaults(store.load());
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("config"))));  // nothing created
    EXPECT_TRUE(log.empty());

    AppSettings s;
    s.onboardingCompleted = true;
    store.save(s);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("config"))), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(store.load(), s);

    // An existing file is tightened to 0600 as well; an existing folder keeps its mode.
    ::chmod(QFile::encodeName(file()).constData(), 0644);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    store.save(s);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(folder), 0755u);
}

TEST_F(Store, SavedFileIsSortedPrettyJsonAndRoundTrips) {
    SettingsStore store(folder);
    AppSettings s;
    s.profiles.push_back(BuiltInProfiles::defaultProfile(BuiltInProfile::clientDemo));
    s.profiles.back().id = newUuid();
    s.profiles.back().builtIn.reset();
    s.profiles.back().name = QStringLiteral("Copy of demo");
    s.notesAppearance.customOrigin = Point{12, 34};
    s.languageOverride = QStringLiteral("zh-Hans");
    s.detection.customKeywords = {QStringLiteral("Acme")};
    store.save(s);

    const QByteArray text = readFile(file());
    EXPECT_TRUE(text.startsWith('{'));
    qv::test::LayoutChecker checker(text);
    EXPECT_TRUE(checker.check()) << checker.problem.toStdString();
    EXPECT_LT(text.indexOf("\"activeNoteID\""), text.indexOf("\"activeProfileID\""));
    EXPECT_LT(text.indexOf("\"activeProfileID\""), text.indexOf("\"autoMaskStyle\""));
    EXPECT_EQ(store.load(), s);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(QFileInfo::exists(broken()));
}

TEST_F(Store, EmptyObjectGivesDefaultsWithoutBrokenCopy) {
    writeFile(file(), "{}");
    expectDefaults(SettingsStore(folder).load());
    EXPECT_FALSE(QFileInfo::exists(broken()));
    EXPECT_TRUE(log.empty());
}

TEST_F(Store, UndecodableFilesAreKeptAsTheLatestBrokenCopy) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not JSON", "this is not json"},
        {"a strict key of the wrong type", R"({"pinManualMasksToWindows": "yes"})"},
        {"an array", "[1, 2]"},
        {"cut short", R"({"notes": [{"title": "Q3)"},
        {"empty", ""},
    };
    SettingsStore store(folder);
    for (const Case& c : cases) {
        log.clear();
        writeFile(file(), c.bytes);
        expectDefaults(store.load());
        EXPECT_EQ(readFile(broken()), c.bytes) << c.name;  // the latest, byte for byte
        EXPECT_EQ(readFile(file()), c.bytes) << c.name;    // left in place
        EXPECT_EQ(logged("settings.json could not be read: "), 1) << c.name;
        EXPECT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log.front().type, QtCriticalMsg);
    }
}

TEST_F(Store, LogLinesNeverQuoteFileContent) {
    const QByteArray files[] = {
        R"({"languageOverride": "en", "showStatusPill": "SECRET-1"})",
        R"({"notes": [{"id": "x", "title": "SECRET-2", "markdownBody": "SECRET-3", "updatedAt": 1}]})",
        R"({"detection": {"customKeywords": ["SECRET-4", 5]}})",
        R"({"profiles": [{"id": "SECRET-5"}]})",
        "{\"notes\": \"SECRET-6",
    };
    SettingsStore store(folder);
    for (const QByteArray& bytes : files) {
        log.clear();
        writeFile(file(), bytes);
        (void)store.load();
        ASSERT_EQ(log.size(), 1u) << bytes.toStdString();
        EXPECT_FALSE(log.front().message.contains(QStringLiteral("SECRET"))) << log.front().message.toStdString();
    }
}

TEST_F(Store, PartlyUnreadableValuesAreRepairedAndTheOriginalKept) {
    AppSettings mine;
    ShieldProfile user;
    user.id = newUuid();
    user.name = QStringLiteral("Mine");
    mine.profiles.push_back(user);
    mine.activeProfileID = user.id;
    QJsonObject root = mine.encode().value();
    QJsonArray profiles = root.value(QStringLiteral("profiles")).toArray();
    profiles.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("written by a newer version")}});
    root.insert(QStringLiteral("profiles"), profiles);
    root.insert(QStringLiteral("autoMaskStyle"), QStringLiteral("glitter"));
    const QByteArray bytes = QJsonDocument(root).toJson();
    writeFile(file(), bytes);

    SettingsStore store(folder);
    const AppSettings loaded = store.load();
    EXPECT_EQ(loaded.profiles, mine.profiles);  // the user's profile survives the bad neighbour
    EXPECT_EQ(loaded.activeProfileID, user.id);
    EXPECT_EQ(loaded.autoMaskStyle, RedactionStyle::solidRedaction);
    EXPECT_EQ(readFile(broken()), bytes);
    EXPECT_EQ(readFile(file()), bytes);
    EXPECT_EQ(logged("settings.json could not be read: "), 1);

    // A clean file leaves the earlier broken copy alone.
    log.clear();
    store.save(loaded);
    EXPECT_EQ(store.load(), loaded);
    EXPECT_EQ(readFile(broken()), bytes);
    EXPECT_TRUE(log.empty());
}

TEST_F(Store, PathsThatCannotBeReadAreNeverOverwritten) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;  // creates the unreadable settings path
    };
    const Case cases[] = {
        {"a folder", [](const QString& p) { QDir().mkpath(p + QStringLiteral("/inner")); }},
        {"a named pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        log.clear();
        c.make(store.fileURL());
        expectDefaults(store.load());  // returns; a pipe is never opened
        EXPECT_EQ(logged("settings.json could not be read: "), 1) << c.name;
        EXPECT_FALSE(QFileInfo::exists(store.brokenFileURL())) << c.name;

        AppSettings s;
        s.shieldSoundEnabled = true;
        store.save(s);
        const QFileInfo aside(dir.filePath(QStringLiteral("settings.unreadable.json")));
        EXPECT_TRUE(aside.exists() && !aside.isFile()) << c.name;  // moved aside as it was
        EXPECT_EQ(store.load(), s) << c.name;
    }
}

TEST_F(Store, UnreadableFileIsMovedAsideBeforeSaving) {
    SettingsStore store(folder);
    const QByteArray original = R"({"onboardingCompleted": true})";
    writeFile(file(), original);
    writeFile(folder + QStringLiteral("/settings.unreadable.json"), "an earlier one");
    ::chmod(QFile::encodeName(file()).constData(), 0);
    if (QFile(file()).open(QIODevice::ReadOnly)) GTEST_SKIP() << "running with rights that read any file";

    expectDefaults(store.load());
    EXPECT_EQ(logged("settings.json could not be read: "), 1);
    store.save(AppSettings());
    ::chmod(QFile::encodeName(folder + QStringLiteral("/settings.unreadable-2.json")).constData(), 0600);
    EXPECT_EQ(readFile(folder + QStringLiteral("/settings.unreadable-2.json")), original);
    EXPECT_EQ(readFile(folder + QStringLiteral("/settings.unreadable.json")), QByteArray("an earlier one"));
    EXPECT_FALSE(store.load().onboardingCompleted);
}

TEST_F(Store, SaveFailuresAreLoggedOnceAndReturn) {
    writeFile(tmp.filePath(QStringLiteral("plain-file")), "x");
    SettingsStore blocked(tmp.filePath(QStringLiteral("plain-file/Quillvane")));
    blocked.save(AppSettings());
    EXPECT_EQ(logged("settings.json could not be saved: "), 1);
    EXPECT_EQ(log.size(), 1u);

    // A value JSON cannot hold: nothing is written, the previous file stays whole.
    log.clear();
    SettingsStore store(folder);
    store.save(AppSettings());
    const QByteArray before = readFile(file());
    AppSettings bad;
    bad.spotlight.rippleSize = std::numeric_limits<double>::infinity();
    store.save(bad);
    EXPECT_EQ(logged("settings.json could not be saved: "), 1);
    EXPECT_EQ(readFile(file()), before);
}

TEST_F(Store, ReadersNeverSeeAHalfWrittenFile) {
    SettingsStore store(folder);
    AppSettings big;
    for (int i = 0; i < 150; ++i)
        big.notes.push_back(GhostNoteDocument{newUuid(), QStringLiteral("Note %1").arg(i), QString(4000, QLatin1Char('n')), Date{1.0 * i}});
    AppSettings other = big;
    other.notes.resize(20);
    store.save(big);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> incomplete{0};
    std::thread reader([&] {
        while (!stop.load()) {
            QFile f(file());
            if (!f.open(QIODevice::ReadOnly)) {
                ++incomplete;  // the file must always exist once written
                continue;
            }
            QJsonParseError err;
            const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
            if (err.error != QJsonParseError::NoError || !doc.isObject()) ++incomplete;
            ++reads;
        }
    });
    for (int i = 0; i < 40; ++i) store.save(i % 2 ? big : other);
    while (reads.load() < 20) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(incomplete.load(), 0);
    EXPECT_GE(reads.load(), 20);
    EXPECT_TRUE(log.empty());
}

TEST_F(Store, EveryJsonTestSuiteFileLoadsSafely) {
    const QString suite = QStringLiteral(QV_TEST_DATA_DIR "/JSONTestSuite");
    QDirIterator it(suite, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    SettingsStore store(folder);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = readFile(path);
        QFile::remove(broken());
        writeFile(file(), bytes);

        AppSettings s = store.load();
        s.normalize();
        qv::test::expectSettingsInvariants(s);

        // Oracle: only a JSON object is a usable settings value (none of these objects uses our
        // keys), and only when no key repeats: the files named so are the ones that repeat one.
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        const QString name = QFileInfo(path).fileName();
        const bool repeatsAKey = name.contains(QStringLiteral("duplicated_key")) || name.contains(QStringLiteral("same_key"));
        const bool usable = err.error == QJsonParseError::NoError && doc.isObject() && !repeatsAKey;
        EXPECT_EQ(QFileInfo::exists(broken()), !usable) << path.toStdString();
        if (!usable) {
            EXPECT_EQ(readFile(broken()), bytes) << path.toStdString();
        }
        EXPECT_EQ(readFile(file()), bytes) << path.toStdString();
        ++files;
    }
    EXPECT_GT(files, 300);
}

TEST_F(Store, SavesOnAFullDiskKeepThePreviousFileWhole) {
    struct Case {
        const char* name;
        qsizetype noteBytes;  // the new file is a little larger
        rlim_t room;          // bytes a file may reach before the disk is full
        bool saved;
    };
    // Files below and above the 16 KB that buffered writers hold back until commit.
    const Case cases[] = {
        {"small file, full at 4 KB", 6000, 4096, false},
        {"small file, full at 8 KB", 6000, 8192, false},
        {"small file, full one byte short", 6000, 0, false},  // room: the new size minus one
        {"large file, full at 64 KB", 200000, 65536, false},
        {"large file, full at 16 KB", 200000, 16384, false},
        {"small file, room enough", 6000, 1 << 20, true},
        {"large file, room enough", 200000, 1 << 20, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        folder = dir.path();
        AppSettings previous;
        previous.onboardingCompleted = true;
        store.save(previous);
        const QByteArray before = readFile(file());
        ASSERT_FALSE(before.isEmpty());

        const AppSettings next = settingsOfSize(c.noteBytes);
        const QByteArray expected = fileBytes(next);
        ASSERT_GT(expected.size(), c.noteBytes);
        log.clear();
        {
            qv::testing::DiskFullAfter full(c.room ? c.room : rlim_t(expected.size() - 1));
            ASSERT_TRUE(full.active());
            store.save(next);
        }
        if (c.saved) {
            EXPECT_EQ(readFile(file()), expected) << c.name;
            EXPECT_TRUE(log.empty()) << c.name;
        } else {
            EXPECT_EQ(readFile(file()), before) << c.name;  // byte for byte
            ASSERT_EQ(log.size(), 1u) << c.name;
            EXPECT_EQ(log.front().type, QtCriticalMsg);
            EXPECT_TRUE(log.front().message.startsWith(QStringLiteral("settings.json could not be saved: ")));
            EXPECT_TRUE(log.front().message.contains(qt_error_string(EFBIG))) << log.front().message.toStdString();
        }
        EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("settings.json")}) << c.name;  // no temporary left
        EXPECT_EQ(modeOf(file()), 0600u);
    }
}

TEST_F(Store, BrokenCopyThatCannotBeWrittenIsKeptAtTheNextSave) {
    struct Case {
        const char* name;
        qsizetype brokenBytes;
    };
    const Case cases[] = {{"small", 6000}, {"large", 100000}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        folder = dir.path();
        QByteArray unread = "{\"notes\": [{\"title\": \"cut short";
        unread += QByteArray(c.brokenBytes, 'x');
        writeFile(file(), unread);
        writeFile(broken(), "an older broken copy");
        const AppSettings mine = settingsOfSize(20000);
        log.clear();
        {
            qv::testing::DiskFullAfter full(4096);
            ASSERT_TRUE(full.active());
            expectDefaults(store.load());
            // The older copy is not removed before a new one is complete.
            EXPECT_EQ(readFile(broken()), QByteArray("an older broken copy")) << c.name;
            EXPECT_EQ(logged("settings.json could not be read: "), 1) << c.name;
            EXPECT_EQ(logged("settings.broken.json could not be written ("), 1) << c.name;
            ASSERT_EQ(log.size(), 2u) << c.name;
            EXPECT_TRUE(log.back().message.contains(qt_error_string(EFBIG))) << log.back().message.toStdString();

            // Still full: the save fails and neither file changes.
            store.save(mine);
            EXPECT_EQ(readFile(file()), unread) << c.name;
            EXPECT_EQ(readFile(broken()), QByteArray("an older broken copy")) << c.name;
            EXPECT_EQ(logged("settings.json could not be saved: "), 1) << c.name;
        }

        // Room again: the unread file becomes the broken copy before the new settings replace it.
        log.clear();
        store.save(mine);
        EXPECT_EQ(readFile(broken()), unread) << c.name;
        EXPECT_EQ(readFile(file()), fileBytes(mine)) << c.name;
        EXPECT_EQ(logged("settings.json was kept as settings.broken.json"), 1) << c.name;
        EXPECT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(store.load(), mine) << c.name;

        // Once kept, later saves leave the copy alone.
        log.clear();
        store.save(settingsOfSize(10, u"Later"));
        EXPECT_EQ(readFile(broken()), unread) << c.name;
        EXPECT_TRUE(log.empty()) << c.name;
        EXPECT_EQ(filesInFolder(), (QStringList{QStringLiteral("settings.broken.json"), QStringLiteral("settings.json")}));
    }
}

TEST_F(Store, BrokenCopyWrittenWholeWhenThereIsRoom) {
    // A broken copy under and over a buffered writer's 16 KB, with a small margin of room.
    for (qsizetype size : {qsizetype(6000), qsizetype(100000)}) {
        QTemporaryDir dir;
        SettingsStore store(dir.path());
        folder = dir.path();
        const QByteArray unread = QByteArray("not json ") + QByteArray(size, 'x');
        writeFile(file(), unread);
        writeFile(broken(), "an older broken copy");
        log.clear();
        {
            qv::testing::DiskFullAfter full(rlim_t(size + 64));
            expectDefaults(store.load());
        }
        EXPECT_EQ(readFile(broken()), unread) << size;
        EXPECT_EQ(log.size(), 1u) << size;
    }
}

TEST_F(Store, RepeatedKeysKeepTheFileAsBrokenCopyAndLogThePathOnce) {
    AppSettings mine = settingsOfSize(10, u"Mine");
    ShieldProfile user;
    user.id = newUuid();
    user.name = QStringLiteral("Mine");
    mine.profiles.push_back(user);
    mine.normalize();
    const QByteArray compact = QJsonDocument(mine.encode().value()).toJson(QJsonDocument::Compact);

    struct Case {
        const char* name;
        QByteArray original;  // replaced by `repeated`, whose first key is the one dropped
        QByteArray repeated;
        QString path;
    };
    const Case cases[] = {
        {"top level", "\"notes\":[", "\"notes\":[{\"title\":\"Older\"}],\"notes\":[", "notes"},
        {"inside a note", "\"title\":\"Mine\"", "\"title\":\"Older\",\"title\":\"Mine\"", "notes[0].title"},
        {"inside a profile", "\"name\":\"Mine\"", "\"name\":\"Older\",\"name\":\"Mine\"",
         QStringLiteral("profiles[%1].name").arg(mine.profiles.size() - 1)},
    };
    SettingsStore store(folder);
    for (const Case& c : cases) {
        ASSERT_EQ(compact.count(c.original), 1) << c.name;
        QByteArray bytes = compact;
        bytes.replace(c.original, c.repeated);
        writeFile(file(), bytes);
        QFile::remove(broken());
        log.clear();

        EXPECT_EQ(store.load(), mine) << c.name;  // the last of the equal keys is the one read
        EXPECT_EQ(readFile(broken()), bytes) << c.name;
        EXPECT_EQ(readFile(file()), bytes) << c.name;
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_TRUE(log.front().message.startsWith(QStringLiteral("settings.json could not be read: ")));
        EXPECT_TRUE(log.front().message.contains(QStringLiteral("(at %1)").arg(c.path))) << log.front().message.toStdString();
        EXPECT_FALSE(log.front().message.contains(QStringLiteral("Older")));
    }
}

TEST_F(Store, OversizedFileIsNotReadAndIsMovedAsideAtTheNextSave) {
    const qint64 size = qint64(300) * 1024 * 1024;
    QDir().mkpath(folder);
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"notes\": [");
        ASSERT_TRUE(f.resize(size));  // sparse: takes no room on disk
    }
    SettingsStore store(folder);
    const qint64 peakBefore = peakResidentBytes();
    expectDefaults(store.load());
    // Reading (or copying) the file would have raised the peak by its size.
    EXPECT_LT(peakResidentBytes() - peakBefore, SettingsStore::maximumFileSize);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.front().message.startsWith(QStringLiteral("settings.json could not be read: The file is larger than 64 MB")))
        << log.front().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(broken()));
    EXPECT_EQ(QFileInfo(file()).size(), size);

    AppSettings s;
    s.onboardingCompleted = true;
    store.save(s);
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/settings.unreadable.json")).size(), size);
    EXPECT_EQ(store.load(), s);
}

TEST_F(Store, FileAtTheSizeLimitIsRead) {
    // Padding with white space up to exactly the limit: still a settings file.
    QByteArray bytes = R"({"onboardingCompleted": true})";
    bytes.append(QByteArray(SettingsStore::maximumFileSize - bytes.size(), ' '));
    writeFile(file(), bytes);
    EXPECT_TRUE(SettingsStore(folder).load().onboardingCompleted);
    EXPECT_TRUE(log.empty());

    bytes.append(' ');
    writeFile(file(), bytes);
    EXPECT_FALSE(SettingsStore(folder).load().onboardingCompleted);
    EXPECT_EQ(logged("settings.json could not be read: The file is larger than 64 MB"), 1);
}

TEST_F(Store, AFolderOrFileThatOthersCanChangeIsNeitherReadNorWritten) {
    // Settings someone else left for us to read, with a note of theirs.
    const QByteArray theirs = fileBytes(settingsOfSize(10, u"Their note"));
    const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
    struct Case {
        const char* what;
        std::function<void()> make;
        QString written;  // the file a save would change
    };
    const QString victim = elsewhere + QStringLiteral("/victim.txt");
    const Case cases[] = {
        {"folder linked to a folder anyone may write",
         [&] {
             writeFile(elsewhere + QStringLiteral("/settings.json"), theirs);
             ::chmod(QFile::encodeName(elsewhere).constData(), 0777);
             QDir().mkpath(QFileInfo(folder).path());
             ASSERT_TRUE(QFile::link(elsewhere, folder));
         },
         elsewhere + QStringLiteral("/settings.json")},
        {"folder anyone may write",
         [&] {
             writeFile(file(), theirs);
             ::chmod(QFile::encodeName(folder).constData(), 0777);
         },
         file()},
        {"folder inside a folder anyone may write",
         [&] {
             writeFile(file(), theirs);
             ::chmod(QFile::encodeName(QFileInfo(folder).path()).constData(), 0777);
         },
         file()},
        {"settings file linked elsewhere",
         [&] {
             writeFile(victim, theirs);
             QDir().mkpath(folder);
             ASSERT_TRUE(QFile::link(victim, file()));
         },
         victim},
        {"settings file others may write",
         [&] {
             writeFile(file(), theirs);
             ::chmod(QFile::encodeName(file()).constData(), 0666);
         },
         file()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(tmp.filePath(QStringLiteral("config"))).removeRecursively();
        QDir(elsewhere).removeRecursively();
        QFile::remove(folder);
        log.clear();
        c.make();
        SettingsStore store(folder);
        ASSERT_TRUE(store.refusal().has_value());
        const AppSettings loaded = store.load();
        expectDefaults(loaded);
        store.save(settingsOfSize(10, u"Mine"));
        EXPECT_EQ(readFile(c.written), theirs) << "written through";
        EXPECT_FALSE(QFileInfo::exists(broken()));
        EXPECT_EQ(logged("the settings folder is not used: "), 1);
        ::chmod(QFile::encodeName(QFileInfo(folder).path()).constData(), 0700);
    }

    // A folder linked to one of the user's own, which only the user may change, is used.
    QDir(tmp.filePath(QStringLiteral("config"))).removeRecursively();
    QDir(elsewhere).removeRecursively();
    writeFile(elsewhere + QStringLiteral("/settings.json"), theirs);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    QDir().mkpath(QFileInfo(folder).path());
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    SettingsStore own(folder);
    EXPECT_FALSE(own.refusal().has_value()) << own.refusal().value_or(QString()).toStdString();
    EXPECT_EQ(own.load().notes.front().title, QStringLiteral("Their note"));
}

TEST_F(Store, ANoteLongerThanANoteHoldsIsCutAndItsWholeTextKeptBesideTheSettings) {
    // One line of ten megabytes, and an ordinary note.
    AppSettings s = settingsOfSize(10 * 1024 * 1024, u"Long");
    GhostNoteDocument small{newUuid(), QStringLiteral("Short"), QStringLiteral("# Short\n- point"), Date{6}};
    s.notes.push_back(small);
    const QString whole = s.notes.front().markdownBody;
    writeFile(file(), fileBytes(s));

    SettingsStore store(folder);
    const AppSettings loaded = store.load();
    ASSERT_EQ(loaded.notes.size(), 2u);
    EXPECT_EQ(loaded.notes[0].markdownBody, whole.left(GhostNoteDocument::maximumBodyLength));
    EXPECT_EQ(loaded.notes[1], small);
    ASSERT_EQ(store.cappedNotes().size(), 1);
    const SettingsStore::CappedNote capped = store.cappedNotes().front();
    EXPECT_EQ(capped.id, loaded.notes[0].id);
    EXPECT_EQ(capped.title, QStringLiteral("Long"));
    EXPECT_EQ(QFileInfo(capped.keptFile).path(), folder);
    EXPECT_EQ(QString::fromUtf8(readFile(capped.keptFile)), whole);
    EXPECT_EQ(modeOf(capped.keptFile), 0600u);

    // Saved cut; the kept text stays, and the next load has nothing more to cut.
    store.save(loaded);
    SettingsStore again(folder);
    EXPECT_EQ(again.load().notes[0].markdownBody.size(), GhostNoteDocument::maximumBodyLength);
    EXPECT_TRUE(again.cappedNotes().isEmpty());
    EXPECT_EQ(QString::fromUtf8(readFile(capped.keptFile)), whole);

    // A surrogate pair at the limit is never split.
    QString pair = QString(GhostNoteDocument::maximumBodyLength - 1, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(GhostNoteDocument::cutBody(pair).size(), GhostNoteDocument::maximumBodyLength - 1);
}
