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
#include "Quillvane/SettingsKit.h"
#include "Quillvane/SettingsView.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/SystemSettingsViews.h"
#include "Quillvane/WindowRouter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

#include <functional>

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

namespace {

// The settings window on a pane, made short enough for the pane to scroll.
ManagedWindow* openShortSettings(Launch& launch, SettingsTab tab) {
    launch.router->closeOnboarding();
    launch.router->showSettings(tab);
    ManagedWindow* window = launch.router->settingsWindow();
    if (!waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }, 10000)) return nullptr;
    window->resize(window->width(), WindowRouter::settingsMinimumHeight);
    return window;
}

QScrollBar* paneScrollBar(ManagedWindow* window) {
    auto* scroll = window->findChild<SettingsView*>()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    return scroll ? scroll->verticalScrollBar() : nullptr;
}

}  // namespace

// One notch of the wheel over a value control the user has not picked scrolls the pane and leaves
// the value (and the settings) alone; once the control has the focus, the wheel is its own.
TEST(SettingsWindowX11, TheWheelScrollsThePaneOverAControlWithoutFocus) {
    auto input = InputDriver::open();
    ASSERT_TRUE(input);
    const struct {
        const char* name;
        SettingsTab tab;
        std::function<QWidget*(QWidget* pane)> control;
    } cases[] = {
        {"interface language", SettingsTab::general, [](QWidget* pane) -> QWidget* { return pane->findChild<QComboBox*>(); }},
        {"notes opacity", SettingsTab::notes,
         [](QWidget* pane) -> QWidget* { return static_cast<NotesSettingsView*>(pane)->opacitySlider(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Launch launch(dir.path());
        ManagedWindow* window = openShortSettings(launch, c.tab);
        ASSERT_TRUE(window);
        QWidget* control = c.control(window->findChild<SettingsView*>()->pane());
        ASSERT_TRUE(control);
        QScrollBar* bar = paneScrollBar(window);
        ASSERT_TRUE(bar);
        ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; })) << "the pane does not scroll";
        bar->setValue(0);
        const AppSettings before = launch.coordinator->settings();
        ASSERT_FALSE(control->hasFocus());

        input->moveTo(control->mapToGlobal(control->rect().center()));
        input->click(5);  // one notch down
        input->sync();
        EXPECT_TRUE(waitUntil([&] { return bar->value() > 0; })) << "the pane did not scroll";
        EXPECT_FALSE(control->hasFocus());
        EXPECT_EQ(launch.coordinator->settings(), before);

        // Picked (as Tab does), the control takes the wheel: the setting changes.
        bar->setValue(0);  // the control back under the pointer
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return control->hasFocus(); }));
        input->moveTo(control->mapToGlobal(control->rect().center()));
        input->click(5);
        input->sync();
        EXPECT_TRUE(waitUntil([&] { return !(launch.coordinator->settings() == before); }))
            << "the focused control ignored the wheel";
    }
}

// "Check again" on the Do Not Disturb pane keeps the keyboard focus and the pane's scroll while
// its check runs: the next Space checks again and opens nothing.
TEST(SettingsWindowX11, CheckAgainKeepsTheFocusAndTheScroll) {
    auto input = InputDriver::open();
    ASSERT_TRUE(input);
    QTemporaryDir dir;
    Launch launch(dir.path());
    ManagedWindow* window = openShortSettings(launch, SettingsTab::focus);
    ASSERT_TRUE(window);
    auto* pane = qobject_cast<FocusSettingsView*>(window->findChild<SettingsView*>()->pane());
    ASSERT_TRUE(pane);
    int opened = 0;
    pane->openFolder = [&](const QString&) { ++opened; };
    QPushButton* check = pane->checkButton();
    QScrollBar* bar = paneScrollBar(window);
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; })) << "the pane does not scroll";
    bar->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return check->isVisible() && !isBusy(check) && check->isEnabled(); }));
    QSignalSpy presses(check, &QPushButton::clicked);

    input->moveTo(check->mapToGlobal(check->rect().center()));
    input->click(1);
    input->sync();
    ASSERT_TRUE(waitUntil([&] { return presses.count() == 1; }));
    // The check ends (its label reads "Check again" again).
    ASSERT_TRUE(waitUntil([&] { return !isBusy(check) && check->isEnabled(); }, 10000));
    EXPECT_EQ(QApplication::focusWidget(), check);
    EXPECT_EQ(bar->value(), 0);

    press(*input, XKB_KEY_space);
    EXPECT_TRUE(waitUntil([&] { return presses.count() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return !isBusy(check) && check->isEnabled(); }, 10000));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(bar->value(), 0);
}
