#include "Platform/Tesseract/TesseractSteps.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace qv::platform::ocr {

namespace {

// The sparse layout reading splits a line wherever the gap between words is wide ("US office:"
// and "(415) 555-0148", "-----", "BEGIN … KEY" and "-----", a chat's time stamp and its
// message), and a key then loses its value or a code its cue. Lines that sit on one baseline,
// side by side with a gap of at most a few line heights, are joined into one line (with a space
// between them), left to right. Boxes are normalised to an image of `width` x `height`.
bool isPunctuation(const QString& text) {
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// `right`'s text after `left`'s, a space between them (a unit with no box).
void appendLine(RecognizedLine& left, RecognizedLine&& right) {
    left.text += QLatin1Char(' ');
    left.unitBoxes.push_back(Rect::null());
    left.text += right.text;
    left.unitBoxes.insert(left.unitBoxes.end(), right.unitBoxes.begin(), right.unitBoxes.end());
    left.box = left.box.united(right.box);
    left.confidence = std::min(left.confidence, right.confidence);
}

// Reading order: top to bottom, then left to right.
void sortInReadingOrder(std::vector<RecognizedLine>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const RecognizedLine& x, const RecognizedLine& y) {
        if (std::abs(x.box.maxY() - y.box.maxY()) > 0.5 * std::min(x.box.height(), y.box.height()))
            return x.box.maxY() > y.box.maxY();
        return x.box.minX() < y.box.minX();
    });
}

}  // namespace

void joinLinesOnOneBaseline(std::vector<RecognizedLine>& lines, int width, int height) {
    auto px = [&](const Rect& r) {
        return QRectF(r.minX() * width, (1 - r.maxY()) * height, r.width() * width, r.height() * height);
    };
    bool joined = true;
    while (joined) {
        joined = false;
        for (size_t a = 0; a < lines.size() && !joined; ++a) {
            const QRectF A = px(lines[a].box);
            size_t best = lines.size();
            double bestGap = 0;
            for (size_t b = 0; b < lines.size(); ++b) {
                if (b == a) continue;
                const QRectF B = px(lines[b].box);
                const double lower = std::min(A.height(), B.height()), higher = std::max(A.height(), B.height());
                if (lower <= 0) continue;
                const double overlap = std::min(A.bottom(), B.bottom()) - std::max(A.top(), B.top());
                // A run of dashes or dots is low and sits inside the line's height.
                const bool marks = (isPunctuation(lines[a].text) && A.height() == lower) ||
                                   (isPunctuation(lines[b].text) && B.height() == lower);
                if (marks) {
                    if (overlap < 0.9 * lower) continue;
                } else if (higher > 2 * lower || overlap < 0.6 * lower || std::abs(A.bottom() - B.bottom()) > 0.35 * higher) {
                    continue;  // not the same size of text on the same baseline
                }
                const double gap = B.left() - A.right();
                if (gap < -0.25 * lower || gap > 3 * higher) continue;
                if (best == lines.size() || gap < bestGap) best = b, bestGap = gap;
            }
            if (best == lines.size()) continue;
            appendLine(lines[a], std::move(lines[best]));
            lines.erase(lines.begin() + std::ptrdiff_t(best));
            joined = true;
        }
    }
    sortInReadingOrder(lines);
}

// Lines of blocks read apart stay apart, except a label and its value: a line that ends with
// ":" or "=" (a form's or a table's key) takes the nearest line of another block to its right on
// its baseline, so a key keeps its value. Then the lines are put in reading order.
void joinLabelsAcrossBlocks(std::vector<RecognizedLine>& lines, std::vector<size_t>& blockOf, int width, int height) {
    auto px = [&](const Rect& r) {
        return QRectF(r.minX() * width, (1 - r.maxY()) * height, r.width() * width, r.height() * height);
    };
    for (size_t a = 0; a < lines.size(); ++a) {
        // A key is a few words ("Password:", "AWS secret access key ="), not a sentence.
        const QString label = lines[a].text.trimmed();
        if ((!label.endsWith(QLatin1Char(':')) && !label.endsWith(QLatin1Char('='))) || label.size() > 32 ||
            label.count(QLatin1Char(' ')) > 3)
            continue;
        const QRectF A = px(lines[a].box);
        size_t best = lines.size();
        double bestGap = 0;
        for (size_t b = 0; b < lines.size(); ++b) {
            if (b == a || blockOf[b] == blockOf[a]) continue;
            const QRectF B = px(lines[b].box);
            const double lower = std::min(A.height(), B.height()), higher = std::max(A.height(), B.height());
            const double overlap = std::min(A.bottom(), B.bottom()) - std::max(A.top(), B.top());
            if (lower <= 0 || higher > 2 * lower || overlap < 0.6 * lower || std::abs(A.bottom() - B.bottom()) > 0.35 * higher)
                continue;
            const double gap = B.left() - A.right();
            if (gap < -0.25 * lower) continue;
            if (best == lines.size() || gap < bestGap) best = b, bestGap = gap;
        }
        if (best == lines.size()) continue;
        appendLine(lines[a], std::move(lines[best]));
        lines.erase(lines.begin() + std::ptrdiff_t(best));
        blockOf.erase(blockOf.begin() + std::ptrdiff_t(best));
        if (best < a) --a;
    }
    sortInReadingOrder(lines);
}

}  // namespace qv::platform::ocr
