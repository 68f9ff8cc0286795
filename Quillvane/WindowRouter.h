#pragma once

// The application's two ordinary windows, the settings window and the welcome (onboarding)
// window: each is made on first use, reused afterwards and brought to the user on the current
// workspace. They are the only windows of Quillvane with a taskbar entry; every other window
// is a panel. Their contents come from factories that the settings window fills in.

#include "Quillvane/SettingsNavigation.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

namespace qv {

class ShieldCoordinator;
class WindowRouter;

// The settings window's top-level widget: a normal window whose close only hides it.
class ManagedWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
};

class WindowRouter : public QObject {
    Q_OBJECT
public:
    using SettingsViewFactory = std::function<QWidget*(ShieldCoordinator&, SettingsNavigation&, WindowRouter&)>;
    using OnboardingViewFactory =
        std::function<QWidget*(ShieldCoordinator&, WindowRouter&, std::function<void()> finish, int step)>;

    static constexpr int settingsWidth = 780;
    static constexpr int settingsHeight = 560;
    static constexpr int settingsMinimumWidth = 680;
    static constexpr int settingsMinimumHeight = 460;
    static constexpr int welcomeWidth = 600;
    static constexpr int welcomeHeight = 520;
    // The property holding the English text of a menu item, looked up again when the
    // interface language changes.
    static constexpr const char* textKeyProperty = "quillvaneTextKey";
    static constexpr const char* wantedSizeProperty = "quillvaneWantedSize";
    static constexpr const char* wantedMinimumProperty = "quillvaneWantedMinimum";
    static constexpr const char* shownOnceProperty = "quillvaneShownOnce";

    explicit WindowRouter(ShieldCoordinator& coordinator, QObject* parent = nullptr);

    // A window's size within a work area, given the window manager's frame around it.
    static QSize fittedSize(const QSize& wanted, const QSize& frame, const QRect& workArea);
    ~WindowRouter() override;

    // Filled by the settings window; without them the windows open empty.
    SettingsViewFactory settingsViewFactory;
    OnboardingViewFactory onboardingViewFactory;
    // Called once for each managed window when it is made (the application adds its menu bar).
    std::function<void(ManagedWindow*)> onWindowCreated;

    SettingsNavigation& settingsNavigation() { return m_navigation; }
    ManagedWindow* settingsWindow() const { return m_settingsWindow; }
    ManagedWindow* onboardingWindow() const { return m_onboardingWindow; }

    void showSettings(std::optional<SettingsTab> tab = std::nullopt);
    void showOnboarding();
    void closeOnboarding();
    // Whether a managed window is shown or minimised.
    bool hasOpenWindows() const;
    // Brings back the managed windows that are shown or minimised.
    void reopenWindows();

private:
    // The interface language changed: the settings window's title and the menu items of both
    // windows follow at once.
    void languageMayHaveChanged();
    ManagedWindow* makeWindow(const QString& title, bool resizable, QWidget* root, int width, int height);
    // Sizes the window to what it wants, at most the screen's work area with the window
    // manager's frame around it.
    static void fitToScreen(ManagedWindow* window, QScreen* screen);
    void present(ManagedWindow* window);

    ShieldCoordinator& m_coordinator;
    SettingsNavigation m_navigation;
    QPointer<ManagedWindow> m_settingsWindow;
    QPointer<ManagedWindow> m_onboardingWindow;
    QString m_language;
};

}  // namespace qv
