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
        std::function<bool()> accessibilityEnabled;
        std::function<bool()> enableAccessibility;  // true when the bus now reads enabled
        std::function<bool()> inputMonitoringAvailable;
        std::function<std::optional<Date>()> loadConfirmationDate;
        std::function<void(std::optional<Date>)> storeConfirmationDate;  // none removes it
        std::function<void()> quit;                                   // the normal quit road
        QString executable;                                           // for relaunch and reveal
    };

    explicit PermissionCenter(Sources sources);

    PermissionSnapshot snapshot();
    bool probeScreenRecording();

    // Switches the facility on where that is possible from here (Accessibility); returns whether
    // it is granted afterwards. No prompt appears for any kind.
    bool request(PermissionKind kind);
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
    // Shows the executable selected in the file manager (or its folder when no file manager
    // offers selection). Returns whether something was opened.
    bool revealInFileManager();

    // The desktop's accessibility switch (org.a11y.Status.IsEnabled of the session's
    // accessibility bus): whether it is on, and switching it on (true when it then reads on).
    static bool accessibilityBusEnabled();
    static bool enableAccessibilityBus();

    // The waiter's shell script and its arguments ("_", pid, executable): the executable is an
    // argument of its own, never part of the script.
    static QStringList relaunchArguments(qint64 pid, const QString& executable);

private:
    Sources m_sources;
    // Results of queued work are dropped once the centre is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qv
