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

#include <cmath>
#include <sys/stat.h>
#include <QTemporaryDir>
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
    f.write(R"({"nul": null, "obj": {"a": "b"}, "ok": ["x"]})");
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
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_TRUE(o.contains("nul") && o.value("nul").isNull()) << "kept as it was";
    EXPECT_EQ(o.value("obj").toObject().value("a").toString(), "b");
}
