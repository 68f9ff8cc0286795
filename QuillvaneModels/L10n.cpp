#include "QuillvaneModels/L10n.h"

#include <QMutex>
#include <QSet>

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include "QuillvaneModels/Logging.h"
#include <QMap>

#include <mutex>

// The tables are compiled into this static library; registering them from here makes the
// linker keep them in every program that calls L().
static void registerL10nResources() {
    Q_INIT_RESOURCE(l10n);
}

namespace qv {

namespace {

Q_LOGGING_CATEGORY(lcL10n, "app.quillvane.Quillvane.l10n")

// ---- placeholders -------------------------------------------------------------------------

enum class PlaceholderKind { Integer, Floating, Object };

struct Placeholder {
    qsizetype start = 0;     // index of '%'
    qsizetype length = 0;    // up to and including the conversion character
    int position = 0;        // 1-based argument position
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool zeroPad = false;
    bool alternate = false;
    int width = -1;
    int precision = -1;
    QChar conversion;
    PlaceholderKind kind = PlaceholderKind::Object;
};

// A piece of a parsed format: literal text or one placeholder.
struct FormatPiece {
    bool isPlaceholder = false;
    QString literal;
    Placeholder placeholder;
};

std::optional<PlaceholderKind> kindOf(QChar c) {
    switch (c.unicode()) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
        return PlaceholderKind::Integer;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        return PlaceholderKind::Floating;
    case '@': case 's':
        return PlaceholderKind::Object;
    default:
        return std::nullopt;  // includes 'n', 'p' and anything unknown
    }
}

int readNumber(const QString& text, qsizetype& i) {
    int value = 0;
    bool any = false;
    while (i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        any = true;
        value = std::min(value * 10 + (text.at(i).unicode() - '0'), 100000);
        ++i;
    }
    return any ? value : -1;
}

// Splits a format into literal pieces and placeholders. Absent when any '%' does not start a
// well-formed placeholder this formatter supports.
std::optional<QList<FormatPiece>> parseFormat(const QString& text) {
    QList<FormatPiece> pieces;
    QString literal;
    int sequential = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            literal.append(c);
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            literal.append(QLatin1Char('%'));
            i += 2;
            continue;
        }
        Placeholder p;
        p.start = i;
        qsizetype j = i + 1;
        // Optional "n$" argument position.
        {
            qsizetype k = j;
            const int n = readNumber(text, k);
            if (n > 0 && k < text.size() && text.at(k) == QLatin1Char('$')) {
                p.position = n;
                j = k + 1;
            }
        }
        for (; j < text.size(); ++j) {
            const QChar f = text.at(j);
            if (f == QLatin1Char('-')) p.leftAlign = true;
            else if (f == QLatin1Char('+')) p.plusSign = true;
            else if (f == QLatin1Char(' ')) p.spaceSign = true;
            else if (f == QLatin1Char('0')) p.zeroPad = true;
            else if (f == QLatin1Char('#')) p.alternate = true;
            else break;
        }
        p.width = readNumber(text, j);
        if (j < text.size() && text.at(j) == QLatin1Char('.')) {
            ++j;
            const int precision = readNumber(text, j);
            p.precision = precision < 0 ? 0 : precision;
        }
        // Length modifiers carry no meaning here: the argument's own type decides.
        while (j < text.size()) {
            const QChar m = text.at(j);
            if (m == QLatin1Char('h') || m == QLatin1Char('l') || m == QLatin1Char('q') ||
                m == QLatin1Char('L') || m == QLatin1Char('z') || m == QLatin1Char('t') ||
                m == QLatin1Char('j'))
                ++j;
            else
                break;
        }
        if (j >= text.size()) return std::nullopt;
        const auto kind = kindOf(text.at(j));
        if (!kind) return std::nullopt;
        p.conversion = text.at(j);
        p.kind = *kind;
        p.length = j - i + 1;
        if (p.position == 0) p.position = ++sequential;
        if (!literal.isEmpty()) pieces.append(FormatPiece{false, literal, {}});
        literal.clear();
        pieces.append(FormatPiece{true, {}, p});
        i = j + 1;
    }
    if (!literal.isEmpty()) pieces.append(FormatPiece{false, literal, {}});
    return pieces;
}

// Argument position → kind; absent when the format is malformed or uses one position with
// two different kinds.
std::optional<QMap<int, PlaceholderKind>> signatureOf(const QString& text) {
    const auto pieces = parseFormat(text);
    if (!pieces) return std::nullopt;
    QMap<int, PlaceholderKind> signature;
    for (const FormatPiece& piece : *pieces) {
        if (!piece.isPlaceholder) continue;
        const auto found = signature.constFind(piece.placeholder.position);
        if (found != signature.constEnd() && *found != piece.placeholder.kind) return std::nullopt;
        signature.insert(piece.placeholder.position, piece.placeholder.kind);
    }
    return signature;
}

