// The reading cache with real Tesseract on a rendered window of text: what is read again after
// a line changes, what a narrower crop takes from a wider reading, a line that reaches out of
// a crop, and a failing engine that leaves nothing behind.
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "PrivacyMaskEngine/ReadingCache.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qv;
using platform::RecognitionResult;
using platform::RecognizedLine;
using platform::TesseractTextRecognizer;

namespace {

// Real recognition that records the size of every image it reads and can be made to fail.
class Recording final : public platform::TextRecognition {
public:
    RecognitionResult recognize(const QImage& image) override {
        sizes.push_back(image.size());
        last = image;
        if (fail) return RecognitionResult{{}, ScreenCaptureError::recognitionFailed};
        return engine().recognize(image);
    }
    static TesseractTextRecognizer& engine() {
        static TesseractTextRecognizer recognizer;
        return recognizer;
    }
    std::vector<QSize> sizes;
    QImage last;
    bool fail = false;
};

constexpr int kTop = 20, kStep = 30;
const QString kProse[8] = {
    QStringLiteral("Release notes for the spring update"),
    QStringLiteral("Fixed a crash when opening large folders"),
    QStringLiteral("Improved startup time on older laptops"),
    QStringLiteral("The settings window remembers its size"),
    QStringLiteral("Thanks to everyone who reported problems"),
    QStringLiteral("Printing now respects the chosen margins"),
    QStringLiteral("Dark mode follows the desktop theme"),
    QStringLiteral("Known issue: some fonts look blurry"),
};

// A light window of eight lines of monospace text on a dark desktop; line i's baseline sits at
// kTop + kStep * i + 18. `lines` replaces the text of some lines.
QImage screen(const std::map<int, QString>& lines = {}, int width = 900) {
    QImage image(width, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 44, 52));
    QPainter p(&image);
    p.fillRect(QRect(10, 10, width - 20, 260), QColor(250, 250, 250));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    for (int i = 0; i < 8; ++i) p.drawText(24, kTop + kStep * i + 18, lines.count(i) ? lines.at(i) : kProse[i]);
    return image;
}

const QList<QRect> kWindows{QRect(10, 10, 880, 260)};

QStringList texts(const RecognitionResult& r) {
    QStringList out;
    for (const RecognizedLine& line : r.lines) out << line.text;
    return out;
}
std::string joined(const RecognitionResult& r) { return texts(r).join(QLatin1Char('|')).toStdString(); }

TEST(ReadingCache, StripsCoverTheCropAndCutBetweenLines) {
    const QImage image = screen();
    const QRect crop(10, 10, 880, 260);
    const auto strips = ReadingCache::strips(image, crop, kWindows);
    ASSERT_EQ(strips.size(), 8u);
    EXPECT_EQ(strips.front().first, crop.top());
    EXPECT_EQ(strips.back().second, crop.bottom() + 1);
    for (size_t i = 0; i + 1 < strips.size(); ++i) EXPECT_EQ(strips[i].second, strips[i + 1].first);
    // Every line's ink lies inside its own strip.
    for (size_t i = 0; i < strips.size(); ++i) {
        EXPECT_LE(strips[i].first, kTop + kStep * int(i) + 6) << i;
        EXPECT_GE(strips[i].second, kTop + kStep * int(i) + 22) << i;
    }
    // A crop without text is one strip.
    EXPECT_EQ(ReadingCache::strips(image, QRect(0, 275, 900, 20), kWindows).size(), 1u);
}

