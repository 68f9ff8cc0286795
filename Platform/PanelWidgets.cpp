#include "Platform/PanelWidgets.h"

#include <QWidget>
#include <QWindow>

namespace qv::platform {

void applyPanelWidgetFlags(QWidget* panel, const PanelOptions& options) {
    if (!panel) return;
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                            Qt::NoDropShadowWindowHint;
    if (options.kind == PanelKind::curtain)
        flags |= Qt::WindowStaysOnBottomHint;
    else
        flags |= Qt::X11BypassWindowManagerHint;
    if (panel->windowFlags() != flags) {
        const bool wasVisible = panel->isVisible();
        panel->setWindowFlags(flags);
        if (wasVisible) panel->show();
    }
    panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
    panel->setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
    // Qt shows help texts (tooltips) only in the active window, which a panel never is: its
    // icon buttons say what they do on hover all the same.
    panel->setAttribute(Qt::WA_AlwaysShowToolTips, true);
    if (options.translucent && !panel->testAttribute(Qt::WA_TranslucentBackground)) {
        panel->setAttribute(Qt::WA_TranslucentBackground, true);
        panel->setAutoFillBackground(false);
    }
}

void setPanelWidgetAcceptsFocus(QWidget* panel, bool accepts) {
    if (!panel) return;
    panel->setAttribute(Qt::WA_X11DoNotAcceptFocus, !accepts);
    panel->setAttribute(Qt::WA_ShowWithoutActivating, !accepts);
    // QWindow::setFlags updates a live native window in place (WM_HINTS input) without
    // re-creating it, unlike QWidget::setWindowFlags, which hides the widget.
    if (QWindow* w = panel->windowHandle()) {
        w->setFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
    }
    panel->overrideWindowFlags(accepts ? (panel->windowFlags() & ~Qt::WindowDoesNotAcceptFocus)
                                       : (panel->windowFlags() | Qt::WindowDoesNotAcceptFocus));
}

}  // namespace qv::platform
