#pragma once

// The key-down source of the keystroke display: runs the platform's listen-only key tap and hands
// each new key press (repeats and modifier keys alone are already dropped) to `onKeyDown` on the
// main thread, synchronously. Never changes, delays or swallows a key; never logs one.

#include "SpotlightEngine/KeyModifierFlags.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qv {

namespace platform {
class KeyTap;
}

class KeyboardEventTap {
public:
    using KeyDown = std::function<void(std::uint16_t keyCode, const QString& characters, KeyModifierFlags modifiers)>;

    KeyboardEventTap(platform::KeyTap* tap, KeyDown onKeyDown);
    ~KeyboardEventTap();
    KeyboardEventTap(const KeyboardEventTap&) = delete;
    KeyboardEventTap& operator=(const KeyboardEventTap&) = delete;

    // True when the tap runs afterwards (at once when it already runs). A tap that cannot start
    // logs "keyboard tap unavailable (Input Monitoring not granted)" and gives false.
    bool start();
    // Safe when not running.
    void stop();
    bool isRunning() const;

private:
    platform::KeyTap* m_tap;
    KeyDown m_onKeyDown;
};

}  // namespace qv
