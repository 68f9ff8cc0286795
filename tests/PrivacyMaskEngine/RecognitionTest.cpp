// Real Tesseract on text rendered offscreen: what the scanner finds on a light sans and a dark
// monospace screen, where the boxes land, and how the engine fails. Each case recognises one
// small image; the engine is loaded once for the file.
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/TextRecognizer.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

using namespace qv;
using platform::TesseractOptions;
using platform::TesseractTextRecognizer;

namespace {

TesseractTextRecognizer& engine() {
    static TesseractTextRecognizer recognizer{TesseractOptions{}};
    return recognizer;
}

struct Drawn {
    QString text;
    std::optional<SensitiveCategory> category;  // what must be found; none: nothing may be
    QString secret;
    Rect rect;  // global points of the drawn secret (the image is shown 1:1 at the origin)
};

// The hit that overlaps `rect` most (IoU into `bestIoU`), or none.
const SensitiveHit* bestHit(const std::vector<SensitiveHit>& hits, const Rect& rect, double& bestIoU) {
    const SensitiveHit* best = nullptr;
    bestIoU = 0;
    for (const auto& h : hits) {
        const double iou = ScreenGeometry::intersectionOverUnion(h.screenRect, rect);
        if (iou > bestIoU) bestIoU = iou, best = &h;
    }
    return best;
}

// Draws the lines one under another and returns the image; fills `drawn` rectangles.
QImage render(std::vector<Drawn>& lines, const QString& family, int px, bool dark) {
    QFont font(family);
    font.setPixelSize(px);
    const QFontMetrics fm(font);
    const int step = fm.height() + 10;
    QImage image(760, int(lines.size()) * step + 20, QImage::Format_RGB32);
    image.fill(dark ? QColor(32, 33, 36) : QColor(250, 250, 250));
    QPainter p(&image);
    p.setFont(font);
    p.setPen(dark ? QColor(225, 225, 225) : QColor(30, 30, 30));
    int y = 10;
    for (auto& line : lines) {
        p.drawText(16, y + fm.ascent(), line.text);
        const QString target = line.secret.isEmpty() ? line.text : line.secret;
        const int x = 16 + fm.horizontalAdvance(line.text.left(line.text.indexOf(target)));
        line.rect = Rect(x, image.height() - (y + fm.height()), fm.horizontalAdvance(target), fm.height());
        y += step;
    }
    return image;
}

}  // namespace

TEST(Recognition, FindsTheSecretsOfLightAndDarkScreensWithCoveringBoxes) {
    struct Style {
        const char* family;
        bool dark;
    } styles[] = {{"DejaVu Sans", false}, {"DejaVu Sans Mono", true}};
    for (const auto& style : styles) {
        SCOPED_TRACE(style.family);
        std::vector<Drawn> lines{
            {"Contact: jane.doe@example.com for access", SensitiveCategory::email, "jane.doe@example.com", {}},
            {"Card on file 4111 1111 1111 1111 exp 09/29", SensitiveCategory::cardOrID, "4111 1111 1111 1111", {}},
            {"您的验证码是739201，5分钟内有效。", SensitiveCategory::otpCode, "739201", {}},
            {"stripe secret sk_live_4eC39HqLyjWDarjtT1zdp7dc", SensitiveCategory::apiKey,
             "sk_live_4eC39HqLyjWDarjtT1zdp7dc", {}},
            {"Please join the meeting five minutes early to test your audio.", std::nullopt, {}, {}},
        };
        const QImage image = render(lines, style.family, 13, style.dark);
        const auto result = engine().recognize(image);
        ASSERT_TRUE(result.ok()) << describe(*result.error).toStdString();
        const Rect frame(0, 0, image.width(), image.height());
        std::vector<SensitiveHit> hits;
        for (const auto& f : TextRecognizer::findings(result.lines, SensitiveDetector{}))
            hits.push_back(ScanGeometry::hit(f, frame, 1));

        for (const auto& line : lines) {
            SCOPED_TRACE(line.text.toStdString());
            double bestIoU = 0;
            const SensitiveHit* best = bestHit(hits, line.rect, bestIoU);
            if (!line.category) {
                EXPECT_EQ(best, nullptr) << "a hit on ordinary prose";
                continue;
            }
            ASSERT_NE(best, nullptr) << "not found";
            EXPECT_EQ(best->category, *line.category);
            EXPECT_GE(bestIoU, 0.5);
            // The fingerprint is that of the text as read, which may differ from the drawn text
            // in a character the recogniser confuses ("1" and "l"); it must still be one.
            EXPECT_EQ(best->fingerprint.size(), 24);
        }
    }
}

