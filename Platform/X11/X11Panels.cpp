#include "Platform/X11/X11Panels.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/PanelWidgets.h"
#include "Platform/X11/X11EventSource.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qv::platform {

namespace {

Q_LOGGING_CATEGORY(lcPanels, "panels")

using x11::Reply;

std::uint32_t nativeId(const QWidget* w) { return w ? std::uint32_t(w->internalWinId()) : 0; }

QRect toPixels(const QRect& logical, double dpr) {
    const int x0 = int(std::lround(logical.x() * dpr)), y0 = int(std::lround(logical.y() * dpr));
    const int x1 = int(std::lround((logical.x() + logical.width()) * dpr));
    const int y1 = int(std::lround((logical.y() + logical.height()) * dpr));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Sends what Qt's own connection holds in its buffer. Qt flushes it when X events arrive or
// the event loop goes to sleep; a change made from a timer on a busy loop can wait for either.
xcb_connection_t* qtConnection() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (auto* x = app->nativeInterface<QNativeInterface::QX11Application>()) return x->connection();
    return nullptr;
}

void flushQtConnection() {
    if (xcb_connection_t* qt = qtConnection()) xcb_flush(qt);
}

// Writes the panel's opacity as _NET_WM_WINDOW_OPACITY, fully opaque included. Qt deletes the
// property at full opacity, and a window without it gets the compositing manager's own rules
// (picom's sample configuration dims every window without the focus to 80 %). Sent on Qt's
// connection, after Qt's own change of the same property.
void writeOpacity(const QWidget* panel, xcb_atom_t opacityAtom) {
    xcb_connection_t* qt = qtConnection();
    const std::uint32_t w = nativeId(panel);
    if (!qt || !w || opacityAtom == XCB_ATOM_NONE) return;
    const double o = std::clamp(panel->windowOpacity(), 0.0, 1.0);
    const std::uint32_t value = std::uint32_t(std::llround(o * double(0xffffffffu)));
    xcb_change_property(qt, XCB_PROP_MODE_REPLACE, w, opacityAtom, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(qt);
}

}  // namespace

X11Panels::X11Panels(x11::EventSource& source, std::function<RootCoordinates()> coordinates, QObject* parent)
    : Panels(parent), m_source(source), m_coordinates(std::move(coordinates)) {
    m_compositing = source.compositorRunning();
    m_handler = source.addHandler([this](const xcb_generic_event_t* e) { onEvent(e); });
    m_clock.start();
    // Each frame while a curtain panel waits to be seen on the screen.
    m_onScreenPoll = new QTimer(this);
    m_onScreenPoll->setTimerType(Qt::PreciseTimer);
    m_onScreenPoll->setInterval(8);
    connect(m_onScreenPoll, &QTimer::timeout, this, [this] { checkOnScreen(); });
}

X11Panels::~X11Panels() {
    m_source.removeHandler(m_handler);
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->widget) it->widget->removeEventFilter(this);
}

X11Panels::Record* X11Panels::find(const QWidget* panel) {
    auto it = m_records.find(panel);
    return (it == m_records.end() || !it->widget) ? nullptr : &*it;
}

const X11Panels::Record* X11Panels::find(const QWidget* panel) const {
    auto it = m_records.constFind(panel);
    return (it == m_records.cend() || !it->widget) ? nullptr : &*it;
}

void X11Panels::setUp(QWidget* panel, const PanelOptions& options) {
    if (!panel) return;
    if (Record* r = find(panel)) {
        r->options.level = options.level;
        scheduleRestack();
        return;
    }
    if (panel->isVisible())
        qCWarning(lcPanels) << "a panel was set up after it was shown; its kind applies from its next show";
    applyPanelWidgetFlags(panel, options);
    Record r;
    r.widget = panel;
    r.options = options;
    if (panel->isVisible()) r.shownSequence = ++m_sequence;
    m_records.insert(panel, r);
    panel->installEventFilter(this);
    connect(panel, &QObject::destroyed, this, [this, panel] { m_records.remove(panel); });
}

bool X11Panels::isPanel(const QWidget* panel) const { return find(panel) != nullptr; }

std::optional<PanelOptions> X11Panels::options(const QWidget* panel) const {
    const Record* r = find(panel);
    if (!r) return std::nullopt;
    return r->options;
}

void X11Panels::setLevel(QWidget* panel, int level) {
    Record* r = find(panel);
    if (!r || r->options.level == level) return;
    r->options.level = level;
    scheduleRestack();
}

void X11Panels::orderFront(QWidget* panel) {
    Record* r = find(panel);
    if (!r || !panel->isVisible()) return;
    r->shownSequence = ++m_sequence;
    scheduleRestack();
}

void X11Panels::setFrame(QWidget* panel, const Rect& designFrame) {
    const Record* r = find(panel);
    if (!r) return;
    const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
    const QRectF q = coords.toQt(designFrame);
    const int x0 = int(std::lround(q.left())), y0 = int(std::lround(q.top()));
    const int x1 = int(std::lround(q.right())), y1 = int(std::lround(q.bottom()));
    panel->setGeometry(QRect(x0, y0, x1 - x0, y1 - y0).marginsAdded(r->margins));
}

Rect X11Panels::frame(const QWidget* panel) const {
    const Record* r = find(panel);
    if (!r) return Rect::null();
    const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
    return coords.fromQt(QRectF(panel->geometry().marginsRemoved(r->margins)));
}

void X11Panels::setFrameMargins(QWidget* panel, const QMargins& margins) {
    Record* r = find(panel);
    if (!r || r->margins == margins) return;
    const Rect f = frame(panel);
    r->margins = margins;
    setFrame(panel, f);
    applyInputShape(*r);
}

