#include "SpotlightEngine/PresenterOverlays.h"

#include "Platform/Panels.h"
#include "Platform/Timers.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
// The share of the gradient's extent that stays clear: the clear disc has `radius` points and
// full dimming starts at radius / 0.82.
constexpr double kClearStop = 0.82;
constexpr double kDefaultRefresh = 60;
}  // namespace

std::vector<RippleRing> Ripple::rings(bool rightClick) {
    if (rightClick) {
        const QColor amber = QColor::fromRgbF(1.0f, 0.72f, 0.22f, 0.95f);
        std::vector<RippleRing> rings;
        for (int i = 0; i < 2; ++i)
            rings.push_back(RippleRing{amber, std::nullopt, 0.3, 1.4 + 0.35 * i, 0.28 + 0.08 * i, 0.05 * i});
        return rings;
    }
    const QColor blue = QColor::fromRgbF(0.35f, 0.85f, 1.0f, 0.95f);
    return {RippleRing{blue, QColor::fromRgbF(1, 1, 1, 0.18f), 0.3, 1.5, 0.28, 0}};
}

double Ripple::easeOut(double t) {
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    // Cubic Bézier through (0,0), (0,0), (0.58,1), (1,1): find s with x(s) = t, return y(s).
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        const double x = 3 * (1 - s) * s * s * 0.58 + s * s * s;
        if (x < t) lo = s;
        else hi = s;
    }
    return 3 * (1 - s) * s * s + s * s * s;
}

