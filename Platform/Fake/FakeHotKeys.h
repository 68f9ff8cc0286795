#pragma once

// Hot keys in memory: tests decide which keys another program holds and press them.

#include "Platform/HotKeys.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace qv::platform {

class FakeHotKeys final : public HotKeys {
    Q_OBJECT
public:
    using HotKeys::HotKeys;

    bool grab(std::uint32_t id, const QByteArray& xkbKeyName) override;
    void ungrab(std::uint32_t id) override;
    bool isGrabbed(std::uint32_t id) const override { return m_grabbed.contains(id); }
    // Key codes of the usual evdev keymap (AC02 = 39, ...); Control, Alt and Super are the core
    // bits 0x04, 0x08 and 0x40; Caps Lock (0x02) and Num Lock (0x10) do not matter.
    std::optional<std::uint32_t> match(std::uint32_t nativeScanCode, std::uint32_t nativeModifiers) const override;

    static constexpr std::uint32_t controlAltSuper = 0x04 | 0x08 | 0x40;
    // The key code of an XKB key name in the usual keymap, 0 when unknown.
    static std::uint32_t keyCodeOf(const QByteArray& xkbKeyName);

    bool isSuperKeyTaken() override { return superTakenElsewhere; }
    // Another program holds the Super key itself.
    bool superTakenElsewhere = false;

    // Keys another program holds: grabbing them fails.
    QSet<QByteArray> heldElsewhere;
    // How many grab requests reached the "server" (already-taken ids do not count).
    int grabRequests = 0;

    // Presses or releases the key taken under `id`; nothing when it is not taken.
    void press(std::uint32_t id);
    void release(std::uint32_t id);

private:
    QHash<std::uint32_t, QByteArray> m_grabbed;
};

}  // namespace qv::platform
