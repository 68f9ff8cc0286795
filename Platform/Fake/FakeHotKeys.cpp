#include "Platform/Fake/FakeHotKeys.h"

namespace qv::platform {

bool FakeHotKeys::grab(std::uint32_t id, const QByteArray& xkbKeyName) {
    if (id == 0) return false;
    const auto it = m_grabbed.constFind(id);
    if (it != m_grabbed.constEnd() && *it == xkbKeyName) return true;
    ungrab(id);
    ++grabRequests;
    if (heldElsewhere.contains(xkbKeyName)) return false;
    m_grabbed.insert(id, xkbKeyName);
    return true;
}

void FakeHotKeys::ungrab(std::uint32_t id) { m_grabbed.remove(id); }

std::uint32_t FakeHotKeys::keyCodeOf(const QByteArray& name) {
    // Rows of the usual evdev keymap: AD01 = 24 (Q), AC01 = 38 (A), AB01 = 52 (Z).
    if (name.size() != 4) return 0;
    const int column = name.mid(2).toInt();
    if (name.startsWith("AD") && column >= 1 && column <= 12) return 23 + column;
    if (name.startsWith("AC") && column >= 1 && column <= 11) return 37 + column;
    if (name.startsWith("AB") && column >= 1 && column <= 10) return 51 + column;
    return 0;
}

std::optional<std::uint32_t> FakeHotKeys::match(std::uint32_t code, std::uint32_t modifiers) const {
    if ((modifiers & ~std::uint32_t(0x02 | 0x10) & 0xff) != controlAltSuper) return std::nullopt;
    for (auto it = m_grabbed.constBegin(); it != m_grabbed.constEnd(); ++it)
        if (code != 0 && keyCodeOf(*it) == code) return it.key();
    return std::nullopt;
}

void FakeHotKeys::press(std::uint32_t id) {
    if (m_grabbed.contains(id) && onEvent) onEvent(id, true);
}

void FakeHotKeys::release(std::uint32_t id) {
    if (m_grabbed.contains(id) && onEvent) onEvent(id, false);
}

}  // namespace qv::platform