// ---- number rendering ---------------------------------------------------------------------

QLocale localeFor(const QString& language) {
    if (language == QLatin1String("zh-Hans")) return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString applySignAndPadding(QString digits, bool negative, const Placeholder& p) {
    QString sign;
    if (negative) sign = QStringLiteral("-");
    else if (p.plusSign) sign = QStringLiteral("+");
    else if (p.spaceSign) sign = QStringLiteral(" ");
    const qsizetype total = sign.size() + digits.size();
    if (p.width > total) {
        const qsizetype fill = p.width - total;
        if (p.leftAlign) return sign + digits + QString(fill, QLatin1Char(' '));
        if (p.zeroPad) return sign + QString(fill, QLatin1Char('0')) + digits;
        return QString(fill, QLatin1Char(' ')) + sign + digits;
    }
    return sign + digits;
}

QString padText(const QString& text, const Placeholder& p) {
    if (p.width <= text.size()) return text;
    const QString fill(p.width - text.size(), QLatin1Char(' '));
    return p.leftAlign ? text + fill : fill + text;
}

QString renderInteger(const Placeholder& p, const LFArg& arg, const QLocale& locale) {
    const bool isSigned = arg.kind() == LFArg::Kind::SignedInteger;
    const long long s = arg.signedValue();
    const bool negative = isSigned && s < 0;
    // Magnitude without overflow for the smallest long long.
    const unsigned long long magnitude =
        isSigned ? (negative ? 0ULL - static_cast<unsigned long long>(s) : static_cast<unsigned long long>(s))
                 : arg.unsignedValue();
    const ushort conv = p.conversion.unicode();
    if (conv == 'c') {
        const char32_t code = static_cast<char32_t>(magnitude);
        if (negative || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return padText(QString(QChar::ReplacementCharacter), p);
        return padText(QString::fromUcs4(&code, 1), p);
    }
    QString digits;
    if (conv == 'x' || conv == 'X' || conv == 'o') {
        // Bit patterns: a negative value shows as its two's complement, as C does.
        const unsigned long long bits = isSigned ? static_cast<unsigned long long>(s) : arg.unsignedValue();
        digits = QString::number(bits, conv == 'o' ? 8 : 16);
        if (conv == 'X') digits = digits.toUpper();
        if (p.precision >= 0 && digits.size() < p.precision) digits.prepend(QString(p.precision - digits.size(), QLatin1Char('0')));
        if (p.alternate && bits != 0) digits.prepend(conv == 'o' ? QStringLiteral("0") : conv == 'X' ? QStringLiteral("0X") : QStringLiteral("0x"));
        Placeholder unsignedP = p;
        unsignedP.plusSign = unsignedP.spaceSign = false;
        return applySignAndPadding(digits, false, unsignedP);
    }
    if (p.precision >= 0 || p.zeroPad) {
        // Fixed digit counts read oddly with group separators; keep plain digits then.
        digits = QString::number(magnitude);
        if (p.precision >= 0 && digits.size() < p.precision) digits.prepend(QString(p.precision - digits.size(), QLatin1Char('0')));
    } else {
        digits = locale.toString(static_cast<qulonglong>(magnitude));
    }
    return applySignAndPadding(digits, negative, p);
}

QString renderFloating(const Placeholder& p, double value, const QLocale& locale) {
    if (std::isnan(value)) return padText(QStringLiteral("nan"), p);
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) return applySignAndPadding(QStringLiteral("inf"), negative, p);
    const int precision = p.precision >= 0 ? p.precision : 6;
    const ushort conv = p.conversion.unicode();
    QString digits;
    if (conv == 'f' || conv == 'F') {
        digits = locale.toString(magnitude, 'f', precision);
    } else if (conv == 'e' || conv == 'E') {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        digits = plain.toString(magnitude, 'e', precision);
        digits = conv == 'E' ? digits.toUpper() : digits.toLower();
    } else {
        QLocale plain = locale;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        digits = plain.toString(magnitude, 'g', precision == 0 ? 1 : precision);
        digits = conv == 'G' ? digits.toUpper() : digits.toLower();
    }
    return applySignAndPadding(digits, negative, p);
}

std::optional<QString> render(const Placeholder& p, const LFArg& arg, const QLocale& locale) {
    switch (p.kind) {
    case PlaceholderKind::Integer:
        if (arg.kind() == LFArg::Kind::SignedInteger || arg.kind() == LFArg::Kind::UnsignedInteger)
            return renderInteger(p, arg, locale);
        return std::nullopt;
    case PlaceholderKind::Floating:
        if (arg.kind() == LFArg::Kind::Floating) return renderFloating(p, arg.doubleValue(), locale);
        if (arg.kind() == LFArg::Kind::SignedInteger) return renderFloating(p, static_cast<double>(arg.signedValue()), locale);
        if (arg.kind() == LFArg::Kind::UnsignedInteger) return renderFloating(p, static_cast<double>(arg.unsignedValue()), locale);
        return std::nullopt;
    case PlaceholderKind::Object: {
        QString text;
        switch (arg.kind()) {
        case LFArg::Kind::Text: text = arg.text(); break;
        case LFArg::Kind::SignedInteger: text = locale.toString(static_cast<qlonglong>(arg.signedValue())); break;
        case LFArg::Kind::UnsignedInteger: text = locale.toString(static_cast<qulonglong>(arg.unsignedValue())); break;
        case LFArg::Kind::Floating: text = locale.toString(arg.doubleValue(), 'g', QLocale::FloatingPointShortest); break;
        }
        if (p.precision >= 0 && text.size() > p.precision) text.truncate(p.precision);
        return padText(text, p);
    }
    }
    return std::nullopt;
}

// ---- tables and languages -----------------------------------------------------------------

using Table = QHash<QString, QString>;

// Loads one language's table. Placeholders are checked where a text is used as a format
// (LFv), since only the caller knows whether a text is one.
std::optional<Table> loadTable(const QString& language) {
    QFile file(QStringLiteral(":/l10n/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcL10n, "string table %s is not a JSON object: %s", qPrintable(logSafe(language)), qPrintable(error.errorString()));
        return std::nullopt;
    }
    Table table;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.value().isString()) table.insert(it.key(), it.value().toString());
    }
    return table;
}

