#include "SpotlightEngine/PresenterToolkitController.h"

#include "Platform/Accessibility.h"
#include "Platform/KeyTap.h"
#include "Platform/Panels.h"
#include "Platform/Pointer.h"
#include "Platform/Screens.h"
#include "Platform/Timers.h"
#include "Platform/Windows.h"
#include "SpotlightEngine/KeyCodeFormatter.h"
#include "SpotlightEngine/KeystrokeHUD.h"
#include "SpotlightEngine/PresenterOverlays.h"
#include "SpotlightEngine/SecureInputGuard.h"

#include <algorithm>

namespace qv {

namespace {
constexpr double kPruneInterval = 0.2;

MonotonicClock::duration seconds(double s) {
    return std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

PresenterToolkitController::PresenterToolkitController(PresenterPlatform platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)) {
    if (!m_platform.now) m_platform.now = [] { return MonotonicClock::now(); };
    if (m_platform.panels)
        connect(m_platform.panels, &platform::Panels::compositingChanged, this,
                &PresenterToolkitController::compositingChanged);
    if (m_platform.keyTap)
        connect(m_platform.keyTap, &platform::KeyTap::screenLockChanged, this, [this](bool) {
            // Whatever was on show or waiting goes when a lock starts and again when it ends;
            // nothing typed while locked was taken.
            dropHeld();
            clearKeystrokes();
        });
}

PresenterToolkitController::~PresenterToolkitController() {
    if (m_keyboardTap) m_keyboardTap->stop();
}

MonotonicTime PresenterToolkitController::now() const { return m_platform.now(); }

void PresenterToolkitController::setConfig(const SpotlightConfig& config) {
    m_config = config;
    applyConfigToOverlays();
}

void PresenterToolkitController::applyConfigToOverlays() {
    for (auto& [id, window] : m_overlays) {
        PresenterOverlayView* view = window->overlay();
        view->radius = m_config.radius;
        view->dimOpacity = m_config.dimOpacity;
        view->applyGradientColors();
        view->updateSpotlightGeometry(true);
    }
}

bool PresenterToolkitController::canDim() const { return m_platform.panels && m_platform.panels->isCompositing(); }

void PresenterToolkitController::setSpotlight(bool on) {
    if (on == m_spotlightOn) return;
    if (on && !canDim()) return;  // an unblended overlay would black the screen out
    m_spotlightOn = on;
    if (!on) {
        disconnect(m_scrollMonitor);
        m_scrollMonitor = {};
    } else {
        ensureOverlays();
        if (!m_scrollMonitor && m_platform.pointer)
            m_scrollMonitor = connect(m_platform.pointer, &platform::Pointer::scrolled, this,
                                      &PresenterToolkitController::handleScroll);
    }
    for (auto& [id, window] : m_overlays) {
        window->overlay()->spotlightVisible = on;
        window->overlay()->updateSpotlightVisibility();
    }
    teardownOverlaysIfIdle();
    if (onStateChange) onStateChange();
}

void PresenterToolkitController::setRipple(bool on) {
    if (on == m_rippleOn) return;
    m_rippleOn = on;
    if (!on) {
        disconnect(m_mouseMonitor);
        m_mouseMonitor = {};
    } else {
        ensureOverlays();
        if (!m_mouseMonitor && m_platform.pointer)
            m_mouseMonitor = connect(m_platform.pointer, &platform::Pointer::mouseDown, this,
                                     &PresenterToolkitController::handleMouseDown);
    }
    teardownOverlaysIfIdle();
    if (onStateChange) onStateChange();
}

void PresenterToolkitController::ensureOverlays() {
    if (!m_screenObserver && m_platform.screens)
        m_screenObserver = connect(m_platform.screens, &platform::Screens::changed, this,
                                   &PresenterToolkitController::rebuildOverlays);
    rebuildOverlays();
}

void PresenterToolkitController::rebuildOverlays() {
    if (!m_spotlightOn && !m_rippleOn) return;
    std::map<std::uint32_t, platform::DisplayInfo> displays;
    if (m_platform.screens)
        for (const platform::DisplayInfo& d : m_platform.screens->displays()) displays[d.id] = d;
    for (auto it = m_overlays.begin(); it != m_overlays.end();) {
        if (displays.count(it->first)) {
            ++it;
            continue;
        }
        it->second->orderOut();
        it = m_overlays.erase(it);
    }
    const bool compositing = canDim();
    for (const auto& [id, display] : displays) {
        auto& window = m_overlays[id];
        if (!window) {
            platform::Pointer* pointer = m_platform.pointer;
            window = std::make_unique<PresenterOverlayWindow>(
                m_platform.panels, m_platform.timers,
                [pointer] { return pointer ? pointer->position() : Point{}; }, m_platform.now, display.frame);
        } else {
            window->setDesignFrame(display.frame);
        }
        window->setCompositing(compositing);
        PresenterOverlayView* view = window->overlay();
        view->radius = m_config.radius;
        view->dimOpacity = m_config.dimOpacity;
        view->applyGradientColors();
        window->orderFront();
        view->spotlightVisible = m_spotlightOn;
        view->updateSpotlightVisibility();
    }
}

void PresenterToolkitController::teardownOverlaysIfIdle() {
    if (m_spotlightOn || m_rippleOn) return;
    for (auto& [id, window] : m_overlays) window->orderOut();
    m_overlays.clear();
    disconnect(m_screenObserver);
    m_screenObserver = {};
}

std::optional<double> PresenterToolkitController::scrollDelta(const platform::ScrollEvent& event) {
    if (!event.modifiers.control || !event.modifiers.alt) return std::nullopt;
    return event.deltaY * (event.hasPreciseDeltas ? 0.6 : 6.0);
}

void PresenterToolkitController::handleScroll(const platform::ScrollEvent& event) {
    if (!m_spotlightOn) return;
    if (const std::optional<double> delta = scrollDelta(event)) adjustRadius(*delta);
}

void PresenterToolkitController::adjustRadius(double delta) {
    m_config.radius = std::min(SpotlightConfig::radiusRange.upper,
                               std::max(SpotlightConfig::radiusRange.lower, m_config.radius + delta));
    applyConfigToOverlays();
    if (onStateChange) onStateChange();
}

void PresenterToolkitController::handleMouseDown(const platform::MouseDownEvent& event) {
    if (!m_rippleOn) return;
    for (auto& [id, window] : m_overlays) {
        if (!window->overlay()->designFrame().contains(event.position)) continue;
        window->overlay()->showRipple(event.rightButton, event.position, m_config.rippleSize);
        return;
    }
}

void PresenterToolkitController::stopAll() {
    setSpotlight(false);
    if (m_rippleOn) {
        m_rippleOn = false;
        disconnect(m_mouseMonitor);
        m_mouseMonitor = {};
        teardownOverlaysIfIdle();
        if (onStateChange) onStateChange();
    }
    setKeystrokeHUD(false);
}

KeyboardEventTap& PresenterToolkitController::keyboardTap() {
    if (!m_keyboardTap) {
        QPointer<PresenterToolkitController> self(this);
        m_keyboardTap = std::make_unique<KeyboardEventTap>(
            m_platform.keyTap, [self](std::uint16_t keyCode, const QString& characters, KeyModifierFlags modifiers) {
                if (self) self->handleKeyDown(keyCode, characters, modifiers);
            });
    }
    return *m_keyboardTap;
}

bool PresenterToolkitController::hasInputMonitoring() const {
    return m_platform.keyTap && m_platform.keyTap->hasInputMonitoring();
}

bool PresenterToolkitController::requestInputMonitoring() {
    return m_platform.keyTap && m_platform.keyTap->requestInputMonitoring();
}

bool PresenterToolkitController::setKeystrokeHUD(bool on) {
    KeyboardEventTap& tap = keyboardTap();
    bool result = true;
    if (on) {
        // Start following the focus now, so the first key press can already be judged.
        if (m_platform.accessibility) (void)m_platform.accessibility->isAvailable();
        if (tap.start()) {
            if (!m_hud) {
                platform::Pointer* pointer = m_platform.pointer;
                m_hud = std::make_unique<KeystrokeHUDWindow>(m_platform.screens, m_platform.panels,
                                                             [pointer]() -> std::optional<Point> {
                                                                 if (!pointer) return std::nullopt;
                                                                 return pointer->position();
                                                             });
                m_hud->setCompositing(canDim());
            }
            if (!m_keystrokeHUDOn) watchFocus(true);
            m_keystrokeHUDOn = true;
        } else {
            m_keystrokeHUDOn = false;
            result = false;
        }
    } else {
        tap.stop();
        watchFocus(false);
        dropHeld();
        clearKeystrokes();
        m_keystrokeHUDOn = false;
    }
    if (onStateChange) onStateChange();
    return result;
}

void PresenterToolkitController::clearKeystrokes() {
    m_history.entries.clear();
    if (m_hud) {
        m_hud->model()->setEntries({});
        m_hud->orderOut();
    }
    m_pruneTimer.reset();
}

bool PresenterToolkitController::isPruneTimerRunning() const { return m_pruneTimer && m_pruneTimer->isActive(); }

void PresenterToolkitController::watchFocus(bool on) {
    disconnect(m_focusReports);
    disconnect(m_activeWindows);
    disconnect(m_focusClicks);
    m_focusReports = m_activeWindows = m_focusClicks = {};
    m_focus.reset();
    if (!on) {
        if (m_platform.accessibility) m_platform.accessibility->queryFocus(0, {});  // ends a query under way
        return;
    }
    // Only what is published from now on counts: the focus seen before belongs to no window we
    // can name.
    if (m_platform.windows)
        m_focus.setActiveWindow(m_platform.windows->activeWindow(), m_platform.windows->activeProcess().value_or(0));
    if (m_platform.accessibility) {
        m_focus.reported(m_platform.accessibility->focusReport(), now());
        m_focus.focusMoving(now() + seconds(1));
        m_focusReports = connect(m_platform.accessibility, &platform::Accessibility::focusReported, this, [this] {
            m_focus.reported(m_platform.accessibility->focusReport(), now());
            focusVerdictMayHaveChanged();
        });
    }
    if (m_platform.windows)
        m_activeWindows = connect(m_platform.windows, &platform::Windows::activeWindowChanged, this,
                                  [this](std::uint32_t window, platform::ProcessId pid) {
                                      m_focus.activeWindowChanged(window, pid, now());
                                      // What was typed into the window before waits no longer.
                                      dropHeld();
                                      askActiveWindowFocus(window, pid);
                                  });
    if (m_platform.pointer)
        m_focusClicks = connect(m_platform.pointer, &platform::Pointer::mouseDown, this, [this] {
            m_focus.focusMoving(pressedAt());
            focusVerdictMayHaveChanged();
        });
    // A field that has had the focus since before now publishes nothing: its program is asked.
    if (m_platform.windows)
        askActiveWindowFocus(m_platform.windows->activeWindow(), m_platform.windows->activeProcess().value_or(0));
}

void PresenterToolkitController::askActiveWindowFocus(std::uint32_t window, platform::ProcessId pid) {
    if (!m_platform.accessibility || !m_platform.windows) return;
    if (window == 0) return;  // focus passing between windows: the next one is asked
    if (pid == 0) {
        m_platform.accessibility->queryFocus(0, {});  // nobody to ask
        return;
    }
    m_platform.accessibility->queryFocus(pid, m_platform.windows->windowTitle(window));
}

MonotonicTime PresenterToolkitController::pressedAt() const {
    const double age = m_platform.keyTap ? std::max(0.0, m_platform.keyTap->pressAge()) : 0.0;
    return now() - seconds(age);
}

void PresenterToolkitController::focusVerdictMayHaveChanged() {
    if (m_held.empty()) return;
    if (m_focus.security() != platform::FocusSecurity::notSecure) {
        // Still being judged: the characters wait for the verdict.
        if (m_focus.pending()) return;
        dropHeld();
        return;
    }
    releaseHeld();
}

void PresenterToolkitController::handleKeyDown(std::uint16_t keyCode, const QString& characters,
                                               KeyModifierFlags modifiers) {
    if (!m_keystrokeHUDOn) return;
    if (m_platform.keyTap && m_platform.keyTap->isScreenLocked()) return;
    // Focus changes already waiting on the bus are judged before this key.
    if (m_platform.accessibility) m_focus.reported(m_platform.accessibility->focusReport(), now());
    const bool secureInput = m_platform.accessibility && m_platform.accessibility->isSecureEventInputEnabled();
    const SecureInputGuard::Verdict verdict = SecureInputGuard::verdict(m_focus.security(), secureInput);
    if (verdict != SecureInputGuard::Verdict::showNothing) {
        // Shortcuts (and the keys the shortcuts-only mode shows) at once; plain typing only when
        // the focus is known not to be secure, after the hold.
        if (const auto shortcut = KeyCodeFormatter::label(keyCode, characters, modifiers, true)) {
            show(*shortcut);
        } else if ((verdict == SecureInputGuard::Verdict::showAll || m_focus.pending()) &&
                   !m_config.keystrokeModifiersOnly) {
            // While the focus is still being judged the character waits for the verdict too.
            if (const auto plain = KeyCodeFormatter::label(keyCode, characters, modifiers, false)) hold(*plain);
        }
    }
    if (SecureInputGuard::movesFocus(keyCode, characters)) {
        m_focus.focusMoving(pressedAt());
        focusVerdictMayHaveChanged();
    }
}

void PresenterToolkitController::show(const QString& label) {
    m_history.push(label, now());
    if (!m_hud) return;
    m_hud->model()->setEntries(m_history.entries);
    m_hud->positionOnMouseScreen();
    m_hud->orderFront();
    if (!m_pruneTimer && m_platform.timers) {
        QPointer<PresenterToolkitController> self(this);
        m_pruneTimer = m_platform.timers->create([self] {
            if (self) self->pruneTick();
        });
        m_pruneTimer->start(kPruneInterval, true);
    }
}

void PresenterToolkitController::hold(const QString& label) {
    m_held.push_back({label, now()});
    armHoldTimer();
}

void PresenterToolkitController::dropHeld() {
    m_held.clear();
    if (m_holdTimer) m_holdTimer->stop();
}

void PresenterToolkitController::releaseHeld() {
    if (m_held.empty()) return;
    const MonotonicTime t = now();
    if (m_focus.security() != platform::FocusSecurity::notSecure) {
        // Waiting for a verdict at most as long as for a field's first text; then dropped.
        if (m_focus.pending() && t - m_held.front().pressedAt < seconds(kAwaitTextLimit)) {
            armHoldTimer();
            return;
        }
        dropHeld();
        return;
    }
    if (m_focus.awaitingText()) {
        // Not shown before the field has shown it does not mask; dropped after the limit.
        if (t - m_held.front().pressedAt >= seconds(kAwaitTextLimit)) dropHeld();
        armHoldTimer();
        return;
    }
    std::size_t due = 0;
    while (due < m_held.size() && t - m_held[due].pressedAt >= seconds(kPlainKeyHold)) ++due;
    const std::vector<HeldKey> ready(m_held.begin(), m_held.begin() + std::ptrdiff_t(due));
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(due));
    for (const HeldKey& k : ready) show(k.label);
    armHoldTimer();
}

void PresenterToolkitController::armHoldTimer() {
    if (m_held.empty() || !m_platform.timers) {
        if (m_holdTimer) m_holdTimer->stop();
        return;
    }
    if (!m_holdTimer) {
        QPointer<PresenterToolkitController> self(this);
        m_holdTimer = m_platform.timers->create([self] {
            if (self) self->releaseHeld();
        });
        m_holdTimer->setPrecise(true);
    }
    const double wait = m_focus.awaitingText() || m_focus.pending() ? kAwaitTextLimit : kPlainKeyHold;
    const double left = wait - std::chrono::duration<double>(now() - m_held.front().pressedAt).count();
    m_holdTimer->start(std::max(0.001, left), false);
}

void PresenterToolkitController::pruneTick() {
    m_history.prune(now());
    if (m_hud) m_hud->model()->setEntries(m_history.entries);
    if (!m_history.entries.empty()) return;
    if (m_hud) m_hud->orderOut();
    // Destroying the timer from inside its own callback is allowed by the timer contract.
    m_pruneTimer.reset();
}

void PresenterToolkitController::compositingChanged(bool compositing) {
    const bool turnsOff = !compositing && m_spotlightOn;
    if (turnsOff) setSpotlight(false);  // reported there
    for (auto& [id, window] : m_overlays) window->setCompositing(compositing);
    if (m_hud) m_hud->setCompositing(compositing);
    // Whether the spotlight can dim changed: the owner shows it.
    if (!turnsOff && onStateChange) onStateChange();
}

}  // namespace qv
