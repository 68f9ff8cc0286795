#include "Platform/Fake/FakeKeyTap.h"

#include "QuillvaneModels/Logging.h"

namespace qv::platform {

bool FakeKeyTap::start() {
    if (m_running) return true;
    if (!m_available) {
        qCInfo(lcKeyboardTap, "keyboard tap unavailable (Input Monitoring not granted)");
        return false;
    }
    ++m_starts;
    m_running = true;
    return true;
}

void FakeKeyTap::setScreenLocked(bool locked) {
    if (locked == m_locked) return;
    m_locked = locked;
    emit screenLockChanged(locked);
}

void FakeKeyTap::press(const TranslatedKey& key) {
    if (!m_running || m_locked) return;
    if (onKeyDown) onKeyDown(key);
}

}  // namespace qv::platform
