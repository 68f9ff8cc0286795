#pragma once

namespace qv {

// A closed range of numbers [lower, upper], as the settings sliders use.
struct ClosedRange {
    double lower;
    double upper;
    // The larger of the lower bound and v, then the smaller of that and the upper bound. A NaN
    // (never read from a file, but possible after an edit) becomes the lower bound, so the result
    // always lies in the range and can be written.
    constexpr double clamp(double v) const {
        if (v != v) return lower;
        const double atLeast = v < lower ? lower : v;
        return atLeast > upper ? upper : atLeast;
    }
    constexpr bool contains(double v) const { return v >= lower && v <= upper; }
};

}  // namespace qv
