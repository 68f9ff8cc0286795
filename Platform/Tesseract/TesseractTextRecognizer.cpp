#include "Platform/Tesseract/TesseractTextRecognizer.h"

#include "Platform/Tesseract/TesseractSteps.h"

#include <QFileInfo>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qv::platform {

using namespace ocr;

void restartWithSingleOpenMPThread(char** argv) {
    if (!argv || !argv[0] || qEnvironmentVariableIsSet("OMP_THREAD_LIMIT")) return;
    qputenv("OMP_THREAD_LIMIT", "1");
    ::execv("/proc/self/exe", argv);
    // Still here: the restart failed; run on with the runtime's default.
}

// The engine of the fallback languages: loaded when a line first needs it, let go (and its memory
// handed back) once no line needed it for the idle time. The engine is used, loaded and let go
// only with `mutex` held.
struct TesseractTextRecognizer::Fallback {
    QByteArray dataPath, languages;
    std::vector<std::string> names, values;
    std::chrono::steady_clock::duration idle{};
    std::mutex mutex;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::chrono::steady_clock::time_point lastUse;
    std::atomic<bool> loaded{false};
    std::condition_variable wake;
    bool stopping = false;
    std::thread keeper;  // lets the engine go when it was idle long enough

    ~Fallback() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (keeper.joinable()) keeper.join();
        if (api) api->End();
    }

    // The engine, loaded first if it is not in memory; null when it cannot be loaded.
    tesseract::TessBaseAPI* engine() {
        lastUse = std::chrono::steady_clock::now();
        if (api) return api.get();
        auto fresh = std::make_unique<tesseract::TessBaseAPI>();
        if (fresh->Init(dataPath.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                        false) != 0)
            return nullptr;
        fresh->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        fresh->SetVariable("tessedit_do_invert", "0");
        api = std::move(fresh);
        loaded = true;
        if (!keeper.joinable()) keeper = std::thread([this] { keep(); });
        wake.notify_all();
        return api.get();
    }

    void keep() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (!api) {
                wake.wait(lock);
                continue;
            }
            const auto due = lastUse + idle;
            if (std::chrono::steady_clock::now() < due) {
                wake.wait_until(lock, due);
                continue;
            }
            api->End();
            api.reset();
            loaded = false;
            // The model's memory is many small blocks that the allocator would keep for reuse.
            lock.unlock();
            malloc_trim(0);
            lock.lock();
        }
    }
};

TesseractTextRecognizer::TesseractTextRecognizer(TesseractOptions options) : m_options(std::move(options)) {
    m_options.threads = std::clamp(m_options.threads, 1, 8);
    if (!(m_options.scale >= 1.0 && m_options.scale <= 4.0)) m_options.scale = 1.0;
    if (!(m_options.fallbackIdleSeconds >= 0)) m_options.fallbackIdleSeconds = 0;
    const QByteArray dataPath = QFileInfo(m_options.dataPath).absoluteFilePath().toLocal8Bit();
    const QByteArray languages = m_options.languages.toLatin1();
    // Random tokens are not words: the dictionaries only push them towards English.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "preserve_interword_spaces",
                                         "debug_file"};
    const std::vector<std::string> values{"0", "0", "1", "/dev/null"};
    for (int i = 0; i < m_options.threads; ++i) {
        auto engine = std::make_unique<Engine>();
        if (engine->api.Init(dataPath.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                             &values, false) != 0) {
            m_loadError = ScreenCaptureError::recognitionUnavailable;
            m_engines.clear();
            return;
        }
        engine->api.SetPageSegMode(tesseract::PageSegMode(m_options.pageSegmentationMode));
        engine->api.SetVariable("tessedit_do_invert", "0");
        m_engines.push_back(std::move(engine));
    }
    if (m_options.fallbackLanguages.isEmpty()) return;
    // The fallback models are loaded later, when a line needs them: a model missing now is an
    // error now, not a line left unread later.
    for (const QString& language : m_options.fallbackLanguages.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        if (!QFileInfo(QStringLiteral("%1/%2.traineddata").arg(m_options.dataPath, language)).isReadable()) {
            m_loadError = ScreenCaptureError::recognitionUnavailable;
            m_engines.clear();
            return;
        }
    m_fallback = std::make_unique<Fallback>();
    m_fallback->dataPath = dataPath;
    m_fallback->languages = m_options.fallbackLanguages.toLatin1();
    m_fallback->names = names;
    m_fallback->values = values;
    m_fallback->idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_options.fallbackIdleSeconds));
}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    m_fallback.reset();
    for (auto& engine : m_engines) engine->api.End();
}

bool TesseractTextRecognizer::isFallbackLoaded() const { return m_fallback && m_fallback->loaded.load(); }

bool TesseractTextRecognizer::isLoaded() const { return !m_engines.empty(); }

RecognitionResult TesseractTextRecognizer::recognize(const QImage& image) {
    if (!isLoaded()) return RecognitionResult{{}, m_loadError};
    if (image.isNull() || image.width() < 2 || image.height() < 2) return {};
    QImage rules;
    const QImage grey = prepared(image, &rules);
    return read(grey, rules);
}

