#pragma once

// Whether a key press may reach the keystroke display. X11 has no secure event input, so the
// guard rests on the accessibility bus: a focused password field silences the display; when the
// focus cannot be judged (no accessibility, no focus seen yet, an application too slow to
// answer) only shortcuts are shown, never plain typing.

#include "Platform/Accessibility.h"
#include "SpotlightEngine/KeystrokeHistory.h"

#include <QString>

#include <cstdint>

namespace qv::SecureInputGuard {

enum class Verdict {
    showAll,        // labels as the settings say
    shortcutsOnly,  // plain typing hidden whatever the settings say
    showNothing,    // a secret is being typed
};

// The focused-element test.
bool isFocusedElementSecure(platform::Accessibility* accessibility);
// Secure event input, or else a focused password field.
bool isSecureInputActive(platform::Accessibility* accessibility);
bool mayShowKeystroke(bool secureInputEnabled, bool focusedIsSecureField);
// The decision for one key press from a judged focus: secure → nothing; unknown → shortcuts
// only; not secure → as the settings say.
Verdict verdict(platform::FocusSecurity focus, bool secureInputEnabled = false);

// Keys after which the focus may be somewhere else: Tab (with any modifiers: Shift+Tab,
// Alt+Tab), Return, the keypad's Enter, and a line feed or carriage return typed as a character
// (a line ends there as after Return).
bool movesFocus(std::uint16_t keyCode, const QString& characters = {});

}  // namespace qv::SecureInputGuard

namespace qv {

// The focus verdict for the window that has the keyboard focus now. A report of the
// accessibility bus belongs to the process that published it and to the moment it came:
//  - it counts only while a window of that process is active;
//  - a change of the active window drops it: only a report that came after the change counts
//    (the new window's focus, published by its program or found by asking it);
//  - a focus-moving key or a click drops it: from then on only a later report counts.
// Anything else is unknown.
class FocusVerdict {
public:
    void reported(const platform::FocusReport& report, MonotonicTime now);
    void activeWindowChanged(std::uint32_t window, std::int32_t pid, MonotonicTime now);
    // The window that is active when watching starts (active since before anything was seen).
    void setActiveWindow(std::uint32_t window, std::int32_t pid);
    // Tab, Shift+Tab, Return, a click pressed at `pressedAt`: the focus may have moved within the
    // window. A report that came in after the press stays (it may be the one the press caused).
    void focusMoving(MonotonicTime pressedAt);
    // Forget everything (unknown until a report of the active window's process comes).
    void reset();

    platform::FocusSecurity security() const;
    // Not secure so far, but a text field that has not yet shown whether it masks its text.
    bool awaitingText() const { return security() == platform::FocusSecurity::notSecure && m_report.awaitingText; }
    // Unknown so far, but the active window's focus is still being judged: a verdict follows.
    bool pending() const;

private:
    // The report is the active window's and of this moment (its process may not be known yet).
    bool counts(bool processMayBeUnknown) const;

    platform::FocusReport m_report;
    bool m_haveReport = false;
    MonotonicTime m_reportAt{};
    std::uint64_t m_droppedThrough = 0;  // reports up to this serial were dropped by input
    std::uint32_t m_window = 0;
    std::int32_t m_pid = 0;
    bool m_haveActive = false;
    bool m_activeSinceStart = false;
    MonotonicTime m_activeSince{};
};

}  // namespace qv
