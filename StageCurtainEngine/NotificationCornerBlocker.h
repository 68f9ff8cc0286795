#pragma once

// A small dark panel over the top-right corner of the primary display that reads "Notifications
// shielded", so that a notification banner arriving during a screen share is hidden behind it.
// It floats above the user's windows and above banner windows mapped later, follows changes of
// the displays, and swallows clicks. It is opaque (a banner under it cannot be read from any
// capture), and grows downward and leftward, within the top-right quarter of the display, to
// cover every notification window mapped there, shrinking back when they go. With the Alt peek turned on, holding Alt with the pointer over
// the panel lets the presenter look underneath: the panel turns almost transparent (with a
// compositing manager) or steps aside until Alt is released or the pointer leaves (without one).
// Main thread only.

#include "Platform/PlatformServices.h"
#include "QuillvaneModels/Geometry.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace qv {

// The panel itself: rounded, dark, a crossed-out bell and the caption. Clicks end here.
class CornerBlockerView final : public QWidget {
    Q_OBJECT
public:
    CornerBlockerView();
    bool optionPeekEnabled = false;
    QString caption() const;
    // Where the bell and the caption sit (points): centred together in the panel's own corner,
    // the top-right 360 × 110 of the view, however far the panel has grown.
    QRectF iconRect() const;
    QRectF labelRect() const;

signals:
    void pointerEntered();
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class NotificationCornerBlocker final : public QObject {
    Q_OBJECT
public:
    // Uses screens, panels, timers and pointer of the bundle.
    explicit NotificationCornerBlocker(const platform::PlatformServices& services, QObject* parent = nullptr);
    ~NotificationCornerBlocker() override;

    static constexpr double width = 360;
    static constexpr double height = 110;
    static constexpr int level = 999;
    static constexpr double peekInterval = 0.1;
    static constexpr double peekAlpha = 0.15;

    // The panel's frame on a display: 6 points from the right edge, 4 below the top of the work
    // area (or of the display, whichever is lower).
    static Rect frameFor(const platform::DisplayInfo& display);
    // The panel's frame over the given notification windows: frameFor() united with each
    // window's part in the display's top-right quarter (with a small margin, kept inside that
    // quarter). Windows elsewhere change nothing.
    static Rect coverFor(const platform::DisplayInfo& display, const QList<Rect>& notificationWindows);
    static constexpr double coverMargin = 8;

    // Places the panel on the primary display, opaque from its first frame (no fade), and
    // follows display changes. Nothing when there is no display.
    void show();
    // Takes the panel off the screen at once, ends any peek and stops following the displays.
    void hide();

    bool isVisible() const { return m_isVisible; }
    bool optionPeekEnabled() const { return m_optionPeekEnabled; }
    void setOptionPeekEnabled(bool enabled);

    // For the owner's checks and tests.
    CornerBlockerView* window() const { return m_window; }
    bool isPeekTimerRunning() const;
    // True while the peek has taken the panel off the screen (no compositing manager).
    bool isSteppedAside() const { return m_steppedAside; }

private:
    void ensureWindow();
    void reposition();
    Rect currentFrame() const;
    void pointerEntered();
    void pointerExited();
    void peekTick();

    platform::PlatformServices m_services;
    bool m_isVisible = false;
    bool m_optionPeekEnabled = false;
    QPointer<CornerBlockerView> m_window;
    std::unique_ptr<platform::Timer> m_peekTimer;
    QMetaObject::Connection m_screenObserver;
    QMetaObject::Connection m_notificationObserver;
    bool m_steppedAside = false;
};

}  // namespace qv
