#include "StageCurtainEngine/NotificationCornerBlocker.h"

#include "QuillvaneModels/L10n.h"
#include "StageCurtainEngine/StageCurtainWindow.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qv {

namespace {

constexpr double kCornerRadius = 16;

QColor plateColour() { return QColor(36, 36, 42); }

QFont captionFont() {
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
}

// A bell with a stroke through it, drawn in an 18 × 18 box.
void drawCrossedBell(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 18.0, box.height() / 18.0);
    QPainterPath bell;
    bell.moveTo(9, 2);
    bell.cubicTo(12.6, 2, 14, 4.8, 14, 8);
    bell.lineTo(14, 11.2);
    bell.lineTo(15.6, 13.2);
    bell.lineTo(2.4, 13.2);
    bell.lineTo(4, 11.2);
    bell.lineTo(4, 8);
    bell.cubicTo(4, 4.8, 5.4, 2, 9, 2);
    bell.closeSubpath();
    bell.addEllipse(QPointF(9, 15), 1.9, 1.6);
    // Cut a gap along the stroke so the stroke reads apart from the bell.
    QPainterPath gap;
    gap.moveTo(2.2, 1.2);
    gap.lineTo(17.6, 16.6);
    QPainterPathStroker stroker;
    stroker.setWidth(3.6);
    stroker.setCapStyle(Qt::RoundCap);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(bell.subtracted(stroker.createStroke(gap)), colour);
    p.setPen(QPen(colour, 1.7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.6, 1.8), QPointF(15.6, 14.8));
    p.restore();
}

}  // namespace

// ---- the panel --------------------------------------------------------------------------

CornerBlockerView::CornerBlockerView() : QWidget(nullptr) {
    setObjectName(QStringLiteral("NotificationCornerPanel"));
    setWindowTitle(QStringLiteral("Quillvane notification shield"));
    setAttribute(Qt::WA_Hover, false);
}

QString CornerBlockerView::caption() const { return L("Notifications shielded"); }

namespace {
// The panel's own corner inside a view that may have grown leftward and downward.
QRectF cornerArea(const QWidget& view) {
    const double w = std::min<double>(view.width(), NotificationCornerBlocker::width);
    const double h = std::min<double>(view.height(), NotificationCornerBlocker::height);
    return QRectF(view.width() - w, 0, w, h);
}
}  // namespace

QRectF CornerBlockerView::labelRect() const {
    const QFontMetricsF fm(captionFont());
    const QSizeF label(fm.horizontalAdvance(caption()), fm.height());
    const QRectF area = cornerArea(*this);
    const double contentWidth = label.width() + 24;
    const double iconX = area.left() + (area.width() - contentWidth) * 0.5;
    return QRectF(iconX + 24, area.top() + (area.height() - label.height()) * 0.5, label.width(), label.height());
}

QRectF CornerBlockerView::iconRect() const {
    const QFontMetricsF fm(captionFont());
    const QRectF area = cornerArea(*this);
    const double contentWidth = fm.horizontalAdvance(caption()) + 24;
    return QRectF(area.left() + (area.width() - contentWidth) * 0.5, area.top() + (area.height() - 18) * 0.5, 18, 18);
}

void CornerBlockerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A dark opaque plate (nothing under it shows through, with or without a compositing
    // manager): deep grey, a faint lighter top, a hairline edge. Outside the rounded outline the
    // window's shape cuts the corners away.
    p.fillRect(rect(), plateColour());
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    QLinearGradient g(0, 0, 0, std::max(height(), 1));
    g.setColorAt(0, QColor(58, 58, 64));
    g.setColorAt(std::min(1.0, NotificationCornerBlocker::height / std::max(1.0, double(height()))), plateColour());
    g.setColorAt(1, plateColour());
    p.fillPath(plate, g);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
    p.drawPath(QPainterPath(plate).translated(0, 0));
    drawCrossedBell(p, iconRect(), QColor(255, 255, 255, int(0.75 * 255)));
    p.setFont(captionFont());
    p.setPen(QColor(255, 255, 255, int(0.85 * 255)));
    p.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter, caption());
}

void CornerBlockerView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CornerBlockerView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CornerBlockerView::enterEvent(QEnterEvent*) { emit pointerEntered(); }
void CornerBlockerView::leaveEvent(QEvent*) { emit pointerLeft(); }

// ---- the blocker ------------------------------------------------------------------------

NotificationCornerBlocker::NotificationCornerBlocker(const platform::PlatformServices& services, QObject* parent)
    : QObject(parent), m_services(services) {
    m_peekTimer = m_services.timers->create([this] { peekTick(); });
}

NotificationCornerBlocker::~NotificationCornerBlocker() { delete m_window.data(); }

Rect NotificationCornerBlocker::frameFor(const platform::DisplayInfo& display) {
    const double x = display.frame.maxX() - width - 6;
    const double y = std::min(display.frame.maxY(), display.visibleFrame.maxY()) - height - 4;
    return Rect{x, y, width, height};
}

Rect NotificationCornerBlocker::coverFor(const platform::DisplayInfo& display, const QList<Rect>& notificationWindows) {
    const Rect& f = display.frame;
    const Rect quarter(f.midX(), f.midY(), f.maxX() - f.midX(), f.maxY() - f.midY());
    Rect cover = frameFor(display);
    for (const Rect& n : notificationWindows) {
        const Rect part = n.intersected(quarter);
        if (part.isEmpty()) continue;
        cover = cover.united(part.outset(coverMargin, coverMargin).intersected(quarter));
    }
    return cover;
}

