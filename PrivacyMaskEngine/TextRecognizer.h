#pragma once

// The recognition step of auto-redaction: recognised lines of one image → the sensitive text
// found on them, each with a box normalised to the image (0 to 1, origin bottom-left).

#include "Platform/TextRecognition.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"
#include "PrivacyMaskEngine/TextRange.h"
#include "QuillvaneModels/Geometry.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QImage>
#include <QString>

#include <vector>

namespace qv::TextRecognizer {

struct Found {
    SensitiveCategory category = SensitiveCategory::apiKey;
    QString fingerprint;  // SensitiveDetector::fingerprint of the matched text
    Rect visionRect;      // normalised image coordinates, origin bottom-left
    float confidence = 0; // the recognised line's confidence

    friend bool operator==(const Found&, const Found&) = default;
};

struct Detection {
    std::vector<Found> findings;
    QString error;  // the recognition error (user-visible), empty on success

    bool ok() const { return error.isEmpty(); }
};

// Recognises the image with the engine and runs the detector over every line.
Detection detect(platform::TextRecognition& engine, const QImage& image, const SensitiveDetector& detector);

// The findings of already recognised lines, in line order and, per line, in match order. A match
// whose refined box has no area is dropped.
std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector);

// Narrows the box the recogniser gave for `match` when that is the box of the whole
// whitespace-delimited word around it: the word box sliced by character share, one character of
// margin on each side, never beyond the word. A match that is a whole word, or whose box already
// differs from the word box (the recogniser did split the word), keeps its box.
Rect refine(const platform::RecognizedLine& line, TextRange match, const Rect& box);

}  // namespace qv::TextRecognizer
