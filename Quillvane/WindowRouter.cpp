#include "Quillvane/WindowRouter.h"

#include "Platform/ManagedWindow.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/WheelGuard.h"
#include "QuillvaneModels/L10n.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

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
    if (m_onboardingWindow) m_onboardingWindow->setWindowTitle(L(QStringLiteral("Welcome to Quillvane")));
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
    if (root && !resizable) {
        // A content of fixed size scrolls when the screen is too small for it.
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("windowScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setAlignment(Qt::AlignCenter);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidget(root);
        layout->addWidget(scroll);
    } else if (root) {
        layout->addWidget(root);
    }
    if (onWindowCreated) onWindowCreated(window);
    // The content keeps its size; a menu bar above it makes the window taller by its height.
    int bar = 0;
    if (QWidget* menuBar = layout->menuBar()) bar = menuBar->sizeHint().height();
    window->setProperty(wantedSizeProperty, QSize(width, height + bar));
    if (resizable) {
        window->setProperty(wantedMinimumProperty, QSize(settingsMinimumWidth, settingsMinimumHeight + bar));
    } else {
        // Neither resized nor maximised: only a close button (and the window manager's menu).
        window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint);
    }
    fitToScreen(window, QGuiApplication::primaryScreen());
    return window;
}

QSize WindowRouter::fittedSize(const QSize& wanted, const QSize& frame, const QRect& workArea) {
    return QSize(std::min(wanted.width(), workArea.width() - frame.width()),
                 std::min(wanted.height(), workArea.height() - frame.height()));
}

namespace {

// The window manager's frame around a window, as it is once the window has been shown; before
// that a title bar and borders of a usual size.
QSize frameAllowance(const QWidget* window) {
    QSize frame = window->frameGeometry().size() - window->size();
    if (frame.height() <= 0 && QGuiApplication::platformName() == QLatin1String("xcb")) frame = QSize(8, 40);
    return frame.expandedTo(QSize(0, 0));
}

}  // namespace

void WindowRouter::fitToScreen(ManagedWindow* window, QScreen* screen) {
    if (!screen) return;
    const QSize frame = frameAllowance(window);
    const QRect work = screen->availableGeometry();
    const QSize wanted = window->property(wantedSizeProperty).toSize();
    const QVariant minimum = window->property(wantedMinimumProperty);
    const QSize size = fittedSize(wanted, frame, work);
    if (minimum.isValid()) {
        window->setMinimumSize(fittedSize(minimum.toSize(), frame, work));
        // A window the user made smaller stays so; one larger than the screen comes back inside.
        const QSize current = window->isVisible() || window->property(shownOnceProperty).toBool() ? window->size() : wanted;
        window->resize(fittedSize(current, frame, work));
    } else {
        window->setFixedSize(size);
    }
}

void WindowRouter::present(ManagedWindow* window) {
    if (!window->isVisible()) {
        // Within the work area of the screen the pointer is on, centred there.
        if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()) ? QGuiApplication::screenAt(QCursor::pos())
                                                                         : QGuiApplication::primaryScreen()) {
            fitToScreen(window, screen);
            // The frame's place: the window manager puts the window's frame there.
            QRect r(QPoint(0, 0), window->size() + frameAllowance(window));
            r.moveCenter(screen->availableGeometry().center());
            r.moveTop(std::max(r.top(), screen->availableGeometry().top()));
            window->move(r.topLeft());
        }
    }
    window->setProperty(shownOnceProperty, true);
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
