#include "Platform/X11/X11KeyTranslation.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QByteArray>
#include <QHash>

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qv::platform {

namespace {

struct Position {
    std::string_view name;  // XKB key name
    std::uint16_t code;
    char16_t cap;           // US key cap, 0 for none
};

// The main block by physical position: XKB key name → US ANSI key code and key cap.
constexpr Position kMainBlock[] = {
    {"TLDE", 50, u'`'}, {"AE01", 18, u'1'}, {"AE02", 19, u'2'}, {"AE03", 20, u'3'}, {"AE04", 21, u'4'},
    {"AE05", 23, u'5'}, {"AE06", 22, u'6'}, {"AE07", 26, u'7'}, {"AE08", 28, u'8'}, {"AE09", 25, u'9'},
    {"AE10", 29, u'0'}, {"AE11", 27, u'-'}, {"AE12", 24, u'='},
    {"AD01", 12, u'Q'}, {"AD02", 13, u'W'}, {"AD03", 14, u'E'}, {"AD04", 15, u'R'}, {"AD05", 17, u'T'},
    {"AD06", 16, u'Y'}, {"AD07", 32, u'U'}, {"AD08", 34, u'I'}, {"AD09", 31, u'O'}, {"AD10", 35, u'P'},
    {"AD11", 33, u'['}, {"AD12", 30, u']'},
    {"AC01", 0, u'A'}, {"AC02", 1, u'S'}, {"AC03", 2, u'D'}, {"AC04", 3, u'F'}, {"AC05", 5, u'G'},
    {"AC06", 4, u'H'}, {"AC07", 38, u'J'}, {"AC08", 40, u'K'}, {"AC09", 37, u'L'}, {"AC10", 41, u';'},
    {"AC11", 39, u'\''}, {"BKSL", 42, u'\\'},
    {"AB01", 6, u'Z'}, {"AB02", 7, u'X'}, {"AB03", 8, u'C'}, {"AB04", 9, u'V'}, {"AB05", 11, u'B'},
    {"AB06", 45, u'N'}, {"AB07", 46, u'M'}, {"AB08", 43, u','}, {"AB09", 47, u'.'}, {"AB10", 44, u'/'},
    // The ISO key between left Shift and Z: no US key cap.
    {"LSGT", 10, 0},
};

// Keys outside the main block that have a place in the set.
constexpr Position kOtherKeys[] = {
    {"KP0", 82, 0}, {"KP1", 83, 0}, {"KP2", 84, 0}, {"KP3", 85, 0}, {"KP4", 86, 0}, {"KP5", 87, 0},
    {"KP6", 88, 0}, {"KP7", 89, 0}, {"KP8", 91, 0}, {"KP9", 92, 0}, {"KPDL", 65, 0}, {"KPMU", 67, 0},
    {"KPAD", 69, 0}, {"KPDV", 75, 0}, {"KPSU", 78, 0}, {"KPEQ", 81, 0}, {"KPEN", 76, 0}, {"INS", 114, 0},
};

// Special keys by keysym (also their keypad forms, as Num Lock off gives them).
std::optional<std::uint16_t> specialKeyCode(xkb_keysym_t sym) {
    switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_Linefeed: return 36;  // ends a line as Return does
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return 48;
    case XKB_KEY_space: return 49;
    case XKB_KEY_BackSpace: return 51;
    case XKB_KEY_Escape: return 53;
    case XKB_KEY_KP_Enter: return 76;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home: return 115;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior: return 116;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete: return 117;
    case XKB_KEY_End:
    case XKB_KEY_KP_End: return 119;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next: return 121;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left: return 123;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right: return 124;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down: return 125;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up: return 126;
    case XKB_KEY_F1: return 122;
    case XKB_KEY_F2: return 120;
    case XKB_KEY_F3: return 99;
    case XKB_KEY_F4: return 118;
    case XKB_KEY_F5: return 96;
    case XKB_KEY_F6: return 97;
    case XKB_KEY_F7: return 98;
    case XKB_KEY_F8: return 100;
    case XKB_KEY_F9: return 101;
    case XKB_KEY_F10: return 109;
    case XKB_KEY_F11: return 103;
    case XKB_KEY_F12: return 111;
    default: return std::nullopt;
    }
}

// Keysyms of keys that only modify, lock or switch: pressed alone they show nothing.
bool isModifierKeysym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
           (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
           sym == XKB_KEY_Num_Lock;
}

constexpr std::uint32_t kShiftMask = 0x01;
constexpr std::uint32_t kControlMask = 0x04;

struct ContextDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using StatePtr = std::unique_ptr<xkb_state, StateDeleter>;

class XkbKeyTranslator final : public KeyTranslator {
public:
    XkbKeyTranslator(std::unique_ptr<xkb_context, ContextDeleter> context,
                     std::unique_ptr<xkb_keymap, KeymapDeleter> keymap)
        : context_(std::move(context)), keymap_(std::move(keymap)) {
        for (const Position& p : kMainBlock) {
            if (p.cap) capToCode_.insert(QChar(p.cap), p.code);
        }
        xkb_keymap_key_for_each(
            keymap_.get(),
            [](xkb_keymap* keymap, xkb_keycode_t key, void* data) {
                auto* self = static_cast<XkbKeyTranslator*>(data);
                const char* name = xkb_keymap_key_get_name(keymap, key);
                if (!name) return;
                for (const Position& p : kMainBlock)
                    if (p.name == name) self->mainBlock_.insert(key, p.code);
                for (const Position& p : kOtherKeys)
                    if (p.name == name) self->otherKeys_.insert(key, p.code);
            },
            this);

        altMask_ = maskOfKeys({XKB_KEY_Alt_L, XKB_KEY_Alt_R, XKB_KEY_Meta_L, XKB_KEY_Meta_R});
        superMask_ = maskOfKeys({XKB_KEY_Super_L, XKB_KEY_Super_R});
        levelThreeMask_ = maskOfKeys({XKB_KEY_ISO_Level3_Shift, XKB_KEY_ISO_Level5_Shift, XKB_KEY_Mode_switch});
        numLockMask_ = maskOfKeys({XKB_KEY_Num_Lock});
    }

    std::optional<TranslatedKey> translate(std::uint32_t x11KeyCode, const KeyboardState& state) const override {
        xkb_keymap* keymap = keymap_.get();
        const xkb_keycode_t key = x11KeyCode;
        if (key < xkb_keymap_min_keycode(keymap) || key > xkb_keymap_max_keycode(keymap) ||
            !xkb_keymap_key_get_name(keymap, key))
            return std::nullopt;

        // The active layout for this key (XKB wraps or clamps a group the key lacks).
        StatePtr full(xkb_state_new(keymap));
        if (!full) return std::nullopt;
        xkb_state_update_mask(full.get(), state.modifiers & 0xFF, 0, 0, 0, 0, state.group);
        const xkb_layout_index_t layout = xkb_state_key_get_layout(full.get(), key);
        if (layout == XKB_LAYOUT_INVALID) return std::nullopt;

        const xkb_keysym_t* baseSyms = nullptr;
        const int baseCount = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &baseSyms);
        const xkb_keysym_t base = baseCount == 1 ? baseSyms[0] : XKB_KEY_NoSymbol;
        if (isModifierKeysym(base)) return std::nullopt;

        // What the key types at its Shift level: Shift as held, Num Lock as set, nothing else.
        StatePtr typing(xkb_state_new(keymap));
        if (!typing) return std::nullopt;
        xkb_state_update_mask(typing.get(), state.modifiers & kShiftMask, 0, state.modifiers & numLockMask_, 0, 0,
                              state.group);
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(typing.get(), key);
        std::array<char, 64> utf8{};
        const int length = xkb_state_key_get_utf8(typing.get(), key, utf8.data(), utf8.size());

        TranslatedKey result;
        result.characters = QString::fromUtf8(utf8.data(), std::min<int>(length, static_cast<int>(utf8.size()) - 1));
        result.keyCode = keyCodeFor(key, sym, base);

        result.modifiers = heldModifiers(state.modifiers);
        return result;
    }

    HeldModifiers heldModifiers(std::uint32_t m) const override {
        HeldModifiers held;
        held.control = (m & kControlMask) != 0;
        held.shift = (m & kShiftMask) != 0;
        held.alt = (m & altMask_ & ~levelThreeMask_) != 0;
        held.super = (m & superMask_ & ~levelThreeMask_ & ~altMask_) != 0;
        return held;
    }

private:
    std::uint16_t keyCodeFor(xkb_keycode_t key, xkb_keysym_t sym, xkb_keysym_t base) const {
        // The symbol as typed decides (Num Lock turns keypad navigation into digits).
        if (const auto special = specialKeyCode(sym != XKB_KEY_NoSymbol ? sym : base)) return *special;
        if (const auto position = mainBlock_.constFind(key); position != mainBlock_.cend()) {
            // The character the layout gives without modifiers, when a US key cap shows it.
            const char32_t c = xkb_keysym_to_utf32(base);
            if (c != 0) {
                const QString upper = QString::fromUcs4(&c, 1).toUpper();
                if (upper.size() == 1) {
                    if (const auto byCap = capToCode_.constFind(upper[0]); byCap != capToCode_.cend())
                        return *byCap;
                }
            }
            return *position;
        }
        return otherKeys_.value(key, KeyCode::unknown);
    }

    // The real modifiers (X11 mask bits) that pressing any key whose first symbol is one of
    // `syms` sets, in any layout of the keymap.
    std::uint32_t maskOfKeys(std::initializer_list<xkb_keysym_t> syms) const {
        struct Search {
            const XkbKeyTranslator* self;
            std::initializer_list<xkb_keysym_t> syms;
            std::uint32_t mask = 0;
        } search{this, syms};
        xkb_keymap_key_for_each(
            keymap_.get(),
            [](xkb_keymap* keymap, xkb_keycode_t key, void* data) {
                auto* s = static_cast<Search*>(data);
                const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
                for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
                    const xkb_keysym_t* symbols = nullptr;
                    const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &symbols);
                    bool match = false;
                    for (int i = 0; i < count; ++i)
                        for (xkb_keysym_t wanted : s->syms) match = match || symbols[i] == wanted;
                    if (!match) continue;
                    StatePtr probe(xkb_state_new(keymap));
                    if (!probe) continue;
                    xkb_state_update_mask(probe.get(), 0, 0, 0, 0, 0, layout);
                    xkb_state_update_key(probe.get(), key, XKB_KEY_DOWN);
                    s->mask |= xkb_state_serialize_mods(probe.get(), XKB_STATE_MODS_EFFECTIVE) & 0xFF;
                }
            },
            &search);
        return search.mask;
    }

    std::unique_ptr<xkb_context, ContextDeleter> context_;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap_;
    QHash<xkb_keycode_t, std::uint16_t> mainBlock_;
    QHash<xkb_keycode_t, std::uint16_t> otherKeys_;
    QHash<QChar, std::uint16_t> capToCode_;
    std::uint32_t altMask_ = 0;
    std::uint32_t superMask_ = 0;
    std::uint32_t levelThreeMask_ = 0;
    std::uint32_t numLockMask_ = 0;
};

