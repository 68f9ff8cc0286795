#include "Quillvane/GlobalHotkeyCenter.h"

#include "QuillvaneModels/L10n.h"

#include <QPointer>

namespace qv {

std::optional<GlobalHotkeyCenter::Action> GlobalHotkeyCenter::actionFromRawValue(std::uint32_t raw) {
    if (raw < 1 || raw > 6) return std::nullopt;
    return static_cast<Action>(raw);
}

QString GlobalHotkeyCenter::title(Action action) {
    switch (action) {
    case Action::toggleShield: return L(QStringLiteral("Turn the shield on / off"));
    case Action::drawMask: return L(QStringLiteral("Draw a privacy mask"));
    case Action::toggleNotes: return L(QStringLiteral("Show / hide Ghost Notes instantly"));
    case Action::spotlight: return L(QStringLiteral("Spotlight on / off"));
    case Action::scanNow: return L(QStringLiteral("Scan the screen for secrets now"));
    case Action::pauseMasks: return L(QStringLiteral("Pause / resume all masks"));
    }
    return {};
}

QByteArray GlobalHotkeyCenter::keyName(Action action) {
    // XKB key names: row (AB bottom, AC home, AD top) and place in the row.
    switch (action) {
    case Action::toggleShield: return QByteArrayLiteral("AC02");
    case Action::drawMask: return QByteArrayLiteral("AB07");
    case Action::toggleNotes: return QByteArrayLiteral("AC06");
    case Action::spotlight: return QByteArrayLiteral("AC09");
    case Action::scanNow: return QByteArrayLiteral("AD04");
    case Action::pauseMasks: return QByteArrayLiteral("AD10");
    }
    return {};
}

QChar GlobalHotkeyCenter::letter(Action action) {
    static constexpr char letters[] = {'S', 'M', 'H', 'L', 'R', 'P'};
    return QChar(letters[static_cast<std::uint32_t>(action) - 1]);
}

GlobalHotkeyCenter::GlobalHotkeyCenter(platform::HotKeys* hotKeys, QObject* parent)
    : QObject(parent), m_hotKeys(hotKeys) {}

void GlobalHotkeyCenter::installHandler() {
    if (m_handlerInstalled || !m_hotKeys) return;
    m_handlerInstalled = true;
    QPointer<GlobalHotkeyCenter> self(this);
    m_hotKeys->onEvent = [self](std::uint32_t id, bool pressed) {
        if (self) self->handleHotKeyEvent(id, pressed);
    };
}

bool GlobalHotkeyCenter::registerAction(Action action) {
    if (m_registered.contains(action)) return true;
    const bool ok = m_hotKeys && m_hotKeys->grab(static_cast<std::uint32_t>(action), keyName(action));
    if (!ok) {
        if (!m_failed.contains(action)) {
            m_failed.insert(action);
            emit failedChanged();
        }
        return false;
    }
    m_registered.insert(action);
    if (m_failed.remove(action)) emit failedChanged();
    return true;
}

void GlobalHotkeyCenter::unregisterAction(Action action) {
    if (!m_registered.remove(action)) return;
    if (m_hotKeys) m_hotKeys->ungrab(static_cast<std::uint32_t>(action));
}

bool GlobalHotkeyCenter::handleHotKeyEvent(std::uint32_t id, bool pressed) {
    const std::optional<Action> action = actionFromRawValue(id);
    if (!action) return false;
    dispatch(pressed, *action);
    return true;
}

std::optional<GlobalHotkeyCenter::Action> GlobalHotkeyCenter::matchKeyEvent(std::uint32_t nativeScanCode,
                                                                           std::uint32_t nativeModifiers) const {
    if (!m_hotKeys) return std::nullopt;
    const std::optional<std::uint32_t> id = m_hotKeys->match(nativeScanCode, nativeModifiers);
    const std::optional<Action> action = id ? actionFromRawValue(*id) : std::nullopt;
    if (!action || !m_registered.contains(*action)) return std::nullopt;
    return action;
}

void GlobalHotkeyCenter::dispatch(bool pressed, Action action) {
    if (pressed) {
        if (onPress) onPress(action);
    } else if (onRelease) {
        onRelease(action);
    }
}

}  // namespace qv
