#include "Quillvane/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>

namespace qv {

namespace {

// A value control inside something that scrolls (a settings pane). Elsewhere (the notes
// toolbar's opacity slider) there is nothing to scroll instead, and the wheel stays the control's.
QWidget* guardedControl(QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    if (qobject_cast<QScrollBar*>(object)) return nullptr;
    if (!qobject_cast<QComboBox*>(object) && !qobject_cast<QAbstractSlider*>(object) &&
        !qobject_cast<QAbstractSpinBox*>(object))
        return nullptr;
    auto* control = static_cast<QWidget*>(object);
    for (QWidget* w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(w)) return control;
    return nullptr;
}

}  // namespace

void WheelGuard::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly)) return;
    app->installEventFilter(new WheelGuard(app));
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish) return false;
    QWidget* control = guardedControl(watched);
    if (!control) return false;
    if (type == QEvent::Polish) {
        // Qt gives wheel-focus controls the focus on the first notch; only a click or Tab may.
        if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (control->hasFocus()) return false;
    // Not delivered here and not accepted: Qt passes the wheel on to the parents, up to the
    // scroll area that holds the control.
    event->ignore();
    return true;
}

}  // namespace qv
