#pragma once

// Running applications that the test sets: start one (optionally announcing its launch), end it,
// hide and show it. A hidden one stays hidden until unhide(); the user hiding one is
// setHiddenByUser().

#include "Platform/Applications.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace qv::platform {

class FakeApplications final : public Applications {
    Q_OBJECT
public:
    using Applications::Applications;

    using Applications::runningApplications;
    QList<RunningApplication> runningApplications() const override;
    bool isHidden(ProcessId pid) const override;
    bool isTerminated(ProcessId pid) const override { return !m_apps.contains(pid); }
    void hide(ProcessId pid) override;
    void unhide(ProcessId pid) override;
    void unhideLeftovers(ProcessId pid) override;
    QList<RunningApplication> leftoverApplications() const override;
    void forgetLeftovers(ProcessId pid) override { m_earlierRun.remove(pid); }
    void setWatched(const QList<AppIdentity>& identities) override { m_watched = identities; }
    const QList<AppIdentity>& watched() const { return m_watched; }
    // Marks the process as hidden by an earlier run (its windows minimised with that run's mark).
    void setHiddenByEarlierRun(ProcessId pid);

    // Adds a running process (by its pid). With `announce`, emits launched() as a real first
    // window would.
    void start(const RunningApplication& app, bool announce = false);
    void end(ProcessId pid) { m_apps.remove(pid); }
    void setHiddenByUser(ProcessId pid, bool hidden);
    // The process's windows stay minimised when asked to show again (a window manager that would
    // not): unhide() then reports it not shown.
    void setStaysHidden(ProcessId pid, bool staysHidden) { m_staysHidden[pid] = staysHidden; }

    int hideCount(ProcessId pid) const { return m_hideCalls.value(pid); }
    // Runs at each hide(), before the process is hidden (a test looks at what was written first).
    std::function<void(ProcessId)> onHide;
    int unhideCount(ProcessId pid) const { return m_unhideCalls.value(pid); }

private:
    struct State {
        RunningApplication app;
        bool hidden = false;
    };
    QHash<ProcessId, State> m_apps;
    QList<ProcessId> m_order;
    QHash<ProcessId, int> m_hideCalls;
    QHash<ProcessId, int> m_unhideCalls;
    QHash<ProcessId, bool> m_staysHidden;
    QSet<ProcessId> m_earlierRun;
    QList<AppIdentity> m_watched;
};

}  // namespace qv::platform
