// Our override-redirect panels among the other windows: each above the topmost window the window
// manager manages, by level; the notification-corner panel also above other clients' windows
// over its area (banners) and under our own windows that are not panels; a panel shown over
// another client's pop-up kept above it. See Panels.h for the rules.

#include "Platform/X11/X11Panels.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11PanelSupport.h"

#include <QApplication>
#include <QWindow>

#include <algorithm>

namespace qv::platform {

using x11::Reply;
using namespace x11::panels;

struct X11Panels::RootStack {
    std::vector<std::uint32_t> order;  // the root's children, bottom to top
    QHash<std::uint32_t, RootChild> info;
    QSet<std::uint32_t> ours;   // our panels' windows
    QSet<std::uint32_t> mine;   // the root's children that hold our own windows that are not panels
    QList<QRect> displays;      // root pixels

    int indexOf(std::uint32_t w) const {
        if (w == 0) return -1;
        const auto it = std::find(order.begin(), order.end(), w);
        return it == order.end() ? -1 : int(it - order.begin());
    }
    std::uint32_t at(int i) const { return order[size_t(i)]; }
    const RootChild& child(std::uint32_t w) const {
        static const RootChild none;
        const auto it = info.constFind(w);
        return it == info.cend() ? none : *it;
    }
    // Whether nothing shown lies between the indexes (exclusive).
    bool nothingShownBetween(int low, int high) const {
        for (int i = low + 1; i < high; ++i)
            if (child(at(i)).viewable) return false;
        return true;
    }
    void move(std::uint32_t w, int from, int to) {
        order.erase(order.begin() + from);
        order.insert(order.begin() + to, w);
    }
    // The topmost window the window manager manages (a frame, or a client it did not frame).
    std::uint32_t topManaged() const {
        for (int i = int(order.size()) - 1; i >= 0; --i) {
            const RootChild& ch = child(at(i));
            if (ch.viewable && !ch.overrideRedirect && !ours.contains(at(i))) return at(i);
        }
        return 0;
    }
    // Another client's window shown over `area` that does not cover a whole display.
    bool foreignOver(std::uint32_t w, const QRect& area) const {
        const RootChild& ch = child(w);
        if (ours.contains(w) || mine.contains(w) || !ch.viewable || !ch.rect.intersects(area)) return false;
        return !coversADisplay(ch.rect, displays);
    }
};

void X11Panels::scheduleRestack() {
    if (m_restackPosted) return;
    const bool anyShown = std::any_of(m_records.cbegin(), m_records.cend(), [](const Record& r) {
        return r.shown() && r.options.kind != PanelKind::curtain;
    });
    if (!anyShown) return;
    m_restackPosted = true;
    QMetaObject::invokeMethod(this, [this] { restack(); }, Qt::QueuedConnection);
}

void X11Panels::restack() {
    m_restackPosted = false;
    std::vector<std::pair<Record*, std::uint32_t>> shown;  // bottom to top, with their windows
    for (Record* r : shownBottomToTop(true))
        if (const std::uint32_t w = nativeId(r->widget)) shown.emplace_back(r, w);
    if (shown.empty()) return;
    // Make sure Qt's own requests (a map, a move) reach the server before we look.
    flushQtConnection();
    const bool nearOthers = std::any_of(shown.begin(), shown.end(), [](const auto& s) {
        return s.first->options.kind == PanelKind::notificationCorner || s.first->options.abovePopups;
    });
    RootStack stack;
    if (!readRootStack(stack, nearOthers)) return;
    for (const Record& r : m_records)
        if (const std::uint32_t w = nativeId(r.widget)) stack.ours.insert(w);
    if (nearOthers) {
        stack.displays = displayPixels();
        stack.mine = ownNonPanelWindows();
    }
    std::uint32_t previous = stack.topManaged();
    for (auto& [record, window] : shown) {
        std::uint32_t floor = previous;
        if (record->options.kind == PanelKind::notificationCorner &&
            placeCornerUnderOwnWindows(stack, *record, window, floor))
            continue;
        if (record->options.abovePopups) raiseFloorOverPopups(stack, *record, floor);
        placeAbove(stack, window, floor);
        previous = window;
    }
    bringOwnWindowsOverCorner(stack, shown);
    xcb_flush(m_source.xcb());
    m_source.dispatchSoon();
}

bool X11Panels::readRootStack(RootStack& stack, bool withGeometry) {
    xcb_connection_t* c = m_source.xcb();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_source.root()), nullptr));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    stack.order.assign(children, children + xcb_query_tree_children_length(tree.p));
    // Every request first, then the replies: one round trip.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    attributeCookies.reserve(stack.order.size());
    for (std::uint32_t w : stack.order) {
        attributeCookies.push_back(xcb_get_window_attributes(c, w));
        if (withGeometry) geometryCookies.push_back(xcb_get_geometry(c, w));
    }
    for (size_t i = 0; i < stack.order.size(); ++i) {
        RootChild ch;
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        if (a) {
            ch.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            ch.overrideRedirect = a->override_redirect;
        }
        if (withGeometry) {
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
            if (g) ch.rect = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        }
        stack.info.insert(stack.order[i], ch);
    }
    return true;
}

QSet<std::uint32_t> X11Panels::ownNonPanelWindows() {
    // Our own windows that are not panels (the popover, the settings and guide windows, their
    // menus and tooltips), as the root's children that hold them: the corner panel never covers
    // them.
    xcb_connection_t* c = m_source.xcb();
    QSet<std::uint32_t> mine;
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
    return mine;
}

