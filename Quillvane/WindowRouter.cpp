#include "Quillvane/WindowRouter.h"

#include "Platform/ManagedWindow.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WheelGuard.h"
#include "QuillvaneModels/L10n.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

void ManagedWindow::closeEvent(QCloseEvent* event) {
    // Kept for reuse: the same window and its view state come back next time.
    emit closing();
    event->accept();
}

WindowRouter::WindowRouter(ShieldCoordinator& coordinator, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_language(CoreL10n::currentLanguage()) {
    // Every window of ours: a wheel over an unfocused value control scrolls the window.
    WheelGuard::install();
    // Queued: the coordinator applies a new language after telling of the change.
    connect(&m_coordinator, &ShieldCoordinator::settingsChanged, this, &WindowRouter::languageMayHaveChanged,
            Qt::QueuedConnection);
}

void WindowRouter::languageMayHaveChanged() {
    const QString language = CoreL10n::currentLanguage();
    if (language == m_language) return;
    m_language = language;
    if (m_settingsWindow) m_settingsWindow->setWindowTitle(L(QStringLiteral("Quillvane Settings")));
    for (const QPointer<ManagedWindow>& w : {m_settingsWindow, m_onboardingWindow}) {
        if (!w) continue;
        for (QAction* action : w->findChildren<QAction*>()) {
            const QVariant key = action->property(textKeyProperty);
            if (key.isValid()) action->setText(L(key.toString()));
        }
    }
}

WindowRouter::~WindowRouter() {
    delete m_settingsWindow;
    delete m_onboardingWindow;
}

ManagedWindow* WindowRouter::makeWindow(const QString& title, bool resizable, QWidget* root, int width, int height) {
    auto* window = new ManagedWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (root) layout->addWidget(root);
    if (onWindowCreated) onWindowCreated(window);
    // The content keeps its size; a menu bar above it makes the window taller by its height.
    int bar = 0;
    if (QWidget* menuBar = layout->menuBar()) bar = menuBar->sizeHint().height();
    if (resizable) {
        window->resize(width, height + bar);
        window->setMinimumSize(settingsMinimumWidth, settingsMinimumHeight + bar);
    } else {
        // Neither resized nor maximised: only a close button (and the window manager's menu).
        window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint);
        window->setFixedSize(width, height + bar);
    }
    return window;
}

void WindowRouter::present(ManagedWindow* window) {
    if (!window->isVisible()) {
        // Centred on the screen the pointer is on.
        if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()) ? QGuiApplication::screenAt(QCursor::pos())
                                                                         : QGuiApplication::primaryScreen()) {
            QRect r = window->frameGeometry();
            r.moveCenter(screen->availableGeometry().center());
            window->move(r.topLeft());
        }
    }
    platform::presentManagedWindow(window);
}

void WindowRouter::showSettings(std::optional<SettingsTab> tab) {
    if (tab) m_navigation.setSelection(*tab);
    if (!m_settingsWindow) {
        QWidget* root = settingsViewFactory ? settingsViewFactory(m_coordinator, m_navigation, *this) : nullptr;
        m_settingsWindow = makeWindow(QString(), true, root, settingsWidth, settingsHeight);
    }
    // Again at each opening, so it follows a change of the interface language.
    m_settingsWindow->setWindowTitle(L(QStringLiteral("Quillvane Settings")));
    present(m_settingsWindow);
}

void WindowRouter::showOnboarding() {
    if (!m_onboardingWindow) {
        QPointer<WindowRouter> self(this);
        auto finish = [self] {
            if (self) self->closeOnboarding();
        };
        QWidget* root = onboardingViewFactory ? onboardingViewFactory(m_coordinator, *this, finish, 0) : nullptr;
        m_onboardingWindow = makeWindow(L(QStringLiteral("Welcome to Quillvane")), false, root, welcomeWidth, welcomeHeight);
    }
    present(m_onboardingWindow);
}

void WindowRouter::closeOnboarding() {
    if (m_onboardingWindow) m_onboardingWindow->close();
}

bool WindowRouter::hasOpenWindows() const {
    for (const QPointer<ManagedWindow>& w : {m_settingsWindow, m_onboardingWindow})
        if (w && (w->isVisible() || w->isMinimized())) return true;
    return false;
}

void WindowRouter::reopenWindows() {
    for (const QPointer<ManagedWindow>& w : {m_settingsWindow, m_onboardingWindow})
        if (w && (w->isVisible() || w->isMinimized())) present(w);
}

}  // namespace qv