RecognitionResult TesseractTextRecognizer::recognizeArea(const QImage& image, const QRect& area) {
    if (!isLoaded()) return RecognitionResult{{}, m_loadError};
    const QRect part = area.intersected(image.rect());
    if (part.width() < 2 || part.height() < 2) return {};
    // The context: the part and up to kContext pixels around it, starting on the picture's grid of
    // background tiles.
    constexpr int kContext = 48;
    QRect context = part.adjusted(-kContext, -kContext, kContext, kContext).intersected(image.rect());
    context.setLeft(context.left() - context.left() % kPolarityTile);
    context.setTop(context.top() - context.top() % kPolarityTile);
    QImage rules;
    const QImage grey = prepared(image.copy(context), &rules);
    const QRect inContext = part.translated(-context.topLeft());
    return read(grey.copy(inContext), rules.isNull() ? rules : rules.copy(inContext));
}

RecognitionResult TesseractTextRecognizer::read(const QImage& input, const QImage& verticalRules) {
    const std::vector<QRect> blocks = textBlocks(input, verticalRules);
    if (blocks.size() <= 1) return readBlock(input);
    RecognitionResult result;
    std::vector<size_t> blockOf;
    for (size_t b = 0; b < blocks.size(); ++b) {
        RecognitionResult read = readBlock(input.copy(blocks[b]));
        if (!read.ok()) return read;
        for (RecognizedLine& line : read.lines) {
            result.lines.push_back(remapped(std::move(line), QRectF(blocks[b]), QRectF(input.rect())));
            blockOf.push_back(b);
        }
    }
    joinLabelsAcrossBlocks(result.lines, blockOf, input.width(), input.height());
    return result;
}

namespace {

// Reads one doubtful line of the prepared grey image again on its own with `engine` (in its one-line
// mode): the line's box with a few pixels around it.
std::vector<RecognizedLine> readLineAgain(tesseract::TessBaseAPI& engine, const QImage& grey, const RecognizedLine& line,
                                          double scale, int dpi) {
    const int W = grey.width(), H = grey.height();
    std::vector<RecognizedLine> again;
    const Rect& b = line.box;
    const int pad = std::max(4, int(std::lround(4 * scale)));
    const QRect crop = QRect(int(std::floor(b.minX() * W)) - pad, int(std::floor((1 - b.maxY()) * H)) - pad,
                             int(std::ceil(b.width() * W)) + 2 * pad, int(std::ceil(b.height() * H)) + 2 * pad)
                           .intersected(grey.rect());
    if (crop.isEmpty()) return again;
    engine.SetImage(grey.constScanLine(crop.top()) + crop.left(), crop.width(), crop.height(), 1, int(grey.bytesPerLine()));
    engine.SetSourceResolution(dpi);
    if (engine.Recognize(nullptr) == 0) collectLines(engine, grey, crop.left(), crop.top(), again);
    engine.Clear();
    return again;
}

// Per band, its lines: of a doubtful line read again, whichever reading the engines are surer of.
std::vector<std::vector<RecognizedLine>> surerReadings(
    std::vector<std::vector<RecognizedLine>>& firstLines,
    std::vector<std::vector<std::optional<std::vector<RecognizedLine>>>>& secondLines) {
    std::vector<std::vector<RecognizedLine>> perBand(firstLines.size());
    for (size_t i = 0; i < firstLines.size(); ++i)
        for (size_t k = 0; k < firstLines[i].size(); ++k) {
            RecognizedLine& first = firstLines[i][k];
            if (!secondLines[i][k]) {
                perBand[i].push_back(std::move(first));
                continue;
            }
            std::vector<RecognizedLine>& again = *secondLines[i][k];
            float againConfidence = 0;
            for (const auto& line : again) againConfidence += line.confidence / float(again.size());
            if (again.empty() || againConfidence <= first.confidence) perBand[i].push_back(std::move(first));
            else for (auto& line : again) perBand[i].push_back(std::move(line));
        }
    return perBand;
}

// The line with its boxes normalised to the image without the margin.
RecognizedLine lineWithoutMargin(RecognizedLine line, int margin, int width, int height) {
    line.box = withoutMargin(line.box, margin, width, height);
    for (Rect& box : line.unitBoxes) box = withoutMargin(box, margin, width, height);
    return line;
}

}  // namespace

