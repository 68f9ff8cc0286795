#include "Platform/X11/X11Windows.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11WindowOwner.h"

#include <QFile>

#include <xcb/res.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qv::platform {

namespace {

using x11::Reply;

// The 32-bit items of a property reply.
std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* r) {
    std::vector<std::uint32_t> out;
    if (!r || r->format != 32) return out;
    const int n = xcb_get_property_value_length(r) / 4;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + n);
    return out;
}

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t x) {
    return x != 0 && std::find(v.begin(), v.end(), x) != v.end();
}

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
    const auto v = cardinals(r.p);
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

QList<OnScreenWindow> X11Windows::onScreenWindows() const {
    QList<OnScreenWindow> out;
    x11::EventSource& s = m_source;
    xcb_connection_t* c = s.xcb();
    const std::uint32_t root = s.root();
    const xcb_atom_t stackingAtom = s.atom("_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t frameAtom = s.atom("_NET_FRAME_EXTENTS");
    const xcb_atom_t gtkFrameAtom = s.atom("_GTK_FRAME_EXTENTS");
    const xcb_atom_t stateAtom = s.atom("_NET_WM_STATE");
    const xcb_atom_t hiddenAtom = s.atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t aboveAtom = s.atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t belowAtom = s.atom("_NET_WM_STATE_BELOW");
    const xcb_atom_t typeAtom = s.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktopAtom = s.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_atom_t dockAtom = s.atom("_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_atom_t pidAtom = s.atom("_NET_WM_PID");
    const xcb_atom_t opacityAtom = s.atom("_NET_WM_WINDOW_OPACITY");
    const xcb_atom_t opaqueRegionAtom = s.atom("_NET_WM_OPAQUE_REGION");

    auto stackingCookie = xcb_get_property(c, 0, root, stackingAtom, XCB_ATOM_WINDOW, 0, 0x10000);
    auto cmCookie = xcb_get_selection_owner(c, s.compositingSelection());
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c, stackingCookie, nullptr));
    Reply<xcb_get_selection_owner_reply_t> cm(xcb_get_selection_owner_reply(c, cmCookie, nullptr));
    const bool compositing = cm && cm->owner != XCB_WINDOW_NONE;
    std::vector<std::uint32_t> clients = cardinals(stacking.p);
    std::reverse(clients.begin(), clients.end());  // front to back
    if (clients.empty()) {
        s.dispatchSoon();
        return out;
    }

    // The server names the owner of every local client; the pids that clients publish about
    // themselves are read only where it cannot (see below).
    const xcb_query_extension_reply_t* resExt = xcb_get_extension_data(c, &xcb_res_id);
    const bool hasRes = resExt && resExt->present;

    // Every request for every window first, then the replies: one round trip.
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        xcb_get_property_cookie_t frame, gtkFrame, state, type, pid{}, wmClass, opacity{}, opaqueRegion{};
    };
    std::vector<Cookies> cookies;
    cookies.reserve(clients.size());
    for (std::uint32_t w : clients) {
        Cookies k;
        k.attributes = xcb_get_window_attributes(c, w);
        k.geometry = xcb_get_geometry(c, w);
        k.position = xcb_translate_coordinates(c, w, root, 0, 0);
        k.frame = xcb_get_property(c, 0, w, frameAtom, XCB_ATOM_CARDINAL, 0, 4);
        k.gtkFrame = xcb_get_property(c, 0, w, gtkFrameAtom, XCB_ATOM_CARDINAL, 0, 4);
        k.state = xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 64);
        k.type = xcb_get_property(c, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 16);
        if (!hasRes) k.pid = xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        k.wmClass = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        if (compositing) {  // without a compositing manager every window shows opaque
            k.opacity = xcb_get_property(c, 0, w, opacityAtom, XCB_ATOM_CARDINAL, 0, 1);
            k.opaqueRegion = xcb_get_property(c, 0, w, opaqueRegionAtom, XCB_ATOM_CARDINAL, 0, 0);
        }
        cookies.push_back(k);
    }
    // The X server's own answer for the owner of every window, in the same batch. A window that
    // vanished meanwhile fails the whole query; then the published pids serve.
    xcb_res_query_client_ids_cookie_t resCookie{};
    if (hasRes) {
        std::vector<xcb_res_client_id_spec_t> specs;
        specs.reserve(clients.size());
        for (std::uint32_t w : clients) specs.push_back({w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        resCookie = xcb_res_query_client_ids(c, std::uint32_t(specs.size()), specs.data());
    }

    const RootCoordinates coords = m_coordinates ? m_coordinates() : RootCoordinates{};
    struct Partial {
        OnScreenWindow window;
        std::int32_t publishedPid = 0;
    };
    std::vector<std::optional<Partial>> partial(clients.size());
    for (size_t i = 0; i < clients.size(); ++i) {
        const std::uint32_t w = clients[i];
        const Cookies& k = cookies[i];
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, k.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(c, k.position, nullptr));
        Reply<xcb_get_property_reply_t> frame(xcb_get_property_reply(c, k.frame, nullptr));
        Reply<xcb_get_property_reply_t> gtkFrame(xcb_get_property_reply(c, k.gtkFrame, nullptr));
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, k.state, nullptr));
        Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, k.type, nullptr));
        Reply<xcb_get_property_reply_t> pid(hasRes ? nullptr : xcb_get_property_reply(c, k.pid, nullptr));
        Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, k.wmClass, nullptr));
        Reply<xcb_get_property_reply_t> opacity(compositing ? xcb_get_property_reply(c, k.opacity, nullptr) : nullptr);
        Reply<xcb_get_property_reply_t> opaqueRegion(
            compositing ? xcb_get_property_reply(c, k.opaqueRegion, nullptr) : nullptr);
        if (!attributes || !geometry || !position) continue;  // gone meanwhile
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const auto states = cardinals(state.p);
        const auto types = cardinals(type.p);
        if (contains(states, hiddenAtom) || contains(types, desktopAtom)) continue;

        Partial p;
        OnScreenWindow& o = p.window;
        o.number = w;
        QRectF r(position->dst_x, position->dst_y, geometry->width, geometry->height);
        const auto extents = cardinals(frame.p);  // left, right, top, bottom
        if (extents.size() == 4) r.adjust(-double(extents[0]), -double(extents[2]), extents[1], extents[3]);
        const auto shadow = cardinals(gtkFrame.p);  // client-side decorations' invisible margins
        if (shadow.size() == 4) r.adjust(shadow[0], shadow[2], -double(shadow[1]), -double(shadow[3]));
        o.bounds = coords.toTopLeftPoints(r);
        if (contains(types, dockAtom))
            o.layer = WindowLayer::dock;
        else if (contains(states, aboveAtom))
            o.layer = WindowLayer::above;
        else if (contains(states, belowAtom))
            o.layer = WindowLayer::below;
        if (wmClass && wmClass->format == 8) {
            // "instance\0class\0"
            const QByteArray raw(static_cast<const char*>(xcb_get_property_value(wmClass.p)),
                                 xcb_get_property_value_length(wmClass.p));
            const QList<QByteArray> parts = raw.split('\0');
            if (parts.size() >= 2) o.ownerName = QString::fromUtf8(parts[1]);
        }
        if (compositing) {
            const auto value = cardinals(opacity.p);
            if (!value.empty())
                o.alpha = double(value[0]) / 0xFFFFFFFFu;
            else if (geometry->depth == 32 && (!opaqueRegion || opaqueRegion->type == XCB_ATOM_NONE))
                o.alpha = 0.5;  // may be see-through anywhere; no way to tell how much
        }
        const auto published = cardinals(pid.p);
        if (!published.empty() && published[0] > 0 && published[0] <= 0x7FFFFFFF) p.publishedPid = std::int32_t(published[0]);
        for (const x11::ResourceRange& range : m_ownRanges) o.isOwn = o.isOwn || range.contains(w);
        partial[i] = p;
    }

    QHash<std::uint32_t, std::int32_t> serverPids;  // by resource base
    if (hasRes) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_res_query_client_ids_reply_t> res(xcb_res_query_client_ids_reply(c, resCookie, &error));
        std::free(error);
        const std::uint32_t mask = xcb_get_setup(c)->resource_id_mask;
        if (res) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(res.p); it.rem; xcb_res_client_id_value_next(&it)) {
                const xcb_res_client_id_value_t* v = it.data;
                if (!(v->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
                    xcb_res_client_id_value_value_length(v) < 1)
                    continue;
                const std::uint32_t pidValue = *xcb_res_client_id_value_value(v);
                if (pidValue > 0 && pidValue <= 0x7FFFFFFF) serverPids.insert(v->spec.client & ~mask, std::int32_t(pidValue));
            }
        }
    }
    const std::uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    if (hasRes) {
        // Clients the server cannot name (remote ones, or all when the query failed because a
        // window vanished meanwhile): their published _NET_WM_PID, in one more round trip.
        std::vector<std::pair<Partial*, xcb_get_property_cookie_t>> rest;
        for (std::optional<Partial>& p : partial)
            if (p && !serverPids.contains(p->window.number & ~mask))
                rest.emplace_back(&*p, xcb_get_property(c, 0, p->window.number, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        for (auto& [p, cookie] : rest) {
            Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, cookie, nullptr));
            const auto published = cardinals(pid.p);
            if (!published.empty() && published[0] > 0 && published[0] <= 0x7FFFFFFF)
                p->publishedPid = std::int32_t(published[0]);
        }
    }
    const ProcessId self = ownProcess();
    for (std::optional<Partial>& p : partial) {
        if (!p) continue;
        OnScreenWindow& o = p->window;
        o.ownerPID = serverPids.value(o.number & ~mask, p->publishedPid);
        o.isOwn = o.isOwn || (o.ownerPID != 0 && o.ownerPID == self);
        out.append(o);
    }
    s.dispatchSoon();
    return out;
}

}  // namespace qv::platform
