#pragma once

// Localisation. Every user-visible text is written in English in the code and passed through
// L() (or LF() for a format); the English text is the key. Tables live in resources/l10n/ as one
// JSON object per language ({"English": "translation"}), embedded as a Qt resource. A missing
// table or key gives the English text. Everything here is safe on any thread.
//
// Interface language: the override (set from the settings) when present, else the system
// language: the user's preferred languages resolved once to "en" or "zh-Hans".

#include <QString>
#include <QStringList>

#include <concepts>
#include <initializer_list>
#include <optional>
#include <span>
#include <type_traits>

namespace qv {

namespace CoreL10n {

// {"en", "zh-Hans"}, in this order.
const QStringList& supportedLanguages();

// The user's choice. Setting anything that is not exactly one of supportedLanguages() (case
// matters) stores absent. Takes effect at the next lookup.
std::optional<QString> languageOverride();
void setLanguageOverride(const std::optional<QString>& language);

// The override when present, else the system language.
QString currentLanguage();

// The system language: resolved once, on first need, from the preferred languages that the
// application handed to setSystemPreferredLanguages(), or, when it handed none, from
// preferredLanguagesFromEnvironment().
QString systemLanguage();

// Hands in the user's preferred languages (most preferred first, BCP 47 tags) and resolves the
// system language from them again.
void setSystemPreferredLanguages(const QStringList& preferences);

// Maps preferred languages (most preferred first) to "en" or "zh-Hans": the first entry that is
// English or Simplified Chinese ("zh-Hans…", "zh-CN", "zh-SG", "zh", any letter case) wins;
// anything else (Traditional Chinese, German, an empty list) gives "en".
QString resolve(const QStringList& preferences);

// The user's preferred languages as this process's environment states them: LANGUAGE (a
// colon-separated priority list, only honoured when a locale is set), then the effective
// locale of LC_ALL, LC_MESSAGES or LANG. BCP 47 tags, duplicates removed.
QStringList preferredLanguagesFromEnvironment();

// Turns a POSIX locale name ("zh_CN.UTF-8", "en_US@euro", "C") into a BCP 47 tag, with the
// script filled in for Chinese ("zh_CN" → "zh-Hans-CN", "zh_TW" → "zh-Hant-TW"). Empty for
// "C", "POSIX" and empty input.
QString languageTagFromLocaleName(const QString& localeName);

// The text of `englishKey` in the current language.
QString string(const QString& englishKey);

// Keys looked up in a language other than English that its table lacks (so shown in English),
// recorded since the last clear; for checking that a view is fully translated.
QStringList missedKeys();
void clearMissedKeys();

// The text of `englishKey` in the given language, or the key itself.
QString string(const QString& englishKey, const QString& language);

// Whether `translation` uses the same placeholders as `format`: the same argument positions
// with the same kinds (integer, floating point, object/text), plain ("%d") and positional
// ("%1$d") forms alike. A format with a malformed or unsafe placeholder ("%n", a lone "%")
// matches nothing. Translations that fail this are never used.
bool placeholdersMatch(const QString& format, const QString& translation);

}  // namespace CoreL10n

// One argument of LF(): an integer, a floating-point number or a text, checked against the
// kind of the placeholder it fills.
class LFArg {
public:
    enum class Kind { SignedInteger, UnsignedInteger, Floating, Text };

    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    LFArg(T value) {  // NOLINT(google-explicit-constructor)
        if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::SignedInteger;
            m_signed = static_cast<long long>(value);
        } else {
            m_kind = Kind::UnsignedInteger;
            m_unsigned = static_cast<unsigned long long>(value);
        }
    }
    LFArg(double value) : m_kind(Kind::Floating), m_double(value) {}  // NOLINT
    LFArg(float value) : m_kind(Kind::Floating), m_double(value) {}  // NOLINT
    LFArg(const QString& value) : m_kind(Kind::Text), m_text(value) {}  // NOLINT
    LFArg(const char* utf8) : m_kind(Kind::Text), m_text(QString::fromUtf8(utf8)) {}  // NOLINT

    Kind kind() const { return m_kind; }
    long long signedValue() const { return m_signed; }
    unsigned long long unsignedValue() const { return m_unsigned; }
    double doubleValue() const { return m_double; }
    const QString& text() const { return m_text; }

private:
    Kind m_kind;
    long long m_signed = 0;
    unsigned long long m_unsigned = 0;
    double m_double = 0;
    QString m_text;
};

namespace CoreL10n {

// Fills a printf-style format ("%d", "%ld", "%u", "%x", "%.1f", "%e", "%g", "%@", "%s", "%%",
// positional "%2$@", flags "-+ 0#", width and precision) with typed arguments, numbers in the
// conventions of `language`. A placeholder whose argument is missing or of the wrong kind is
// left as written; nothing is ever read from memory the caller did not hand in.
QString format(const QString& format, std::span<const LFArg> args, const QString& language);
inline QString format(const QString& text, std::initializer_list<LFArg> args, const QString& language) {
    return format(text, std::span<const LFArg>(args.begin(), args.size()), language);
}

// Fills `translation` when its placeholders match `englishFormat`'s, else `englishFormat`
// itself: a faulty translation never reaches the formatter. What LF() does after the lookup.
QString formatTranslated(const QString& englishFormat, const QString& translation, std::span<const LFArg> args,
                         const QString& language);

}  // namespace CoreL10n

// The text of `englishKey` in the current interface language.
QString L(const QString& englishKey);

// Looks the format up like L() and fills it with the arguments, in the locale of the current
// interface language: LF("%d keywords", count), LF("Version %@", version). A translation whose
// placeholders differ from the key's is ignored in favour of the English key.
QString LFv(const QString& englishFormat, std::span<const LFArg> args);

template <typename... Args>
QString LF(const QString& englishFormat, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return LFv(englishFormat, {});
    } else {
        const LFArg list[] = {LFArg(args)...};
        return LFv(englishFormat, list);
    }
}

}  // namespace qv
