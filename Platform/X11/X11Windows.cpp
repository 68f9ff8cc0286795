#include "Platform/X11/X11Windows.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11WindowOwner.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace qv::platform {

namespace {

using x11::Reply;

using x11::holds;
using x11::words;

}  // namespace

bool processIsRunning(ProcessId pid) {
    if (pid <= 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    // "pid (comm) S ...": the state follows the last ')' (the command name may hold parentheses).
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

X11Windows::X11Windows(x11::EventSource& source, std::function<RootCoordinates()> coordinates, QObject* parent)
    : Windows(parent), m_source(source), m_coordinates(std::move(coordinates)) {
    if (auto qt = x11::qtConnectionResources()) m_ownRanges.append(*qt);
    m_ownRanges.append(source.connection().resources());
    const std::uint32_t activeAtom = source.atom("_NET_ACTIVE_WINDOW");
    m_handler = source.addHandler([this, activeAtom](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return;
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->window == m_source.root() && p->atom == activeAtom) readActive();
    });
    readActive();
}

X11Windows::~X11Windows() { m_source.removeHandler(m_handler); }

ProcessId X11Windows::ownProcess() const { return ProcessId(::getpid()); }

bool X11Windows::isRunning(ProcessId pid) const { return processIsRunning(pid); }

void X11Windows::readActive() {
    xcb_connection_t* c = m_source.xcb();
    std::uint32_t window = 0;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_source.root(), m_source.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    const auto v = words(r.p);
    if (!v.empty()) window = v[0];
    const bool windowChanged = window != m_activeWindow;
    m_activeWindow = window;
    // Between two windows the window manager briefly names none: the last application stays
    // the active one until another window becomes active.
    if (window == 0) {
        if (windowChanged) emit activeWindowChanged(0, 0);
        return;
    }
    const ProcessId pid = x11::windowOwnerPid(c, window).value_or(0);
    m_source.dispatchSoon();
    if (windowChanged) emit activeWindowChanged(window, pid);
    if (m_activePid == pid) return;
    m_activePid = pid;
    emit activeProcessChanged(pid);
}

QString X11Windows::windowTitle(std::uint32_t window) const {
    if (window == 0) return {};
    xcb_connection_t* c = m_source.xcb();
    auto read = [&](xcb_atom_t property, xcb_atom_t type) -> std::optional<QByteArray> {
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
        if (!r || r->format != 8 || r->type != type) return std::nullopt;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
    };
    if (const auto name = read(m_source.atom("_NET_WM_NAME"), m_source.atom("UTF8_STRING")))
        return QString::fromUtf8(*name);
    if (const auto name = read(XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) return QString::fromLatin1(*name);
    return {};
}

namespace {

// What the list asks every client window, all sent before the first answer is read.
struct WindowQuestions {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t frame, gtkFrame, state, type, wmClass, opacity{}, opaqueRegion{};
    bool withOpacity = false;
};

struct ListAtoms {
    xcb_atom_t frame, gtkFrame, state, hidden, above, below, type, desktop, dock, opacity, opaqueRegion;
    explicit ListAtoms(x11::EventSource& s)
        : frame(s.atom("_NET_FRAME_EXTENTS")), gtkFrame(s.atom("_GTK_FRAME_EXTENTS")), state(s.atom("_NET_WM_STATE")),
          hidden(s.atom("_NET_WM_STATE_HIDDEN")), above(s.atom("_NET_WM_STATE_ABOVE")),
          below(s.atom("_NET_WM_STATE_BELOW")), type(s.atom("_NET_WM_WINDOW_TYPE")),
          desktop(s.atom("_NET_WM_WINDOW_TYPE_DESKTOP")), dock(s.atom("_NET_WM_WINDOW_TYPE_DOCK")),
          opacity(s.atom("_NET_WM_WINDOW_OPACITY")), opaqueRegion(s.atom("_NET_WM_OPAQUE_REGION")) {}
};

WindowQuestions ask(xcb_connection_t* c, std::uint32_t root, std::uint32_t w, const ListAtoms& a, bool compositing) {
    WindowQuestions k;
    k.attributes = xcb_get_window_attributes(c, w);
    k.geometry = xcb_get_geometry(c, w);
    k.position = xcb_translate_coordinates(c, w, root, 0, 0);
    k.frame = xcb_get_property(c, 0, w, a.frame, XCB_ATOM_CARDINAL, 0, 4);
    k.gtkFrame = xcb_get_property(c, 0, w, a.gtkFrame, XCB_ATOM_CARDINAL, 0, 4);
    k.state = xcb_get_property(c, 0, w, a.state, XCB_ATOM_ATOM, 0, 64);
    k.type = xcb_get_property(c, 0, w, a.type, XCB_ATOM_ATOM, 0, 16);
    k.wmClass = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    k.withOpacity = compositing;  // without a compositing manager every window shows opaque
    if (compositing) {
        k.opacity = xcb_get_property(c, 0, w, a.opacity, XCB_ATOM_CARDINAL, 0, 1);
        k.opaqueRegion = xcb_get_property(c, 0, w, a.opaqueRegion, XCB_ATOM_CARDINAL, 0, 0);
    }
    return k;
}

// The frame as the user sees it: the window manager's frame added, client-side shadows taken off.
QRectF seenFrame(const xcb_translate_coordinates_reply_t* position, const xcb_get_geometry_reply_t* geometry,
                 const xcb_get_property_reply_t* frame, const xcb_get_property_reply_t* gtkFrame) {
    QRectF r(position->dst_x, position->dst_y, geometry->width, geometry->height);
    const auto extents = words(frame);  // left, right, top, bottom
    if (extents.size() == 4) r.adjust(-double(extents[0]), -double(extents[2]), extents[1], extents[3]);
    const auto shadow = words(gtkFrame);  // client-side decorations' invisible margins
    if (shadow.size() == 4) r.adjust(shadow[0], shadow[2], -double(shadow[1]), -double(shadow[3]));
    return r;
}

QString className(const xcb_get_property_reply_t* wmClass) {
    if (!wmClass || wmClass->format != 8) return {};
    // "instance\0class\0"
    const QByteArray raw(static_cast<const char*>(xcb_get_property_value(wmClass)), xcb_get_property_value_length(wmClass));
    const QList<QByteArray> parts = raw.split('\0');
    return parts.size() >= 2 ? QString::fromUtf8(parts[1]) : QString();
}

// One client window of the list; nothing when it is gone, not viewable, minimised or the desktop.
std::optional<OnScreenWindow> answer(xcb_connection_t* c, std::uint32_t w, const WindowQuestions& k, const ListAtoms& a,
                                     const RootCoordinates& coords) {
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, k.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(c, k.position, nullptr));
    Reply<xcb_get_property_reply_t> frame(xcb_get_property_reply(c, k.frame, nullptr));
    Reply<xcb_get_property_reply_t> gtkFrame(xcb_get_property_reply(c, k.gtkFrame, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, k.state, nullptr));
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, k.type, nullptr));
    Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, k.wmClass, nullptr));
    Reply<xcb_get_property_reply_t> opacity(k.withOpacity ? xcb_get_property_reply(c, k.opacity, nullptr) : nullptr);
    Reply<xcb_get_property_reply_t> opaqueRegion(k.withOpacity ? xcb_get_property_reply(c, k.opaqueRegion, nullptr) : nullptr);
    if (!attributes || !geometry || !position) return std::nullopt;  // gone meanwhile
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    const auto states = words(state.p);
    const auto types = words(type.p);
    if (holds(states, a.hidden) || holds(types, a.desktop)) return std::nullopt;

    OnScreenWindow o;
    o.number = w;
    o.bounds = coords.toTopLeftPoints(seenFrame(position.p, geometry.p, frame.p, gtkFrame.p));
    if (holds(types, a.dock))
        o.layer = WindowLayer::dock;
    else if (holds(states, a.above))
        o.layer = WindowLayer::above;
    else if (holds(states, a.below))
        o.layer = WindowLayer::below;
    o.ownerName = className(wmClass.p);
    if (k.withOpacity) {
        const auto value = words(opacity.p);
        if (!value.empty())
            o.alpha = double(value[0]) / 0xFFFFFFFFu;
        else if (geometry->depth == 32 && (!opaqueRegion || opaqueRegion->type == XCB_ATOM_NONE))
            o.alpha = 0.5;  // may be see-through anywhere; no way to tell how much
    }
    return o;
}

}  // namespace

