#include "Quillvane/ShieldOverlays.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

constexpr double kBorderWidth = 6;
constexpr double kCornerRadius = 10;
constexpr double kGlowRadius = 14;

}  // namespace

EdgeFlashView::EdgeFlashView(QColor colour, bool glow, QSize displaySize, QPoint offset, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_glow(glow), m_displaySize(displaySize), m_offset(offset) {
    setAttribute(Qt::WA_NoSystemBackground);
}

double EdgeFlashView::stripDepth(bool glow) { return glow ? kBorderWidth + kGlowRadius : kBorderWidth; }

void EdgeFlashView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), m_glow ? QColor(Qt::transparent) : m_colour);
    if (!m_glow) return;  // the strip is the solid border
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // This strip's part of the display's border: the glow fading inwards over the shadow radius.
    p.translate(-m_offset);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(m_displaySize))
                         .adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2);
    for (int i = int(kGlowRadius); i >= 1; --i) {
        QColor c = m_colour;
        c.setAlphaF(float(0.9 * 0.35 * (1.0 - double(i) / (kGlowRadius + 1))));
        p.setPen(QPen(c, kBorderWidth + 2 * i));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
    }
    p.setPen(QPen(m_colour, kBorderWidth));
    p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
}

ShieldEdgeFlash::ShieldEdgeFlash(platform::Panels* panels, platform::Screens* screens, platform::Timers* timers)
    : m_panels(panels), m_screens(screens), m_timers(timers) {}

ShieldEdgeFlash::~ShieldEdgeFlash() = default;

std::vector<EdgeFlashView*> ShieldEdgeFlash::windows() const {
    std::vector<EdgeFlashView*> out;
    for (const auto& w : m_windows) out.push_back(w.get());
    return out;
}

void ShieldEdgeFlash::dismissWindows() {
    for (auto& w : m_windows) w->hide();
    m_windows.clear();
}

void ShieldEdgeFlash::flash(bool turningOff) {
    const std::int64_t generation = ++m_generation;
    dismissWindows();
    const QColor colour = turningOff ? ShieldColor::amber : ShieldColor::green;
    const bool compositing = m_panels->isCompositing();
    const double t = EdgeFlashView::stripDepth(compositing);
    for (const platform::DisplayInfo& display : m_screens->displays()) {
        const Rect& f = display.frame;
        const QSize size(int(std::lround(f.width())), int(std::lround(f.height())));
        const int depth = int(std::lround(t));
        // Top, bottom, left and right, each with where it lies in the display (y down).
        const struct {
            Rect frame;
            QPoint offset;
        } strips[] = {
            {Rect(f.minX(), f.maxY() - t, f.width(), t), QPoint(0, 0)},
            {Rect(f.minX(), f.minY(), f.width(), t), QPoint(0, size.height() - depth)},
            {Rect(f.minX(), f.minY() + t, t, f.height() - 2 * t), QPoint(0, depth)},
            {Rect(f.maxX() - t, f.minY() + t, t, f.height() - 2 * t), QPoint(size.width() - depth, depth)},
        };
        for (const auto& strip : strips) {
            auto view = std::make_unique<EdgeFlashView>(colour, compositing, size, strip.offset);
            m_panels->setUp(view.get(), platform::PanelOptions{platform::PanelKind::overlay,
                                                               platform::PanelLevel::edgeFlash, compositing});
            m_panels->setFrame(view.get(), strip.frame);
            m_panels->setClickThrough(view.get(), true);
            if (compositing) m_panels->setOpacity(view.get(), 0);
            view->show();
            m_windows.push_back(std::move(view));
        }
    }
    m_steps = 0;
    m_timer = m_timers->create([this, generation] { step(generation); });
    m_timer->setPrecise(true);
    m_timer->start(stepSeconds, true);
    std::weak_ptr<bool> alive = m_alive;
    m_timers->singleShot(fadeInSeconds + fadeOutSeconds, [this, alive, generation] {
        // A newer flash owns the panels now.
        if (alive.expired() || generation != m_generation) return;
        m_timer->stop();
        dismissWindows();
    });
}

void ShieldEdgeFlash::step(std::int64_t generation) {
    if (generation != m_generation) return;
    const double t = ++m_steps * stepSeconds;
    if (!m_panels->isCompositing()) return;  // solid until the end
    const double alpha = t < fadeInSeconds ? t / fadeInSeconds : 1.0 - (t - fadeInSeconds) / fadeOutSeconds;
    for (auto& w : m_windows) m_panels->setOpacity(w.get(), std::clamp(alpha, 0.0, 1.0));
}

StatusPillView::StatusPillView(QWidget* parent) : QWidget(parent), m_label(new QLabel(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12 + 8 + 8, 0, 12, 0);
    layout->setSpacing(0);
    QFont f = m_label->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    m_label->setFont(f);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(pal);
    m_label->setTextFormat(Qt::PlainText);
    // The pill sizes itself to the text; the label's own minimum (its previous text) must not
    // hold the window wider than that.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_label);
}

void StatusPillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 1));
    p.setBrush(QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.82f));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(ShieldColor::green);
    p.drawEllipse(QRectF(12, height() / 2.0 - 4, 8, 8));
}

void StatusPillView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

ShieldStatusPill::ShieldStatusPill(platform::Panels* panels, platform::Screens* screens)
    : m_panels(panels), m_screens(screens) {}

ShieldStatusPill::~ShieldStatusPill() = default;

void ShieldStatusPill::show(const QString& text, std::function<void()> onClick) {
    m_onClick = std::move(onClick);
    if (!m_window) {
        m_window = std::make_unique<StatusPillView>();
        const bool compositing = m_panels->isCompositing();
        m_panels->setUp(m_window.get(),
                        platform::PanelOptions{platform::PanelKind::overlay, platform::PanelLevel::statusPill, compositing});
        // Asked for, but X11 cannot keep any window out of another program's capture.
        m_panels->setExcludedFromCapture(m_window.get(), true);
        m_window->onClick = [this] {
            if (m_onClick) m_onClick();
        };
    }
    QLabel* label = m_window->label();
    // The natural width unrounded: a width rounded down is a fraction short of the text, and
    // eliding against it cuts a text that fits.
    const QFontMetricsF metrics(label->font());
    const double natural = std::ceil(metrics.horizontalAdvance(text));
    const std::optional<platform::DisplayInfo> screen = m_screens->primary();
    if (!screen) return;
    const double width = std::min(std::max(minimumWidth, natural + 40), maximumWidth);
    // Only too long for the widest pill: the label ends in an ellipsis.
    label->setText(natural + 40 <= maximumWidth ? text : metrics.elidedText(text, Qt::ElideRight, width - 40));
    const Rect& f = screen->frame;
    const Rect& visible = screen->visibleFrame;
    const Rect frame(f.origin.x + f.size.width / 2 - width / 2,
                     visible.origin.y + visible.size.height - topMargin - height, width, height);
    m_panels->setFrame(m_window.get(), frame);
    if (!m_panels->isCompositing()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width, height), height / 2, height / 2);
        m_panels->setShape(m_window.get(), QRegion(path.toFillPolygon().toPolygon()));
    }
    m_window->show();
    m_window->update();
    m_panels->orderFront(m_window.get());
}

}  // namespace qv
