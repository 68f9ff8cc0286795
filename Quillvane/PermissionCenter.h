#pragma once

// The three facilities Quillvane asks the desktop for, and the test capture that confirms screen
// capture works. On X11 nothing is granted or refused by prompt: a facility either works here or
// it does not, so "granted" means
//  - Screen Recording: our capture can run in this session (an X11 session with Composite);
//  - Accessibility: the desktop's accessibility bus is enabled (org.a11y.Status.IsEnabled), which
//    password-field detection needs;
//  - Input Monitoring: the X server offers raw key events (XInput 2.1 or later).
// Only Accessibility can be switched on from here; there are no privacy panes to open.

#include "Platform/ScreenCapture.h"
#include "Platform/Screens.h"
#include "QuillvaneModels/Clock.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

enum class PermissionKind { screenRecording, accessibility, inputMonitoring };
inline constexpr std::array<PermissionKind, 3> allPermissionKinds{
    PermissionKind::screenRecording, PermissionKind::accessibility, PermissionKind::inputMonitoring};

struct PermissionSnapshot {
    bool screenRecording = false;
    bool accessibility = false;
    bool inputMonitoring = false;

    bool granted(PermissionKind kind) const;
    friend bool operator==(const PermissionSnapshot&, const PermissionSnapshot&) = default;
};

struct ScreenCaptureConfirmation {
    enum class State { confirmed, unconfirmed, confirming, failed };
    State state = State::unconfirmed;
    Date date;  // the last successful test capture; meaningful only when confirmed

    static ScreenCaptureConfirmation confirmed(Date d) { return {State::confirmed, d}; }
    static ScreenCaptureConfirmation unconfirmed() { return {State::unconfirmed, {}}; }
    static ScreenCaptureConfirmation confirming() { return {State::confirming, {}}; }
    static ScreenCaptureConfirmation failed() { return {State::failed, {}}; }

    bool needsConfirmation() const { return state == State::unconfirmed || state == State::failed; }
    friend bool operator==(const ScreenCaptureConfirmation& a, const ScreenCaptureConfirmation& b) {
        return a.state == b.state && (a.state != State::confirmed || a.date == b.date);
    }
};

class PermissionCenter {
public:
    // Where the facilities are read and the confirmation date kept; every function may be empty
    // (the facility then reads as missing, the date as never stored).
    struct Sources {
        platform::ScreenCapture* capture = nullptr;
        platform::Screens* screens = nullptr;
        // Asked without waiting: each runs its answer later (or at once) with whether the
        // accessibility switch reads on; enabling switches it on first.
        std::function<void(std::function<void(bool)>)> accessibilityEnabled;
        std::function<void(std::function<void(bool)>)> enableAccessibility;
        std::function<bool()> inputMonitoringAvailable;
        std::function<std::optional<Date>()> loadConfirmationDate;
        std::function<void(std::optional<Date>)> storeConfirmationDate;  // none removes it
        std::function<void()> quit;                                   // the normal quit road
        QString executable;                                           // for relaunch and reveal
    };

    explicit PermissionCenter(Sources sources);

    // The grants as known now. Accessibility is asked of the desktop without waiting: until its
    // first answer it reads as not granted; each call asks again (once at a time), and an answer
    // that changes it is announced through onChange.
    PermissionSnapshot snapshot();
    bool probeScreenRecording();
    // Runs on the main thread whenever an answer that arrived later changed what snapshot() gives.
    void setOnChange(std::function<void()> changed) { m_changed = std::move(changed); }

    // Switches the facility on where that is possible from here (Accessibility), without waiting:
    // the answer arrives through onChange. No prompt appears for any kind.
    void request(PermissionKind kind);
    // Whether request() can change anything for this kind.
    static bool canRequest(PermissionKind kind) { return kind == PermissionKind::accessibility; }

    std::optional<Date> storedConfirmationDate() const;
    // One test capture of a 16 × 16 point square at the top left of the primary display. The
    // result arrives queued on the main thread: the date when it worked (also stored), else none
    // (the stored date is removed).
    void confirmScreenCapture(std::function<void(std::optional<Date>)> done);

    // Starts a waiter that runs this executable again once this process has ended, then quits.
    // Returns whether the waiter started (the quit happens either way).
    bool relaunch();
    // Shows the executable selected in the file manager, without waiting for it: when no file
    // manager takes it (an error, or no answer within 3 s), its folder opens instead.
    void revealInFileManager();

    // The waiter's shell script and its arguments ("_", pid, executable): the executable is an
    // argument of its own, never part of the script.
    static QStringList relaunchArguments(qint64 pid, const QString& executable);

private:
    void askAccessibility();
    void accessibilityAnswered(bool on);

    Sources m_sources;
    std::optional<bool> m_accessibility;  // the last answer; none before the first
    bool m_asking = false;                // a question is on its way
    bool m_inSource = false;              // inside a source call: its answer is returned, not announced
    std::function<void()> m_changed;
    // Results of queued work are dropped once the centre is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qv
