#include "Platform/X11/X11Applications.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11WindowOwner.h"
#include "Platform/X11/X11Windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace qv::platform {

namespace {

constexpr std::uint32_t kIconicState = 3;
// Showing again: how often to look, how soon to ask a window that stayed down again, and how
// long to keep at it (longer when our minimise request was still on its way).
constexpr int kUnhideCheckMs = 100;
constexpr qint64 kAskAgainMs = 350;
constexpr qint64 kUnhideLimitMs = 1200;
constexpr qint64 kUnhideLimitAfterMinimiseMs = 3000;
// How long after the last window came back a window shown again may not keep the keyboard.
constexpr qint64 kKeepFocusMs = 600;

QString textProperty(xcb_get_property_reply_t* r) {
    if (!r || r->format != 8) return {};
    const int n = xcb_get_property_value_length(r);
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), n);
}

// "org.kde.kmail2", "org.kde.kmail2.desktop" and "/usr/share/applications/org.kde.kmail2.desktop"
// all name the same desktop entry.
QString desktopIdOf(QString file) {
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) file = file.mid(slash + 1);
    if (file.endsWith(QLatin1String(".desktop"))) file.chop(8);
    return file;
}

}  // namespace

X11Applications::X11Applications(x11::EventSource& source, QObject* parent)
    : Applications(parent), m_source(source), m_clientListAtom(source.atom("_NET_CLIENT_LIST")) {
    for (const ClientWindow& w : clientWindows()) {
        m_knownWindows.insert(w.window);
        m_knownPids.insert(w.pid);
    }
    m_clock.start();
    m_unhideTimer = new QTimer(this);
    m_unhideTimer->setInterval(kUnhideCheckMs);
    connect(m_unhideTimer, &QTimer::timeout, this, &X11Applications::checkUnhiding);
    m_handler = m_source.addHandler([this](const xcb_generic_event_t* e) {
        invalidate();
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->window == m_source.root() && p->atom == m_clientListAtom) clientListChanged();
    });
}

X11Applications::~X11Applications() { m_source.removeHandler(m_handler); }