struct Tables {
    QHash<QString, std::optional<Table>> byLanguage;
};

const Tables& tables() {
    static const Tables loaded = [] {
        registerL10nResources();
        Tables t;
        for (const QString& language : CoreL10n::supportedLanguages()) {
            // English is the key itself; a table is only read for other languages.
            if (language == QLatin1String("en")) continue;
            t.byLanguage.insert(language, loadTable(language));
        }
        return t;
    }();
    return loaded;
}

struct LanguageState {
    std::mutex mutex;
    std::optional<QString> override;
    std::optional<QString> systemLanguage;
};

LanguageState& state() {
    static LanguageState s;
    return s;
}

bool isSimplifiedChinese(const QString& lowered) {
    return lowered.startsWith(QLatin1String("zh-hans")) || lowered == QLatin1String("zh-cn") ||
           lowered == QLatin1String("zh-sg") || lowered == QLatin1String("zh");
}

bool isEnglish(const QString& lowered) {
    return lowered == QLatin1String("en") || lowered.startsWith(QLatin1String("en-"));
}

}  // namespace

namespace CoreL10n {

const QStringList& supportedLanguages() {
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("zh-Hans")};
    return languages;
}

std::optional<QString> languageOverride() {
    LanguageState& s = state();
    std::lock_guard lock(s.mutex);
    return s.override;
}

void setLanguageOverride(const std::optional<QString>& language) {
    std::optional<QString> stored;
    if (language && supportedLanguages().contains(*language, Qt::CaseSensitive)) stored = *language;
    LanguageState& s = state();
    std::lock_guard lock(s.mutex);
    s.override = stored;
}

QString systemLanguage() {
    LanguageState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.systemLanguage) return *s.systemLanguage;
    }
    const QString resolved = resolve(preferredLanguagesFromEnvironment());
    std::lock_guard lock(s.mutex);
    if (!s.systemLanguage) s.systemLanguage = resolved;  // a concurrent setter wins
    return *s.systemLanguage;
}

void setSystemPreferredLanguages(const QStringList& preferences) {
    const QString resolved = resolve(preferences);
    LanguageState& s = state();
    std::lock_guard lock(s.mutex);
    s.systemLanguage = resolved;
}

QString currentLanguage() {
    if (auto chosen = languageOverride()) return *chosen;
    return systemLanguage();
}

QString resolve(const QStringList& preferences) {
    for (const QString& preference : preferences) {
        const QString lowered = preference.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
        if (isEnglish(lowered)) return QStringLiteral("en");
        if (isSimplifiedChinese(lowered)) return QStringLiteral("zh-Hans");
    }
    return QStringLiteral("en");
}

