// The welcome guide and the settings window as real X windows under openbox, driven by XTest
// keys and clicks. The coordinator runs in-process over the in-memory platform with a fresh
// settings folder; "a launch" is a coordinator made over that folder, which shows the guide
// while the finish flag is not stored.
#include "InputDriver.h"
#include "X11TestSupport.h"

#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/FeatureSettingsViews.h"
#include "Quillvane/OnboardingView.h"
#include "Quillvane/SettingsView.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WindowRouter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace qv;
using namespace qv::x11test;

namespace {

struct Launch {
    platform::FakePlatform fake;
    platform::FakeHotKeys hotKeys;
    platform::FakeKeyTap keyTap;
    platform::FakeAccessibility accessibility;
    std::unique_ptr<ShieldCoordinator> coordinator;
    std::unique_ptr<WindowRouter> router;

    explicit Launch(const QString& folder) : fake(folder) {
        ShieldCoordinator::Dependencies d;
        d.services = fake.services();
        d.hotKeys = &hotKeys;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(folder + QStringLiteral("/shortcuts"));
        d.keyTap = &keyTap;
        d.accessibility = &accessibility;
        d.settingsDirectory = folder;
        coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
        coordinator->start();
        router = std::make_unique<WindowRouter>(*coordinator);
        installSettingsWindows(*router);
        // What the application does at launch.
        if (!coordinator->settings().onboardingCompleted) router->showOnboarding();
    }
};

void press(InputDriver& input, std::uint32_t keysym) {
    input.chord({keysym});
    input.sync();
}

}  // namespace

TEST(SettingsWindowX11, TheGuideAtFirstLaunchIsFinishedWithReturnAndStoredAtOnce) {
    auto input = InputDriver::open();
    ASSERT_TRUE(input);
    QTemporaryDir dir;
    {
        Launch first(dir.path());
        ManagedWindow* window = first.router->onboardingWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }, 10000));
        auto* guide = window->findChild<OnboardingView*>();
        // Return presses the primary button whatever has focus: through the three steps.
        for (int step = 1; step <= 2; ++step) {
            press(*input, XKB_KEY_Tab);
            press(*input, XKB_KEY_Return);
            ASSERT_TRUE(waitUntil([&] { return guide->step() == step; })) << step;
        }
        press(*input, XKB_KEY_Return);
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        // On disk at once, before the debounced save (the manual clock has not moved).
        EXPECT_TRUE(first.coordinator->store().load().onboardingCompleted);
    }
    Launch second(dir.path());
    EXPECT_EQ(second.router->onboardingWindow(), nullptr);
}

TEST(SettingsWindowX11, ThePaneChosenWithAClickIsKeptOverCloseAndReopen) {
    auto input = InputDriver::open();
    ASSERT_TRUE(input);
    QTemporaryDir dir;
    Launch launch(dir.path());
    launch.router->closeOnboarding();
    launch.router->showSettings();
    ManagedWindow* window = launch.router->settingsWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }, 10000));
    auto* view = window->findChild<SettingsView*>();
    QListWidget* sidebar = view->sidebar();
    const QRect row = sidebar->visualItemRect(sidebar->item(2));
    input->moveTo(sidebar->viewport()->mapToGlobal(row.center()));
    input->click(1);
    input->sync();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PrivacySettingsView*>(view->pane()) != nullptr; }));
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    launch.router->showSettings();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 10000));
    EXPECT_TRUE(qobject_cast<PrivacySettingsView*>(view->pane()));
    EXPECT_EQ(sidebar->currentRow(), 2);
}
