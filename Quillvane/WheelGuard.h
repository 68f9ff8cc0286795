#pragma once

// Combo boxes, sliders and spin boxes in a scrolling pane take the mouse wheel only while they
// have the keyboard focus, as desktop settings dialogs do: a wheel turned while the pointer merely
// passes over one scrolls the pane and leaves the value alone. The wheel never gives them focus
// either; a click or Tab does. Scroll bars keep the wheel as always, and so does a control with
// nothing around it to scroll.
//
// One filter on the application covers every such control of every window of ours, made now or
// later.

#include <QObject>

namespace qv {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Puts the guard on the running application; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

}  // namespace qv
