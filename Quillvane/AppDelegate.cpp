#include "Quillvane/AppDelegate.h"

#include "Quillvane/SettingsKit.h"
#include "Quillvane/SettingsView.h"

#include "Quillvane/MenuBarController.h"
#include "Quillvane/PermissionCenter.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/SingleInstance.h"
#include "Quillvane/WindowRouter.h"
#include "StageCurtainEngine/AppVelkManager.h"

#include "Platform/Accessibility.h"
#include "Platform/Environment.h"
#include "Platform/HotKeys.h"
#include "Platform/KeyTap.h"
#include "Platform/LoginItem.h"
#include "Platform/PlatformServices.h"
#include "Platform/Sound.h"
#include "Platform/UserShortcuts.h"
#include "Platform/X11/X11AccessibilityBus.h"
#include "QuillvaneModels/FileAccess.h"
#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/Logging.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QEventLoop>
#include <QDir>
#include <QKeySequence>
#include <QLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(lcApp, "app")

const QString kConfirmationKey = QStringLiteral("Quillvane.screenCaptureConfirmedAt");

// What earlier runs left behind when they were killed: temporary files of interrupted saves in
// the settings folder, and the sound folders of earlier versions. Only one copy runs by now.
void removeLeftovers() {
    static const QRegularExpression ours(
        QStringLiteral("(settings|user-defaults)[A-Za-z0-9._-]*\\.json(\\.broken|\\.unreadable)?"));
    const QString settings = platform::SystemEnvironment().settingsDirectory();
    // Nothing is removed from a folder that is not the user's alone (the store refuses it too).
    const QStringList removed = files::unsafeFolder(settings) ? QStringList()
                                                              : files::removeLeftoverTemporaries(settings, ours);
    if (!removed.isEmpty()) qCInfo(lcApp) << "removed" << removed.size() << "unfinished temporary files";
    platform::removeOldSoundFolders(QDir::tempPath());
}


// The self-pipe of the signal handlers: the handler only writes the signal number.
int g_signalPipe[2] = {-1, -1};

void onSignal(int number) {
    const char byte = char(number);
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
}

// The running application, for the way out when the X server goes away: Qt's own connection may
// notice first and end the process through exit(), whose handlers then take that way.
AppDelegate* g_running = nullptr;

void endWithoutDisplayAtExit() {
    if (g_running) g_running->displayGone(false);
}

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    if (g_running == this) g_running = nullptr;
    // The views hold the coordinator; the coordinator holds the platform pieces.
    m_menuBar.reset();
    m_router.reset();
    m_coordinator.reset();
}

void AppDelegate::event(const QString& name) {
    static const bool enabled = qEnvironmentVariable("QUILLVANE_TEST_EVENTS") == QLatin1String("1");
    if (!enabled) return;
    std::fprintf(stdout, "quillvane: %s\n", name.toUtf8().constData());
    std::fflush(stdout);
}

AppDelegate::LaunchResult AppDelegate::launch(const Backends& backends) {
    if (const LaunchResult claimed = claimSession(); claimed != LaunchResult::running) return claimed;
    if (!makePlatform(backends)) return LaunchResult::failed;
    makePermissionCenter();
    makeCoordinator();
    followInterfaceLanguage();
    makeWindowsAndTray();
    connectCoordinator();
    m_coordinator->start();  // hot keys and the Do Not Disturb lookup
    // The session manager's quit takes the same road.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { endSession(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { willTerminate(); });
    showFirstWindow();
    event(QStringLiteral("ready"));
    return LaunchResult::running;
}

// One copy per session: `running` when this one is it.
AppDelegate::LaunchResult AppDelegate::claimSession() {
    m_singleInstance = std::make_unique<SingleInstance>();
    switch (m_singleInstance->start()) {
    case SingleInstance::Role::secondary: return LaunchResult::handedOver;
    case SingleInstance::Role::failed:
        qCWarning(lcApp).noquote() << "Quillvane is already running but did not answer within"
                                    << SingleInstance::kAskFor.count() / 1000
                                    << "s; this launch ends without opening it (lock:"
                                    << logSafe(m_singleInstance->lockPath()) + QStringLiteral(")");
        return LaunchResult::failed;
    case SingleInstance::Role::primary: break;
    }
    m_singleInstance->onReopen = [this] { reopen(); };
    removeLeftovers();
    return LaunchResult::running;
}

