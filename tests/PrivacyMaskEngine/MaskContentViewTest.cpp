// The mask view offscreen: the mosaic's exact bytes for a seed and its block grid, the size
// thresholds of the solid look's badge and label and of the hover toolbar, the toolbar's
// buttons per source, edge zones and drags (16 pt minimum, a click commits nothing), the hover
// chrome's delayed hide, and the pixels of each look.
#include "PrivacyMaskEngine/MaskContentView.h"
#include "QuillvaneModels/L10n.h"

#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;
using Edges = MaskContentView::Edges;

namespace {

QImage grab(MaskContentView& v) {
    QImage image(v.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    v.render(&image);
    return image;
}

}  // namespace

TEST(MaskMosaic, BytesOfASeedFollowSplitMix64) {
    // Reference values of the published SplitMix64 sequence from seed 42, mapped to cool greys.
    const QImage m = MaskContentView::mosaicImage(42, Size{56, 14});
    ASSERT_EQ(m.size(), QSize(4, 1));
    const int expected[4][3] = {{111, 113, 124}, {99, 101, 110}, {155, 158, 173}, {145, 149, 162}};
    for (int c = 0; c < 4; ++c) {
        const uchar* px = m.constScanLine(0) + c * 4;
        EXPECT_EQ(px[0], expected[c][0]) << c;
        EXPECT_EQ(px[1], expected[c][1]) << c;
        EXPECT_EQ(px[2], expected[c][2]) << c;
        EXPECT_EQ(px[3], 255) << c;
    }
    // The same seed and size give the same picture; another seed another.
    EXPECT_EQ(MaskContentView::mosaicImage(42, Size{56, 14}), m);
    EXPECT_NE(MaskContentView::mosaicImage(43, Size{56, 14}), m);
}

TEST(MaskMosaic, BlockGridFollowsTheSize) {
    struct Case {
        Size size;
        QSize cells;
    } cases[] = {{{10, 10}, {1, 1}}, {{29, 15}, {3, 2}}, {{14, 14}, {1, 1}}, {{14.5, 28}, {2, 2}}, {{0, 0}, {1, 1}}};
    for (const auto& c : cases) EXPECT_EQ(MaskContentView::mosaicImage(7, c.size).size(), c.cells);

    // A resized mosaic view draws its grid again: more cells, a different picture.
    MaskContentView view(Size{28, 28}, RedactionStyle::heavyPixelate, MaskSource::manual, 9);
    view.show();
    EXPECT_EQ(view.mosaic().size(), QSize(2, 2));
    view.resize(70, 28);
    EXPECT_EQ(view.mosaic().size(), QSize(5, 2));
}

TEST(MaskSolidLook, BadgeAndLabelThresholds) {
    struct Case {
        Size size;
        bool lock;
        bool label;
    } cases[] = {
        {{70, 40}, true, false},   // not wider than 70: badge only
        {{71, 31}, true, true},
        {{71, 30}, true, false},   // not taller than 30
        {{200, 16}, true, false},  // 16 tall still shows the badge
        {{200, 15}, false, false},
    };
    for (const auto& c : cases) {
        MaskContentView view(c.size, RedactionStyle::solidRedaction, MaskSource::autoOCR, 1);
        EXPECT_EQ(view.isLockVisible(), c.lock) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(view.isLabelVisible(), c.label) << c.size.width << "x" << c.size.height;
    }
    // Badge alone is centred; with the label the pair is centred together.
    MaskContentView alone(Size{70, 40}, RedactionStyle::solidRedaction, MaskSource::manual, 1);
    EXPECT_EQ(alone.lockRect(), QRectF(28, 13, 14, 14));
    MaskContentView pair(Size{200, 40}, RedactionStyle::solidRedaction, MaskSource::manual, 1);
    const QRectF lock = pair.lockRect(), label = pair.labelRect();
    EXPECT_DOUBLE_EQ(label.left() - lock.right(), 4);
    EXPECT_NEAR(lock.left() + (label.right() - lock.left()) / 2, 100, 0.5);
    // Other looks show neither.
    MaskContentView frosted(Size{200, 40}, RedactionStyle::frostedBlur, MaskSource::manual, 1);
    EXPECT_FALSE(frosted.isLockVisible());
    EXPECT_FALSE(frosted.isLabelVisible());
}

TEST(MaskSolidLook, LabelTextComesFromTheCategory) {
    MaskContentView view(Size{200, 40}, RedactionStyle::solidRedaction, MaskSource::autoOCR, 1);
    EXPECT_EQ(view.labelText(), L(QStringLiteral("REDACTED")));
    view.setCategoryLabel(QStringLiteral("Api key"));
    EXPECT_EQ(view.labelText(), QStringLiteral("API KEY"));
}

TEST(MaskToolbar, ButtonsPerSourceAndPinState) {
    auto tips = [](MaskContentView& v) {
        QStringList out;
        for (ClosureButton* b : v.toolbarButtons()) out << b->toolTip();
        return out;
    };
    MaskContentView automatic(Size{200, 60}, RedactionStyle::solidRedaction, MaskSource::autoOCR, 1);
    EXPECT_EQ(tips(automatic), (QStringList{L("Change material"), L("Remove mask")}));
    MaskContentView manual(Size{200, 60}, RedactionStyle::solidRedaction, MaskSource::manual, 1);
    EXPECT_EQ(tips(manual), (QStringList{L("Change material"), L("Fixed on screen. Click to pin to the window below"),
                                         L("Remove mask")}));
    manual.setPinned(true);
    manual.rebuildToolbar();
    EXPECT_EQ(tips(manual)[1], L("Pinned to its window. Click to fix on screen"));

    // Each button calls its callback.
    int cycles = 0, pins = 0, closes = 0;
    manual.onStyleCycle = [&] { ++cycles; };
    manual.onTogglePin = [&] { ++pins; };
    manual.onClose = [&] { ++closes; };
    for (ClosureButton* b : manual.toolbarButtons()) b->click();
    EXPECT_EQ((std::array{cycles, pins, closes}), (std::array{1, 1, 1}));

    // A change of the interface language shows in the help texts at once.
    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&automatic, &change);
    EXPECT_EQ(tips(automatic), (QStringList{L("Change material"), L("Remove mask")}));
    EXPECT_NE(tips(automatic)[1], QStringLiteral("Remove mask"));
    CoreL10n::setLanguageOverride(std::nullopt);
}

