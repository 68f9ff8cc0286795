#include "GhostNotesEngine/GhostNotesPanel.h"

#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesView.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

GhostNotesPanel::GhostNotesPanel(GhostNotesController* controller) : QWidget(nullptr), m_controller(controller) {
    setWindowTitle(QStringLiteral("Quillvane Notes"));
    setAttribute(Qt::WA_TranslucentBackground);
    // No layout: a layout would give the window a minimum size and so take the frame out of the
    // controller's hands. The view is placed on the card in resizeEvent.
    m_view = new GhostNotesView(controller, this);

    platform::Panels& panels = *controller->services().panels;
    platform::PanelOptions options;
    options.kind = platform::PanelKind::overlay;
    options.level = level;
    options.translucent = true;
    panels.setUp(this, options);
    panels.setAcceptsFocus(this, false);
    panels.setExcludedFromCapture(this, true);
    resize(420, 160);
    connect(&panels, &platform::Panels::compositingChanged, this, [this] { updateLook(); });
    updateLook();
}

GhostNotesPanel::~GhostNotesPanel() = default;

bool GhostNotesPanel::allowsKey() const { return m_controller->services().panels->acceptsFocus(this); }

bool GhostNotesPanel::hasShadow() const { return !m_controller->services().panels->frameMargins(this).isNull(); }

void GhostNotesPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLook();
}

void GhostNotesPanel::updateLook() {
    platform::Panels& panels = *m_controller->services().panels;
    const bool compositing = panels.isCompositing();
    // The shadow needs translucency: margins only with a compositing manager. Changing them
    // keeps the card where it is and resizes the window (which comes back here).
    panels.setFrameMargins(this, compositing ? shadowMargins() : QMargins());
    const QRect card = rect().marginsRemoved(panels.frameMargins(this));
    m_view->setGeometry(card);
    m_view->setOpaqueCard(!compositing);
    if (compositing) {
        if (panels.shape(this)) panels.clearShape(this);
        return;
    }
    // No compositing manager: nothing can be translucent, so the window is cut to the card.
    QPainterPath path;
    path.addRoundedRect(QRectF(card), GhostNotesView::cornerRadius, GhostNotesView::cornerRadius);
    panels.setShape(this, QRegion(path.toFillPolygon().toPolygon()));
}

void GhostNotesPanel::paintEvent(QPaintEvent*) {
    const QMargins m = m_controller->services().panels->frameMargins(this);
    if (m.isNull()) return;
    // A soft shadow around the card, a little lower than the card: layers of faint black grown
    // outwards, so the darkness fades over the margins. Only outside the card: under the
    // translucent card it would darken the note.
    const QRectF card = QRectF(rect().marginsRemoved(m));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, GhostNotesView::cornerRadius, GhostNotesView::cornerRadius);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    p.setClipPath(outside.subtracted(cardPath));
    p.setPen(Qt::NoPen);
    constexpr int layers = 14;
    const QPointF drop(0, 4);
    for (int i = layers; i >= 1; --i) {
        const double grow = i;
        QPainterPath layer;
        layer.addRoundedRect(card.adjusted(-grow, -grow, grow, grow).translated(drop), GhostNotesView::cornerRadius + grow,
                             GhostNotesView::cornerRadius + grow);
        p.fillPath(layer, QColor(0, 0, 0, 9));
    }
}

}  // namespace qv
