#include "SpotlightEngine/KeystrokeHUD.h"

#include "Platform/Panels.h"
#include "Platform/Screens.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qv {

namespace {
constexpr double kSpacing = 10;
constexpr double kBottomInset = 8;
constexpr double kPadX = 18;
constexpr double kPadY = 10;
constexpr double kCorner = 14;
constexpr int kAnimationMs = 150;
}  // namespace

void KeystrokeHUDModel::setEntries(const std::vector<KeystrokeHistory::Entry>& entries) {
    if (entries == m_entries) return;
    m_entries = entries;
    emit entriesChanged();
}

QFont KeystrokeHUDView::capsuleFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(26);
    f.setWeight(QFont::DemiBold);
    return f;
}

KeystrokeHUDView::KeystrokeHUDView(KeystrokeHUDModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kAnimationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_from.clear();
        m_leaving.clear();
        update();
    });
    connect(m_model, &KeystrokeHUDModel::entriesChanged, this, &KeystrokeHUDView::modelChanged);
}

QList<QRectF> KeystrokeHUDView::layoutFor(const std::vector<KeystrokeHistory::Entry>& entries) const {
    const QFontMetricsF fm(capsuleFont());
    QList<QRectF> rects;
    double total = 0;
    for (const auto& e : entries) {
        const QSizeF s(std::ceil(fm.horizontalAdvance(e.displayText())) + 2 * kPadX, std::ceil(fm.height()) + 2 * kPadY);
        rects.append(QRectF(QPointF(0, 0), s));
        total += s.width();
    }
    if (!rects.isEmpty()) total += kSpacing * (rects.size() - 1);
    double x = (width() - total) / 2;
    for (QRectF& r : rects) {
        r.moveTopLeft(QPointF(x, height() - kBottomInset - r.height()));
        x += r.width() + kSpacing;
    }
    return rects;
}

QList<QRectF> KeystrokeHUDView::capsuleRects() const { return layoutFor(m_model->entries()); }

QRegion KeystrokeHUDView::capsuleRegion() const {
    QRegion region;
    for (const QRectF& r : capsuleRects()) {
        QPainterPath p;
        p.addRoundedRect(r, kCorner, kCorner);
        region += QRegion(p.toFillPolygon().toPolygon());
    }
    return region;
}

void KeystrokeHUDView::modelChanged() {
    // Where every capsule is drawn right now becomes the start of the new animation.
    QHash<QUuid, QRectF> current;
    const double t = isAnimating() ? m_animation.currentValue().toDouble() : 1.0;
    for (auto it = m_shownRects.cbegin(); it != m_shownRects.cend(); ++it) {
        QRectF r = it.value();
        if (auto from = m_from.constFind(it.key()); from != m_from.cend() && t < 1.0) {
            const QRectF& a = from.value();
            r.moveTopLeft(a.topLeft() + (r.topLeft() - a.topLeft()) * t);
        }
        current.insert(it.key(), r);
    }
    QSet<QUuid> now;
    for (const auto& e : m_model->entries()) now.insert(e.id);
    m_leaving.clear();
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        if (!now.contains(it.key())) m_leaving.insert(it.key(), Shown{it.value(), m_shownTexts.value(it.key())});
    m_from = current;
    // Remember the resting places of this list for the next change.
    m_shownRects.clear();
    m_shownTexts.clear();
    const QList<QRectF> rects = capsuleRects();
    for (std::size_t i = 0; i < m_model->entries().size(); ++i) {
        m_shownRects.insert(m_model->entries()[i].id, rects[int(i)]);
        m_shownTexts.insert(m_model->entries()[i].id, m_model->entries()[i].displayText());
    }
    m_animation.stop();
    m_animation.start();
    update();
}

void KeystrokeHUDView::settle() {
    if (!isAnimating()) return;
    m_animation.setCurrentTime(m_animation.duration());
    m_animation.stop();
    m_from.clear();
    m_leaving.clear();
    update();
}

