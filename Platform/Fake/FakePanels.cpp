#include "Platform/Fake/FakePanels.h"

#include "Platform/Fake/FakeScreens.h"
#include "Platform/PanelWidgets.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace qv::platform {

FakePanels::FakePanels(const FakeScreens* screens, QObject* parent) : Panels(parent), m_screens(screens) {}

FakePanels::~FakePanels() {
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->widget) it->widget->removeEventFilter(this);
}

FakePanels::Record* FakePanels::find(const QWidget* panel) {
    auto it = m_records.find(panel);
    return (it == m_records.end() || !it->widget) ? nullptr : &*it;
}

const FakePanels::Record* FakePanels::find(const QWidget* panel) const {
    auto it = m_records.constFind(panel);
    return (it == m_records.cend() || !it->widget) ? nullptr : &*it;
}

void FakePanels::setUp(QWidget* panel, const PanelOptions& options) {
    if (!panel) return;
    if (Record* r = find(panel)) {
        r->options.level = options.level;
        return;
    }
    applyPanelWidgetFlags(panel, options);
    Record r;
    r.widget = panel;
    r.options = options;
    if (panel->isVisible()) r.shownSequence = ++m_sequence;
    m_records.insert(panel, r);
    panel->installEventFilter(this);
    connect(panel, &QObject::destroyed, this, [this, panel] { m_records.remove(panel); });
}

bool FakePanels::isPanel(const QWidget* panel) const { return find(panel) != nullptr; }

std::optional<PanelOptions> FakePanels::options(const QWidget* panel) const {
    const Record* r = find(panel);
    if (!r) return std::nullopt;
    return r->options;
}

void FakePanels::setLevel(QWidget* panel, int level) {
    if (Record* r = find(panel)) r->options.level = level;
}

void FakePanels::orderFront(QWidget* panel) {
    Record* r = find(panel);
    if (r && panel->isVisible()) r->shownSequence = ++m_sequence;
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

QMargins FakePanels::frameMargins(const QWidget* panel) const {
    const Record* r = find(panel);
    return r ? r->margins : QMargins();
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

bool FakePanels::isClickThrough(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->clickThrough;
}

void FakePanels::setShape(QWidget* panel, const QRegion& region) {
    if (Record* r = find(panel)) r->shape = region;
}

void FakePanels::clearShape(QWidget* panel) {
    if (Record* r = find(panel)) r->shape.reset();
}

std::optional<QRegion> FakePanels::shape(const QWidget* panel) const {
    const Record* r = find(panel);
    return r ? r->shape : std::nullopt;
}

void FakePanels::setAcceptsFocus(QWidget* panel, bool accepts) {
    Record* r = find(panel);
    if (!r || r->acceptsFocus == accepts) return;
    r->acceptsFocus = accepts;
    setPanelWidgetAcceptsFocus(panel, accepts);
    if (!accepts) giveUpFocus(*r);
}

bool FakePanels::acceptsFocus(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->acceptsFocus;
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
    std::uint32_t previous = m_activeWindow;
    for (Record& other : m_records) {
        if (other.key) {
            previous = other.focusReturnsTo;
            other.key = false;
        }
    }
    r->key = true;
    r->focusReturnsTo = previous;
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

bool FakePanels::isKey(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->key;
}

void FakePanels::setExcludedFromCapture(QWidget* panel, bool excluded) {
    if (Record* r = find(panel)) r->excluded = excluded;
}

bool FakePanels::isExcludedFromCapture(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->excluded;
}

void FakePanels::setCompositing(bool compositing) {
    if (m_compositing == compositing) return;
    m_compositing = compositing;
    emit compositingChanged(compositing);
}

QList<QWidget*> FakePanels::stackingOrder() const {
    QList<const Record*> shown;
    for (const Record& r : m_records)
        if (r.widget && r.widget->isVisible()) shown.append(&r);
    std::sort(shown.begin(), shown.end(), [](const Record* a, const Record* b) {
        const bool aCurtain = a->options.kind == PanelKind::curtain, bCurtain = b->options.kind == PanelKind::curtain;
        if (aCurtain != bCurtain) return aCurtain;  // the curtain layer lies under every overlay
        if (a->options.level != b->options.level) return a->options.level < b->options.level;
        return a->shownSequence < b->shownSequence;
    });
    QList<QWidget*> out;
    for (const Record* r : shown) out.append(r->widget.data());
    return out;
}

bool FakePanels::isShownOnScreen(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->onScreen;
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
                r->shownSequence = ++m_sequence;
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
    return Panels::eventFilter(watched, event);
}

}  // namespace qv::platform