// The platform and what the application builds on it; false when no X server answers.
bool AppDelegate::makePlatform(const Backends& backends) {
    std::optional<platform::PlatformServices> services = backends.services();
    if (!services) {
        qCWarning(lcApp) << "no X server answers (DISPLAY)";
        return false;
    }
    m_services = std::make_unique<platform::PlatformServices>(*services);
    // The X server going away ends the program at once, by the short road out.
    backends.onDisplayLost(this, [this] { displayGone(true); });
    g_running = this;
    static const bool registered = std::atexit(endWithoutDisplayAtExit) == 0;
    (void)registered;
    m_hotKeys = backends.hotKeys();
    m_sound = backends.sound();
    m_loginItem = platform::makeAutostartLoginItem(QCoreApplication::applicationFilePath(),
                                                   platform::xdgConfigHome() + QStringLiteral("/autostart"));
    return true;
}

void AppDelegate::makePermissionCenter() {
    PermissionCenter::Sources sources;
    sources.capture = m_services->capture.get();
    sources.screens = m_services->screens.get();
    sources.accessibilityEnabled = [](std::function<void(bool)> answer) {
        platform::askAccessibilityEnabled(QDBusConnection::sessionBus(), nullptr, std::move(answer));
    };
    sources.enableAccessibility = [](std::function<void(bool)> answer) {
        platform::enableAccessibility(QDBusConnection::sessionBus(), nullptr, std::move(answer));
    };
    platform::KeyTap* keyTap = m_services->keyTap.get();
    sources.inputMonitoringAvailable = [keyTap] { return keyTap->hasInputMonitoring(); };
    std::shared_ptr<platform::UserDefaults> defaults = m_services->userDefaults;
    sources.loadConfirmationDate = [defaults]() -> std::optional<Date> {
        if (!defaults) return std::nullopt;
        const std::optional<QDateTime> d = defaults->date(kConfirmationKey);
        if (!d) return std::nullopt;
        return Date::fromDateTime(*d);
    };
    sources.storeConfirmationDate = [defaults](std::optional<Date> date) {
        if (!defaults) return;
        if (date) defaults->setValue(kConfirmationKey, date->toDateTime());
        else defaults->remove(kConfirmationKey);
    };
    sources.quit = [this] { requestQuit(); };
    sources.executable = QCoreApplication::applicationFilePath();
    m_permissionCenter = std::make_unique<PermissionCenter>(sources);
}

// The coordinator: settings loaded and repaired, every engine made, the shield off.
void AppDelegate::makeCoordinator() {
    ShieldCoordinator::Dependencies d;
    d.services = *m_services;
    d.hotKeys = m_hotKeys.get();
    d.shortcuts = m_services->shortcuts;
    d.keyTap = m_services->keyTap.get();
    d.accessibility = m_services->accessibility.get();
    d.loginItem = m_loginItem.get();
    d.permissionCenter = m_permissionCenter.get();
    platform::Sound* sound = m_sound.get();
    d.playShieldSound = [sound] { sound->play(QStringLiteral("Tink")); };
    m_coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
}

// Qt's own dialogs in the interface language, now and whenever it changes.
void AppDelegate::followInterfaceLanguage() {
    m_qtTranslations = std::make_unique<QtTranslations>();
    m_qtTranslations->apply(CoreL10n::currentLanguage());
    connect(
        m_coordinator.get(), &ShieldCoordinator::settingsChanged, this,
        [this] {
            const QString language = CoreL10n::currentLanguage();
            if (language != m_qtLanguage) m_qtTranslations->apply(m_qtLanguage = language);
        },
        Qt::QueuedConnection);
    m_qtLanguage = CoreL10n::currentLanguage();
}

// The windows (with their menu bar), then the tray icon and popover.
void AppDelegate::makeWindowsAndTray() {
    m_router = std::make_unique<WindowRouter>(*m_coordinator);
    installSettingsWindows(*m_router);
    m_router->onWindowCreated = [this](ManagedWindow* window) {
        if (QLayout* layout = window->layout()) layout->setMenuBar(buildMainMenu(window));
    };
    m_menuBar = std::make_unique<MenuBarController>(*m_coordinator, *m_router, [this] { requestQuit(); });
    connect(m_menuBar.get(), &MenuBarController::popoverShown, this, [this] { reportPopover(); });
    connect(m_menuBar.get(), &MenuBarController::popoverHidden, this, [] { event(QStringLiteral("popover-hidden")); });
    connect(m_menuBar.get(), &MenuBarController::iconChanged, this,
            [](bool active) { event(active ? QStringLiteral("icon-active") : QStringLiteral("icon-inactive")); });
}

