#pragma once

// The steps of reading a picture with Tesseract, shared by the files that hold them: picture
// preparation (PicturePreparation.cpp), the lines collected from an engine's result
// (LineCollection.cpp) and the joining of lines read apart (LineJoining.cpp). Blocks and bands
// are in TextBlocks.cpp, the reading itself in TesseractTextRecognizer.cpp. Only files of this
// folder include this header.

#include "Platform/Tesseract/TesseractTextRecognizer.h"

#include <tesseract/baseapi.h>

#include <QImage>

#include <memory>
#include <vector>

namespace qv::platform {

// An engine with the first reading's languages: reads a band, then doubtful Latin lines again.
struct TesseractTextRecognizer::Engine {
    tesseract::TessBaseAPI api;
};

namespace ocr {

// Tile edge (pixels of the source image) over which the background level is taken as uniform.
constexpr int kPolarityTile = 24;

// Picture preparation (PicturePreparation.cpp).
// Every pixel made dark text on white against the background of its tile.
QImage normalisedPolarity(const QImage& grey);
// Window borders, frames and separators made background; `verticalRules` (when given) gets, at
// the size of the image, 255 where ink of a vertical rule was erased, 0 elsewhere.
void eraseRules(QImage& normalised, const QImage& source, QImage* verticalRules);
QImage scaledUp(const QImage& grey, double scale);
// The grey image on a margin of its own background, and a box normalised to the image with the
// margin normalised back to the image without it.
QImage withMargin(const QImage& grey, int margin);
Rect withoutMargin(const Rect& r, int margin, int width, int height);

// Reads the engine's result for a part of an image (LineCollection.cpp).
void collectLines(tesseract::TessBaseAPI& api, const QImage& grey, int x0, int y0, std::vector<RecognizedLine>& out,
                  std::vector<float>* doubt = nullptr);

// Lines read apart joined again (LineJoining.cpp); boxes normalised to an image of `width` x
// `height`.
void joinLinesOnOneBaseline(std::vector<RecognizedLine>& lines, int width, int height);
void joinLabelsAcrossBlocks(std::vector<RecognizedLine>& lines, std::vector<size_t>& blockOf, int width, int height);

}  // namespace ocr

}  // namespace qv::platform
