// The wallpaper resolver over real picture files: placement from the desktop's options, the
// pixel limit, every kind of file a desktop may name, and a cache that notices a replaced file.
#include "StageCurtainEngine/PictureFiles.h"

#include "Platform/Fake/FakeDesktopPicture.h"
#include "Platform/Fake/FakeScreens.h"
#include "StageCurtainEngine/WallpaperResolver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

using platform::DesktopPictureInfo;
using platform::DesktopPictureOptions;
using platform::DisplayInfo;
using platform::FakeDesktopPicture;
using platform::FakeScreens;

TEST(WallpaperResolverGravity, FollowsTheDesktopOptions) {
    struct Case {
        std::optional<unsigned> scaling;
        std::optional<bool> clipping;
        ContentsGravity expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, ContentsGravity::resizeAspectFill},
        {0u, std::nullopt, ContentsGravity::resizeAspect},
        {1u, std::nullopt, ContentsGravity::resize},
        {2u, false, ContentsGravity::center},
        {2u, true, ContentsGravity::center},
        {3u, std::nullopt, ContentsGravity::resizeAspectFill},
        {3u, true, ContentsGravity::resizeAspectFill},
        {3u, false, ContentsGravity::resizeAspect},
        {7u, false, ContentsGravity::resizeAspectFill},
        {std::nullopt, false, ContentsGravity::resizeAspect},
    };
    for (const Case& c : cases) {
        DesktopPictureOptions o;
        o.scaling = c.scaling;
        o.allowClipping = c.clipping;
        EXPECT_EQ(WallpaperResolver::gravity(o), c.expected)
            << "scaling " << c.scaling.value_or(99) << " clipping " << c.clipping.value_or(2);
    }
}

TEST(WallpaperResolverGravity, MaxPixelSizeIsTheLargerSideInPixels) {
    EXPECT_EQ(WallpaperResolver::maxPixelSize(FakeScreens::makeDisplay(1, Rect{0, 0, 1440, 900}, 2)), 2880);
    EXPECT_EQ(WallpaperResolver::maxPixelSize(FakeScreens::makeDisplay(1, Rect{0, 0, 1080, 1920}, 1)), 1920);
}