// The coordinator's callbacks, each doing nothing once its target is gone.
void AppDelegate::connectCoordinator() {
    WindowRouter* router = m_router.get();
    MenuBarController* menuBar = m_menuBar.get();
    m_coordinator->onShowSettings = [router](std::optional<SettingsTab> tab) { router->showSettings(tab); };
    m_coordinator->onShowPopover = [menuBar] { menuBar->showPopover(); };
    ShieldCoordinator* coordinator = m_coordinator.get();
    m_coordinator->onShieldStateChanged = [menuBar, coordinator](bool active) {
        event(active ? QStringLiteral("shield-on pill=") + coordinator->statusPillText() : QStringLiteral("shield-off"));
        menuBar->updateIcon(active);
    };
}

// The first window: the welcome guide on a first launch; otherwise the popover after a moment
// when an earlier run left applications hidden.
void AppDelegate::showFirstWindow() {
    if (!m_coordinator->settings().onboardingCompleted) {
        m_router->showOnboarding();
    } else if (!m_coordinator->leftoverHiddenApps().isEmpty()) {
        MenuBarController* menuBar = m_menuBar.get();
        QTimer::singleShot(600, menuBar, [menuBar] { menuBar->showPopover(); });
    }
}

void AppDelegate::reportPopover() {
    static const bool enabled = qEnvironmentVariable("QUILLVANE_TEST_EVENTS") == QLatin1String("1");
    if (!enabled) return;
    auto rect = [](const QRect& r) { return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    QWidget* popover = m_menuBar->popover();
    // Where the controls a test clicks are, in root coordinates.
    for (QWidget* w : popover->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || !w->isVisible()) continue;
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        QString name = w->objectName();
        const QVariant id = w->property("profileId");
        if (id.isValid()) name += QLatin1Char(':') + id.toString();
        event(QStringLiteral("control ") + name + QLatin1Char(' ') + rect(r));
    }
    event(QStringLiteral("popover-shown ") + rect(popover->frameGeometry()) + QStringLiteral(" icon ") +
          rect(m_menuBar->trayIcon()->geometry()));
}

void AppDelegate::reopen() {
    event(QStringLiteral("reopen"));
    if (!m_router || !m_menuBar) return;
    if (m_router->hasOpenWindows()) m_router->reopenWindows();
    else m_menuBar->showPopover();
}

void AppDelegate::showSettingsFromMenu() {
    if (m_router) m_router->showSettings();
}

void AppDelegate::requestQuit() {
    if (m_quitting) return;
    m_quitting = true;
    event(QStringLiteral("quitting"));
    // The popover stays open while other windows of ours are shown, so it is closed here: the
    // quit closes every window and stops at one that stays.
    if (m_menuBar) m_menuBar->closePopover();
    // What the shield hid comes back before the process ends (under the curtain, while the
    // shield is on), and each window's mark and ledger entry go once it is seen back.
    if (m_coordinator) {
        m_coordinator->restoreHiddenApps();
        AppVelkManager& apps = m_coordinator->appVelk();
        if (apps.isShowingAgain()) {
            m_showPending = true;
            const auto next = [this] {
                if (!std::exchange(m_showPending, false)) return;
                emit quitStepDone();
                quitAfterShowing();
            };
            connect(&apps, &AppVelkManager::showingAgainDone, this, next, Qt::SingleShotConnection);
            // The platform gives up on a window within a few seconds; this bounds the wait anyway.
            QTimer::singleShot(kShowAgainWaitMs, this, next);
            return;
        }
    }
    quitAfterShowing();
}

