#pragma once

// The one object through which the application drives the presenter toolkit: the pointer
// spotlight, click ripples and the keystroke display. It owns one overlay window per display
// while the spotlight or ripples are on, the mouse-down and scroll monitors, the keystroke
// display's window, history and prune timer, and the key tap. It stores nothing and shows no
// message of its own; every change of its state is reported through `onStateChange`.
//
// Main thread only.

#include "SpotlightEngine/KeyModifierFlags.h"
#include "SpotlightEngine/KeyboardEventTap.h"
#include "SpotlightEngine/KeystrokeHistory.h"
#include "SpotlightEngine/SecureInputGuard.h"
#include "QuillvaneModels/SpotlightConfig.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

namespace platform {
class Accessibility;
class KeyTap;
class Panels;
class Pointer;
class Screens;
class Timer;
class Timers;
class Windows;
struct ScrollEvent;
struct MouseDownEvent;
}  // namespace platform

class KeystrokeHUDWindow;
class PresenterOverlayWindow;

// What the toolkit needs of the platform layer.
struct PresenterPlatform {
    platform::Screens* screens = nullptr;
    platform::Panels* panels = nullptr;
    platform::Timers* timers = nullptr;
    platform::Pointer* pointer = nullptr;
    platform::KeyTap* keyTap = nullptr;
    platform::Accessibility* accessibility = nullptr;
    // Monotonic time for the keystroke history and the ripples; the steady clock when empty.
    MonotonicSource now;
    // The active window, to which a focus verdict belongs. Without it no verdict ever counts
    // (shortcuts only).
    platform::Windows* windows = nullptr;
};

class PresenterToolkitController : public QObject {
    Q_OBJECT
public:
    // How long a plain character waits before it is shown, so that a focus change caused by an
    // earlier key (Tab into a password field) is published first; it is dropped if the focus
    // verdict turns secure or unknown meanwhile. Shortcuts are shown at once.
    static constexpr double kPlainKeyHold = 0.25;
    // A text field that has not yet shown whether it masks its text, or a focus still being
    // judged, holds plain characters until it has, this long at most; then they are dropped.
    static constexpr double kAwaitTextLimit = 1.0;

    explicit PresenterToolkitController(PresenterPlatform platform, QObject* parent = nullptr);
    ~PresenterToolkitController() override;

    bool isSpotlightOn() const { return m_spotlightOn; }
    bool isRippleOn() const { return m_rippleOn; }
    bool isKeystrokeHUDOn() const { return m_keystrokeHUDOn; }

    const SpotlightConfig& config() const { return m_config; }
    // Stores the settings and pushes radius and dimming into every overlay (repainted and
    // re-centred). Does not call onStateChange.
    void setConfig(const SpotlightConfig& config);

    // Called after every switch below and after the scroll gesture changed the radius.
    std::function<void()> onStateChange;

    // Nothing at all for the current value. Without a compositing manager the spotlight cannot
    // dim: setSpotlight(true) then leaves it off and reports nothing (see canDim()).
    void setSpotlight(bool on);
    void setRipple(bool on);
    // False only when asked to turn on and the key tap cannot start. Always calls onStateChange.
    bool setKeystrokeHUD(bool on);

    // Whether a key tap can run here; asks nothing.
    bool hasInputMonitoring() const;
    // X11 has no permission prompt: the same answer.
    bool requestInputMonitoring();
    // Whether the spotlight can dim the screen now (a compositing manager runs).
    bool canDim() const;

    void toggleSpotlight() { setSpotlight(!m_spotlightOn); }
    // The radius change of one scroll step, clamped to 50 … 320, then onStateChange.
    void adjustRadius(double delta);
    void stopAll();

    // The radius change for a scroll step, or nothing when Control and Alt are not both held:
    // ×0.6 for precise (touchpad) deltas, ×6 for wheel line steps.
    static std::optional<double> scrollDelta(const platform::ScrollEvent& event);

    // For tests and the bench.
    const std::map<std::uint32_t, std::unique_ptr<PresenterOverlayWindow>>& overlays() const { return m_overlays; }
    KeystrokeHUDWindow* hud() const { return m_hud.get(); }
    const KeystrokeHistory& history() const { return m_history; }
    bool isPruneTimerRunning() const;
    bool hasScrollMonitor() const { return bool(m_scrollMonitor); }
    bool hasMouseMonitor() const { return bool(m_mouseMonitor); }
    // Plain characters waiting to be shown.
    int heldKeyCount() const { return int(m_held.size()); }
    const FocusVerdict& focusVerdict() const { return m_focus; }
    void handleKeyDown(std::uint16_t keyCode, const QString& characters, KeyModifierFlags modifiers);

private:
    void ensureOverlays();
    void rebuildOverlays();
    void teardownOverlaysIfIdle();
    void applyConfigToOverlays();
    void handleScroll(const platform::ScrollEvent& event);
    void handleMouseDown(const platform::MouseDownEvent& event);
    void pruneTick();
    void clearKeystrokes();
    void show(const QString& label);
    void hold(const QString& label);
    void dropHeld();
    void releaseHeld();
    void armHoldTimer();
    void watchFocus(bool on);
    void focusVerdictMayHaveChanged();
    // Asks the active window's program where its focus is (a new report follows).
    void askActiveWindowFocus(std::uint32_t window, std::int32_t pid);
    // When the key or click being handled was pressed.
    MonotonicTime pressedAt() const;
    void compositingChanged(bool compositing);
    KeyboardEventTap& keyboardTap();
    MonotonicTime now() const;

    PresenterPlatform m_platform;
    bool m_spotlightOn = false;
    bool m_rippleOn = false;
    bool m_keystrokeHUDOn = false;
    SpotlightConfig m_config;
    std::map<std::uint32_t, std::unique_ptr<PresenterOverlayWindow>> m_overlays;
    QMetaObject::Connection m_mouseMonitor;
    QMetaObject::Connection m_scrollMonitor;
    QMetaObject::Connection m_screenObserver;
    std::unique_ptr<KeystrokeHUDWindow> m_hud;
    KeystrokeHistory m_history{2, 1.4};
    std::unique_ptr<platform::Timer> m_pruneTimer;
    std::unique_ptr<KeyboardEventTap> m_keyboardTap;

    struct HeldKey {
        QString label;
        MonotonicTime pressedAt;
    };
    FocusVerdict m_focus;
    std::vector<HeldKey> m_held;
    std::unique_ptr<platform::Timer> m_holdTimer;
    QMetaObject::Connection m_focusReports;
    QMetaObject::Connection m_activeWindows;
    QMetaObject::Connection m_focusClicks;
};

}  // namespace qv