TEST(ReadingCache, OnlyTheChangedLineIsReadAgainAndTheResultMatchesAFreshReading) {
    Recording engine;
    ReadingCache cache;
    const QRect crop(10, 10, 880, 260);
    const auto first = cache.read(engine, 1, screen(), crop, kWindows);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(cache.rowsReadLast(), crop.height());
    ASSERT_EQ(first.lines.size(), 8u);

    // The same pixels again: nothing is read, the same lines come back.
    engine.sizes.clear();
    const auto again = cache.read(engine, 1, screen(), crop, kWindows);
    EXPECT_TRUE(engine.sizes.empty());
    EXPECT_EQ(cache.rowsReadLast(), 0);
    EXPECT_EQ(again.lines, first.lines);

    // Line 3 shows a token: the crop is read again in its own geometry, with every other line
    // painted over as background, so only line 3 is read; the other lines are those of the first
    // reading, and every line sits where a reading from scratch puts it.
    const QImage changed = screen({{3, QStringLiteral("export TOKEN=ghp_8Jd2kLq9Zx4wm7VtPq1Rn5Ys3Hb6Cf0Ga2Ne")}});
    engine.sizes.clear();
    const auto updated = cache.read(engine, 1, changed, crop, kWindows);
    ASSERT_EQ(engine.sizes.size(), 1u);
    EXPECT_EQ(engine.sizes[0], crop.size());
    EXPECT_EQ(cache.rowsReadLast(), kStep);
    auto hasInk = [&](int line) {
        const QImage& seen = engine.last;
        for (int y = kTop + kStep * line + 6 - crop.top(); y < kTop + kStep * line + 22 - crop.top(); ++y)
            for (int x = 20; x < 300; ++x)
                if (qGray(seen.pixel(x, y)) < 128) return true;
        return false;
    };
    for (int line = 0; line < 8; ++line) EXPECT_EQ(hasInk(line), line == 3) << line;
    ASSERT_EQ(updated.lines.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        if (i != 3) {
            EXPECT_EQ(updated.lines[i], first.lines[i]) << i;
        }
    EXPECT_TRUE(updated.lines[3].text.contains(QStringLiteral("TOKEN"))) << updated.lines[3].text.toStdString();
    ReadingCache fresh;
    const auto scratch = fresh.read(engine, 1, changed, crop, kWindows);
    ASSERT_EQ(scratch.lines.size(), 8u) << joined(scratch);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(updated.lines[i].box.minY(), scratch.lines[i].box.minY(), 0.01) << i;
        EXPECT_NEAR(updated.lines[i].box.minX(), scratch.lines[i].box.minX(), 0.01) << i;
    }
    // Another display, or the same one at another size, knows nothing yet.
    EXPECT_TRUE(cache.read(engine, 2, changed, crop, kWindows).ok());
    EXPECT_EQ(cache.rowsReadLast(), crop.height());
    EXPECT_TRUE(cache.read(engine, 1, screen({}, 920), crop, kWindows).ok());
    EXPECT_EQ(cache.rowsReadLast(), crop.height());
}

TEST(ReadingCache, ANarrowerCropTakesItsLinesFromAWiderReadingWithBoxesMappedOntoIt) {
    Recording engine;
    ReadingCache cache;
    const auto wide = cache.read(engine, 1, screen(), QRect(0, 0, 900, 300), kWindows);
    ASSERT_EQ(wide.lines.size(), 8u) << joined(wide);
    // Lines 2 to 4 with the window's width: all known.
    const QRect crop(10, kTop + kStep * 2 - 4, 880, 3 * kStep);
    const auto part = cache.read(engine, 1, screen(), crop, kWindows);
    EXPECT_EQ(cache.rowsReadLast(), 0);
    ASSERT_EQ(part.lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(part.lines[i].text.toStdString(), wide.lines[i + 2].text.toStdString());
        // Normalised to the crop: the line's ink sits inside it, top to bottom in order.
        const double top = crop.top() + (1 - part.lines[i].box.maxY()) * crop.height();
        EXPECT_NEAR(top, kTop + kStep * int(i + 2) + 7, 4) << i;
        const double left = crop.left() + part.lines[i].box.minX() * crop.width();
        EXPECT_NEAR(left, 24, 3) << i;
    }
    // A crop that cuts through the lines' width reaches into no known strip: lines read whole
    // stick out of it, so it is read.
    ASSERT_TRUE(cache.read(engine, 1, screen(), QRect(100, kTop + kStep * 2 - 4, 200, kStep), kWindows).ok());
    EXPECT_GT(cache.rowsReadLast(), 0);
}

TEST(ReadingCache, ALineThatReachesOutOfANewReadingIsForgottenAndReadAgainLater) {
    Recording engine;
    ReadingCache cache;
    const QRect whole(0, 0, 900, 300);
    ASSERT_TRUE(cache.read(engine, 1, screen(), whole, kWindows).ok());
    // The left part of line 5 is read on its own: the whole line known before is forgotten
    // with its area.
    ASSERT_TRUE(cache.read(engine, 1, screen(), QRect(10, kTop + kStep * 5, 300, kStep), kWindows).ok());
    EXPECT_GT(cache.rowsReadLast(), 0);
    const auto again = cache.read(engine, 1, screen(), whole, kWindows);
    EXPECT_GT(cache.rowsReadLast(), 0);
    EXPECT_LT(cache.rowsReadLast(), whole.height());
    EXPECT_TRUE(texts(again).join(QLatin1Char('|')).contains(QStringLiteral("respects the chosen margins"))) << joined(again);
}

