#pragma once

// The application's six system-wide hot keys, Ctrl+Alt+Super plus a letter. Four stay for the
// life of the process (shield, mask drawing, notes, spotlight); scan-now and pause-masks come and
// go as the shield and the masks do. The centre only registers keys and reports presses and
// releases; the shield coordinator decides what they do.

#include "Platform/HotKeys.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace qv {

class GlobalHotkeyCenter : public QObject {
    Q_OBJECT
public:
    // The raw value is the action's place in the list plus one, and its hot-key id.
    enum class Action : std::uint32_t {
        toggleShield = 1,
        drawMask = 2,
        toggleNotes = 3,
        spotlight = 4,
        scanNow = 5,
        pauseMasks = 6,
    };
    static constexpr std::array<Action, 6> allActions{Action::toggleShield, Action::drawMask,
                                                      Action::toggleNotes,  Action::spotlight,
                                                      Action::scanNow,      Action::pauseMasks};

    // Exactly 1 to 6.
    static std::optional<Action> actionFromRawValue(std::uint32_t raw);
    // The localised title ("Turn the shield on / off", ...).
    static QString title(Action action);
    // Where the action's letter sits on the keyboard (S, M, H, L, R, P on a US layout).
    static QByteArray keyName(Action action);
    // The letter a key hint shows ("S" for Ctrl+Alt+Super+S).
    static QChar letter(Action action);

    // `hotKeys` is not owned; it must outlive the centre.
    explicit GlobalHotkeyCenter(platform::HotKeys* hotKeys, QObject* parent = nullptr);

    // Starts listening for the platform's key events; once.
    void installHandler();
    bool isHandlerInstalled() const { return m_handlerInstalled; }

    // True when the action's key is (already or now) registered; false when it could not be,
    // which also records the action in `failed()`.
    bool registerAction(Action action);
    void unregisterAction(Action action);
    bool isRegistered(Action action) const { return m_registered.contains(action); }

    // Actions whose last registration attempt failed ("In use by another app").
    const QSet<Action>& failed() const { return m_failed; }
    // Whether another program holds the Super key itself, so that no press of the registered
    // keys arrives (asked of the window system at each call).
    bool isSuperKeyTaken() { return m_hotKeys && m_hotKeys->isSuperKeyTaken(); }

    // An event of the platform's hot keys: ids outside 1 to 6 are declined (false) and call
    // nothing; otherwise the matching callback is called if set and true is returned.
    bool handleHotKeyEvent(std::uint32_t id, bool pressed);
    void dispatch(bool pressed, Action action);
    // The registered action that a key event of our own window is (native scan code and
    // modifiers), for a window that grabs the keyboard and so keeps the hot keys from firing.
    std::optional<Action> matchKeyEvent(std::uint32_t nativeScanCode, std::uint32_t nativeModifiers) const;

    std::function<void(Action)> onPress;
    std::function<void(Action)> onRelease;

signals:
    void failedChanged();

private:
    platform::HotKeys* m_hotKeys;
    bool m_handlerInstalled = false;
    QSet<Action> m_registered;
    QSet<Action> m_failed;
};

inline size_t qHash(GlobalHotkeyCenter::Action a, size_t seed = 0) {
    return ::qHash(static_cast<std::uint32_t>(a), seed);
}

}  // namespace qv
