// The curtain's looks, rendered: solid colours, the four studio gradients (top colour at the top),
// the picture placed by each gravity over its margin colour, and the frost over it.
#include "StageCurtainEngine/CurtainBackdropView.h"

#include "QuillvaneModels/CurtainStyle.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace qv {
namespace {

QImage render(CurtainBackdropView& view) {
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    view.render(&image);
    return image;
}

void expectNear(QRgb got, const QColor& want, int tolerance = 6) {
    EXPECT_NEAR(qRed(got), want.red(), tolerance);
    EXPECT_NEAR(qGreen(got), want.green(), tolerance);
    EXPECT_NEAR(qBlue(got), want.blue(), tolerance);
}

TEST(CurtainBackdropView, SolidColourAndItsFallback) {
    CurtainBackdropView view;
    view.resize(80, 60);
    view.showSolidColor(QStringLiteral("#FF8800"));
    expectNear(render(view).pixel(40, 30), QColor(0xFF, 0x88, 0x00), 1);
    view.showSolidColor(QStringLiteral("not a colour"));
    // ColorHex's fallback dark grey (0.10, 0.11, 0.14).
    expectNear(render(view).pixel(40, 30), QColor::fromRgbF(0.10f, 0.11f, 0.14f), 1);
}

TEST(CurtainBackdropView, EachStudioGradientRunsFromTopToBottom) {
    CurtainBackdropView view;
    view.resize(40, 400);
    for (int index = -1; index <= 4; ++index) {
        SCOPED_TRACE(index);
        const StudioBackdrop b = index >= 0 && index < 4 ? StudioBackdrops::allCases[index] : StudioBackdrop::deepSpace;
        view.showGradient(index);
        EXPECT_TRUE(view.isGradientVisible());
        const QImage image = render(view);
        expectNear(image.pixel(20, 0), QColor(StudioBackdrops::colors(b).top));
        expectNear(image.pixel(20, 399), QColor(StudioBackdrops::colors(b).bottom));
    }
    // A solid colour afterwards hides the gradient; its colour stays as the background.
    view.showSolidColor(QStringLiteral("#102030"));
    EXPECT_FALSE(view.isGradientVisible());
    expectNear(render(view).pixel(20, 0), QColor(0x10, 0x20, 0x30), 1);
}

TEST(CurtainBackdropView, PicturePlacedByGravityOverTheMarginColour) {
    // A 200 × 100 picture in a 100 × 100 view.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    struct Case {
        ContentsGravity gravity;
        QPoint probe;
        QColor expected;
    };
    const Case cases[] = {
        // Fit inside: 100 × 50 in the middle, margins above and below.
        {ContentsGravity::resizeAspect, {50, 10}, QColor(Qt::green)},
        {ContentsGravity::resizeAspect, {50, 50}, QColor(Qt::red)},
        // Fill: covers everything.
        {ContentsGravity::resizeAspectFill, {2, 2}, QColor(Qt::red)},
        {ContentsGravity::resize, {2, 97}, QColor(Qt::red)},
        // Natural size, centred: 200 × 100 overflowing sideways, covers all.
        {ContentsGravity::center, {2, 2}, QColor(Qt::red)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.gravity));
        CurtainBackdropView view;
        view.resize(100, 100);
        view.showWallpaper(WallpaperImage{picture, c.gravity, QColor(Qt::green)}, false);
        EXPECT_TRUE(view.isImageVisible());
        EXPECT_FALSE(view.isGradientVisible());
        expectNear(render(view).pixel(c.probe), c.expected, 2);
    }
    // A small picture centred leaves the margin colour around it.
    QImage small(20, 20, QImage::Format_RGB32);
    small.fill(Qt::blue);
    CurtainBackdropView view;
    view.resize(100, 100);
    view.showWallpaper(WallpaperImage{small, ContentsGravity::center, QColor(Qt::yellow)}, false);
    const QImage image = render(view);
    expectNear(image.pixel(50, 50), QColor(Qt::blue), 2);
    expectNear(image.pixel(5, 5), QColor(Qt::yellow), 2);
}

TEST(CurtainBackdropView, NoPictureShowsDeepSpaceAndFrostCoversWhatIsBelow) {
    CurtainBackdropView view;
    view.resize(200, 200);
    view.showWallpaper(std::nullopt, true);
    EXPECT_FALSE(view.isImageVisible());
    EXPECT_TRUE(view.isGradientVisible());
    EXPECT_TRUE(view.isBlurVisible());
    EXPECT_EQ(view.gradientColors().first, QColor(QStringLiteral("#2B2F3A")));

    // Frost: a sharp black/white split turns into a soft, lightened blend across the edge.
    QImage split(200, 200, QImage::Format_RGB32);
    split.fill(Qt::black);
    QPainter(&split).fillRect(100, 0, 100, 200, Qt::white);
    view.showWallpaper(WallpaperImage{split, ContentsGravity::resize, std::nullopt}, false);
    const QImage sharp = render(view);
    EXPECT_EQ(qGray(sharp.pixel(97, 100)), 0);
    view.setBlurVisible(true);
    const QImage frosted = render(view);
    EXPECT_GT(qGray(frosted.pixel(97, 100)), 40);     // light bleeds over the edge
    EXPECT_LT(qGray(frosted.pixel(97, 100)), 215);
    EXPECT_GT(qGray(frosted.pixel(5, 100)), 10);      // the veil lightens black
}

}  // namespace
}  // namespace qv
