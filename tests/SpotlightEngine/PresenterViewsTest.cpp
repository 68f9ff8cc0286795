// The look of the spotlight, the ripples and the keystroke capsules, rendered offscreen.
#include "Platform/Fake/FakeTimers.h"
#include "SpotlightEngine/KeystrokeHUD.h"
#include "SpotlightEngine/PresenterOverlays.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

MonotonicTime at(double seconds) {
    return MonotonicTime(std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::duration<double>(seconds)));
}

QImage renderWidget(QWidget& w, double ratio) {
    QImage image(w.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The pixel at a point in widget points.
QRgb pixelAt(const QImage& image, QPointF p) {
    const double r = image.devicePixelRatio();
    return image.pixel(int(std::floor(p.x() * r)), int(std::floor(p.y() * r)));
}

TEST(PresenterOverlayView, SpotlightIsClearInsideTheDiscAndDimBeyondItsSoftEdge) {
    struct Case {
        double radius;
        double dim;
        double ratio;
    } cases[] = {{110, 0.58, 1}, {110, 0.58, 2}, {50, 0.35, 1}, {320, 0.75, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " dim " << c.dim << " ratio " << c.ratio);
        // A display of 1200 × 900 points whose origin is not the primary's (x 100, y 50).
        PresenterOverlayView view(nullptr, [] { return Point{700, 450}; }, {});
        view.setDesignFrame(Rect(100, 50, 1200, 900));
        view.resize(1200, 900);
        view.radius = c.radius;
        view.dimOpacity = c.dim;
        view.spotlightVisible = true;
        view.updateSpotlightVisibility();
        // Global (700, 450) is (600, 500) in the view's top-left points.
        const QPointF centre(600, 500);
        EXPECT_EQ(view.spotlightCentre(), centre);
        const QImage image = renderWidget(view, c.ratio);
        const int dimAlpha = qRound(c.dim * 255);
        EXPECT_EQ(qAlpha(pixelAt(image, centre)), 0);
        EXPECT_EQ(qAlpha(pixelAt(image, centre + QPointF(c.radius - 2, 0))), 0);
        EXPECT_EQ(qAlpha(pixelAt(image, centre - QPointF(0, c.radius - 2))), 0);
        EXPECT_NEAR(qAlpha(pixelAt(image, centre + QPointF(c.radius / 0.82 + 2, 0))), dimAlpha, 2);
        EXPECT_NEAR(qAlpha(pixelAt(image, centre + QPointF(0, c.radius / 0.82 + 2))), dimAlpha, 2);
        // Halfway through the soft edge: partly dimmed.
        const int mid = qAlpha(pixelAt(image, centre + QPointF((c.radius + c.radius / 0.82) / 2, 0)));
        EXPECT_GT(mid, 0);
        EXPECT_LT(mid, dimAlpha);
        // The far corner: dimmed, black.
        const QRgb corner = pixelAt(image, QPointF(2, 2));
        EXPECT_NEAR(qAlpha(corner), dimAlpha, 2);
        EXPECT_EQ(qRed(corner), 0);
    }
}

TEST(PresenterOverlayView, HiddenSpotlightDrawsNothing) {
    PresenterOverlayView view(nullptr, [] { return Point{100, 100}; }, {});
    view.setDesignFrame(Rect(0, 0, 400, 300));
    view.resize(400, 300);
    view.spotlightVisible = false;
    view.updateSpotlightVisibility();
    const QImage image = renderWidget(view, 1);
    for (QPoint p : {QPoint(0, 0), QPoint(100, 200), QPoint(399, 299)}) EXPECT_EQ(qAlpha(image.pixel(p)), 0);
}

TEST(PresenterOverlayView, MovingPointerRepaintsOnlyTheOldAndNewDiscBounds) {
    Point pointer{300, 300};
    PresenterOverlayView view(nullptr, [&] { return pointer; }, {});
    view.setDesignFrame(Rect(0, 0, 1600, 900));
    view.resize(1600, 900);
    view.spotlightVisible = true;
    view.updateSpotlightVisibility();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QRegion painted;
    int paints = 0;
    view.onPainted = [&](const QRegion& r) {
        painted += r;
        ++paints;
    };
    auto settle = [&] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    settle();
    painted = QRegion();
    paints = 0;

    const QPointF oldCentre = view.spotlightCentre();
    pointer = Point{900, 500};
    view.updateSpotlightGeometry();
    settle();
    const QRegion expected =
        QRegion(view.discBounds(oldCentre).toAlignedRect()) + view.discBounds(view.spotlightCentre()).toAlignedRect();
    EXPECT_EQ(view.spotlightCentre(), QPointF(900, 400));
    EXPECT_EQ(painted, expected);

    // A pointer at rest repaints nothing.
    painted = QRegion();
    paints = 0;
    view.updateSpotlightGeometry();
    settle();
    EXPECT_EQ(paints, 0);
}

TEST(Ripple, RingTable) {
    struct Case {
        bool right;
        std::vector<RippleRing> rings;
    } cases[] = {
        {false, {{QColor::fromRgbF(0.35f, 0.85f, 1.0f, 0.95f), QColor::fromRgbF(1, 1, 1, 0.18f), 0.3, 1.5, 0.28, 0}}},
        {true,
         {{QColor::fromRgbF(1.0f, 0.72f, 0.22f, 0.95f), std::nullopt, 0.3, 1.4, 0.28, 0},
          {QColor::fromRgbF(1.0f, 0.72f, 0.22f, 0.95f), std::nullopt, 0.3, 1.75, 0.36, 0.05}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right ? "right" : "left");
        const std::vector<RippleRing> rings = Ripple::rings(c.right);
        ASSERT_EQ(rings.size(), c.rings.size());
        for (std::size_t i = 0; i < rings.size(); ++i) {
            EXPECT_EQ(rings[i].stroke, c.rings[i].stroke);
            EXPECT_EQ(rings[i].fill, c.rings[i].fill);
            EXPECT_DOUBLE_EQ(rings[i].fromScale, c.rings[i].fromScale);
            EXPECT_DOUBLE_EQ(rings[i].toScale, c.rings[i].toScale);
            EXPECT_DOUBLE_EQ(rings[i].duration, c.rings[i].duration);
            EXPECT_DOUBLE_EQ(rings[i].delay, c.rings[i].delay);
        }
    }
    EXPECT_DOUBLE_EQ(Ripple::easeOut(0), 0);
    EXPECT_DOUBLE_EQ(Ripple::easeOut(1), 1);
    EXPECT_GT(Ripple::easeOut(0.5), 0.5);  // ease-out runs ahead
}

TEST(PresenterOverlayView, RipplesDrawTheirRingsAndGoAfterHalfASecond) {
    struct Case {
        bool right;
        int rings;
        QColor stroke;
        bool filled;
    } cases[] = {
        {false, 1, QColor::fromRgbF(0.35f, 0.85f, 1.0f), true},
        {true, 2, QColor::fromRgbF(1.0f, 0.72f, 0.22f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right ? "right" : "left");
        platform::FakeTimers timers;
        auto now = [&] { return at(timers.now()); };
        PresenterOverlayView view(&timers, [] { return Point{}; }, now);
        view.setDesignFrame(Rect(0, 0, 400, 300));
        view.resize(400, 300);
        view.showRipple(c.right, Point{200, 150}, 44);
        EXPECT_EQ(view.ringCount(), c.rings);
        // At the start the first ring is a small ring of 0.3 × 40 points, fully opaque.
        timers.advance(0.004);
        QImage image = renderWidget(view, 1);
        const QPointF centre(200, 150);
        const double startRadius = 40 * 0.3 / 2;
        // The strongest pixel across the ring's line, right of the centre.
        auto strongest = [&](const QImage& img, double radius) {
            QRgb best = 0;
            for (double dx = radius - 3; dx <= radius + 3; dx += 0.5) {
                const QRgb p = pixelAt(img, centre + QPointF(dx, 0));
                if (qAlpha(p) > qAlpha(best)) best = p;
            }
            return best;
        };
        const QRgb onRing = strongest(image, startRadius);
        EXPECT_GT(qAlpha(onRing), 150);
        EXPECT_NEAR(qRed(onRing) * 255 / std::max(1, qAlpha(onRing)), c.stroke.red(), 40);
        EXPECT_NEAR(qBlue(onRing) * 255 / std::max(1, qAlpha(onRing)), c.stroke.blue(), 40);
        const int centreAlpha = qAlpha(pixelAt(image, centre));
        if (c.filled) EXPECT_NEAR(centreAlpha, qRound(0.18 * 255), 6);
        else EXPECT_EQ(centreAlpha, 0);
        // Halfway through the first ring's 0.28 s it has grown past its start and faded a little.
        timers.advance(0.14);
        image = renderWidget(view, 1);
        EXPECT_LT(qAlpha(strongest(image, startRadius)), qAlpha(onRing));
        const double grown = 40 * (0.3 + (c.right ? 1.1 : 1.2) * Ripple::easeOut(0.5)) / 2;
        EXPECT_GT(qAlpha(strongest(image, grown)), 40);
        // 0.5 s after the click every ring is gone and the animation timer stops.
        timers.advance(0.4);
        EXPECT_EQ(view.ringCount(), 0);
        EXPECT_EQ(timers.activeCount(), 0);
        image = renderWidget(view, 1);
        EXPECT_EQ(qAlpha(strongest(image, startRadius)), 0);
        EXPECT_EQ(qAlpha(strongest(image, grown)), 0);
    }
}

TEST(KeystrokeHUDView, CapsulesRestCentredOnTheBottomEdge) {
    KeystrokeHUDModel model;
    KeystrokeHUDView view(&model);
    view.resize(640, 90);
    KeystrokeHistory h(2, 1.4);
    h.push(u"Ctrl+C"_s, at(0));
    h.push(u"Ctrl+C"_s, at(0.3));
    h.push(u"Ctrl+C"_s, at(0.6));
    h.push(u"Super+V"_s, at(0.9));
    model.setEntries(h.entries);
    view.settle();
    const QList<QRectF> rects = view.capsuleRects();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_NEAR((rects[0].left() + rects[1].right()) / 2, 320, 1);  // centred as a row
    EXPECT_DOUBLE_EQ(rects[0].bottom(), 90 - 8);
    EXPECT_DOUBLE_EQ(rects[1].left() - rects[0].right(), 10);       // 10 points apart
    EXPECT_GT(rects[0].width(), rects[1].width());                  // "Ctrl+C ×3" is wider than "Super+V"
    for (double ratio : {1.0, 2.0}) {
        const QImage image = renderWidget(view, ratio);
        // Inside a capsule, off the text: black at 62 %.
        const QRgb fill = pixelAt(image, QPointF(rects[0].left() + 6, rects[0].center().y()));
        EXPECT_NEAR(qAlpha(fill), qRound(0.62 * 255), 6);
        EXPECT_LT(qRed(fill), 40);
        // Between the capsules and above them: nothing.
        EXPECT_EQ(qAlpha(pixelAt(image, QPointF(rects[0].right() + 5, rects[0].center().y()))), 0);
        EXPECT_EQ(qAlpha(pixelAt(image, QPointF(320, 4))), 0);
        // The text is white.
        int white = 0;
        for (double x = rects[1].left(); x < rects[1].right(); x += 0.5) {
            const QRgb p = pixelAt(image, QPointF(x, rects[1].center().y()));
            if (qRed(p) > 200 && qAlpha(p) > 200) ++white;
        }
        EXPECT_GT(white, 0);
    }
    // The shape used without a compositing manager covers the capsules and nothing between them.
    const QRegion shape = view.capsuleRegion();
    EXPECT_TRUE(shape.contains(rects[0].center().toPoint()));
    EXPECT_FALSE(shape.contains(QPoint(int(rects[0].right()) + 5, int(rects[0].center().y()))));
}

}  // namespace
}  // namespace qv
