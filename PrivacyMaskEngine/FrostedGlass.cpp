#include "PrivacyMaskEngine/FrostedGlass.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv::FrostedGlass {

namespace {

// Grid cells of the blur, in points: the picture is averaged into cells of this size first.
constexpr double kCell = 4;

// One running-sum box blur along rows (horizontal) or columns, radius r, edges clamped out.
void boxBlur(std::vector<float>& v, int w, int h, int r, bool horizontal) {
    std::vector<float> line(std::size_t(std::max(w, h)));
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return horizontal ? v[std::size_t(l * w + i)] : v[std::size_t(i * w + l)]; };
        double sum = 0;
        for (int i = 0; i <= std::min(r, n - 1); ++i) sum += at(i);
        for (int i = 0; i < n; ++i) {
            line[std::size_t(i)] = float(sum / (2 * r + 1));
            const int add = i + r + 1, drop = i - r;
            if (add < n) sum += at(add);
            if (drop >= 0) sum -= at(drop);
        }
        for (int i = 0; i < n; ++i) at(i) = line[std::size_t(i)];
    }
}

}  // namespace

Rect bandArea(const Rect& mask) { return mask.standardized().outset(bandWidth, bandWidth); }

QImage render(const QImage& surroundings, const Rect& area, const Rect& mask, const QList<Rect>& excluded,
              QSize outputSize) {
    if (surroundings.isNull() || area.isEmpty() || mask.isEmpty() || outputSize.isEmpty()) return {};
    const QImage src = surroundings.convertToFormat(QImage::Format_RGB32);
    const double pxPerPtX = src.width() / area.width();
    const double pxPerPtY = src.height() / area.height();

    // Cells over the area, in points from the area's top-left corner.
    const int cols = std::max(1, int(std::ceil(area.width() / kCell)));
    const int rows = std::max(1, int(std::ceil(area.height() / kCell)));
    std::vector<float> weight(std::size_t(cols * rows), 0), red(weight), green(weight), blue(weight);

    // Excluded rectangles in image pixels (top-left origin), grown outwards to whole pixels so
    // a pixel that shows any part of a mask is never read.
    QList<QRect> holes;
    for (const Rect& e : excluded) {
        const Rect s = e.standardized();
        const double x0 = (s.minX() - area.minX()) * pxPerPtX, x1 = (s.maxX() - area.minX()) * pxPerPtX;
        const double y0 = (area.maxY() - s.maxY()) * pxPerPtY, y1 = (area.maxY() - s.minY()) * pxPerPtY;
        const int ix0 = int(std::floor(x0)), iy0 = int(std::floor(y0));
        const int ix1 = int(std::ceil(x1)), iy1 = int(std::ceil(y1));
        if (ix1 > ix0 && iy1 > iy0) holes.append(QRect(ix0, iy0, ix1 - ix0, iy1 - iy0));
    }

    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const int row = std::min(rows - 1, int(y / pxPerPtY / kCell));
        for (int x = 0; x < src.width(); ++x) {
            bool hidden = false;
            for (const QRect& h : holes) {
                if (h.contains(x, y)) {
                    hidden = true;
                    break;
                }
            }
            if (hidden) continue;
            const int col = std::min(cols - 1, int(x / pxPerPtX / kCell));
            const std::size_t i = std::size_t(row * cols + col);
            weight[i] += 1;
            red[i] += float(qRed(line[x]));
            green[i] += float(qGreen(line[x]));
            blue[i] += float(qBlue(line[x]));
        }
    }
    if (std::all_of(weight.begin(), weight.end(), [](float w) { return w == 0; })) return {};

    // Blur the weighted colours and the weights alike (three box passes, close to a Gaussian)
    // wide enough to reach the middle of the mask from its edges, then divide: the mask's cells
    // take a smooth mix of the surroundings.
    const Rect m = mask.standardized();
    const int radius = std::max(2, int(std::ceil(std::max(m.width(), m.height()) / 2 / kCell / 1.5)));
    for (std::vector<float>* plane : {&weight, &red, &green, &blue}) {
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(*plane, cols, rows, radius, true);
            boxBlur(*plane, cols, rows, radius, false);
        }
    }
    QImage cells(cols, rows, QImage::Format_RGB32);
    for (int r = 0; r < rows; ++r) {
        QRgb* out = reinterpret_cast<QRgb*>(cells.scanLine(r));
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = std::size_t(r * cols + c);
            const float w = weight[i];
            if (w <= 1e-6f) {
                out[c] = qRgb(128, 128, 128);
                continue;
            }
            out[c] = qRgb(std::clamp(int(std::lround(red[i] / w)), 0, 255),
                          std::clamp(int(std::lround(green[i] / w)), 0, 255),
                          std::clamp(int(std::lround(blue[i] / w)), 0, 255));
        }
    }
    // The mask's own cells, enlarged smoothly to the output size.
    const QRectF maskCells((m.minX() - area.minX()) / kCell, (area.maxY() - m.maxY()) / kCell, m.width() / kCell,
                           m.height() / kCell);
    const QImage scaled = cells.scaled(int(std::lround(cols * outputSize.width() / maskCells.width())),
                                       int(std::lround(rows * outputSize.height() / maskCells.height())),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int ox = int(std::lround(maskCells.x() * outputSize.width() / maskCells.width()));
    const int oy = int(std::lround(maskCells.y() * outputSize.height() / maskCells.height()));
    return scaled.copy(ox, oy, outputSize.width(), outputSize.height());
}

}  // namespace qv::FrostedGlass