static void drawCapsule(QPainter& p, const QRectF& r, const QString& text, double opacity, double scale) {
    p.save();
    p.setOpacity(opacity);
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());
    QPainterPath path;
    path.addRoundedRect(r, kCorner, kCorner);
    p.fillPath(path, QColor(0, 0, 0, qRound(0.62 * 255)));
    QPainterPath inner;
    inner.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kCorner - 0.5, kCorner - 0.5);
    p.setPen(QPen(QColor(255, 255, 255, qRound(0.14 * 255)), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(inner);
    p.setPen(Qt::white);
    p.setFont(KeystrokeHUDView::capsuleFont());
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

void KeystrokeHUDView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double t = isAnimating() ? m_animation.currentValue().toDouble() : 1.0;
    for (auto it = m_leaving.cbegin(); it != m_leaving.cend(); ++it)
        drawCapsule(p, it.value().rect, it.value().text, 1.0 - t, 1.0 - 0.08 * t);
    const QList<QRectF> rects = capsuleRects();
    for (std::size_t i = 0; i < m_model->entries().size(); ++i) {
        const auto& e = m_model->entries()[i];
        QRectF r = rects[int(i)];
        if (auto from = m_from.constFind(e.id); from != m_from.cend()) {
            const QRectF& a = from.value();
            r.moveTopLeft(a.topLeft() + (r.topLeft() - a.topLeft()) * t);
            drawCapsule(p, r, e.displayText(), 1.0, 1.0);
        } else {
            drawCapsule(p, r, e.displayText(), t, 0.92 + 0.08 * t);
        }
    }
    p.end();
    if (onPainted) onPainted();
}

}  // namespace qv

namespace qv {

KeystrokeHUDWindow::KeystrokeHUDWindow(platform::Screens* screens, platform::Panels* panels,
                                       std::function<std::optional<Point>()> pointer)
    : QWidget(nullptr), m_screens(screens), m_panels(panels), m_pointer(std::move(pointer)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_model = new KeystrokeHUDModel(this);
    m_view = new KeystrokeHUDView(m_model, this);
    resize(width, height);
    m_view->setGeometry(rect());
    connect(m_model, &KeystrokeHUDModel::entriesChanged, this, [this] {
        if (!m_compositing) updateShape();
    });
    if (m_panels) {
        m_panels->setUp(this, platform::PanelOptions{platform::PanelKind::overlay, platform::PanelLevel::keystrokeDisplay, true});
        m_panels->setClickThrough(this, true);
        m_panels->setFrame(this, m_frame);
    }
}

KeystrokeHUDWindow::~KeystrokeHUDWindow() = default;

void KeystrokeHUDWindow::resizeEvent(QResizeEvent*) { m_view->setGeometry(rect()); }

void KeystrokeHUDWindow::positionOnMouseScreen() {
    if (!m_screens) return;
    const QList<platform::DisplayInfo> displays = m_screens->displays();
    if (displays.isEmpty()) return;
    std::optional<platform::DisplayInfo> target;
    if (const std::optional<Point> p = m_pointer ? m_pointer() : std::nullopt) target = m_screens->displayAt(*p);
    if (!target) target = m_screens->primary();
    if (!target) target = displays.first();
    const Rect visible = target->visibleFrame;
    m_frame = Rect(visible.midX() - width / 2.0, visible.minY() + 60, width, height);
    if (m_panels) m_panels->setFrame(this, m_frame);
}

void KeystrokeHUDWindow::orderFront() {
    if (!isVisible()) show();
    if (m_panels) m_panels->orderFront(this);
}

void KeystrokeHUDWindow::orderOut() { hide(); }

void KeystrokeHUDWindow::setCompositing(bool compositing) {
    m_compositing = compositing;
    if (!m_panels) return;
    if (compositing) m_panels->clearShape(this);
    else updateShape();
}

void KeystrokeHUDWindow::updateShape() {
    if (m_panels) m_panels->setShape(this, m_view->capsuleRegion());
}

}  // namespace qv
