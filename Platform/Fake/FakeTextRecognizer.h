#pragma once

// A recogniser for tests: returns the lines (or the error) the test sets, whatever the image,
// and records the size of every image it was given. Thread-safe, so a scanner worker may call
// it while the test thread sets it up.

#include "Platform/TextRecognition.h"

#include <QSize>

#include <memory>
#include <mutex>

namespace qv::platform {

class FakeTextRecognizer final : public TextRecognition {
public:
    RecognitionResult recognize(const QImage& image) override;

    void setLines(std::vector<RecognizedLine> lines);
    void setError(std::optional<ScreenCaptureError> error);  // none: works again
    int callCount() const;
    QSize lastImageSize() const;

    // A line whose glyphs share `box` evenly, one slot per UTF-16 unit; spaces have no box.
    static RecognizedLine line(const QString& text, const Rect& box, float confidence = 1);
    // The same line as a recogniser that gives every character the box of its whole
    // whitespace-delimited word.
    static RecognizedLine wordBoxedLine(const QString& text, const Rect& box, float confidence = 1);

    // An engine that forwards to `fake`, for code that wants to own its engine.
    static std::unique_ptr<TextRecognition> sharing(std::shared_ptr<FakeTextRecognizer> fake);

private:
    mutable std::mutex m_mutex;
    std::vector<RecognizedLine> m_lines;
    std::optional<ScreenCaptureError> m_error;
    int m_calls = 0;
    QSize m_lastSize;
};

}  // namespace qv::platform
