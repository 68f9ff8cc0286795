// The desktop picture as each Linux desktop stores it, read by the real X11 implementation:
// GSettings (GIO's keyfile backend in a private folder, the installed GNOME schemas and test
// schemas for Cinnamon and MATE), xfconf answered by a stand-in on a private D-Bus, per
// workspace, and the root window's background pixmap cropped to each display.
#include "PrivateBus.h"
#include "RootPixmap.h"
#include "X11TestSupport.h"

#include "Platform/X11/X11DesktopPicture.h"
#include "Platform/X11/X11Screens.h"
#include "StageCurtainEngine/PictureFiles.h"
#include "StageCurtainEngine/WallpaperResolver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using platform::DisplayInfo;
using platform::X11DesktopPicture;

bool writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
}

DisplayInfo display1920(const QString& name = QStringLiteral("screen")) {
    DisplayInfo d;
    d.id = 1;
    d.frame = Rect{0, 0, 1920, 1080};
    d.visibleFrame = d.frame;
    d.name = name;
    d.isPrimary = true;
    return d;
}

TEST(DesktopPictureX11, GSettingsOfGnomeCinnamonAndMate) {
    QTemporaryDir home;
    const QDir h(home.path());
    // GIO reads these once, at its first use in this process, which is below.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h.filePath("config")));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(h.filePath("schemas")));
    ASSERT_TRUE(writeText(h.filePath("schemas/test.gschema.xml"), QStringLiteral(R"(<schemalist>
  <schema id="org.cinnamon.desktop.background" path="/org/cinnamon/desktop/background/">
    <key name="picture-uri" type="s"><default>''</default></key>
    <key name="picture-options" type="s"><default>'zoom'</default></key>
    <key name="primary-color" type="s"><default>'#000000'</default></key>
  </schema>
  <schema id="org.mate.background" path="/org/mate/desktop/background/">
    <key name="picture-filename" type="s"><default>''</default></key>
    <key name="picture-options" type="s"><default>'zoom'</default></key>
    <key name="primary-color" type="s"><default>'#000000'</default></key>
  </schema>
</schemalist>)")));
    QProcess compile;
    compile.start(QStringLiteral("glib-compile-schemas"), {h.filePath("schemas")});
    ASSERT_TRUE(compile.waitForFinished(20000) && compile.exitCode() == 0) << compile.readAllStandardError().constData();

    // Debian's kind of background XML for GNOME's dark picture, pointing at real pictures.
    ASSERT_TRUE(h.mkpath(QStringLiteral("pics")));
    for (const char* size : {"1024x768", "1920x1080", "3840x2160"})
        ASSERT_TRUE(test::writePicture(h.filePath(QStringLiteral("pics/%1.png").arg(QLatin1String(size))), QSize(64, 36),
                                       Qt::darkCyan));
    ASSERT_TRUE(writeText(h.filePath("debian.xml"),
                          QStringLiteral("<background><static><duration>8640000.0</duration><file>"
                                         "<size width=\"1024\" height=\"768\">%1/pics/1024x768.png</size>"
                                         "<size width=\"1920\" height=\"1080\">%1/pics/1920x1080.png</size>"
                                         "<size width=\"3840\" height=\"2160\">%1/pics/3840x2160.png</size>"
                                         "</file></static></background>")
                              .arg(h.path())));
    ASSERT_TRUE(test::writeTurnedJpeg(h.filePath("cinnamon picture.jpg"), QSize(120, 60)));
    ASSERT_TRUE(writeText(h.filePath("config/glib-2.0/settings/keyfile"),
                          QStringLiteral("[org/gnome/desktop/background]\n"
                                         "picture-uri='file://%1/light.png'\n"
                                         "picture-uri-dark='file://%1/debian.xml'\n"
                                         "picture-options='zoom'\n"
                                         "primary-color='#123456'\n"
                                         "[org/gnome/desktop/interface]\n"
                                         "color-scheme='prefer-dark'\n"
                                         "[org/cinnamon/desktop/background]\n"
                                         "picture-uri='file://%1/cinnamon%20picture.jpg'\n"
                                         "picture-options='scaled'\n"
                                         "primary-color='#00ff00'\n"
                                         "[org/mate/desktop/background]\n"
                                         "picture-filename='%1/pics/1024x768.png'\n"
                                         "picture-options='none'\n")
                              .arg(h.path())));

    X11DesktopPicture::Options gnome;
    gnome.desktop = QStringLiteral("gnome");
    const auto g = X11DesktopPicture(gnome).pictureFor(display1920());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->path, h.filePath("pics/1920x1080.png"));  // the dark one, its size nearest the display
    EXPECT_EQ(WallpaperResolver::gravity(g->options), ContentsGravity::resizeAspectFill);
    EXPECT_EQ(g->options.fillColor, QColor(QStringLiteral("#123456")));
    EXPECT_TRUE(WallpaperResolver::loadImage(g->path, 1920).has_value());

    X11DesktopPicture::Options cinnamon;
    cinnamon.desktop = QStringLiteral("cinnamon");
    const auto c = X11DesktopPicture(cinnamon).pictureFor(display1920());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path, h.filePath("cinnamon picture.jpg"));
    EXPECT_EQ(WallpaperResolver::gravity(c->options), ContentsGravity::resizeAspect);
    EXPECT_EQ(c->options.fillColor, QColor(Qt::green));
    const auto turned = WallpaperResolver::loadImage(c->path, 1920);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), QSize(60, 120));  // its EXIF orientation applied

    // MATE's layout "none": the desktop shows no picture.
    X11DesktopPicture::Options mate;
    mate.desktop = QStringLiteral("mate");
    EXPECT_FALSE(X11DesktopPicture(mate).pictureFor(display1920()));
}

