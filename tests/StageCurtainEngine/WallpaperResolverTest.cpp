// The wallpaper resolver over real picture files: placement from the desktop's options, the
// pixel limit, every kind of file a desktop may name, and a cache that notices a replaced file.
#include "StageCurtainEngine/PictureFiles.h"

#include "Platform/Fake/FakeDesktopPicture.h"
#include "Platform/PictureFiles.h"
#include "Platform/Fake/FakeScreens.h"
#include "StageCurtainEngine/WallpaperResolver.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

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

// loadImage() on a thread of its own, so that a decode that hangs fails the test instead of
// hanging it (the stuck thread is left behind and ends with the process).
// More than the helper may take to get ready and then to decode: only a hang reaches it.
constexpr std::chrono::seconds kDecodeCap{120};
std::optional<std::optional<QImage>> loadWithin(const QString& path, double maxPixel, std::chrono::seconds limit) {
    auto promise = std::make_shared<std::promise<std::optional<QImage>>>();
    auto future = promise->get_future();
    std::thread([promise, path, maxPixel] { promise->set_value(WallpaperResolver::loadImage(path, maxPixel)); }).detach();
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

QByteArray gzip(const QByteArray& plain) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

TEST_F(WallpaperFiles, AnSvgThatReachesOutsideItselfIsRefusedWithoutWaiting) {
    // Each picture is a blue square; the refused ones also point at a FIFO (which would block the
    // decoder for ever) or at another file.
    ASSERT_TRUE(test::makeFifo(file("fifo")));
    ASSERT_TRUE(test::writePicture(file("other.png"), QSize(8, 8), Qt::red));
    QImage dot(4, 4, QImage::Format_RGB32);
    dot.fill(Qt::blue);
    QByteArray dotPng;
    {
        QBuffer b(&dotPng);
        b.open(QIODevice::WriteOnly);
        dot.save(&b, "png");
    }
    const QString head = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"100\" height=\"100\"><defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#0000ff\"/>"
        "</linearGradient></defs><rect width=\"100\" height=\"100\" fill=\"#0000ff\"/>");
    struct Case {
        const char* name;
        QString body;
        bool compressed;
        bool loads;
    };
    const QString fifo = file("fifo");
    const QString fifoImage = QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"%1\"/>").arg(fifo);
    const auto innerSvg = [](const QString& body) {
        return (QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                               "width=\"10\" height=\"10\">") +
                body + QStringLiteral("</svg>"))
            .toUtf8();
    };
    const Case cases[] = {
        {"plain.svg", QString(), false, true},
        {"local-refs.svg", QStringLiteral("<rect width=\"1\" height=\"1\" fill=\"url(#g)\"/><use xlink:href=\"#g\"/>"),
         false, true},
        {"data-image.svg",
         QStringLiteral("<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64,%1\"/>")
             .arg(QString::fromLatin1(dotPng.toBase64())),
         false, true},
        {"fifo-image.svg", QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"%1\"/>").arg(fifo), false,
         false},
        {"fifo-image-svg2.svg", QStringLiteral("<image width=\"10\" height=\"10\" href=\"file://%1\"/>").arg(fifo),
         false, false},
        {"fifo-image.svgz", QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"%1\"/>").arg(fifo), true,
         false},
        {"plain.svgz", QString(), true, true},
        {"other-file.svg", QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"other.png\"/>"), false,
         false},
        {"fill-elsewhere.svg", QStringLiteral("<rect width=\"5\" height=\"5\" fill=\"url(other.svg#p)\"/>"), false,
         false},
        {"style-import.svg", QStringLiteral("<style>@import url(%1);</style>").arg(fifo), false, false},
        // Pictures inside pictures are checked like files of their own, however deep.
        {"data-svg-fifo.svg", QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"data:image/svg+xml;base64,%1\"/>")
                                  .arg(QString::fromLatin1(innerSvg(fifoImage).toBase64())),
         false, false},
        {"data-svgz-fifo.svg", QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"data:;base64,%1\"/>")
                                   .arg(QString::fromLatin1(gzip(innerSvg(fifoImage)).toBase64())),
         false, false},
        {"data-data-svg-fifo.svg",
         QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"data:image/svg+xml;base64,%1\"/>")
             .arg(QString::fromLatin1(
                 innerSvg(QStringLiteral("<image width=\"10\" height=\"10\" xlink:href=\"data:image/svg+xml;base64,%1\"/>")
                              .arg(QString::fromLatin1(innerSvg(fifoImage).toBase64())))
                     .toBase64())),
         false, false},
        {"data-svg-plain.svg", QStringLiteral("<image width=\"4\" height=\"4\" xlink:href=\"data:image/svg+xml;base64,%1\"/>")
                                   .arg(QString::fromLatin1(innerSvg(QString()).toBase64())),
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray document = (head + c.body + QStringLiteral("</svg>")).toUtf8();
        if (c.compressed) document = gzip(document);
        {
            QFile f(file(c.name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(document);
        }
        const auto result = loadWithin(file(c.name), 200, kDecodeCap);
        ASSERT_TRUE(result.has_value()) << "the decode did not come back";
        ASSERT_EQ(result->has_value(), c.loads);
        if (c.loads) {
            EXPECT_EQ((*result)->pixel(50, 90), qRgb(0, 0, 255));
        }
    }
    // A style-sheet instruction and an external entity are refused as well.
    const QByteArray instruction =
        "<?xml-stylesheet href=\"x.css\" type=\"text/css\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" "
        "height=\"9\"/>";
    const QByteArray entity = "<!DOCTYPE svg [<!ENTITY e SYSTEM \"" + QFile::encodeName(fifo) +
                              "\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\">&e;</svg>";
    for (const QByteArray& doc : {instruction, entity}) {
        QFile f(file("odd.svg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(doc);
        f.close();
        const auto result = loadWithin(file("odd.svg"), 200, kDecodeCap);
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value()) << doc.constData();
    }
}

namespace {

// Our children that are still the picture helper.
int helperProcessesLeft() {
    int n = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == QCoreApplication::applicationPid() &&
            line.contains("(quillvane-pictu"))
            ++n;
    }
    return n;
}

}  // namespace

