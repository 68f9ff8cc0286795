#include "AppRig.h"

#include "X11TestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>

namespace qv::x11test {

namespace {

// Openbox with focus on click and nothing bound to Alt.
const char* kOpenboxRc = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    Connection() {
        int screen = 0;
        c = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
        root = it.data->root;
    }
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
    xcb_atom_t atom(const char* name) const {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    QByteArray atomName(xcb_atom_t a) const {
        auto* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
        QByteArray out = r ? QByteArray(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : QByteArray();
        free(r);
        return out;
    }
    QByteArray property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t length = 4096) const {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, length), nullptr);
        // The value's length is already in bytes, whatever the format.
        QByteArray out = r ? QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                                        xcb_get_property_value_length(r))
                           : QByteArray();
        free(r);
        return out;
    }
    QList<quint32> cardinals(xcb_window_t w, const char* name, xcb_atom_t type) const {
        const QByteArray bytes = property(w, atom(name), type);
        QList<quint32> out;
        for (int i = 0; i + 4 <= bytes.size(); i += 4) out << *reinterpret_cast<const quint32*>(bytes.constData() + i);
        return out;
    }
    QList<xcb_window_t> children(xcb_window_t w) const {
        QList<xcb_window_t> out;
        auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!r) return out;
        const xcb_window_t* k = xcb_query_tree_children(r);
        for (int i = 0; i < xcb_query_tree_children_length(r); ++i) out << k[i];
        free(r);
        return out;
    }
    QRect rootRect(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        QRect r;
        if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        free(g);
        free(t);
        return r;
    }
    XWindow describe(xcb_window_t w) const {
        XWindow x;
        x.id = w;
        x.rect = rootRect(w);
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        if (a) {
            x.overrideRedirect = a->override_redirect;
            x.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        free(a);
        const QByteArray cls = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        x.instance = cls.left(cls.indexOf('\0'));
        x.name = property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        return x;
    }
};

bool waitFor(const std::function<bool()>& predicate, int timeoutMs) { return waitUntil(predicate, timeoutMs); }

}  // namespace

// ---------------------------------------------------------------------------------------------

QuillvaneProcess::QuillvaneProcess(const QString& home) : m_home(home) {}

QuillvaneProcess::~QuillvaneProcess() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool QuillvaneProcess::start(const QStringList& extraArguments) {
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("TMPDIR"), m_home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QUILLVANE_TEST_EVENTS"), QStringLiteral("1"));
    // The buses are with-xvfb.sh's (none, unless a test names one below): an unset session bus
    // address would let libdbus autolaunch a bus for the display.
    env.remove(QStringLiteral("SESSION_MANAGER"));
    for (auto it = m_extraEnvironment.constBegin(); it != m_extraEnvironment.constEnd(); ++it) env.insert(it.key(), it.value());
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { read(); });
    m_process->start(QStringLiteral(QV_QUILLVANE), extraArguments);
    return m_process->waitForStarted(10000);
}

QString QuillvaneProcess::errorOutput() {
    if (m_process) m_errors += QString::fromUtf8(m_process->readAllStandardError());
    return m_errors;
}

void QuillvaneProcess::read() {
    const QByteArray chunk = m_process->readAllStandardOutput();
    m_all += QString::fromUtf8(chunk);
    m_pending += chunk;
    int nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
        m_pending.remove(0, nl + 1);
        if (!line.startsWith(QLatin1String("quillvane: "))) continue;
        line = line.mid(11);
        auto parseRect = [](const QString& s) -> std::optional<QRect> {
            const QStringList v = s.split(QLatin1Char(','));
            if (v.size() != 4) return std::nullopt;
            return QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
        };
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("popover-hidden")) {
            m_controls.clear();
        } else if (words.value(0) == QLatin1String("popover-shown")) {
            m_popover = parseRect(words.value(1));
            m_icon = parseRect(words.value(3));
        } else if (words.value(0) == QLatin1String("control") && words.size() >= 3) {
            if (auto r = parseRect(words.value(2))) m_controls.insert(words.value(1), *r);
        }
        m_lines << line;
    }
}

std::optional<QString> QuillvaneProcess::waitFor(const QString& prefix, int timeoutMs) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            if (m_process) read();
            for (int i = 0; i < m_lines.size(); ++i)
                if (m_lines[i].startsWith(prefix)) {
                    found = m_lines[i];
                    m_lines.remove(0, i + 1);
                    return true;
                }
            return !m_process || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

bool QuillvaneProcess::saw(const QString& prefix) {
    if (m_process) read();
    for (const QString& l : m_lines)
        if (l.startsWith(prefix)) return true;
    return false;
}

