// shot-links: Quillvane Platform
// Screenshots of the settings window (each of its eight panes) and of the three steps of the
// welcome guide, in a light and a dark palette at 1x and 2x, and in Simplified Chinese at 1x.
// They are taken of the real windows on the X server, as the window manager frames them (title
// bar included) and at their real size, menu bar included; a pane taller than the window gets
// a second picture scrolled to its end ("-scrolled"). The 2x pictures come from a second run of
// this maker at scale factor 2 on a larger server of its own.
// The coordinator runs over the in-memory platform with a fresh settings folder, so the panes
// show a first launch (with Screen Recording available and a confirmed capture).
#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/AppDelegate.h"
#include "Quillvane/OnboardingView.h"
#include "Quillvane/SettingsKit.h"
#include "Quillvane/SettingsView.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/L10n.h"
#include "ShotSupport.h"

#include <QApplication>
#include <QLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>

using namespace qv;

namespace {

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2B, 0x2D, 0x33), base(0x1F, 0x21, 0x26), text(0xE8, 0xE9, 0xEC);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3A, 0x3D, 0x45));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3D, 0x8B, 0xF2));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x8D, 0x96));
    p.setColor(QPalette::Link, QColor(0x6C, 0xB0, 0xFF));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x82, 0x88));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x82, 0x88));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x82, 0x88));
    return p;
}

struct Scene {
    QTemporaryDir dir;
    platform::FakePlatform fake{dir.path()};
    platform::FakeHotKeys hotKeys;
    platform::FakeKeyTap keyTap;
    platform::FakeAccessibility accessibility;
    std::optional<Date> confirmed = Date::fromDateTime(QDateTime(QDate(2026, 12, 17), QTime(9, 41)));
    PermissionCenter permissions{[this] {
        PermissionCenter::Sources s;
        s.capture = fake.capture.get();
        s.screens = fake.screens.get();
        s.accessibilityEnabled = [](std::function<void(bool)> answer) { answer(false); };
        s.inputMonitoringAvailable = [] { return true; };
        s.loadConfirmationDate = [this] { return confirmed; };
        s.storeConfirmationDate = [](std::optional<Date>) {};
        return s;
    }()};
    std::unique_ptr<ShieldCoordinator> coordinator;
    std::unique_ptr<WindowRouter> router;
    AppDelegate menus;  // only for the windows' menu bar

    Scene() {
        ShieldCoordinator::Dependencies d;
        d.services = fake.services();
        d.hotKeys = &hotKeys;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(dir.path() + QStringLiteral("/shortcuts"));
        d.keyTap = &keyTap;
        d.accessibility = &accessibility;
        d.permissionCenter = &permissions;
        d.settingsDirectory = dir.path();
        coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
        coordinator->start();
        coordinator->setFocusInstallation(ShortcutsFocusBridge::Installation::partiallyInstalled(
            {ShortcutsFocusBridge::offShortcutName}));
        coordinator->mutateSettings([](AppSettings& s) {
            s.detection.customKeywords = {QStringLiteral("Orion"), QStringLiteral("Project Vega")};
        });
        router = std::make_unique<WindowRouter>(*coordinator);
        installSettingsWindows(*router);
        router->onWindowCreated = [this](ManagedWindow* window) { window->layout()->setMenuBar(menus.buildMainMenu(window)); };
    }
};

void settle() {
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

int g_scale = 1;

// The window as the server shows it, frame and title bar included.
bool grab(QWidget* window, const QString& out, const QString& name) {
    window->raise();
    window->activateWindow();
    settle();
    const QRect frame = window->frameGeometry();
    const QPixmap pixels = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return shots::save(pixels.toImage(), out, name, g_scale);
}

bool shootSettings(Scene& scene, const QString& out, const QString& suffix) {
    bool ok = true;
    for (SettingsTab tab : SettingsTabs::allCases) {
        scene.router->showSettings(tab);
        QWidget* window = scene.router->settingsWindow();
        auto* view = window->findChild<SettingsView*>();
        settle();
        const QString name = QStringLiteral("settings-%1%2").arg(SettingsTabs::rawValue(tab), suffix);
        ok &= grab(window, out, name);
        // The rest of a long pane, scrolled to its end.
        QScrollBar* bar = view->findChild<QScrollArea*>()->verticalScrollBar();
        if (bar->maximum() > 0) {
            bar->setValue(bar->maximum());
            ok &= grab(window, out, QStringLiteral("settings-%1-scrolled%2").arg(SettingsTabs::rawValue(tab), suffix));
            bar->setValue(0);
        }
    }
    scene.router->settingsWindow()->close();
    settle();
    return ok;
}

bool shootOnboarding(Scene& scene, const QString& out, const QString& suffix) {
    bool ok = true;
    scene.router->showOnboarding();
    QWidget* window = scene.router->onboardingWindow();
    auto* guide = window->findChild<OnboardingView*>();
    while (guide->step() > 0) guide->goBack();
    for (int step = 0; step < 3; ++step) {
        settle();
        ok &= grab(window, out, QStringLiteral("onboarding-step%1%2").arg(step + 1).arg(suffix));
        if (step < 2) guide->advance();
    }
    window->close();
    settle();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The private X server's environment clears Qt's scale variables: the 2x run sets its own.
    if (qEnvironmentVariableIntValue("QV_SHOT_SCALE") == 2) qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    g_scale = qEnvironmentVariableIntValue("QV_SHOT_SCALE") == 2 ? 2 : 1;
    QApplication::setStyle(new ApplicationStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const QPalette light = QApplication::style()->standardPalette();
    CoreL10n::setSystemPreferredLanguages({QStringLiteral("en")});
    bool ok = true;
    {
        QApplication::setPalette(light);
        Scene scene;
        ok &= shootSettings(scene, out, QString());
        ok &= shootOnboarding(scene, out, QString());
    }
    {
        QApplication::setPalette(darkPalette());
        Scene scene;
        ok &= shootSettings(scene, out, QStringLiteral("-dark"));
        ok &= shootOnboarding(scene, out, QStringLiteral("-dark"));
    }
    if (g_scale == 2) return ok ? 0 : 1;
    {
        QApplication::setPalette(light);
        Scene scene;
        scene.coordinator->mutateSettings([](AppSettings& s) { s.languageOverride = QStringLiteral("zh-Hans"); });
        ok &= shootSettings(scene, out, QStringLiteral("-zh-Hans"));
        ok &= shootOnboarding(scene, out, QStringLiteral("-zh-Hans"));
    }
    // The 2x pictures: this maker again at scale factor 2, on a server large enough for it.
    QProcess twice;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QV_SHOT_SCALE"), QStringLiteral("2"));
    twice.setProcessEnvironment(env);
    twice.setProcessChannelMode(QProcess::ForwardedChannels);
    twice.start(QStringLiteral("bash"), {QStringLiteral(QV_SOURCE_DIR "/tests/x11/with-xvfb.sh"), QStringLiteral("--size"),
                                         QStringLiteral("1800x1400"), QCoreApplication::applicationFilePath(), out});
    ok &= twice.waitForFinished(300000) && twice.exitStatus() == QProcess::NormalExit && twice.exitCode() == 0;
    return ok ? 0 : 1;
}
