#pragma once

// Reading a display window by window, for the benchmarks: each window's visible part (its
// rectangle minus the windows above it) and the desktop between the windows are read as images
// of their own, and the lines are mapped back onto the whole picture.
//
//   QV_BY_WINDOW=1          read by window (else the whole picture, as the scanner does)
//   QV_OCR_PSM=6            page segmentation mode of each area (default: the recogniser's)
//   QV_BY_WINDOW_SPLIT=band each area cut into bands over the threads, areas one after the other
//                           (default "window": each thread's engine takes whole areas)
#include "Platform/X11/TesseractTextRecognizer.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"

#include <QList>
#include <QRect>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace qv::bench {

// `r` minus `cut`, as up to four rectangles (the full-width strips above and below, the parts left
// and right in between).
inline std::vector<QRect> subtracted(const QRect& r, const QRect& cut) {
    const QRect c = r.intersected(cut);
    if (c.isEmpty()) return {r};
    std::vector<QRect> out;
    if (c.top() > r.top()) out.emplace_back(QPoint(r.left(), r.top()), QPoint(r.right(), c.top() - 1));
    if (c.bottom() < r.bottom()) out.emplace_back(QPoint(r.left(), c.bottom() + 1), QPoint(r.right(), r.bottom()));
    if (c.left() > r.left()) out.emplace_back(QPoint(r.left(), c.top()), QPoint(c.left() - 1, c.bottom()));
    if (c.right() < r.right()) out.emplace_back(QPoint(c.right() + 1, c.top()), QPoint(r.right(), c.bottom()));
    return out;
}

// The areas of a picture to read one by one: for each window from the top one down, the part
// of it that no window above covers; then what no window covers (the desktop). Pieces narrower
// or lower than `smallest` pixels hold no line and are left out.
inline std::vector<QRect> visibleAreas(const QRect& picture, const QList<QRect>& windows, int smallest) {
    std::vector<QRect> areas, above;
    auto add = [&](const QRect& r) {
        std::vector<QRect> pieces{r.intersected(picture)};
        for (const QRect& cut : above) {
            std::vector<QRect> next;
            for (const QRect& p : pieces)
                for (const QRect& q : subtracted(p, cut)) next.push_back(q);
            pieces = std::move(next);
        }
        for (const QRect& p : pieces)
            if (p.width() >= smallest && p.height() >= smallest) areas.push_back(p);
    };
    for (qsizetype i = windows.size(); i-- > 0;) {
        add(windows[i]);
        above.push_back(windows[i]);
    }
    add(picture);
    return areas;
}

// A line read on `area` of a picture of `size`, with its boxes normalised to the whole picture.
inline platform::RecognizedLine onPicture(platform::RecognizedLine line, const QRect& area, const QSize& size) {
    const double W = size.width(), H = size.height();
    auto map = [&](const Rect& r) {
        if (r.isNull()) return r;
        const double left = area.x() + r.minX() * area.width();
        const double bottom = area.y() + (1 - r.minY()) * area.height();  // pixels, y down
        return Rect(left / W, 1 - bottom / H, r.width() * area.width() / W, r.height() * area.height() / H);
    };
    line.box = map(line.box);
    for (Rect& b : line.unitBoxes) b = map(b);
    return line;
}

class ByWindowRecognition final : public platform::TextRecognition {
public:
    ByWindowRecognition(platform::TesseractOptions options, int threads, bool splitByWindow,
                        std::shared_ptr<QList<QRect>> windows)
        : m_windows(std::move(windows)), m_splitByWindow(splitByWindow) {
        if (splitByWindow) {
            options.threads = 1;
            for (int i = 0; i < threads; ++i)
                m_engines.push_back(std::make_unique<platform::TesseractTextRecognizer>(options));
        } else {
            options.threads = threads;
            m_engines.push_back(std::make_unique<platform::TesseractTextRecognizer>(options));
        }
    }

    platform::RecognitionResult recognize(const QImage& image) override {
        const std::vector<QRect> areas = visibleAreas(image.rect(), *m_windows, 8);
        // Whole areas per engine, the largest first to the engine with the least to read.
        std::vector<std::vector<size_t>> share(m_engines.size());
        std::vector<long long> load(m_engines.size(), 0);
        std::vector<size_t> order(areas.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return 1LL * areas[a].width() * areas[a].height() > 1LL * areas[b].width() * areas[b].height();
        });
        for (size_t k : order) {
            const size_t e = size_t(std::min_element(load.begin(), load.end()) - load.begin());
            share[e].push_back(k);
            load[e] += 1LL * areas[k].width() * areas[k].height();
        }
        std::vector<platform::RecognitionResult> results(areas.size());
        auto run = [&](size_t e) {
            for (size_t k : share[e]) results[k] = m_engines[e]->recognize(image.copy(areas[k]));
        };
        std::vector<std::thread> workers;
        for (size_t e = 1; e < m_engines.size(); ++e) workers.emplace_back(run, e);
        run(0);
        for (auto& w : workers) w.join();
        platform::RecognitionResult out;
        for (size_t k = 0; k < areas.size(); ++k) {
            if (!results[k].ok()) return results[k];
            for (auto& line : results[k].lines) out.lines.push_back(onPicture(std::move(line), areas[k], image.size()));
        }
        return out;
    }

private:
    std::shared_ptr<QList<QRect>> m_windows;
    bool m_splitByWindow;
    std::vector<std::unique_ptr<platform::TesseractTextRecognizer>> m_engines;
};

// The scanner's recogniser, or the by-window reading when QV_BY_WINDOW=1 (see the head of this
// file). `windows` is what the picture shows, set before each scan.
inline TextRecognitionFactory recognitionFromEnvironment(std::shared_ptr<QList<QRect>> windows,
                                                         platform::TesseractOptions options = {}) {
    if (qEnvironmentVariableIntValue("QV_BY_WINDOW") != 1) {
        if (!qEnvironmentVariableIsSet("QV_OCR_PSM")) return defaultTextRecognitionFactory();
        options.pageSegmentationMode = qEnvironmentVariableIntValue("QV_OCR_PSM");
        return [options] {
            auto o = options;
            o.threads = 2;
            return std::unique_ptr<platform::TextRecognition>(new platform::TesseractTextRecognizer(o));
        };
    }
    if (qEnvironmentVariableIsSet("QV_OCR_PSM")) options.pageSegmentationMode = qEnvironmentVariableIntValue("QV_OCR_PSM");
    const bool byWindow = qEnvironmentVariable("QV_BY_WINDOW_SPLIT") != QStringLiteral("band");
    return [options, byWindow, windows] {
        return std::unique_ptr<platform::TextRecognition>(new ByWindowRecognition(options, 2, byWindow, windows));
    };
}

}  // namespace qv::bench