QMargins X11Panels::frameMargins(const QWidget* panel) const {
    const Record* r = find(panel);
    return r ? r->margins : QMargins();
}

void X11Panels::setOpacity(QWidget* panel, double opacity) {
    if (!panel) return;
    panel->setWindowOpacity(opacity);
    if (find(panel)) writeOpacity(panel, m_source.atom("_NET_WM_WINDOW_OPACITY"));
    flushQtConnection();
}

void X11Panels::setFirstFrameColour(QWidget* panel, const QColor& colour) {
    Record* r = find(panel);
    if (!r || r->firstFrame == colour) return;
    r->firstFrame = colour;
    applyFirstFrameColour(*r);
}

void X11Panels::applyFirstFrameColour(const Record& r) {
    const std::uint32_t w = nativeId(r.widget);
    if (!w || !r.firstFrame.isValid()) return;  // applied when the native window appears (Show)
    // The server fills a window's background on every exposure before the client paints: with a
    // colour there instead of Qt's "none", the panel covers what lies below from its first map.
    // (24-bit TrueColor, as every server this runs on; other visuals get a near colour.)
    const QRgb c = r.firstFrame.rgb();
    const std::uint32_t pixel = (std::uint32_t(qRed(c)) << 16) | (std::uint32_t(qGreen(c)) << 8) | std::uint32_t(qBlue(c));
    xcb_change_window_attributes(m_source.xcb(), w, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(m_source.xcb());
}

void X11Panels::setClickThrough(QWidget* panel, bool on) {
    Record* r = find(panel);
    if (!r || r->clickThrough == on) return;
    r->clickThrough = on;
    applyInputShape(*r);
}

bool X11Panels::isClickThrough(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->clickThrough;
}

void X11Panels::setShape(QWidget* panel, const QRegion& region) {
    Record* r = find(panel);
    if (!r) return;
    r->shape = region;
    applyBoundingShape(*r);
}

void X11Panels::clearShape(QWidget* panel) {
    Record* r = find(panel);
    if (!r || !r->shape) return;
    r->shape.reset();
    applyBoundingShape(*r);
}

std::optional<QRegion> X11Panels::shape(const QWidget* panel) const {
    const Record* r = find(panel);
    return r ? r->shape : std::nullopt;
}

void X11Panels::applyInputShape(const Record& r) {
    const std::uint32_t w = nativeId(r.widget);
    if (!w) return;  // applied when the native window appears (Show)
    xcb_connection_t* c = m_source.xcb();
    std::vector<std::uint32_t> targets{w};
    if (r.options.kind == PanelKind::curtain) {
        // A managed panel sits in the window manager's frame, which takes the clicks that pass
        // the client until the window manager copies the client's new shape: shape the frame
        // at once as well (the window manager later sets the same).
        std::uint32_t child = w;
        for (int depth = 0; depth < 8; ++depth) {
            Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, child), nullptr));
            if (!t || t->parent == m_source.root() || t->parent == XCB_WINDOW_NONE) break;
            child = t->parent;
            targets.push_back(child);
        }
        m_source.dispatchSoon();
    }
    // Clicks only inside the frame: the margins around it (a drawn shadow) pass them on. Set
    // again whenever the window is resized (eventFilter).
    std::optional<xcb_rectangle_t> frameOnly;
    if (!r.margins.isNull()) {
        const QRect p = toPixels(r.widget->rect().marginsRemoved(r.margins), r.widget->devicePixelRatioF());
        frameOnly = xcb_rectangle_t{std::int16_t(p.x()), std::int16_t(p.y()), std::uint16_t(std::max(0, p.width())),
                                    std::uint16_t(std::max(0, p.height()))};
    }
    for (std::uint32_t target : targets) {
        if (r.clickThrough)
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, target, 0, 0, 0,
                                 nullptr);
        else if (frameOnly && target == w)
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, target, 0, 0, 1,
                                 &*frameOnly);
        else
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, target, 0, 0, XCB_PIXMAP_NONE);
    }
    xcb_flush(c);
}

void X11Panels::applyBoundingShape(const Record& r) {
    const std::uint32_t w = nativeId(r.widget);
    if (!w) return;
    xcb_connection_t* c = m_source.xcb();
    if (!r.shape) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, XCB_PIXMAP_NONE);
    } else {
        const double dpr = r.widget->devicePixelRatioF();
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& q : *r.shape) {
            const QRect p = toPixels(q, dpr);
            if (p.isEmpty()) continue;
            rects.push_back({std::int16_t(p.x()), std::int16_t(p.y()), std::uint16_t(p.width()), std::uint16_t(p.height())});
        }
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                             std::uint32_t(rects.size()), rects.data());
    }
    xcb_flush(c);
}