QList<OnScreenWindow> X11Windows::onScreenWindows() const {
    QList<OnScreenWindow> out;
    x11::EventSource& s = m_source;
    xcb_connection_t* c = s.xcb();
    const ListAtoms atoms(s);
    auto stackingCookie = xcb_get_property(c, 0, s.root(), s.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 0x10000);
    auto cmCookie = xcb_get_selection_owner(c, s.compositingSelection());
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c, stackingCookie, nullptr));
    Reply<xcb_get_selection_owner_reply_t> cm(xcb_get_selection_owner_reply(c, cmCookie, nullptr));
    const bool compositing = cm && cm->owner != XCB_WINDOW_NONE;
    std::vector<std::uint32_t> clients = words(stacking.p);
    std::reverse(clients.begin(), clients.end());  // front to back
    if (clients.empty()) {
        s.dispatchSoon();
        return out;
    }
    // Every request for every window first, the owners' among them, then the replies: one round
    // trip (and one more for the published pids of clients the server cannot name).
    std::vector<WindowQuestions> questions;
    questions.reserve(clients.size());
    for (std::uint32_t w : clients) questions.push_back(ask(c, s.root(), w, atoms, compositing));
    x11::OwnerLookup owners(c, QList<xcb_window_t>(clients.begin(), clients.end()));
    const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
    for (size_t i = 0; i < clients.size(); ++i)
        if (std::optional<OnScreenWindow> o = answer(c, clients[i], questions[i], atoms, coords)) out.append(*o);
    const QHash<xcb_window_t, std::int32_t> pids = owners.answer();
    const ProcessId self = ownProcess();
    for (OnScreenWindow& o : out) {
        o.ownerPID = pids.value(o.number, 0);
        for (const x11::ResourceRange& range : m_ownRanges) o.isOwn = o.isOwn || range.contains(o.number);
        o.isOwn = o.isOwn || (o.ownerPID != 0 && o.ownerPID == self);
    }
    s.dispatchSoon();
    return out;
}

}  // namespace qv::platform

