#include "PrivacyMaskEngine/MaskSelectionOverlay.h"

#include "QuillvaneModels/L10n.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

const QColor kSelectionGreen = QColor::fromRgbF(0.2f, 0.86f, 0.6f);

QFont hintFont() {
    QFont f;
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont sizeFont() {
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    f.setStyleHint(QFont::Monospace);
    f.setFamily(QStringLiteral("DejaVu Sans Mono"));
    return f;
}

QString hintText() { return L(QStringLiteral("Drag to draw a privacy mask · Esc to cancel")); }

}  // namespace

// --- SelectionView ----------------------------------------------------------------------------

SelectionView::SelectionView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

Point SelectionView::toView(QPointF q) const { return Point{q.x(), height() - q.y()}; }

std::optional<Rect> SelectionView::selection() const {
    if (!start || !current) return std::nullopt;
    return Rect(std::min(start->x, current->x), std::min(start->y, current->y), std::fabs(current->x - start->x),
                std::fabs(current->y - start->y));
}

QString SelectionView::sizeText() const {
    const auto s = selection();
    if (!s) return {};
    return QStringLiteral("%1 × %2").arg(int(s->width())).arg(int(s->height()));
}

QRectF SelectionView::sizeLabelRect() const {
    const auto s = selection();
    if (!s) return {};
    const QFontMetricsF fm(sizeFont());
    const QSizeF t(fm.horizontalAdvance(sizeText()), fm.height());
    const double y = std::max(4.0, s->minY() - 24);  // bottom-left view coordinates
    const double h = t.height() + 6;
    return QRectF(s->minX(), height() - (y + h), t.width() + 14, h);
}

QRectF SelectionView::hintRect() const {
    const QFontMetricsF fm(hintFont());
    const QSizeF t(fm.horizontalAdvance(hintText()), fm.height());
    const double h = t.height() + 14;
    // In the lower part of the display: clear of the notes panel and the status pill under the top
    // edge, and above the keystroke display (bottom centre, 60 + 90 points).
    const double yUp = 180;  // the pill's bottom edge, y up
    return QRectF(width() / 2.0 - t.width() / 2 - 16, height() - (yUp + h), t.width() + 32, h);
}

void SelectionView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (!m_frozen.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(bounds, m_frozen);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(bounds, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const auto s = selection();
    QPainterPath dim;
    dim.addRect(bounds);
    QRectF cut;
    if (s) {
        cut = QRectF(s->minX(), height() - s->maxY(), s->width(), s->height());
        dim.addRoundedRect(cut, cornerRadius, cornerRadius);
        dim.setFillRule(Qt::OddEvenFill);
    }
    p.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.22f));
    if (s) {
        p.setPen(QPen(kSelectionGreen, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cut.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        const QRectF pill = sizeLabelRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
        p.drawRoundedRect(pill, 6, 6);
        p.setFont(sizeFont());
        p.setPen(Qt::white);
        p.drawText(pill.adjusted(7, 3, -7, -3), Qt::AlignLeft | Qt::AlignVCenter, sizeText());
        return;
    }
    const QRectF pill = hintRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.72f));
    p.drawRoundedRect(pill, 12, 12);
    p.setFont(hintFont());
    p.setPen(Qt::white);
    p.drawText(pill.adjusted(16, 7, -16, -7), Qt::AlignCenter, hintText());
}

void SelectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (onFinish) onFinish(std::nullopt);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    start = current = toView(event->position());
    update();
}

void SelectionView::mouseMoveEvent(QMouseEvent* event) {
    setCursor(Qt::CrossCursor);
    if (!start || !(event->buttons() & Qt::LeftButton)) return;
    current = toView(event->position());
    update();
}

void SelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    current = toView(event->position());
    if (onFinish) onFinish(selection());
}

void SelectionView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onFinish) onFinish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

SelectionWindow::SelectionWindow(SelectionView* view) : m_view(view) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(this);
    layout->addWidget(view);
    setFocusProxy(view);
}

// --- MaskSelectionOverlay ---------------------------------------------------------------------

MaskSelectionOverlay* MaskSelectionOverlay::s_current = nullptr;

MaskSelectionOverlay::MaskSelectionOverlay(platform::PlatformServices services, Completion completion)
    : m_services(std::move(services)), m_completion(std::move(completion)) {}

