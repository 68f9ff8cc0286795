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

namespace {

// Which cells changed: by more than the tile threshold, or at all inside a 2 x 2 block that
// changed enough (a small concentrated change such as a new line of text).
void changedCells(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, double tileThreshold,
                  bool (&changed)[kCells]) {
    constexpr int columns = FrameFingerprint::columns, rows = FrameFingerprint::rows;
    int d[kCells];
    cellChanges(a, b, d);
    for (int i = 0; i < kCells; ++i) changed[i] = double(d[i]) / 255.0 > tileThreshold;
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            if (blockSum(d, r, c) < FrameFingerprint::concentratedChange) continue;
            for (int i : {r * columns + c, r * columns + c + 1, (r + 1) * columns + c, (r + 1) * columns + c + 1})
                if (d[i] > 0) changed[i] = true;
        }
    }
}

struct CellBox {
    int minRow = FrameFingerprint::rows, maxRow = -1, minColumn = FrameFingerprint::columns, maxColumn = -1;
    void add(int r, int c) {
        minRow = std::min(minRow, r);
        maxRow = std::max(maxRow, r);
        minColumn = std::min(minColumn, c);
        maxColumn = std::max(maxColumn, c);
    }
    bool isEmpty() const { return maxRow < 0; }
    Rect unit() const {
        constexpr int columns = FrameFingerprint::columns, rows = FrameFingerprint::rows;
        return Rect(double(minColumn) / columns, double(rows - 1 - maxRow) / rows,
                    double(maxColumn - minColumn + 1) / columns, double(maxRow - minRow + 1) / rows);
    }
};

}  // namespace

std::optional<Rect> FrameFingerprint::changedRegion(const FrameFingerprint& other, double tileThreshold) const {
    // Lists that cannot be compared cell by cell (different lengths, or not the 32 x 18 grid)
    // say nothing about where the change is: the whole display.
    if (luma.size() != other.luma.size() || luma.size() != static_cast<std::size_t>(kCells)) return Rect(0, 0, 1, 1);
    bool changed[kCells] = {};
    changedCells(luma, other.luma, tileThreshold, changed);
    CellBox box;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (changed[r * columns + c]) box.add(r, c);
    if (box.isEmpty()) return std::nullopt;
    return box.unit();
}

std::vector<Rect> FrameFingerprint::changedRegions(const FrameFingerprint& other, double tileThreshold) const {
    if (luma.size() != other.luma.size() || luma.size() != static_cast<std::size_t>(kCells)) return {Rect(0, 0, 1, 1)};
    bool changed[kCells] = {};
    changedCells(luma, other.luma, tileThreshold, changed);
    // Changed cells that touch (the eight neighbours) form one cluster; each gets its box. Boxes
    // that then overlap are joined, so that no area is read twice.
    int label[kCells];
    std::fill(std::begin(label), std::end(label), -1);
    std::vector<CellBox> boxes;
    for (int start = 0; start < kCells; ++start) {
        if (!changed[start] || label[start] >= 0) continue;
        const int id = int(boxes.size());
        boxes.emplace_back();
        std::vector<int> stack{start};
        label[start] = id;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int r = i / columns, c = i % columns;
            boxes[size_t(id)].add(r, c);
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr < 0 || rr >= rows || cc < 0 || cc >= columns) continue;
                    const int j = rr * columns + cc;
                    if (changed[j] && label[j] < 0) {
                        label[j] = id;
                        stack.push_back(j);
                    }
                }
        }
    }
    auto overlap = [](const CellBox& a, const CellBox& b) {
        return a.minRow <= b.maxRow && b.minRow <= a.maxRow && a.minColumn <= b.maxColumn && b.minColumn <= a.maxColumn;
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < boxes.size() && !joined; ++i)
            for (size_t j = i + 1; j < boxes.size() && !joined; ++j)
                if (overlap(boxes[i], boxes[j])) {
                    boxes[i].add(boxes[j].minRow, boxes[j].minColumn);
                    boxes[i].add(boxes[j].maxRow, boxes[j].maxColumn);
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    joined = true;
                }
    }
    std::vector<Rect> out;
    for (const CellBox& b : boxes) out.push_back(b.unit());
    return out;
}

}  // namespace qv
