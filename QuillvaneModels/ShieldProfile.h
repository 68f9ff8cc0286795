#pragma once

// A shield profile: one named set of shield steps, and the three built-in profiles.

#include "QuillvaneModels/CurtainStyle.h"
#include "QuillvaneModels/Json.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cstddef>
#include <optional>

namespace qv {

enum class BuiltInProfile { meeting, devScreencast, clientDemo };

struct ShieldProfile {
    QUuid id;
    std::optional<BuiltInProfile> builtIn;  // absent for the user's own profiles
    QString name;                           // a built-in stores its English title
    QString iconSymbol = QStringLiteral("shield.lefthalf.filled");
    bool curtainEnabled = true;
    CurtainStyle curtainStyle;
    bool hideApps = true;
    QStringList hiddenAppBundleIDs;  // in the user's order
    bool triggerFocusShortcut = true;
    bool notificationCornerBlockerEnabled = false;
    AutoRedactionMode autoRedactionMode = AutoRedactionMode::onDemand;
    bool showGhostNotesOnStart = false;
    bool enableClickRipple = false;
    bool enableKeystrokeHUD = false;

    // The name to show: a built-in's localised title (the stored name is not looked at), else
    // the stored name.
    QString displayName() const;

    // `id` is required; other keys fall back when absent or null. A present value that cannot
    // be read fails the profile, except `curtainStyle` and `autoRedactionMode`, which fall back
    // (recorded in `replaced`).
    static json::Result<ShieldProfile> decode(const QJsonValue& v, const QString& path = {},
                                              json::Replacements* replaced = nullptr);
    // All fields; `builtIn` only when present.
    QJsonObject encode() const;

    friend bool operator==(const ShieldProfile&, const ShieldProfile&) = default;
};
std::size_t hashValue(const ShieldProfile& p);

namespace BuiltInProfiles {
inline constexpr std::array<BuiltInProfile, 3> allCases = {BuiltInProfile::meeting, BuiltInProfile::devScreencast,
                                                           BuiltInProfile::clientDemo};
QString rawValue(BuiltInProfile b);
std::optional<BuiltInProfile> fromRawValue(const QString& raw);  // exact, case-sensitive
QUuid id(BuiltInProfile b);                                      // fixed
QString displayName(BuiltInProfile b);                           // localised at each call
QString englishTitle(BuiltInProfile b);                          // the stored name of the preset
QString iconSymbol(BuiltInProfile b);
// A new preset profile of the kind, every call.
ShieldProfile defaultProfile(BuiltInProfile b);
}  // namespace BuiltInProfiles

}  // namespace qv

template <> struct std::hash<qv::ShieldProfile> {
    std::size_t operator()(const qv::ShieldProfile& p) const noexcept { return qv::hashValue(p); }
};
