#include "Platform/X11/X11LockerWatch.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/XcbReply.h"

#include <algorithm>

namespace qv::platform::x11 {

LockerWatch::LockerWatch(EventSource& source, QObject* parent) : QObject(parent), m_source(source) {
    if (auto qt = qtConnectionResources()) m_own.append(*qt);
    m_own.append(source.connection().resources());
    m_handler = m_source.addHandler([this](const xcb_generic_event_t* e) { handle(e); });
    readTree();
}

LockerWatch::~LockerWatch() { m_source.removeHandler(m_handler); }

bool LockerWatch::isOwn(xcb_window_t window) const {
    return std::any_of(m_own.begin(), m_own.end(), [window](const ResourceRange& r) { return r.contains(window); });
}

void LockerWatch::watchFocus(xcb_window_t window) {
    // Our event mask on another client's window is ours alone; nothing else of this connection
    // selects events on the root's children.
    const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(m_source.xcb(), window, XCB_CW_EVENT_MASK, &mask);
}

void LockerWatch::readTree() {
    xcb_connection_t* c = m_source.xcb();
    Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, m_source.root()), nullptr)};
    m_stack.clear();
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    const int n = xcb_query_tree_children_length(tree.p);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < n; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
    }
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a{xcb_get_window_attributes_reply(c, attributes[i], nullptr)};
        Reply<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, geometries[i], nullptr)};
        if (!a || !g) continue;  // gone meanwhile
        m_stack.push_back({children[i], a->map_state == XCB_MAP_STATE_VIEWABLE, a->override_redirect != 0,
                           QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width)});
        if (!isOwn(children[i])) watchFocus(children[i]);
    }
    xcb_flush(c);
    m_source.dispatchSoon();
    evaluate();
}

std::vector<LockerWatch::Child>::iterator LockerWatch::find(xcb_window_t window) {
    return std::find_if(m_stack.begin(), m_stack.end(), [window](const Child& ch) { return ch.id == window; });
}

void LockerWatch::placeAbove(xcb_window_t window, xcb_window_t sibling) {
    auto it = find(window);
    if (it == m_stack.end()) return;
    const Child moved = *it;
    m_stack.erase(it);
    if (sibling == XCB_WINDOW_NONE) {
        m_stack.insert(m_stack.begin(), moved);  // at the bottom
        return;
    }
    auto below = find(sibling);
    m_stack.insert(below == m_stack.end() ? m_stack.end() : below + 1, moved);
}

void LockerWatch::handle(const xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT)
        focusChanged(reinterpret_cast<const xcb_focus_in_event_t*>(event));
    else if (type == XCB_CREATE_NOTIFY)
        childCreated(reinterpret_cast<const xcb_create_notify_event_t*>(event));
    else if (stackChanged(event, type))
        evaluate();
}

void LockerWatch::focusChanged(const xcb_focus_in_event_t* f) {
    bool grabbed = m_grabbed;
    if (f->mode == XCB_NOTIFY_MODE_GRAB || f->mode == XCB_NOTIFY_MODE_WHILE_GRABBED) grabbed = true;
    if (f->mode == XCB_NOTIFY_MODE_UNGRAB) grabbed = false;
    if (grabbed != m_grabbed) {
        m_grabbed = grabbed;
        emit changed();
    }
}

void LockerWatch::childCreated(const xcb_create_notify_event_t* e) {
    if (e->parent != m_source.root() || find(e->window) != m_stack.end()) return;
    m_stack.push_back({e->window, false, e->override_redirect != 0,
                       QRect(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width)});
    if (!isOwn(e->window)) {
        watchFocus(e->window);
        xcb_flush(m_source.xcb());
    }
}

bool LockerWatch::stackChanged(const xcb_generic_event_t* event, std::uint8_t type) {
    const xcb_window_t root = m_source.root();
    switch (type) {
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        auto it = find(e->window);
        if (it == m_stack.end()) return false;
        m_stack.erase(it);
        return true;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->event != root) return false;
        auto it = find(e->window);
        if (e->parent == root) {
            if (it == m_stack.end()) m_stack.push_back({e->window, false, e->override_redirect != 0, QRect(e->x, e->y, 1, 1)});
        } else if (it != m_stack.end()) {
            m_stack.erase(it);
        }
        return true;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (e->event != root) return false;
        auto it = find(e->window);
        if (it == m_stack.end()) return false;
        it->mapped = true;
        it->overrideRedirect = e->override_redirect != 0;
        return true;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (e->event != root) return false;
        auto it = find(e->window);
        if (it == m_stack.end()) return false;
        it->mapped = false;
        return true;
    }
    case XCB_CONFIGURE_NOTIFY: return configured(reinterpret_cast<const xcb_configure_notify_event_t*>(event));
    case XCB_CIRCULATE_NOTIFY: return circulated(reinterpret_cast<const xcb_circulate_notify_event_t*>(event));
    default: return false;
    }
}

bool LockerWatch::configured(const xcb_configure_notify_event_t* e) {
    if (e->event != m_source.root()) return false;
    auto it = find(e->window);
    if (it == m_stack.end()) return false;
    it->rect = QRect(e->x, e->y, e->width + 2 * e->border_width, e->height + 2 * e->border_width);
    it->overrideRedirect = e->override_redirect != 0;
    placeAbove(e->window, e->above_sibling);
    return true;
}

bool LockerWatch::circulated(const xcb_circulate_notify_event_t* e) {
    if (e->event != m_source.root()) return false;
    auto it = find(e->window);
    if (it == m_stack.end()) return false;
    const Child moved = *it;
    m_stack.erase(it);
    if (e->place == XCB_PLACE_ON_TOP)
        m_stack.push_back(moved);
    else
        m_stack.insert(m_stack.begin(), moved);
    return true;
}

void LockerWatch::evaluate() {
    bool shown = false;
    QList<RootMonitor> monitors;
    bool monitorsRead = false;
    // From the top: our own windows and small override-redirect windows do not decide; the first
    // managed (or other) window ends the search.
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (!it->mapped || isOwn(it->id)) continue;
        if (!it->overrideRedirect) break;
        if (!monitorsRead) {
            monitors = m_source.connection().monitors();
            monitorsRead = true;
        }
        const bool coversMonitor = std::any_of(monitors.begin(), monitors.end(), [&](const RootMonitor& m) {
            return !m.pixels.isEmpty() && it->rect.contains(m.pixels);
        });
        if (coversMonitor) {
            shown = true;
            break;
        }
    }
    if (shown == m_lockerShown) return;
    m_lockerShown = shown;
    emit changed();
}

}  // namespace qv::platform::x11
