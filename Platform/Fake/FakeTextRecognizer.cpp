#include "Platform/Fake/FakeTextRecognizer.h"

namespace qv::platform {

RecognitionResult FakeTextRecognizer::recognize(const QImage& image) {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    m_lastSize = image.size();
    RecognitionResult result;
    if (m_error) result.error = m_error;
    else result.lines = m_lines;
    return result;
}

void FakeTextRecognizer::setLines(std::vector<RecognizedLine> lines) {
    std::lock_guard lock(m_mutex);
    m_lines = std::move(lines);
}

void FakeTextRecognizer::setError(std::optional<ScreenCaptureError> error) {
    std::lock_guard lock(m_mutex);
    m_error = error;
}

int FakeTextRecognizer::callCount() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QSize FakeTextRecognizer::lastImageSize() const {
    std::lock_guard lock(m_mutex);
    return m_lastSize;
}

RecognizedLine FakeTextRecognizer::line(const QString& text, const Rect& box, float confidence) {
    RecognizedLine l{text, confidence, box, {}};
    const double w = text.isEmpty() ? 0 : box.width() / text.size();
    for (qsizetype i = 0; i < text.size(); ++i)
        l.unitBoxes.push_back(text.at(i).isSpace() ? Rect::null()
                                                   : Rect(box.minX() + i * w, box.minY(), w, box.height()));
    return l;
}

RecognizedLine FakeTextRecognizer::wordBoxedLine(const QString& text, const Rect& box, float confidence) {
    RecognizedLine l = line(text, box, confidence);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace()) ++end;
        const Rect word = l.unitBoxes[size_t(i)].united(l.unitBoxes[size_t(end - 1)]);
        for (qsizetype k = i; k < end; ++k) l.unitBoxes[size_t(k)] = word;
        i = end;
    }
    return l;
}

namespace {
class Forwarding final : public TextRecognition {
public:
    explicit Forwarding(std::shared_ptr<FakeTextRecognizer> fake) : m_fake(std::move(fake)) {}
    RecognitionResult recognize(const QImage& image) override { return m_fake->recognize(image); }

private:
    std::shared_ptr<FakeTextRecognizer> m_fake;
};
}  // namespace

std::unique_ptr<TextRecognition> FakeTextRecognizer::sharing(std::shared_ptr<FakeTextRecognizer> fake) {
    return std::make_unique<Forwarding>(std::move(fake));
}

}  // namespace qv::platform
