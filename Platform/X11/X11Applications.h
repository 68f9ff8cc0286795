#pragma once

// Running applications on X11: a process (its owner as the X server reports it, else
// _NET_WM_PID) with its managed windows (_NET_CLIENT_LIST), known by _GTK_APPLICATION_ID,
// _KDE_NET_WM_DESKTOP_FILE and WM_CLASS.
//
// Hiding minimises each window that is not minimised already (ICCCM WM_CHANGE_STATE to the
// window manager) and marks it with the property _QUILLVANE_HIDDEN, whose value names the run
// that hid it. A window counts as minimised when the window manager says it is hidden
// (_NET_WM_STATE_HIDDEN, where it supports that), else when its ICCCM state is Iconic: openbox
// writes Iconic for every window of another workspace, which is not hidden by anyone.
// Showing again maps only the windows this run marked, so a window the user minimised stays
// down; a window on another workspace is asked to drop its hidden state instead, so the user's
// workspace does not change. Because the marks live on the windows themselves, they outlive a
// crash of ours: the next run finds the windows an earlier run left minimised (leftovers) and
// shows exactly those when asked; marks of earlier runs on windows that are shown are removed.
// A mark is removed only once its window is seen shown: every 0.1 s for about a second each
// marked window still minimised is asked again (window managers may answer a map by showing a
// modal child and leaving its parent down); one still minimised then keeps its mark and the
// process is reported not shown. Meanwhile focus comes back as it was when the windows were
// hidden: the window of ours that was active then is made active again; otherwise the window
// active now is made active and raised again whenever one of ours took the focus.
// A process we hid that opens another window gets it hidden and marked too, until it is shown;
// so does an application of a watched identity. Such a window is caught when it is created:
// its initial state is set to Iconic before the window manager maps it, and if it is mapped
// anyway it is minimised in the same pass of the event loop.
// This process's own windows are never listed.

#include "Platform/Applications.h"

#include <QHash>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>

#include <optional>

#include <cstdint>

namespace qv::platform {

namespace x11 {
class EventSource;
}

class X11Applications final : public Applications {
    Q_OBJECT
public:
    explicit X11Applications(x11::EventSource& source, QObject* parent = nullptr);
    ~X11Applications() override;

    using Applications::runningApplications;
    QList<RunningApplication> runningApplications() const override;
    bool isHidden(ProcessId pid) const override;
    bool isTerminated(ProcessId pid) const override;
    void hide(ProcessId pid) override;
    void unhide(ProcessId pid) override;
    void unhideLeftovers(ProcessId pid) override;
    QList<RunningApplication> leftoverApplications() const override;
    void forgetLeftovers(ProcessId pid) override;
    void setWatched(const QList<AppIdentity>& identities) override;

    // The value this run writes in its marks.
    std::uint32_t runId() const { return m_runId; }

    // The name of the property that marks a window hidden by us.
    static constexpr const char* kHiddenMark = "_QUILLVANE_HIDDEN";

    struct ClientWindow {
        std::uint32_t window = 0;
        ProcessId pid = 0;
        QString gtkApplicationId;
        QString kdeDesktopFile;
        QString wmInstance;
        QString wmClass;
        // Hidden by the window manager: _NET_WM_STATE_HIDDEN where it supports it, else WM_STATE
        // Iconic (which some also write for windows of other workspaces).
        bool minimised = false;
        bool onOtherDesktop = false;  // _NET_WM_DESKTOP names a workspace other than the current one
        bool markedHidden = false;    // carries a mark, of this run or an earlier one
        std::uint32_t mark = 0;       // the mark's value: the run that hid it
        // We asked the window manager to minimise it (since this was read); it may not have yet.
        bool minimiseRequested = false;
    };
    // The managed windows of other processes, in _NET_CLIENT_LIST order (oldest first), read
    // from the server now.
    QList<ClientWindow> clientWindows() const;

private:
    // clientWindows() read at most once per pass of the event loop: the answer is kept until
    // control returns to the event loop, an X event arrives, or we send a request ourselves.
    const QList<ClientWindow>& snapshot() const;
    QList<ClientWindow>& mutableSnapshot() { snapshot(); return *m_snapshot; }
    void invalidate() const { m_snapshot.reset(); }
    void clientListChanged();
    void minimiseAndMark(std::uint32_t window);
    void mark(std::uint32_t window);
    void sendHiddenState(std::uint32_t window, bool hidden);
    void askToShow(const ClientWindow& w, bool again);
    void startUnhiding(ProcessId pid, bool leftovers);
    bool isShowing(const ClientWindow& w, bool leftovers) const;
    void checkUnhiding();
    // Windows as they are created, before the window manager shows them.
    void windowCreated(std::uint32_t window);
    void classifyNew(std::uint32_t window);
    void keepIconicHint(std::uint32_t window);
    void newWindowMapped(std::uint32_t window);
    static RunningApplication describe(ProcessId pid, const QList<ClientWindow>& windows);

    x11::EventSource& m_source;
    int m_handler = 0;
    std::uint32_t m_clientListAtom = 0;
    QSet<std::uint32_t> m_knownWindows;
    QSet<ProcessId> m_knownPids;
    QSet<ProcessId> m_hiddenPids;  // processes we hid: their new windows are hidden too
    // Processes being shown again, and for each marked window when it was last asked to show
    // (ms on m_clock) or that our minimise request was still on its way (-1: wait until the
    // window manager has minimised it, then ask).
    struct Unhiding {
        qint64 startedMs = 0;
        bool leftovers = false;  // windows an earlier run marked
        QHash<std::uint32_t, qint64> askedMs;
    };
    QHash<ProcessId, Unhiding> m_unhiding;
    QTimer* m_unhideTimer = nullptr;
    QElapsedTimer m_clock;
    // The window that had the keyboard before windows were shown again (0: none to keep), the
    // processes shown again, and until when (ms on m_clock, 0: while showing) to keep watching.
    std::uint32_t m_keepActive = 0;
    bool m_keepActiveWasHidden = false;  // it is one of ours: it takes the keyboard back once shown
    std::uint32_t m_activeWhenHidden = 0;  // our window that was active when we hid it
    QSet<ProcessId> m_shownAgain;
    qint64 m_keepActiveUntilMs = 0;
    std::uint32_t m_runId = 0;
    QList<AppIdentity> m_watched;
    // Top-level windows created while watching, not managed yet: their owner, and whether they
    // are to be hidden (a hidden process's or a watched identity's) and already minimised.
    struct NewWindow {
        ProcessId pid = 0;
        bool ours = false;
        bool minimiseSent = false;
    };
    QHash<std::uint32_t, NewWindow> m_newWindows;
    mutable std::optional<QList<ClientWindow>> m_snapshot;
    mutable bool m_invalidatePosted = false;
};

}  // namespace qv::platform