TEST(Recognition, CharacterBoxesFollowTheTextInsideTheLine) {
    std::vector<Drawn> lines{{"alpha beta 12345", std::nullopt, {}, {}}};
    const QImage image = render(lines, "DejaVu Sans", 15, false);
    const auto result = engine().recognize(image);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.lines.size(), 1u);
    const auto& line = result.lines[0];
    EXPECT_EQ(line.text, "alpha beta 12345");
    EXPECT_GT(line.confidence, 0.5f);
    ASSERT_EQ(line.unitBoxes.size(), size_t(line.text.size()));
    double lastLeft = -1;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        const Rect& b = line.unitBoxes[size_t(i)];
        if (line.text.at(i) == ' ') {
            EXPECT_TRUE(b.isNull());
            continue;
        }
        ASSERT_FALSE(b.isNull()) << i;
        EXPECT_GE(b.minX(), lastLeft);
        EXPECT_TRUE(line.box.outset(1e-9, 1e-9).contains(b)) << i;
        lastLeft = b.minX();
    }
    // The digits' box covers the drawn digits: normalised to the image, origin bottom-left.
    const auto digits = line.boundingBox(11, 16);
    ASSERT_TRUE(digits);
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    const QFontMetrics fm(font);
    const double drawnLeft = 16 + fm.horizontalAdvance("alpha beta ");
    EXPECT_NEAR(digits->minX() * image.width(), drawnLeft, 3);
    EXPECT_NEAR(digits->maxX() * image.width(), drawnLeft + fm.horizontalAdvance("12345"), 3);
    EXPECT_FALSE(line.boundingBox(5, 6));   // a lone space has no glyph
    EXPECT_FALSE(line.boundingBox(3, 99));  // out of bounds
}

TEST(Recognition, EmptyImagesGiveNoLinesAndAMissingModelIsAnError) {
    QImage blank(400, 60, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const QImage& image : {blank, QImage()}) {
        const auto result = engine().recognize(image);
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(result.lines.empty());
    }
    TesseractOptions broken;
    broken.dataPath = QStringLiteral("/nonexistent/tessdata");
    TesseractTextRecognizer missing(broken);
    EXPECT_FALSE(missing.isLoaded());
    const auto result = missing.recognize(blank);
    EXPECT_EQ(result.error, ScreenCaptureError::recognitionUnavailable);
}

// The box of a code inside a sentence covers the ink of its first and last digit, in Latin and
// in Chinese text (where the engine's own glyph positions slip by a whole glyph), whatever the
// style and wherever on the pixel grid the line starts.
TEST(Recognition, CodeBoxesCoverTheirInkInsideSentences) {
    struct Case {
        QString text, code;
    } cases[] = {
        {"Your verification code is 482913. It expires soon.", "482913"},
        {"您的验证码是739201，5分钟内有效。", "739201"},
    };
    struct Style {
        const char* family;
        bool dark;
    } styles[] = {{"DejaVu Sans", false}, {"DejaVu Sans", true}, {"DejaVu Sans Mono", false}, {"DejaVu Sans Mono", true}};
    for (const auto& c : cases)
        for (const auto& style : styles)
            for (int left : {16, 19, 22}) {
                SCOPED_TRACE(QStringLiteral("%1 / %2%3 / x %4")
                                 .arg(c.code, style.family, style.dark ? " dark" : "")
                                 .arg(left)
                                 .toStdString());
                QFont font(style.family);
                font.setPixelSize(13);
                const QFontMetrics fm(font);
                QImage image(560, 40, QImage::Format_RGB32);
                image.fill(style.dark ? QColor(30, 30, 34) : QColor(250, 250, 250));
                {
                    QPainter p(&image);
                    p.setFont(font);
                    p.setPen(style.dark ? QColor(220, 220, 220) : QColor(25, 25, 25));
                    p.drawText(left, 12 + fm.ascent(), c.text);
                }
                const double codeLeft = left + fm.horizontalAdvance(c.text.left(c.text.indexOf(c.code)));
                const QRectF ink = fm.tightBoundingRect(c.code).translated(codeLeft, 0);
                const auto result = engine().recognize(image);
                ASSERT_TRUE(result.ok());
                std::optional<Rect> box;
                // The six digits as read (the monospace zero may be read as a nine).
                for (const auto& line : result.lines)
                    if (const auto m = QRegularExpression("\\d{6}").match(line.text); m.hasMatch())
                        box = line.boundingBox(m.capturedStart(), m.capturedEnd());
                ASSERT_TRUE(box) << "no code read";
                // Within 2 px: the outermost anti-aliased column of a glyph may fall outside.
                EXPECT_LE(box->minX() * image.width(), ink.left() + 2);
                EXPECT_GE(box->maxX() * image.width(), ink.right() - 2);
                EXPECT_LT(box->width() * image.width(), 1.5 * ink.width()) << "the box spills over its neighbours";
            }
}

