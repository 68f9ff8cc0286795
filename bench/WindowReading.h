#pragma once

// Ways of reading a whole display, for comparing them in the benchmarks. The scanner reads a
// display window by window (ScanGeometry::visibleAreas): each window's visible part in the
// window layout mode, the desktop between the windows in the sparse mode, each area cut into
// bands over two engines. These variables select another way:
//
//   QV_WHOLE_IMAGE=1     the whole picture in one reading (sparse mode, two bands), as before
//   QV_OCR_WINDOW_PSM=n  page segmentation mode of a window's area (default 6, one block)
//   QV_WINDOW_SPLIT=1    each of the two engines takes whole areas, the largest first to the
//                        engine with the least to read, instead of each area cut into bands
#include "Platform/Tesseract/TesseractTextRecognizer.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace qv::bench {

class VariantRecognition final : public platform::TextRecognition {
public:
    explicit VariantRecognition(platform::TesseractOptions options, int threads = 2)
        : m_whole(qEnvironmentVariableIntValue("QV_WHOLE_IMAGE") == 1),
          m_split(qEnvironmentVariableIntValue("QV_WINDOW_SPLIT") == 1) {
        if (qEnvironmentVariableIsSet("QV_OCR_WINDOW_PSM"))
            options.windowPageSegmentationMode = qEnvironmentVariableIntValue("QV_OCR_WINDOW_PSM");
        options.threads = threads;
        m_engines.push_back(std::make_unique<platform::TesseractTextRecognizer>(options));
        if (m_split) {
            options.threads = 1;
            m_engines.clear();
            for (int i = 0; i < threads; ++i)
                m_engines.push_back(std::make_unique<platform::TesseractTextRecognizer>(options));
        }
    }

    static bool selected() {
        return qEnvironmentVariableIntValue("QV_WHOLE_IMAGE") == 1 || qEnvironmentVariableIsSet("QV_OCR_WINDOW_PSM") ||
               qEnvironmentVariableIntValue("QV_WINDOW_SPLIT") == 1;
    }

    platform::RecognitionResult recognize(const QImage& image) override { return m_engines[0]->recognize(image); }

    platform::RecognitionResult recognizeAreas(const QImage& image, const std::vector<platform::TextArea>& areas) override {
        if (m_whole) return m_engines[0]->recognize(image);
        if (!m_split) return m_engines[0]->recognizeAreas(image, areas);
        std::vector<std::vector<platform::TextArea>> share(m_engines.size());
        std::vector<long long> load(m_engines.size(), 0);
        std::vector<platform::TextArea> bySize = areas;
        auto size = [](const platform::TextArea& a) { return 1LL * a.pixels.width() * a.pixels.height(); };
        std::stable_sort(bySize.begin(), bySize.end(), [&](const auto& a, const auto& b) { return size(a) > size(b); });
        for (const auto& area : bySize) {
            const size_t e = size_t(std::min_element(load.begin(), load.end()) - load.begin());
            share[e].push_back(area);
            load[e] += size(area);
        }
        std::vector<platform::RecognitionResult> results(m_engines.size());
        auto run = [&](size_t e) { results[e] = m_engines[e]->recognizeAreas(image, share[e]); };
        std::vector<std::thread> workers;
        for (size_t e = 1; e < m_engines.size(); ++e) workers.emplace_back(run, e);
        run(0);
        for (auto& w : workers) w.join();
        platform::RecognitionResult out;
        for (auto& r : results) {
            if (!r.ok()) return r;
            for (auto& line : r.lines) out.lines.push_back(std::move(line));
        }
        return out;
    }

private:
    bool m_whole, m_split;
    std::vector<std::unique_ptr<platform::TesseractTextRecognizer>> m_engines;
};

}  // namespace qv::bench
