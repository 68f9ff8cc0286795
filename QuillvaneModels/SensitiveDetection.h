#pragma once

// What auto-redaction looks for (SensitiveCategory, SensitiveDetectionConfig) and what it
// found (SensitiveHit).

#include "QuillvaneModels/Geometry.h"
#include "QuillvaneModels/Json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace qv {

enum class SensitiveCategory {
    apiKey,
    highEntropySecret,
    secretToken,
    email,
    phone,
    cardOrID,
    otpCode,
    ipAddress,
    customKeyword,
};

namespace SensitiveCategories {
// Every case, in declaration order.
inline constexpr std::array<SensitiveCategory, 9> allCases = {
    SensitiveCategory::apiKey,   SensitiveCategory::highEntropySecret, SensitiveCategory::secretToken,
    SensitiveCategory::email,    SensitiveCategory::phone,             SensitiveCategory::cardOrID,
    SensitiveCategory::otpCode,  SensitiveCategory::ipAddress,         SensitiveCategory::customKeyword,
};
// The raw value (equal to the case name); also the category's identity.
QString rawValue(SensitiveCategory c);
// Exact, case-sensitive.
std::optional<SensitiveCategory> fromRawValue(const QString& raw);
// The long title beside the category's switch, localised at each call.
QString displayName(SensitiveCategory c);
// The label an automatic mask shows in the solid style, localised at each call.
QString shortLabel(SensitiveCategory c);
}  // namespace SensitiveCategories

using SensitiveCategorySet = std::set<SensitiveCategory>;

struct SensitiveDetectionConfig {
    SensitiveCategorySet enabledCategories = defaultCategories();
    QStringList customKeywords;
    std::set<QString> ignoredFingerprints;  // never stored
    double minimumEntropyThreshold = 3.6;

    // Every category except ipAddress.
    static const SensitiveCategorySet& defaultCategories();

    // Splits the keyword text the user typed at , ， ; ； and line feeds, trims each piece,
    // keeps pieces of at least two user-perceived characters and drops case-insensitive repeats.
    static QStringList parseKeywords(const QString& text);

    // Every key optional (absent or null gives the default). Unknown category names are dropped;
    // a value of the wrong type fails. ignoredFingerprints is neither read nor written.
    static json::Result<SensitiveDetectionConfig> decode(const QJsonValue& v, const QString& path = {});
    // "enabledCategories" in ascending order of raw value, "customKeywords", "minimumEntropyThreshold".
    QJsonObject encode() const;

    friend bool operator==(const SensitiveDetectionConfig&, const SensitiveDetectionConfig&) = default;
};
std::size_t hashValue(const SensitiveDetectionConfig& c);

struct SensitiveHit {
    SensitiveCategory category = SensitiveCategory::apiKey;
    QString fingerprint;
    std::uint32_t displayID = 0;
    Rect screenRect;  // global screen coordinates, origin bottom-left of the primary display
    float confidence = 0;

    friend bool operator==(const SensitiveHit&, const SensitiveHit&) = default;
};
std::size_t hashValue(const SensitiveHit& h);

}  // namespace qv

template <> struct std::hash<qv::SensitiveDetectionConfig> {
    std::size_t operator()(const qv::SensitiveDetectionConfig& c) const noexcept { return qv::hashValue(c); }
};
template <> struct std::hash<qv::SensitiveHit> {
    std::size_t operator()(const qv::SensitiveHit& h) const noexcept { return qv::hashValue(h); }
};
