// What the settings window shows for a listed application: desktop entries in a private
// XDG_DATA_HOME, the catalogue for the rest.
#include "StageCurtainEngine/AppVelkManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>

using namespace qv;

TEST(AppInfo, InstalledCatalogueAndUnknownIdentifiers) {
    QTemporaryDir tmp;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp.path() + "/none"));
    QDir().mkpath(tmp.path() + "/applications");
    QDir().mkpath(tmp.path() + "/icons/hicolor/64x64/apps");
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(tmp.path() + "/icons/hicolor/64x64/apps/telegram.png"));
    auto write = [&](const QString& id, const QByteArray& body) {
        QFile f(tmp.path() + "/applications/" + id + ".desktop");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    };
    write("org.telegram.desktop", "[Desktop Entry]\nType=Application\nName=Telegram Desktop\nIcon=telegram\n");
    write("org.gnome.Evolution", "[Desktop Entry]\nType=Application\nName=Evolution\n");

    struct Case {
        QString id;
        bool installed;
        std::optional<QString> name;
        bool icon;
    };
    const Case cases[] = {
        {"ru.keepcoder.Telegram", true, QString("Telegram Desktop"), true},  // through the alias
        {"org.telegram.desktop", true, QString("Telegram Desktop"), true},   // its own id
        {"com.apple.mail", true, QString("Evolution"), false},               // the installed mail client
        {"com.tinyspeck.slackmacgap", false, QString("Slack"), false},       // catalogue only
        {"net.whatsapp.WhatsApp", false, QString("WhatsApp"), false},        // no Linux alias at all
        {"org.example.Unknown", false, std::nullopt, false},
        {"", false, std::nullopt, false},
        {"../applications/org.gnome.Evolution", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(AppVelkManager::isInstalled(c.id), c.installed);
        // The icon is read off the main thread: once it has arrived, the information carries it.
        if (const auto app = platform::findInstalledApplication(c.id)) {
            QObject context;
            std::optional<QIcon> loaded;
            platform::loadIcon(*app, 32, &context, [&](QIcon icon) { loaded = icon; }, std::chrono::seconds(60));
            ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 70000));
            EXPECT_EQ(!loaded->isNull(), c.icon);
        }
        const auto info = AppVelkManager::appInfo(c.id);
        ASSERT_EQ(info.has_value(), c.name.has_value());
        if (!info) continue;
        EXPECT_EQ(info->name, *c.name);
        EXPECT_EQ(info->icon.has_value(), c.icon);
    }
    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);
}

TEST(AppInfo, IconsThatWouldHoldUpTheWindowAreNeverReadOnTheMainThread) {
    QTemporaryDir tmp;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp.path() + "/none"));
    const QString apps = tmp.path() + "/applications/";
    const QString icons = tmp.path() + "/icons/hicolor/scalable/apps/";
    QDir().mkpath(apps);
    QDir().mkpath(icons);
    const QString fifo = tmp.path() + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto write = [](const QString& path, const QByteArray& body) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    };
    const QByteArray svgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                               "width=\"16\" height=\"16\"><rect width=\"16\" height=\"16\" fill=\"#0000ff\"/>";
    // An icon that pulls in a FIFO, one far larger than any icon, and an Icon path that is a FIFO.
    write(icons + "pulls.svg", svgHead + "<image width=\"4\" height=\"4\" xlink:href=\"" + QFile::encodeName(fifo) +
                                   "\"/></svg>");
    write(icons + "huge.svg", svgHead + "<!--" + QByteArray(14 * 1024 * 1024, 'x') + "--></svg>");
    write(icons + "fine.svg", svgHead + "</svg>");
    write(apps + "pulls.desktop", "[Desktop Entry]\nType=Application\nName=Pulls\nIcon=pulls\n");
    write(apps + "huge.desktop", "[Desktop Entry]\nType=Application\nName=Huge\nIcon=huge\n");
    write(apps + "fifo.desktop", "[Desktop Entry]\nType=Application\nName=Fifo\nIcon=" + QFile::encodeName(fifo) + "\n");
    write(apps + "fine.desktop", "[Desktop Entry]\nType=Application\nName=Fine\nIcon=fine\n");
    // The desktop entry itself as a FIFO: not an application.
    ASSERT_EQ(::mkfifo(QFile::encodeName(apps + "entry.desktop").constData(), 0600), 0);

    struct Case {
        const char* id;
        bool installed;
        bool icon;
    };
    const Case cases[] = {
        {"pulls", true, false}, {"huge", true, false}, {"fifo", true, false}, {"fine", true, true}, {"entry", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // What the settings window asks on the main thread comes back without reading the icon.
        auto asked = std::async(std::launch::async, [&] { return AppVelkManager::appInfo(c.id); });
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "held up by the icon";
        const auto info = asked.get();
        ASSERT_EQ(info.has_value(), c.installed);
        if (!info) continue;
        EXPECT_FALSE(info->icon.has_value());
        const auto app = platform::findInstalledApplication(c.id);
        ASSERT_TRUE(app);
        QObject context;
        std::optional<QIcon> loaded;
        // A limit a busy machine never reaches for a small file: the ones refused are refused
        // without being read.
        platform::loadIcon(*app, 32, &context, [&](QIcon icon) { loaded = icon; }, std::chrono::seconds(60));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 70000));
        EXPECT_EQ(!loaded->isNull(), c.icon);
    }
    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);
}
