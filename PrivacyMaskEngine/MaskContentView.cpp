#include "PrivacyMaskEngine/MaskContentView.h"

#include "QuillvaneModels/L10n.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTimer>

#include <algorithm>
#include <cmath>

static void initMaskIcons() { Q_INIT_RESOURCE(mask_icons); }

namespace qv {

namespace {

constexpr double kToolbarInset = 4;
constexpr double kToolbarMinWidth = 64, kToolbarMinHeight = 30;
constexpr double kLabelMinWidth = 70, kLabelMinHeight = 30;
constexpr double kLockSide = 14, kLockMinHeight = 16, kLockLabelGap = 4;
constexpr int kButtonSide = 18;

const QColor kSolid = QColor::fromRgbF(0.11f, 0.12f, 0.15f);
const QColor kVeil = QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.28f);
const QColor kNoCapture(128, 128, 128);
const QColor kChromeText = QColor::fromRgbF(1, 1, 1, 0.55f);

// A white icon of ours at the given size, sharp at the widget's pixel density.
QIcon maskIcon(const QString& name, int side, double ratio) {
    static const bool registered = (initMaskIcons(), true);
    (void)registered;
    QSvgRenderer renderer(QStringLiteral(":/icons/masks/%1.svg").arg(name));
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    renderer.render(&p);
    p.end();
    pixmap.setDevicePixelRatio(ratio);
    return QIcon(pixmap);
}

QFont labelFont() {
    QFont f;
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    return f;
}

}  // namespace

// --- ClosureButton, MaskToolbar --------------------------------------------------------------

ClosureButton::ClosureButton(std::function<void()> h, QWidget* parent) : QToolButton(parent), handler(std::move(h)) {
    setAutoRaise(true);
    setFixedSize(kButtonSide, kButtonSide);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                 "QToolButton:hover { background: rgba(255,255,255,40); border-radius: 4px; }"));
    connect(this, &QToolButton::clicked, this, [this] {
        if (handler) handler();
    });
}

MaskToolbar::MaskToolbar(QWidget* parent) : QWidget(parent), m_row(new QHBoxLayout(this)) {
    m_row->setSpacing(2);
    m_row->setContentsMargins(4, 2, 4, 2);
    m_row->setSizeConstraint(QLayout::SetFixedSize);
}

void MaskToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

// --- MaskContentView --------------------------------------------------------------------------

MaskContentView::MaskContentView(const Size& size, RedactionStyle style, MaskSource source, std::uint64_t seed,
                                 QWidget* parent)
    : QWidget(parent), m_style(style), m_source(source), m_seed(seed) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(int(std::lround(size.width)), int(std::lround(size.height)));
    m_toolbar = new MaskToolbar(this);
    m_toolbar->hide();
    m_hideChrome = new QTimer(this);
    m_hideChrome->setSingleShot(true);
    m_hideChrome->setInterval(hideChromeDelayMs);
    connect(m_hideChrome, &QTimer::timeout, this, &MaskContentView::hideChrome);
    rebuildToolbar();
    applyStyle();
}

MaskContentView::~MaskContentView() = default;

void MaskContentView::setStyle(RedactionStyle style) {
    if (style == m_style) return;
    m_style = style;
    applyStyle();
}

void MaskContentView::setCategoryLabel(std::optional<QString> label) {
    m_categoryLabel = std::move(label);
    layoutChrome();
    update();
}

QString MaskContentView::labelText() const {
    return m_categoryLabel ? m_categoryLabel->toUpper() : L(QStringLiteral("REDACTED"));
}

void MaskContentView::applyStyle() {
    if (m_style == RedactionStyle::heavyPixelate) {
        m_mosaic = mosaicImage(m_seed, Size{double(width()), double(height())});
        m_lastMosaicSize = QSizeF(size());
    }
    layoutChrome();
    update();
}

void MaskContentView::setBackdrop(const QImage& image) {
    m_backdrop = image;
    if (m_style == RedactionStyle::frostedBlur) update();
}

QImage MaskContentView::mosaicImage(std::uint64_t seed, const Size& size) {
    const int cols = std::max(1, int(std::ceil(size.width / mosaicBlock)));
    const int rows = std::max(1, int(std::ceil(size.height / mosaicBlock)));
    QImage image(cols, rows, QImage::Format_RGBA8888_Premultiplied);
    std::uint64_t state = seed;
    for (int r = 0; r < rows; ++r) {
        uchar* line = image.scanLine(r);
        for (int c = 0; c < cols; ++c) {
            // SplitMix64: advance by the golden-ratio increment, then mix.
            state += 0x9E3779B97F4A7C15ULL;
            std::uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            z ^= z >> 31;
            const double v = double(z % 1000) / 1000.0;
            const double u = 0.3 + 0.42 * v;
            line[c * 4 + 0] = uchar(std::floor(235 * u));
            line[c * 4 + 1] = uchar(std::floor(240 * u));
            line[c * 4 + 2] = uchar(std::floor(std::min(255.0, 262 * u)));
            line[c * 4 + 3] = 255;
        }
    }
    return image;
}

