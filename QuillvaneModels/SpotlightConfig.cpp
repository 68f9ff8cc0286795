#include "QuillvaneModels/SpotlightConfig.h"

namespace qv {

json::Result<SpotlightConfig> SpotlightConfig::decode(const QJsonValue& v, const QString& path) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    const SpotlightConfig d;
    SpotlightConfig c;
    auto radius = json::optional(o, QStringLiteral("radius"), path, d.radius, json::toDouble);
    if (!radius) return radius.error();
    auto dim = json::optional(o, QStringLiteral("dimOpacity"), path, d.dimOpacity, json::toDouble);
    if (!dim) return dim.error();
    auto hold = json::optional(o, QStringLiteral("holdToActivate"), path, d.holdToActivate, json::toBool);
    if (!hold) return hold.error();
    auto modifiersOnly =
        json::optional(o, QStringLiteral("keystrokeModifiersOnly"), path, d.keystrokeModifiersOnly, json::toBool);
    if (!modifiersOnly) return modifiersOnly.error();
    auto ripple = json::optional(o, QStringLiteral("rippleSize"), path, d.rippleSize, json::toDouble);
    if (!ripple) return ripple.error();
    c.radius = radius.value();
    c.dimOpacity = dim.value();
    c.holdToActivate = hold.value();
    c.keystrokeModifiersOnly = modifiersOnly.value();
    c.rippleSize = ripple.value();
    return c;
}

QJsonObject SpotlightConfig::encode() const {
    return QJsonObject{{QStringLiteral("radius"), radius},
                       {QStringLiteral("dimOpacity"), dimOpacity},
                       {QStringLiteral("holdToActivate"), holdToActivate},
                       {QStringLiteral("keystrokeModifiersOnly"), keystrokeModifiersOnly},
                       {QStringLiteral("rippleSize"), rippleSize}};
}

std::size_t hashValue(const SpotlightConfig& c) {
    std::size_t h = detail::hashDouble(c.radius);
    detail::hashCombine(h, detail::hashDouble(c.dimOpacity));
    detail::hashCombine(h, c.holdToActivate);
    detail::hashCombine(h, c.keystrokeModifiersOnly);
    detail::hashCombine(h, detail::hashDouble(c.rippleSize));
    return h;
}

}  // namespace qv
