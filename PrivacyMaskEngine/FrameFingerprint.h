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

    // Smallest change of one cell, in grey levels, that counts as a change even when the mean
    // difference over the whole grid is tiny: a new line of ordinary text moves the cells it
    // crosses by several levels, a blinking text cursor or a ticking clock by one or two.
    static constexpr int concentratedCellChange = 4;

    // Grey levels row by row, top row first, 32 values per row (576 when made from an image).
    std::vector<std::uint8_t> luma;

    FrameFingerprint() = default;
    explicit FrameFingerprint(std::vector<std::uint8_t> luma) : luma(std::move(luma)) {}

    // The image averaged down to 32 x 18 grey levels; none for a null image.
    static std::optional<FrameFingerprint> fromImage(const QImage& image);

    // Mean absolute difference as a fraction of full scale, 0 to 1; 1 when the lengths differ
    // or either is empty. Symmetric.
    double difference(const FrameFingerprint& other) const;

    // Largest difference of a single cell in grey levels (0 to 255); 255 when the lengths
    // differ or either is empty.
    int maximumCellChange(const FrameFingerprint& other) const;

    // Bounding box of the changed cells in unit coordinates of the display (origin bottom
    // left), or none when nothing changed. A cell changed when its difference divided by 255
    // is above tileThreshold, or when it moved by at least concentratedCellChange levels (so
    // a small concentrated change such as a new line of text gets a region). Lengths that
    // differ give the whole display (0, 0, 1, 1).
    std::optional<Rect> changedRegion(const FrameFingerprint& other, double tileThreshold) const;

    friend bool operator==(const FrameFingerprint&, const FrameFingerprint&) = default;
};

}  // namespace qv
