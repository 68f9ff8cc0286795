#pragma once

// A window list, running processes and the active application that the test sets.

#include "Platform/Windows.h"

#include <QSet>

namespace qv::platform {

class FakeWindows final : public Windows {
    Q_OBJECT
public:
    using Windows::Windows;

    QList<OnScreenWindow> onScreenWindows() const override;
    bool isRunning(ProcessId pid) const override { return m_running.contains(pid); }
    std::optional<ProcessId> activeProcess() const override { return m_active; }
    ProcessId ownProcess() const override { return m_own; }

    // Front to back; the own flag follows ownProcess().
    void setWindows(const QList<OnScreenWindow>& frontToBack) { m_windows = frontToBack; }
    // Moves a window to the front (no effect for an unknown number).
    void raise(std::uint32_t number);
    // Moves a window (its top-left-origin bounds).
    void moveWindow(std::uint32_t number, const Rect& bounds);
    void removeWindow(std::uint32_t number);
    // Processes that count as running; ending one also removes its windows.
    void addProcess(ProcessId pid) { m_running.insert(pid); }
    void endProcess(ProcessId pid);
    // Emits activeProcessChanged() when the process differs.
    void setActiveProcess(ProcessId pid);
    // Makes a window of `pid` active: activeWindowChanged() when the window differs, then as
    // setActiveProcess().
    void activateWindow(std::uint32_t window, ProcessId pid);
    std::uint32_t activeWindow() const override { return m_activeWindow; }
    void setOwnProcess(ProcessId pid) { m_own = pid; }
    // How many snapshots were taken.
    int snapshotCount() const { return m_snapshots; }

private:
    QList<OnScreenWindow> m_windows;
    QSet<ProcessId> m_running;
    std::optional<ProcessId> m_active;
    std::uint32_t m_activeWindow = 0;
    ProcessId m_own = 1;
    mutable int m_snapshots = 0;
};

}  // namespace qv::platform
