// What the settings window shows for a listed application: desktop entries in a private
// XDG_DATA_HOME, the catalogue for the rest.
#include "StageCurtainEngine/AppVelkManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
        const auto info = AppVelkManager::appInfo(c.id);
        ASSERT_EQ(info.has_value(), c.name.has_value());
        if (!info) continue;
        EXPECT_EQ(info->name, *c.name);
        EXPECT_EQ(info->icon.has_value(), c.icon);
    }
    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);
}