std::optional<QRect> QuillvaneProcess::control(const QString& name) const {
    const auto it = m_controls.constFind(name);
    if (it == m_controls.constEnd()) return std::nullopt;
    return *it;
}

QList<QRect> QuillvaneProcess::controls(const QString& prefix) const {
    QList<QRect> out;
    for (auto it = m_controls.constBegin(); it != m_controls.constEnd(); ++it)
        if (it.key().startsWith(prefix)) out << it.value();
    std::sort(out.begin(), out.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    return out;
}

std::optional<int> QuillvaneProcess::waitForExit(int timeoutMs) {
    if (!m_process) return std::nullopt;
    if (!waitUntil([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs)) return std::nullopt;
    read();
    if (m_process->exitStatus() != QProcess::NormalExit) return -1;
    return m_process->exitCode();
}

void QuillvaneProcess::signal(int number) {
    if (m_process && m_process->processId() > 0) ::kill(pid_t(m_process->processId()), number);
}

qint64 QuillvaneProcess::pid() const { return m_process ? m_process->processId() : 0; }

// ---------------------------------------------------------------------------------------------

AppRig::AppRig() {
    QDir(m_home.path()).mkpath(QStringLiteral(".config/Quillvane"));
    QDir(m_home.path()).mkpath(QStringLiteral("run"));
    QDir(m_home.path()).mkpath(QStringLiteral("tmp"));
    QFile::setPermissions(m_home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

AppRig::~AppRig() {
    for (QProcess* p : {m_tray.get(), m_wm.get()}) {
        if (!p) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill();
        p->waitForFinished(3000);
    }
}

bool AppRig::startDesktop(const QString& trayEdge) {
    // The window manager's own configuration folder (set by with-xvfb.sh).
    const QString wmConfig = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/openbox");
    QDir().mkpath(wmConfig);
    const QString rc = wmConfig + QStringLiteral("/rc.xml");
    QFile f(rc);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(kOpenboxRc);
    f.close();
    // A window manager of our own in place of the wrapper's, started on our file.
    m_wm = std::make_unique<QProcess>();
    m_wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_wm->start(QStringLiteral("openbox"), {QStringLiteral("--replace"), QStringLiteral("--sm-disable"),
                                           QStringLiteral("--config-file"), rc});
    if (!m_wm->waitForStarted(5000)) return false;
    // Openbox names the file it read in _OB_CONFIG_FILE once it runs.
    if (!waitFor(
            [&] {
                Connection x;
                return x.c && QString::fromUtf8(x.property(x.root, x.atom("_OB_CONFIG_FILE"), XCB_GET_PROPERTY_TYPE_ANY)) == rc;
            },
            20000))
        return false;

    m_tray = std::make_unique<QProcess>();
    m_tray->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tray->start(QStringLiteral("trayer"),
                  {QStringLiteral("--edge"), trayEdge, QStringLiteral("--align"), QStringLiteral("right"),
                   QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                   QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                   QStringLiteral("--SetPartialStrut"), QStringLiteral("true"), QStringLiteral("--transparent"),
                   QStringLiteral("false"), QStringLiteral("--tint"), QStringLiteral("0x303030")});
    if (!m_tray->waitForStarted(5000)) return false;
    // Ready when it owns the tray selection.
    if (!waitFor(
            [&] {
                Connection x;
                if (!x.c) return false;
                auto* r = xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.atom("_NET_SYSTEM_TRAY_S0")),
                                                        nullptr);
                const bool owned = r && r->owner != XCB_NONE;
                free(r);
                return owned;
            },
            20000))
        return false;
    return true;
}

void AppRig::writeSettings(bool onboardingCompleted) {
    QFile f(settingsDirectory() + QStringLiteral("/settings.json"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(QByteArrayLiteral("{\"onboardingCompleted\": ") + (onboardingCompleted ? "true" : "false") + "}\n");
}

QByteArray AppRig::readSettings() const {
    QFile f(settingsDirectory() + QStringLiteral("/settings.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<QuillvaneProcess> AppRig::launch(const QHash<QString, QString>& environment) {
    auto p = std::make_unique<QuillvaneProcess>(home());
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) p->setEnvironment(it.key(), it.value());
    if (!p->start()) return nullptr;
    return p;
}

QList<XWindow> AppRig::windows() const {
    Connection x;
    QList<XWindow> out;
    if (!x.c) return out;
    for (xcb_window_t top : x.children(x.root)) {
        XWindow w = x.describe(top);
        if (w.instance.isEmpty()) {
            // A frame of the window manager: the client inside it speaks for it.
            for (xcb_window_t child : x.children(top)) {
                XWindow c = x.describe(child);
                if (c.instance.isEmpty())
                    for (xcb_window_t grandchild : x.children(child)) {
                        XWindow g = x.describe(grandchild);
                        if (!g.instance.isEmpty()) c = g;
                    }
                if (!c.instance.isEmpty()) {
                    c.mapped = c.mapped && w.mapped;
                    out << c;
                }
            }
            continue;
        }
        out << w;
    }
    return out;
}

QList<quint32> AppRig::clientList() const {
    Connection x;
    return x.c ? x.cardinals(x.root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW) : QList<quint32>{};
}

QList<QByteArray> AppRig::netState(quint32 window) const {
    Connection x;
    QList<QByteArray> out;
    if (!x.c) return out;
    for (quint32 a : x.cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM)) out << x.atomName(a);
    return out;
}

std::optional<QRect> AppRig::workArea() const {
    Connection x;
    if (!x.c) return std::nullopt;
    const QByteArray v = x.property(x.root, x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
    if (v.size() < 16) return std::nullopt;
    const auto* n = reinterpret_cast<const quint32*>(v.constData());
    return QRect(int(n[0]), int(n[1]), int(n[2]), int(n[3]));
}

std::optional<QRect> AppRig::trayIconRect() const {
    Connection x;
    if (!x.c) return std::nullopt;
    std::optional<QRect> found;
    std::function<void(xcb_window_t, int)> walk = [&](xcb_window_t w, int depth) {
        if (found || depth > 6) return;
        const XWindow d = x.describe(w);
        if (d.instance == "quillvane" && d.mapped && d.rect.width() <= 64 && d.rect.height() <= 64 && d.rect.width() > 1) {
            found = d.rect;
            return;
        }
        for (xcb_window_t c : x.children(w)) walk(c, depth + 1);
    };
    walk(x.root, 0);
    return found;
}

std::optional<QColor> AppRig::averageColour(const QRect& r) const {
    Connection x;
    if (!x.c || r.isEmpty()) return std::nullopt;
    auto* img = xcb_get_image_reply(x.c,
                                    xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, int16_t(r.x()), int16_t(r.y()),
                                                  uint16_t(r.width()), uint16_t(r.height()), ~0u),
                                    nullptr);
    if (!img) return std::nullopt;
    const auto* data = reinterpret_cast<const quint32*>(xcb_get_image_data(img));
    const int n = xcb_get_image_data_length(img) / 4;
    double red = 0, green = 0, blue = 0;
    for (int i = 0; i < n; ++i) {
        red += (data[i] >> 16) & 0xff;
        green += (data[i] >> 8) & 0xff;
        blue += data[i] & 0xff;
    }
    free(img);
    if (n == 0) return std::nullopt;
    return QColor(int(red / n), int(green / n), int(blue / n));
}

struct MapWatcher::Impl {
    Connection x;
    QHash<quint32, QRect> places;
    QHash<quint32, bool> overrideRedirect;
    QSet<quint32> mapped;
};

MapWatcher::MapWatcher() : d(std::make_unique<Impl>()) {}
MapWatcher::~MapWatcher() = default;

void MapWatcher::start() {
    if (!d->x.c) return;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d->x.c, d->x.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(d->x.c);
    poll();
    d->mapped.clear();
}

void MapWatcher::poll() {
    if (!d->x.c) return;
    while (xcb_generic_event_t* e = xcb_poll_for_event(d->x.c)) {
        switch (e->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
            d->places[c->window] = QRect(c->x, c->y, c->width, c->height);
            d->overrideRedirect[c->window] = c->override_redirect;
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
            d->places[c->window] = QRect(c->x, c->y, c->width, c->height);
            d->overrideRedirect[c->window] = c->override_redirect;
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            d->overrideRedirect[m->window] = m->override_redirect;
            if (!d->places.contains(m->window)) d->places[m->window] = d->x.rootRect(m->window);
            d->mapped.insert(m->window);
            break;
        }
        default: break;
        }
        free(e);
    }
}

int MapWatcher::overrideRedirectMapsOn(const QList<QRect>& rects) {
    poll();
    int n = 0;
    for (quint32 w : d->mapped)
        if (d->overrideRedirect.value(w) && rects.contains(d->places.value(w))) ++n;
    return n;
}

bool clickAt(const QPoint& p, int button, bool alt) {
    QStringList args{QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    if (alt) args << QStringLiteral("keydown") << QStringLiteral("alt");
    args << QStringLiteral("click") << QString::number(button);
    if (alt) args << QStringLiteral("keyup") << QStringLiteral("alt");
    return xdotool(args);
}

bool pressKeys(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }

}  // namespace qv::x11test
