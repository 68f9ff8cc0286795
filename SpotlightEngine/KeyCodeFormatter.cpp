#include "SpotlightEngine/KeyCodeFormatter.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

namespace qv::KeyCodeFormatter {

namespace {

constexpr std::uint16_t kSpace = 49;

constexpr std::pair<std::uint16_t, char16_t> kSpecialSymbols[] = {
    {36, u'\u21B5'}, {48, u'\u21E5'}, {51, u'\u232B'}, {53, u'\u238B'}, {76, u'\u2324'},
    {115, u'\u2196'}, {116, u'\u21DE'}, {117, u'\u2326'}, {119, u'\u2198'}, {121, u'\u21DF'},
    {123, u'\u2190'}, {124, u'\u2192'}, {125, u'\u2193'}, {126, u'\u2191'},
};

constexpr std::pair<std::uint16_t, int> kFunctionKeys[] = {
    {122, 1}, {120, 2}, {99, 3}, {118, 4}, {96, 5}, {97, 6}, {98, 7}, {100, 8}, {101, 9}, {109, 10}, {103, 11}, {111, 12},
};

constexpr std::pair<std::uint16_t, char16_t> kLetters[] = {
    {0, u'A'},  {1, u'S'},  {2, u'D'},  {3, u'F'},  {4, u'H'},  {5, u'G'},  {6, u'Z'},   {7, u'X'},
    {8, u'C'},  {9, u'V'},  {11, u'B'}, {12, u'Q'}, {13, u'W'}, {14, u'E'}, {15, u'R'},  {16, u'Y'},
    {17, u'T'}, {18, u'1'}, {19, u'2'}, {20, u'3'}, {21, u'4'}, {22, u'6'}, {23, u'5'},  {24, u'='},
    {25, u'9'}, {26, u'7'}, {27, u'-'}, {28, u'8'}, {29, u'0'}, {30, u']'}, {31, u'O'},  {32, u'U'},
    {33, u'['}, {34, u'I'}, {35, u'P'}, {37, u'L'}, {38, u'J'}, {39, u'\''}, {40, u'K'}, {41, u';'},
    {42, u'\\'}, {43, u','}, {44, u'/'}, {45, u'N'}, {46, u'M'}, {47, u'.'}, {50, u'`'},
};

char32_t codePointAt(const QString& s, qsizetype i, qsizetype& length) {
    length = 1;
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    if (s[i].isLowSurrogate() && i > 0 && s[i - 1].isHighSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(s[i - 1], s[i]);
    }
    return s[i].unicode();
}

bool isControlOrFormat(char32_t c) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// Without control (Cc) and format (Cf) characters at either end.
QString trimmedOfControls(const QString& s) {
    qsizetype begin = 0, end = s.size(), length = 1;
    while (begin < end && isControlOrFormat(codePointAt(s, begin, length))) begin += length;
    while (end > begin && isControlOrFormat(codePointAt(s, end - 1, length))) end -= length;
    return s.mid(begin, end - begin);
}

// Full Unicode upper-casing, the same in every locale ("ß" becomes "SS").
QString uppercased(const QString& s) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
    u.toUpper(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

}  // namespace

std::optional<QString> specialKeySymbol(std::uint16_t keyCode) {
    if (keyCode == kSpace) return QStringLiteral("Space");
    for (const auto& [code, symbol] : kSpecialSymbols)
        if (code == keyCode) return QString(QChar(symbol));
    for (const auto& [code, number] : kFunctionKeys)
        if (code == keyCode) return QStringLiteral("F%1").arg(number);
    return std::nullopt;
}

std::optional<QString> letterForKeyCode(std::uint16_t keyCode) {
    for (const auto& [code, letter] : kLetters)
        if (code == keyCode) return QString(QChar(letter));
    return std::nullopt;
}

std::optional<QString> label(std::uint16_t keyCode, const QString& characters, KeyModifierFlags modifiers,
                             bool shortcutsOnly) {
    const std::optional<QString> special = specialKeySymbol(keyCode);
    const QString trimmed = trimmedOfControls(characters);

    if (modifiers.hasShortcutModifier()) {
        if (special) return modifiers.displaySymbols() + *special;
        if (const auto letter = letterForKeyCode(keyCode)) return modifiers.displaySymbols() + *letter;
        if (!trimmed.isEmpty()) return modifiers.displaySymbols() + uppercased(trimmed);
        return std::nullopt;
    }

    if (keyCode == kSpace) {
        if (shortcutsOnly) return std::nullopt;
        return QStringLiteral("Space");
    }
    if (special) {
        const bool editing =
            std::find(editingKeyCodes.begin(), editingKeyCodes.end(), keyCode) != editingKeyCodes.end();
        if (shortcutsOnly && editing) return std::nullopt;
        if (modifiers.contains(KeyModifierFlags::shift)) return modifiers.displaySymbols() + *special;
        return *special;
    }
    if (shortcutsOnly) return std::nullopt;
    if (!trimmed.isEmpty()) return trimmed;
    if (const auto letter = letterForKeyCode(keyCode)) return *letter;
    return std::nullopt;
}

}  // namespace qv::KeyCodeFormatter
