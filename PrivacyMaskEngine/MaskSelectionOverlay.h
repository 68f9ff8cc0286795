#pragma once

// Drawing a new mask: a dimmed, click-catching panel over every display (level 1001) on which
// the user drags a rectangle. Hands back the rectangle in global design coordinates, or nothing
// on Esc, a right-click, or a rectangle under 8 pt either way.
//
// With a compositing manager the panels are translucent; without one they are opaque and show
// their display frozen as it was when drawing began, under the same dim. The keyboard is grabbed
// on the panel under the pointer, retried every 50 ms for 1 s while the hot key's own grab lasts;
// should it never succeed, drawing still works with the mouse (a right-click cancels).
//
// The panels ask to be left out of screen capture, which X11 cannot honour: they show in shares
// and recordings (see docs/masks.md). At most one overlay runs at a time. Main thread only.

#include "Platform/PlatformServices.h"
#include "QuillvaneModels/Geometry.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

// One display's drawing surface. Coordinates of the selection are the view's own, with the
// origin at its bottom left, y up, in points.
class SelectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 10;

    explicit SelectionView(QWidget* parent = nullptr);

    std::function<void(std::optional<Rect>)> onFinish;
    std::optional<Point> start;
    std::optional<Point> current;

    // The frozen picture of the display drawn under the dim (no compositing manager).
    void setFrozenBackdrop(const QImage& image) { m_frozen = image; update(); }
    // The selection (bottom-left view coordinates), when a drag is under way.
    std::optional<Rect> selection() const;
    // Where the size label's pill and the hint's pill go (widget coordinates, top-left).
    QRectF sizeLabelRect() const;
    QRectF hintRect() const;
    QString sizeText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    Point toView(QPointF widgetPoint) const;
    QImage m_frozen;
};

class SelectionWindow : public QWidget {
    Q_OBJECT
public:
    explicit SelectionWindow(SelectionView* view);
    SelectionView* view() const { return m_view; }

private:
    SelectionView* m_view;
};

class MaskSelectionOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumSide = 8;
    static constexpr double grabRetryInterval = 0.05;
    static constexpr int grabAttempts = 20;  // 1 s

    using Completion = std::function<void(std::optional<Rect>)>;

    // Ends a running overlay with nothing, then shows a new one. Needs screens, panels, timers
    // and pointer; capture for the frozen picture without a compositing manager.
    static void begin(const platform::PlatformServices& services, Completion completion);
    static bool isActive();
    static MaskSelectionOverlay* current();

    const QList<SelectionWindow*>& windows() const { return m_windows; }
    bool hasKeyboard() const { return m_hasKeyboard; }
    // Ends the overlay with the rectangle (or nothing); later ends are ignored.
    void finish(std::optional<Rect> rect);

    ~MaskSelectionOverlay() override;

private:
    MaskSelectionOverlay(platform::PlatformServices services, Completion completion);
    void startOverlay();
    void tryGrabKeyboard();
    bool eventFilter(QObject* watched, QEvent* event) override;

    platform::PlatformServices m_services;
    Completion m_completion;
    bool m_finished = false;
    QList<SelectionWindow*> m_windows;
    QPointer<SelectionWindow> m_keyWindow;
    std::unique_ptr<platform::Timer> m_grabTimer;
    int m_grabAttemptsLeft = 0;
    bool m_hasKeyboard = false;

    static MaskSelectionOverlay* s_current;
};

}  // namespace qv