RecognitionResult TesseractTextRecognizer::readBlock(const QImage& input) {
    RecognitionResult result;
    const QImage scaled = m_options.scale == 1.0 ? input : scaledUp(input, m_options.scale);
    const int margin = int(std::lround(std::clamp(m_options.margin, 0, 64) * m_options.scale));
    const QImage grey = withMargin(scaled, margin);
    const auto bands = readingBands(grey, int(m_engines.size()));
    const int dpi = std::clamp(int(std::lround(96 * m_options.scale)), 70, 600);

    std::vector<std::vector<RecognizedLine>> firstLines(bands.size());
    std::vector<char> failed(bands.size(), 0);  // a band the engine could not read
    const int W = grey.width();
    // Lines with a doubtful word (Chinese read as Latin comes back as low-confidence noise; a
    // Latin line misread) are read again on their own, as one line, with the fallback languages.
    // Whichever engine is free once its band is read takes the next one; one at a time holds the
    // fallback engine.
    struct Doubtful {
        size_t band, line;
    };
    std::vector<std::vector<std::optional<std::vector<RecognizedLine>>>> secondLines(bands.size());
    std::deque<Doubtful> doubtful;
    size_t bandsRead = 0;
    bool fallbackMissing = false;
    std::mutex mutex;
    std::condition_variable changed;
    // Takes doubtful lines until every band has been read and none is left.
    auto takeDoubtful = [&] {
        for (;;) {
            Doubtful next{};
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return !doubtful.empty() || bandsRead == bands.size(); });
                if (doubtful.empty()) return;
                next = doubtful.front();
                doubtful.pop_front();
            }
            // The band's first reading is complete and no longer changes: read it without the lock.
            const RecognizedLine& line = firstLines[next.band][next.line];
            std::vector<RecognizedLine> again;
            {
                const std::lock_guard<std::mutex> hold(m_fallback->mutex);
                if (tesseract::TessBaseAPI* fallback = m_fallback->engine()) {
                    again = readLineAgain(*fallback, grey, line, m_options.scale, dpi);
                    m_fallback->lastUse = std::chrono::steady_clock::now();
                } else {
                    const std::lock_guard<std::mutex> lock(mutex);
                    fallbackMissing = true;
                }
            }
            const std::lock_guard<std::mutex> lock(mutex);
            secondLines[next.band][next.line] = std::move(again);
        }
    };
    auto run = [&](size_t i) {
        Engine& engine = *m_engines[i];
        if (i >= bands.size()) {
            takeDoubtful();  // no band of its own: second readings only
            return;
        }
        const auto [y0, h] = bands[i];
        std::vector<RecognizedLine> lines;
        std::vector<float> doubt;
        engine.api.SetImage(grey.constScanLine(y0), W, h, 1, int(grey.bytesPerLine()));
        engine.api.SetSourceResolution(dpi);
        if (engine.api.Recognize(nullptr) == 0) collectLines(engine.api, grey, 0, y0, lines, &doubt);
        else failed[i] = 1;
        engine.api.Clear();
        std::vector<Doubtful> found;
        for (size_t k = 0; k < lines.size(); ++k)
            if (m_fallback && doubt[k] < m_options.fallbackBelowWordConfidence) found.push_back({i, k});
        {
            const std::lock_guard<std::mutex> lock(mutex);
            firstLines[i] = std::move(lines);
            secondLines[i].resize(firstLines[i].size());
            doubtful.insert(doubtful.end(), found.begin(), found.end());
            m_secondReadings += found.size();
            ++bandsRead;
        }
        changed.notify_all();
        takeDoubtful();
    };
    std::vector<std::thread> workers;
    for (size_t i = 1; i < m_engines.size(); ++i) workers.emplace_back(run, i);
    run(0);
    for (auto& worker : workers) worker.join();
    std::vector<std::vector<RecognizedLine>> perBand = surerReadings(firstLines, secondLines);
    // An unread band would look like a screen without text: report it rather than nothing found.
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) {
        result.error = ScreenCaptureError::recognitionFailed;
        return result;
    }
    // So would a line that may be Chinese, left unread because the model could not be loaded.
    if (fallbackMissing) {
        result.error = ScreenCaptureError::recognitionUnavailable;
        return result;
    }
    for (auto& lines : perBand)
        for (auto& line : lines) result.lines.push_back(lineWithoutMargin(std::move(line), margin, scaled.width(), scaled.height()));
    joinLinesOnOneBaseline(result.lines, scaled.width(), scaled.height());
    return result;
}

RecognitionResult TesseractTextRecognizer::recognizeAreas(const QImage& image, const std::vector<TextArea>& areas) {
    if (!isLoaded()) return {{}, m_loadError};
    auto setMode = [&](int mode) {
        for (auto& engine : m_engines) engine->api.SetPageSegMode(tesseract::PageSegMode(mode));
    };
    RecognitionResult out;
    for (const TextArea& area : areas) {
        const QRect pixels = area.pixels.intersected(image.rect());
        if (pixels.isEmpty()) continue;
        setMode(area.oneBlock ? m_options.windowPageSegmentationMode : m_options.pageSegmentationMode);
        RecognitionResult read = recognize(image.copy(pixels));
        if (!read.ok()) {
            out = {{}, read.error};
            break;
        }
        for (RecognizedLine& line : read.lines) out.lines.push_back(remapped(std::move(line), QRectF(pixels), QRectF(image.rect())));
    }
    setMode(m_options.pageSegmentationMode);
    return out;
}

}  // namespace qv::platform