TEST(ReadingCache, AFailedReadingKeepsNothingAndClearForgetsEverything) {
    Recording engine;
    ReadingCache cache;
    const QRect crop(10, 10, 880, 260);
    engine.fail = true;
    EXPECT_FALSE(cache.read(engine, 1, screen(), crop, kWindows).ok());
    engine.fail = false;
    ASSERT_TRUE(cache.read(engine, 1, screen(), crop, kWindows).ok());
    EXPECT_EQ(cache.rowsReadLast(), crop.height());
    // A failure on a changed line reports the error, and the line is read again next time.
    engine.fail = true;
    const QImage changed = screen({{6, QStringLiteral("changed")}});
    EXPECT_FALSE(cache.read(engine, 1, changed, crop, kWindows).ok());
    engine.fail = false;
    const auto next = cache.read(engine, 1, changed, crop, kWindows);
    EXPECT_GT(cache.rowsReadLast(), 0);
    EXPECT_TRUE(texts(next).contains(QStringLiteral("changed"))) << texts(next).join(QLatin1Char('|')).toStdString();
    cache.clear();
    ASSERT_TRUE(cache.read(engine, 1, changed, crop, kWindows).ok());
    EXPECT_EQ(cache.rowsReadLast(), crop.height());
}

}  // namespace

namespace {

// The window of screen() scrolled up by `lines` lines of the text that follows the prose.
QImage scrolled(int lines) {
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 44, 52));
    QPainter p(&image);
    p.fillRect(QRect(10, 10, 880, 260), QColor(250, 250, 250));
    p.setClipRect(QRect(10, 10, 880, 260));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    for (int i = 0; i < 8 + lines; ++i) {
        const QString text = i < 8 ? kProse[i] : QStringLiteral("Appended line number %1 of the log").arg(i);
        p.drawText(24, kTop + kStep * (i - lines) + 18, text);
    }
    return image;
}

}  // namespace

// Content that scrolls inside a window is known at its new place: only the lines that scrolled in
// are read; the lines read before come back moved with it.
TEST(ReadingCache, ScrolledContentIsKnownAtItsNewPlace) {
    ASSERT_EQ(ReadingCache::verticalShift(scrolled(2), screen(), kWindows[0]), 2 * kStep);
    EXPECT_EQ(ReadingCache::verticalShift(screen(), screen(), kWindows[0]), 0);
    // The window's outer rectangle as the capture gives it, its frame (here the desktop's colour
    // in its edge columns) in every row: the gaps between the lines stay blank rows, and the
    // scroll is found as well — whether the window is tall or short (three lines).
    const QRect framed = kWindows[0].adjusted(-1, -1, 1, 1);
    EXPECT_EQ(ReadingCache::verticalShift(scrolled(2), screen(), framed), 2 * kStep);
    EXPECT_EQ(ReadingCache::verticalShift(scrolled(1), screen(), QRect(9, 9, 882, 3 * kStep + 12)), kStep);
    EXPECT_EQ(ReadingCache::verticalShift(screen(), screen(), framed), 0);
    EXPECT_EQ(ReadingCache::verticalShift(screen({{3, QStringLiteral("Another line entirely")}}), screen(), kWindows[0]), 0);

    Recording engine;
    ReadingCache cache;
    const QRect crop(10, 10, 880, 260);
    const auto first = cache.read(engine, 1, screen(), crop, kWindows);
    ASSERT_TRUE(first.ok());
    const int whole = cache.rowsReadLast();
    const auto after = cache.read(engine, 1, scrolled(2), crop, kWindows);
    ASSERT_TRUE(after.ok());
    // Here: the two new lines and the clipped remains of the two that left at the top; without
    // following the scroll every row is read.
    EXPECT_LT(cache.rowsReadLast(), whole * 3 / 5) << "read " << cache.rowsReadLast() << " of " << whole << " rows";
    // A line read before is found one step higher per line scrolled, with the same text.
    const auto place = [](const RecognitionResult& r, const QString& text) -> std::optional<Rect> {
        for (const RecognizedLine& line : r.lines)
            if (line.text == text) return line.box;
        return std::nullopt;
    };
    const auto before = place(first, texts(first).at(4));
    const auto moved = place(after, texts(first).at(4));
    ASSERT_TRUE(before && moved) << joined(after);
    EXPECT_NEAR(moved->minY() - before->minY(), 2.0 * kStep / crop.height(), 1e-9);
    // The lines that scrolled in were read.
    EXPECT_NE(joined(after).find("number 8 of the log"), std::string::npos) << joined(after);
    EXPECT_NE(joined(after).find("number 9 of the log"), std::string::npos) << joined(after);
}
