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

void FakeHotKeys::press(std::uint32_t id) {
    if (m_grabbed.contains(id) && onEvent) onEvent(id, true);
}

void FakeHotKeys::release(std::uint32_t id) {
    if (m_grabbed.contains(id) && onEvent) onEvent(id, false);
}

}  // namespace qv::platform
