#include "Quillvane/MenuBarController.h"

#include "Quillvane/GlobalHotkeyCenter.h"
#include "Quillvane/ShellIcons.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/ShieldPopoverView.h"
#include "Quillvane/WindowRouter.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qv {

// ---------------------------------------------------------------------------------------------
// PopoverWindow

PopoverWindow::PopoverWindow(GlobalHotkeyCenter& hotkeys, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_hotkeys(hotkeys) {
    setObjectName(QStringLiteral("quillvanePopover"));
    setWindowTitle(QStringLiteral("Quillvane"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);
}

bool PopoverWindow::forward(QKeyEvent* event, bool pressed) {
    const int code = int(event->nativeScanCode());
    if (event->isAutoRepeat()) return m_forwardedDown.contains(code);
    if (!pressed) {
        // A release belongs to a press we forwarded, whatever modifiers are still held.
        const auto it = m_forwardedDown.constFind(code);
        if (it == m_forwardedDown.constEnd()) return false;
        const GlobalHotkeyCenter::Action action = *it;
        m_forwardedDown.remove(code);
        m_hotkeys.dispatch(false, action);
        return true;
    }
    const std::optional<GlobalHotkeyCenter::Action> action =
        m_hotkeys.matchKeyEvent(event->nativeScanCode(), event->nativeModifiers());
    if (!action) return false;
    m_forwardedDown.insert(code, *action);
    m_hotkeys.dispatch(true, *action);
    return true;
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (forward(event, true)) return;
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::dismiss() {
    m_dismissing = true;
    close();
    m_dismissing = false;
}

void PopoverWindow::closeEvent(QCloseEvent* event) {
    // Qt closes every open popup when any other ordinary window of the application is shown:
    // here that is one of our own panels (curtain, edge flash, notes, ripples, masks) raised by
    // a control of this very popover, which stays open. It closes when we close it, and on a
    // press outside it (a mouse button is down then).
    if (m_dismissing || QGuiApplication::mouseButtons() != Qt::NoButton) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
}

void PopoverWindow::keyReleaseEvent(QKeyEvent* event) {
    if (forward(event, false)) return;
    QWidget::keyReleaseEvent(event);
}

void PopoverWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit shown();
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_closed.start();
    m_forwardedDown.clear();
    emit hidden();
}

void PopoverWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.25f);
    p.setPen(QPen(edge, 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---------------------------------------------------------------------------------------------
// MenuBarController

MenuBarController::MenuBarController(ShieldCoordinator& coordinator, WindowRouter& router, std::function<void()> quit,
                                     QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_router(router) {
    // The icon and the popover (closes on a click elsewhere).
    m_tray = new QSystemTrayIcon(this);
    m_popover = new PopoverWindow(coordinator.hotkeys());
    auto* layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content scrolls inside the popover when it is taller than the work area.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("popoverScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    // The view; its closures do nothing of the popover once the controller is gone, but
    // opening the settings still works through the router.
    QPointer<MenuBarController> self(this);
    ShieldPopoverView::Actions actions;
    WindowRouter* routerPtr = &m_router;
    actions.openSettings = [self, routerPtr](std::optional<SettingsTab> tab) {
        if (self) self->closePopoverThen(tab);
        else routerPtr->showSettings(tab);
    };
    actions.close = [self] {
        if (self) self->closePopover();
    };
    actions.quit = [self, quit] {
        if (self) self->closePopover();
        if (quit) quit();
    };
    m_view = new ShieldPopoverView(coordinator, std::move(actions));
    m_view->setAutoFillBackground(false);
    m_scroll->setWidget(m_view);
    connect(m_view, &ShieldPopoverView::contentResized, this, [this] {
        if (!isPopoverShown()) return;
        place(m_lastClick);
    });
    connect(m_popover, &PopoverWindow::shown, this, &MenuBarController::popoverShown);
    connect(m_popover, &PopoverWindow::hidden, this, &MenuBarController::popoverHidden);

    // Clicks: left and right alike.
    m_tray->setToolTip(QStringLiteral("Quillvane"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
        const bool alt = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
        statusItemClicked(alt, QCursor::pos());
    });

    // 7.
    updateIcon(false);
    m_tray->show();
}

MenuBarController::~MenuBarController() { delete m_popover; }

bool MenuBarController::isPopoverShown() const { return m_popover && m_popover->isVisible(); }

void MenuBarController::statusItemClicked(bool alt, std::optional<QPoint> at) {
    if (alt) {
        m_coordinator.toggleShield();
        return;
    }
    if (isPopoverShown()) {
        closePopover();
        return;
    }
    // The press that reached the icon already closed the popover (a click outside a popup
    // closes it before anyone else sees it): that click means "close", not "open again".
    if (m_popover->msSinceClosed() < reopenGuardMs) return;
    m_lastClick = at;
    showPopover();
    m_lastClick.reset();
}

void MenuBarController::showPopover() {
    if (isPopoverShown()) return;
    m_coordinator.refreshPermissions();
    m_view->refresh();
    place(m_lastClick);
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
}

void MenuBarController::closePopover() {
    if (isPopoverShown()) m_popover->dismiss();
}

void MenuBarController::closePopoverThen(std::optional<SettingsTab> tab) {
    closePopover();
    m_router.showSettings(tab);
}

void MenuBarController::updateIcon(bool active) {
    m_iconActive = active;
    m_tray->setIcon(ShellIcons::trayIcon(active));
    emit iconChanged(active);
}

QRect MenuBarController::popoverGeometry(const QSize& size, const QRect& iconRect, const std::optional<QPoint>& pointer,
                                         const QRect& work) {
    QRect r(QPoint(0, 0), size);
    constexpr int gap = 4;
    if (iconRect.isValid() && !iconRect.isEmpty()) {
        // Under an icon in the upper half of its display, above one in the lower half.
        const bool below = iconRect.center().y() < work.center().y();
        r.moveLeft(iconRect.center().x() - size.width() / 2);
        if (below) r.moveTop(iconRect.bottom() + 1 + gap);
        else r.moveBottom(iconRect.top() - 1 - gap);
    } else if (pointer) {
        const bool below = pointer->y() < work.center().y();
        r.moveLeft(pointer->x() - size.width() / 2);
        if (below) r.moveTop(pointer->y() + gap);
        else r.moveBottom(pointer->y() - gap);
    } else {
        r.moveTopRight(QPoint(work.right() - gap, work.top() + gap));
    }
    // Within the work area.
    if (r.right() > work.right()) r.moveRight(work.right());
    if (r.left() < work.left()) r.moveLeft(work.left());
    if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
    if (r.top() < work.top()) r.moveTop(work.top());
    return r;
}

QSize MenuBarController::popoverSize(const QSize& content, int scrollBarWidth, const QRect& work) {
    // As tall as the content, at most the work area; the content then scrolls beside a bar.
    if (content.height() <= work.height()) return content;
    return QSize(content.width() + scrollBarWidth, work.height());
}

void MenuBarController::place(std::optional<QPoint> pointer) {
    const QRect icon = m_tray->geometry();
    QScreen* screen = nullptr;
    if (icon.isValid() && !icon.isEmpty()) screen = QGuiApplication::screenAt(icon.center());
    if (!screen && pointer) screen = QGuiApplication::screenAt(*pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    const QSize content = m_view->size();
    const QSize size = popoverSize(content, m_scroll->verticalScrollBar()->sizeHint().width(), work);
    m_scroll->setVerticalScrollBarPolicy(size.height() < content.height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_popover->setFixedSize(size);
    const QRect r = popoverGeometry(size, icon, pointer, work);
    m_popover->move(r.topLeft());
}

}  // namespace qv
