#pragma once

// Decides per display whether the live guard should skip (nothing changed since the last
// scan), wait (the picture is still moving or has only just stopped) or scan now.
// Plain value, used on the main thread.

#include "PrivacyMaskEngine/FrameFingerprint.h"
#include "QuillvaneModels/Clock.h"

#include <optional>

namespace qv {

struct ChangeGate {
    enum class Decision { skip, waitForStability, scan };

    double stillThreshold = 0.008;  // mean difference below which two pictures are the same
    double settleInterval = 0.18;   // seconds a change must have been going on before a scan
    std::optional<FrameFingerprint> lastFingerprint;
    std::optional<FrameFingerprint> lastScannedFingerprint;
    std::optional<Date> changeStartedAt;

    ChangeGate() = default;
    ChangeGate(double stillThreshold, double settleInterval)
        : stillThreshold(stillThreshold), settleInterval(settleInterval) {}

    // Two pictures differ when their mean difference is at least stillThreshold, or when some
    // 2 x 2 block of cells changed by at least FrameFingerprint::concentratedChange grey levels
    // (one new line of text on a still screen moves the mean by far less than the threshold).
    bool differs(const FrameFingerprint& a, const FrameFingerprint& b) const;

    Decision evaluate(const FrameFingerprint& fingerprint, Date now);
    void markScanned(const FrameFingerprint& fingerprint);

    friend bool operator==(const ChangeGate&, const ChangeGate&) = default;
};

}  // namespace qv
