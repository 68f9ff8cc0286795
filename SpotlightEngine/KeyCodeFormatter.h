#pragma once

// The label the keystroke display shows for one key press (Super+C, Shift+⇥, "↵", "a"), or nothing for
// keys that are private or not worth showing. Key codes are the US ANSI virtual key codes the
// platform layer's key translation produces (Return 36, Space 49, the A key 0, ...). Labels do
// not go through the localisation: "Space" and "F1" to "F12" read the same in every language.

#include "SpotlightEngine/KeyModifierFlags.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace qv::KeyCodeFormatter {

// Delete, Forward Delete and the four arrows: hidden in the shortcuts-only mode unless a shortcut
// modifier is held.
inline constexpr std::array<std::uint16_t, 6> editingKeyCodes{51, 117, 123, 124, 125, 126};

// Return "↵", Tab "⇥", Space "Space", Delete "⌫", Escape "⎋", keypad Enter "⌤", Home, Page Up,
// Forward Delete, End, Page Down, the arrows and F1 to F12.
std::optional<QString> specialKeySymbol(std::uint16_t keyCode);

// The US key cap of a main-block key, letters in upper case ("A" for 0, "=" for 24).
std::optional<QString> letterForKeyCode(std::uint16_t keyCode);

// `characters`: what the key types ignoring every modifier but Shift (may be empty).
// `shortcutsOnly`: show only shortcuts and the non-editing special keys.
std::optional<QString> label(std::uint16_t keyCode, const QString& characters, KeyModifierFlags modifiers,
                             bool shortcutsOnly);

}  // namespace qv::KeyCodeFormatter
