#pragma once

// A half-open range of positions in a QString, counted in UTF-16 code units (the indices of
// QString itself). Ranges produced by the detectors always start and end on whole characters.

#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace qv {

struct TextRange {
    qsizetype begin = 0;
    qsizetype end = 0;

    qsizetype length() const { return end - begin; }
    bool isEmpty() const { return end <= begin; }
    // Two ranges overlap when neither is empty and each begins before the other ends.
    bool overlaps(const TextRange& o) const {
        return !isEmpty() && !o.isEmpty() && begin < o.end && o.begin < end;
    }

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

inline std::size_t hashValue(const TextRange& r) {
    std::size_t h = std::hash<qsizetype>{}(r.begin);
    h ^= std::hash<qsizetype>{}(r.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

}  // namespace qv
