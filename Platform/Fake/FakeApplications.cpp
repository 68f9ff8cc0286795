#include "Platform/Fake/FakeApplications.h"

namespace qv::platform {

QList<RunningApplication> FakeApplications::runningApplications() const {
    QList<RunningApplication> out;
    for (ProcessId pid : m_order)
        if (m_apps.contains(pid)) out.append(m_apps.value(pid).app);
    return out;
}

bool FakeApplications::isHidden(ProcessId pid) const { return m_apps.contains(pid) && m_apps.value(pid).hidden; }

void FakeApplications::hide(ProcessId pid) {
    if (onHide) onHide(pid);
    ++m_hideCalls[pid];
    if (m_apps.contains(pid)) m_apps[pid].hidden = true;
}

void FakeApplications::unhideLeftovers(ProcessId pid) {
    ++m_unhideCalls[pid];
    if (m_earlierRun.remove(pid) && m_apps.contains(pid)) m_apps[pid].hidden = false;
    emit unhideFinished(pid, true);
}

QList<RunningApplication> FakeApplications::leftoverApplications() const {
    QList<RunningApplication> out;
    for (ProcessId pid : m_order)
        if (m_apps.contains(pid) && m_earlierRun.contains(pid)) out.append(m_apps.value(pid).app);
    return out;
}

void FakeApplications::setHiddenByEarlierRun(ProcessId pid) {
    if (!m_apps.contains(pid)) return;
    m_apps[pid].hidden = true;
    m_earlierRun.insert(pid);
}

void FakeApplications::unhide(ProcessId pid) {
    ++m_unhideCalls[pid];
    const bool stays = m_staysHidden.value(pid);
    if (m_apps.contains(pid) && !stays) m_apps[pid].hidden = false;
    emit unhideFinished(pid, !(stays && m_apps.contains(pid)));
}

void FakeApplications::start(const RunningApplication& app, bool announce) {
    m_apps.insert(app.pid, State{app, false});
    m_order.removeAll(app.pid);
    m_order.append(app.pid);
    if (announce) emit launched(app);
}

void FakeApplications::setHiddenByUser(ProcessId pid, bool hidden) {
    if (m_apps.contains(pid)) m_apps[pid].hidden = hidden;
}

}  // namespace qv::platform
