#include "Platform/Fake/FakeWindows.h"

namespace qv::platform {

QList<OnScreenWindow> FakeWindows::onScreenWindows() const {
    ++m_snapshots;
    QList<OnScreenWindow> out = m_windows;
    for (OnScreenWindow& w : out) w.isOwn = w.ownerPID == m_own;
    return out;
}

void FakeWindows::raise(std::uint32_t number) {
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i].number == number) {
            m_windows.move(i, 0);
            return;
        }
    }
}

void FakeWindows::moveWindow(std::uint32_t number, const Rect& bounds) {
    for (OnScreenWindow& w : m_windows)
        if (w.number == number) w.bounds = bounds;
}

void FakeWindows::removeWindow(std::uint32_t number) {
    m_windows.removeIf([number](const OnScreenWindow& w) { return w.number == number; });
}

void FakeWindows::endProcess(ProcessId pid) {
    m_running.remove(pid);
    m_windows.removeIf([pid](const OnScreenWindow& w) { return w.ownerPID == pid; });
}

void FakeWindows::setActiveProcess(ProcessId pid) {
    if (m_active == pid) return;
    m_active = pid;
    emit activeProcessChanged(pid);
}

void FakeWindows::activateWindow(std::uint32_t window, ProcessId pid) {
    if (window != m_activeWindow) {
        m_activeWindow = window;
        emit activeWindowChanged(window, pid);
    }
    setActiveProcess(pid);
}

}  // namespace qv::platform