QList<X11Applications::ClientWindow> X11Applications::clientWindows() const {
    xcb_connection_t* c = m_source.xcb();
    QList<xcb_window_t> windows;
    auto* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_source.root(), m_clientListAtom, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr);
    if (list) {
        if (list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            const int n = xcb_get_property_value_length(list) / 4;
            for (int i = 0; i < n; ++i) windows.append(ids[i]);
        }
        std::free(list);
    }
    QList<ClientWindow> out;
    if (windows.isEmpty()) return out;

    auto& source = const_cast<x11::EventSource&>(m_source);
    const xcb_atom_t gtk = source.atom("_GTK_APPLICATION_ID");
    const xcb_atom_t kde = source.atom("_KDE_NET_WM_DESKTOP_FILE");
    const xcb_atom_t wmState = source.atom("WM_STATE");
    const xcb_atom_t mark = source.atom(kHiddenMark);

    // Every request first, then the replies: a handful of round trips for any number of windows.
    struct Cookies {
        xcb_get_property_cookie_t gtk, kde, cls, state, mark;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(size_t(windows.size()));
    for (xcb_window_t w : windows) {
        cookies.push_back({xcb_get_property(c, 0, w, gtk, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                           xcb_get_property(c, 0, w, kde, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                           xcb_get_property(c, 0, w, wmState, wmState, 0, 2),
                           xcb_get_property(c, 0, w, mark, XCB_ATOM_CARDINAL, 0, 1)});
    }
    const QHash<xcb_window_t, std::int32_t> pids = x11::windowOwnerPids(c, windows);
    const ProcessId own = ProcessId(::getpid());
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const Cookies& k = cookies[size_t(i)];
        ClientWindow cw;
        cw.window = windows[i];
        cw.pid = pids.value(windows[i], 0);
        auto* r = xcb_get_property_reply(c, k.gtk, nullptr);
        cw.gtkApplicationId = textProperty(r);
        std::free(r);
        r = xcb_get_property_reply(c, k.kde, nullptr);
        cw.kdeDesktopFile = desktopIdOf(textProperty(r));
        std::free(r);
        r = xcb_get_property_reply(c, k.cls, nullptr);
        if (r && r->format == 8) {
            const QByteArray raw(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
            const QList<QByteArray> parts = raw.split('\0');
            cw.wmInstance = QString::fromLocal8Bit(parts.value(0));
            cw.wmClass = QString::fromLocal8Bit(parts.value(1));
        }
        std::free(r);
        r = xcb_get_property_reply(c, k.state, nullptr);
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            cw.minimised = *static_cast<const std::uint32_t*>(xcb_get_property_value(r)) == kIconicState;
        std::free(r);
        r = xcb_get_property_reply(c, k.mark, nullptr);
        cw.markedHidden = r && r->format == 32 && xcb_get_property_value_length(r) >= 4;
        std::free(r);
        if (cw.pid == 0 || cw.pid == own) continue;
        out.append(cw);
    }
    source.dispatchSoon();
    return out;
}

const QList<X11Applications::ClientWindow>& X11Applications::snapshot() const {
    if (!m_snapshot) {
        m_snapshot = clientWindows();
        if (!m_invalidatePosted) {
            m_invalidatePosted = true;
            auto* self = const_cast<X11Applications*>(this);
            QMetaObject::invokeMethod(
                self,
                [self] {
                    self->m_invalidatePosted = false;
                    self->invalidate();
                },
                Qt::QueuedConnection);
        }
    }
    return *m_snapshot;
}

RunningApplication X11Applications::describe(ProcessId pid, const QList<ClientWindow>& windows) {
    RunningApplication app;
    app.pid = pid;
    auto add = [](QStringList& list, const QString& v) {
        if (!v.isEmpty() && !list.contains(v)) list.append(v);
    };
    for (const ClientWindow& w : windows) {
        if (w.pid != pid) continue;
        add(app.applicationIds, w.gtkApplicationId);
        add(app.applicationIds, w.kdeDesktopFile);
        add(app.windowClasses, w.wmInstance);
        add(app.windowClasses, w.wmClass);
    }
    return app;
}

QList<RunningApplication> X11Applications::runningApplications() const {
    const QList<ClientWindow>& windows = snapshot();
    QList<ProcessId> order;
    for (const ClientWindow& w : windows)
        if (!order.contains(w.pid)) order.append(w.pid);
    QList<RunningApplication> out;
    for (ProcessId pid : order) out.append(describe(pid, windows));
    return out;
}

bool X11Applications::isHidden(ProcessId pid) const {
    bool any = false;
    for (const ClientWindow& w : snapshot()) {
        if (w.pid != pid) continue;
        if (!w.minimised && !w.minimiseRequested) return false;
        any = true;
    }
    return any;
}

bool X11Applications::isTerminated(ProcessId pid) const { return !processIsRunning(pid); }

void X11Applications::minimiseAndMark(std::uint32_t window) {
    xcb_connection_t* c = m_source.xcb();
    const std::uint32_t one = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_source.atom(kHiddenMark), XCB_ATOM_CARDINAL, 32, 1, &one);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = m_source.atom("WM_CHANGE_STATE");
    ev.data.data32[0] = kIconicState;
    xcb_send_event(c, 0, m_source.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

void X11Applications::hide(ProcessId pid) {
    // The snapshot stays in use for the rest of this pass: what we asked for is noted in it.
    for (ClientWindow& w : mutableSnapshot()) {
        if (w.pid != pid) continue;
        if (w.minimised || w.minimiseRequested) continue;
        minimiseAndMark(w.window);
        w.minimiseRequested = true;
        w.markedHidden = true;
    }
    m_hiddenPids.insert(pid);
    xcb_flush(m_source.xcb());
    // Hidden again while it was being shown: that show is called off (its caller hid it again).
    m_unhiding.remove(pid);
}

void X11Applications::unhide(ProcessId pid) {
    xcb_connection_t* c = m_source.xcb();
    if (m_unhiding.isEmpty() && m_keepActiveUntilMs == 0) {
        // The window the user works in now keeps the keyboard and its place on top.
        m_keepActive = m_source.activeWindow();
        for (const ClientWindow& w : snapshot())
            if (w.window == m_keepActive && (w.markedHidden || w.minimised)) m_keepActive = 0;
    }
    m_shownAgain.insert(pid);
    m_keepActiveUntilMs = 0;
    Unhiding& u = m_unhiding[pid];
    u.startedMs = m_clock.elapsed();
    u.askedMs.clear();
    bool mapped = false;
    for (const ClientWindow& w : snapshot()) {
        if (w.pid != pid || !w.markedHidden) continue;
        if (w.minimised && !w.minimiseRequested) {
            // Mapping an iconic window asks the window manager to show it again (ICCCM 4.1.4).
            xcb_map_window(c, w.window);
            u.askedMs.insert(w.window, u.startedMs);
            mapped = true;
        } else if (w.minimiseRequested) {
            // Our minimise request is still on its way: show it once the window manager is done.
            u.askedMs.insert(w.window, -1);
        } else {
            u.askedMs.insert(w.window, u.startedMs);  // marked but shown: the mark goes at the next look
        }
    }
    m_hiddenPids.remove(pid);
    // Asked right after the maps, the window manager handles it after them: a window shown
    // again that took the keyboard gives it back at once.
    if (mapped && m_keepActive) m_source.requestActivation(m_keepActive);
    xcb_flush(c);
    invalidate();
    if (!m_unhideTimer->isActive()) m_unhideTimer->start();
}

void X11Applications::checkUnhiding() {
    xcb_connection_t* c = m_source.xcb();
    const xcb_atom_t mark = m_source.atom(kHiddenMark);
    const QList<ClientWindow> windows = clientWindows();
    const qint64 now = m_clock.elapsed();
    QSet<std::uint32_t> comingBack;
    QList<QPair<ProcessId, bool>> finished;
    for (auto it = m_unhiding.begin(); it != m_unhiding.end(); ++it) {
        const ProcessId pid = it.key();
        Unhiding& u = it.value();
        int stillDown = 0;
        bool waitedForMinimise = false;
        for (const ClientWindow& w : windows) {
            if (w.pid != pid || !w.markedHidden) continue;
            comingBack.insert(w.window);
            if (!u.askedMs.contains(w.window)) u.askedMs.insert(w.window, u.startedMs);  // opened meanwhile
            qint64& asked = u.askedMs[w.window];
            if (asked < 0) {
                waitedForMinimise = true;
                ++stillDown;
                if (w.minimised) {
                    xcb_map_window(c, w.window);
                    asked = now;
                }
                continue;
            }
            if (!w.minimised) {
                xcb_delete_property(c, w.window, mark);  // seen shown: the mark has done its work
                continue;
            }
            ++stillDown;
            if (now - asked >= kAskAgainMs) {
                // Again, and the other way too: a window manager that answered the map by showing
                // only a modal dialog of the window's group (openbox) takes the request to drop
                // the hidden state (EWMH leaves it to the window manager; others ignore it).
                xcb_map_window(c, w.window);
                xcb_client_message_event_t m{};
                m.response_type = XCB_CLIENT_MESSAGE;
                m.format = 32;
                m.window = w.window;
                m.type = m_source.atom("_NET_WM_STATE");
                m.data.data32[0] = 0;  // remove
                m.data.data32[1] = m_source.atom("_NET_WM_STATE_HIDDEN");
                m.data.data32[3] = 2;  // as a pager asks
                xcb_send_event(c, 0, m_source.root(),
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&m));
                asked = now;
            }
        }
        const qint64 limit = waitedForMinimise ? kUnhideLimitAfterMinimiseMs : kUnhideLimitMs;
        if (stillDown == 0 || !processIsRunning(pid)) finished.append({pid, true});
        else if (now - u.startedMs >= limit) finished.append({pid, false});  // marks stay for the next time
    }
    // A window shown again took the keyboard (or one of its dialogs did): give it back. Window
    // managers may hand it over a little after the window came back, so this goes on briefly.
    if (m_keepActive) {
        for (const ClientWindow& w : windows)
            if (m_shownAgain.contains(w.pid)) comingBack.insert(w.window);
        const std::uint32_t active = m_source.activeWindow();
        if (active != m_keepActive && (active == 0 || comingBack.contains(active))) m_source.requestActivation(m_keepActive);
    }
    xcb_flush(c);
    invalidate();
    for (const auto& [pid, shown] : finished) m_unhiding.remove(pid);
    if (m_unhiding.isEmpty()) {
        if (m_keepActiveUntilMs == 0) m_keepActiveUntilMs = now + kKeepFocusMs;
        if (!m_keepActive || now >= m_keepActiveUntilMs) {
            m_unhideTimer->stop();
            m_keepActive = 0;
            m_keepActiveUntilMs = 0;
            m_shownAgain.clear();
        }
    }
    for (const auto& [pid, shown] : finished) emit unhideFinished(pid, shown);
}

void X11Applications::clientListChanged() {
    const QList<ClientWindow> windows = clientWindows();
    QSet<std::uint32_t> nowWindows;
    QSet<ProcessId> nowPids;
    QList<ProcessId> launchedPids;
    for (const ClientWindow& w : windows) {
        nowWindows.insert(w.window);
        nowPids.insert(w.pid);
        if (m_knownWindows.contains(w.window)) continue;
        // A new window of a process we hid is hidden and marked as well.
        if (m_hiddenPids.contains(w.pid) && !w.minimised) minimiseAndMark(w.window);
        if (!m_knownPids.contains(w.pid) && !launchedPids.contains(w.pid)) launchedPids.append(w.pid);
    }
    xcb_flush(m_source.xcb());
    m_knownWindows = nowWindows;
    m_knownPids = nowPids;
    // Processes that are gone no longer need watching.
    for (auto it = m_hiddenPids.begin(); it != m_hiddenPids.end();) {
        if (!nowPids.contains(*it) && !processIsRunning(*it))
            it = m_hiddenPids.erase(it);
        else
            ++it;
    }
    for (ProcessId pid : launchedPids) emit launched(describe(pid, windows));
}

}  // namespace qv::platform
