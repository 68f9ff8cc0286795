#pragma once

// Test side of the qv_chat_app helper (tests/x11/helpers/ChatApp.cpp): a stand-in chat
// application in its own process, and what the X server says about its windows.

#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace qv::x11test {

class ChatAppProcess {
public:
    ChatAppProcess() = default;
    ~ChatAppProcess();
    ChatAppProcess(const ChatAppProcess&) = delete;
    ChatAppProcess& operator=(const ChatAppProcess&) = delete;

    // Starts the helper with its arguments and waits (up to 15 s) until its windows are mapped.
    bool start(const QStringList& arguments);
    // Maps one more window (a modal dialog of the first one when asked) and waits until it is;
    // its id, 0 on failure.
    std::uint32_t openWindow(bool modalDialog = false);
    void stop();

    std::int32_t pid() const;
    const QList<std::uint32_t>& windows() const { return m_windows; }
    // Whether the window manager ever put the window in the normal (shown) state, as the
    // application itself saw it (read from its output so far).
    bool wasShown(std::uint32_t window);

private:
    bool readUntil(const std::function<bool()>& done, int timeoutMs);
    std::unique_ptr<QProcess> m_process;
    QList<std::uint32_t> m_windows;
    QList<std::uint32_t> m_shown;
    bool m_ready = false;
    QByteArray m_buffer;
};

// ICCCM WM_STATE of a window: 1 normal, 3 iconic (minimised), 0 when it has none.
std::uint32_t wmState(std::uint32_t window);
bool isMinimised(std::uint32_t window);
// Whether the window manager says the window is hidden (_NET_WM_STATE_HIDDEN): minimised, not
// merely on another workspace.
bool hasHiddenState(std::uint32_t window);
// Whether the window is mapped and all its ancestors are (it can be seen).
bool isViewable(std::uint32_t window);
// Whether the window carries our hidden mark.
bool hasHiddenMark(std::uint32_t window);
// Minimises a window the way the user would (a pager or the title-bar button: WM_CHANGE_STATE),
// and waits until the window manager has done it.
bool minimiseAsUser(std::uint32_t window);

}  // namespace qv::x11test
