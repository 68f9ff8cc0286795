#include "Platform/TextRecognition.h"

namespace qv::platform {

RecognizedLine remapped(RecognizedLine line, const QRectF& from, const QRectF& to) {
    auto map = [&](const Rect& r) {
        if (r.isNull()) return r;
        const double left = from.x() + r.minX() * from.width();
        const double bottom = from.y() + (1 - r.minY()) * from.height();  // pixels from the top
        return Rect((left - to.x()) / to.width(), 1 - (bottom - to.y()) / to.height(), r.width() * from.width() / to.width(),
                    r.height() * from.height() / to.height());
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
        for (RecognizedLine& line : read.lines) out.lines.push_back(remapped(std::move(line), QRectF(pixels), QRectF(image.rect())));
    }
    return out;
}

}  // namespace qv::platform