QString languageTagFromLocaleName(const QString& localeName) {
    QString name = localeName.trimmed();
    qsizetype cut = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) == QLatin1Char('.') || name.at(i) == QLatin1Char('@')) { cut = i; break; }
    }
    if (cut >= 0) name.truncate(cut);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return {};
    const QStringList parts = name.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const QString language = parts.first().toLower();
    const QString region = parts.size() > 1 ? parts.at(1).toUpper() : QString();
    if (language == QLatin1String("zh")) {
        const bool traditional = region == QLatin1String("TW") || region == QLatin1String("HK") ||
                                 region == QLatin1String("MO");
        QString tag = traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
        if (!region.isEmpty()) tag += QLatin1Char('-') + region;
        return tag;
    }
    return region.isEmpty() ? language : language + QLatin1Char('-') + region;
}

QStringList preferredLanguagesFromEnvironment() {
    QStringList result;
    auto add = [&result](const QString& localeName) {
        const QString tag = languageTagFromLocaleName(localeName);
        if (!tag.isEmpty() && !result.contains(tag)) result.append(tag);
    };
    // LANGUAGE is a colon-separated priority list and only counts when a locale is set at all.
    const QString lcAll = qEnvironmentVariable("LC_ALL");
    const QString lcMessages = qEnvironmentVariable("LC_MESSAGES");
    const QString lang = qEnvironmentVariable("LANG");
    const QString effective = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    if (!languageTagFromLocaleName(effective).isEmpty()) {
        for (const QString& item : qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            add(item);
    }
    add(effective);
    return result;
}

namespace {
QMutex missesLock;
QSet<QString> misses;
}  // namespace

QStringList missedKeys() {
    const QMutexLocker locker(&missesLock);
    QStringList out(misses.begin(), misses.end());
    out.sort();
    return out;
}

void clearMissedKeys() {
    const QMutexLocker locker(&missesLock);
    misses.clear();
}

QString string(const QString& englishKey, const QString& language) {
    const Tables& t = tables();
    const auto found = t.byLanguage.constFind(language);
    if (found == t.byLanguage.constEnd() || !found->has_value()) return englishKey;
    const auto it = (*found)->constFind(englishKey);
    if (it == (*found)->constEnd()) {
        const QMutexLocker locker(&missesLock);
        misses.insert(englishKey);
        return englishKey;
    }
    return *it;
}

QString string(const QString& englishKey) {
    return string(englishKey, currentLanguage());
}

bool placeholdersMatch(const QString& format, const QString& translation) {
    const auto a = signatureOf(format);
    const auto b = signatureOf(translation);
    return a && b && *a == *b;
}

QString format(const QString& text, std::span<const LFArg> args, const QString& language) {
    const auto pieces = parseFormat(text);
    if (!pieces) {
        qCWarning(lcL10n, "malformed format \"%s\" shown as written", qPrintable(logSafe(text)));
        return text;
    }
    const QLocale locale = localeFor(language);
    const LFArg* argv = args.data();
    const int argc = static_cast<int>(args.size());
    QString out;
    for (const FormatPiece& piece : *pieces) {
        if (!piece.isPlaceholder) {
            out += piece.literal;
            continue;
        }
        const Placeholder& p = piece.placeholder;
        std::optional<QString> rendered;
        if (p.position >= 1 && p.position <= argc) rendered = render(p, argv[p.position - 1], locale);
        if (!rendered) {
            qCWarning(lcL10n, "argument %d of \"%s\" is missing or of the wrong kind", p.position, qPrintable(logSafe(text)));
            rendered = text.mid(p.start, p.length);
        }
        out += *rendered;
    }
    return out;
}

QString formatTranslated(const QString& englishFormat, const QString& translation, std::span<const LFArg> args,
                         const QString& language) {
    if (translation == englishFormat || placeholdersMatch(englishFormat, translation))
        return format(translation, args, language);
    // A translation that asks for other arguments than the English format would show wrong or
    // missing values.
    qCWarning(lcL10n, "%s translation of \"%s\" has other placeholders than its key; using English",
              qPrintable(logSafe(language)), qPrintable(logSafe(englishFormat)));
    return format(englishFormat, args, language);
}

}  // namespace CoreL10n

QString L(const QString& englishKey) {
    return CoreL10n::string(englishKey);
}

QString LFv(const QString& englishFormat, std::span<const LFArg> args) {
    const QString language = CoreL10n::currentLanguage();
    return CoreL10n::formatTranslated(englishFormat, CoreL10n::string(englishFormat, language), args, language);
}

}  // namespace qv
