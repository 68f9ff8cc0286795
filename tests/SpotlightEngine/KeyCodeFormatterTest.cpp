#include "SpotlightEngine/KeyCodeFormatter.h"

#include "Platform/KeyTranslation.h"

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using F = KeyModifierFlags;
constexpr F kNone{};
constexpr F kCtl = F::control, kOpt = F::option, kSft = F::shift, kCmd = F::command, kFn = F::function;

TEST(KeyModifierFlags, SymbolsAndShortcutTest) {
    struct Case {
        F flags;
        QString symbols;
        bool shortcut;
    } cases[] = {
        {kNone, u""_s, false},
        {kFn, u""_s, false},
        {kSft, u"Shift+"_s, false},
        {F{kSft, kFn}, u"Shift+"_s, false},
        {kCtl, u"Ctrl+"_s, true},
        {kOpt, u"Alt+"_s, true},
        {kCmd, u"Super+"_s, true},
        {F{kCmd, kSft}, u"Shift+Super+"_s, true},
        {F{kCmd, kFn, kOpt}, u"Alt+Super+"_s, true},
        {F{kCmd, kSft, kOpt, kCtl}, u"Ctrl+Alt+Shift+Super+"_s, true},
        {F(0x1F), u"Ctrl+Alt+Shift+Super+"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.rawValue);
        EXPECT_EQ(c.flags.displaySymbols(), c.symbols);
        EXPECT_EQ(c.flags.hasShortcutModifier(), c.shortcut);
    }
}

TEST(KeyModifierFlags, SetAlgebraOnTheRawValue) {
    F f{kCtl, kSft};
    EXPECT_EQ(f.rawValue, 5);
    EXPECT_TRUE(f.contains(kCtl));
    EXPECT_TRUE(f.contains(F{kCtl, kSft}));
    EXPECT_FALSE(f.contains(F{kCtl, kCmd}));
    f.insert(kCmd);
    f.remove(kCtl);
    EXPECT_EQ(f, (F{kSft, kCmd}));
    EXPECT_EQ((kCtl | kOpt) & (kOpt | kCmd), kOpt);
    EXPECT_EQ((kCtl | kOpt) ^ (kOpt | kCmd), (kCtl | kCmd));
    EXPECT_EQ((kCtl | kOpt) - kCtl, kOpt);
    EXPECT_TRUE(kNone.isEmpty());
    EXPECT_EQ(std::hash<F>{}(F(12)), std::hash<F>{}(kSft | kCmd));
}

TEST(KeyModifierFlags, HeldLinuxModifiersMapToTheirSymbols) {
    struct Case {
        platform::HeldModifiers held;
        F flags;
    } cases[] = {
        {{}, kNone},
        {{.control = true}, kCtl},
        {{.alt = true}, kOpt},
        {{.shift = true}, kSft},
        {{.super = true}, kCmd},
        {{.control = true, .alt = true, .shift = true, .super = true}, F(15)},
    };
    for (const auto& c : cases) EXPECT_EQ(F::fromHeld(c.held), c.flags);
}

TEST(KeyCodeFormatter, TablesMatchTheUsKeyCaps) {
    int letters = 0, specials = 0;
    for (int code = 0; code <= 0xFFFF; ++code) {
        const auto k = static_cast<std::uint16_t>(code);
        const auto letter = KeyCodeFormatter::letterForKeyCode(k);
        letters += letter.has_value();
        specials += KeyCodeFormatter::specialKeySymbol(k).has_value();
        // The platform layer's key positions and the label table agree on every key cap.
        const auto cap = platform::ansiKeyCap(k);
        EXPECT_EQ(letter, cap ? std::optional<QString>(QString(*cap)) : std::nullopt) << code;
    }
    EXPECT_EQ(letters, 47);
    EXPECT_EQ(specials, 27);
    for (std::uint16_t k : KeyCodeFormatter::editingKeyCodes) EXPECT_TRUE(KeyCodeFormatter::specialKeySymbol(k));
    EXPECT_EQ(KeyCodeFormatter::specialKeySymbol(111), u"F12"_s);
    EXPECT_EQ(KeyCodeFormatter::specialKeySymbol(76), u"⌤"_s);
}

struct LabelCase {
    const char* name;
    std::uint16_t keyCode;
    QString characters;
    F modifiers;
    bool shortcutsOnly;
    std::optional<QString> expected;
};

