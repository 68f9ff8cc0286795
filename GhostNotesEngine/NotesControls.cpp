#include "GhostNotesEngine/NotesControls.h"

#include "GhostNotesEngine/NotesIcons.h"
#include "GhostNotesEngine/NotesStyle.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

namespace qv {

IconButton::IconButton(const QString& iconName, const QString& help, QWidget* parent)
    : QAbstractButton(parent), m_icon(iconName), m_colour(NotesStyle::white(0.75)) {
    setToolTip(help);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
}

void IconButton::setIconName(const QString& name) {
    if (name == m_icon) return;
    m_icon = name;
    update();
}

void IconButton::setIconColour(const QColor& colour) {
    m_colour = colour;
    update();
}

void IconButton::setIconSide(double side) {
    m_iconSide = side;
    update();
}

void IconButton::setFrameSide(int side) {
    m_frame = side;
    setFixedSize(sizeHint());
}

QSize IconButton::sizeHint() const { return QSize(m_frame, m_frame); }

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor c = m_colour;
    if (isDown()) c.setAlphaF(std::min(1.0f, c.alphaF() + 0.25f));
    NotesIcons::paint(p, m_icon, QRectF(rect()).adjusted((width() - m_iconSide) / 2, (height() - m_iconSide) / 2,
                                                         -(width() - m_iconSide) / 2, -(height() - m_iconSide) / 2),
                      c);
}

StatusDot::StatusDot(QWidget* parent) : QAbstractButton(parent), m_colour(colourFor(std::nullopt)) {
    setFixedSize(16, 16);
    setFocusPolicy(Qt::NoFocus);
    m_spin = new QTimer(this);
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

QColor StatusDot::colourFor(const std::optional<StealthProbeReport>& report) {
    if (!report) return NotesStyle::white(0.45);
    switch (report->status) {
    case StealthProbeStatus::unknown: return NotesStyle::white(0.45);
    case StealthProbeStatus::hiddenInFullDisplayCapture: return NotesStyle::green();
    case StealthProbeStatus::visibleInFullDisplayCapture: return NotesStyle::orange();
    case StealthProbeStatus::permissionRequired:
    case StealthProbeStatus::failed: return NotesStyle::gray();
    }
    return NotesStyle::white(0.45);
}

void StatusDot::setState(bool probing, const std::optional<StealthProbeReport>& report) {
    m_probing = probing;
    m_colour = colourFor(report);
    if (probing && !m_spin->isActive()) m_spin->start();
    if (!probing) m_spin->stop();
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    if (m_probing) {
        // A small indeterminate indicator: twelve spokes fading around the circle.
        for (int i = 0; i < 12; ++i) {
            p.save();
            p.translate(c);
            p.rotate(m_angle + i * 30);
            p.setPen(QPen(NotesStyle::white(0.15 + 0.7 * i / 11.0), 1.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -3.2), QPointF(0, -6));
            p.restore();
        }
        return;
    }
    // The glow: the dot's colour at 0.7, fading out over 3 points around the circle.
    QRadialGradient glow(c, 4.5 + 3);
    const double inner = 4.5 / 7.5;
    glow.setColorAt(0, NotesStyle::withAlpha(m_colour, 0.7 * m_colour.alphaF()));
    glow.setColorAt(inner, NotesStyle::withAlpha(m_colour, 0.7 * m_colour.alphaF()));
    glow.setColorAt(1, NotesStyle::withAlpha(m_colour, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 7.5, 7.5);
    p.setBrush(m_colour);
    p.drawEllipse(c, 4.5, 4.5);
}

}  // namespace qv
