// Auto-redaction end to end: a window of ours over a secret does not hide it from the scan; a
// window of another application over a secret does.
#include "AutoRedactionScene.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::platform;
using namespace qv::x11test;

namespace {

TEST_F(AutoRedactionScan, OurWindowDoesNotHideASecretAnotherApplicationsWindowDoes) {
    ASSERT_FALSE(HasFatalFailure());
    // Under our window: found as if our window were not there.
    EXPECT_EQ(missOf(kOursWindow, markOf(kOursWindow, kOursLine)), std::nullopt);
    // The same secrets where nothing covers them are found too, so the scan reads these lines.
    for (int w = 0; w < 4; ++w) {
        if (w != kOursWindow) {
            EXPECT_EQ(missOf(w, markOf(w, kOursLine)), std::nullopt);
        }
        if (w != kOtherWindow) {
            EXPECT_EQ(missOf(w, markOf(w, kOtherLine)), std::nullopt);
        }
    }
    // Under another application's window: not on screen, so no hit there.
    const Rect hidden = coords.toDesign(markOf(kOtherWindow, kOtherLine).rect);
    for (const SensitiveHit& h : hits) EXPECT_FALSE(h.screenRect.intersects(hidden)) << "hit under another window";
}

}  // namespace