void MaskContentView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuildToolbar();
}

void MaskContentView::rebuildToolbar() {
    QHBoxLayout* row = m_toolbar->row();
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QPointer<MaskContentView> self(this);
    auto add = [&](const QString& icon, const QString& tip, std::function<void()> MaskContentView::*callback) {
        auto* button = new ClosureButton([self, callback] {
            if (self && (self->*callback)) (self->*callback)();
        }, m_toolbar);
        button->setIcon(maskIcon(icon, 12, devicePixelRatioF() > 1 ? 2 : 1));
        button->setIconSize(QSize(12, 12));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        row->addWidget(button);
    };
    add(QStringLiteral("paintbrush"), L(QStringLiteral("Change material")), &MaskContentView::onStyleCycle);
    if (m_source == MaskSource::manual) {
        if (m_isPinned)
            add(QStringLiteral("pin-fill"), L(QStringLiteral("Pinned to its window. Click to fix on screen")),
                &MaskContentView::onTogglePin);
        else
            add(QStringLiteral("pin"), L(QStringLiteral("Fixed on screen. Click to pin to the window below")),
                &MaskContentView::onTogglePin);
    }
    add(QStringLiteral("xmark"), L(QStringLiteral("Remove mask")), &MaskContentView::onClose);
    layoutChrome();
}

QList<ClosureButton*> MaskContentView::toolbarButtons() const {
    QList<ClosureButton*> out;
    for (int i = 0; i < m_toolbar->row()->count(); ++i)
        if (auto* b = qobject_cast<ClosureButton*>(m_toolbar->row()->itemAt(i)->widget())) out.append(b);
    return out;
}

bool MaskContentView::isToolbarShown() const { return !m_toolbar->isHidden(); }

void MaskContentView::layoutChrome() {
    const double w = width(), h = height();
    if (m_style == RedactionStyle::heavyPixelate && QSizeF(size()) != m_lastMosaicSize) {
        m_mosaic = mosaicImage(m_seed, Size{w, h});
        m_lastMosaicSize = QSizeF(size());
    }
    const bool solid = m_style == RedactionStyle::solidRedaction;
    m_labelVisible = solid && w > kLabelMinWidth && h > kLabelMinHeight;
    m_lockVisible = solid && h >= kLockMinHeight;
    // Widget coordinates are top-left; the layout is symmetric about the middle row, so the
    // badge's place reads the same either way up.
    if (m_labelVisible) {
        const QFontMetricsF fm(labelFont());
        const QSizeF t(std::ceil(fm.horizontalAdvance(labelText())), std::ceil(fm.height()));
        const double x = (w - (t.width() + kLockSide + kLockLabelGap)) / 2;
        m_lockRect = QRectF(x, (h - kLockSide) / 2, kLockSide, kLockSide);
        m_labelRect = QRectF(x + kLockSide + kLockLabelGap, (h - t.height()) / 2, t.width(), t.height());
    } else {
        m_lockRect = QRectF((w - kLockSide) / 2, (h - kLockSide) / 2, kLockSide, kLockSide);
        m_labelRect = {};
    }
    m_toolbar->adjustSize();
    const QSize tb = m_toolbar->sizeHint();
    m_toolbar->setGeometry(int(w - kToolbarInset - tb.width()), int(kToolbarInset), tb.width(), tb.height());
}

void MaskContentView::resizeEvent(QResizeEvent*) { layoutChrome(); }

void MaskContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF bounds(rect());
    switch (m_style) {
    case RedactionStyle::frostedBlur:
        if (m_backdrop.isNull()) {
            p.fillRect(bounds, kNoCapture);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(bounds, m_backdrop);
        }
        p.fillRect(bounds, kVeil);
        break;
    case RedactionStyle::heavyPixelate: {
        // The cells are stretched over the whole mask (about 14 points each), so no cell is cut
        // off at the right or bottom edge.
        p.fillRect(bounds, QColor(64, 64, 64));
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(bounds, m_mosaic);
        break;
    }
    case RedactionStyle::solidRedaction:
        p.fillRect(bounds, kSolid);
        if (m_lockVisible) {
            static const bool registered = (initMaskIcons(), true);
            (void)registered;
            QSvgRenderer lock(QStringLiteral(":/icons/masks/lock.svg"));
            p.setOpacity(0.55);
            lock.render(&p, m_lockRect.adjusted(1.5, 1, -1.5, -1));
            p.setOpacity(1);
        }
        if (m_labelVisible) {
            p.setFont(labelFont());
            p.setPen(kChromeText);
            p.drawText(m_labelRect, Qt::AlignCenter, labelText());
        }
        break;
    }
    if (m_outlineVisible) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.65f), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
}

