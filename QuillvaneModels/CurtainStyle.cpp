#include "QuillvaneModels/CurtainStyle.h"

#include "QuillvaneModels/L10n.h"

#include <QHash>

namespace qv {

namespace CurtainStyleKinds {
QString rawValue(CurtainStyleKind k) {
    switch (k) {
    case CurtainStyleKind::syncedWallpaper: return QStringLiteral("syncedWallpaper");
    case CurtainStyleKind::frostedWallpaper: return QStringLiteral("frostedWallpaper");
    case CurtainStyleKind::studioGradient: return QStringLiteral("studioGradient");
    case CurtainStyleKind::solidColor: return QStringLiteral("solidColor");
    }
    return {};
}

std::optional<CurtainStyleKind> fromRawValue(const QString& raw) {
    for (CurtainStyleKind k : allCases)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

QString displayName(CurtainStyleKind k) {
    switch (k) {
    case CurtainStyleKind::syncedWallpaper: return L(QStringLiteral("Current wallpaper"));
    case CurtainStyleKind::frostedWallpaper: return L(QStringLiteral("Frosted wallpaper"));
    case CurtainStyleKind::studioGradient: return L(QStringLiteral("Studio backdrop"));
    case CurtainStyleKind::solidColor: return L(QStringLiteral("Solid color"));
    }
    return {};
}
}  // namespace CurtainStyleKinds

namespace StudioBackdrops {
QString rawValue(StudioBackdrop b) {
    switch (b) {
    case StudioBackdrop::deepSpace: return QStringLiteral("deepSpace");
    case StudioBackdrop::hazeBlue: return QStringLiteral("hazeBlue");
    case StudioBackdrop::warmSand: return QStringLiteral("warmSand");
    case StudioBackdrop::nightGreen: return QStringLiteral("nightGreen");
    }
    return {};
}

std::optional<StudioBackdrop> fromRawValue(const QString& raw) {
    for (StudioBackdrop b : allCases)
        if (rawValue(b) == raw) return b;
    return std::nullopt;
}

StudioBackdrop fromPresetID(const QString& presetID) {
    return fromRawValue(presetID).value_or(StudioBackdrop::deepSpace);
}

QString displayName(StudioBackdrop b) {
    switch (b) {
    case StudioBackdrop::deepSpace: return L(QStringLiteral("Deep space gray"));
    case StudioBackdrop::hazeBlue: return L(QStringLiteral("Haze blue"));
    case StudioBackdrop::warmSand: return L(QStringLiteral("Warm sand"));
    case StudioBackdrop::nightGreen: return L(QStringLiteral("Night green"));
    }
    return {};
}

Colors colors(StudioBackdrop b) {
    switch (b) {
    case StudioBackdrop::deepSpace: return {QStringLiteral("#2B2F3A"), QStringLiteral("#0E1016")};
    case StudioBackdrop::hazeBlue: return {QStringLiteral("#7C93B5"), QStringLiteral("#34465F")};
    case StudioBackdrop::warmSand: return {QStringLiteral("#F1E6D6"), QStringLiteral("#C9B597")};
    case StudioBackdrop::nightGreen: return {QStringLiteral("#1F4A40"), QStringLiteral("#0A1A17")};
    }
    return {};
}
}  // namespace StudioBackdrops

CurtainStyleKind CurtainStyle::kind() const {
    switch (m_value.index()) {
    case 0: return CurtainStyleKind::syncedWallpaper;
    case 1: return CurtainStyleKind::frostedWallpaper;
    case 2: return CurtainStyleKind::solidColor;
    default: return CurtainStyleKind::studioGradient;
    }
}

std::optional<QString> CurtainStyle::hex() const {
    if (auto* s = std::get_if<SolidColor>(&m_value)) return s->hex;
    return std::nullopt;
}

std::optional<QString> CurtainStyle::presetID() const {
    if (auto* s = std::get_if<StudioGradient>(&m_value)) return s->presetID;
    return std::nullopt;
}

json::Result<CurtainStyle> CurtainStyle::decode(const QJsonValue& v, const QString& path) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    static const QStringList cases = {QStringLiteral("syncedWallpaper"), QStringLiteral("frostedWallpaper"),
                                      QStringLiteral("solidColor"), QStringLiteral("studioGradient")};
    auto c = json::singleCase(object.value(), cases, path);
    if (!c) return c.error();
    const auto& [name, payload] = c.value();
    const QString payloadPath = json::childPath(path, name);
    if (name == cases[0]) return syncedWallpaper();
    if (name == cases[1]) return frostedWallpaper();
    if (name == cases[2]) {
        auto hex = json::required(payload, QStringLiteral("hex"), payloadPath, json::toString);
        if (!hex) return hex.error();
        return solidColor(hex.value());
    }
    auto preset = json::required(payload, QStringLiteral("presetID"), payloadPath, json::toString);
    if (!preset) return preset.error();
    return studioGradient(preset.value());
}

QJsonValue CurtainStyle::encode() const {
    QJsonObject payload;
    if (auto h = hex()) payload.insert(QStringLiteral("hex"), *h);
    if (auto p = presetID()) payload.insert(QStringLiteral("presetID"), *p);
    QString key;
    switch (m_value.index()) {
    case 0: key = QStringLiteral("syncedWallpaper"); break;
    case 1: key = QStringLiteral("frostedWallpaper"); break;
    case 2: key = QStringLiteral("solidColor"); break;
    default: key = QStringLiteral("studioGradient"); break;
    }
    return QJsonObject{{key, payload}};
}

std::size_t hashValue(const CurtainStyle& s) {
    std::size_t h = s.value().index();
    detail::hashCombine(h, qHash(s.hex().value_or(s.presetID().value_or(QString()))));
    return h;
}

namespace AutoRedactionModes {
QString rawValue(AutoRedactionMode m) {
    switch (m) {
    case AutoRedactionMode::off: return QStringLiteral("off");
    case AutoRedactionMode::onDemand: return QStringLiteral("onDemand");
    case AutoRedactionMode::liveGuard: return QStringLiteral("liveGuard");
    }
    return {};
}

std::optional<AutoRedactionMode> fromRawValue(const QString& raw) {
    for (AutoRedactionMode m : allCases)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

QString displayName(AutoRedactionMode m) {
    switch (m) {
    case AutoRedactionMode::off: return L(QStringLiteral("Off"));
    case AutoRedactionMode::onDemand: return L(QStringLiteral("On demand"));
    case AutoRedactionMode::liveGuard: return L(QStringLiteral("Live guard"));
    }
    return {};
}

json::Result<AutoRedactionMode> decode(const QJsonValue& v, const QString& path) {
    auto s = json::toString(v, path);
    if (!s) return s.error();
    if (auto m = fromRawValue(s.value())) return *m;
    return json::Error{json::Error::Kind::dataCorrupted, path,
                       QStringLiteral("Expected an auto-redaction mode, found an unknown name.")};
}
}  // namespace AutoRedactionModes

}  // namespace qv
