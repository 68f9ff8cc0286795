#pragma once

// The per-display overlay of the presenter toolkit: a click-through window over the whole display
// whose view draws the spotlight (the display dimmed except a clear disc around the pointer) and
// click ripples (rings that grow and fade where a click landed).
//
// Coordinates: the controller hands global design points (origin at the bottom left of the
// primary display, y up); the view turns them into its own top-left points.

#include "SpotlightEngine/KeystrokeHistory.h"
#include "QuillvaneModels/Geometry.h"

#include <QColor>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

namespace platform {
class Panels;
class Timer;
class Timers;
}  // namespace platform

// One ring of a click ripple: how it looks and moves. A left click has one ring, a right click two.
struct RippleRing {
    QColor stroke;
    std::optional<QColor> fill;
    double fromScale = 0.3;
    double toScale = 1.5;
    double duration = 0.28;  // seconds
    double delay = 0;        // seconds after the click
    friend bool operator==(const RippleRing&, const RippleRing&) = default;
};

namespace Ripple {
inline constexpr double lineWidth = 3;
inline constexpr double inset = 2;       // the ring is the circle inscribed in size − 2 × inset
inline constexpr double lifetime = 0.5;  // a ring is removed this long after its click
std::vector<RippleRing> rings(bool rightClick);
// Ease-out (the cubic Bézier 0, 0, 0.58, 1) of a progress in 0 … 1.
double easeOut(double t);
}  // namespace Ripple

class PresenterOverlayView : public QWidget {
    Q_OBJECT
public:
    // `pointer`: the pointer in global design coordinates. `now`: the animation clock.
    PresenterOverlayView(platform::Timers* timers, std::function<Point()> pointer, MonotonicSource now,
                         QWidget* parent = nullptr);
    ~PresenterOverlayView() override;

    // Set by the controller; setting a field alone redraws nothing.
    bool spotlightVisible = false;
    double radius = 110;
    double dimOpacity = 0.58;

    // The window's frame in global design coordinates (for turning points into the view's own).
    void setDesignFrame(const Rect& frame) { m_frame = frame; }
    Rect designFrame() const { return m_frame; }

    // Shows or hides the spotlight and starts or stops the display link.
    void updateSpotlightVisibility();
    // Takes the new dimming opacity (repaints the dimmed area).
    void applyGradientColors();
    // Centres the spotlight on the pointer; repaints only the old and new disc bounds, and only
    // when the pointer moved (or `force`). Returns the region it asked to repaint.
    QRegion updateSpotlightGeometry(bool force = false);
    // Adds the rings of one click at a global design point.
    void showRipple(bool rightClick, Point globalPoint, double size);

    bool isDisplayLinkRunning() const;
    double displayLinkInterval() const;
    // The spotlight centre in the view's own top-left points.
    QPointF spotlightCentre() const { return m_centre; }
    // The square the spotlight's soft edge stays within, in view points.
    QRectF discBounds(QPointF centre) const;
    int ringCount() const { return int(m_rings.size()); }
    // The rings as drawn now (for the window's shape without a compositing manager).
    QRegion ringsRegion() const;

    // After every change of the rings (added, animated, removed).
    std::function<void()> onRingsChanged;
    // After every paint with the region painted (bench and tests).
    std::function<void(const QRegion&)> onPainted;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct LiveRing {
        RippleRing look;
        QPointF centre;  // view points
        double size = 44;
        MonotonicTime start;
    };
    struct RingFrame {
        double scale;
        double opacity;
    };
    static RingFrame frameAt(const RippleRing& ring, double age);
    QRectF ringBounds(const LiveRing& ring) const;
    void rippleTick();
    QPointF toView(Point global) const;

    platform::Timers* m_timers;
    std::function<Point()> m_pointer;
    MonotonicSource m_now;
    Rect m_frame;
    QPointF m_centre{-1e6, -1e6};
    std::unique_ptr<platform::Timer> m_displayLink;
    std::unique_ptr<platform::Timer> m_rippleTimer;
    std::vector<LiveRing> m_rings;
};

// The overlay window of one display: override-redirect, translucent, click-through, never
// focused, at the presenter level of our panels.
class PresenterOverlayWindow : public QWidget {
    Q_OBJECT
public:
    PresenterOverlayWindow(platform::Panels* panels, platform::Timers* timers, std::function<Point()> pointer,
                           MonotonicSource now, const Rect& displayFrame);
    ~PresenterOverlayWindow() override;

    PresenterOverlayView* overlay() const { return m_overlay; }
    void setDesignFrame(const Rect& frame);
    void orderFront();
    void orderOut();
    // Without a compositing manager the window shows only its rings (a shape), since an
    // unblended translucent window is solid black.
    void setCompositing(bool compositing);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();

    platform::Panels* m_panels;
    PresenterOverlayView* m_overlay;
    bool m_compositing = true;
};

}  // namespace qv
