// Real Tesseract on pictures of real programs' pages laid out in columns and table cells
// (tests/data/layout: a browser page and a PDF viewer's page, each captured once with its secrets
// and once with the secrets hidden, the rest of the page unchanged). A token that the page wraps
// inside a column or a cell must be covered on every one of its rows, as a full scan reads a
// window and as a region scan reads a crop; nothing else on the page may be hit.
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"
#include "PrivacyMaskEngine/TextRecognizer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>

using namespace qv;
using platform::TesseractOptions;
using platform::TesseractTextRecognizer;

namespace {

TesseractTextRecognizer& engine() {
    static TesseractTextRecognizer recognizer{TesseractOptions{}};
    return recognizer;
}

QImage fixture(const QString& name) {
    QImage image(QStringLiteral(QV_TEST_DATA_DIR "/layout/") + name);
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// A finding's box in pixels of the picture, padded as the scanner pads a hit (6 and 4 pixels).
QRectF masked(const TextRecognizer::Found& f, const QSize& size) {
    const Rect& r = f.visionRect;
    return QRectF(r.minX() * size.width() - 6, (1 - r.maxY()) * size.height() - 4, r.width() * size.width() + 12,
                  r.height() * size.height() + 8);
}

struct Page {
    const char* name;
    // Where each secret lies on the page (a rectangle around its rows, pixels of the fixture).
    std::vector<QRect> secrets;
};

// The least share of one row's ink of the secret inside the masks (rows: runs of rows with ink
// apart by a blank row), with the row's index.
std::pair<double, int> leastCoveredRow(const QImage& with, const QImage& without, const QRect& secret,
                                       const std::vector<QRectF>& masks, int* rows) {
    std::map<int, std::pair<int, int>> byRow;  // y: inside, all
    for (int y = secret.top(); y <= secret.bottom(); ++y)
        for (int x = secret.left(); x <= secret.right(); ++x) {
            if (std::abs(int(with.constScanLine(y)[x]) - int(without.constScanLine(y)[x])) < 48) continue;
            auto& [in, all] = byRow[y];
            ++all;
            const QPointF centre(x + 0.5, y + 0.5);
            in += std::any_of(masks.begin(), masks.end(), [&](const QRectF& m) { return m.contains(centre); });
        }
    double least = 1;
    int worst = -1, row = 0, in = 0, all = 0, previous = -2;
    auto close = [&] {
        if (all == 0) return;
        if (double(in) / all < least) least = double(in) / all, worst = row;
        in = all = 0;
        ++row;
    };
    for (const auto& [y, counts] : byRow) {
        if (y != previous + 1) close();
        in += counts.first;
        all += counts.second;
        previous = y;
    }
    close();
    *rows = row;
    return {row == 0 ? 0.0 : least, worst};
}

}  // namespace

TEST(PageLayout, ATokenWrappedInAColumnOrACellIsCoveredOnEveryRow) {
    const Page pages[] = {
        // chromium: two CSS columns, a JSON Web Token wrapped over four rows of the left one; a
        // table whose middle cell wraps a Slack token over three rows.
        {"chromium-columns", {QRect(20, 80, 420, 80), QRect(210, 183, 202, 60)}},
        // evince at 67 %: the same as a two-column PDF page with ruled table cells.
        {"evince-columns", {QRect(98, 214, 412, 126), QRect(306, 394, 226, 124)}},
    };
    const SensitiveDetector detector{SensitiveDetectionConfig{}};
    for (const Page& page : pages) {
        const QImage with = fixture(QString::fromLatin1(page.name) + QStringLiteral("-with.png"));
        const QImage without = fixture(QString::fromLatin1(page.name) + QStringLiteral("-without.png"));
        ASSERT_FALSE(with.isNull() || without.isNull()) << page.name;
        ASSERT_EQ(with.size(), without.size());
        // As a full scan reads a window (one block), and as a region scan reads a crop.
        for (const bool window : {true, false}) {
            const auto read = window ? engine().recognizeAreas(with, {platform::TextArea{with.rect(), true}})
                                     : engine().recognize(with);
            ASSERT_TRUE(read.ok());
            QStringList text;
            for (const auto& line : read.lines) text << line.text;
            const auto found = TextRecognizer::findings(read.lines, detector, with);
            std::vector<QRectF> masks;
            for (const TextRecognizer::Found& f : found) masks.push_back(masked(f, with.size()));
            const std::string where = std::string(page.name) + (window ? ", as a window" : ", as a crop") +
                                      "; read:\n" + text.join(QLatin1Char('\n')).toStdString();
            for (const QRect& secret : page.secrets) {
                int rows = 0;
                const auto [least, row] = leastCoveredRow(with, without, secret, masks, &rows);
                EXPECT_GE(rows, 3) << where;
                EXPECT_GE(least, 0.9) << "row " << row << " of " << rows << " of the secret at " << secret.x() << ","
                                      << secret.y() << ": " << 100 * least << " % covered; " << where;
            }
            // Nothing but the secrets.
            for (const QRectF& m : masks)
                EXPECT_TRUE(std::any_of(page.secrets.begin(), page.secrets.end(),
                                        [&](const QRect& s) { return m.intersects(QRectF(s)); }))
                    << "a mask over no secret at " << m.x() << "," << m.y() << " " << m.width() << "x" << m.height()
                    << "; " << where;
        }
    }
}
