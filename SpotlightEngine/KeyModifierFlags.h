#pragma once

// The modifier keys held with a key press, as a set of flags. Printed as a PC keyboard names them,
// "Ctrl+", "Alt+", "Shift+", "Super+" in that order; the function flag prints nothing.

#include "Platform/KeyTranslation.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <initializer_list>

namespace qv {

struct KeyModifierFlags {
    int rawValue = 0;

    static const KeyModifierFlags control;   // 1, Ctrl
    static const KeyModifierFlags option;    // 2, Alt
    static const KeyModifierFlags shift;     // 4, Shift
    static const KeyModifierFlags command;   // 8, Super
    static const KeyModifierFlags function;  // 16, no symbol

    constexpr KeyModifierFlags() = default;
    constexpr explicit KeyModifierFlags(int raw) : rawValue(raw) {}
    constexpr KeyModifierFlags(std::initializer_list<KeyModifierFlags> members) {
        for (KeyModifierFlags m : members) rawValue |= m.rawValue;
    }
    // The modifiers a key press reported by the platform layer carries.
    static constexpr KeyModifierFlags fromHeld(const platform::HeldModifiers& held) {
        return KeyModifierFlags((held.control ? 1 : 0) | (held.alt ? 2 : 0) | (held.shift ? 4 : 0) |
                                (held.super ? 8 : 0));
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(KeyModifierFlags m) const { return (rawValue & m.rawValue) == m.rawValue; }
    constexpr void insert(KeyModifierFlags m) { rawValue |= m.rawValue; }
    constexpr void remove(KeyModifierFlags m) { rawValue &= ~m.rawValue; }
    constexpr KeyModifierFlags operator|(KeyModifierFlags o) const { return KeyModifierFlags(rawValue | o.rawValue); }
    constexpr KeyModifierFlags operator&(KeyModifierFlags o) const { return KeyModifierFlags(rawValue & o.rawValue); }
    constexpr KeyModifierFlags operator^(KeyModifierFlags o) const { return KeyModifierFlags(rawValue ^ o.rawValue); }
    constexpr KeyModifierFlags operator-(KeyModifierFlags o) const { return KeyModifierFlags(rawValue & ~o.rawValue); }

    // Control, option or command: what makes a key press a shortcut.
    constexpr bool hasShortcutModifier() const { return (rawValue & 0xB) != 0; }

    // The prefix a key's label takes: "Ctrl+Alt+Shift+Super+" for all four, in that order, each
    // name followed by "+"; empty for none.
    QString displaySymbols() const {
        QString s;
        if (rawValue & 1) s += QStringLiteral("Ctrl+");
        if (rawValue & 2) s += QStringLiteral("Alt+");
        if (rawValue & 4) s += QStringLiteral("Shift+");
        if (rawValue & 8) s += QStringLiteral("Super+");
        return s;
    }

    friend constexpr bool operator==(const KeyModifierFlags&, const KeyModifierFlags&) = default;
};

inline constexpr KeyModifierFlags KeyModifierFlags::control{1};
inline constexpr KeyModifierFlags KeyModifierFlags::option{2};
inline constexpr KeyModifierFlags KeyModifierFlags::shift{4};
inline constexpr KeyModifierFlags KeyModifierFlags::command{8};
inline constexpr KeyModifierFlags KeyModifierFlags::function{16};

inline std::size_t hashValue(KeyModifierFlags m) { return std::hash<int>{}(m.rawValue); }

}  // namespace qv

template <> struct std::hash<qv::KeyModifierFlags> {
    std::size_t operator()(qv::KeyModifierFlags m) const noexcept { return qv::hashValue(m); }
};
