#include "Platform/X11/X11Connection.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11Atoms.h"

#include <QGuiApplication>

#include <xcb/randr.h>
#include <xcb/xcb.h>


namespace qv::platform::x11 {

std::unique_ptr<Connection> Connection::open() {
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn) xcb_disconnect(conn);
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection);
    c->m_conn = conn;
    c->m_root = it.data->root;
    c->m_rootDepth = it.data->root_depth;
    c->m_rootVisual = it.data->root_visual;
    c->m_screenNumber = screenNumber;

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_randr_id);
    if (ext && ext->present) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn, xcb_randr_query_version(conn, 1, 5), nullptr));
        if (v) c->m_randrMinor = v->major_version > 1 ? 99 : int(v->minor_version);
    }
    return c;
}

Connection::~Connection() {
    if (m_conn) xcb_disconnect(m_conn);
}

int Connection::fileDescriptor() const { return xcb_get_file_descriptor(m_conn); }

ResourceRange Connection::resources() const {
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    return ResourceRange{setup->resource_id_base, setup->resource_id_mask};
}

QRect Connection::rootRect() const {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, m_root), nullptr));
    if (!g) return {};
    return QRect(0, 0, g->width, g->height);
}

std::uint32_t Connection::atom(const char* name) const { return x11::atom(m_conn, name); }

QList<RootMonitor> Connection::monitors() const {
    QList<RootMonitor> out;
    if (hasRandr()) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(m_conn, xcb_randr_get_monitors(m_conn, m_root, 1), nullptr));
        if (reply) {
            QList<xcb_get_atom_name_cookie_t> nameCookies;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                RootMonitor rm;
                // The first output's id is stable while the output stays connected; a monitor
                // made without outputs is known by the atom of its name.
                const int nOutputs = xcb_randr_monitor_info_outputs_length(m);
                const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(m);
                rm.id = (nOutputs > 0 && outputs[0] != 0) ? outputs[0] : m->name;
                rm.pixels = QRect(m->x, m->y, m->width, m->height);
                rm.primary = m->primary;
                out.append(rm);
                nameCookies.append(xcb_get_atom_name(m_conn, m->name));
            }
            for (int i = 0; i < nameCookies.size(); ++i) {
                Reply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(m_conn, nameCookies[i], nullptr));
                if (!n) continue;
                out[i].name = QString::fromUtf8(xcb_get_atom_name_name(n.p), xcb_get_atom_name_name_length(n.p));
            }
        }
    }
    if (out.isEmpty()) {
        const QRect root = rootRect();
        if (!root.isEmpty()) out.append(RootMonitor{1, QStringLiteral("screen"), root, true});
    }
    return out;
}

std::optional<QRect> Connection::workArea() const {
    const std::uint32_t workAreaAtom = atom("_NET_WORKAREA");
    const std::uint32_t currentAtom = atom("_NET_CURRENT_DESKTOP");
    if (workAreaAtom == XCB_ATOM_NONE) return std::nullopt;
    std::uint32_t desktop = 0;
    if (currentAtom != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> cur(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, m_root, currentAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (cur && cur->format == 32 && xcb_get_property_value_length(cur.p) >= 4)
            desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(cur.p));
    }
    Reply<xcb_get_property_reply_t> wa(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, m_root, workAreaAtom, XCB_ATOM_CARDINAL, desktop * 4, 4), nullptr));
    if (!wa) return std::nullopt;
    std::optional<QRect> out;
    if (wa->format == 32 && xcb_get_property_value_length(wa.p) >= 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(wa.p));
        const QRect r{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
        if (!r.isEmpty()) out = r;
    }
    return out;
}

std::optional<ResourceRange> qtConnectionResources() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return std::nullopt;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    return ResourceRange{setup->resource_id_base, setup->resource_id_mask};
}

}  // namespace qv::platform::x11
