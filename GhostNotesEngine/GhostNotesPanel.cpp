#include "GhostNotesEngine/GhostNotesPanel.h"

#include "GhostNotesEngine/GhostNotesController.h"
#include "GhostNotesEngine/GhostNotesView.h"

#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

GhostNotesPanel::GhostNotesPanel(GhostNotesController* controller) : QWidget(nullptr), m_controller(controller) {
    setWindowTitle(QStringLiteral("Quillvane Notes"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new GhostNotesView(controller, this);
    layout->addWidget(m_view);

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

void GhostNotesPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLook();
}

void GhostNotesPanel::updateLook() {
    platform::Panels& panels = *m_controller->services().panels;
    const bool compositing = panels.isCompositing();
    m_view->setOpaqueCard(!compositing);
    if (compositing) {
        if (panels.shape(this)) panels.clearShape(this);
        return;
    }
    // No compositing manager: nothing can be translucent, so the window is cut to the card.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), GhostNotesView::cornerRadius, GhostNotesView::cornerRadius);
    panels.setShape(this, QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace qv