TEST(MaskToolbar, ShownOnHoverOnlyWhenLargeEnoughAndHiddenLater) {
    struct Case {
        QSize size;
        bool toolbar;
    } cases[] = {{{63, 60}, false}, {{64, 30}, true}, {{64, 29}, false}, {{200, 100}, true}};
    for (const auto& c : cases) {
        MaskContentView view(Size{double(c.size.width()), double(c.size.height())}, RedactionStyle::solidRedaction,
                             MaskSource::manual, 1);
        view.pointerEntered();
        EXPECT_TRUE(view.isOutlineVisible());
        EXPECT_EQ(view.isToolbarShown(), c.toolbar) << c.size.width() << "x" << c.size.height();
    }
    // Leaving schedules the hide 1.2 s later; entering again before it runs keeps the chrome.
    MaskContentView view(Size{200, 100}, RedactionStyle::solidRedaction, MaskSource::manual, 1);
    view.pointerEntered();
    view.pointerExited();
    auto* hide = view.findChild<QTimer*>();
    ASSERT_TRUE(hide);
    EXPECT_TRUE(hide->isActive());
    EXPECT_EQ(hide->interval(), 1200);
    view.pointerEntered();
    EXPECT_FALSE(hide->isActive());
    EXPECT_TRUE(view.isOutlineVisible());
    EXPECT_TRUE(view.isToolbarShown());
}

TEST(MaskDrag, EdgeZonesAndCursors) {
    MaskContentView view(Size{100, 60}, RedactionStyle::solidRedaction, MaskSource::manual, 1);
    struct Case {
        QPointF at;  // widget coordinates, y down
        int edges;
        Qt::CursorShape cursor;
    } cases[] = {
        {{50, 30}, 0, Qt::OpenHandCursor},
        {{7.9, 30}, Edges::left, Qt::SizeHorCursor},
        {{8, 30}, 0, Qt::OpenHandCursor},
        {{92.1, 30}, Edges::right, Qt::SizeHorCursor},
        {{50, 2}, Edges::top, Qt::SizeVerCursor},
        {{50, 58}, Edges::bottom, Qt::SizeVerCursor},
        {{2, 2}, Edges::left | Edges::top, Qt::CrossCursor},
        {{98, 58}, Edges::right | Edges::bottom, Qt::CrossCursor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view.edgesAt(c.at).rawValue, c.edges) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(view.cursorAt(c.at), c.cursor) << c.at.x() << "," << c.at.y();
    }
}

