#include "Platform/TextRecognition.h"

#include <algorithm>

namespace qv::platform {

RecognizedLine lineOnImage(RecognizedLine line, const QRect& area, const QSize& imageSize) {
    const double W = std::max(1, imageSize.width()), H = std::max(1, imageSize.height());
    auto map = [&](const Rect& r) {
        if (r.isNull()) return r;
        const double left = area.x() + r.minX() * area.width();
        const double bottom = area.y() + (1 - r.minY()) * area.height();  // pixels from the top
        return Rect(left / W, 1 - bottom / H, r.width() * area.width() / W, r.height() * area.height() / H);
    };
    line.box = map(line.box);
    for (Rect& box : line.unitBoxes) box = map(box);
    return line;
}

RecognitionResult TextRecognition::recognizeAreas(const QImage& image, const std::vector<TextArea>& areas) {
    RecognitionResult out;
    for (const TextArea& area : areas) {
        const QRect pixels = area.pixels.intersected(image.rect());
        if (pixels.isEmpty()) continue;
        RecognitionResult read = recognize(image.copy(pixels));
        if (!read.ok()) return {{}, read.error};
        for (RecognizedLine& line : read.lines) out.lines.push_back(lineOnImage(std::move(line), pixels, image.size()));
    }
    return out;
}

}  // namespace qv::platform
