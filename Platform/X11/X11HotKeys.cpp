#include "Platform/X11/X11HotKeys.h"

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Errors.h"
#include "Platform/X11/XcbReply.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
// xkb.h names a struct member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <X11/keysym.h>

#include <optional>
#include <vector>

namespace qv::platform {
namespace {

using x11::Reply;

// What the server's keymap says about the keys we grab: where a named key is, and which
// modifier bits Alt, Super, Num Lock and Scroll Lock use.
struct KeyboardLayout {
    QHash<QByteArray, xcb_keycode_t> keyCodes;  // XKB key name -> key code, filled on demand
    std::uint16_t alt = 0;
    std::uint16_t super = 0;
    std::uint16_t numLock = 0;
    std::uint16_t scrollLock = 0;
    QSet<xcb_keycode_t> superKeys;  // the keys that carry Super_L or Super_R
};

class X11HotKeys final : public HotKeys {
public:
    X11HotKeys(std::unique_ptr<x11::Connection> connection, QObject* parent)
        : HotKeys(parent), m_x(std::move(connection)) {
        xcb_connection_t* c = m_x->get();
        m_hasXkb = xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                               XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                               &m_xkbFirstEvent, nullptr);
        if (m_hasXkb) {
            // One press and one release per stroke: the server sends no release between repeats.
            const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
            Reply<xcb_xkb_per_client_flags_reply_t> done(xcb_xkb_per_client_flags_reply(
                c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
            // A new keyboard or keymap moves keys and modifier bits: grab again.
            const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, 0xff, 0xff, nullptr);
        }
        readLayout();
        if (m_hasXkb) {
            Reply<xcb_xkb_get_controls_reply_t> controls(
                xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
            if (controls && controls->repeatDelay > 0) m_repeatDelayMs = controls->repeatDelay;
        }
        m_upPoll = new QTimer(this);
        m_upPoll->setInterval(50);
        connect(m_upPoll, &QTimer::timeout, this, [this] { checkReleased(); });
        m_notifier = new QSocketNotifier(m_x->fileDescriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
        xcb_flush(c);
        drainSoon();  // what came in during the round trips above
    }

    bool grab(std::uint32_t id, const QByteArray& xkbKeyName) override {
        if (id == 0) return false;
        const auto it = m_names.constFind(id);
        if (it != m_names.constEnd() && *it == xkbKeyName && m_codes.contains(id)) return true;
        ungrab(id);
        const xcb_keycode_t code = keyCode(xkbKeyName);
        if (code == 0) return false;
        if (!grabCode(code)) return false;
        m_names.insert(id, xkbKeyName);
        m_codes.insert(id, code);
        drain();
        return true;
    }

    void ungrab(std::uint32_t id) override {
        const auto it = m_codes.find(id);
        if (it == m_codes.end()) return;
        ungrabCode(*it);
        m_down.remove(id);
        m_codes.erase(it);
        m_names.remove(id);
        xcb_flush(m_x->get());
    }

    bool isGrabbed(std::uint32_t id) const override { return m_codes.contains(id); }

    bool isSuperKeyTaken() override {
        // A grab of the key in every combination conflicts with any grab of it by another client:
        // refused means someone holds it. Given back at once when it was granted.
        xcb_connection_t* c = m_x->get();
        bool taken = false;
        for (xcb_keycode_t code : std::as_const(m_layout.superKeys)) {
            const Reply<xcb_generic_error_t> error(xcb_request_check(
                c, xcb_grab_key_checked(c, 1, m_x->root(), XCB_MOD_MASK_ANY, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
            if (error) {
                taken = true;
            } else {
                xcb_ungrab_key(c, code, m_x->root(), XCB_MOD_MASK_ANY);
            }
        }
        xcb_flush(c);
        drainSoon();  // key events read while waiting for the answers
        return taken;
    }

    std::optional<std::uint32_t> match(std::uint32_t nativeScanCode, std::uint32_t nativeModifiers) const override {
        if (nativeScanCode == 0 || nativeScanCode > 255) return std::nullopt;
        const std::optional<std::uint32_t> id = idFor(xcb_keycode_t(nativeScanCode));
        if (!id || (nativeModifiers & ~lockMask() & 0xff) != baseModifiers()) return std::nullopt;
        return id;
    }

private:
    std::uint16_t baseModifiers() const {
        return XCB_MOD_MASK_CONTROL | m_layout.alt | m_layout.super;
    }

    std::uint16_t lockMask() const { return XCB_MOD_MASK_LOCK | m_layout.numLock | m_layout.scrollLock; }

    // Every combination of the lock modifiers, so a key works with Caps, Num or Scroll Lock on.
    QList<std::uint16_t> lockCombinations() const {
        QList<std::uint16_t> locks{0};
        for (std::uint16_t bit : {std::uint16_t(XCB_MOD_MASK_LOCK), m_layout.numLock, m_layout.scrollLock}) {
            if (bit == 0) continue;
            const qsizetype n = locks.size();
            for (qsizetype i = 0; i < n; ++i) locks.append(locks[i] | bit);
        }
        return locks;
    }

    bool grabCode(xcb_keycode_t code) {
        xcb_connection_t* c = m_x->get();
        if (m_layout.alt == 0 || m_layout.super == 0) return false;
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t locks : lockCombinations())
            cookies.push_back(xcb_grab_key_checked(c, 1, m_x->root(), baseModifiers() | locks, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        for (const auto& cookie : cookies) {
            // BadAccess: another client holds this combination.
            if (const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie)); error) ok = false;
        }
        // Another program holds one of the combinations: give back the ones we did get.
        if (!ok) ungrabCode(code);
        return ok;
    }

    void ungrabCode(xcb_keycode_t code) {
        xcb_connection_t* c = m_x->get();
        for (std::uint16_t locks : lockCombinations())
            xcb_ungrab_key(c, code, m_x->root(), baseModifiers() | locks);
    }

    xcb_keycode_t keyCode(const QByteArray& name) {
        const auto it = m_layout.keyCodes.constFind(name);
        if (it != m_layout.keyCodes.constEnd()) return *it;
        xcb_keycode_t code = 0;
        if (m_keymap) {
            const xkb_keycode_t k = xkb_keymap_key_by_name(m_keymap, name.constData());
            if (k != XKB_KEYCODE_INVALID && k <= 255) code = xcb_keycode_t(k);
        }
        m_layout.keyCodes.insert(name, code);
        return code;
    }

    // Reads the keymap (for key names) and the core modifier map (for the Alt, Super and lock
    // bits: Alt is wherever Alt_L or Alt_R sits, Super wherever Super_L or Super_R sits).
    void readLayout() {
        xcb_connection_t* c = m_x->get();
        m_layout = KeyboardLayout{};
        if (m_keymap) xkb_keymap_unref(m_keymap);
        m_keymap = nullptr;
        if (m_hasXkb) {
            if (!m_context) m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
            const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
            if (m_context && device >= 0)
                m_keymap = xkb_x11_keymap_new_from_device(m_context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        }

        const xcb_setup_t* setup = xcb_get_setup(c);
        const int first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const Reply<xcb_get_keyboard_mapping_reply_t> mapping(
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr));
        const Reply<xcb_get_modifier_mapping_reply_t> modifiers(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        if (mapping && modifiers) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.p);
            const int perCode = mapping->keysyms_per_keycode;
            auto symsOf = [&](xcb_keycode_t code) {
                QSet<xcb_keysym_t> out;
                if (code < first || code >= first + count) return out;
                for (int i = 0; i < perCode; ++i) out.insert(syms[(code - first) * perCode + i]);
                return out;
            };
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.p);
            const int perMod = modifiers->keycodes_per_modifier;
            for (int code = first; code < first + count; ++code) {
                const QSet<xcb_keysym_t> s = symsOf(xcb_keycode_t(code));
                if (s.contains(XK_Super_L) || s.contains(XK_Super_R)) m_layout.superKeys.insert(xcb_keycode_t(code));
            }
            for (int mod = 3; mod < 8; ++mod) {  // Mod1 .. Mod5
                const std::uint16_t bit = std::uint16_t(1u << mod);
                for (int i = 0; i < perMod; ++i) {
                    const xcb_keycode_t code = codes[mod * perMod + i];
                    if (code == 0) continue;
                    const QSet<xcb_keysym_t> s = symsOf(code);
                    if ((s.contains(XK_Alt_L) || s.contains(XK_Alt_R)) && !m_layout.alt) m_layout.alt = bit;
                    if ((s.contains(XK_Super_L) || s.contains(XK_Super_R)) && !m_layout.super) m_layout.super = bit;
                    if (s.contains(XK_Num_Lock) && !m_layout.numLock) m_layout.numLock = bit;
                    if (s.contains(XK_Scroll_Lock) && !m_layout.scrollLock) m_layout.scrollLock = bit;
                }
            }
        }
    }

    // After a keymap change the same names may sit on other codes and modifiers on other bits.
    // Grabs are renewed only when something we grab with really moved; a key held down through
    // the change stays down.
    void grabAgain() {
        const QList<std::uint16_t> oldLocks = lockCombinations();
        const std::uint16_t oldBase = baseModifiers();
        const QHash<std::uint32_t, xcb_keycode_t> oldCodes = m_codes;
        readLayout();
        bool moved = oldLocks != lockCombinations() || oldBase != baseModifiers();
        for (auto it = m_names.cbegin(); it != m_names.cend() && !moved; ++it)
            moved = keyCode(*it) != oldCodes.value(it.key());
        if (!moved) return;

        xcb_connection_t* c = m_x->get();
        for (auto it = oldCodes.cbegin(); it != oldCodes.cend(); ++it)
            for (std::uint16_t locks : oldLocks) xcb_ungrab_key(c, *it, m_x->root(), oldBase | locks);
        m_codes.clear();
        for (auto it = m_names.begin(); it != m_names.end();) {
            const xcb_keycode_t code = keyCode(*it);
            if (code != 0 && grabCode(code)) {
                m_codes.insert(it.key(), code);
                if (code != oldCodes.value(it.key())) m_down.remove(it.key());
                ++it;
            } else {
                m_down.remove(it.key());
                it = m_names.erase(it);
            }
        }
        xcb_flush(c);
    }

    std::optional<std::uint32_t> idFor(xcb_keycode_t code) const {
        for (auto it = m_codes.begin(); it != m_codes.end(); ++it)
            if (*it == code) return it.key();
        return std::nullopt;
    }

    // Events that come in while we wait for a reply are read off the socket into the
    // connection's queue, and no socket notice announces them: whatever waits for a reply
    // outside drain() reads the queue afterwards.
    void drainSoon() {
        QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
    }

    void drain() {
        xcb_connection_t* c = m_x->get();
        // Renewing the grabs reads the keymap with round trips, during which more key events come
        // in: read on until a pass needs no renewal.
        for (bool remap = true; remap;) {
            remap = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const Reply<xcb_generic_event_t> held(event);
                if (x11::loggedAsError(event)) continue;
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
                    const std::uint16_t locks = lockMask();
                    const std::optional<std::uint32_t> id = idFor(key->detail);
                    if (id) {
                        if (type == XCB_KEY_PRESS) {
                            // The same combination only; a repeat of a key still down is no new press.
                            // The server does not always deliver the release of a stroke that follows
                            // another within a millisecond or two: a press sooner after the stroke's
                            // first press than the keyboard's repeat delay cannot be a repeat, so it
                            // is a new stroke, and the lost release is reported first.
                            if ((key->state & ~locks & 0xff) == baseModifiers()) {
                                const bool down = m_down.contains(*id);
                                const bool newStroke =
                                    down && std::uint32_t(key->time - m_strokeStart.value(*id)) < m_repeatDelayMs * 9 / 10;
                                if (newStroke && onEvent) onEvent(*id, false);
                                if (!down || newStroke) {
                                    m_down.insert(*id);
                                    m_strokeStart.insert(*id, key->time);
                                    if (onEvent) onEvent(*id, true);
                                }
                            }
                        } else if (m_down.remove(*id)) {
                            if (onEvent) onEvent(*id, false);
                        }
                    }
                } else if (type == XCB_MAPPING_NOTIFY) {
                    remap = true;
                } else if (m_hasXkb && type == m_xkbFirstEvent) {
                    remap = true;
                }
            }
            if (remap) grabAgain();
        }
        if (m_down.isEmpty()) m_upPoll->stop();
        else if (!m_upPoll->isActive()) m_upPoll->start();
    }

