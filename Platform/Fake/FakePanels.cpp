#include "Platform/Fake/FakePanels.h"

#include "Platform/Fake/FakeScreens.h"
#include "Platform/PanelWidgets.h"

#include <QEvent>
#include <QWidget>

namespace qv::platform {

FakePanels::FakePanels(const FakeScreens* screens, QObject* parent) : PanelBook(parent), m_screens(screens) {}

FakePanels::~FakePanels() = default;

void FakePanels::setUp(QWidget* panel, const PanelOptions& options) {
    if (panel) record(panel, options);
}

void FakePanels::setLevel(QWidget* panel, int level) {
    if (Record* r = find(panel)) r->options.level = level;
}

void FakePanels::orderFront(QWidget* panel) {
    Record* r = find(panel);
    if (r && panel->isVisible()) markShown(*r);
}

double FakePanels::primaryHeight() const {
    if (m_screens) {
        if (auto p = m_screens->primary()) return p->frame.height();
    }
    return 1080;
}

void FakePanels::setFrame(QWidget* panel, const Rect& f) {
    const Record* r = find(panel);
    if (!r) return;
    const Rect s = f.standardized();
    panel->setGeometry(
        QRectF(s.minX(), primaryHeight() - s.maxY(), s.width(), s.height()).toRect().marginsAdded(r->margins));
}

Rect FakePanels::frame(const QWidget* panel) const {
    const Record* r = find(panel);
    if (!r) return Rect::null();
    const QRect g = panel->geometry().marginsRemoved(r->margins);
    return Rect(g.x(), primaryHeight() - (g.y() + g.height()), g.width(), g.height());
}

void FakePanels::setFrameMargins(QWidget* panel, const QMargins& margins) {
    Record* r = find(panel);
    if (!r || r->margins == margins) return;
    const Rect f = frame(panel);
    r->margins = margins;
    setFrame(panel, f);
}

void FakePanels::setNotificationWindows(const QList<Rect>& windows) {
    if (windows == m_notifications) return;
    m_notifications = windows;
    emit notificationWindowsChanged();
}

void FakePanels::setOpacity(QWidget* panel, double opacity) {
    if (panel) panel->setWindowOpacity(opacity);
}

void FakePanels::setClickThrough(QWidget* panel, bool on) {
    Record* r = find(panel);
    if (!r) return;
    r->clickThrough = on;
    panel->setAttribute(Qt::WA_TransparentForMouseEvents, on);
}

void FakePanels::setShape(QWidget* panel, const QRegion& region) {
    if (Record* r = find(panel)) r->shape = region;
}

void FakePanels::clearShape(QWidget* panel) {
    if (Record* r = find(panel)) r->shape.reset();
}

void FakePanels::setAcceptsFocus(QWidget* panel, bool accepts) {
    Record* r = find(panel);
    if (!r || r->acceptsFocus == accepts) return;
    r->acceptsFocus = accepts;
    setPanelWidgetAcceptsFocus(panel, accepts);
    if (!accepts) giveUpFocus(*r);
}

void FakePanels::makeKey(QWidget* panel) {
    Record* r = find(panel);
    if (!r || !r->acceptsFocus || !panel->isVisible()) return;
    if (r->key) {
        if (m_activeWindow == 0) return;  // it has the keyboard
        // Still key, but another window took the keyboard since (the user clicked it): take it
        // again, to be handed back to that window.
        r->key = false;
    }
    // Only one panel is key at a time; the focus moves between our panels without a hand-back.
    r->focusReturnsTo = passKeyTo(*r).value_or(m_activeWindow);
    m_activeWindow = 0;
}

void FakePanels::resignKey(QWidget* panel) {
    if (Record* r = find(panel)) giveUpFocus(*r);
}

void FakePanels::giveUpFocus(Record& r) {
    if (!r.key) return;
    r.key = false;
    m_activeWindow = r.focusReturnsTo;
    m_handBacks.push_back(r.focusReturnsTo);
    r.focusReturnsTo = 0;
}

void FakePanels::setCompositing(bool compositing) {
    if (m_compositing == compositing) return;
    m_compositing = compositing;
    emit compositingChanged(compositing);
}

QList<QWidget*> FakePanels::stackingOrder() const {
    QList<QWidget*> out;
    for (const Record* r : shownBottomToTop(false)) out.append(r->widget.data());
    return out;
}

void FakePanels::showOnScreen(QWidget* panel) {
    Record* r = find(panel);
    if (!r || r->onScreen || !panel->isVisible() || r->options.kind != PanelKind::curtain) return;
    r->onScreen = true;
    emit shownOnScreen(panel);
}

bool FakePanels::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        auto* widget = static_cast<QWidget*>(watched);
        if (Record* r = find(widget)) {
            r->onScreen = false;
            if (event->type() == QEvent::Show) {
                markShown(*r);
                if (m_onScreenAtOnce && r->options.kind == PanelKind::curtain) {
                    r->onScreen = true;
                    // Reported from the event loop, as the window system would.
                    QPointer<QWidget> guard(widget);
                    QMetaObject::invokeMethod(
                        this, [this, guard] {
                            if (guard && isShownOnScreen(guard)) emit shownOnScreen(guard);
                        },
                        Qt::QueuedConnection);
                }
            } else {
                giveUpFocus(*r);
            }
        }
    }
    return PanelBook::eventFilter(watched, event);
}

}  // namespace qv::platform
