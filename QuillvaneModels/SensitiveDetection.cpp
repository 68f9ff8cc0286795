#include "QuillvaneModels/SensitiveDetection.h"

#include "QuillvaneModels/L10n.h"
#include "QuillvaneModels/TextRules.h"

#include <algorithm>

#include <QHash>

namespace qv {

namespace SensitiveCategories {
QString rawValue(SensitiveCategory c) {
    switch (c) {
    case SensitiveCategory::apiKey: return QStringLiteral("apiKey");
    case SensitiveCategory::highEntropySecret: return QStringLiteral("highEntropySecret");
    case SensitiveCategory::secretToken: return QStringLiteral("secretToken");
    case SensitiveCategory::email: return QStringLiteral("email");
    case SensitiveCategory::phone: return QStringLiteral("phone");
    case SensitiveCategory::cardOrID: return QStringLiteral("cardOrID");
    case SensitiveCategory::otpCode: return QStringLiteral("otpCode");
    case SensitiveCategory::ipAddress: return QStringLiteral("ipAddress");
    case SensitiveCategory::customKeyword: return QStringLiteral("customKeyword");
    }
    return {};
}

std::optional<SensitiveCategory> fromRawValue(const QString& raw) {
    for (SensitiveCategory c : allCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

QString displayName(SensitiveCategory c) {
    switch (c) {
    case SensitiveCategory::apiKey: return L(QStringLiteral("API keys & cloud credentials"));
    case SensitiveCategory::highEntropySecret: return L(QStringLiteral("Secrets in .env / KEY=value lines"));
    case SensitiveCategory::secretToken: return L(QStringLiteral("JWT & Bearer tokens"));
    case SensitiveCategory::email: return L(QStringLiteral("Email addresses"));
    case SensitiveCategory::phone: return L(QStringLiteral("Phone numbers"));
    case SensitiveCategory::cardOrID: return L(QStringLiteral("ID & bank card numbers"));
    case SensitiveCategory::otpCode: return L(QStringLiteral("Verification codes"));
    case SensitiveCategory::ipAddress: return L(QStringLiteral("IPv4 addresses"));
    case SensitiveCategory::customKeyword: return L(QStringLiteral("Custom keywords"));
    }
    return {};
}

QString shortLabel(SensitiveCategory c) {
    switch (c) {
    case SensitiveCategory::apiKey: return L(QStringLiteral("API key"));
    case SensitiveCategory::highEntropySecret: return L(QStringLiteral("Secret"));
    case SensitiveCategory::secretToken: return L(QStringLiteral("Token"));
    case SensitiveCategory::email: return L(QStringLiteral("Email"));
    case SensitiveCategory::phone: return L(QStringLiteral("Phone"));
    case SensitiveCategory::cardOrID: return L(QStringLiteral("ID / card"));
    case SensitiveCategory::otpCode: return L(QStringLiteral("Code"));
    case SensitiveCategory::ipAddress: return L(QStringLiteral("IP"));
    case SensitiveCategory::customKeyword: return L(QStringLiteral("Keyword"));
    }
    return {};
}
}  // namespace SensitiveCategories

const SensitiveCategorySet& SensitiveDetectionConfig::defaultCategories() {
    static const SensitiveCategorySet set = [] {
        SensitiveCategorySet s(SensitiveCategories::allCases.begin(), SensitiveCategories::allCases.end());
        s.erase(SensitiveCategory::ipAddress);
        return s;
    }();
    return set;
}

QStringList SensitiveDetectionConfig::parseKeywords(const QString& text) {
    QStringList pieces;
    QString current;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u',' || u == u'\uFF0C' || u == u';' || u == u'\uFF1B' || u == u'\n') {
            pieces.append(current);
            current.clear();
        } else {
            current.append(ch);
        }
    }
    pieces.append(current);

    QStringList kept;
    QStringList keptLower;
    for (const QString& piece : pieces) {
        const QString t = TextRules::trimmed(piece);
        if (TextRules::graphemeCount(t) < 2) continue;
        const QString lower = TextRules::lowercased(t);
        if (keptLower.contains(lower)) continue;
        kept.append(t);
        keptLower.append(lower);
    }
    return kept;
}

json::Result<SensitiveDetectionConfig> SensitiveDetectionConfig::decode(const QJsonValue& v, const QString& path) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    SensitiveDetectionConfig c;

    const QString categoriesKey = QStringLiteral("enabledCategories");
    if (!json::isAbsent(o, categoriesKey)) {
        auto names = json::toStringArray(o.value(categoriesKey), json::childPath(path, categoriesKey));
        if (!names) return names.error();
        c.enabledCategories.clear();
        for (const QString& name : names.value())
            if (auto cat = SensitiveCategories::fromRawValue(name)) c.enabledCategories.insert(*cat);
    }
    auto keywords = json::optional(o, QStringLiteral("customKeywords"), path, QStringList(), json::toStringArray);
    if (!keywords) return keywords.error();
    c.customKeywords = keywords.value();
    auto threshold = json::optional(o, QStringLiteral("minimumEntropyThreshold"), path, 3.6, json::toDouble);
    if (!threshold) return threshold.error();
    c.minimumEntropyThreshold = threshold.value();
    return c;
}

QJsonObject SensitiveDetectionConfig::encode() const {
    QStringList names;
    for (SensitiveCategory cat : enabledCategories) names.append(SensitiveCategories::rawValue(cat));
    std::sort(names.begin(), names.end());  // ASCII names: code-unit order is byte order
    QJsonObject o;
    o.insert(QStringLiteral("enabledCategories"), json::fromStringList(names));
    o.insert(QStringLiteral("customKeywords"), json::fromStringList(customKeywords));
    o.insert(QStringLiteral("minimumEntropyThreshold"), minimumEntropyThreshold);
    return o;
}

std::size_t hashValue(const SensitiveDetectionConfig& c) {
    std::size_t h = 0;
    for (SensitiveCategory cat : c.enabledCategories)  // ordered set: independent of insertion order
        detail::hashCombine(h, static_cast<std::size_t>(cat) + 1);
    detail::hashCombine(h, static_cast<std::size_t>(c.customKeywords.size()));
    for (const QString& k : c.customKeywords) detail::hashCombine(h, qHash(k));
    for (const QString& f : c.ignoredFingerprints) detail::hashCombine(h, qHash(f));
    detail::hashCombine(h, detail::hashDouble(c.minimumEntropyThreshold));
    return h;
}

std::size_t hashValue(const SensitiveHit& hit) {
    std::size_t h = static_cast<std::size_t>(hit.category);
    detail::hashCombine(h, qHash(hit.fingerprint));
    detail::hashCombine(h, hit.displayID);
    detail::hashCombine(h, hashValue(hit.screenRect));
    detail::hashCombine(h, detail::hashDouble(hit.confidence));
    return h;
}

}  // namespace qv