void X11Panels::markCurtain(const Record& r) {
    // Before the first map: skip the taskbar and pager, every workspace, the "below" layer. Qt
    // keeps states it does not manage itself when it writes its own.
    const std::uint32_t w = nativeId(r.widget);
    if (!w) return;
    xcb_connection_t* c = m_source.xcb();
    const xcb_atom_t stateAtom = m_source.atom("_NET_WM_STATE");
    std::vector<std::uint32_t> states;
    {
        Reply<xcb_get_property_reply_t> cur(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 64), nullptr));
        if (cur && cur->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(cur.p));
            states.assign(v, v + xcb_get_property_value_length(cur.p) / 4);
        }
    }
    // Also maximised: window managers take an undecorated window that fills a monitor for an
    // old-style full-screen window and raise it over everything (openbox does so on a monitor
    // without the focused window), unless it is maximised. Maximised, it keeps to the "below"
    // layer; it then covers the monitor's work area, which the panels and docks cover beyond.
    // A panel over only a part of a display (a strip beside a dock) is not mistaken for a
    // full-screen window and keeps the place it asks for.
    const QRect g = r.widget->geometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const bool wholeDisplay =
        std::any_of(screens.begin(), screens.end(), [&](const QScreen* s) { return g.contains(s->geometry()); });
    for (const char* name : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                             "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}) {
        if (!wholeDisplay && QByteArray(name).startsWith("_NET_WM_STATE_MAXIMIZED")) continue;
        const std::uint32_t a = m_source.atom(name);
        if (std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, stateAtom, XCB_ATOM_ATOM, 32, std::uint32_t(states.size()),
                        states.data());
    if (!wholeDisplay) {
        // A strip beside a dock: a desktop-type window, which window managers neither frame nor
        // keep inside the work area (openbox moves a bordered window off the screen's last rows)
        // and stack at the bottom, over the desktop windows mapped before it.
        const std::uint32_t desktopType = m_source.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, m_source.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &desktopType);
    }
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, m_source.atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // Qt reads _NET_WM_STATE back on its own connection when it maps the window and writes it
    // again: our write must have reached the server before that read, or it is lost (a curtain
    // with a taskbar entry). A round trip makes sure it has.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    m_source.dispatchSoon();
}

void X11Panels::applyNativeState(Record& r) {
    // Qt creates the native window on its own connection and may not have sent that yet: a shape
    // or a property sent on ours first would name a window the server does not know, and be lost.
    // One round trip on Qt's connection puts its requests before ours.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (auto* x = app->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t* qt = x->connection())
                std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    if (r.options.kind == PanelKind::curtain) markCurtain(r);
    writeOpacity(r.widget, m_source.atom("_NET_WM_WINDOW_OPACITY"));
    applyFirstFrameColour(r);
    if (r.clickThrough || !r.margins.isNull()) applyInputShape(r);
    if (r.shape) applyBoundingShape(r);
}

void X11Panels::setAcceptsFocus(QWidget* panel, bool accepts) {
    Record* r = find(panel);
    if (!r || r->acceptsFocus == accepts) return;
    r->acceptsFocus = accepts;
    setPanelWidgetAcceptsFocus(panel, accepts);
    if (!accepts) giveUpFocus(*r);
}

bool X11Panels::acceptsFocus(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->acceptsFocus;
}

void X11Panels::makeKey(QWidget* panel) {
    Record* r = find(panel);
    if (!r || !r->acceptsFocus || !panel->isVisible()) return;
    const std::uint32_t w = nativeId(panel);
    if (!w) return;
    xcb_connection_t* c = m_source.xcb();
    if (r->key) {
        Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!focus || focus->focus == w) return;  // it has the keyboard
        // Still key, but the keyboard went to another window since (the user clicked it): take it
        // again, to be handed back to the window that is active now.
        r->key = false;
    }
    // Who had the keyboard: another of our panels passes on what it would hand back.
    std::uint32_t previous = 0;
    bool fromPanel = false;
    for (Record& other : m_records) {
        if (other.key) {
            previous = other.focusReturnsTo;
            other.key = false;
            fromPanel = true;
        }
    }
    if (!fromPanel) {
        previous = m_source.activeWindow();
    }
    r->key = true;
    r->focusReturnsTo = previous;
    // Override-redirect windows get the focus straight from the server; the window manager is
    // not asked.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    xcb_flush(c);
    panel->activateWindow();
    m_source.dispatchSoon();
}

void X11Panels::resignKey(QWidget* panel) {
    if (Record* r = find(panel)) giveUpFocus(*r);
}

