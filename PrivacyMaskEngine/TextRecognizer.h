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

// A recognised line with the recogniser's usual slips inside credential tokens undone, and for
// every unit of the repaired text the index of the unit of the recognised text it came from.
struct RepairedText {
    QString text;
    std::vector<qsizetype> origin;  // origin[i]: index in the recognised text of text[i]
};

// Text recognition splits and misreads random tokens in a few regular ways: a space next to an
// underscore or hyphen inside a token ("sk_live_ 4eC…", "sk-proj -4f…", "xoxb-284 - 7Hq…"), an
// underscore read as a space after a vendor prefix ("ghp 8Jd…", "sk live 4eC…", "hf pQ4…") or
// inside an upper-case identifier before an assignment ("AWS SECRET ACCESS KEY="), spaces inside
// a token that a vendor prefix or "eyJ" begins, "I" read as "l" or "1" in the "AIza" prefix, a
// stroke character ("|", "}", "]") inside a long token or a JSON Web Token, a private key's
// boundary read in pieces, "@" read as "G" in an e-mail address or a space inside its domain.
// Only those forms are repaired (docs/recognition.md lists them); all other text passes through
// unchanged.
RepairedText repairedTokenText(const QString& text);

// The findings of already recognised lines, in line order. Per line, the detector reads the text
// as recognised and then its repaired form; a repaired match adds a finding, or replaces the
// findings it overlaps widened to cover them, unless a finding as read already covers it (its
// box comes from the recognised characters it covers, its fingerprint from the repaired text).
// Beside East Asian characters whose glyphs slipped, a match also takes their boxes across. A
// match whose refined box has no area is dropped.
std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector);
// The same for lines read from `picture` (their boxes normalised to it), each finding's box then
// grown on the picture: to the full ink height of the glyphs under it, and across to the whole
// unbroken run of ink of its token (no gap as wide as a space) where the text as read ends the
// match at a space or at the line's end. A null picture grows nothing.
std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                            const QImage& picture);

// Narrows the box the recogniser gave for `match` when that is the box of the whole
// whitespace-delimited word around it: the word box sliced by character share, one character of
// margin on each side, never beyond the word. A match that is a whole word, or whose box already
// differs from the word box (the recogniser did split the word), keeps its box.
Rect refine(const platform::RecognizedLine& line, TextRange match, const Rect& box);

}  // namespace qv::TextRecognizer
