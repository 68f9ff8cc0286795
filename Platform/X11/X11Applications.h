#pragma once

// Running applications on X11: a process (its owner as the X server reports it, else
// _NET_WM_PID) with its managed windows (_NET_CLIENT_LIST), known by _GTK_APPLICATION_ID,
// _KDE_NET_WM_DESKTOP_FILE and WM_CLASS.
//
// Hiding minimises each window that is not minimised already (ICCCM WM_CHANGE_STATE to the
// window manager) and marks it with the property _QUILLVANE_HIDDEN. Showing again maps only the
// marked windows, so a window the user minimised stays down, and because the marks live on the
// windows themselves, they outlive a crash of ours: the next run finds and shows exactly those.
// A mark is removed only once its window is seen shown: every 0.1 s for about a second each
// marked window still minimised is asked again (window managers may answer a map by showing a
// modal child and leaving its parent down); one still minimised then keeps its mark and the
// process is reported not shown. Meanwhile the window that was active before the windows came
// back is made active and raised again whenever one of them took the focus.
// A process we hid that opens another window gets it hidden and marked too, until it is shown.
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

    // The name of the property that marks a window hidden by us.
    static constexpr const char* kHiddenMark = "_QUILLVANE_HIDDEN";

    struct ClientWindow {
        std::uint32_t window = 0;
        ProcessId pid = 0;
        QString gtkApplicationId;
        QString kdeDesktopFile;
        QString wmInstance;
        QString wmClass;
        bool minimised = false;  // WM_STATE is IconicState
        bool markedHidden = false;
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
    void checkUnhiding();
    void finishUnhiding(ProcessId pid, bool shown);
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
        QHash<std::uint32_t, qint64> askedMs;
    };
    QHash<ProcessId, Unhiding> m_unhiding;
    QTimer* m_unhideTimer = nullptr;
    QElapsedTimer m_clock;
    // The window that had the keyboard before windows were shown again (0: none to keep), the
    // processes shown again, and until when (ms on m_clock, 0: while showing) to keep watching.
    std::uint32_t m_keepActive = 0;
    QSet<ProcessId> m_shownAgain;
    qint64 m_keepActiveUntilMs = 0;
    mutable std::optional<QList<ClientWindow>> m_snapshot;
    mutable bool m_invalidatePosted = false;
};

}  // namespace qv::platform