namespace qv::platform::x11 {

namespace {

// Candidates for notification windows: the root's children (override-redirect pop-ups among
// them) and the window manager's clients.
std::vector<std::uint32_t> rootChildrenAndClients(EventSource& source) {
    xcb_connection_t* c = source.xcb();
    auto treeCookie = xcb_query_tree(c, source.root());
    auto clientsCookie =
        xcb_get_property(c, 0, source.root(), source.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1u << 16);
    std::vector<std::uint32_t> candidates;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    if (tree) {
        const xcb_window_t* k = xcb_query_tree_children(tree.p);
        candidates.assign(k, k + xcb_query_tree_children_length(tree.p));
    }
    Reply<xcb_get_property_reply_t> clients(xcb_get_property_reply(c, clientsCookie, nullptr));
    const std::vector<std::uint32_t> managed = words(clients.p);
    candidates.insert(candidates.end(), managed.begin(), managed.end());
    return candidates;
}

// Daemons that leave their pop-ups without a type, known by their window class.
bool isDaemonClass(const xcb_get_property_reply_t* wmClass) {
    if (!wmClass || wmClass->format != 8) return false;
    static const char* const daemons[] = {"dunst", "xfce4-notifyd", "mate-notification-daemon",
                                          "notification-daemon", "notify-osd", "lxqt-notificationd"};
    const QByteArray raw(static_cast<const char*>(xcb_get_property_value(wmClass)),
                         xcb_get_property_value_length(wmClass));
    for (const QByteArray& part : raw.split('\0'))
        for (const char* d : daemons)
            if (part.compare(d, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

std::vector<NotificationWindow> notificationWindows(EventSource& source, const QSet<std::uint32_t>& ignore) {
    xcb_connection_t* c = source.xcb();
    const xcb_atom_t typeAtom = source.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t notificationType = source.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION");
    const std::vector<std::uint32_t> candidates = rootChildrenAndClients(source);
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
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || ignore.contains(w)) continue;
        const bool notification =
            holds(words(t.p), notificationType) || (a->override_redirect && isDaemonClass(k.p));
        if (notification && std::find(hits.begin(), hits.end(), w) == hits.end()) hits.push_back(w);
    }
    std::vector<NotificationWindow> out;
    for (std::uint32_t w : hits) {
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        Reply<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, source.root(), 0, 0), nullptr));
        if (!g || !at) continue;
        const int b = g->border_width;
        out.push_back({w, QRect(at->dst_x - b, at->dst_y - b, g->width + 2 * b, g->height + 2 * b)});
    }
    source.dispatchSoon();
    return out;
}

}  // namespace qv::platform::x11