TEST(DesktopPictureX11, XfconfPerMonitorAndWorkspace) {
    QTemporaryDir dir;
    const QString one = QDir(dir.path()).filePath("one.png");
    const QString two = QDir(dir.path()).filePath("two.png");
    ASSERT_TRUE(test::writePicture(one, QSize(32, 32), Qt::red));
    ASSERT_TRUE(test::writePicture(two, QSize(32, 32), Qt::blue));
    x11test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    const QString base = QStringLiteral("/backdrop/screen0/monitorscreen/workspace%1/");
    ASSERT_TRUE(bus.startStandIn({QStringLiteral("xfconf"),
                                  base.arg(0) + QStringLiteral("last-image=s:") + one,
                                  base.arg(0) + QStringLiteral("image-style=i:4"),
                                  base.arg(0) + QStringLiteral("rgba1=ad:0.2,0.4,0.6,1"),
                                  base.arg(1) + QStringLiteral("last-image=s:") + two,
                                  base.arg(1) + QStringLiteral("image-style=i:3"),
                                  base.arg(2) + QStringLiteral("last-image=s:https://example.org/x.png"),
                                  base.arg(3) + QStringLiteral("last-image=s:") + two,
                                  base.arg(3) + QStringLiteral("image-style=i:0")}));
    auto screens = platform::X11Screens::create();
    ASSERT_TRUE(screens);
    const DisplayInfo display = screens->displays().value(0);
    ASSERT_EQ(display.name, QStringLiteral("screen"));  // Xvfb's one output

    X11DesktopPicture::Options options;
    options.desktop = QStringLiteral("xfce");
    options.sessionBus = bus.connection();
    X11DesktopPicture source(options);
    const auto first = source.pictureFor(display);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, one);
    EXPECT_EQ(WallpaperResolver::gravity(first->options), ContentsGravity::resizeAspect);
    ASSERT_TRUE(first->options.fillColor);
    EXPECT_NEAR(first->options.fillColor->redF(), 0.2, 0.01);
    EXPECT_NEAR(first->options.fillColor->blueF(), 0.6, 0.01);

    struct Case {
        int workspace;
        std::optional<QString> path;
        ContentsGravity gravity = ContentsGravity::resizeAspectFill;
    };
    const Case cases[] = {
        {1, two, ContentsGravity::resize},
        {2, std::nullopt},  // not a local file
        {3, std::nullopt},  // style "none"
        {0, one, ContentsGravity::resizeAspect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workspace);
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QString::number(c.workspace)});
        std::optional<platform::DesktopPictureInfo> got;
        // The window manager switches on its own time: wait for the answer to change.
        ASSERT_TRUE(x11test::waitUntil([&] {
            got = source.pictureFor(display);
            return c.path ? (got && got->path == *c.path) : !got;
        }));
        if (got) {
            EXPECT_EQ(WallpaperResolver::gravity(got->options), c.gravity);
        }
    }

    // xfconf not running: no answer, no wait beyond the call's limit.
    X11DesktopPicture::Options missing = options;
    missing.sessionBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    EXPECT_FALSE(X11DesktopPicture(missing).pictureFor(display));
}