std::unique_ptr<xkb_context, ContextDeleter> newContext() {
    return std::unique_ptr<xkb_context, ContextDeleter>(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
}

}  // namespace

std::unique_ptr<KeyTranslator> makeKeyTranslator(const KeymapNames& names) {
    auto context = newContext();
    if (!context) return nullptr;
    const QByteArray rules = names.rules.toUtf8(), model = names.model.toUtf8(), layout = names.layout.toUtf8(),
                     variant = names.variant.toUtf8(), options = names.options.toUtf8();
    const xkb_rule_names rmlvo{rules.isEmpty() ? nullptr : rules.constData(),
                               model.isEmpty() ? nullptr : model.constData(),
                               layout.isEmpty() ? nullptr : layout.constData(),
                               variant.isEmpty() ? nullptr : variant.constData(),
                               options.isEmpty() ? nullptr : options.constData()};
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return nullptr;
    return std::make_unique<XkbKeyTranslator>(std::move(context), std::move(keymap));
}

std::unique_ptr<KeyTranslator> keyTranslatorForConnection(xcb_connection_t* connection) {
    if (!connection) return nullptr;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return nullptr;
    auto context = newContext();
    if (!context) return nullptr;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return nullptr;
    return std::make_unique<XkbKeyTranslator>(std::move(context), std::move(keymap));
}

std::optional<QChar> ansiKeyCap(std::uint16_t keyCode) {
    for (const Position& p : kMainBlock)
        if (p.code == keyCode && p.cap) return QChar(p.cap);
    return std::nullopt;
}

}  // namespace qv::platform
