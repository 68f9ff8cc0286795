#include "Platform/X11/X11Applications.h"
#include "Platform/X11/XcbReply.h"

#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11WindowOwner.h"
#include "Platform/X11/X11Windows.h"

#include <xcb/xcb.h>

#include <QRandomGenerator>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace qv::platform {

namespace {

using x11::firstWord;
using x11::holds;
using x11::PropertyReply;
using x11::Reply;
using x11::words;

constexpr std::uint32_t kIconicState = 3;
// Showing again: how often to look, how soon to ask a window that stayed down again, and how
// long to keep at it (longer when our minimise request was still on its way).
constexpr int kUnhideCheckMs = 100;
constexpr qint64 kAskAgainMs = 350;
constexpr qint64 kUnhideLimitMs = 1200;
constexpr qint64 kUnhideLimitAfterMinimiseMs = 3000;
// How long after the last window came back a window shown again may not keep the keyboard.
constexpr qint64 kKeepFocusMs = 600;

QString textProperty(const xcb_get_property_reply_t* r) {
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
    // A run is named by a random number other than 0 and 1 (1 is what older runs wrote).
    do m_runId = QRandomGenerator::system()->generate();
    while (m_runId <= 1);
    xcb_connection_t* c = m_source.xcb();
    const xcb_atom_t markAtom = m_source.atom(kHiddenMark);
    for (const ClientWindow& w : clientWindows()) {
        m_knownWindows.insert(w.window);
        m_knownPids.insert(w.pid);
        if (!w.markedHidden) continue;
        // An earlier run's mark on a window that is shown has done its work (that run showed it
        // and ended before it saw it back); on a window still down it names a leftover.
        if (!w.minimised) xcb_delete_property(c, w.window, markAtom);
    }
    xcb_flush(c);
    m_clock.start();
    m_unhideTimer = new QTimer(this);
    m_unhideTimer->setInterval(kUnhideCheckMs);
    connect(m_unhideTimer, &QTimer::timeout, this, &X11Applications::checkUnhiding);
    m_handler = m_source.addHandler([this](const xcb_generic_event_t* e) {
        invalidate();
        switch (e->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            if (p->window == m_source.root()) {
                if (p->atom == m_clientListAtom) clientListChanged();
            } else if (m_newWindows.contains(p->window)) {
                if (p->atom == XCB_ATOM_WM_HINTS) keepIconicHint(p->window);
                else if (!m_newWindows.value(p->window).ours) classifyNew(p->window);
            }
            break;
        }
        case XCB_CREATE_NOTIFY: {
            const auto* n = reinterpret_cast<const xcb_create_notify_event_t*>(e);
            if (n->parent == m_source.root() && !n->override_redirect) windowCreated(n->window);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* n = reinterpret_cast<const xcb_map_notify_event_t*>(e);
            if (m_newWindows.contains(n->window)) newWindowMapped(n->window);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            m_newWindows.remove(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window);
            break;
        default: break;
        }
    });
}

X11Applications::~X11Applications() { m_source.removeHandler(m_handler); }

QList<X11Applications::ClientWindow> X11Applications::clientWindows() const {
    xcb_connection_t* c = m_source.xcb();
    QList<xcb_window_t> windows;
    {
        const PropertyReply list(xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_source.root(), m_clientListAtom, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr));
        for (std::uint32_t w : words(list)) windows.append(w);
    }
    QList<ClientWindow> out;
    if (windows.isEmpty()) return out;

    auto& source = const_cast<x11::EventSource&>(m_source);
    const xcb_atom_t gtk = source.atom("_GTK_APPLICATION_ID");
    const xcb_atom_t kde = source.atom("_KDE_NET_WM_DESKTOP_FILE");
    const xcb_atom_t wmState = source.atom("WM_STATE");
    const xcb_atom_t mark = source.atom(kHiddenMark);
    const xcb_atom_t netState = source.atom("_NET_WM_STATE");
    const xcb_atom_t netHidden = source.atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t netDesktop = source.atom("_NET_WM_DESKTOP");

