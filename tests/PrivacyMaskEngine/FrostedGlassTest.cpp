// The frosted look is made only from the band around the mask: whatever lies under any mask
// never changes a pixel of it, and it follows the colours around the mask.
#include "PrivacyMaskEngine/FrostedGlass.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A 2x picture of `area`: a left half in one colour, a right half in another, and "text" (noise
// of the seed) inside `secret`.
QImage scene(const Rect& area, const Rect& secret, unsigned seed) {
    QImage image(int(area.width() * 2), int(area.height() * 2), QImage::Format_RGB32);
    image.fill(QColor(30, 90, 200));
    QPainter p(&image);
    p.fillRect(QRectF(image.width() / 2.0, 0, image.width() / 2.0, image.height()), QColor(220, 200, 40));
    const QRectF s((secret.minX() - area.minX()) * 2, (area.maxY() - secret.maxY()) * 2, secret.width() * 2,
                   secret.height() * 2);
    std::srand(seed);
    for (int y = int(s.top()); y < int(s.bottom()); ++y)
        for (int x = int(s.left()); x < int(s.right()); ++x)
            image.setPixel(x, y, qRgb(std::rand() % 256, std::rand() % 256, std::rand() % 256));
    return image;
}

}  // namespace

TEST(FrostedGlass, NoPixelUnderAnyMaskIsRead) {
    const Rect mask(500, 300, 120, 30);
    const Rect other(650, 300, 40, 30);  // another mask inside the band
    const Rect area = FrostedGlass::bandArea(mask);
    EXPECT_EQ(area, Rect(476, 276, 168, 78));
    const QList<Rect> excluded{mask, other};
    const QImage a = FrostedGlass::render(scene(area, mask, 1), area, mask, excluded, QSize(240, 60));
    const QImage b = FrostedGlass::render(scene(area, mask, 2), area, mask, excluded, QSize(240, 60));
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a, b);  // different secrets, same surroundings: the same pixels
    // Noise under the other mask changes nothing either.
    QImage c = scene(area, mask, 1);
    {
        QPainter p(&c);
        p.fillRect(QRectF((other.minX() - area.minX()) * 2, (area.maxY() - other.maxY()) * 2, other.width() * 2,
                          other.height() * 2), Qt::red);
    }
    EXPECT_EQ(FrostedGlass::render(c, area, mask, excluded, QSize(240, 60)), a);
}

TEST(FrostedGlass, FollowsTheSurroundings) {
    const Rect mask(500, 300, 200, 40);
    const Rect area = FrostedGlass::bandArea(mask);
    const QImage glass = FrostedGlass::render(scene(area, mask, 3), area, mask, {mask}, QSize(200, 40));
    ASSERT_EQ(glass.size(), QSize(200, 40));
    // Blue on the left, yellow on the right, blended across the middle.
    const QColor left(glass.pixel(5, 20)), right(glass.pixel(194, 20));
    EXPECT_GT(left.blue(), left.red());
    EXPECT_GT(right.red(), right.blue());
    // Nothing around the mask (all of it under masks): no picture, so the view shows grey.
    EXPECT_TRUE(FrostedGlass::render(scene(area, mask, 3), area, mask, {area}, QSize(200, 40)).isNull());
}