void NotificationCornerBlocker::setOptionPeekEnabled(bool enabled) {
    m_optionPeekEnabled = enabled;
    if (m_window) m_window->optionPeekEnabled = enabled;
}

bool NotificationCornerBlocker::isPeekTimerRunning() const { return m_peekTimer->isActive(); }

void NotificationCornerBlocker::ensureWindow() {
    if (m_window) return;
    m_window = new CornerBlockerView;
    platform::PanelOptions options;
    options.kind = platform::PanelKind::notificationCorner;
    options.level = level;
    m_services.panels->setUp(m_window, options);
    // The server fills the panel with its plate colour as it maps it, before it is painted.
    m_services.panels->setFirstFrameColour(m_window, plateColour());
    connect(m_window, &CornerBlockerView::pointerEntered, this, &NotificationCornerBlocker::pointerEntered);
    connect(m_window, &CornerBlockerView::pointerLeft, this, [this] {
        // Stepping aside unmaps the panel, which the window system reports as the pointer
        // leaving; the peek's own poll notices a real exit.
        if (!m_steppedAside) pointerExited();
    });
}

void NotificationCornerBlocker::reposition() {
    const auto primary = m_services.screens->primary();
    if (!primary || !m_window) return;
    const Rect cover = coverFor(*primary, m_services.panels->notificationWindows());
    if (m_services.panels->frame(m_window) == cover && m_services.panels->shape(m_window)) return;
    m_services.panels->setFrame(m_window, cover);
    // The rounded outline as the window's shape: the corners stay clear with or without a
    // compositing manager.
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, cover.width(), cover.height()), kCornerRadius, kCornerRadius);
    m_services.panels->setShape(m_window, QRegion(plate.toFillPolygon().toPolygon()));
    m_window->update();
}

Rect NotificationCornerBlocker::currentFrame() const {
    const auto primary = m_services.screens->primary();
    if (!primary) return Rect::null();
    return coverFor(*primary, m_services.panels->notificationWindows());
}

void NotificationCornerBlocker::show() {
    if (!m_services.screens->primary()) return;
    ensureWindow();
    m_window->optionPeekEnabled = m_optionPeekEnabled;
    reposition();
    m_steppedAside = false;
    // Opaque from its first frame: a banner already in the corner must not show through a panel
    // that is still fading in (a fade driven by a busy event loop lasted half a second).
    m_services.panels->setOpacity(m_window, 1);
    m_window->show();
    m_services.panels->orderFront(m_window);
    m_isVisible = true;
    if (!m_screenObserver) {
        m_screenObserver = connect(m_services.screens.get(), &platform::Screens::changed, this, [this] {
            if (!m_isVisible || !m_window || !m_services.screens->primary()) return;
            reposition();
        });
    }
    if (!m_notificationObserver) {
        // A banner appears, grows, moves or goes: the panel follows it at once, no fade.
        m_notificationObserver =
            connect(m_services.panels.get(), &platform::Panels::notificationWindowsChanged, this, [this] {
                if (m_isVisible && m_window) reposition();
            });
    }
}

void NotificationCornerBlocker::hide() {
    m_isVisible = false;
    if (m_screenObserver) {
        disconnect(m_screenObserver);
        m_screenObserver = {};
    }
    if (m_notificationObserver) {
        disconnect(m_notificationObserver);
        m_notificationObserver = {};
    }
    // End a peek here: no pointer exit comes to a panel that is taken away, and a timer left
    // running would make the next shown panel see-through whenever Alt is held anywhere.
    m_peekTimer->stop();
    m_steppedAside = false;
    if (m_window) {
        m_services.panels->setOpacity(m_window, 1);
        m_window->hide();
    }
}

void NotificationCornerBlocker::pointerEntered() {
    if (!m_window || !m_window->optionPeekEnabled) return;
    m_peekTimer->start(peekInterval, true);
}

void NotificationCornerBlocker::pointerExited() {
    m_peekTimer->stop();
    if (!m_window) return;
    m_services.panels->setOpacity(m_window, 1);
    if (m_steppedAside) {
        m_steppedAside = false;
        if (m_isVisible) {
            m_window->show();
            m_services.panels->orderFront(m_window);
        }
    }
}

void NotificationCornerBlocker::peekTick() {
    if (!m_window) return;
    // The pointer's own position decides "over the panel": a panel that stepped aside gets no
    // exit event.
    if (!m_services.screens->primary() || !currentFrame().contains(m_services.pointer->position())) {
        pointerExited();
        return;
    }
    const bool alt = m_services.pointer->currentModifiers().alt;
    if (m_services.panels->isCompositing()) {
        if (m_steppedAside) {  // a compositing manager started during the peek
            m_steppedAside = false;
            m_window->show();
            m_services.panels->orderFront(m_window);
        }
        m_services.panels->setOpacity(m_window, alt ? peekAlpha : 1.0);
        return;
    }
    if (alt && !m_steppedAside) {
        m_steppedAside = true;
        m_window->hide();
    } else if (!alt && m_steppedAside) {
        m_steppedAside = false;
        m_window->show();
        m_services.panels->orderFront(m_window);
    }
}

}  // namespace qv