const LabelCase kLabelCases[] = {
    {"command C", 8, u"c"_s, kCmd, false, u"Super+C"_s},
    {"shift command Z", 6, u"Z"_s, kSft | kCmd, false, u"Shift+Super+Z"_s},
    {"all four K", 40, u"k"_s, F(15), true, u"Ctrl+Alt+Shift+Super+K"_s},
    {"the program's own hot key", 46, u"m"_s, kCtl | kOpt | kCmd, true, u"Ctrl+Alt+Super+M"_s},
    {"super K", 40, u"k"_s, kCmd, true, u"Super+K"_s},
    {"command space", 49, u" "_s, kCmd, true, u"Super+Space"_s},
    {"shift space", 49, u" "_s, kSft, false, u"Space"_s},
    {"space", 49, u" "_s, kNone, false, u"Space"_s},
    {"space shortcuts only", 49, u" "_s, kNone, true, std::nullopt},
    {"shift tab", 48, u"\t"_s, kSft, false, u"Shift+⇥"_s},
    {"shift tab shortcuts only", 48, u""_s, kSft, true, u"Shift+⇥"_s},
    {"return", 36, u"\r"_s, kNone, false, u"↵"_s},
    {"return shortcuts only", 36, u"\r"_s, kNone, true, u"↵"_s},
    {"F5 with function flag", 96, u""_s, kFn, true, u"F5"_s},
    {"delete shortcuts only", 51, u"\x7f"_s, kNone, true, std::nullopt},
    {"forward delete shortcuts only", 117, u""_s, kNone, true, std::nullopt},
    {"up shortcuts only", 126, u""_s, kNone, true, std::nullopt},
    {"shift left shortcuts only", 123, u""_s, kSft, true, std::nullopt},
    {"letter shortcuts only", 0, u"a"_s, kNone, true, std::nullopt},
    {"digit shortcuts only", 18, u"1"_s, kSft, true, std::nullopt},
    {"punctuation shortcuts only", 47, u"."_s, kNone, true, std::nullopt},
    {"escape shortcuts only", 53, u"\x1b"_s, kNone, true, u"⎋"_s},
    {"home shortcuts only", 115, u""_s, kNone, true, u"↖"_s},
    {"left", 123, u""_s, kNone, false, u"←"_s},
    {"shift left", 123, u""_s, kSft, false, u"Shift+←"_s},
    {"shift function left", 123, u""_s, kSft | kFn, false, u"Shift+←"_s},
    {"command left", 123, u""_s, kCmd, false, u"Super+←"_s},
    {"command left shortcuts only", 123, u""_s, kCmd, true, u"Super+←"_s},
    {"a lower case", 0, u"a"_s, kNone, false, u"a"_s},
    {"shifted a keeps its case, no symbol", 0, u"A"_s, kSft, false, u"A"_s},
    {"option a uses the table, not the accent", 0, u"\u00E5"_s, kOpt, false, u"Alt+A"_s},
    {"control digit from the table", 18, u"!"_s, kCtl | kSft, false, u"Ctrl+Shift+1"_s},
    {"letter key without characters", 0, u""_s, kNone, false, u"A"_s},
    {"letter key with a control character", 0, u"\x01"_s, kNone, false, u"A"_s},
    {"keypad digit with command", 87, u"5"_s, kCmd, false, u"Super+5"_s},
    {"ISO key with control", 10, u"§"_s, kCtl, false, u"Ctrl+§"_s},
    {"full upper-casing", 10, u"ß"_s, kCmd, false, u"Super+SS"_s},
    {"outside both tables, plain", 10, u"<"_s, kNone, false, u"<"_s},
    {"format characters trimmed", 0xFFFF, u"\u200Bé\u200D"_s, kNone, false, u"é"_s},
    {"trimmed then upper-cased", 0xFFFF, u"\x00\u00E9\x07"_s, kCtl, false, u"Ctrl+É"_s},
    {"characters outside the BMP", 0xFFFF, u"\U0001D41A"_s, kNone, false, u"\U0001D41A"_s},
    {"command, no characters, no table", 114, u""_s, kCmd, false, std::nullopt},
    {"command, only control characters, no table", 114, u"\x05\u200E"_s, kCmd, false, std::nullopt},
    {"no modifier, nothing at all", 0xFFFF, u""_s, kNone, false, std::nullopt},
};