bool X11Panels::placeCornerUnderOwnWindows(RootStack& stack, const Record& r, std::uint32_t window,
                                           std::uint32_t& floor) {
    const QRect area = pixelsOf(r.widget);
    // The topmost foreign window over the corner that does not cover a whole display.
    for (int i = int(stack.order.size()) - 1; i > stack.indexOf(floor); --i)
        if (stack.foreignOver(stack.at(i), area)) {
            floor = stack.at(i);
            break;
        }
    // Our own windows over the corner stand above it: when the lowest of them lies under the
    // floor and no foreign window over the corner lies above that one, the corner goes directly
    // under it. The panels of higher levels keep following the floor.
    int lowestMine = -1;
    for (int i = 0; i < int(stack.order.size()) && lowestMine < 0; ++i) {
        const RootChild& ch = stack.child(stack.at(i));
        if (stack.mine.contains(stack.at(i)) && ch.viewable && ch.rect.intersects(area)) lowestMine = i;
    }
    if (lowestMine < 0 || lowestMine > stack.indexOf(floor)) return false;
    for (int i = lowestMine + 1; i < int(stack.order.size()); ++i)
        if (stack.foreignOver(stack.at(i), area)) return false;
    const std::uint32_t ceiling = stack.at(lowestMine);
    const int pi = stack.indexOf(window);
    const bool inPlace = pi >= 0 && pi < lowestMine && stack.nothingShownBetween(pi, lowestMine);
    if (!inPlace && pi >= 0) {
        const std::uint32_t values[] = {ceiling, XCB_STACK_MODE_BELOW};
        xcb_configure_window(m_source.xcb(), window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        ++m_restackMoves;
        stack.order.erase(stack.order.begin() + pi);
        stack.order.insert(stack.order.begin() + stack.indexOf(ceiling), window);
    }
    return true;
}

void X11Panels::raiseFloorOverPopups(RootStack& stack, Record& r, std::uint32_t& floor) {
    // Shown over another client's pop-up (its middle inside one that does not cover a whole
    // display): it stays above that pop-up while both are shown.
    const QRect area = pixelsOf(r.widget);
    if (std::exchange(r.popupsPending, false)) {
        r.popups.clear();
        for (const std::uint32_t w : stack.order) {
            const RootChild& ch = stack.child(w);
            if (stack.ours.contains(w) || !ch.viewable || !ch.overrideRedirect || !ch.rect.contains(area.center()))
                continue;
            if (!coversADisplay(ch.rect, stack.displays)) r.popups.push_back(w);
        }
    }
    for (int i = int(stack.order.size()) - 1; i > stack.indexOf(floor); --i) {
        const std::uint32_t w = stack.at(i);
        if (stack.child(w).viewable && std::find(r.popups.begin(), r.popups.end(), w) != r.popups.end()) {
            floor = w;
            return;
        }
    }
}

void X11Panels::placeAbove(RootStack& stack, std::uint32_t window, std::uint32_t floor) {
    // In place when it lies above the floor with nothing shown in between.
    const int fi = stack.indexOf(floor), pi = stack.indexOf(window);
    const bool inPlace = pi > fi && stack.nothingShownBetween(fi, pi);
    if (inPlace || pi < 0) return;
    if (floor != 0) {
        const std::uint32_t values[] = {floor, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_source.xcb(), window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        const std::uint32_t values[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(m_source.xcb(), window, XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    ++m_restackMoves;
    stack.order.erase(stack.order.begin() + pi);
    stack.order.insert(stack.order.begin() + (stack.indexOf(floor) + 1), window);  // the floor may have moved down
}

void X11Panels::bringOwnWindowsOverCorner(RootStack& stack, const std::vector<std::pair<Record*, std::uint32_t>>& shown) {
    // Our own override-redirect windows (the popover, menus) that a banner's cover put under a
    // corner panel come back over it.
    for (const auto& [record, window] : shown) {
        if (record->options.kind != PanelKind::notificationCorner) continue;
        const QRect area = pixelsOf(record->widget);
        for (int i = 0; i < stack.indexOf(window); ++i) {
            const std::uint32_t w = stack.at(i);
            const RootChild& ch = stack.child(w);
            if (!stack.mine.contains(w) || !ch.viewable || !ch.overrideRedirect || !ch.rect.intersects(area)) continue;
            const std::uint32_t values[] = {window, XCB_STACK_MODE_ABOVE};
            xcb_configure_window(m_source.xcb(), w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            ++m_restackMoves;
            stack.order.erase(stack.order.begin() + i);
            stack.order.insert(stack.order.begin() + stack.indexOf(window) + 1, w);
            --i;
        }
    }
}

void X11Panels::raiseCornerAbove(std::uint32_t window, const QRect& frame) {
    // Not a window of this program (the popover may stand above the corner panel) nor one that
    // covers a whole display (a screen locker stays on top).
    for (QWindow* own : QGuiApplication::allWindows())
        if (own->handle() && std::uint32_t(own->winId()) == window) return;
    const QList<QRect> displays = displayPixels();
    if (coversADisplay(frame, displays)) return;
    bool moved = false;
    for (const Record& r : m_records) {
        if (!r.shown() || r.options.kind != PanelKind::notificationCorner) continue;
        const std::uint32_t panel = nativeId(r.widget);
        if (!panel || panel == window || !cornerReach(pixelsOf(r.widget), displays).intersects(frame)) continue;
        const std::uint32_t values[] = {window, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(m_source.xcb(), panel, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        moved = true;
    }
    if (moved) xcb_flush(m_source.xcb());
}

}  // namespace qv::platform