PresenterOverlayView::PresenterOverlayView(platform::Timers* timers, std::function<Point()> pointer,
                                           MonotonicSource now, QWidget* parent)
    : QWidget(parent), m_timers(timers), m_pointer(std::move(pointer)), m_now(std::move(now)) {
    if (!m_now) m_now = [] { return MonotonicClock::now(); };
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

PresenterOverlayView::~PresenterOverlayView() = default;

QPointF PresenterOverlayView::toView(Point global) const {
    return QPointF(global.x - m_frame.minX(), m_frame.maxY() - global.y);
}

QRectF PresenterOverlayView::discBounds(QPointF centre) const {
    const double outer = radius / kClearStop + 2;
    return QRectF(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
}

double PresenterOverlayView::displayLinkInterval() const {
    double hz = 0;
    if (const QWidget* w = window(); w && w->windowHandle() && w->windowHandle()->screen())
        hz = w->windowHandle()->screen()->refreshRate();
    else if (QScreen* s = screen())
        hz = s->refreshRate();
    if (!(hz >= 20 && hz <= 500)) hz = kDefaultRefresh;
    return 1.0 / hz;
}

bool PresenterOverlayView::isDisplayLinkRunning() const { return m_displayLink && m_displayLink->isActive(); }

void PresenterOverlayView::updateSpotlightVisibility() {
    if (spotlightVisible) {
        updateSpotlightGeometry(true);
        update();
        if (!m_displayLink && m_timers) {
            m_displayLink = m_timers->create([this] { (void)updateSpotlightGeometry(); });
            m_displayLink->setPrecise(true);
        }
        if (m_displayLink && !m_displayLink->isActive()) m_displayLink->start(displayLinkInterval(), true);
    } else {
        if (m_displayLink) m_displayLink->stop();
        update();
    }
}

void PresenterOverlayView::applyGradientColors() {
    if (spotlightVisible) update();
}

QRegion PresenterOverlayView::updateSpotlightGeometry(bool force) {
    if (width() <= 0 || height() <= 0 || !m_pointer) return {};
    const QPointF centre = toView(m_pointer());
    if (!force && centre == m_centre) return {};
    QRegion dirty = discBounds(m_centre).toAlignedRect();
    dirty += discBounds(centre).toAlignedRect();
    m_centre = centre;
    if (!spotlightVisible) return {};
    update(dirty);
    return dirty;
}

PresenterOverlayView::RingFrame PresenterOverlayView::frameAt(const RippleRing& ring, double age) {
    const double progress = ring.duration > 0 ? (age - ring.delay) / ring.duration : 1.0;
    const double eased = Ripple::easeOut(progress);
    return RingFrame{ring.fromScale + (ring.toScale - ring.fromScale) * eased, 1.0 - eased};
}

QRectF PresenterOverlayView::ringBounds(const LiveRing& ring) const {
    const double half = ring.size / 2 * ring.look.toScale + Ripple::lineWidth * ring.look.toScale + 2;
    return QRectF(ring.centre.x() - half, ring.centre.y() - half, 2 * half, 2 * half);
}

void PresenterOverlayView::showRipple(bool rightClick, Point globalPoint, double size) {
    if (width() <= 0 || height() <= 0) return;
    const QPointF centre = toView(globalPoint);
    const MonotonicTime start = m_now();
    for (const RippleRing& look : Ripple::rings(rightClick)) {
        m_rings.push_back(LiveRing{look, centre, size, start});
        update(ringBounds(m_rings.back()).toAlignedRect());
    }
    if (!m_rippleTimer && m_timers) {
        m_rippleTimer = m_timers->create([this] { rippleTick(); });
        m_rippleTimer->setPrecise(true);
    }
    if (m_rippleTimer && !m_rippleTimer->isActive()) m_rippleTimer->start(displayLinkInterval(), true);
    if (onRingsChanged) onRingsChanged();
}

void PresenterOverlayView::rippleTick() {
    const MonotonicTime now = m_now();
    QRegion dirty;
    for (const LiveRing& r : m_rings) dirty += ringBounds(r).toAlignedRect();
    std::erase_if(m_rings, [&](const LiveRing& r) { return secondsBetween(r.start, now) >= Ripple::lifetime; });
    if (m_rings.empty() && m_rippleTimer) m_rippleTimer->stop();
    update(dirty);
    if (onRingsChanged) onRingsChanged();
}

QRegion PresenterOverlayView::ringsRegion() const {
    const MonotonicTime now = m_now();
    QRegion region;
    for (const LiveRing& r : m_rings) {
        const RingFrame f = frameAt(r.look, secondsBetween(r.start, now));
        if (f.opacity <= 0.004) continue;
        const double d = (r.size - 2 * Ripple::inset) * f.scale;
        const double pen = Ripple::lineWidth * f.scale;
        const QRectF outer(r.centre.x() - d / 2 - pen / 2 - 1, r.centre.y() - d / 2 - pen / 2 - 1, d + pen + 2, d + pen + 2);
        QRegion ring(outer.toAlignedRect(), QRegion::Ellipse);
        // The ring only, also for a filled (left-click) ring: without blending its light fill
        // would be an opaque dark disc.
        const QRectF inner = outer.adjusted(pen + 2, pen + 2, -pen - 2, -pen - 2);
        if (inner.width() > 2) ring -= QRegion(inner.toAlignedRect(), QRegion::Ellipse);
        region += ring;
    }
    return region;
}

void PresenterOverlayView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (spotlightVisible) {
        const double outer = radius / kClearStop;
        QRadialGradient g(m_centre, outer);
        const QColor clear(0, 0, 0, 0);
        const QColor dim = QColor::fromRgbF(0, 0, 0, float(std::clamp(dimOpacity, 0.0, 1.0)));
        g.setColorAt(0, clear);
        g.setColorAt(kClearStop, clear);
        g.setColorAt(1, dim);
        for (const QRect& r : event->region()) p.fillRect(r, g);
    } else {
        for (const QRect& r : event->region()) p.fillRect(r, Qt::transparent);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    const MonotonicTime now = m_now();
    for (const LiveRing& r : m_rings) {
        const RingFrame f = frameAt(r.look, secondsBetween(r.start, now));
        if (f.opacity <= 0) continue;
        const double d = (r.size - 2 * Ripple::inset) * f.scale;
        p.save();
        p.setOpacity(f.opacity);
        p.setPen(QPen(r.look.stroke, Ripple::lineWidth * f.scale));
        p.setBrush(r.look.fill ? QBrush(*r.look.fill) : QBrush(Qt::NoBrush));
        p.drawEllipse(r.centre, d / 2, d / 2);
        p.restore();
    }
    p.end();
    if (onPainted) onPainted(event->region());
}

PresenterOverlayWindow::PresenterOverlayWindow(platform::Panels* panels, platform::Timers* timers,
                                               std::function<Point()> pointer, MonotonicSource now,
                                               const Rect& displayFrame)
    : QWidget(nullptr), m_panels(panels) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_overlay = new PresenterOverlayView(timers, std::move(pointer), std::move(now), this);
    m_overlay->onRingsChanged = [this] {
        if (!m_compositing) updateShape();
    };
    if (m_panels) {
        m_panels->setUp(this, platform::PanelOptions{platform::PanelKind::overlay, platform::PanelLevel::presenter, true});
        m_panels->setClickThrough(this, true);
    }
    setDesignFrame(displayFrame);
}

PresenterOverlayWindow::~PresenterOverlayWindow() = default;

void PresenterOverlayWindow::setDesignFrame(const Rect& frame) {
    m_overlay->setDesignFrame(frame);
    if (m_panels) m_panels->setFrame(this, frame);
    else setGeometry(QRect(0, 0, int(frame.width()), int(frame.height())));
    m_overlay->setGeometry(rect());
}

void PresenterOverlayWindow::resizeEvent(QResizeEvent*) { m_overlay->setGeometry(rect()); }

void PresenterOverlayWindow::orderFront() {
    if (!isVisible()) show();
    if (m_panels) m_panels->orderFront(this);
}

void PresenterOverlayWindow::orderOut() { hide(); }

void PresenterOverlayWindow::setCompositing(bool compositing) {
    m_compositing = compositing;
    if (!m_panels) return;
    if (compositing) m_panels->clearShape(this);
    else updateShape();
}

void PresenterOverlayWindow::updateShape() {
    if (m_panels) m_panels->setShape(this, m_overlay->ringsRegion());
}

}  // namespace qv