MaskContentView::Edges MaskContentView::edgesAt(QPointF q) const {
    // The 8 pt bands of the design's bottom-left view: y up, so the top band is at small widget y.
    const double w = width(), h = height();
    const double y = h - q.y();
    Edges e;
    if (q.x() < edgeBand) e.rawValue |= Edges::left;
    if (q.x() > w - edgeBand) e.rawValue |= Edges::right;
    if (y < edgeBand) e.rawValue |= Edges::bottom;
    if (y > h - edgeBand) e.rawValue |= Edges::top;
    return e;
}

Qt::CursorShape MaskContentView::cursorAt(QPointF q) const {
    const Edges e = edgesAt(q);
    const bool horizontal = e.has(Edges::left) || e.has(Edges::right);
    const bool vertical = e.has(Edges::top) || e.has(Edges::bottom);
    if (horizontal && vertical) return Qt::CrossCursor;
    if (horizontal) return Qt::SizeHorCursor;
    if (vertical) return Qt::SizeVerCursor;
    return Qt::OpenHandCursor;
}

Rect MaskContentView::draggedFrame(const Rect& start, DragKind kind, Edges edges, Point d) {
    const Rect s = start.standardized();
    if (kind == DragKind::move) return s.translated(d.x, d.y);
    double x = s.minX(), y = s.minY(), w = s.width(), h = s.height();
    if (edges.has(Edges::left)) {
        const double right = x + w;
        w = std::max(minimumSide, w - d.x);
        x = right - w;
    }
    if (edges.has(Edges::right)) w = std::max(minimumSide, w + d.x);
    if (edges.has(Edges::bottom)) {
        const double top = y + h;
        h = std::max(minimumSide, h - d.y);
        y = top - h;
    }
    if (edges.has(Edges::top)) h = std::max(minimumSide, h + d.y);
    return Rect(x, y, w, h);
}

void MaskContentView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (onMenuRequested) onMenuRequested(event->globalPosition().toPoint(), this);
        return;
    }
    if (event->button() != Qt::LeftButton || !panelFrame) return;
    const std::optional<Rect> frame = panelFrame();
    if (!frame) return;
    const Edges edges = edgesAt(event->position());
    m_dragKind = edges.rawValue == 0 ? DragKind::move : DragKind::resize;
    m_dragEdges = edges;
    m_dragStartMouse = event->globalPosition();
    m_dragStartFrame = *frame;
    if (m_dragKind == DragKind::move) setCursor(Qt::ClosedHandCursor);
}

void MaskContentView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragKind) {
        setCursor(cursorAt(event->position()));
        return;
    }
    if (!panelFrame || !panelFrame() || !setPanelFrame) return;
    // Qt's global y grows downwards; the design's upwards.
    const QPointF moved = event->globalPosition() - m_dragStartMouse;
    const Point d{moved.x(), -moved.y()};
    setPanelFrame(draggedFrame(m_dragStartFrame, *m_dragKind, m_dragEdges, d));
}

void MaskContentView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !panelFrame) return;
    const std::optional<Rect> frame = panelFrame();
    if (!frame || !m_dragKind) return;
    m_dragKind.reset();
    setCursor(Qt::OpenHandCursor);
    if (*frame != m_dragStartFrame && onFrameCommitted) onFrameCommitted(*frame);
}

void MaskContentView::enterEvent(QEnterEvent*) { pointerEntered(); }
void MaskContentView::leaveEvent(QEvent*) { pointerExited(); }

void MaskContentView::pointerEntered() {
    m_hideChrome->stop();
    m_outlineVisible = true;
    m_toolbar->setVisible(!(width() < kToolbarMinWidth || height() < kToolbarMinHeight));
    m_toolbar->raise();
    update();
}

void MaskContentView::pointerExited() {
    m_hideChrome->start();
    unsetCursor();
}

void MaskContentView::hideChrome() {
    m_outlineVisible = false;
    m_toolbar->hide();
    update();
}

}  // namespace qv