TEST_F(WallpaperFiles, APictureThatTakesTooLongToDrawIsEndedWithinItsBudget) {
    // A few kilobytes that draw ten million circles: each group uses the one before ten times.
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                 "width=\"1000\" height=\"1000\"><defs><g id=\"g0\">");
    for (int i = 0; i < 10; ++i)
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%1\" r=\"400\" fill=\"#0000ff\" fill-opacity=\"0.5\"/>").arg(100 + i * 80);
    svg += QStringLiteral("</g>");
    for (int level = 1; level <= 6; ++level) {
        svg += QStringLiteral("<g id=\"g%1\">").arg(level);
        for (int i = 0; i < 10; ++i) svg += QStringLiteral("<use xlink:href=\"#g%1\"/>").arg(level - 1);
        svg += QStringLiteral("</g>");
    }
    svg += QStringLiteral("</defs><use xlink:href=\"#g6\"/></svg>");
    {
        QFile f(file("slow.svg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(svg.toUtf8());
    }
    const auto result = loadWithin(file("slow.svg"), 2000, std::chrono::seconds(60));
    ASSERT_TRUE(result.has_value()) << "the decode ran past its budget";
    EXPECT_FALSE(result->has_value());
    // Nothing keeps drawing once the answer is given.
    EXPECT_TRUE(QTest::qWaitFor([] { return helperProcessesLeft() == 0; }, 5000));
}

TEST_F(WallpaperFiles, APictureThatReachesTheHelperInPiecesIsDecodedWhole) {
    // A busy machine hands the picture to the helper's pipe in pieces, with pauses between them.
    QImage noise(900, 600, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    QByteArray png;
    {
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(noise.save(&buffer, "PNG"));
    }
    ASSERT_GT(png.size(), 1 << 20);  // far more than a pipe holds
    QProcess helper;
    helper.start(QStringLiteral(QV_PICTURE_HELPER_BINARY), {QStringLiteral("2000"), QStringLiteral("0")});
    ASSERT_TRUE(helper.waitForStarted(30000));
    const qsizetype piece = png.size() / 3;
    for (int i = 0; i < 3; ++i) {
        helper.write(i < 2 ? png.mid(i * piece, piece) : png.mid(i * piece));
        while (helper.bytesToWrite() > 0 && helper.waitForBytesWritten(30000)) {
        }
        QThread::msleep(300);
    }
    helper.closeWriteChannel();
    helper.waitForFinished(120000);
    ASSERT_EQ(helper.state(), QProcess::NotRunning);
    EXPECT_EQ(helper.exitCode(), 0) << "the helper took the part that had arrived for the whole picture";
    const QByteArray out = helper.readAllStandardOutput();
    // The ready mark, then "QVIM" and the picture's size.
    ASSERT_TRUE(out.startsWith(platform::pictures::kReadyMark.toByteArray()));
    const QByteArray picture = out.mid(platform::pictures::kReadyMark.size());
    ASSERT_GE(picture.size(), 4 + 8);
    ASSERT_TRUE(picture.startsWith("QVIM"));
    qint32 size[2];
    std::memcpy(size, picture.constData() + 4, sizeof size);
    EXPECT_EQ(size[0], 900);
    EXPECT_EQ(size[1], 600);
}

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

TEST_F(WallpaperCache, HoldsOneEntryPerDisplayWhateverThePictureWas) {
    const DisplayInfo one = FakeScreens::makeDisplay(1, Rect{0, 0, 400, 300});
    const DisplayInfo two = FakeScreens::makeDisplay(2, Rect{400, 0, 400, 300});
    // A picture rewritten in place again and again (a desktop that renders its picture to one
    // file), then pictures at new paths: the cache keeps one entry for the display.
    for (int round = 0; round < 5; ++round) {
        QFile::remove(file("rendered.png"));
        ASSERT_TRUE(test::writePicture(file("rendered.png"), QSize(80 + round, 40), QColor(round * 40, 0, 0)));
        source.setPicture(1, DesktopPictureInfo{file("rendered.png"), {}, {}});
        const auto r = resolveNow(source, one);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->image.pixel(1, 1), qRgb(round * 40, 0, 0));
        EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
    }
    for (int round = 0; round < 5; ++round) {
        const QString name = file(QStringLiteral("picture-%1.png").arg(round));
        ASSERT_TRUE(test::writePicture(name, QSize(40, 20), Qt::green));
        source.setPicture(1, DesktopPictureInfo{name, {}, {}});
        ASSERT_TRUE(resolveNow(source, one));
        EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
    }
    // The placement is part of the entry too.
    DesktopPictureOptions centred;
    centred.scaling = 2u;
    source.setPicture(1, DesktopPictureInfo{file("picture-4.png"), {}, centred});
    ASSERT_TRUE(resolveNow(source, one));
    EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
    // A second display with another picture has its own entry; once it shows the first
    // display's picture, they share one again.
    source.setPicture(2, DesktopPictureInfo{file("picture-0.png"), {}, {}});
    ASSERT_TRUE(resolveNow(source, two));
    EXPECT_EQ(WallpaperResolver::cacheCount(), 2);
    source.setPicture(2, DesktopPictureInfo{file("picture-4.png"), {}, centred});
    ASSERT_TRUE(resolveNow(source, two));
    EXPECT_EQ(WallpaperResolver::cacheCount(), 1);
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
