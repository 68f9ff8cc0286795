#pragma once

// Turns a key press of the X server (X11 key code and keyboard state) into what the keystroke
// display labels:
//  - a key code of the US ANSI virtual key code set the key labels are keyed on (Return 36,
//    Space 49, the letter A 0, ...): special keys by the keysym they give; keys of the main block
//    by the character the active layout gives there without modifiers, when that character is
//    printed on a US key cap (so Control with the key that types "a" on a French layout is the
//    A key), and otherwise by their physical position (a Cyrillic letter counts as the US key in
//    its place); keypad keys as the keypad; anything else as KeyCode::unknown;
//  - the characters the key types at its Shift level in the active layout: Shift and Num Lock
//    count, Control, Alt, AltGr, Super and Caps Lock do not;
//  - the held modifiers: Control, Alt, Shift and Super. AltGr (the third-level shift) is never
//    reported as Alt, also where it shares the right Alt key.
// A press of a modifier key alone (Shift, Control, Alt, AltGr, Super, Num Lock, Caps Lock, group
// switches) gives nothing.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv::platform {

// A few key codes of the US ANSI set that the translation produces (the whole set is in
// X11/X11KeyTranslation.cpp).
namespace KeyCode {
inline constexpr std::uint16_t a = 0;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t isoSection = 10;
inline constexpr std::uint16_t keypad5 = 87;
// A key without a place in the set (media keys, Print, Menu, ...).
inline constexpr std::uint16_t unknown = 0xFFFF;
}  // namespace KeyCode

// The keyboard state that comes with a key press.
struct KeyboardState {
    // X11 modifier mask: Shift 0x01, Lock 0x02, Control 0x04, Mod1 to Mod5 0x08 to 0x80.
    std::uint32_t modifiers = 0;
    // The active layout (XKB group) index.
    std::uint32_t group = 0;

    friend bool operator==(const KeyboardState&, const KeyboardState&) = default;
};

struct HeldModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};

struct TranslatedKey {
    std::uint16_t keyCode = KeyCode::unknown;
    QString characters;
    HeldModifiers modifiers;
    friend bool operator==(const TranslatedKey&, const TranslatedKey&) = default;
};

// Names a keymap the way XKB rules do; empty fields take the system's defaults.
struct KeymapNames {
    QString rules = QStringLiteral("evdev");
    QString model = QStringLiteral("pc105");
    QString layout;
    QString variant;
    QString options;
};

class KeyTranslator {
public:
    virtual ~KeyTranslator() = default;
    // Nothing for a modifier key pressed alone and for a key code outside the keymap.
    virtual std::optional<TranslatedKey> translate(std::uint32_t x11KeyCode, const KeyboardState& state) const = 0;
    // The held modifiers of an X11 modifier mask, by which keys of this keymap set each bit
    // (AltGr never counts as Alt). The default assumes the usual Mod1 = Alt, Mod4 = Super.
    virtual HeldModifiers heldModifiers(std::uint32_t x11Modifiers) const { return usualHeldModifiers(x11Modifiers); }

    static HeldModifiers usualHeldModifiers(std::uint32_t x11Modifiers) {
        return HeldModifiers{(x11Modifiers & 0x04) != 0, (x11Modifiers & 0x08) != 0, (x11Modifiers & 0x01) != 0,
                             (x11Modifiers & 0x40) != 0};
    }
    // The same for the modifier mask of a keyboard state.
    HeldModifiers heldModifiers(const KeyboardState& state) const { return heldModifiers(state.modifiers); }
};

// A translator over a keymap compiled from names (no X server needed); nothing when the names do
// not make a keymap.
std::unique_ptr<KeyTranslator> makeKeyTranslator(const KeymapNames& names);

// The US ANSI key cap character of a main-block key code ("A" for 0, "1" for 18, "`" for 50), or
// nothing. The key label table is built on the same set.
std::optional<QChar> ansiKeyCap(std::uint16_t keyCode);

}  // namespace qv::platform
