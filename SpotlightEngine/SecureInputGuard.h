#pragma once

// Whether a key press may reach the keystroke display. X11 has no secure event input, so the
// guard rests on the accessibility bus: a focused password field silences the display; when the
// focus cannot be judged (no accessibility, no focus seen yet, an application too slow to
// answer) only shortcuts are shown, never plain typing.

#include "Platform/Accessibility.h"

namespace qv::SecureInputGuard {

enum class Verdict {
    showAll,        // labels as the settings say
    shortcutsOnly,  // plain typing hidden whatever the settings say
    showNothing,    // a secret is being typed
};

// The focused-element test.
platform::FocusSecurity focusedElementSecurity(platform::Accessibility* accessibility);
bool isFocusedElementSecure(platform::Accessibility* accessibility);
// Secure event input, or else a focused password field.
bool isSecureInputActive(platform::Accessibility* accessibility);
bool mayShowKeystroke(bool secureInputEnabled, bool focusedIsSecureField);
// The whole decision for one key press: secure input or a password field → nothing; focus
// unknown → shortcuts only; otherwise as the settings say.
Verdict verdict(platform::Accessibility* accessibility);

}  // namespace qv::SecureInputGuard
