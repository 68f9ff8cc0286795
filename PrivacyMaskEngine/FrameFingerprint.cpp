#include "PrivacyMaskEngine/FrameFingerprint.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qv {

std::optional<FrameFingerprint> FrameFingerprint::fromImage(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    // Area averaging straight down to the grid, in one pass over the picture at its own size:
    // every pixel counts with the share of it that a cell covers. Transparency is flattened onto
    // black as an opaque grey bitmap would (premultiplied channels are the colour over black).
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull()) return std::nullopt;
    const int w = source.width(), h = source.height();
    // Pixel x covers the units [columns * x, columns * (x + 1)) of a row and cell c the units
    // [w * c, w * (c + 1)) (rows alike): their overlaps are whole numbers, so the sums are
    // exact. A pixel meets at most two cells when the picture is at least as large as the grid;
    // a smaller picture is enlarged first.
    if (w < columns || h < rows)
        return fromImage(source.scaled(std::max(w, int(columns)), std::max(h, int(rows)), Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation));
    // Rows: the grid row each picture row starts in and its units there (the rest, if any, go
    // to the next grid row).
    struct Split {
        int cell;
        std::uint32_t first, second;
    };
    std::vector<Split> down(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const long long start = (long long)rows * y;
        const int cell = int(start / h);
        const std::uint32_t first = std::uint32_t(std::min<long long>(start + rows, (long long)(cell + 1) * h) - start);
        down[std::size_t(y)] = Split{cell, first, std::uint32_t(rows) - first};
    }
    // Columns: each cell's first and last pixel and their units in it; the pixels between count
    // whole (`columns` units each).
    struct Span {
        int first, last;
        std::uint32_t firstUnits, lastUnits;
    };
    std::array<Span, columns> across;
    for (int c = 0; c < columns; ++c) {
        const long long start = (long long)w * c, end = start + w;
        Span& s = across[std::size_t(c)];
        s.first = int(start / columns);
        s.last = int((end - 1) / columns);
        s.firstUnits = std::uint32_t(std::min<long long>(end, (long long)(s.first + 1) * columns) - start);
        s.lastUnits = s.last > s.first ? std::uint32_t(end - (long long)s.last * columns) : 0;
    }
    // Per cell, the sums of each channel weighted by the units.
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(rows) * columns * 3, 0);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        const Split& d = down[std::size_t(y)];
        std::uint64_t* top = sums.data() + std::size_t(d.cell) * columns * 3;
        std::uint64_t* next = d.second ? top + columns * 3 : nullptr;
        for (int c = 0; c < columns; ++c) {
            const Span& s = across[std::size_t(c)];
            // The whole pixels, red and blue side by side in one word and green in another:
            // 256 of them at a time cannot carry from one channel into the next.
            std::uint64_t red = 0, green = 0, blue = 0;
            for (int x = s.first + 1; x < s.last;) {
                const int stop = std::min(s.last, x + 256);
                std::uint32_t rb = 0, g = 0;
                for (; x < stop; ++x) {
                    rb += line[x] & 0x00ff00ffu;
                    g += line[x] & 0x0000ff00u;
                }
                red += rb >> 16;
                blue += rb & 0xffffu;
                green += g >> 8;
            }
            red *= columns;
            green *= columns;
            blue *= columns;
            const QRgb f = line[s.first], l = line[s.last];
            red += std::uint64_t(qRed(f)) * s.firstUnits + std::uint64_t(qRed(l)) * s.lastUnits;
            green += std::uint64_t(qGreen(f)) * s.firstUnits + std::uint64_t(qGreen(l)) * s.lastUnits;
            blue += std::uint64_t(qBlue(f)) * s.firstUnits + std::uint64_t(qBlue(l)) * s.lastUnits;
            std::uint64_t* cell = top + c * 3;
            cell[0] += red * d.first;
            cell[1] += green * d.first;
            cell[2] += blue * d.first;
            if (next) {
                next[c * 3] += red * d.second;
                next[c * 3 + 1] += green * d.second;
                next[c * 3 + 2] += blue * d.second;
            }
        }
    }
    // Each cell's weights add up to w * h units.
    const std::uint64_t total = std::uint64_t(w) * std::uint64_t(h);
    QImage averaged(columns, rows, QImage::Format_RGB32);
    for (int r = 0; r < rows; ++r) {
        QRgb* out = reinterpret_cast<QRgb*>(averaged.scanLine(r));
        for (int c = 0; c < columns; ++c) {
            const std::uint64_t* cell = sums.data() + (std::size_t(r) * columns + std::size_t(c)) * 3;
            auto level = [&](std::uint64_t sum) { return int((sum + total / 2) / total); };
            out[c] = qRgb(level(cell[0]), level(cell[1]), level(cell[2]));
        }
    }
    const QImage grey = averaged.convertToFormat(QImage::Format_Grayscale8);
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
