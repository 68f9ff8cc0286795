#include "Platform/KeyTranslation.h"

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace qv::platform {

void PrintTo(const TranslatedKey& k, std::ostream* os) {
    *os << "{code " << k.keyCode << ", \"" << k.characters.toStdString() << "\", " << (k.modifiers.control ? "C" : "")
        << (k.modifiers.alt ? "A" : "") << (k.modifiers.shift ? "S" : "") << (k.modifiers.super ? "W" : "") << "}";
}

namespace {

// X11 key codes of an evdev keyboard, by the key's place (not by what it types).
enum X : std::uint32_t {
    kEsc = 9, kAE01 = 10, kAE03 = 12, kAE04 = 13, kAE11 = 20, kAE12 = 21, kBackspace = 22, kTab = 23,
    kAD01 = 24, kAD06 = 29, kAD11 = 34, kAD12 = 35, kReturn = 36, kControlL = 37, kAC01 = 38, kAC10 = 47, kTLDE = 49,
    kShiftL = 50, kAB01 = 52, kAB03 = 54, kAB09 = 60, kAB10 = 61, kAltL = 64, kSpace = 65, kCapsLock = 66,
    kF5 = 71, kNumLock = 77, kKP7 = 79, kKP5 = 84, kLSGT = 94, kKPEnter = 104, kAltR = 108, kHome = 110,
    kLeft = 113, kDelete = 119, kSuperL = 133, kMenu = 135,
};

// X11 modifier mask bits; Mod1 is Alt, Mod2 Num Lock, Mod4 Super and Mod5 AltGr on these keymaps.
enum M : std::uint32_t { kShift = 0x01, kLock = 0x02, kControl = 0x04, kMod1 = 0x08, kMod2 = 0x10, kMod4 = 0x40, kMod5 = 0x80 };

constexpr HeldModifiers kNone{};
constexpr HeldModifiers kCtl{.control = true};
constexpr HeldModifiers kAlt{.alt = true};
constexpr HeldModifiers kSft{.shift = true};
constexpr HeldModifiers kSup{.super = true};
constexpr HeldModifiers kCtlSft{.control = true, .shift = true};

struct Case {
    const char* name;
    const char* layout;
    std::uint32_t key;
    KeyboardState state;
    std::optional<TranslatedKey> expected;
};

const Case kCases[] = {
    // US: every key where its cap says.
    {"us a", "us", kAC01, {}, TranslatedKey{0, u"a"_s, kNone}},
    {"us shift a", "us", kAC01, {kShift}, TranslatedKey{0, u"A"_s, kSft}},
    {"us control a types no control character", "us", kAC01, {kControl}, TranslatedKey{0, u"a"_s, kCtl}},
    {"us control shift a", "us", kAC01, {kControl | kShift}, TranslatedKey{0, u"A"_s, kCtlSft}},
    {"us alt a", "us", kAC01, {kMod1}, TranslatedKey{0, u"a"_s, kAlt}},
    {"us super c", "us", kAB03, {kMod4}, TranslatedKey{8, u"c"_s, kSup}},
    {"us caps lock is no modifier", "us", kAC01, {kLock}, TranslatedKey{0, u"a"_s, kNone}},
    {"us num lock is no modifier", "us", kAC01, {kMod2}, TranslatedKey{0, u"a"_s, kNone}},
    {"us shift 1", "us", kAE01, {kShift}, TranslatedKey{18, u"!"_s, kSft}},
    {"us grave", "us", kTLDE, {}, TranslatedKey{50, u"`"_s, kNone}},
    {"us return", "us", kReturn, {}, TranslatedKey{36, u"\r"_s, kNone}},
    {"us keypad enter", "us", kKPEnter, {}, TranslatedKey{76, u"\r"_s, kNone}},
    {"us tab", "us", kTab, {}, TranslatedKey{48, u"\t"_s, kNone}},
    {"us shift tab types no tab", "us", kTab, {kShift}, TranslatedKey{48, u""_s, kSft}},
    {"us space", "us", kSpace, {}, TranslatedKey{49, u" "_s, kNone}},
    {"us escape", "us", kEsc, {}, TranslatedKey{53, u"\x1b"_s, kNone}},
    {"us backspace", "us", kBackspace, {}, TranslatedKey{51, u"\b"_s, kNone}},
    {"us delete", "us", kDelete, {}, TranslatedKey{117, u"\x7f"_s, kNone}},
    {"us home", "us", kHome, {}, TranslatedKey{115, u""_s, kNone}},
    {"us super left", "us", kLeft, {kMod4}, TranslatedKey{123, u""_s, kSup}},
    {"us f5", "us", kF5, {}, TranslatedKey{96, u""_s, kNone}},
    {"us keypad 7 with num lock", "us", kKP7, {kMod2}, TranslatedKey{89, u"7"_s, kNone}},
    {"us keypad 7 without num lock is home", "us", kKP7, {}, TranslatedKey{115, u""_s, kNone}},
    {"us control keypad 5", "us", kKP5, {kControl | kMod2}, TranslatedKey{87, u"5"_s, kCtl}},
    {"us menu key has no place", "us", kMenu, {}, TranslatedKey{KeyCode::unknown, u""_s, kNone}},
    {"us shift alone", "us", kShiftL, {}, std::nullopt},
    {"us control alone", "us", kControlL, {kShift}, std::nullopt},
    {"us alt alone", "us", kAltL, {}, std::nullopt},
    {"us right alt alone", "us", kAltR, {}, std::nullopt},
    {"us super alone", "us", kSuperL, {}, std::nullopt},
    {"us caps lock alone", "us", kCapsLock, {}, std::nullopt},
    {"us num lock alone", "us", kNumLock, {}, std::nullopt},
    {"key code below the keymap", "us", 3, {}, std::nullopt},

    // French AZERTY: letters follow the layout, other characters their place.
    {"fr key typing a", "fr", kAD01, {}, TranslatedKey{0, u"a"_s, kNone}},
    {"fr control with the key typing a", "fr", kAD01, {kControl}, TranslatedKey{0, u"a"_s, kCtl}},
    {"fr key typing q", "fr", kAC01, {}, TranslatedKey{12, u"q"_s, kNone}},
    {"fr key typing w", "fr", kAB01, {}, TranslatedKey{13, u"w"_s, kNone}},
    {"fr key typing m", "fr", kAC10, {kControl}, TranslatedKey{46, u"m"_s, kCtl}},
    {"fr ampersand key is the 1 key", "fr", kAE01, {kControl}, TranslatedKey{18, u"&"_s, kCtl}},
    {"fr shift on the 1 key types 1", "fr", kAE01, {kShift}, TranslatedKey{18, u"1"_s, kSft}},
    {"fr apostrophe key", "fr", kAE04, {}, TranslatedKey{39, u"'"_s, kNone}},
    {"fr colon key keeps its place", "fr", kAB09, {}, TranslatedKey{47, u":"_s, kNone}},
    {"fr dollar key keeps its place", "fr", kAD12, {}, TranslatedKey{30, u"$"_s, kNone}},
    {"fr dead circumflex keeps its place, types nothing", "fr", kAD11, {}, TranslatedKey{33, u""_s, kNone}},
    {"fr altgr is not alt and types nothing extra", "fr", kAE03, {kMod5}, TranslatedKey{20, u"\""_s, kNone}},
    {"fr altgr alone", "fr", kAltR, {}, std::nullopt},

    // German QWERTZ.
    {"de key typing z", "de", kAD06, {kControl}, TranslatedKey{6, u"z"_s, kCtl}},
    {"de key typing y", "de", kAB01, {}, TranslatedKey{16, u"y"_s, kNone}},
    {"de sharp s keeps its place", "de", kAE11, {}, TranslatedKey{27, u"ß"_s, kNone}},
    {"de o umlaut keeps its place", "de", kAC10, {kShift}, TranslatedKey{41, u"Ö"_s, kSft}},
    {"de less-than key is the ISO key", "de", kLSGT, {kShift}, TranslatedKey{10, u">"_s, kSft}},
    {"de altgr q types q at shift level", "de", kAD01, {kMod5}, TranslatedKey{12, u"q"_s, kNone}},
    {"de altgr control", "de", kAD01, {kMod5 | kControl}, TranslatedKey{12, u"q"_s, kCtl}},
    {"de dead acute keeps its place", "de", kAE12, {}, TranslatedKey{24, u""_s, kNone}},

    // Russian: Cyrillic letters by place.
    {"ru ef is the A key", "ru", kAC01, {kControl}, TranslatedKey{0, u"ф"_s, kCtl}},
    {"ru shift ef", "ru", kAC01, {kShift}, TranslatedKey{0, u"Ф"_s, kSft}},
    {"ru yu keeps its place", "ru", kAB09, {}, TranslatedKey{47, u"ю"_s, kNone}},
    {"ru full stop key", "ru", kAB10, {}, TranslatedKey{47, u"."_s, kNone}},
    {"ru yo is the grave key", "ru", kTLDE, {}, TranslatedKey{50, u"ё"_s, kNone}},
    {"ru digit", "ru", kAE01, {kMod4}, TranslatedKey{18, u"1"_s, kSup}},

    // Two layouts: the state's group picks one.
    {"us,ru first group", "us,ru", kAC01, {kControl, 0}, TranslatedKey{0, u"a"_s, kCtl}},
    {"us,ru second group", "us,ru", kAC01, {kControl, 1}, TranslatedKey{0, u"ф"_s, kCtl}},
    {"us,ru second group letter with latin cap", "us,ru", kAB09, {0, 1}, TranslatedKey{47, u"ю"_s, kNone}},
};

TEST(KeyTranslation, TranslatesKeyPressesOnFourLayouts) {
    std::map<std::string, std::unique_ptr<KeyTranslator>> translators;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto& translator = translators[c.layout];
        if (!translator) translator = makeKeyTranslator(KeymapNames{.layout = QString::fromUtf8(c.layout)});
        ASSERT_TRUE(translator) << c.layout;
        EXPECT_EQ(translator->translate(c.key, c.state), c.expected);
    }
}

TEST(KeyTranslation, UnknownLayoutGivesNoTranslator) {
    EXPECT_FALSE(makeKeyTranslator(KeymapNames{.layout = u"no-such-layout"_s}));
}

TEST(KeyTranslation, AnsiKeyCapsCoverTheMainBlock) {
    int caps = 0;
    for (std::uint16_t code = 0; code < 128; ++code) caps += ansiKeyCap(code).has_value();
    EXPECT_EQ(caps, 47);
    EXPECT_EQ(ansiKeyCap(0), QChar(u'A'));
    EXPECT_EQ(ansiKeyCap(50), QChar(u'`'));
    EXPECT_FALSE(ansiKeyCap(KeyCode::isoSection));
    EXPECT_FALSE(ansiKeyCap(KeyCode::returnKey));
}

}  // namespace
}  // namespace qv::platform
