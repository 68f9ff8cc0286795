// Where Linux desktops keep their picture, read from real files: the layout words of each desktop,
// file: URIs only, GNOME background XML (one picture with sizes, or a slideshow), KDE wallpaper
// packages, and Plasma's applets file with its screen connectors.
#include "Platform/X11/X11DesktopPicture.h"
#include "Platform/X11/X11DesktopSources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>

namespace qv::platform {
namespace {

using x11::localPathOf;
using x11::pictureFileFor;
using x11::readPlasmaPicture;

bool writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
}

TEST(DesktopSources, DesktopFamilyFromXdgCurrentDesktop) {
    const std::pair<const char*, const char*> cases[] = {
        {"GNOME", "gnome"},        {"ubuntu:GNOME", "gnome"}, {"X-Cinnamon", "cinnamon"},
        {"MATE", "mate"},          {"XFCE", "xfce"},          {"KDE", "kde"},
        {"LXQt", "other"},         {"", "other"},             {"i3", "other"},
        {"Unity:Unity7", "gnome"},
    };
    for (const auto& [value, family] : cases)
        EXPECT_EQ(X11DesktopPicture::desktopFamily(QString::fromUtf8(value)), QString::fromUtf8(family)) << value;
}

TEST(DesktopSources, LayoutWordsOfEachDesktop) {
    struct Case {
        const char* family;
        const char* layout;
        bool picture;
        unsigned scaling;
        bool clipping;
    };
    const Case cases[] = {
        {"gnome", "zoom", true, 3, true},       {"gnome", "scaled", true, 3, false},
        {"gnome", "stretched", true, 1, true},  {"gnome", "centered", true, 2, true},
        {"gnome", "wallpaper", true, 3, true},  {"gnome", "spanned", true, 3, true},
        {"mate", "none", false, 0, true},       {"cinnamon", "", true, 3, true},
        {"xfce", "0", false, 0, true},          {"xfce", "1", true, 2, true},
        {"xfce", "2", true, 3, true},           {"xfce", "3", true, 1, true},
        {"xfce", "4", true, 3, false},          {"xfce", "5", true, 3, true},
        {"xfce", "6", true, 3, true},           {"kde", "0", true, 1, true},
        {"kde", "1", true, 3, false},           {"kde", "2", true, 3, true},
        {"kde", "3", true, 3, true},            {"kde", "6", true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.layout);
        const auto o = X11DesktopPicture::optionsFor(QString::fromUtf8(c.family), QString::fromUtf8(c.layout));
        ASSERT_EQ(o.has_value(), c.picture);
        if (!o) continue;
        EXPECT_EQ(o->scaling.value_or(3), c.scaling);
        EXPECT_EQ(o->allowClipping.value_or(true), c.clipping);
    }
}

TEST(DesktopSources, OnlyLocalFiles) {
    const std::pair<const char*, const char*> cases[] = {
        {"file:///usr/share/backgrounds/a.png", "/usr/share/backgrounds/a.png"},
        {"file:///home/u/My%20Pictures/b.jpg", "/home/u/My Pictures/b.jpg"},
        {"/home/u/c.png", "/home/u/c.png"},
        {"  file:///x/../y/d.png ", "/y/d.png"},
        {"https://example.org/e.png", ""},
        {"relative/f.png", ""},
        {"", ""},
        {"file://remotehost/g.png", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(localPathOf(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(DesktopSources, BackgroundXmlAndWallpaperPackages) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    // Debian's default: one still picture in several sizes.
    ASSERT_TRUE(writeText(d.filePath("debian.xml"), QStringLiteral(R"(<background>
  <starttime><year>2023</year><month>1</month><day>1</day><hour>0</hour><minute>0</minute><second>0</second></starttime>
  <static>
    <duration>8640000.0</duration>
    <file>
      <size width="1024" height="768">/pics/1024x768.svg</size>
      <size width="1920" height="1080">/pics/1920x1080.svg</size>
      <size width="3840" height="2160">/pics/3840x2160.svg</size>
    </file>
  </static>
</background>)")));
    ASSERT_TRUE(writeText(d.filePath("plain.xml"),
                          QStringLiteral("<background><static><duration>1</duration><file>pics/one.png</file></static></background>")));
    ASSERT_TRUE(writeText(d.filePath("slideshow.xml"), QStringLiteral(R"(<background>
  <static><duration>1795.0</duration><file>/a.jpg</file></static>
  <transition><duration>5.0</duration><from>/a.jpg</from><to>/b.jpg</to></transition>
  <static><duration>1795.0</duration><file>/b.jpg</file></static>
</background>)")));
    ASSERT_TRUE(writeText(d.filePath("broken.xml"), QStringLiteral("<background><static><file>/a.jpg")));
    // A KDE package.
    for (const char* name : {"1280x800.png", "1920x1080.jpg", "5120x2880.png"})
        ASSERT_TRUE(writeText(d.filePath(QStringLiteral("Next/contents/images/") + name), QStringLiteral("x")));
    ASSERT_TRUE(writeText(d.filePath("Next/metadata.json"), QStringLiteral("{}")));
    ASSERT_TRUE(d.mkpath(QStringLiteral("Empty/contents/images")));
    ASSERT_TRUE(d.mkpath(QStringLiteral("Rotating")));

    struct Case {
        QString path;
        QSize pixels;
        QString expected;
    };
    const Case cases[] = {
        {d.filePath("debian.xml"), QSize(1920, 1080), QStringLiteral("/pics/1920x1080.svg")},
        {d.filePath("debian.xml"), QSize(1280, 800), QStringLiteral("/pics/1024x768.svg")},
        {d.filePath("debian.xml"), QSize(2880, 1800), QStringLiteral("/pics/3840x2160.svg")},
        {d.filePath("plain.xml"), QSize(1920, 1080), d.filePath("pics/one.png")},
        {d.filePath("slideshow.xml"), QSize(1920, 1080), QString()},
        {d.filePath("broken.xml"), QSize(1920, 1080), QString()},
        {d.filePath("missing.xml"), QSize(1920, 1080), d.filePath("missing.xml")},  // the resolver refuses it
        {d.filePath("Next"), QSize(1920, 1200), d.filePath("Next/contents/images/1920x1080.jpg")},
        {d.filePath("Next"), QSize(5120, 2880), d.filePath("Next/contents/images/5120x2880.png")},
        {d.filePath("Empty"), QSize(1920, 1080), QString()},
        {d.filePath("Rotating"), QSize(1920, 1080), d.filePath("Rotating")},  // a plain folder
        {d.filePath("photo.jpg"), QSize(1920, 1080), d.filePath("photo.jpg")},
    };
    for (const Case& c : cases) EXPECT_EQ(pictureFileFor(c.path, c.pixels), c.expected) << qPrintable(c.path);
}

TEST(DesktopSources, PlasmaAppletsFileByScreenConnector) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    ASSERT_TRUE(writeText(d.filePath("plasmashellrc"), QStringLiteral("[PlasmaViews][Panel 2]\nfloating=1\n\n"
                                                                       "[ScreenConnectors]\n0=DP-1\n1=HDMI-1\n")));
    ASSERT_TRUE(writeText(d.filePath("plasma-org.kde.plasma.desktop-appletsrc"), QStringLiteral(R"([ActionPlugins][0]
RightButton;NoModifier=org.kde.contextmenu

[Containments][2]
activityId=
formfactor=2
lastScreen=0
location=4
plugin=org.kde.panel
wallpaperplugin=org.kde.image

[Containments][7]
activityId=abc
formfactor=0
lastScreen=0
plugin=org.kde.plasma.folder
wallpaperplugin=org.kde.image

[Containments][7][Wallpaper][org.kde.image][General]
Color=10,20,30
FillMode=1
Image=file:///home/u/Pictures/first%20screen.jpg

[Containments][9]
activityId=abc
formfactor=0
lastScreen=1
plugin=org.kde.plasma.folder
wallpaperplugin=org.kde.slideshow

[Containments][9][Wallpaper][org.kde.slideshow][General]
SlidePaths=/home/u/Pictures/
)")));
    const auto first = readPlasmaPicture(d.path(), QStringLiteral("DP-1"), true);
    ASSERT_TRUE(first);
    EXPECT_EQ(localPathOf(first->uriOrPath), QStringLiteral("/home/u/Pictures/first screen.jpg"));
    EXPECT_EQ(first->layout, QStringLiteral("1"));
    EXPECT_EQ(first->fillColor, QColor(10, 20, 30));
    EXPECT_FALSE(readPlasmaPicture(d.path(), QStringLiteral("HDMI-1"), false));  // a slideshow
    EXPECT_FALSE(readPlasmaPicture(d.path(), QStringLiteral("VGA-1"), false));   // no connector

    // Without connectors the primary display is screen 0; the fill mode defaults to cropping.
    QTemporaryDir plain;
    ASSERT_TRUE(writeText(QDir(plain.path()).filePath("plasma-org.kde.plasma.desktop-appletsrc"),
                          QStringLiteral("[Containments][1]\nformfactor=0\nlastScreen=0\nwallpaperplugin=org.kde.image\n"
                                         "[Containments][1][Wallpaper][org.kde.image][General]\n"
                                         "Image=/usr/share/wallpapers/Next/\n")));
    const auto primary = readPlasmaPicture(plain.path(), QStringLiteral("eDP-1"), true);
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->uriOrPath, QStringLiteral("/usr/share/wallpapers/Next/"));
    EXPECT_EQ(primary->layout, QStringLiteral("2"));
    EXPECT_FALSE(readPlasmaPicture(plain.path(), QStringLiteral("HDMI-2"), false));
}


TEST(DesktopSources, PlasmaFilesThatAreNotRegularOrTooLargeAreNotWaitedOn) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    const QString applets = d.filePath("plasma-org.kde.plasma.desktop-appletsrc");
    const QString picture = QStringLiteral("[Containments][1]\nformfactor=0\nlastScreen=0\nwallpaperplugin=org.kde.image\n"
                                           "[Containments][1][Wallpaper][org.kde.image][General]\nImage=/p/%1.png\n");
    ASSERT_TRUE(writeText(applets, picture.arg("one")));
    // plasmashellrc as a FIFO: read as empty (no connectors, so the primary display is screen 0).
    ASSERT_EQ(::mkfifo(QFile::encodeName(d.filePath("plasmashellrc")).constData(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] { return readPlasmaPicture(d.path(), QStringLiteral("eDP-1"), true); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "waited on the FIFO";
    const auto first = answer.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uriOrPath, QStringLiteral("/p/one.png"));

    // A changed file is read again.
    ASSERT_TRUE(writeText(applets, picture.arg("two") + QStringLiteral("# changed\n")));
    const auto second = readPlasmaPicture(d.path(), QStringLiteral("eDP-1"), true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->uriOrPath, QStringLiteral("/p/two.png"));

    // An applets file far larger than any real one is not read.
    ASSERT_TRUE(writeText(applets, picture.arg("three") + QString(5 * 1024 * 1024, QLatin1Char('#'))));
    EXPECT_FALSE(readPlasmaPicture(d.path(), QStringLiteral("eDP-1"), true));
}

}  // namespace
}  // namespace qv::platform
