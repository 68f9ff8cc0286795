// Frame fingerprints and the change gate, on hand-made grids and on rendered screens.

#include "PrivacyMaskEngine/ChangeGate.h"
#include "RenderedScreens.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

constexpr int kCells = FrameFingerprint::columns * FrameFingerprint::rows;

FrameFingerprint grid(std::uint8_t value = 0) {
    return FrameFingerprint(std::vector<std::uint8_t>(kCells, value));
}

FrameFingerprint withCells(std::initializer_list<std::tuple<int, int, int>> cells, std::uint8_t base = 0) {
    FrameFingerprint f = grid(base);
    for (auto [row, column, value] : cells) f.luma[std::size_t(row * FrameFingerprint::columns + column)] = std::uint8_t(value);
    return f;
}

Date at(double seconds) { return Date{seconds}; }

}  // namespace

TEST(FrameFingerprint, DifferenceIsTheMeanAbsoluteChange) {
    struct Case {
        const char* what;
        FrameFingerprint a, b;
        double expected;
    } cases[] = {
        {"identical", grid(90), grid(90), 0.0},
        {"black and white", grid(0), grid(255), 1.0},
        {"lengths differ", grid(0), FrameFingerprint(std::vector<std::uint8_t>(575, 0)), 1.0},
        {"both empty", FrameFingerprint(), FrameFingerprint(), 1.0},
        {"one cell by 255", withCells({{0, 0, 255}}), grid(), 1.0 / kCells},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(c.a.difference(c.b), c.expected);
        EXPECT_DOUBLE_EQ(c.b.difference(c.a), c.expected);
    }
}

