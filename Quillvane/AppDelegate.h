#pragma once

// The application around the shield coordinator: the launch sequence (one copy per session,
// the platform, the coordinator, the windows, the tray icon and popover, the first window to
// show), the main menu of the ordinary windows, and the one road out: Quit, Ctrl+Q, relaunch,
// SIGTERM/SIGINT/SIGHUP and the session manager all end in requestQuit(), which waits for the
// Do Not Disturb step when the coordinator asks for it; on the way out the applications the
// shield hid are shown again and the settings are written at once.

#include "Quillvane/SettingsNavigation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenuBar;
class QSocketNotifier;

namespace qv {

class MenuBarController;
class QtTranslations;
class PermissionCenter;
class ShieldCoordinator;
class SingleInstance;
class WindowRouter;

namespace platform {
class Accessibility;
class HotKeys;
class KeyTap;
class LoginItem;
class Sound;
struct PlatformServices;
}  // namespace platform

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the launch builds on, made by the program's entry (app/main.cpp: X11 and Tesseract), so
    // that the application names no backend.
    struct Backends {
        // Every interface of the platform, the text recogniser included; nothing when no X
        // server answers.
        std::function<std::optional<platform::PlatformServices>()> services;
        std::function<std::unique_ptr<platform::HotKeys>()> hotKeys;
        std::function<std::unique_ptr<platform::Sound>()> sound;
        // Calls `gone` once when the display goes away; the watch ends with `context`.
        std::function<void(QObject* context, std::function<void()> gone)> onDisplayLost;
    };

    AppDelegate();
    ~AppDelegate() override;

    enum class LaunchResult {
        running,       // this copy runs; enter the event loop
        handedOver,    // another copy runs and was asked to show itself: exit 0
        failed,        // no X server, or the running copy did not answer: exit 1
    };
    // The launch sequence on the given platform.
    LaunchResult launch(const Backends& backends);

    // The one road out.
    void requestQuit();
    // The session manager ends the session: the quit road, finished before it is answered.
    void endSession();
    // Another launch asked this copy to show itself.
    void reopen();
    // The settings window at the pane it last showed.
    void showSettingsFromMenu();

    // The main menu of the settings and welcome windows (Ctrl instead of the Command key).
    QMenuBar* buildMainMenu(QWidget* window);

    // SIGTERM, SIGINT and SIGHUP become requestQuit() (a self-pipe read on the main thread).
    void installSignalHandlers();

    // The X server went away: Do Not Disturb off (when quitting would turn it off) and the
    // settings written, then, with `exitNow`, the process ends at once (otherwise the caller
    // is ending it). Does nothing after the program has taken its way out.
    void displayGone(bool exitNow);

    ShieldCoordinator* coordinator() const { return m_coordinator.get(); }
    WindowRouter* router() const { return m_router.get(); }
    MenuBarController* menuBar() const { return m_menuBar.get(); }

    // With QUILLVANE_TEST_EVENTS=1 the application prints one line per event ("quillvane:
    // shield-on") to standard output, so tests of the real executable can follow it.
    static void event(const QString& name);

signals:
    // A step of the way out finished: the hidden windows are back, or the Do Not Disturb script ran.
    void quitStepDone();

private:
    // At most this long the quit waits for hidden windows to be seen back.
    static constexpr int kShowAgainWaitMs = 5000;
    // The steps of launch(), in their order.
    LaunchResult claimSession();
    bool makePlatform(const Backends& backends);
    void makePermissionCenter();
    void makeCoordinator();
    void followInterfaceLanguage();
    void makeWindowsAndTray();
    void connectCoordinator();
    void showFirstWindow();
    void quitAfterShowing();
    void willTerminate();
    void reportPopover();

    std::unique_ptr<SingleInstance> m_singleInstance;
    std::unique_ptr<platform::PlatformServices> m_services;
    std::unique_ptr<platform::HotKeys> m_hotKeys;
    std::unique_ptr<platform::LoginItem> m_loginItem;
    std::unique_ptr<platform::Sound> m_sound;
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    std::unique_ptr<ShieldCoordinator> m_coordinator;
    std::unique_ptr<WindowRouter> m_router;
    std::unique_ptr<MenuBarController> m_menuBar;
    std::unique_ptr<QtTranslations> m_qtTranslations;
    QString m_qtLanguage;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_quitting = false;
    bool m_focusOffPending = false;
    bool m_showPending = false;
    bool m_terminated = false;
};

}  // namespace qv