// Text next to the border of a grey window over a dark one is read like any other text.
TEST(Recognition, TextNextToTheBorderOfAnotherWindowIsRead) {
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    const QString text = QStringLiteral("Contact jane.doe@example.com for access");
    for (int gap : {4, 8}) {
        for (int top = 0; top < 24; top += 6) {
            SCOPED_TRACE(QStringLiteral("text top %1, gap %2").arg(top).arg(gap).toStdString());
            QImage image(480, 80, QImage::Format_RGB32);
            image.fill(QColor(30, 30, 34));
            {
                QPainter p(&image);
                p.setFont(font);
                p.setPen(QColor(220, 220, 220));
                p.drawText(16, top + fm.ascent(), text);
                // The other window starts a few pixels under the text, across most of the line.
                p.fillRect(QRect(60, top + fm.height() + gap, 420, 80), QColor(0x80, 0x80, 0x80));
            }
            const auto result = engine().recognize(image);
            ASSERT_TRUE(result.ok());
            bool read = false;
            for (const auto& line : result.lines) read = read || line.text.contains("jane.doe@example.com");
            EXPECT_TRUE(read);
        }
    }
}

namespace {

// Everything written to standard error (the file descriptor, as Leptonica writes) while `work`
// runs. (tests/x11's real-application scans check the same on real screens.)
QString standardErrorOf(const std::function<void()>& work) {
    std::fflush(stderr);
    char name[] = "/tmp/qv-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QString text;
    if (FILE* f = std::fopen(name, "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text += QString::fromLocal8Bit(buffer, qsizetype(n));
        std::fclose(f);
    }
    ::close(file);
    ::unlink(name);
    return text;
}

}  // namespace

TEST(Recognition, TextAtAWindowsEdgeIsReadWholeAndQuietly) {
    // A terminal's lines start two pixels from its window's border, beside a black desktop;
    // crops of a region scan start right at the window's edge or cut into the text. Each line is
    // read from its first letter, and the engine writes nothing to standard error.
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    const QStringList lines{"apiVersion: v1", "kind: Secret", "metadata:", "npm_a8Kd2Lq9Zx4Wm7Vt1Rn5Bc3Yp6Hs0Fe2Gj4Q"};
    QImage screen(520, 120, QImage::Format_RGB32);
    screen.fill(Qt::black);
    {
        QPainter p(&screen);
        p.fillRect(QRect(40, 0, 480, 120), QColor(0x44, 0x44, 0x44));  // the window's border
        p.fillRect(QRect(42, 0, 478, 120), Qt::white);
        p.setFont(font);
        p.setPen(QColor(26, 26, 26));
        for (int i = 0; i < lines.size(); ++i) p.drawText(44, 8 + i * (fm.height() + 3) + fm.ascent(), lines[i]);
    }
    struct Crop {
        const char* name;
        QRect rect;
    } crops[] = {
        {"the desktop beside the window", QRect(0, 0, 520, 120)},
        {"from the window's edge", QRect(40, 0, 480, 120)},
        {"cutting the first and last lines", QRect(40, 12, 480, 50)},
        {"the text at the crop's edge", QRect(44, 0, 476, 120)},
    };
    for (const Crop& crop : crops) {
        SCOPED_TRACE(crop.name);
        platform::RecognitionResult result;
        const QString errors = standardErrorOf([&] { result = engine().recognize(screen.copy(crop.rect)); });
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(errors.contains(QStringLiteral("Error"))) << errors.toStdString();
        QStringList read;
        for (const auto& line : result.lines) read << line.text;
        const int first = crop.rect.height() < 100 ? 1 : 0, last = crop.rect.height() < 100 ? 2 : 3;
        for (int i = first; i <= last; ++i) {
            // The first word whole (a lost first letter is the failure this guards against).
            const QString word = lines[i].section(QLatin1Char(' '), 0, 0);
            EXPECT_TRUE(std::any_of(read.begin(), read.end(), [&](const QString& l) { return l.startsWith(word.left(4)); }))
                << word.toStdString() << " in " << read.join(QLatin1String(" | ")).toStdString();
        }
    }
}

TEST(Recognition, PartsOfALineApartByWideGapsAreOneLine) {
    // A label and its value far apart on one line (a form, a table, a chat's time stamp): the
    // detector needs them on one line to see a code's cue or a key's boundary.
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    QImage image(700, 60, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(QColor(30, 30, 30));
        p.drawText(16, 10 + fm.ascent(), QStringLiteral("Your login code:"));
        p.drawText(16 + fm.horizontalAdvance(QStringLiteral("Your login code:")) + 36, 10 + fm.ascent(), QStringLiteral("482913"));
        p.drawText(16, 34 + fm.ascent(), QStringLiteral("Room 4021"));
    }
    const auto result = engine().recognize(image);
    ASSERT_TRUE(result.ok());
    const auto found = TextRecognizer::findings(result.lines, SensitiveDetector{});
    QStringList read;
    for (const auto& line : result.lines) read << line.text;
    ASSERT_EQ(found.size(), 1u) << read.join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(found[0].category, SensitiveCategory::otpCode);
    // The two lines stay two lines.
    int withRoom = 0;
    for (const auto& line : result.lines) withRoom += line.text.contains(QStringLiteral("Room"));
    EXPECT_EQ(withRoom, 1);
    for (const auto& line : result.lines)
        if (line.text.contains(QStringLiteral("Room"))) {
            EXPECT_FALSE(line.text.contains(QStringLiteral("482913")));
        }
}

TEST(Recognition, WindowAreasAreReadOnTheirOwnAndBoxedOnTheWholePicture) {
    // A screen as the capture composes it: a light window, a dark one over its right part, and
    // text on the desktop below them. Each visible part is read on its own; the findings must
    // land where their text is drawn on the whole picture, and prose must give none.
    QImage image(900, 330, QImage::Format_RGB32);
    image.fill(QColor(60, 90, 120));
    const QRect light(10, 10, 520, 220), dark(400, 60, 480, 220);
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    std::vector<Drawn> drawn;
    {
        QPainter p(&image);
        p.setFont(font);
        auto draw = [&](int x, int y, const QString& text, std::optional<SensitiveCategory> category, const QString& secret) {
            p.drawText(x, y + fm.ascent(), text);
            const QString target = secret.isEmpty() ? text : secret;
            const int left = x + fm.horizontalAdvance(text.left(text.indexOf(target)));
            drawn.push_back({text, category, secret,
                             Rect(left, image.height() - (y + fm.height()), fm.horizontalAdvance(target), fm.height())});
        };
        p.fillRect(light, QColor(250, 250, 250));
        p.setPen(QColor(30, 30, 30));
        draw(24, 24, QStringLiteral("Contact: jane.doe@example.com"), SensitiveCategory::email, QStringLiteral("jane.doe@example.com"));
        draw(24, 150, QStringLiteral("The quarterly review covers hiring."), std::nullopt, {});
        p.fillRect(dark, QColor(32, 33, 36));
        p.setPen(QColor(225, 225, 225));
        draw(416, 80, QStringLiteral("stripe secret sk_live_4eC39HqLyjWDarjtT1zdp7dc"), SensitiveCategory::apiKey,
             QStringLiteral("sk_live_4eC39HqLyjWDarjtT1zdp7dc"));
        draw(416, 200, QStringLiteral("Please join the meeting early."), std::nullopt, {});
        p.setPen(QColor(240, 240, 240));
        draw(24, 296, QStringLiteral("Call me at 415-555-0132 after five"), SensitiveCategory::phone, QStringLiteral("415-555-0132"));
    }
    const auto areas = ScanGeometry::visibleAreas(image.rect(), {light, dark});
    const auto result = engine().recognizeAreas(image, areas);
    ASSERT_TRUE(result.ok()) << describe(*result.error).toStdString();
    QStringList read;
    for (const auto& line : result.lines) read << line.text;
    SCOPED_TRACE(read.join(QLatin1String(" | ")).toStdString());
    const Rect frame(0, 0, image.width(), image.height());
    std::vector<SensitiveHit> hits;
    for (const auto& f : TextRecognizer::findings(result.lines, SensitiveDetector{})) hits.push_back(ScanGeometry::hit(f, frame, 1));
    for (const auto& line : drawn) {
        SCOPED_TRACE(line.text.toStdString());
        double bestIoU = 0;
        const SensitiveHit* best = bestHit(hits, line.rect, bestIoU);
        if (!line.category) {
            EXPECT_EQ(best, nullptr) << "a hit on ordinary prose";
            continue;
        }
        ASSERT_NE(best, nullptr) << "not found";
        EXPECT_EQ(best->category, *line.category);
        EXPECT_GE(bestIoU, 0.5);
    }
    EXPECT_EQ(hits.size(), 3u);
}

namespace {

// A terminal's page as the reader sees it before cutting it into bands: dark text on white,
// enlarged twice. Lines stand `pitch` pixels apart (a terminal's rows touch: no spacing beyond
// the font's height), with descenders, underscores and brackets. `inkRows` receives, per line,
// the first and last row its glyphs leave any trace on.
QImage terminalPage(const QString& family, int px, int pitchExtra, int lines, std::vector<std::pair<int, int>>& inkRows) {
    QFont font(family);
    font.setPixelSize(px);
    const QFontMetrics fm(font);
    const int pitch = fm.height() + pitchExtra;
    const QStringList texts{QStringLiteral("export GH_TOKEN=ghp_u8jzQp4yLgR2mW7xTq9vPj3kYb6sHd1Gf0aZ"),
                            QStringLiteral("$ git push origin feature/pay-by-qr (jumping queue)"),
                            QStringLiteral("grep -rn 'jpg|png' ./gallery | sort -u | wc -l"),
                            QStringLiteral("All quiet: nothing to report here")};
    QImage page(720, lines * pitch + 6, QImage::Format_Grayscale8);
    page.fill(255);
    inkRows.clear();
    for (int i = 0; i < lines; ++i) {
        QImage alone(page.size(), QImage::Format_Grayscale8);
        alone.fill(255);
        {
            QPainter p(&alone);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(4, 3 + i * pitch + fm.ascent(), texts[i % texts.size()]);
        }
        int top = -1, bottom = -1;
        for (int y = 0; y < alone.height(); ++y) {
            const uchar* row = alone.constScanLine(y);
            if (std::any_of(row, row + alone.width(), [](uchar v) { return v < 255; })) {
                if (top < 0) top = y;
                bottom = y;
            }
            uchar* out = page.scanLine(y);
            for (int x = 0; x < alone.width(); ++x) out[x] = std::min(out[x], row[x]);
        }
        inkRows.emplace_back(2 * top, 2 * bottom + 1);  // rows of the enlarged page
    }
    return page.scaled(page.width() * 2, page.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

TEST(Recognition, BandsAreCutOnlyInRowsThatBelongToNoLine) {
    // The page is cut where a row holds no trace of any glyph, so the tail of a "g" or a "(" stays
    // with its line in one engine's band; every row lies in exactly one band.
    struct Case {
        const char* family;
        int px;
        int pitchExtra;
        int lines;
    } cases[] = {
        {"DejaVu Sans Mono", 11, 0, 9},  {"DejaVu Sans Mono", 14, 0, 13}, {"Liberation Mono", 12, 0, 7},
        {"Liberation Mono", 13, 0, 46},  {"Liberation Mono", 16, 0, 5},   {"DejaVu Sans", 13, 0, 11},
        {"DejaVu Sans Mono", 13, 3, 24}, {"Liberation Mono", 15, 1, 8},   {"DejaVu Sans Mono", 12, 0, 46},
    };
    int split = 0;
    for (const Case& c : cases)
        for (int parts : {2, 3}) {
            SCOPED_TRACE(QStringLiteral("%1 %2 px +%3, %4 lines, %5 bands").arg(c.family).arg(c.px).arg(c.pitchExtra).arg(c.lines).arg(parts).toStdString());
            std::vector<std::pair<int, int>> inkRows;
            const QImage page = terminalPage(c.family, c.px, c.pitchExtra, c.lines, inkRows);
            const auto bands = platform::readingBands(page, parts);
            ASSERT_FALSE(bands.empty());
            ASSERT_LE(bands.size(), size_t(parts));
            EXPECT_EQ(bands.front().first, 0);
            EXPECT_EQ(bands.back().first + bands.back().second, page.height());
            for (size_t k = 1; k < bands.size(); ++k) {
                const int cut = bands[k].first;  // rows cut - 1 and cut lie in different bands
                EXPECT_EQ(bands[k - 1].first + bands[k - 1].second, cut);
                for (const auto& [top, bottom] : inkRows)
                    EXPECT_FALSE(cut >= top && cut - 1 <= bottom) << "cut at row " << cut << " through ink " << top << "-" << bottom;
            }
            split += bands.size() > 1;
        }
    // Cutting nowhere would pass the above; the pages have room between their lines.
    EXPECT_GE(split, 12);
}

// The Chinese model is loaded only when a line needs a second reading: not for a screen the
// first reading is sure of. Once no line has needed it for a while it is let go, and the next
// doubtful line loads it again and is read with it.
TEST(Recognition, TheSecondModelIsLoadedWhenALineNeedsItAndLetGoWhenIdle) {
    TesseractOptions options;
    options.fallbackIdleSeconds = 1;
    TesseractTextRecognizer recognizer(options);
    ASSERT_TRUE(recognizer.isLoaded());
    EXPECT_FALSE(recognizer.isFallbackLoaded());

    std::vector<Drawn> latin{{"Contact: jane.doe@example.com for access", {}, {}, {}},
                             {"user@build-07:~/src/quill$ git log --oneline | head", {}, {}, {}},
                             {"The quarterly review covers roadmap priorities.", {}, {}, {}}};
    for (bool dark : {false, true}) {
        const auto read = recognizer.recognize(render(latin, QStringLiteral("DejaVu Sans Mono"), 11, dark));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.lines.size(), latin.size());
    }
    EXPECT_EQ(recognizer.secondReadings(), 0u);
    EXPECT_FALSE(recognizer.isFallbackLoaded());

    std::vector<Drawn> chinese{{"您的验证码是739201，5分钟内有效。", {}, {}, {}}};
    const QImage chineseImage = render(chinese, QStringLiteral("DejaVu Sans"), 13, false);
    auto readsChinese = [&] {
        const auto read = recognizer.recognize(chineseImage);
        EXPECT_TRUE(read.ok());
        for (const auto& line : read.lines)
            if (line.text.contains(QStringLiteral("验证码"))) return true;
        return false;
    };
    EXPECT_TRUE(readsChinese());
    EXPECT_EQ(recognizer.secondReadings(), 1u);

    // Let go after a quiet second; waited for with a generous cap.
    for (int i = 0; i < 300 && recognizer.isFallbackLoaded(); ++i) usleep(100 * 1000);
    EXPECT_FALSE(recognizer.isFallbackLoaded());
    EXPECT_TRUE(readsChinese());
    EXPECT_TRUE(recognizer.isFallbackLoaded());
}
