#include "PrivacyMaskEngine/ChangeGate.h"

namespace qv {

bool ChangeGate::differs(const FrameFingerprint& a, const FrameFingerprint& b) const {
    return a.difference(b) >= stillThreshold ||
           a.largestBlockChange(b) >= FrameFingerprint::concentratedChange;
}

ChangeGate::Decision ChangeGate::evaluate(const FrameFingerprint& fingerprint, Date now) {
    if (!lastScannedFingerprint) {
        lastFingerprint = fingerprint;
        return Decision::scan;
    }
    if (!differs(fingerprint, *lastScannedFingerprint)) {
        changeStartedAt.reset();
        lastFingerprint = fingerprint;
        return Decision::skip;
    }
    const bool moving = !lastFingerprint || differs(fingerprint, *lastFingerprint);
    if (moving) {
        if (!changeStartedAt) changeStartedAt = now;
        lastFingerprint = fingerprint;
        return Decision::waitForStability;
    }
    lastFingerprint = fingerprint;
    if (changeStartedAt && now.secondsSince(*changeStartedAt) < settleInterval) return Decision::waitForStability;
    return Decision::scan;
}

void ChangeGate::markScanned(const FrameFingerprint& fingerprint) {
    lastScannedFingerprint = fingerprint;
    changeStartedAt.reset();
}

}  // namespace qv