void X11Panels::giveUpFocus(Record& r) {
    if (!r.key) return;
    r.key = false;
    const std::uint32_t target = r.focusReturnsTo;
    r.focusReturnsTo = 0;
    xcb_connection_t* c = m_source.xcb();
    if (target != 0) {
        // Ask the window manager, as a pager would (source 2), and set the focus directly too:
        // the window manager may still count the window as active and do nothing.
        m_source.requestActivation(target, nativeId(r.widget));
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
    } else {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
}

bool X11Panels::isKey(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->key;
}

void X11Panels::setExcludedFromCapture(QWidget* panel, bool excluded) {
    if (Record* r = find(panel)) r->excluded = excluded;
}

bool X11Panels::isExcludedFromCapture(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->excluded;
}

void X11Panels::updateCompositing() {
    const bool now = m_source.compositorRunning();
    m_source.dispatchSoon();
    if (now == m_compositing) return;
    m_compositing = now;
    emit compositingChanged(now);
}

void X11Panels::onEvent(const void* raw) {
    const auto* e = static_cast<const xcb_generic_event_t*>(raw);
    const std::uint8_t type = e->response_type & 0x7F;
    if (m_source.xfixesFirstEvent() != 0 && type == m_source.xfixesFirstEvent() + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* s = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
        if (s->selection == m_source.compositingSelection()) updateCompositing();
        return;
    }
    // A window mapped, raised or moved over a shown notification-corner panel (a banner) is put
    // under it at once, while this event is handled: the banner's own client draws it right
    // after the map, and a restack that waited its turn in the event loop came after that.
    bool coverNow = (type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY || type == XCB_CIRCULATE_NOTIFY ||
                     type == XCB_REPARENT_NOTIFY) &&
                    cornerShown();
    if (coverNow && type == XCB_CONFIGURE_NOTIFY) {
        // Only a window that moves into the corner's part of a display (the top-right quarter the
        // panel grows in) needs it at once; a window dragged elsewhere waits its turn.
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        const QRect moved(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width);
        coverNow = std::any_of(m_records.cbegin(), m_records.cend(), [&](const Record& r) {
            if (!r.widget || !r.widget->isVisible() || r.options.kind != PanelKind::notificationCorner) return false;
            const QRect panel = toPixels(r.widget->geometry(), r.widget->devicePixelRatioF());
            QRect area = panel;
            for (QScreen* screen : QGuiApplication::screens()) {
                const QRect d = toPixels(screen->geometry(), screen->devicePixelRatio());
                if (d.intersects(panel)) area |= QRect(d.center().x(), d.top(), d.right() - d.center().x() + 1, d.height() / 2);
            }
            return area.intersects(moved);
        });
    }
    // Another client's override-redirect window (a banner) over the corner's quarter: the
    // corner panel goes straight above it, one request and no round trip, so the server has it
    // before the banner's program has drawn anything (it draws when the map's expose reaches it).
    // Where such windows lie is known from their create and configure events.
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto* c = reinterpret_cast<const xcb_create_notify_event_t*>(e);
        if (c->parent == m_source.root() && c->override_redirect)
            m_overrideRedirectFrames.insert(c->window, QRect(c->x, c->y, c->width + 2 * c->border_width,
                                                             c->height + 2 * c->border_width));
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        if (c->event != m_source.root()) break;
        if (!c->override_redirect) {
            m_overrideRedirectFrames.remove(c->window);
            break;
        }
        const QRect r(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width);
        m_overrideRedirectFrames.insert(c->window, r);
        if (coverNow && !isOwnPanelEvent(e)) {
            // A banner window already known that grows (a second banner stacked in dunst's
            // window): the panel grows with it now, before the scan below confirms it.
            if (const qsizetype i = m_notificationIds.indexOf(c->window); i >= 0 && cornerShown()) {
                const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
                const Rect now = coords.fromQt(QRectF(r));
                if (m_notifications.value(i) != now) {
                    m_notifications[i] = now;
                    emit notificationWindowsChanged();
                    flushQtConnection();
                }
            }
            raiseCornerAbove(c->window, r);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(e);
        const auto it = m_overrideRedirectFrames.constFind(m->window);
        if (coverNow && m->override_redirect && it != m_overrideRedirectFrames.cend() && !isOwnPanelEvent(e))
            raiseCornerAbove(m->window, *it);
        break;
    }
    case XCB_DESTROY_NOTIFY:
        m_overrideRedirectFrames.remove(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window);
        break;
    default:
        break;
    }
    // Then the panel grows over new banners (its owner follows notificationWindowsChanged at
    // once) and the stacking is put right, still inside this event's handling.
    const auto cover = [this] {
        scanNotifications();
        restack();
    };
    switch (type) {
    case XCB_MAP_NOTIFY:
        scheduleOnScreenCheck();
        if (coverNow && !isOwnPanelEvent(e)) {
            cover();
        } else {
            scheduleRestack();
            scheduleNotificationScan();
        }
        break;
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        if (coverNow && !isOwnPanelEvent(e)) {
            cover();
        } else {
            scheduleRestack();
            scheduleNotificationScan();
        }
        break;
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
        scheduleNotificationScan();
        break;
    default:
        break;
    }
}

void X11Panels::raiseCornerAbove(std::uint32_t window, const QRect& frame) {
    // Not a window of this program (the popover may stand above the corner panel) nor one that
    // covers a whole display (a screen locker stays on top).
    for (QWindow* own : QGuiApplication::allWindows())
        if (own->handle() && std::uint32_t(own->winId()) == window) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (frame.contains(toPixels(screen->geometry(), screen->devicePixelRatio()))) return;
    bool moved = false;
    for (const Record& r : m_records) {
        if (!r.widget || !r.widget->isVisible() || r.options.kind != PanelKind::notificationCorner) continue;
        const std::uint32_t panel = nativeId(r.widget);
        if (!panel || panel == window) continue;
        const QRect area = toPixels(r.widget->geometry(), r.widget->devicePixelRatioF());
        QRect reach = area;  // where the panel grows: the top-right quarter of its display
        for (const QScreen* screen : screens) {
            const QRect d = toPixels(screen->geometry(), screen->devicePixelRatio());
            if (d.intersects(area)) reach |= QRect(d.center().x(), d.top(), d.right() - d.center().x() + 1, d.height() / 2);
        }
        if (!reach.intersects(frame)) continue;
        const std::uint32_t values[] = {window, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_source.xcb(), panel, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        moved = true;
    }
    if (moved) xcb_flush(m_source.xcb());
}

bool X11Panels::isOwnPanelEvent(const void* raw) const {
    const auto* e = static_cast<const xcb_generic_event_t*>(raw);
    std::uint32_t w = 0;
    switch (e->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: w = reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window; break;
    case XCB_CIRCULATE_NOTIFY: w = reinterpret_cast<const xcb_circulate_notify_event_t*>(e)->window; break;
    case XCB_REPARENT_NOTIFY: w = reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window; break;
    case XCB_MAP_NOTIFY: w = reinterpret_cast<const xcb_map_notify_event_t*>(e)->window; break;
    default: return false;
    }
    for (const Record& r : m_records)
        if (w != 0 && nativeId(r.widget) == w) return true;
    return false;
}

bool X11Panels::isShownOnScreen(const QWidget* panel) const {
    const Record* r = find(panel);
    return r && r->onScreen;
}

namespace {
constexpr int kSampleGrid = 4;              // points across and down a panel
constexpr int kSameColourTolerance = 2;     // per channel: the same pixel, composited at full opacity
constexpr int kShadowMargin = 24;           // root pixels around a window that its shadow may darken
constexpr qint64 kGiveUpOnScreenMs = 3000;  // the callers' own caps are far shorter

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
}  // namespace

std::vector<std::optional<QRgb>> X11Panels::readPixels(std::uint32_t drawable, const QSize& size,
                                                        const std::vector<QPoint>& points) {
    // One pixel per request, all sent before the first answer is read: one round trip. Each is
    // compared and dropped; no picture of the screen is kept.
    xcb_connection_t* c = m_source.xcb();
    const QRect area(QPoint(0, 0), size);  // a point outside would only earn an error
    std::vector<std::optional<xcb_get_image_cookie_t>> cookies;
    cookies.reserve(points.size());
    for (const QPoint& p : points) {
        if (!area.contains(p)) {
            cookies.emplace_back();
            continue;
        }
        cookies.push_back(
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(p.x()), std::int16_t(p.y()), 1, 1, ~0u));
    }
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<std::optional<QRgb>> out;
    out.reserve(points.size());
    for (const std::optional<xcb_get_image_cookie_t>& cookie : cookies) {
        if (!cookie) {
            out.emplace_back();
            continue;
        }
        Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(c, *cookie, nullptr));
        // A 24-bit TrueColor drawable (32 bits a pixel), as every server this runs on; any other
        // reads as unknown.
        if (!img || img->depth != 24 || xcb_get_image_data_length(img.p) < 4) {
            out.emplace_back();
            continue;
        }
        const std::uint8_t* d = xcb_get_image_data(img.p);
        const std::uint32_t v = lsbFirst ? (std::uint32_t(d[2]) << 16 | std::uint32_t(d[1]) << 8 | d[0])
                                         : (std::uint32_t(d[1]) << 16 | std::uint32_t(d[2]) << 8 | d[3]);
        out.emplace_back(qRgb(int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)));
    }
    m_source.dispatchSoon();
    return out;
}