MaskSelectionOverlay::~MaskSelectionOverlay() {
    qApp->removeEventFilter(this);
    for (SelectionWindow* w : std::as_const(m_windows)) delete w;
}

void MaskSelectionOverlay::begin(const platform::PlatformServices& services, Completion completion) {
    if (s_current) s_current->finish(std::nullopt);
    auto* overlay = new MaskSelectionOverlay(services, std::move(completion));
    s_current = overlay;
    overlay->startOverlay();
}

bool MaskSelectionOverlay::isActive() { return s_current != nullptr; }
MaskSelectionOverlay* MaskSelectionOverlay::current() { return s_current; }

void MaskSelectionOverlay::startOverlay() {
    const QList<platform::DisplayInfo> displays = m_services.screens ? m_services.screens->displays()
                                                                     : QList<platform::DisplayInfo>{};
    const bool compositing = m_services.panels && m_services.panels->isCompositing();
    const Point pointer = m_services.pointer ? m_services.pointer->position() : Point{};
    QPointer<MaskSelectionOverlay> self(this);
    for (const platform::DisplayInfo& display : displays) {
        auto* view = new SelectionView;
        auto* window = new SelectionWindow(view);
        window->setObjectName(QStringLiteral("mask-drawing"));
        if (!compositing && m_services.capture) {
            // Without a compositing manager a translucent window shows black: show the display
            // as it is now, frozen, under the dim instead.
            const auto shot = m_services.capture->captureRect(display.frame);
            if (shot.ok()) view->setFrozenBackdrop(shot.image);
        }
        if (m_services.panels) {
            m_services.panels->setUp(window, {platform::PanelKind::overlay, platform::PanelLevel::maskDrawing, compositing});
            m_services.panels->setExcludedFromCapture(window, true);  // recorded; X11 cannot honour it
            m_services.panels->setFrame(window, display.frame);
        }
        const Rect frame = display.frame;
        view->onFinish = [self, frame](std::optional<Rect> r) {
            if (!self) return;
            if (r && r->width() >= minimumSide && r->height() >= minimumSide)
                self->finish(r->translated(frame.minX(), frame.minY()));
            else
                self->finish(std::nullopt);
        };
        window->show();
        if (m_services.panels) m_services.panels->orderFront(window);
        m_windows.append(window);
        if (!m_keyWindow && frame.contains(pointer)) m_keyWindow = window;
    }
    if (!m_keyWindow && !m_windows.isEmpty()) m_keyWindow = m_windows.first();
    // Esc anywhere in the application ends the overlay.
    qApp->installEventFilter(this);
    m_grabAttemptsLeft = grabAttempts;
    tryGrabKeyboard();
    if (!m_hasKeyboard && m_services.timers) {
        m_grabTimer = m_services.timers->create([self] {
            if (self) self->tryGrabKeyboard();
        });
        m_grabTimer->setPrecise(true);
        m_grabTimer->start(grabRetryInterval, true);
    }
}

void MaskSelectionOverlay::tryGrabKeyboard() {
    if (m_finished || m_hasKeyboard || !m_keyWindow) {
        if (m_grabTimer) m_grabTimer->stop();
        return;
    }
    // The hot key that opened the overlay holds the keyboard until its keys are released.
    QWindow* handle = m_keyWindow->windowHandle();
    if (handle && handle->setKeyboardGrabEnabled(true)) {
        m_hasKeyboard = true;
        m_keyWindow->view()->setFocus(Qt::OtherFocusReason);
    }
    if (m_hasKeyboard || --m_grabAttemptsLeft <= 0) {
        if (m_grabTimer) m_grabTimer->stop();
    }
}

bool MaskSelectionOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_finished) {
        finish(std::nullopt);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void MaskSelectionOverlay::finish(std::optional<Rect> rect) {
    if (m_finished) return;
    m_finished = true;
    qApp->removeEventFilter(this);
    m_grabTimer.reset();
    if (m_hasKeyboard && m_keyWindow && m_keyWindow->windowHandle())
        m_keyWindow->windowHandle()->setKeyboardGrabEnabled(false);
    for (SelectionWindow* w : std::as_const(m_windows)) {
        w->hide();
        w->deleteLater();
    }
    m_windows.clear();
    if (s_current == this) s_current = nullptr;
    Completion completion = std::move(m_completion);
    deleteLater();
    if (completion) completion(rect);
}

}  // namespace qv
