#include "PrivacyMaskEngine/TextRecognizer.h"

// The findings of recognised lines, step by step: each line on its own (LineFindings.cpp), tokens
// wrapped at their hyphens and secrets over several lines (FindingsAcrossLines.cpp), and with a
// picture each box grown over the ink of its glyphs (InkGrowth.cpp). Token repair is in
// TokenRepair.cpp.

#include "PrivacyMaskEngine/FindingSteps.h"

namespace qv::TextRecognizer {

using namespace steps;

namespace {

std::vector<Found> foundOf(std::vector<Placed>& placed) {
    std::vector<Found> result;
    result.reserve(placed.size());
    for (auto& p : placed) result.push_back(std::move(p.found));
    return result;
}

}  // namespace

std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector,
                            const QImage& picture) {
    if (picture.isNull()) return findings(lines, detector);
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<SpaceGaps> gaps(lines.size());
    std::vector<std::vector<qsizetype>> narrowSpaces(lines.size()), withinCell(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        gaps[i] = spaceGapsOf(grey, lines[i]);
        narrowSpaces[i] = gaps[i].narrow;
        withinCell[i] = gaps[i].withinCell;
    }
    auto placed = placedFindings(lines, detector, narrowSpaces);
    wrappedInColumn(lines, detector, placed);
    for (auto& p : placed)
        p.found.visionRect = grownOverInk(grey, lines[p.line], p.range, p.found.visionRect, gaps[p.line].word);
    const size_t before = placed.size();
    acrossLines(lines, placed, withinCell);
    for (size_t k = before; k < placed.size(); ++k)
        if (Placed& p = placed[k]; p.overInk)
            p.found.visionRect = grownOverInk(grey, lines[p.line], p.range, p.found.visionRect, gaps[p.line].word);
    return foundOf(placed);
}

std::vector<Found> findings(const std::vector<platform::RecognizedLine>& lines, const SensitiveDetector& detector) {
    auto placed = placedFindings(lines, detector);
    wrappedInColumn(lines, detector, placed);
    acrossLines(lines, placed);
    return foundOf(placed);
}

}  // namespace qv::TextRecognizer