TEST(DesktopPictureX11, ASilentXfconfIsAskedOncePerPicture) {
    // The settings service owns its name but never answers: one short wait, not one per
    // property, before the curtain goes on without a picture.
    x11test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QProcess* standIn = bus.startStandIn({QStringLiteral("xfconf-silent")});
    ASSERT_TRUE(standIn);
    auto screens = platform::X11Screens::create();
    ASSERT_TRUE(screens);
    X11DesktopPicture::Options options;
    options.desktop = QStringLiteral("xfce");
    options.sessionBus = bus.connection();
    X11DesktopPicture source(options);
    EXPECT_FALSE(source.pictureFor(screens->displays().value(0)));
    QByteArray asked;
    x11test::waitUntil([&] {
        asked += standIn->readAllStandardOutput();
        return asked.count("asked ") >= 1;
    });
    QTest::qWait(300);  // a second call would have arrived by now
    asked += standIn->readAllStandardOutput();
    EXPECT_EQ(asked.count("asked "), 1) << asked.constData();
}

TEST(DesktopPictureX11, RootPixmapCroppedToEachDisplay) {
    // Two displays side by side: "left" on the output, "right" without one.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xrandr"), {"--setmonitor", "left", "960/254x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xrandr"), {"--setmonitor", "right", "960/254x1080/286+960+0", "none"}), 0);
    auto screens = platform::X11Screens::create();
    ASSERT_TRUE(screens);
    ASSERT_TRUE(x11test::waitUntil([&] { return screens->displays().size() == 2; }));

    X11DesktopPicture::Options options;
    options.desktop = QStringLiteral("other");
    X11DesktopPicture source(options);
    // No background pixmap published yet: no picture.
    EXPECT_FALSE(source.pictureFor(screens->displays().value(0)));

    x11test::RootPixmap background;
    ASSERT_TRUE(background.publish({{QRect(0, 0, 960, 1080), QColor(Qt::red)}, {QRect(960, 0, 960, 1080), QColor(Qt::blue)}}));

    for (const DisplayInfo& d : screens->displays()) {
        SCOPED_TRACE(d.name.toStdString());
        const auto got = source.pictureFor(d);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->path.isEmpty());
        ASSERT_EQ(got->pixels.size(), QSize(960, 1080));
        const QColor expected = d.name == QLatin1String("left") ? QColor(Qt::red) : QColor(Qt::blue);
        for (const QPoint p : {QPoint(0, 0), QPoint(480, 540), QPoint(959, 1079)})
            EXPECT_TRUE(x11test::colourNear(got->pixels.pixel(p), expected)) << p.x() << "," << p.y();
        EXPECT_EQ(WallpaperResolver::gravity(got->options), ContentsGravity::resize);
    }
    background.free();
    // The published id is stale now: no picture rather than an error.
    EXPECT_FALSE(source.pictureFor(screens->displays().value(0)));
}

}  // namespace
}  // namespace qv
