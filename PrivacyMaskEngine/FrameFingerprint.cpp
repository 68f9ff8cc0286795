#include "PrivacyMaskEngine/FrameFingerprint.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace qv {

std::optional<FrameFingerprint> FrameFingerprint::fromImage(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // Average the picture down to the grid (area averaging), flatten any transparency onto
    // black as an opaque grey bitmap would, then take grey levels.
    const QImage small = image.scaled(columns, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull()) return std::nullopt;
    QImage opaque(columns, rows, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    {
        QPainter p(&opaque);
        p.drawImage(0, 0, small);
    }
    const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull() || grey.width() != columns || grey.height() != rows) return std::nullopt;
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(columns * rows));
    for (int y = 0; y < rows; ++y) {
        const uchar* line = grey.constScanLine(y);
        std::copy(line, line + columns, luma.begin() + y * columns);
    }
    return FrameFingerprint(std::move(luma));
}

double FrameFingerprint::difference(const FrameFingerprint& other) const {
    const std::size_t n = luma.size();
    if (n == 0 || n != other.luma.size()) return 1.0;
    long total = 0;
    for (std::size_t i = 0; i < n; ++i) total += std::abs(int(luma[i]) - int(other.luma[i]));
    return double(total) / (double(n) * 255.0);
}

namespace {
constexpr int kCells = FrameFingerprint::columns * FrameFingerprint::rows;

// Absolute differences of two grid-shaped lists, cell by cell.
void cellChanges(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int (&out)[kCells]) {
    for (int i = 0; i < kCells; ++i) out[i] = std::abs(int(a[i]) - int(b[i]));
}

int blockSum(const int (&d)[kCells], int r, int c) {
    const int i = r * FrameFingerprint::columns + c;
    return d[i] + d[i + 1] + d[i + FrameFingerprint::columns] + d[i + FrameFingerprint::columns + 1];
}
}  // namespace

int FrameFingerprint::largestBlockChange(const FrameFingerprint& other) const {
    const std::size_t n = luma.size();
    if (n == 0 || n != other.luma.size()) return 4 * 255;
    if (n != static_cast<std::size_t>(kCells)) {
        int total = 0;
        for (std::size_t i = 0; i < n; ++i) total += std::abs(int(luma[i]) - int(other.luma[i]));
        return total;
    }
    int d[kCells];
    cellChanges(luma, other.luma, d);
    int most = 0;
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) most = std::max(most, blockSum(d, r, c));
    return most;
}

std::optional<Rect> FrameFingerprint::changedRegion(const FrameFingerprint& other, double tileThreshold) const {
    // Lists that cannot be compared cell by cell (different lengths, or not the 32 x 18 grid)
    // say nothing about where the change is: the whole display.
    if (luma.size() != other.luma.size() || luma.size() != static_cast<std::size_t>(kCells)) return Rect(0, 0, 1, 1);
    int d[kCells];
    cellChanges(luma, other.luma, d);

    bool changed[kCells] = {};
    for (int i = 0; i < kCells; ++i) changed[i] = double(d[i]) / 255.0 > tileThreshold;
    // Small concentrated changes: every changed cell of a block that changed enough.
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            if (blockSum(d, r, c) < concentratedChange) continue;
            for (int i : {r * columns + c, r * columns + c + 1, (r + 1) * columns + c, (r + 1) * columns + c + 1})
                if (d[i] > 0) changed[i] = true;
        }
    }

    int minRow = rows, maxRow = -1, minColumn = columns, maxColumn = -1;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (!changed[r * columns + c]) continue;
            minRow = std::min(minRow, r);
            maxRow = std::max(maxRow, r);
            minColumn = std::min(minColumn, c);
            maxColumn = std::max(maxColumn, c);
        }
    }
    if (maxRow < 0) return std::nullopt;
    return Rect(double(minColumn) / columns, double(rows - 1 - maxRow) / rows,
                double(maxColumn - minColumn + 1) / columns, double(maxRow - minRow + 1) / rows);
}

}  // namespace qv
