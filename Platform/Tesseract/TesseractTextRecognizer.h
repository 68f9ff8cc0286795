#pragma once

// Text recognition with Tesseract 5 (LSTM engine) and the English and Simplified Chinese
// models installed by the distribution. How the options below were chosen, with the figures,
// is in docs/recognition.md.

#include "Platform/TextRecognition.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace qv::platform {

struct TesseractOptions {
    QString dataPath = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
    // Languages of the first reading of the whole image.
    QString languages = QStringLiteral("eng");
    // Lines where a word was read with a confidence below fallbackBelowWordConfidence are read
    // again on their own with these (empty: never). Reading everything with both models costs
    // about twice as much as English alone. The Chinese model reads Latin letters and digits
    // too; alone it reads a line faster than with English beside it, and as well. One engine
    // holds these models, whatever the number of threads. It is loaded when a line first needs
    // it (the line waits for it) and let go after fallbackIdleSeconds without such a line.
    QString fallbackLanguages = QStringLiteral("chi_sim");
    double fallbackIdleSeconds = 60;
    float fallbackBelowWordConfidence = 0.5f;
    // Screen text is small (11 to 15 px); the LSTM models read it far better enlarged.
    double scale = 2.0;
    // Tesseract page segmentation mode (3 = automatic, 6 = one block, 11 = sparse text).
    int pageSegmentationMode = 11;
    // The mode for a window's area read on its own (recognizeAreas): its lines are one block,
    // read whole where the sparse mode splits them at wide gaps. Other areas (the desktop
    // between windows) keep pageSegmentationMode.
    int windowPageSegmentationMode = 6;
    // Turn light-on-dark areas into dark-on-light before recognition (per tile of the image).
    bool normalizePolarity = true;
    // Pixels (before scaling) of background added around the image, so that text at its edge is
    // read like any other and the engine's layout stays inside the image.
    int margin = 8;
    // Number of horizontal bands recognised at the same time, each by its own engine.
    int threads = 1;

    friend bool operator==(const TesseractOptions&, const TesseractOptions&) = default;
};

// Tesseract runs parts of its LSTM on OpenMP threads. On a desktop that is busy with other work,
// and next to our own bands, those threads mostly wait on each other: a one-line region takes
// about three times as long as with one OpenMP thread (docs/recognition.md). The OpenMP runtime
// reads its limit only when it starts, before main(); so the program calls this first thing in
// main(): when OMP_THREAD_LIMIT is not set it sets it to 1 and executes the program again (same
// arguments, nothing opened yet). Returns only when no restart was needed or it failed.
void restartWithSingleOpenMPThread(char** argv);

// The bands [top, top + height) that a prepared grey image (dark text on white) is cut into so
// that `parts` engines read it at the same time: up to `parts`, near an even split, each cut in
// rows that belong to no line of text. Covers every row of the image.
std::vector<std::pair<int, int>> readingBands(const QImage& grey, int parts);

// The blocks [x, y, w, h] a prepared grey image (dark text on white) is read as, one by one:
// columns, table cells and side panes apart by gutters of blank space (or by vertical rules,
// marked non-zero in `verticalRules`, an image of the same size or none) are blocks of their own;
// everything else is one block. Covers every pixel of the image once.
std::vector<QRect> textBlocks(const QImage& grey, const QImage& verticalRules = {});

class TesseractTextRecognizer final : public TextRecognition {
public:
    // Loads the engines at once; a failure is reported by every later recognize().
    explicit TesseractTextRecognizer(TesseractOptions options = {});
    ~TesseractTextRecognizer() override;

    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    RecognitionResult recognize(const QImage& image) override;
    // Prepares the part with up to 48 pixels of the picture around it (tiles of the background
    // step on the picture's grid, borders found over their whole run), so that a line reads the
    // same in a narrow crop as in the whole picture.
    RecognitionResult recognizeArea(const QImage& image, const QRect& area) override;
    // Each area is read as recognize() reads an image (cut into bands over the engines), with
    // windowPageSegmentationMode for a window's area.
    RecognitionResult recognizeAreas(const QImage& image, const std::vector<TextArea>& areas) override;

    const TesseractOptions& options() const { return m_options; }
    bool isLoaded() const;
    // How many lines were read a second time with the fallback languages so far.
    size_t secondReadings() const { return m_secondReadings.load(); }
    // Whether the fallback languages' engine is in memory now.
    bool isFallbackLoaded() const;

private:
    struct Engine;
    struct Fallback;
    // Grey levels, with the polarity step and borders painted over when asked; `verticalRules`
    // gets where a vertical rule's ink was painted over (see textBlocks).
    QImage prepared(const QImage& image, QImage* verticalRules = nullptr) const;
    // Reads the prepared grey image block by block (textBlocks).
    RecognitionResult read(const QImage& prepared, const QImage& verticalRules);
    // Scales one block of the prepared grey image and reads it.
    RecognitionResult readBlock(const QImage& prepared);
    TesseractOptions m_options;
    std::vector<std::unique_ptr<Engine>> m_engines;
    std::optional<ScreenCaptureError> m_loadError;
    std::unique_ptr<Fallback> m_fallback;
    std::atomic<size_t> m_secondReadings{0};
};

}  // namespace qv::platform