class WallpaperFiles : public ::testing::Test {
protected:
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(WallpaperFiles, LoadsEachKindOfFileOrRefusesIt) {
    ASSERT_TRUE(test::writePicture(file("big.png"), QSize(400, 200), Qt::green));
    ASSERT_TRUE(test::writePicture(file("small.png"), QSize(40, 20), Qt::green));
    ASSERT_TRUE(test::writeTurnedJpeg(file("turned.jpg"), QSize(300, 100)));
    ASSERT_TRUE(test::writeSvg(file("vector.svg"), 160, 90, QStringLiteral("#336699")));
    ASSERT_TRUE(test::writeMultiPageTiff(file("pages.tiff"), {{QSize(40, 20), QColor(255, 0, 0)},
                                                             {QSize(10, 30), QColor(0, 0, 255)}}));
    ASSERT_TRUE(test::writePicture(file("moving.MOV"), QSize(40, 20), Qt::green));
    ASSERT_TRUE(test::writePicture(file("clip.Mp4"), QSize(40, 20), Qt::green));
    ASSERT_TRUE(test::writePicture(file("clip.m4v"), QSize(40, 20), Qt::green));
    ASSERT_TRUE(test::makeFifo(file("pipe.png")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    ASSERT_TRUE(QFile::link(file("big.png"), file("link.png")));
    {
        QFile junk(file("junk.png"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a picture at all");
    }
    {
        // A PNG without its ".png": the reader goes by content.
        ASSERT_TRUE(QFile::copy(file("small.png"), file("noextension")));
    }

    struct Case {
        const char* name;
        double maxPixel;
        std::optional<QSize> size;  // none: refused
        QRgb probe = 0;             // colour at the centre of the top quarter, when loaded
    };
    const Case cases[] = {
        {"big.png", 100, QSize(100, 50), qRgb(0, 255, 0)},
        {"big.png", 100.9, QSize(100, 50), qRgb(0, 255, 0)},  // the integer part of the limit
        {"small.png", 2880, QSize(40, 20), qRgb(0, 255, 0)},  // pictures are never enlarged
        // Upright after the EXIF turn: portrait, red on top.
        {"turned.jpg", 60, QSize(20, 60), qRgb(255, 0, 0)},
        {"vector.svg", 3840, QSize(3840, 2160), qRgb(0x33, 0x66, 0x99)},  // vectors drawn at the limit
        {"pages.tiff", 1000, QSize(40, 20), qRgb(255, 0, 0)},              // the first page
        {"link.png", 200, QSize(200, 100), qRgb(0, 255, 0)},
        {"noextension", 100, QSize(40, 20), qRgb(0, 255, 0)},
        {"moving.MOV", 100, std::nullopt},
        {"clip.Mp4", 100, std::nullopt},
        {"clip.m4v", 100, std::nullopt},
        {"pipe.png", 100, std::nullopt},  // a FIFO is never opened (opening would hang here)
        {"folder.png", 100, std::nullopt},
        {"junk.png", 100, std::nullopt},
        {"missing.png", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = WallpaperResolver::loadImage(file(c.name), c.maxPixel);
        ASSERT_EQ(image.has_value(), c.size.has_value());
        if (!image) continue;
        EXPECT_EQ(image->size(), *c.size);
        const QRgb got = image->pixel(image->width() / 2, image->height() / 4);
        EXPECT_NEAR(qRed(got), qRed(c.probe), 24);
        EXPECT_NEAR(qGreen(got), qGreen(c.probe), 24);
        EXPECT_NEAR(qBlue(got), qBlue(c.probe), 24);
    }
    EXPECT_FALSE(WallpaperResolver::loadImage(file("big.png"), 0).has_value());
    EXPECT_FALSE(WallpaperResolver::loadImage(file("big.png"), std::numeric_limits<double>::infinity()).has_value());
}

// Runs resolve() and waits for its answer on the event loop.
std::optional<WallpaperImage> resolveNow(platform::DesktopPicture& source, const DisplayInfo& display) {
    QObject context;
    bool answered = false;
    std::optional<WallpaperImage> result;
    WallpaperResolver::resolve(source, display, &context, [&](std::optional<WallpaperImage> r) {
        answered = true;
        result = std::move(r);
    });
    EXPECT_FALSE(answered) << "the answer must come from the event loop, not inside resolve()";
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    return result;
}

class WallpaperCache : public WallpaperFiles {
protected:
    void SetUp() override { WallpaperResolver::clearCache(); }
    void TearDown() override { WallpaperResolver::clearCache(); }
    FakeDesktopPicture source;
};

TEST_F(WallpaperCache, SameSizeDisplaysShareAnEntryOtherSizesDoNot) {
    ASSERT_TRUE(test::writePicture(file("a.png"), QSize(800, 400), Qt::red));
    const DisplayInfo one = FakeScreens::makeDisplay(1, Rect{0, 0, 400, 300});
    const DisplayInfo two = FakeScreens::makeDisplay(2, Rect{400, 0, 400, 300});
    const DisplayInfo big = FakeScreens::makeDisplay(3, Rect{800, 0, 400, 300}, 2);
    for (auto id : {1u, 2u, 3u}) source.setPicture(id, DesktopPictureInfo{file("a.png"), {}, {}});

    const auto r1 = resolveNow(source, one);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->image.size(), QSize(400, 200));
    EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
    ASSERT_TRUE(resolveNow(source, two));
    EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
    const auto r3 = resolveNow(source, big);
    ASSERT_TRUE(r3);
    EXPECT_EQ(r3->image.size(), QSize(800, 400));
    EXPECT_EQ(WallpaperResolver::cacheCount(), 2);
}

TEST_F(WallpaperCache, APictureReplacedAtTheSamePathIsReadAgain) {
    // The desktop names one path (here a symbolic link); the user puts a new picture there.
    ASSERT_TRUE(test::writePicture(file("first.png"), QSize(64, 32), Qt::red));
    ASSERT_TRUE(test::writePicture(file("second.png"), QSize(48, 48), Qt::blue));
    ASSERT_TRUE(QFile::link(file("first.png"), file("current.png")));
    const DisplayInfo display = FakeScreens::makeDisplay(1, Rect{0, 0, 640, 480});
    source.setPicture(1, DesktopPictureInfo{file("current.png"), {}, {}});

    auto r = resolveNow(source, display);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image.pixel(1, 1), qRgb(255, 0, 0));

    ASSERT_TRUE(QFile::remove(file("current.png")));
    ASSERT_TRUE(QFile::link(file("second.png"), file("current.png")));
    r = resolveNow(source, display);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image.pixel(1, 1), qRgb(0, 0, 255));

    // Overwritten in place, same size in bytes but a later modification time.
    QFile::remove(file("current.png"));
    ASSERT_TRUE(test::writePicture(file("current.png"), QSize(48, 48), Qt::yellow));
    QFile f(file("current.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    r = resolveNow(source, display);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image.pixel(1, 1), qRgb(255, 255, 0));
}

TEST_F(WallpaperCache, AHitKeepsItsFillColourUntilTheCacheIsCleared) {
    ASSERT_TRUE(test::writePicture(file("a.png"), QSize(40, 20), Qt::red));
    const DisplayInfo display = FakeScreens::makeDisplay(1, Rect{0, 0, 640, 480});
    DesktopPictureOptions options;
    options.scaling = 2u;
    options.fillColor = QColor(Qt::green);
    source.setPicture(1, DesktopPictureInfo{file("a.png"), {}, options});
    auto r = resolveNow(source, display);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->gravity, ContentsGravity::center);
    EXPECT_EQ(r->fillColor, QColor(Qt::green));

    options.fillColor = QColor(Qt::magenta);
    source.setPicture(1, DesktopPictureInfo{file("a.png"), {}, options});
    EXPECT_EQ(resolveNow(source, display)->fillColor, QColor(Qt::green));
    WallpaperResolver::clearCache();
    EXPECT_EQ(resolveNow(source, display)->fillColor, QColor(Qt::magenta));
}

TEST_F(WallpaperCache, NoPictureFailedLoadsAndServerPixels) {
    const DisplayInfo display = FakeScreens::makeDisplay(1, Rect{0, 0, 640, 480});
    // No picture at all.
    EXPECT_FALSE(resolveNow(source, display).has_value());
    // A file that cannot be read leaves no entry, so the next request tries again.
    source.setPicture(1, DesktopPictureInfo{file("later.png"), {}, {}});
    EXPECT_FALSE(resolveNow(source, display).has_value());
    ASSERT_TRUE(test::writePicture(file("later.png"), QSize(8, 8), Qt::red));
    EXPECT_TRUE(resolveNow(source, display).has_value());
    EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
    // The X server's own pixels come back as they are, uncached.
    QImage pixels(640, 480, QImage::Format_RGB32);
    pixels.fill(Qt::cyan);
    DesktopPictureOptions stretch;
    stretch.scaling = 1u;
    source.setPicture(1, DesktopPictureInfo{{}, pixels, stretch});
    const auto r = resolveNow(source, display);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->image, pixels);
    EXPECT_EQ(r->gravity, ContentsGravity::resize);
    EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
}

TEST_F(WallpaperCache, NoAnswerOnceTheContextIsGone) {
    ASSERT_TRUE(test::writePicture(file("a.png"), QSize(40, 20), Qt::red));
    source.setPicture(1, DesktopPictureInfo{file("a.png"), {}, {}});
    bool answered = false;
    {
        QObject context;
        WallpaperResolver::resolve(source, FakeScreens::makeDisplay(1, Rect{0, 0, 64, 64}), &context,
                                   [&](std::optional<WallpaperImage>) { answered = true; });
    }
    // The load still finishes and fills the cache; the answer is dropped.
    EXPECT_TRUE(QTest::qWaitFor([] { return WallpaperResolver::cacheCount() == 1; }, 10000));
    QTest::qWait(20);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace qv
