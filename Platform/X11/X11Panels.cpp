#include "Platform/X11/X11Panels.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/PanelWidgets.h"
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11PanelSupport.h"
#include "Platform/X11/X11Windows.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace qv::platform {

namespace {

Q_LOGGING_CATEGORY(lcPanels, "panels")

using x11::Reply;
using namespace x11::panels;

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

// Waits until the server has handled every request sent so far on the connection.
void roundTrip(xcb_connection_t* c) {
    if (!c) return;
    Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

X11Panels::X11Panels(x11::EventSource& source, std::function<RootCoordinates()> coordinates, QObject* parent)
    : PanelBook(parent), m_source(source), m_coordinates(std::move(coordinates)) {
    m_compositing = source.compositorRunning();
    m_handler = source.addHandler([this](const xcb_generic_event_t* e) { onEvent(e); });
    m_clock.start();
    // Each frame while a curtain panel waits to be seen on the screen.
    m_onScreenPoll = new QTimer(this);
    m_onScreenPoll->setTimerType(Qt::PreciseTimer);
    m_onScreenPoll->setInterval(8);
    connect(m_onScreenPoll, &QTimer::timeout, this, [this] { checkOnScreen(); });
}

X11Panels::~X11Panels() { m_source.removeHandler(m_handler); }

void X11Panels::setUp(QWidget* panel, const PanelOptions& options) {
    if (!panel) return;
    if (find(panel)) {
        record(panel, options);
        scheduleRestack();
        return;
    }
    if (panel->isVisible())
        qCWarning(lcPanels) << "a panel was set up after it was shown; its kind applies from its next show";
    record(panel, options);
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
    markShown(*r);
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

void X11Panels::setOpacity(QWidget* panel, double opacity) {
    if (!panel) return;
    panel->setWindowOpacity(opacity);
    if (find(panel)) writeOpacity(panel, m_source.atom("_NET_WM_WINDOW_OPACITY"));
    flushQtConnection();
}

void X11Panels::setClickThrough(QWidget* panel, bool on) {
    Record* r = find(panel);
    if (!r || r->clickThrough == on) return;
    r->clickThrough = on;
    applyInputShape(*r);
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
    roundTrip(c);
    m_source.dispatchSoon();
}

void X11Panels::applyNativeState(Record& r) {
    // Qt creates the native window on its own connection and may not have sent that yet: a shape
    // or a property sent on ours first would name a window the server does not know, and be lost.
    // One round trip on Qt's connection puts its requests before ours.
    roundTrip(qtConnection());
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
    const std::optional<std::uint32_t> fromPanel = passKeyTo(*r);
    r->focusReturnsTo = fromPanel ? *fromPanel : m_source.activeWindow();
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
    const bool coverNow = coversCornerNow(e, type);
    followOverrideRedirect(e, type, coverNow);
    // Then the panel grows over new banners (its owner follows notificationWindowsChanged at
    // once) and the stacking is put right, still inside this event's handling.
    switch (type) {
    case XCB_MAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        if (type == XCB_MAP_NOTIFY) scheduleOnScreenCheck();
        if (coverNow && !isOwnPanelEvent(e)) {
            scanNotifications();
            restack();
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

bool X11Panels::coversCornerNow(const void* raw, std::uint8_t type) const {
    if (type != XCB_MAP_NOTIFY && type != XCB_CONFIGURE_NOTIFY && type != XCB_CIRCULATE_NOTIFY &&
        type != XCB_REPARENT_NOTIFY)
        return false;
    if (!anyShown(PanelKind::notificationCorner)) return false;
    if (type != XCB_CONFIGURE_NOTIFY) return true;
    // Only a window that moves into the corner's part of a display (the top-right quarter the
    // panel grows in) needs it at once; a window dragged elsewhere waits its turn.
    const auto* c = static_cast<const xcb_configure_notify_event_t*>(raw);
    const QRect moved(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width);
    const QList<QRect> displays = displayPixels();
    return std::any_of(m_records.cbegin(), m_records.cend(), [&](const Record& r) {
        return r.shown() && r.options.kind == PanelKind::notificationCorner &&
               cornerReach(pixelsOf(r.widget), displays).intersects(moved);
    });
}

void X11Panels::followOverrideRedirect(const void* raw, std::uint8_t type, bool coverNow) {
    // Another client's override-redirect window (a banner) over the corner's quarter: the
    // corner panel goes straight above it, one request and no round trip, so the server has it
    // before the banner's program has drawn anything (it draws when the map's expose reaches it).
    // Where such windows lie is known from their create and configure events.
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto* c = static_cast<const xcb_create_notify_event_t*>(raw);
        if (c->parent == m_source.root() && c->override_redirect)
            m_overrideRedirectFrames.insert(c->window, QRect(c->x, c->y, c->width + 2 * c->border_width,
                                                             c->height + 2 * c->border_width));
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* c = static_cast<const xcb_configure_notify_event_t*>(raw);
        if (c->event != m_source.root()) break;
        if (!c->override_redirect) {
            m_overrideRedirectFrames.remove(c->window);
            break;
        }
        const QRect r(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width);
        m_overrideRedirectFrames.insert(c->window, r);
        if (coverNow && !isOwnPanelEvent(raw)) {
            growWithBanner(c->window, r);
            raiseCornerAbove(c->window, r);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* m = static_cast<const xcb_map_notify_event_t*>(raw);
        const auto it = m_overrideRedirectFrames.constFind(m->window);
        if (coverNow && m->override_redirect && it != m_overrideRedirectFrames.cend() && !isOwnPanelEvent(raw))
            raiseCornerAbove(m->window, *it);
        break;
    }
    case XCB_DESTROY_NOTIFY:
        m_overrideRedirectFrames.remove(static_cast<const xcb_destroy_notify_event_t*>(raw)->window);
        break;
    default:
        break;
    }
}

void X11Panels::growWithBanner(std::uint32_t window, const QRect& frame) {
    // A banner window already known that grows (a second banner stacked in dunst's window): the
    // panel grows with it now, before the scan confirms it.
    const qsizetype i = m_notificationIds.indexOf(window);
    if (i < 0 || !anyShown(PanelKind::notificationCorner)) return;
    const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
    const Rect now = coords.fromQt(QRectF(frame));
    if (m_notifications.value(i) == now) return;
    m_notifications[i] = now;
    emit notificationWindowsChanged();
    flushQtConnection();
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

void X11Panels::scheduleNotificationScan() {
    if (m_scanPosted) return;
    if (!anyShown(PanelKind::notificationCorner)) {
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
    if (anyShown(PanelKind::notificationCorner)) {
        QSet<std::uint32_t> ours;
        for (const Record& r : m_records)
            if (const std::uint32_t w = nativeId(r.widget)) ours.insert(w);
        const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
        for (const x11::NotificationWindow& n : x11::notificationWindows(m_source, ours)) {
            found.append(coords.fromQt(QRectF(n.frame)));
            foundIds.append(n.window);
        }
    }
    m_notificationIds = foundIds;
    if (found != m_notifications) {
        m_notifications = found;
        emit notificationWindowsChanged();
    }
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
                markShown(*r);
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
    return PanelBook::eventFilter(watched, event);
}

}  // namespace qv::platform
