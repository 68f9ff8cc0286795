// Identifiers, the alias table, desktop entries in a private XDG_DATA_HOME, and matching running
// applications.
#include "Platform/Applications.h"
#include "QuillvaneModels/ChatAppCatalog.h"
#include "QuillvaneModels/L10n.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qv::platform;

namespace {

struct DataDirs : ::testing::Test {
    QTemporaryDir tmp;
    QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");

    void SetUp() override {
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/home"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp.path() + "/system"));
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", oldHome);
        qputenv("XDG_DATA_DIRS", oldDirs);
        qv::CoreL10n::setLanguageOverride(std::nullopt);
    }
    void entry(const QString& where, const QString& id, const QByteArray& body) {
        QDir().mkpath(tmp.path() + "/" + where + "/applications");
        QFile f(tmp.path() + "/" + where + "/applications/" + id + ".desktop");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
};

}  // namespace

TEST(AppIdentity, InvalidIdentifiersMatchNothing) {
    for (const QString& id : {QString(), QString("a b"), QString("../x"), QString("a/b"), QString("é"), QString("x;y")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(isValidAppIdentifier(id));
        EXPECT_TRUE(appIdentity(id).isEmpty());
        EXPECT_FALSE(findInstalledApplication(id).has_value());
    }
    EXPECT_TRUE(isValidAppIdentifier("org.gnome.Evolution"));
    EXPECT_TRUE(isValidAppIdentifier("claws-mail"));
}

TEST(AppIdentity, CatalogueIdentifiersGoThroughTheAliasTable) {
    struct Case {
        QString id;
        QStringList desktopIds;
        QStringList windowClasses;
    };
    const Case cases[] = {
        {"ru.keepcoder.Telegram", {"org.telegram.desktop"}, {"TelegramDesktop"}},
        {"com.apple.mail",
         {"thunderbird", "org.gnome.Evolution", "org.gnome.Geary", "org.kde.kmail2", "claws-mail"},
         {"thunderbird-default"}},
        {"com.apple.MobileSMS", {"sm.puri.Chatty", "org.kde.kdeconnect.sms"}, {}},
        {"net.whatsapp.WhatsApp", {}, {}},
        {"org.gnome.Evolution", {"org.gnome.Evolution"}, {}},  // not in the catalogue: itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(appIdentity(c.id), (AppIdentity{c.desktopIds, c.windowClasses}));
    }
    // Every catalogue identifier has a row of its own (not the fallback to itself).
    for (const auto& e : qv::ChatAppCatalog::entries())
        EXPECT_FALSE(appIdentity(e.bundleID).desktopIds.contains(e.bundleID)) << e.bundleID.toStdString();
}

TEST(AppIdentity, RunningApplicationsMatchByIdOrWindowClass) {
    const AppIdentity mail = appIdentity("com.apple.mail");
    struct Case {
        const char* what;
        RunningApplication app;
        bool matches;
    };
    const Case cases[] = {
        {"GTK application id", {1, {"org.gnome.Geary"}, {"geary", "Geary"}}, true},
        {"KDE desktop file", {1, {"org.kde.kmail2"}, {"kmail", "kmail"}}, true},
        {"alias window class", {1, {}, {"Mail", "thunderbird-default"}}, true},
        {"class equal to a desktop id, other capitals", {1, {}, {"Claws-mail"}}, true},
        {"unrelated", {1, {"org.gnome.Nautilus"}, {"org.gnome.Nautilus"}}, false},
        {"window class only similar", {1, {}, {"thunderbird-nightly"}}, false},
        {"no properties", {1, {}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.app.matches(mail), c.matches);
    }
    EXPECT_FALSE((RunningApplication{1, {""}, {""}}).matches(AppIdentity{}));
}

TEST_F(DataDirs, DesktopEntriesAreFoundHomeFirstAndOnlyRead) {
    const QString marker = tmp.path() + "/executed";
    entry("system", "org.example.Chat",
          "[Desktop Entry]\nType=Application\nName=System Chat\nExec=touch " + marker.toUtf8() + "\n");
    entry("home", "org.example.Chat",
          "# comment\n[Desktop Entry]\nType=Application\nName=Example\\sChat\nName[zh_CN]=示例聊天\nIcon=example-chat\n"
          "StartupWMClass=ExampleChat\nExec=touch " + marker.toUtf8() + "\n[Desktop Action new]\nName=Other\n");
    entry("system", "org.example.Hidden", "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
    entry("system", "org.example.Link", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    entry("system", "org.example.Nameless", "[Desktop Entry]\nType=Application\n");
    entry("home", "org.example.Masked", "[Desktop Entry]\nType=Application\nHidden=true\n");
    entry("system", "org.example.Masked", "[Desktop Entry]\nType=Application\nName=Masked\n");

    const auto chat = findDesktopEntry("org.example.Chat");
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(chat->name, "Example Chat");
    EXPECT_EQ(chat->iconName, "example-chat");
    EXPECT_EQ(chat->startupWMClass, "ExampleChat");
    EXPECT_EQ(chat->filePath, tmp.path() + "/home/applications/org.example.Chat.desktop");
    qv::CoreL10n::setLanguageOverride(QString("zh-Hans"));
    EXPECT_EQ(findDesktopEntry("org.example.Chat")->name, QString::fromUtf8("示例聊天"));
    qv::CoreL10n::setLanguageOverride(QString("en"));

    EXPECT_FALSE(findDesktopEntry("org.example.Hidden").has_value());
    EXPECT_FALSE(findDesktopEntry("org.example.Link").has_value());
    EXPECT_FALSE(findDesktopEntry("org.example.Masked").has_value()) << "the first file found decides";
    EXPECT_EQ(findDesktopEntry("org.example.Nameless")->name, "org.example.Nameless");
    EXPECT_FALSE(findDesktopEntry("org.example.Missing").has_value());
    EXPECT_FALSE(QFile::exists(marker)) << "Exec is never run";

    EXPECT_TRUE(runningIdentity("org.example.Chat").windowClasses.contains("ExampleChat"));
}

TEST_F(DataDirs, IconsComeFromHicolorPixmapsOrAnAbsolutePath) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QDir().mkpath(tmp.path() + "/system/icons/hicolor/48x48/apps");
    ASSERT_TRUE(img.save(tmp.path() + "/system/icons/hicolor/48x48/apps/example-chat.png"));
    QDir().mkpath(tmp.path() + "/system/pixmaps");
    ASSERT_TRUE(img.save(tmp.path() + "/system/pixmaps/example-pix.png"));
    ASSERT_TRUE(img.save(tmp.path() + "/absolute.png"));
    struct Case {
        QString icon;
        bool found;
    };
    const Case cases[] = {
        {"example-chat", true},
        {"example-pix", true},
        {tmp.path() + "/absolute.png", true},
        {tmp.path() + "/missing.png", false},
        {"../pixmaps/example-pix", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon.toStdString());
        InstalledApplication app;
        app.iconName = c.icon;
        EXPECT_EQ(!app.iconFile().isEmpty(), c.found);
        // Loaded off the main thread; afterwards icon() has it without reading the file again.
        // (The limit is one a busy machine never reaches for a 16-pixel file.)
        QObject context;
        std::optional<QIcon> loaded;
        loadIcon(app, 16, &context, [&](QIcon icon) { loaded = icon; }, std::chrono::seconds(60));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 70000));
        EXPECT_EQ(!loaded->isNull(), c.found);
        EXPECT_EQ(!app.icon().isNull(), c.found);
    }
}
