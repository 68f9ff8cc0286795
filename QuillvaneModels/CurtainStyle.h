#pragma once

// Looks of the desktop curtain (CurtainStyle, its picker form CurtainStyleKind, the studio
// gradient presets StudioBackdrop) and the auto-redaction mode of a profile.

#include "QuillvaneModels/Json.h"

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

// The case of a CurtainStyle without its payload. Not stored.
enum class CurtainStyleKind { syncedWallpaper, frostedWallpaper, studioGradient, solidColor };

namespace CurtainStyleKinds {
// Picker order (note: studioGradient before solidColor).
inline constexpr std::array<CurtainStyleKind, 4> allCases = {
    CurtainStyleKind::syncedWallpaper, CurtainStyleKind::frostedWallpaper, CurtainStyleKind::studioGradient,
    CurtainStyleKind::solidColor};
QString rawValue(CurtainStyleKind k);  // also the id
std::optional<CurtainStyleKind> fromRawValue(const QString& raw);
QString displayName(CurtainStyleKind k);  // localised at each call
}  // namespace CurtainStyleKinds

enum class StudioBackdrop { deepSpace, hazeBlue, warmSand, nightGreen };

namespace StudioBackdrops {
inline constexpr std::array<StudioBackdrop, 4> allCases = {StudioBackdrop::deepSpace, StudioBackdrop::hazeBlue,
                                                           StudioBackdrop::warmSand, StudioBackdrop::nightGreen};
struct Colors {
    QString top;     // upper edge, "#RRGGBB"
    QString bottom;  // lower edge
    friend bool operator==(const Colors&, const Colors&) = default;
};
QString rawValue(StudioBackdrop b);  // also the id and the stored preset id
std::optional<StudioBackdrop> fromRawValue(const QString& raw);  // exact, case-sensitive
StudioBackdrop fromPresetID(const QString& presetID);           // never fails: unknown gives deepSpace
QString displayName(StudioBackdrop b);
Colors colors(StudioBackdrop b);
}  // namespace StudioBackdrops

class CurtainStyle {
public:
    struct SyncedWallpaper {
        friend bool operator==(const SyncedWallpaper&, const SyncedWallpaper&) = default;
    };
    struct FrostedWallpaper {
        friend bool operator==(const FrostedWallpaper&, const FrostedWallpaper&) = default;
    };
    struct SolidColor {
        QString hex;  // "#RRGGBB", not checked here
        friend bool operator==(const SolidColor&, const SolidColor&) = default;
    };
    struct StudioGradient {
        QString presetID;  // a StudioBackdrop raw value, not checked here
        friend bool operator==(const StudioGradient&, const StudioGradient&) = default;
    };
    using Value = std::variant<SyncedWallpaper, FrostedWallpaper, SolidColor, StudioGradient>;

    CurtainStyle() = default;  // syncedWallpaper
    // From one case (or a Value).
    template <class T>
        requires(std::is_constructible_v<Value, T &&> && !std::is_same_v<std::remove_cvref_t<T>, CurtainStyle>)
    CurtainStyle(T&& v) : m_value(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

    static CurtainStyle syncedWallpaper() { return SyncedWallpaper{}; }
    static CurtainStyle frostedWallpaper() { return FrostedWallpaper{}; }
    static CurtainStyle solidColor(const QString& hex) { return SolidColor{hex}; }
    static CurtainStyle studioGradient(const QString& presetID) { return StudioGradient{presetID}; }

    const Value& value() const { return m_value; }
    CurtainStyleKind kind() const;
    // The payload of the case, when the style is of that case.
    std::optional<QString> hex() const;
    std::optional<QString> presetID() const;

    // {"<case>": {payload}}; exactly one case key, other keys not counted.
    static json::Result<CurtainStyle> decode(const QJsonValue& v, const QString& path = {});
    QJsonValue encode() const;

    friend bool operator==(const CurtainStyle&, const CurtainStyle&) = default;

private:
    Value m_value;
};
std::size_t hashValue(const CurtainStyle& s);

enum class AutoRedactionMode { off, onDemand, liveGuard };

namespace AutoRedactionModes {
inline constexpr std::array<AutoRedactionMode, 3> allCases = {AutoRedactionMode::off, AutoRedactionMode::onDemand,
                                                              AutoRedactionMode::liveGuard};
QString rawValue(AutoRedactionMode m);  // also the id and the stored form
std::optional<AutoRedactionMode> fromRawValue(const QString& raw);
QString displayName(AutoRedactionMode m);
json::Result<AutoRedactionMode> decode(const QJsonValue& v, const QString& path = {});
}  // namespace AutoRedactionModes

}  // namespace qv

template <> struct std::hash<qv::CurtainStyle> {
    std::size_t operator()(const qv::CurtainStyle& s) const noexcept { return qv::hashValue(s); }
};