    // Whether the window manager says which windows it hid, and which workspace is shown.
    const auto supportedCookie =
        xcb_get_property(c, 0, m_source.root(), source.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096);
    const auto currentCookie =
        xcb_get_property(c, 0, m_source.root(), source.atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1);

    // Every request first, then the replies: a handful of round trips for any number of windows.
    struct Cookies {
        xcb_get_property_cookie_t gtk, kde, cls, state, mark, netState, desktop;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(size_t(windows.size()));
    for (xcb_window_t w : windows) {
        cookies.push_back({xcb_get_property(c, 0, w, gtk, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                           xcb_get_property(c, 0, w, kde, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                           xcb_get_property(c, 0, w, wmState, wmState, 0, 2),
                           xcb_get_property(c, 0, w, mark, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_property(c, 0, w, netState, XCB_ATOM_ATOM, 0, 64),
                           xcb_get_property(c, 0, w, netDesktop, XCB_ATOM_CARDINAL, 0, 1)});
    }
    x11::OwnerLookup owners(c, windows);
    const bool wmSaysHidden = holds(PropertyReply(xcb_get_property_reply(c, supportedCookie, nullptr)), netHidden);
    const std::optional<std::uint32_t> currentDesktop =
        firstWord(PropertyReply(xcb_get_property_reply(c, currentCookie, nullptr)));
    const QHash<xcb_window_t, std::int32_t> pids = owners.answer();
    const ProcessId own = ProcessId(::getpid());
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const Cookies& k = cookies[size_t(i)];
        ClientWindow cw;
        cw.window = windows[i];
        cw.pid = pids.value(windows[i], 0);
        const auto read = [c](xcb_get_property_cookie_t cookie) {
            return PropertyReply(xcb_get_property_reply(c, cookie, nullptr));
        };
        cw.gtkApplicationId = textProperty(read(k.gtk).p);
        cw.kdeDesktopFile = desktopIdOf(textProperty(read(k.kde).p));
        if (const PropertyReply r = read(k.cls); r && r->format == 8) {
            const QByteArray raw(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
            const QList<QByteArray> parts = raw.split('\0');
            cw.wmInstance = QString::fromLocal8Bit(parts.value(0));
            cw.wmClass = QString::fromLocal8Bit(parts.value(1));
        }
        const bool iconic = firstWord(read(k.state)) == kIconicState;
        const std::optional<std::uint32_t> mark = firstWord(read(k.mark));
        cw.markedHidden = mark.has_value();
        if (mark) cw.mark = *mark;
        const bool hiddenState = holds(read(k.netState), netHidden);
        if (const std::optional<std::uint32_t> desktop = firstWord(read(k.desktop)); desktop && currentDesktop)
            cw.onOtherDesktop = *desktop != 0xFFFFFFFFu && *desktop != *currentDesktop;
        cw.minimised = wmSaysHidden ? hiddenState : iconic;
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

void X11Applications::mark(std::uint32_t window) {
    xcb_change_property(m_source.xcb(), XCB_PROP_MODE_REPLACE, window, m_source.atom(kHiddenMark), XCB_ATOM_CARDINAL,
                        32, 1, &m_runId);
}

void X11Applications::minimiseAndMark(std::uint32_t window) {
    xcb_connection_t* c = m_source.xcb();
    mark(window);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = m_source.atom("WM_CHANGE_STATE");
    ev.data.data32[0] = kIconicState;
    xcb_send_event(c, 0, m_source.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    // openbox ignores the ICCCM request for a window of another workspace; the pager's request
    // to add the hidden state minimises it there (and is nothing new for a window just minimised).
    sendHiddenState(window, true);
}

void X11Applications::sendHiddenState(std::uint32_t window, bool hidden) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = m_source.atom("_NET_WM_STATE");
    m.data.data32[0] = hidden ? 1 : 0;  // add, remove
    m.data.data32[1] = m_source.atom("_NET_WM_STATE_HIDDEN");
    m.data.data32[3] = 2;  // as a pager asks
    xcb_send_event(m_source.xcb(), 0, m_source.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
}

void X11Applications::hide(ProcessId pid) {
    const std::uint32_t active = m_source.activeWindow();
    // The snapshot stays in use for the rest of this pass: what we asked for is noted in it.
    for (ClientWindow& w : mutableSnapshot()) {
        if (w.pid != pid) continue;
        // Decided on here, whether hidden now or left as it is: a change of the client list
        // still on its way must not take it for a new window of a process we hid (that would
        // claim a window the user or an earlier run minimised, and restore would show it).
        m_knownWindows.insert(w.window);
        if (w.minimised || w.minimiseRequested) continue;
        minimiseAndMark(w.window);
        w.minimiseRequested = true;
        w.markedHidden = true;
        w.mark = m_runId;
        // The window the user worked in: it gets the keyboard back when it is shown again.
        if (w.window == active) m_activeWhenHidden = active;
        // Hidden again while the keyboard was being given back to it: that would show it again.
        if (w.window == m_keepActive) m_keepActive = 0;
    }
    m_knownPids.insert(pid);
    m_shownAgain.remove(pid);
    m_hiddenPids.insert(pid);
    xcb_flush(m_source.xcb());
    // Hidden again while it was being shown: that show is called off (its caller hid it again).
    m_unhiding.remove(pid);
}

bool X11Applications::isShowing(const ClientWindow& w, bool leftovers) const {
    return w.markedHidden && (leftovers ? w.mark != m_runId : w.mark == m_runId);
}

void X11Applications::askToShow(const ClientWindow& w, bool again) {
    xcb_connection_t* c = m_source.xcb();
    // Mapping an iconic window asks the window manager to show it again (ICCCM 4.1.4); openbox
    // answers it by switching to the window's workspace, so a window on another workspace is
    // only asked to drop its hidden state (as a pager does; EWMH leaves it to the window manager).
    if (!w.onOtherDesktop) xcb_map_window(c, w.window);
    if (!again && !w.onOtherDesktop) return;
    // Again, and the other way too: a window manager that answered the map by showing only a
    // modal dialog of the window's group (openbox) takes the request to drop the hidden state.
    sendHiddenState(w.window, false);
}

void X11Applications::unhide(ProcessId pid) { startUnhiding(pid, false); }

void X11Applications::unhideLeftovers(ProcessId pid) { startUnhiding(pid, true); }

void X11Applications::forgetLeftovers(ProcessId pid) {
    for (const ClientWindow& w : snapshot())
        if (w.pid == pid && isShowing(w, true)) xcb_delete_property(m_source.xcb(), w.window, m_source.atom(kHiddenMark));
    xcb_flush(m_source.xcb());
    invalidate();
}

QList<RunningApplication> X11Applications::leftoverApplications() const {
    QList<RunningApplication> out;
    const QList<ClientWindow>& windows = snapshot();
    QList<ProcessId> order;
    for (const ClientWindow& w : windows)
        if (w.minimised && isShowing(w, true) && !order.contains(w.pid)) order.append(w.pid);
    for (ProcessId pid : order) out.append(describe(pid, windows));
    return out;
}

void X11Applications::startUnhiding(ProcessId pid, bool leftovers) {
    xcb_connection_t* c = m_source.xcb();
    if (m_unhiding.isEmpty() && m_keepActiveUntilMs == 0) {
        // The window the user works in now keeps the keyboard and its place on top.
        m_keepActive = m_source.activeWindow();
        m_keepActiveWasHidden = false;
        for (const ClientWindow& w : snapshot())
            if (w.window == m_keepActive && (w.markedHidden || w.minimised)) m_keepActive = 0;
    }
    m_shownAgain.insert(pid);
    m_keepActiveUntilMs = 0;
    Unhiding& u = m_unhiding[pid];
    u.startedMs = m_clock.elapsed();
    u.leftovers = leftovers;
    u.askedMs.clear();
    bool mapped = false;
    for (const ClientWindow& w : snapshot()) {
        if (w.pid != pid || !isShowing(w, leftovers)) continue;
        // The window that was active when we hid it is active again once it is back (unless
        // the user has moved to another workspace since).
        if (!leftovers && w.window == m_activeWhenHidden) {
            m_activeWhenHidden = 0;
            if (!w.onOtherDesktop) {
                m_keepActive = w.window;
                m_keepActiveWasHidden = true;
            }
        }
        if (w.minimised && !w.minimiseRequested) {
            askToShow(w, false);
            u.askedMs.insert(w.window, u.startedMs);
            mapped = true;
        } else if (w.minimiseRequested) {
            // Our minimise request is still on its way: show it once the window manager is done.
            u.askedMs.insert(w.window, -1);
        } else {
            u.askedMs.insert(w.window, u.startedMs);  // marked but shown: the mark goes at the next look
        }
    }
    if (!leftovers) m_hiddenPids.remove(pid);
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
            if (w.pid != pid || !isShowing(w, u.leftovers)) continue;
            comingBack.insert(w.window);
            if (!u.askedMs.contains(w.window)) u.askedMs.insert(w.window, u.startedMs);  // opened meanwhile
            qint64& asked = u.askedMs[w.window];
            if (asked < 0) {
                waitedForMinimise = true;
                ++stillDown;
                if (w.minimised) {
                    askToShow(w, false);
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
                askToShow(w, true);
                asked = now;
            }
        }
        const qint64 limit = waitedForMinimise ? kUnhideLimitAfterMinimiseMs : kUnhideLimitMs;
        if (stillDown == 0 || !processIsRunning(pid)) finished.append({pid, true});
        else if (now - u.startedMs >= limit) finished.append({pid, false});  // marks stay for the next time
    }
    // A window that stayed down is not given the keyboard either: asking for that now would
    // show it after all, whatever hides it again meanwhile.
    for (const auto& [pid, shown] : finished)
        if (!shown)
            for (const ClientWindow& w : windows)
                if (w.pid == pid && w.window == m_keepActive) m_keepActive = 0;
    // A window shown again took the keyboard (or one of its dialogs did): give it back. Window
    // managers may hand it over a little after the window came back, so this goes on briefly.
    if (m_keepActive) {
        for (const ClientWindow& w : windows)
            if (m_shownAgain.contains(w.pid)) comingBack.insert(w.window);
        const std::uint32_t active = m_source.activeWindow();
        if (m_keepActiveWasHidden) {
            // Ours: it takes the keyboard (and its place on top) back once it is shown.
            if (active == m_keepActive) {
                m_keepActiveWasHidden = false;
            } else {
                for (const ClientWindow& w : windows)
                    if (w.window == m_keepActive && !w.minimised) m_source.requestActivation(m_keepActive);
            }
        } else if (active != m_keepActive && (active == 0 || comingBack.contains(active))) {
            m_source.requestActivation(m_keepActive);
        }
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
        // A new window of a process we hid (or of a watched application) is hidden and marked as
        // well, if it got past the watch on its creation.
        const auto caught = m_newWindows.constFind(w.window);
        const bool ours = m_hiddenPids.contains(w.pid) || (caught != m_newWindows.constEnd() && caught->ours);
        if (ours) {
            m_hiddenPids.insert(w.pid);
            if (!w.minimised) minimiseAndMark(w.window);
            else if (w.mark != m_runId) mark(w.window);
        }
        const bool watchedWindow = caught != m_newWindows.constEnd() && caught->ours;
        m_newWindows.remove(w.window);
        if ((!m_knownPids.contains(w.pid) || watchedWindow) && !launchedPids.contains(w.pid)) launchedPids.append(w.pid);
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

void X11Applications::setWatched(const QList<AppIdentity>& identities) {
    m_watched = identities;
    if (identities.isEmpty()) m_newWindows.clear();
}

void X11Applications::windowCreated(std::uint32_t window) {
    if (m_watched.isEmpty() && m_hiddenPids.isEmpty()) return;
    xcb_connection_t* c = m_source.xcb();
    // Its properties and its map, from now on.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    NewWindow n;
    n.pid = ProcessId(x11::windowOwnerPid(c, window).value_or(0));
    if (n.pid == ProcessId(::getpid())) return;
    m_newWindows.insert(window, n);
    classifyNew(window);
    m_source.dispatchSoon();
}

void X11Applications::classifyNew(std::uint32_t window) {
    NewWindow& n = m_newWindows[window];
    if (n.ours) return;
    xcb_connection_t* c = m_source.xcb();
    if (n.pid == 0) n.pid = ProcessId(x11::windowOwnerPid(c, window).value_or(0));
    bool ours = n.pid != 0 && m_hiddenPids.contains(n.pid);
    if (!ours && !m_watched.isEmpty()) {
        // What the window says about its application so far (set before it is mapped).
        const xcb_atom_t gtk = m_source.atom("_GTK_APPLICATION_ID");
        const xcb_atom_t kde = m_source.atom("_KDE_NET_WM_DESKTOP_FILE");
        const auto gk = xcb_get_property(c, 0, window, gtk, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        const auto kk = xcb_get_property(c, 0, window, kde, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        const auto ck = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        RunningApplication app;
        app.pid = n.pid;
        const PropertyReply gtkId(xcb_get_property_reply(c, gk, nullptr));
        const PropertyReply kdeFile(xcb_get_property_reply(c, kk, nullptr));
        const PropertyReply cls(xcb_get_property_reply(c, ck, nullptr));
        if (const QString v = textProperty(gtkId.p); !v.isEmpty()) app.applicationIds.append(v);
        if (const QString v = desktopIdOf(textProperty(kdeFile.p)); !v.isEmpty()) app.applicationIds.append(v);
        if (cls && cls->format == 8) {
            const QByteArray raw(static_cast<const char*>(xcb_get_property_value(cls.p)), xcb_get_property_value_length(cls.p));
            for (const QByteArray& part : raw.split('\0'))
                if (!part.isEmpty()) app.windowClasses.append(QString::fromLocal8Bit(part));
        }
        for (const AppIdentity& identity : std::as_const(m_watched))
            if (app.matches(identity)) ours = true;
        m_source.dispatchSoon();
    }
    if (!ours) return;
    n.ours = true;
    if (n.pid != 0) m_hiddenPids.insert(n.pid);
    // Marked, and asked to start minimised: the window manager reads the initial state when it
    // first maps the window, so it is never shown.
    mark(window);
    keepIconicHint(window);
}

void X11Applications::keepIconicHint(std::uint32_t window) {
    const auto it = m_newWindows.constFind(window);
    if (it == m_newWindows.constEnd() || !it->ours) return;
    xcb_connection_t* c = m_source.xcb();
    // ICCCM WM_HINTS: flags, input, initial_state, ... (nine words); StateHint is bit 1.
    constexpr std::uint32_t kStateHint = 1u << 1;
    std::uint32_t hints[9] = {};
    {
        const std::vector<std::uint32_t> read = words(PropertyReply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr)));
        std::copy_n(read.begin(), std::min<size_t>(9, read.size()), hints);
    }
    m_source.dispatchSoon();
    if ((hints[0] & kStateHint) && hints[2] == kIconicState) return;  // already (our own write, too)
    hints[0] |= kStateHint;
    hints[2] = kIconicState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_flush(c);
}

void X11Applications::newWindowMapped(std::uint32_t window) {
    NewWindow& n = m_newWindows[window];
    if (!n.ours) classifyNew(window);
    if (!n.ours || n.minimiseSent) return;
    // The window manager showed it after all (it read the hints before our write, or ignores the
    // initial state): minimised at once, in this pass of the event loop.
    n.minimiseSent = true;
    minimiseAndMark(window);
    xcb_flush(m_source.xcb());
}

}  // namespace qv::platform