TEST(FrameFingerprint, ChangedRegionCoversChangedCells) {
    struct Case {
        const char* what;
        FrameFingerprint changed;
        std::optional<Rect> expected;
    } cases[] = {
        {"nothing changed", grid(), std::nullopt},
        {"top-left cell by 16 levels", withCells({{0, 0, 16}}), Rect(0, 17.0 / 18, 1.0 / 32, 1.0 / 18)},
        // A concentrated change below the tile threshold still has a region.
        {"top-left cell by 15 levels", withCells({{0, 0, 15}}), Rect(0, 17.0 / 18, 1.0 / 32, 1.0 / 18)},
        {"two cells", withCells({{2, 3, 100}, {5, 10, 100}}), Rect(3.0 / 32, 12.0 / 18, 8.0 / 32, 4.0 / 18)},
        {"bottom-right cell", withCells({{17, 31, 200}}), Rect(31.0 / 32, 0, 1.0 / 32, 1.0 / 18)},
        {"a faint block of four", withCells({{9, 4, 2}, {9, 5, 1}, {10, 4, 1}, {10, 5, 1}}),
         Rect(4.0 / 32, 7.0 / 18, 2.0 / 32, 2.0 / 18)},
        {"faint scattered cells", withCells({{0, 0, 2}, {9, 9, 2}, {17, 20, 2}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.changed.changedRegion(grid(), 0.06), c.expected);
    }
    // Lists that cannot be compared cell by cell: the whole display.
    const FrameFingerprint ten(std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(grid().changedRegion(ten, 0.06), Rect(0, 0, 1, 1));
    EXPECT_EQ(ten.changedRegion(ten, 0.06), Rect(0, 0, 1, 1));
    EXPECT_EQ(FrameFingerprint().changedRegion(FrameFingerprint(), 0.06), Rect(0, 0, 1, 1));
}

// Separate changes (a title bar, an edited line, a status bar) are separate regions, top to
// bottom; touching cells are one; boxes that overlap are joined.
TEST(FrameFingerprint, ChangedRegionsAreClustersOfTouchingCells) {
    auto cell = [](int row, int column, int rows = 1, int columns = 1) {
        return Rect(double(column) / 32, double(18 - row - rows) / 18, double(columns) / 32, double(rows) / 18);
    };
    struct Case {
        const char* what;
        FrameFingerprint changed;
        std::vector<Rect> expected;
    } cases[] = {
        {"nothing changed", grid(), {}},
        {"one cell", withCells({{4, 6, 100}}), {cell(4, 6)}},
        {"title bar, edited line and status bar",
         withCells({{0, 2, 100}, {0, 3, 100}, {8, 5, 100}, {8, 6, 100}, {8, 7, 100}, {17, 20, 100}}),
         {cell(0, 2, 1, 2), cell(8, 5, 1, 3), cell(17, 20)}},
        {"diagonal neighbours are one", withCells({{3, 3, 100}, {4, 4, 100}}), {cell(3, 3, 2, 2)}},
        {"one empty cell apart are two", withCells({{3, 3, 100}, {3, 5, 100}}), {cell(3, 3), cell(3, 5)}},
        // An L of cells and a cell inside its box: the boxes overlap, so one region.
        {"overlapping boxes joined", withCells({{2, 2, 100}, {3, 2, 100}, {4, 2, 100}, {4, 3, 100}, {4, 4, 100}, {2, 4, 100}}),
         {cell(2, 2, 3, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.changed.changedRegions(grid(), 0.06), c.expected);
    }
    const FrameFingerprint ten(std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(grid().changedRegions(ten, 0.06), std::vector<Rect>{Rect(0, 0, 1, 1)});
}

TEST(FrameFingerprint, MadeFromAnImageTopRowFirst) {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) image.setPixel(x, y, qRgb(255, 255, 255));  // the top-left cell
    const std::optional<FrameFingerprint> f = FrameFingerprint::fromImage(image);
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->luma.size(), std::size_t(kCells));
    EXPECT_GT(f->luma[0], 240);
    EXPECT_EQ(f->luma[1], 0);
    EXPECT_EQ(f->luma[kCells - 1], 0);
    EXPECT_FALSE(FrameFingerprint::fromImage(QImage()).has_value());

    QImage transparent(64, 36, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    EXPECT_EQ(FrameFingerprint::fromImage(transparent)->luma, grid(0).luma);
}

// Every pixel counts with the share of it that a cell covers, at any picture size: the same
// grid as averaging in two steps (a 512-pixel capture, then the grid), made in one pass.
TEST(FrameFingerprint, AveragesEveryPixelByTheShareOfItACellCovers) {
    // 48 x 18: a cell is 1.5 pixels wide. Odd columns white: the cells take half a white pixel
    // (85) or one white pixel and half a black one (170), in pairs.
    QImage stripes(48, 18, QImage::Format_RGB32);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 48; ++x) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const std::optional<FrameFingerprint> striped = FrameFingerprint::fromImage(stripes);
    ASSERT_TRUE(striped.has_value());
    for (int r : {0, 17})
        for (int c = 0; c < FrameFingerprint::columns; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(striped->luma[std::size_t(r * FrameFingerprint::columns + c)], (c / 2) % 2 ? 170 : 85);
        }
    // The same down the picture: 32 x 27, a row is 2/3 of a cell; row y white when y % 3 == 1.
    QImage bands(32, 27, QImage::Format_RGB32);
    bands.fill(Qt::black);
    for (int y = 1; y < 27; y += 3)
        for (int x = 0; x < 32; ++x) bands.setPixel(x, y, qRgb(255, 255, 255));
    const std::optional<FrameFingerprint> banded = FrameFingerprint::fromImage(bands);
    ASSERT_TRUE(banded.has_value());
    for (int r = 0; r < FrameFingerprint::rows; ++r) {
        SCOPED_TRACE(r);
        // Even rows: 1 black pixel and half a white one; odd: half a white one and 1 black.
        EXPECT_EQ(banded->luma[std::size_t(r * FrameFingerprint::columns)], 85);
    }

    struct Case {
        const char* what;
        QImage picture;
        int tolerance;  // grey levels: the two steps round at 512 pixels (premultiplied: twice)
    };
    ScreenScene lightLine;
    lightLine.newLine = true;
    ScreenScene darkLine = lightLine;
    darkLine.theme = Theme::dark;
    const Case cases[] = {
        {"light screen, a new line", renderScreen(lightLine), 2},
        {"dark screen", renderScreen(darkLine), 2},
        {"1366 x 768", renderScreen(lightLine).scaled(1366, 768, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 2},
        {"coloured, translucent", [] {
             QImage image(1000, 700, QImage::Format_ARGB32);
             for (int y = 0; y < image.height(); ++y)
                 for (int x = 0; x < image.width(); ++x)
                     image.setPixel(x, y, qRgba((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255, (x + y) % 256));
             return image;
         }(),
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FrameFingerprint> once = FrameFingerprint::fromImage(c.picture);
        QImage small = c.picture.scaledToWidth(512, Qt::SmoothTransformation)
                           .scaled(FrameFingerprint::columns, FrameFingerprint::rows, Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
        QImage opaque(small.size(), QImage::Format_RGB32);
        opaque.fill(Qt::black);
        {
            QPainter p(&opaque);
            p.drawImage(0, 0, small);
        }
        const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
        ASSERT_TRUE(once.has_value());
        ASSERT_EQ(once->luma.size(), std::size_t(kCells));
        int worst = 0;
        for (int i = 0; i < kCells; ++i)
            worst = std::max(worst, std::abs(int(once->luma[std::size_t(i)]) -
                                             int(grey.constScanLine(i / FrameFingerprint::columns)[i % FrameFingerprint::columns])));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(ChangeGate, DecisionsFollowThePicture) {
    const FrameFingerprint a = grid(0);
    const FrameFingerprint b = grid(100);  // a big change
    enum Step { evaluate, mark };
    struct Action {
        Step step;
        const FrameFingerprint* fingerprint;
        double time;
        std::optional<ChangeGate::Decision> expected;
    };
    using D = ChangeGate::Decision;
    struct Case {
        const char* what;
        std::vector<Action> actions;
    } cases[] = {
        {"first evaluation scans", {{evaluate, &a, 0, D::scan}}},
        {"same picture after a scan skips", {{evaluate, &a, 0, D::scan}, {mark, &a, 0, {}}, {evaluate, &a, 0.1, D::skip}}},
        {"a jump waits, then scans once settled",
         {{evaluate, &a, 0, D::scan}, {mark, &a, 0, {}}, {evaluate, &b, 1.0, D::waitForStability},
          {evaluate, &b, 1.1, D::waitForStability}, {evaluate, &b, 1.25, D::scan}}},
        {"returning to the scanned picture skips and stops the clock",
         {{evaluate, &a, 0, D::scan}, {mark, &a, 0, {}}, {evaluate, &b, 1.0, D::waitForStability},
          {evaluate, &a, 1.05, D::skip}, {evaluate, &b, 5.0, D::waitForStability}, {evaluate, &b, 5.1, D::waitForStability}}},
        {"a failed scan is asked for again",
         {{evaluate, &a, 0, D::scan}, {mark, &a, 0, {}}, {evaluate, &b, 1.0, D::waitForStability},
          {evaluate, &b, 2.0, D::scan}, {evaluate, &b, 3.0, D::scan}, {mark, &b, 3.0, {}}, {evaluate, &b, 3.1, D::skip}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangeGate gate(0.008, 0.18);
        int i = 0;
        for (const Action& action : c.actions) {
            SCOPED_TRACE(i++);
            if (action.step == mark) {
                gate.markScanned(*action.fingerprint);
                EXPECT_FALSE(gate.changeStartedAt.has_value());
            } else {
                EXPECT_EQ(gate.evaluate(*action.fingerprint, at(action.time)), *action.expected);
                EXPECT_EQ(gate.lastFingerprint, *action.fingerprint);
            }
        }
    }
}

TEST(ChangeGate, ThresholdsAreInclusive) {
    // One cell one level lighter: a mean difference of 1 / (576 x 255), far from any block.
    const FrameFingerprint faintest = withCells({{9, 9, 1}});
    const double mean = faintest.difference(grid(0));
    using D = ChangeGate::Decision;
    struct Case {
        const char* what;
        double stillThreshold;
        FrameFingerprint picture;
        D expected;
    } cases[] = {
        {"mean exactly at the threshold is a change", mean, faintest, D::waitForStability},
        {"mean just below the threshold is the same picture", mean * 1.01, faintest, D::skip},
        {"a block changed by exactly the concentrated level", 0.008,
         withCells({{4, 4, 2}, {4, 5, 1}, {5, 4, 1}, {5, 5, 1}}), D::waitForStability},
        {"a block changed by one level less", 0.008, withCells({{4, 4, 1}, {4, 5, 1}, {5, 4, 1}, {5, 5, 1}}), D::skip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChangeGate gate(c.stillThreshold, 0.18);
        gate.evaluate(grid(0), at(0));
        gate.markScanned(grid(0));
        EXPECT_EQ(gate.evaluate(c.picture, at(1)), c.expected);
    }
}

// Rendered 1080p screens reduced the way the live guard reduces them. A new line of ordinary
// 13 px text moves the mean by far less than the still threshold; it must still be scanned,
// in a region that covers it, while a blinking cursor and a ticking clock must not wake the
// scanner.
TEST(ChangeGate, RenderedScreens) {
    struct Case {
        const char* what;
        ScreenScene changed;
        bool scans;
    };
    std::vector<Case> cases;
    for (Theme theme : {Theme::light, Theme::dark}) {
        ScreenScene s;
        s.theme = theme;
        for (int y : {483, 520, 541, 600}) {
            ScreenScene line = s;
            line.newLine = true;
            line.newLineY = y;
            cases.push_back({"new line of text", line, true});
        }
        ScreenScene token = s;
        token.newLine = true;
        token.newLineX = 635;
        token.newLineY = 483;
        token.newLineText = QStringLiteral("token=9fQ2xL7vK3pR8mZ1");
        cases.push_back({"short assignment", token, true});
        ScreenScene cursor = s;
        cursor.cursorVisible = true;
        cases.push_back({"blinking cursor", cursor, false});
        for (const char* time : {"07:22", "07:30", "08:00", "10:00"}) {
            ScreenScene clock = s;
            clock.clock = QString::fromLatin1(time);
            cases.push_back({"clock tick", clock, false});
        }
    }

    for (const Case& c : cases) {
        ScreenScene before = c.changed;
        before.newLine = false;
        before.cursorVisible = false;
        before.clock = QStringLiteral("07:21");
        SCOPED_TRACE(std::string(c.what) + (c.changed.theme == Theme::light ? " light" : " dark"));
        const FrameFingerprint still = fingerprintOf(before);
        const FrameFingerprint now = fingerprintOf(c.changed);
        EXPECT_LT(now.difference(still), 0.008);  // the mean alone would never see it

        ChangeGate gate(0.008, 0.18);
        gate.evaluate(still, at(0));
        gate.markScanned(still);
        EXPECT_EQ(gate.evaluate(still, at(1)), ChangeGate::Decision::skip);
        const ChangeGate::Decision first = gate.evaluate(now, at(2));
        const ChangeGate::Decision settled = gate.evaluate(now, at(2.2));
        if (c.scans) {
            EXPECT_EQ(first, ChangeGate::Decision::waitForStability);
            EXPECT_EQ(settled, ChangeGate::Decision::scan);
            const std::optional<Rect> region = now.changedRegion(still, 0.06);
            ASSERT_TRUE(region.has_value());
            // The line's baseline in unit coordinates (origin bottom left) lies in the region,
            // which stays small.
            const double lineY = 1.0 - double(c.changed.newLineY - 5) / 1080.0;
            const double lineX = double(c.changed.newLineX + 20) / 1920.0;
            EXPECT_TRUE(region->contains(Point{lineX, lineY})) << region->minX() << "," << region->minY();
            EXPECT_LE(region->height(), 3.0 / 18);
        } else {
            EXPECT_EQ(first, ChangeGate::Decision::skip);
            EXPECT_EQ(settled, ChangeGate::Decision::skip);
        }
    }
}
