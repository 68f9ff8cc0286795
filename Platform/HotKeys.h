#pragma once

// System-wide hot keys. Every hot key is Control+Alt+Super plus one key, named by its place on
// the keyboard (an XKB key name: "AC02" is the key where a US layout has S), so the keys stay
// where the user expects them on any layout. A key that another program already holds cannot be
// taken: `grab` says so at once. Press and release arrive on the main thread, once each per key
// stroke (auto-repeat is not reported).

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace qv::platform {

class HotKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotKeys() override = default;

    // Takes Control+Alt+Super+`xkbKeyName` under `id` (any number the caller chooses, not 0).
    // True when it is taken now or was already; false when another program holds it, the key
    // does not exist on this keyboard, or there is no X server. A key taken under one id is
    // released first when taken again under another.
    virtual bool grab(std::uint32_t id, const QByteArray& xkbKeyName) = 0;
    // Gives the key taken under `id` back; nothing when none is.
    virtual void ungrab(std::uint32_t id) = 0;
    virtual bool isGrabbed(std::uint32_t id) const = 0;

    // The id of the taken key that a key event of this process is, given the event's native scan
    // code and native modifier state (QKeyEvent::nativeScanCode / nativeModifiers); none when it
    // is another key or another combination. Lock keys (Caps, Num, Scroll) do not matter. A
    // window that grabs the keyboard (a popup) forwards such keys itself: while it grabs, the
    // server does not deliver the taken keys to us as hot keys.
    virtual std::optional<std::uint32_t> match(std::uint32_t nativeScanCode, std::uint32_t nativeModifiers) const = 0;

    // Whether another program holds the Super key itself (a passive grab of the Super_L or
    // Super_R key, in any combination): a window manager that opens its menu with Super (icewm's
    // default Win95Keys=1) takes the keyboard when Super goes down, so the presses of our keys
    // never arrive although every grab succeeded. Asked of the server at each call.
    virtual bool isSuperKeyTaken() = 0;

    // Called for every press and release of a taken key, with its id.
    std::function<void(std::uint32_t id, bool pressed)> onEvent;
};

}  // namespace qv::platform
