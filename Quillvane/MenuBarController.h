#pragma once

// The tray icon and its popover: Quillvane's one permanent presence on screen. The icon shows
// whether the shield is on (outline off, half-filled green on). A left or right click opens the
// popover, a click while it is open closes it; a click with Alt held turns the shield on or off
// without opening anything.
//
// The icon lives in the desktop's system tray (StatusNotifierItem where the desktop offers it,
// else an XEmbed tray). Without any tray the popover is still reachable: launching Quillvane
// again opens it, and so does a click on the status pill.

#include "Quillvane/GlobalHotkeyCenter.h"
#include "Quillvane/SettingsNavigation.h"

#include <QHash>

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace qv {

class ShieldCoordinator;
class ShieldPopoverView;
class WindowRouter;

// The popover's window: a frameless popup that closes on a click elsewhere or Escape. While it
// is open it holds the keyboard, so it hands Quillvane's own hot keys on itself.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    PopoverWindow(GlobalHotkeyCenter& hotkeys, QWidget* parent = nullptr);
    // Milliseconds since the popover last closed (a large number when it never did).
    qint64 msSinceClosed() const { return m_closed.isValid() ? m_closed.elapsed() : (1LL << 40); }
    // Closes it (Esc, the tray icon, a control that leaves the popover).
    void dismiss();

signals:
    void shown();
    void hidden();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool forward(QKeyEvent* event, bool pressed);
    GlobalHotkeyCenter& m_hotkeys;
    QElapsedTimer m_closed;
    bool m_dismissing = false;
    QHash<int, GlobalHotkeyCenter::Action> m_forwardedDown;  // scan code -> action
};

class MenuBarController : public QObject {
    Q_OBJECT
public:
    // A click that lands this soon after the popover closed is the click that closed it.
    static constexpr int reopenGuardMs = 300;

    MenuBarController(ShieldCoordinator& coordinator, WindowRouter& router, std::function<void()> quit,
                      QObject* parent = nullptr);
    ~MenuBarController() override;

    // Opens the popover near the tray icon (else near the pointer, else at the top right of the
    // primary display's work area); nothing when it is open already.
    void showPopover();
    void closePopover();
    // Closes the popover, then opens the settings window (at `tab` when given).
    void closePopoverThen(std::optional<SettingsTab> tab);
    void updateIcon(bool active);

    // A click on the icon: `alt` for a click with Alt held; `at` where the pointer was.
    void statusItemClicked(bool alt, std::optional<QPoint> at = std::nullopt);

    bool isPopoverShown() const;
    PopoverWindow* popover() const { return m_popover; }
    ShieldPopoverView* popoverView() const { return m_view; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool isIconActive() const { return m_iconActive; }

    // Where the popover goes: under (or above) the icon within the work area of its display,
    // else by the pointer, else at the top right of the primary work area.
    static QRect popoverGeometry(const QSize& size, const QRect& iconRect, const std::optional<QPoint>& pointer,
                                 const QRect& workArea);
    // The popover's size for content of `content` size: the content's, or the work area's height
    // with room for a scroll bar when the content is taller.
    static QSize popoverSize(const QSize& content, int scrollBarWidth, const QRect& workArea);

signals:
    void popoverShown();
    void popoverHidden();
    void iconChanged(bool active);

private:
    void place(std::optional<QPoint> pointer);

    ShieldCoordinator& m_coordinator;
    WindowRouter& m_router;
    QSystemTrayIcon* m_tray = nullptr;
    PopoverWindow* m_popover = nullptr;
    QScrollArea* m_scroll = nullptr;
    ShieldPopoverView* m_view = nullptr;
    bool m_iconActive = false;
    std::optional<QPoint> m_lastClick;
};

}  // namespace qv
