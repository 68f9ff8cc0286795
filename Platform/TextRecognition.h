#pragma once

// On-device text recognition: an image in, recognised lines out. Every box is normalised to
// the image (0 to 1 on both axes) with the origin at the bottom left of the image, y up.
//
// An engine is not thread-safe: each thread that recognises owns its own engine (the scanner
// keeps one on its worker thread, loaded once).

#include "Platform/ScreenCaptureError.h"
#include "QuillvaneModels/Geometry.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace qv::platform {

struct RecognizedLine {
    QString text;
    float confidence = 0;  // 0 to 1
    Rect box;              // the whole line
    // One box per UTF-16 code unit of `text`; a null Rect where the unit has no glyph of its
    // own (spaces). A glyph made of several code units gives each of them the glyph's box.
    std::vector<Rect> unitBoxes;

    // The box of the characters text[begin, end) (UTF-16 offsets): the union of their glyph
    // boxes. None when the range is empty, out of bounds or covers no glyph.
    std::optional<Rect> boundingBox(qsizetype begin, qsizetype end) const {
        if (begin < 0 || end <= begin || end > text.size()) return std::nullopt;
        Rect result = Rect::null();
        for (qsizetype i = begin; i < end && i < qsizetype(unitBoxes.size()); ++i) {
            const Rect& b = unitBoxes[size_t(i)];
            if (!b.isNull()) result = result.united(b);
        }
        if (result.isNull()) return std::nullopt;
        return result;
    }

    friend bool operator==(const RecognizedLine&, const RecognizedLine&) = default;
};

struct RecognitionResult {
    std::vector<RecognizedLine> lines;        // in reading order
    std::optional<ScreenCaptureError> error;  // none on success

    bool ok() const { return !error; }
};

// A part of an image read on its own (a window's visible part, the desktop between windows).
struct TextArea {
    QRect pixels;           // in the image
    bool oneBlock = false;  // the content of one window; otherwise text may lie anywhere in it

    friend bool operator==(const TextArea&, const TextArea&) = default;
};

// The line with its boxes normalised to the pixel rectangle `from` (a crop) normalised to the
// pixel rectangle `to` instead (the whole picture, or another crop of it).
RecognizedLine remapped(RecognizedLine line, const QRectF& from, const QRectF& to);

class TextRecognition {
public:
    virtual ~TextRecognition() = default;
    // Recognises the text of the image. An empty or unreadable image gives no lines (not an
    // error); an engine that cannot run reports its error.
    virtual RecognitionResult recognize(const QImage& image) = 0;
    // Recognises the part `area` of the image (clipped to it), with boxes normalised to that part.
    // An engine may look at the pixels around the part to prepare it (backgrounds, window
    // borders), so that the same pixels read alike in any crop of a picture; this one reads the
    // part on its own.
    virtual RecognitionResult recognizeArea(const QImage& image, const QRect& area) {
        const QRect part = area.intersected(image.rect());
        if (part.isEmpty()) return {};
        return recognize(image.copy(part));
    }
    // Recognises each area of the image as an image of its own, in order; boxes are normalised
    // to the whole image. The first error ends the reading with no lines. This reads each crop
    // with recognize(); an engine may read window areas in another way.
    virtual RecognitionResult recognizeAreas(const QImage& image, const std::vector<TextArea>& areas);
};

}  // namespace qv::platform