TEST(KeyCodeFormatter, Labels) {
    for (const LabelCase& c : kLabelCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyCodeFormatter::label(c.keyCode, c.characters, c.modifiers, c.shortcutsOnly), c.expected);
    }
}

// What the keystroke display shows for real key presses: X11 key code and state, translated
// through a keymap of the named layout, then labelled.
TEST(KeyCodeFormatter, LabelsOfKeyPressesOnFourLayouts) {
    enum : std::uint32_t { kTab = 23, kAD01 = 24, kAD03 = 26, kAD06 = 29, kAC01 = 38, kAB01 = 52, kAB03 = 54,
                           kAE01 = 10, kShiftL = 50, kKP5 = 84, kSpaceKey = 65, kLeft = 113 };
    enum : std::uint32_t { S = 0x01, L = 0x02, C = 0x04, A = 0x08, N = 0x10, W = 0x40, G = 0x80 };
    struct Case {
        const char* name;
        const char* layout;
        std::uint32_t key;
        std::uint32_t state;
        bool shortcutsOnly;
        std::optional<QString> expected;
    } cases[] = {
        {"us control a", "us", kAC01, C, true, u"Ctrl+A"_s},
        {"us super c", "us", kAB03, W, true, u"Super+C"_s},
        {"us shift super z", "us", kAB01, S | W, true, u"Shift+Super+Z"_s},
        {"us alt e", "us", kAD03, A, false, u"Alt+E"_s},
        {"us all four", "us", kAC01, C | A | S | W, true, u"Ctrl+Alt+Shift+Super+A"_s},
        {"us a", "us", kAC01, 0, false, u"a"_s},
        {"us caps lock a", "us", kAC01, L, false, u"a"_s},
        {"us shift a", "us", kAC01, S, false, u"A"_s},
        {"us shift 1", "us", kAE01, S, false, u"!"_s},
        {"us control shift 1", "us", kAE01, C | S, false, u"Ctrl+Shift+1"_s},
        {"us shift tab", "us", kTab, S, true, u"Shift+⇥"_s},
        {"us space", "us", kSpaceKey, 0, false, u"Space"_s},
        {"us super space", "us", kSpaceKey, W, true, u"Super+Space"_s},
        {"us super left", "us", kLeft, W, true, u"Super+←"_s},
        {"us control keypad 5", "us", kKP5, C | N, false, u"Ctrl+5"_s},
        {"us shift alone", "us", kShiftL, 0, false, std::nullopt},
        {"fr control with the key typing a", "fr", kAD01, C, true, u"Ctrl+A"_s},
        {"fr control with the key typing q", "fr", kAC01, C, true, u"Ctrl+Q"_s},
        {"fr control with the key typing w", "fr", kAB01, C, true, u"Ctrl+W"_s},
        {"fr control ampersand key", "fr", kAE01, C, true, u"Ctrl+1"_s},
        {"fr ampersand", "fr", kAE01, 0, false, u"&"_s},
        {"fr altgr is no shortcut", "fr", kAD03, G, true, std::nullopt},
        {"de control with the key typing z", "de", kAD06, C, true, u"Ctrl+Z"_s},
        {"de altgr q shows what the key types", "de", kAD01, G, false, u"q"_s},
        {"de altgr control q", "de", kAD01, G | C, true, u"Ctrl+Q"_s},
        {"ru control ef is control A", "ru", kAC01, C, true, u"Ctrl+A"_s},
        {"ru ef", "ru", kAC01, 0, false, u"ф"_s},
        {"ru shift ef", "ru", kAC01, S, false, u"Ф"_s},
    };
    std::map<std::string, std::unique_ptr<platform::KeyTranslator>> translators;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& translator = translators[c.layout];
        if (!translator) translator = platform::makeKeyTranslator({.layout = QString::fromUtf8(c.layout)});
        ASSERT_TRUE(translator);
        std::optional<QString> shown;
        if (const auto key = translator->translate(c.key, {c.state, 0}))
            shown = KeyCodeFormatter::label(key->keyCode, key->characters, F::fromHeld(key->modifiers), c.shortcutsOnly);
        EXPECT_EQ(shown, c.expected);
    }
}

}  // namespace
}  // namespace qv
