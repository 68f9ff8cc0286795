#include "SpotlightEngine/KeyboardEventTap.h"

#include "Platform/KeyTap.h"

namespace qv {

KeyboardEventTap::KeyboardEventTap(platform::KeyTap* tap, KeyDown onKeyDown)
    : m_tap(tap), m_onKeyDown(std::move(onKeyDown)) {}

KeyboardEventTap::~KeyboardEventTap() { stop(); }

bool KeyboardEventTap::start() {
    if (!m_tap) return false;
    if (m_tap->isRunning()) return true;
    m_tap->onKeyDown = [this](const platform::TranslatedKey& key) {
        if (m_onKeyDown) m_onKeyDown(key.keyCode, key.characters, KeyModifierFlags::fromHeld(key.modifiers));
    };
    if (m_tap->start()) return true;
    m_tap->onKeyDown = nullptr;
    return false;
}

void KeyboardEventTap::stop() {
    if (!m_tap || !m_tap->isRunning()) return;
    m_tap->stop();
    m_tap->onKeyDown = nullptr;
}

bool KeyboardEventTap::isRunning() const { return m_tap && m_tap->isRunning(); }

}  // namespace qv