void AppDelegate::quitAfterShowing() {
    if (m_coordinator && m_coordinator->quitNeedsFocusOff()) {
        // Do Not Disturb goes off first; the quit follows whatever the script answered.
        m_focusOffPending = true;
        m_coordinator->prepareForQuit([this] {
            m_focusOffPending = false;
            emit quitStepDone();
            QCoreApplication::quit();
        });
        return;
    }
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void AppDelegate::endSession() {
    // The session ends (logout, shutdown): the same road out as Quit, finished before the session
    // manager hears back, since it may end the process as soon as it has its answer.
    event(QStringLiteral("session-ending"));
    requestQuit();
    // Windows shown again and the Do Not Disturb script (bounded by the bridge's own time-out).
    while (m_showPending || m_focusOffPending) {
        QEventLoop wait;
        connect(this, &AppDelegate::quitStepDone, &wait, &QEventLoop::quit);
        wait.exec();
    }
    willTerminate();
}

void AppDelegate::displayGone(bool exitNow) {
    if (m_terminated || !m_coordinator) return;
    m_terminated = true;
    g_running = nullptr;
    // Nothing can be drawn or shown again: the windows went with the server. What is left is
    // Do Not Disturb (its off script, bounded by its time-out) and the last settings change.
    event(QStringLiteral("display-gone"));
    qCWarning(lcApp) << "the X server went away; ending";
    m_coordinator->endWithoutDisplay();
    event(QStringLiteral("saved"));
    if (exitNow) {
        std::fflush(nullptr);
        ::_exit(0);
    }
}

void AppDelegate::willTerminate() {
    if (m_terminated || !m_coordinator) return;
    m_terminated = true;
    // Show again what the shield hid, then write the settings at once.
    m_coordinator->restoreHiddenApps();
    event(m_coordinator->saveNow() ? QStringLiteral("saved") : QStringLiteral("save-failed"));
}

QMenuBar* AppDelegate::buildMainMenu(QWidget* window) {
    auto* bar = new QMenuBar(window);
    // Each title keeps its English key, so the window can show it again in another language.
    const auto keyed = [](QAction* action, const QString& key) {
        action->setProperty(WindowRouter::textKeyProperty, key);
        return action;
    };
    QMenu* app = bar->addMenu(QStringLiteral("Quillvane"));
    QAction* settings = keyed(app->addAction(L(QStringLiteral("Settings…")), this, [this] { showSettingsFromMenu(); }),
                              QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    app->addSeparator();
    QAction* quit = keyed(app->addAction(L(QStringLiteral("Quit Quillvane")), this, [this] { requestQuit(); }),
                          QStringLiteral("Quit Quillvane"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Edit actions go to the widget with the keyboard focus, as its own shortcuts would.
    QMenu* edit = bar->addMenu(L(QStringLiteral("Edit")));
    keyed(edit->menuAction(), QStringLiteral("Edit"));
    const struct {
        const char* title;
        const char* slot;
        QKeySequence keys;
    } editItems[] = {
        {"Undo", "undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"Redo", "redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {nullptr, nullptr, {}},
        {"Cut", "cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"Copy", "copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"Paste", "paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"Select All", "selectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    for (const auto& item : editItems) {
        if (!item.title) {
            edit->addSeparator();
            continue;
        }
        const QByteArray slot = item.slot;
        QAction* a = edit->addAction(L(QString::fromLatin1(item.title)), this, [slot] {
            // Only a widget that has the action (text fields do; check boxes, lists do not).
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus->metaObject()->indexOfMethod(slot + QByteArrayLiteral("()")) >= 0)
                QMetaObject::invokeMethod(focus, slot.constData(), Qt::DirectConnection);
        });
        a->setShortcut(item.keys);
        a->setShortcutContext(Qt::WindowShortcut);
        keyed(a, QString::fromLatin1(item.title));
    }

    QMenu* windows = bar->addMenu(L(QStringLiteral("Window")));
    keyed(windows->menuAction(), QStringLiteral("Window"));
    QAction* close = keyed(windows->addAction(L(QStringLiteral("Close")), window, [window] { window->close(); }),
                           QStringLiteral("Close"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction* minimize = keyed(windows->addAction(L(QStringLiteral("Minimize")), window, [window] { window->showMinimized(); }),
                              QStringLiteral("Minimize"));
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    return bar;
}

void AppDelegate::installSignalHandlers() {
    if (g_signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        qCWarning(lcApp) << "no signal pipe; SIGTERM ends the process without saving";
        return;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        requestQuit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

}  // namespace qv
