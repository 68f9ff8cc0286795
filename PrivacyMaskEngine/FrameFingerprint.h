#pragma once

// A display's picture reduced to a 32 x 18 grid of grey levels: enough to tell whether the
// screen changed since the last scan and roughly where. Plain value, any thread.

#include "QuillvaneModels/Geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

class QImage;

namespace qv {

struct FrameFingerprint {
    static constexpr int columns = 32;
    static constexpr int rows = 18;

    // Smallest change of one 2 x 2 block of cells, in grey levels added over its four cells,
    // that counts as a change even when the mean difference over the whole grid is tiny. On a
    // rendered 1080p screen one new line of 13 px text changes some block by 13 to 25 levels
    // (a lone six-digit number by 4 to 12), a blinking text cursor by at most 4 and a ticking
    // clock by at most 1 (docs/detection.md).
    static constexpr int concentratedChange = 5;

    // Grey levels row by row, top row first, 32 values per row (576 when made from an image).
    std::vector<std::uint8_t> luma;

    FrameFingerprint() = default;
    explicit FrameFingerprint(std::vector<std::uint8_t> luma) : luma(std::move(luma)) {}

    // The image averaged down to 32 x 18 grey levels; none for a null image.
    static std::optional<FrameFingerprint> fromImage(const QImage& image);

    // Mean absolute difference as a fraction of full scale, 0 to 1; 1 when the lengths differ
    // or either is empty. Symmetric.
    double difference(const FrameFingerprint& other) const;

    // Largest change of a 2 x 2 block of neighbouring cells: the sum of its four absolute
    // differences in grey levels. A list not shaped as the grid counts as one block (the sum of
    // all differences); lists that differ in length or are empty give 4 x 255.
    int largestBlockChange(const FrameFingerprint& other) const;

    // Bounding box of the changed cells in unit coordinates of the display (origin bottom
    // left), or none when nothing changed. A cell changed when its difference divided by 255
    // is above tileThreshold, or when it changed at all inside a 2 x 2 block that changed by at
    // least concentratedChange levels (so a small concentrated change such as a new line of
    // text gets a region). Lists that differ in length or are not the 32 x 18 grid give the whole
    // display (0, 0, 1, 1).
    std::optional<Rect> changedRegion(const FrameFingerprint& other, double tileThreshold) const;

    // The changed cells (as for changedRegion) in clusters of touching cells, each as its
    // bounding box, top to bottom; boxes that overlap are one. Separate changes (a title bar,
    // an edited line, a status bar) are separate boxes. Empty when nothing changed; the whole
    // display when the lists cannot be compared cell by cell.
    std::vector<Rect> changedRegions(const FrameFingerprint& other, double tileThreshold) const;

    friend bool operator==(const FrameFingerprint&, const FrameFingerprint&) = default;
};

}  // namespace qv
