#include "QuillvaneModels/SensitiveDetection.h"

#include "QuillvaneModels/TextRules.h"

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
