// Which window lies under a point and whether a window is wholly covered: the filters on
// owner, layer, alpha and size, the front-to-back walk, and the conversion from the design's
// bottom-left coordinates to the window list's top-left ones.
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "PrivacyMaskEngine/WindowLocator.h"
#include "Platform/Fake/FakeWindows.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

constexpr double H = 1000;  // primary display height
constexpr std::int32_t kOwn = 7;

WindowInfo win(std::uint32_t id, std::int32_t pid, Rect cg, int layer = 0, double alpha = 1) {
    return WindowInfo{id, pid, QStringLiteral("app"), layer, cg, alpha};
}

}  // namespace

TEST(WindowLocator, TopWindowFilters) {
    // The probe point (100, 900) in design coordinates is (100, 100) in the list's coordinates.
    const Point probe{100, 900};
    struct Case {
        const char* name;
        std::vector<WindowInfo> list;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"empty list", {}, std::nullopt},
        {"plain window", {win(1, 2, Rect(50, 50, 200, 200))}, 1},
        {"frontmost wins", {win(1, 2, Rect(50, 50, 200, 200)), win(2, 3, Rect(0, 0, 500, 500))}, 1},
        {"own process skipped", {win(1, kOwn, Rect(50, 50, 200, 200)), win(2, 3, Rect(0, 0, 500, 500))}, 2},
        {"other layer skipped", {win(1, 2, Rect(50, 50, 200, 200), 3), win(2, 3, Rect(0, 0, 500, 500))}, 2},
        {"alpha 0.05 skipped", {win(1, 2, Rect(50, 50, 200, 200), 0, 0.05), win(2, 3, Rect(0, 0, 500, 500))}, 2},
        {"alpha 0.06 counts", {win(1, 2, Rect(50, 50, 200, 200), 0, 0.06)}, 1},
        {"40 wide never counts", {win(1, 2, Rect(80, 0, 40, 200))}, std::nullopt},
        {"41 wide counts", {win(1, 2, Rect(80, 0, 41, 200))}, 1},
        {"40 high never counts", {win(1, 2, Rect(0, 80, 200, 40))}, std::nullopt},
        {"max edge outside", {win(1, 2, Rect(0, 0, 100, 100))}, std::nullopt},
        {"min edge inside", {win(1, 2, Rect(100, 100, 100, 100))}, 1},
        {"not under point", {win(1, 2, Rect(300, 300, 100, 100))}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto top = WindowLocator::topWindow(probe, H, kOwn, c.list);
        EXPECT_EQ(top ? std::optional<std::uint32_t>(top->windowID) : std::nullopt, c.expected) << c.name;
    }
}

TEST(WindowLocator, FullCoverOnlyByOpaqueWindowsInFront) {
    // Target window 10 spans (0,0)-(800,600) in list coordinates; the mask (100, 700, 200, 100)
    // in design coordinates is (100, 200, 200, 100) in the list's.
    const Rect mask(100, 700, 200, 100);
    const WindowInfo target = win(10, 2, Rect(0, 0, 800, 600));
    struct Case {
        const char* name;
        std::vector<WindowInfo> list;
        bool covered;
    } cases[] = {
        {"empty list", {}, false},
        {"nothing in front", {target}, false},
        {"opaque window in front", {win(1, 3, Rect(50, 150, 400, 300)), target}, true},
        {"exactly the mask's rectangle covers", {win(1, 3, Rect(100, 200, 200, 100)), target}, true},
        {"partial cover does not hide", {win(1, 3, Rect(150, 150, 400, 300)), target}, false},
        {"alpha 0.9 does not cover", {win(1, 3, Rect(50, 150, 400, 300), 0, 0.9), target}, false},
        {"alpha 0.91 covers", {win(1, 3, Rect(50, 150, 400, 300), 0, 0.91), target}, true},
        {"window behind does not cover", {target, win(1, 3, Rect(50, 150, 400, 300))}, false},
        {"own window never covers", {win(1, kOwn, Rect(50, 150, 400, 300)), target}, false},
        {"dock layer never covers", {win(1, 3, Rect(50, 150, 400, 300), 20), target}, false},
        {"target missing: whole list walked", {win(1, 3, Rect(50, 150, 400, 300))}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowLocator::isFullyCovered(mask, 10, H, c.list, kOwn), c.covered) << c.name;
}

TEST(WindowLocator, ListFromThePlatformKeepsOrderAndSkipsUnnumberedEntries) {
    platform::FakeWindows windows;
    windows.setOwnProcess(kOwn);
    platform::OnScreenWindow a{5, 2, QStringLiteral("Editor"), Rect(0, 0, 300, 200), 0, 1, false};
    platform::OnScreenWindow unnumbered{0, 2, QString(), Rect(0, 0, 10, 10), 0, 1, false};
    platform::OnScreenWindow ours{6, kOwn, QString(), Rect(10, 10, 300, 200), 0, 1, true};
    platform::OnScreenWindow dim{7, 3, QString(), Rect(20, 20, 300, 200), 3, 0.5, false};
    windows.setWindows({a, unnumbered, ours, dim});
    const auto list = WindowLocator::onScreenWindows(windows);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (WindowInfo{5, 2, QStringLiteral("Editor"), 0, Rect(0, 0, 300, 200), 1}));
    EXPECT_EQ(list[1].windowID, 6u);
    EXPECT_EQ(list[1].ownerPID, kOwn);
    EXPECT_EQ(list[2], (WindowInfo{7, 3, QString(), 3, Rect(20, 20, 300, 200), 0.5}));
    // Our own window under the point is never the target.
    EXPECT_EQ(WindowLocator::topWindow(Point{150, 1080 - 100}, 1080, kOwn, list)->windowID, 5u);
}

// Our own windows (settings, welcome) in front of a mask's window: the parts of the mask they
// cover are left out of it, so they stay usable; windows behind the target, other processes'
// windows and other layers leave the mask whole.
TEST(WindowLocator, OwnWindowsInFrontCutTheirPartOutOfAMask) {
    // The mask: design (100, 800) 200 x 50, i.e. list coordinates (100, 150) to (300, 200).
    const Rect mask(100, 800, 200, 50);
    const WindowInfo target = win(10, 2, Rect(0, 0, 800, 600));
    struct Case {
        const char* name;
        std::vector<WindowInfo> list;
        QRegion expected;  // in the panel's coordinates: top-left origin, y down
    } cases[] = {
        {"none", {target}, QRegion()},
        {"own window over the right half", {win(20, kOwn, Rect(200, 0, 400, 400)), target}, QRegion(100, 0, 100, 50)},
        {"own window over the top 20 rows", {win(20, kOwn, Rect(0, 0, 400, 170)), target}, QRegion(0, 0, 200, 20)},
        {"own window over all of it", {win(20, kOwn, Rect(0, 0, 400, 400)), target}, QRegion(0, 0, 200, 50)},
        {"own window behind the target", {target, win(20, kOwn, Rect(0, 0, 400, 400))}, QRegion()},
        {"another process's window", {win(20, 3, Rect(200, 0, 400, 400)), target}, QRegion()},
        {"own window on another layer (the curtain)", {win(20, kOwn, Rect(0, 0, 400, 400), -1), target}, QRegion()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskOverlayManager::ownWindowsOver(mask, 10, c.list, kOwn, H), c.expected) << c.name;
}