QSize X11Panels::rootSize() const {
    xcb_connection_t* c = m_source.xcb();
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        if (it.data->root == m_source.root()) return QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    return QSize();
}

void X11Panels::watchOnScreen(Record& r) {
    r.onScreen = false;
    r.watching = true;
    r.watchedSince = m_clock.elapsed();
    m_onScreenPoll->start();
}

void X11Panels::checkShownOnScreen() {
    if (m_onScreenPoll->isActive()) checkOnScreen();
}

void X11Panels::scheduleOnScreenCheck() {
    if (m_onScreenCheckPosted || !m_onScreenPoll->isActive()) return;
    m_onScreenCheckPosted = true;
    QMetaObject::invokeMethod(this, [this] { checkOnScreen(); }, Qt::QueuedConnection);
}

bool X11Panels::reachedScreen(const Record& r, bool& coveredAllOver) {
    coveredAllOver = false;
    const std::uint32_t w = nativeId(r.widget);
    if (!w) return false;
    xcb_connection_t* c = m_source.xcb();
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    // Viewable: the server has filled it with its first-frame colour on the screen.
    if (!m_compositing && r.firstFrame.isValid()) return true;

    // With a compositing manager: the points of the panel that no window above it covers.
    std::uint32_t top = w;
    for (int depth = 0; depth < 8; ++depth) {
        Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!t || t->parent == m_source.root() || t->parent == XCB_WINDOW_NONE) break;
        top = t->parent;
    }
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_source.root()), nullptr));
    Reply<xcb_get_geometry_reply_t> own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, m_source.root(), 0, 0), nullptr));
    if (!tree || !own || !at) return false;
    const xcb_window_t* kids = xcb_query_tree_children(tree.p);
    const std::vector<std::uint32_t> order(kids, kids + xcb_query_tree_children_length(tree.p));  // bottom to top
    const auto self = std::find(order.begin(), order.end(), top);
    if (self == order.end()) return false;
    std::vector<std::uint32_t> above(self + 1, order.end());
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (std::uint32_t o : above) {
        attributeCookies.push_back(xcb_get_window_attributes(c, o));
        geometryCookies.push_back(xcb_get_geometry(c, o));
    }
    QRegion covered, shadowed;
    for (size_t i = 0; i < above.size(); ++i) {
        Reply<xcb_get_window_attributes_reply_t> oa(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        Reply<xcb_get_geometry_reply_t> og(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
        if (oa && og && oa->map_state == XCB_MAP_STATE_VIEWABLE) {
            const QRect o(og->x, og->y, og->width + 2 * og->border_width, og->height + 2 * og->border_width);
            covered += o;
            shadowed += o.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
        }
    }
    const QRect client(at->dst_x, at->dst_y, own->width, own->height);
    // What of the panel no other window covers, kept clear of the shadows a compositing manager
    // may draw around the windows above it where enough is left.
    QRegion visible = QRegion(client) - shadowed;
    if (visible.isEmpty()) visible = QRegion(client) - covered;
    if (visible.isEmpty()) {
        coveredAllOver = true;  // nothing of it can be seen: it cannot be told here
        return false;
    }
    std::vector<QPoint> points;
    for (int j = 0; j < kSampleGrid; ++j)
        for (int i = 0; i < kSampleGrid; ++i) {
            const QPoint p(client.x() + (2 * i + 1) * client.width() / (2 * kSampleGrid),
                           client.y() + (2 * j + 1) * client.height() / (2 * kSampleGrid));
            if (visible.contains(p)) points.push_back(p);
        }
    if (points.empty()) {
        // The grid is covered: the middles of the largest parts that are not.
        std::vector<QRect> parts(visible.begin(), visible.end());
        std::sort(parts.begin(), parts.end(),
                  [](const QRect& a, const QRect& b) { return qint64(a.width()) * a.height() > qint64(b.width()) * b.height(); });
        for (size_t k = 0; k < parts.size() && k < size_t(kSampleGrid * kSampleGrid); ++k) points.push_back(parts[k].center());
    }
    // Seen at full opacity: the screen shows exactly what the panel itself holds there (its own
    // pixels, as the server keeps them for the compositing manager). A panel still fading in
    // shows a blend with what lies behind it.
    std::vector<QPoint> local;
    for (const QPoint& p : points) local.push_back(p - client.topLeft());
    const std::vector<std::optional<QRgb>> held = readPixels(w, client.size(), local);
    const std::vector<std::optional<QRgb>> now = readPixels(m_source.root(), rootSize(), points);
    for (size_t k = 0; k < points.size(); ++k) {
        if (!held[k] || !now[k]) return false;  // unreadable: cannot tell
        if (!near(*now[k], *held[k], kSameColourTolerance)) return false;
    }
    return true;
}

bool X11Panels::seenSince(qint64 watchedSince) const {
    for (const Record& r : m_records)
        if (r.widget && r.widget->isVisible() && r.onScreen && r.seenByPixels && r.watchedSince >= watchedSince) return true;
    return false;
}

void X11Panels::checkOnScreen() {
    m_onScreenCheckPosted = false;
    std::vector<QPointer<QWidget>> shown;
    bool waiting = false;
    for (Record& r : m_records) {
        if (!r.watching) continue;
        if (!r.widget || !r.widget->isVisible()) {
            r.watching = false;
            continue;
        }
        bool coveredAllOver = false;
        if (reachedScreen(r, coveredAllOver)) {
            r.watching = false;
            r.onScreen = true;
            r.seenByPixels = true;
            shown.emplace_back(r.widget.data());
        } else if (coveredAllOver && seenSince(r.watchedSince)) {
            // Covered all over: a compositing manager fades each window from its map, so one
            // shown no earlier and seen at full opacity means this one is done too.
            r.watching = false;
            r.onScreen = true;
            shown.emplace_back(r.widget.data());
        } else if (m_clock.elapsed() - r.watchedSince > kGiveUpOnScreenMs) {
            r.watching = false;
            qCWarning(lcPanels) << "a curtain panel was not seen on the screen within" << kGiveUpOnScreenMs << "ms";
        } else {
            waiting = true;
        }
    }
    if (!waiting) m_onScreenPoll->stop();
    for (const QPointer<QWidget>& w : shown)
        if (w && isShownOnScreen(w)) emit shownOnScreen(w);
}

bool X11Panels::cornerShown() const {
    for (const Record& r : m_records)
        if (r.widget && r.widget->isVisible() && r.options.kind == PanelKind::notificationCorner) return true;
    return false;
}

void X11Panels::scheduleNotificationScan() {
    if (m_scanPosted) return;
    if (!cornerShown()) {
        if (!m_notifications.isEmpty()) {
            m_notifications.clear();
            m_notificationIds.clear();
            emit notificationWindowsChanged();
        }
        return;
    }
    m_scanPosted = true;
    QMetaObject::invokeMethod(this, [this] { scanNotifications(); }, Qt::QueuedConnection);
}

void X11Panels::scanNotifications() {
    m_scanPosted = false;
    QList<Rect> found;
    QList<std::uint32_t> foundIds;
    if (cornerShown()) {
        xcb_connection_t* c = m_source.xcb();
        const xcb_atom_t typeAtom = m_source.atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t notificationType = m_source.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
        QSet<std::uint32_t> ours;
        for (const Record& r : m_records)
            if (const std::uint32_t w = nativeId(r.widget)) ours.insert(w);

        // Candidates: the root's override-redirect children and the window manager's clients.
        std::vector<std::uint32_t> candidates;
        {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_source.root()), nullptr));
            if (tree) {
                const xcb_window_t* k = xcb_query_tree_children(tree.p);
                candidates.assign(k, k + xcb_query_tree_children_length(tree.p));
            }
            Reply<xcb_get_property_reply_t> clients(xcb_get_property_reply(
                c, xcb_get_property(c, 0, m_source.root(), m_source.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1u << 16),
                nullptr));
            if (clients && clients->format == 32) {
                const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(clients.p));
                candidates.insert(candidates.end(), v, v + xcb_get_property_value_length(clients.p) / 4);
            }
        }
        struct Cookies {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t type, cls;
        };
        std::vector<Cookies> cookies;
        cookies.reserve(candidates.size());
        for (std::uint32_t w : candidates)
            cookies.push_back({xcb_get_window_attributes(c, w), xcb_get_property(c, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 16),
                               xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64)});
        std::vector<std::uint32_t> hits;
        for (size_t i = 0; i < candidates.size(); ++i) {
            Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, cookies[i].attributes, nullptr));
            Reply<xcb_get_property_reply_t> t(xcb_get_property_reply(c, cookies[i].type, nullptr));
            Reply<xcb_get_property_reply_t> k(xcb_get_property_reply(c, cookies[i].cls, nullptr));
            const std::uint32_t w = candidates[i];
            if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || ours.contains(w)) continue;
            bool notification = false;
            if (t && t->format == 32) {
                const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(t.p));
                const int n = xcb_get_property_value_length(t.p) / 4;
                notification = std::find(v, v + n, notificationType) != v + n;
            }
            // Daemons that leave their pop-ups without a type, known by their window class.
            if (!notification && a->override_redirect && k && k->format == 8) {
                static const char* const daemons[] = {"dunst", "xfce4-notifyd", "mate-notification-daemon",
                                                      "notification-daemon", "notify-osd", "lxqt-notificationd"};
                const QByteArray raw(static_cast<const char*>(xcb_get_property_value(k.p)),
                                     xcb_get_property_value_length(k.p));
                for (const QByteArray& part : raw.split('\0'))
                    for (const char* d : daemons) notification = notification || part.compare(d, Qt::CaseInsensitive) == 0;
            }
            if (notification && std::find(hits.begin(), hits.end(), w) == hits.end()) hits.push_back(w);
        }
        const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
        for (std::uint32_t w : hits) {
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
            Reply<xcb_translate_coordinates_reply_t> at(
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, m_source.root(), 0, 0), nullptr));
            if (!g || !at) continue;
            const int b = g->border_width;
            found.append(coords.fromQt(QRectF(at->dst_x - b, at->dst_y - b, g->width + 2 * b, g->height + 2 * b)));
            foundIds.append(w);
        }
        m_source.dispatchSoon();
    }
    m_notificationIds = foundIds;
    if (found != m_notifications) {
        m_notifications = found;
        emit notificationWindowsChanged();
    }
}

