// Auto-redaction end to end: one scan of the display finds every drawn secret, covers it (IoU
// with the drawn text of at least 0.5, no ink of the secret outside the hit) and nothing of the
// prose. Every miss is printed.
#include "AutoRedactionScene.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::platform;
using namespace qv::x11test;

namespace {

TEST_F(AutoRedactionScan, FindsAndCoversTheSecretsAndNoProse) {
    ASSERT_FALSE(HasFatalFailure());
    int secrets = 0, found = 0, covered = 0;
    for (int w = 0; w < 4; ++w) {
        for (const auto& mark : windows[size_t(w)]->marks()) {
            if (w == kOtherWindow && mark.line == kOtherLine) continue;
            ++secrets;
            if (bestIoU(mark) >= 0.5) ++found;
            const std::optional<std::string> miss = missOf(w, mark);
            if (!miss) ++covered;
            else std::printf("not fully covered: %s\n", miss->c_str());
        }
        // Prose lines give no hit.
        for (int line = 0; line < kLines.size(); ++line) {
            if (kLines[line].contains("[[")) continue;
            const Rect prose = coords.toDesign(windows[size_t(w)]->lines()[line]);
            for (const SensitiveHit& h : hits)
                EXPECT_FALSE(h.screenRect.intersects(prose.outset(0, -3)))
                    << "hit on prose: " << kStyles[w].name << " line " << line;
        }
    }
    std::printf("auto-redaction scan: %d of %d drawn secrets found, %d fully covered, %zu hits\n", found, secrets,
                covered, hits.size());
    EXPECT_EQ(secrets, 27);
    EXPECT_EQ(found, secrets);
    EXPECT_EQ(covered, secrets);
}

}  // namespace