TEST(MaskDrag, FramesOfMovesAndResizes) {
    const Rect start(100, 100, 60, 40);  // design coordinates, y up
    using K = MaskContentView::DragKind;
    struct Case {
        const char* name;
        K kind;
        int edges;
        Point d;
        Rect expected;
    } cases[] = {
        {"move", K::move, 0, {15, -20}, Rect(115, 80, 60, 40)},
        {"left edge 100 right: 16 wide, right edge kept", K::resize, Edges::left, {100, 0}, Rect(144, 100, 16, 40)},
        {"left edge out", K::resize, Edges::left, {-10, 0}, Rect(90, 100, 70, 40)},
        {"right edge in past minimum", K::resize, Edges::right, {-80, 0}, Rect(100, 100, 16, 40)},
        {"top edge up", K::resize, Edges::top, {0, 25}, Rect(100, 100, 60, 65)},
        {"bottom edge up past minimum: top kept", K::resize, Edges::bottom, {0, 100}, Rect(100, 124, 60, 16)},
        {"bottom-right corner", K::resize, Edges::right | Edges::bottom, {10, -10}, Rect(100, 90, 70, 50)},
        {"top-left corner", K::resize, Edges::left | Edges::top, {-5, 5}, Rect(95, 100, 65, 45)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskContentView::draggedFrame(start, c.kind, Edges{c.edges}, c.d), c.expected) << c.name;
}

TEST(MaskDrag, MouseDragMovesThePanelAndCommitsOnlyAChange) {
    MaskContentView view(Size{100, 60}, RedactionStyle::solidRedaction, MaskSource::manual, 1);
    Rect frame(200, 300, 100, 60);
    std::vector<Rect> committed;
    view.panelFrame = [&]() -> std::optional<Rect> { return frame; };
    view.setPanelFrame = [&](const Rect& r) { frame = r; };
    view.onFrameCommitted = [&](const Rect& r) { committed.push_back(r); };

    // A click without movement commits nothing.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_TRUE(committed.empty());

    // Inside: a move.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_EQ(view.dragKind(), MaskContentView::DragKind::move);
    // 20 right and 20 down on screen: 20 right and 20 lower in the design's y-up coordinates.
    const QPointF global = view.mapToGlobal(QPointF(70, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 50), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_EQ(frame, Rect(220, 280, 100, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(70, 50));
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(committed[0], Rect(220, 280, 100, 60));
    EXPECT_FALSE(view.dragKind());

    // Without a panel the view ignores the mouse.
    view.panelFrame = [] { return std::optional<Rect>(); };
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 30));
    EXPECT_FALSE(view.dragKind());

    // A right-click asks for the menu.
    int menus = 0;
    view.onMenuRequested = [&](QPoint, MaskContentView* v) {
        ++menus;
        EXPECT_EQ(v, &view);
    };
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(50, 30));
    EXPECT_EQ(menus, 1);
}

TEST(MaskLooks, PixelsOfEachLook) {
    // Solid: the dark block colour away from the badge.
    MaskContentView solid(Size{120, 40}, RedactionStyle::solidRedaction, MaskSource::manual, 1);
    EXPECT_EQ(grab(solid).pixel(5, 5), QColor::fromRgbF(0.11f, 0.12f, 0.15f).rgb());

    // Mosaic: each 14 pt block is one colour of the mosaic image.
    MaskContentView mosaic(Size{42, 28}, RedactionStyle::heavyPixelate, MaskSource::manual, 42);
    const QImage shot = grab(mosaic);
    const QImage cells = MaskContentView::mosaicImage(42, Size{42, 28});
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            const QRgb cell = cells.pixel(c, r);
            EXPECT_EQ(shot.pixel(c * 14 + 1, r * 14 + 1), cell) << r << "," << c;
            EXPECT_EQ(shot.pixel(c * 14 + 12, r * 14 + 12), cell) << r << "," << c;
        }

    // A size that is no multiple of 14: the cells are stretched over the whole mask, all of one
    // size, none cut off at the right or bottom edge.
    for (const Size size : {Size{29, 15}, Size{50, 30}, Size{97, 41}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        MaskContentView stretched(size, RedactionStyle::heavyPixelate, MaskSource::manual, 7);
        const QImage got = grab(stretched);
        const QImage grid = MaskContentView::mosaicImage(7, size);
        const double cw = size.width / grid.width(), ch = size.height / grid.height();
        for (int r = 0; r < grid.height(); ++r)
            for (int c = 0; c < grid.width(); ++c) {
                // Just inside each corner of the cell's stretched square.
                for (const QPointF corner : {QPointF(c * cw + 1, r * ch + 1), QPointF((c + 1) * cw - 1.5, (r + 1) * ch - 1.5)})
                    EXPECT_EQ(got.pixel(corner.toPoint()), grid.pixel(c, r)) << r << "," << c;
            }
    }

    // Frosted without a picture of the surroundings: opaque grey under the veil, never the
    // window behind.
    MaskContentView frosted(Size{80, 40}, RedactionStyle::frostedBlur, MaskSource::manual, 1);
    const QColor grey(grab(frosted).pixel(40, 20));
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_NEAR(grey.red(), int(128 * 0.72 + 0.08 * 255 * 0.28), 2);
    // With one: that picture under the veil.
    QImage backdrop(80, 40, QImage::Format_RGB32);
    backdrop.fill(QColor(200, 40, 40));
    frosted.setBackdrop(backdrop);
    const QColor tinted(grab(frosted).pixel(40, 20));
    EXPECT_NEAR(tinted.red(), int(200 * 0.72 + 0.08 * 255 * 0.28), 2);
    EXPECT_NEAR(tinted.green(), int(40 * 0.72 + 0.08 * 255 * 0.28), 2);

    // Restyling applies at once.
    frosted.setStyle(RedactionStyle::solidRedaction);
    EXPECT_EQ(grab(frosted).pixel(40, 5), QColor::fromRgbF(0.11f, 0.12f, 0.15f).rgb());
}