void X11Panels::scheduleRestack() {
    if (m_restackPosted) return;
    bool anyShown = false;
    for (const Record& r : m_records)
        anyShown = anyShown || (r.widget && r.widget->isVisible() && r.options.kind != PanelKind::curtain);
    if (!anyShown) return;
    m_restackPosted = true;
    QMetaObject::invokeMethod(this, [this] { restack(); }, Qt::QueuedConnection);
}

void X11Panels::restack() {
    m_restackPosted = false;
    struct Shown {
        Record* record;
        std::uint32_t window;
    };
    std::vector<Shown> shown;
    for (Record& r : m_records) {
        if (!r.widget || !r.widget->isVisible() || r.options.kind == PanelKind::curtain) continue;
        if (const std::uint32_t w = nativeId(r.widget)) shown.push_back({&r, w});
    }
    if (shown.empty()) return;
    std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
        if (a.record->options.level != b.record->options.level) return a.record->options.level < b.record->options.level;
        return a.record->shownSequence < b.record->shownSequence;
    });

    xcb_connection_t* c = m_source.xcb();
    // Make sure Qt's own requests (a map, a move) reach the server before we look.
    flushQtConnection();

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_source.root()), nullptr));
    if (!tree) return;
    const xcb_window_t* childPtr = xcb_query_tree_children(tree.p);
    std::vector<std::uint32_t> order(childPtr, childPtr + xcb_query_tree_children_length(tree.p));  // bottom to top

    const bool anyCorner = std::any_of(shown.begin(), shown.end(), [](const Shown& s) {
        return s.record->options.kind == PanelKind::notificationCorner || s.record->options.abovePopups;
    });
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    attributeCookies.reserve(order.size());
    for (std::uint32_t w : order) {
        attributeCookies.push_back(xcb_get_window_attributes(c, w));
        if (anyCorner) geometryCookies.push_back(xcb_get_geometry(c, w));
    }
    struct Child {
        bool viewable = false;
        bool overrideRedirect = false;
        QRect rect;
    };
    QHash<std::uint32_t, Child> info;
    for (size_t i = 0; i < order.size(); ++i) {
        Child ch;
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        if (a) {
            ch.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            ch.overrideRedirect = a->override_redirect;
        }
        if (anyCorner) {
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
            if (g) ch.rect = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        }
        info.insert(order[i], ch);
    }
    QSet<std::uint32_t> ours;
    for (const Record& r : m_records)
        if (const std::uint32_t w = nativeId(r.widget)) ours.insert(w);

    auto indexOf = [&order](std::uint32_t w) -> int {
        if (w == 0) return -1;
        const auto it = std::find(order.begin(), order.end(), w);
        return it == order.end() ? -1 : int(it - order.begin());
    };
    // The topmost window the window manager manages (a frame, or a client it did not frame).
    std::uint32_t anchor = 0;
    for (int i = int(order.size()) - 1; i >= 0; --i) {
        const Child& ch = info[order[size_t(i)]];
        if (ch.viewable && !ch.overrideRedirect && !ours.contains(order[size_t(i)])) {
            anchor = order[size_t(i)];
            break;
        }
    }
    QList<QRect> displays;
    if (anyCorner)
        for (QScreen* s : QGuiApplication::screens()) displays.append(toPixels(s->geometry(), s->devicePixelRatio()));
    // Our own windows that are not panels (the popover, the settings and guide windows, their
    // menus and tooltips), as the root's children that hold them: the corner panel never covers
    // them.
    QSet<std::uint32_t> mine;
    if (anyCorner) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || find(w) || w->windowType() == Qt::Desktop) continue;
            std::uint32_t id = nativeId(w);
            for (int depth = 0; id != 0 && depth < 8; ++depth) {
                Reply<xcb_query_tree_reply_t> up(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
                if (!up) id = 0;
                else if (up->parent == m_source.root()) break;
                else id = up->parent;
            }
            if (id != 0) mine.insert(id);
        }
    }

    std::uint32_t previous = anchor;
    for (const Shown& s : shown) {
        std::uint32_t floor = previous;
        if (s.record->options.kind == PanelKind::notificationCorner) {
            const QRect area = toPixels(s.record->widget->geometry(), s.record->widget->devicePixelRatioF());
            const auto foreignOver = [&](std::uint32_t w) {
                const Child& ch = info[w];
                if (ours.contains(w) || mine.contains(w) || !ch.viewable || !ch.rect.intersects(area)) return false;
                return std::none_of(displays.begin(), displays.end(), [&](const QRect& d) { return ch.rect.contains(d); });
            };
            // The topmost foreign window over the corner that does not cover a whole display.
            for (int i = int(order.size()) - 1; i > indexOf(floor); --i)
                if (foreignOver(order[size_t(i)])) {
                    floor = order[size_t(i)];
                    break;
                }
            // Our own windows over the corner stand above it: when the lowest of them lies under
            // the floor and no foreign window over the corner lies above that one, the corner goes
            // directly under it. The panels of higher levels keep following the floor.
            int lowestMine = -1;
            for (int i = 0; i < int(order.size()) && lowestMine < 0; ++i)
                if (mine.contains(order[size_t(i)]) && info[order[size_t(i)]].viewable &&
                    info[order[size_t(i)]].rect.intersects(area))
                    lowestMine = i;
            bool foreignAbove = false;
            for (int i = lowestMine + 1; lowestMine >= 0 && i < int(order.size()) && !foreignAbove; ++i)
                foreignAbove = foreignOver(order[size_t(i)]);
            if (lowestMine >= 0 && lowestMine <= indexOf(floor) && !foreignAbove) {
                const std::uint32_t ceiling = order[size_t(lowestMine)];
                const int pi = indexOf(s.window);
                bool inPlace = pi >= 0 && pi < lowestMine;
                for (int i = pi + 1; inPlace && i < lowestMine; ++i) inPlace = !info[order[size_t(i)]].viewable;
                if (!inPlace && pi >= 0) {
                    const std::uint32_t values[] = {ceiling, XCB_STACK_MODE_BELOW};
                    xcb_configure_window(c, s.window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
                    ++m_restackMoves;
                    order.erase(order.begin() + pi);
                    order.insert(order.begin() + indexOf(ceiling), s.window);
                }
                continue;
            }
        }
        if (s.record->options.abovePopups) {
            // Shown over another client's pop-up (its middle inside one that does not cover a
            // whole display): it stays above that pop-up while both are shown.
            const QRect area = toPixels(s.record->widget->geometry(), s.record->widget->devicePixelRatioF());
            if (std::exchange(s.record->popupsPending, false)) {
                s.record->popups.clear();
                for (const std::uint32_t w : order) {
                    const Child& ch = info[w];
                    if (ours.contains(w) || !ch.viewable || !ch.overrideRedirect || !ch.rect.contains(area.center())) continue;
                    if (std::any_of(displays.begin(), displays.end(), [&](const QRect& d) { return ch.rect.contains(d); })) continue;
                    s.record->popups.push_back(w);
                }
            }
            for (int i = int(order.size()) - 1; i > indexOf(floor); --i) {
                const std::uint32_t w = order[size_t(i)];
                if (info[w].viewable && std::find(s.record->popups.begin(), s.record->popups.end(), w) != s.record->popups.end()) {
                    floor = w;
                    break;
                }
            }
        }
        // In place when it lies above the floor with nothing shown in between.
        const int fi = indexOf(floor), pi = indexOf(s.window);
        bool inPlace = pi > fi;
        for (int i = fi + 1; inPlace && i < pi; ++i) inPlace = !info[order[size_t(i)]].viewable;
        if (!inPlace && pi >= 0) {
            if (floor != 0) {
                const std::uint32_t values[] = {floor, XCB_STACK_MODE_ABOVE};
                xcb_configure_window(c, s.window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            } else {
                const std::uint32_t values[] = {XCB_STACK_MODE_BELOW};
                xcb_configure_window(c, s.window, XCB_CONFIG_WINDOW_STACK_MODE, values);
            }
            ++m_restackMoves;
            order.erase(order.begin() + pi);
            order.insert(order.begin() + (indexOf(floor) + 1), s.window);  // the floor may have moved down
        }
        previous = s.window;
    }
    // Our own override-redirect windows (the popover, menus) that a banner's cover put under a
    // corner panel come back over it.
    for (const Shown& s : shown) {
        if (s.record->options.kind != PanelKind::notificationCorner) continue;
        const QRect area = toPixels(s.record->widget->geometry(), s.record->widget->devicePixelRatioF());
        for (int i = 0; i < indexOf(s.window); ++i) {
            const std::uint32_t w = order[size_t(i)];
            const Child& ch = info[w];
            if (!mine.contains(w) || !ch.viewable || !ch.overrideRedirect || !ch.rect.intersects(area)) continue;
            const std::uint32_t values[] = {s.window, XCB_STACK_MODE_ABOVE};
            xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            ++m_restackMoves;
            order.erase(order.begin() + i);
            order.insert(order.begin() + indexOf(s.window) + 1, w);
            --i;
        }
    }
    xcb_flush(c);
    m_source.dispatchSoon();
}

bool X11Panels::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t == QEvent::Resize) {
        if (Record* r = find(static_cast<QWidget*>(watched)); r && !r->margins.isNull() && !r->clickThrough)
            applyInputShape(*r);
    }
    if (t == QEvent::Show || t == QEvent::Hide) {
        if (Record* r = find(static_cast<QWidget*>(watched))) {
            r->onScreen = false;
            r->seenByPixels = false;
            r->watching = false;
            if (t == QEvent::Show) {
                r->shownSequence = ++m_sequence;
                r->popupsPending = r->options.abovePopups;
                applyNativeState(*r);
                if (r->options.kind == PanelKind::curtain) watchOnScreen(*r);
                scheduleRestack();
            } else {
                giveUpFocus(*r);
            }
            if (r->options.kind == PanelKind::notificationCorner) scheduleNotificationScan();
        }
    }
    return Panels::eventFilter(watched, event);
}

}  // namespace qv::platform