    // A key we hold as down that the keyboard no longer holds lost its release on the way:
    // reported now, so its next press is not taken for a repeat.
    void checkReleased() {
        xcb_connection_t* c = m_x->get();
        const Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        if (!keymap) return;
        QList<std::uint32_t> released;
        for (std::uint32_t id : std::as_const(m_down)) {
            const xcb_keycode_t code = m_codes.value(id);
            if (code != 0 && !(keymap->keys[code / 8] & (1u << (code % 8)))) released.append(id);
        }
        for (std::uint32_t id : released) {
            m_down.remove(id);
            if (onEvent) onEvent(id, false);
        }
        drain();
    }

    std::unique_ptr<x11::Connection> m_x;
    QSocketNotifier* m_notifier = nullptr;
    bool m_hasXkb = false;
    std::uint8_t m_xkbFirstEvent = 0;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    KeyboardLayout m_layout;
    QHash<std::uint32_t, QByteArray> m_names;
    QHash<std::uint32_t, xcb_keycode_t> m_codes;
    QSet<std::uint32_t> m_down;
    QHash<std::uint32_t, xcb_timestamp_t> m_strokeStart;  // server time of each held key's first press
    std::uint32_t m_repeatDelayMs = 500;                 // the keyboard's, read from XKB when it can be
    QTimer* m_upPoll = nullptr;

public:
    ~X11HotKeys() override {
        if (m_keymap) xkb_keymap_unref(m_keymap);
        if (m_context) xkb_context_unref(m_context);
    }
};

}  // namespace

std::unique_ptr<HotKeys> makeX11HotKeys(QObject* parent) {
    auto connection = x11::Connection::open();
    if (!connection) return nullptr;
    return std::make_unique<X11HotKeys>(std::move(connection), parent);
}

}  // namespace qv::platform
