#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/L10n.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

struct RouterWorld {
    QTemporaryDir dir;
    platform::FakePlatform fake{dir.path()};
    platform::FakeHotKeys hotKeys;
    platform::FakeKeyTap keyTap;
    std::unique_ptr<ShieldCoordinator> coordinator;
    std::unique_ptr<WindowRouter> router;
    int settingsViews = 0;

    RouterWorld() {
        ShieldCoordinator::Dependencies d;
        d.services = fake.services();
        d.hotKeys = &hotKeys;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(dir.filePath("shortcuts"));
        d.keyTap = &keyTap;
        d.settingsDirectory = dir.path();
        coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
        router = std::make_unique<WindowRouter>(*coordinator);
        router->settingsViewFactory = [this](ShieldCoordinator&, SettingsNavigation&, WindowRouter&) {
            ++settingsViews;
            return new QLabel(QStringLiteral("settings"));
        };
    }
};

}  // namespace

TEST(WindowRouter, OneSettingsWindowReusedAndTheTabSelectedOnlyWhenItDiffers) {
    RouterWorld w;
    QSignalSpy spy(&w.router->settingsNavigation(), &SettingsNavigation::selectionChanged);
    w.router->showSettings();
    ASSERT_TRUE(w.router->settingsWindow());
    ManagedWindow* first = w.router->settingsWindow();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), L("Quillvane Settings"));
    EXPECT_EQ(first->minimumSize(), QSize(680, 460));
    w.router->showSettings(SettingsTab::general);  // already selected
    EXPECT_EQ(spy.count(), 0);
    w.router->showSettings(SettingsTab::focus);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(w.router->settingsWindow(), first);
    EXPECT_EQ(w.settingsViews, 1);
    EXPECT_TRUE(w.router->hasOpenWindows());

    first->close();
    EXPECT_FALSE(w.router->hasOpenWindows());
    w.router->showSettings();
    EXPECT_EQ(w.router->settingsWindow(), first);  // the same window and pane come back
    EXPECT_EQ(w.router->settingsNavigation().selection(), SettingsTab::focus);
}

TEST(WindowRouter, TheWelcomeWindowIsFixedAndClosesWhenFinished) {
    RouterWorld w;
    std::function<void()> finish;
    w.router->onboardingViewFactory = [&](ShieldCoordinator&, WindowRouter&, std::function<void()> f, int step) {
        EXPECT_EQ(step, 0);
        finish = f;
        return new QLabel(QStringLiteral("welcome"));
    };
    w.router->showOnboarding();
    ASSERT_TRUE(w.router->onboardingWindow());
    EXPECT_EQ(w.router->onboardingWindow()->size(), QSize(600, 520));
    EXPECT_EQ(w.router->onboardingWindow()->minimumSize(), w.router->onboardingWindow()->maximumSize());
    ASSERT_TRUE(finish);
    finish();
    EXPECT_FALSE(w.router->onboardingWindow()->isVisible());
    EXPECT_FALSE(w.router->hasOpenWindows());
}

TEST(SettingsTabs, RawValuesTitlesAndOrder) {
    const char* raws[] = {"general", "profiles", "privacy", "notes", "presenter", "focus", "permissions", "about"};
    for (size_t i = 0; i < SettingsTabs::allCases.size(); ++i) {
        EXPECT_EQ(SettingsTabs::rawValue(SettingsTabs::allCases[i]), QString::fromLatin1(raws[i]));
        EXPECT_EQ(SettingsTabs::fromRawValue(QString::fromLatin1(raws[i])), SettingsTabs::allCases[i]);
        EXPECT_FALSE(SettingsTabs::title(SettingsTabs::allCases[i]).isEmpty());
    }
    EXPECT_FALSE(SettingsTabs::fromRawValue(QStringLiteral("General")));
}
