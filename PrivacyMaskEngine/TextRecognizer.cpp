#include "PrivacyMaskEngine/TextRecognizer.h"

#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/TextRules.h"

#include <algorithm>
#include <cmath>

namespace qv::TextRecognizer {

namespace {

bool isSpaceAt(const QString& text, qsizetype i) { return TextRules::isWhitespaceOrNewline(text.at(i).unicode()); }

int characters(const QString& text, qsizetype begin, qsizetype end) {
    return TextRules::graphemeCount(QStringView(text).mid(begin, end - begin));
}

}  // namespace

Rect refine(const platform::RecognizedLine& line, TextRange match, const Rect& box) {
    const QString& text = line.text;
    const qsizetype start = std::clamp<qsizetype>(match.begin, 0, text.size());
    const qsizetype stop = std::clamp<qsizetype>(match.end, start, text.size());
    qsizetype wordStart = start;
    while (wordStart > 0 && !isSpaceAt(text, wordStart - 1)) --wordStart;
    qsizetype wordEnd = stop;
    while (wordEnd < text.size() && !isSpaceAt(text, wordEnd)) ++wordEnd;
    if (wordStart == start && wordEnd == stop) return box;

    const auto wordBox = line.boundingBox(wordStart, wordEnd);
    if (!wordBox || wordBox->isEmpty()) return box;
    const double tolerance = std::max(wordBox->width() * 0.02, 0.002);
    if (std::fabs(box.width() - wordBox->width()) > tolerance) return box;

    const int n = characters(text, wordStart, wordEnd);
    if (n < 1) return *wordBox;
    const int p = characters(text, wordStart, start);
    const int q = characters(text, wordStart, stop);
    const double w = wordBox->width() / n;
    const double left = std::max(wordBox->minX(), wordBox->minX() + (p - 1) * w);
    const double right = std::min(wordBox->maxX(), wordBox->minX() + (q + 1) * w);
    return Rect(left, wordBox->minY(), right - left, wordBox->height());
}

std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector) {
    std::vector<Found> result;
    for (const auto& line : lines) {
        if (line.text.isEmpty()) continue;
        for (const auto& match : detector.detect(line.text)) {
            const auto matchBox = line.boundingBox(match.range.begin, match.range.end);
            const Rect box = refine(line, match.range, matchBox && !matchBox->isNull() ? *matchBox : line.box);
            if (!(box.width() > 0 && box.height() > 0)) continue;
            result.push_back({match.category, SensitiveDetector::fingerprint(match.text), box, line.confidence});
        }
    }
    return result;
}

Detection detect(platform::TextRecognition& engine, const QImage& image, const SensitiveDetector& detector) {
    Detection d;
    const auto recognised = engine.recognize(image);
    if (!recognised.ok()) {
        d.error = L(recognised.error);
        return d;
    }
    d.findings = findings(recognised.lines, detector);
    return d;
}

}  // namespace qv::TextRecognizer
