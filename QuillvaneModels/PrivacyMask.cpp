#include "QuillvaneModels/PrivacyMask.h"

#include "QuillvaneModels/L10n.h"

#include <QHash>

namespace qv {

namespace MaskSources {
QString rawValue(MaskSource s) {
    return s == MaskSource::manual ? QStringLiteral("manual") : QStringLiteral("autoOCR");
}

std::optional<MaskSource> fromRawValue(const QString& raw) {
    if (raw == QLatin1String("manual")) return MaskSource::manual;
    if (raw == QLatin1String("autoOCR")) return MaskSource::autoOCR;
    return std::nullopt;
}
}  // namespace MaskSources

namespace RedactionStyles {
QString rawValue(RedactionStyle s) {
    switch (s) {
    case RedactionStyle::frostedBlur: return QStringLiteral("frostedBlur");
    case RedactionStyle::heavyPixelate: return QStringLiteral("heavyPixelate");
    case RedactionStyle::solidRedaction: return QStringLiteral("solidRedaction");
    }
    return {};
}

std::optional<RedactionStyle> fromRawValue(const QString& raw) {
    for (RedactionStyle s : allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

QString displayName(RedactionStyle s) {
    switch (s) {
    case RedactionStyle::frostedBlur: return L(QStringLiteral("Frosted glass"));
    case RedactionStyle::heavyPixelate: return L(QStringLiteral("Heavy mosaic"));
    case RedactionStyle::solidRedaction: return L(QStringLiteral("Solid block"));
    }
    return {};
}

QString symbolName(RedactionStyle s) {
    switch (s) {
    case RedactionStyle::frostedBlur: return QStringLiteral("drop.halffull");
    case RedactionStyle::heavyPixelate: return QStringLiteral("square.grid.3x3.fill");
    case RedactionStyle::solidRedaction: return QStringLiteral("rectangle.fill");
    }
    return {};
}

json::Result<RedactionStyle> decode(const QJsonValue& v, const QString& path) {
    auto s = json::toString(v, path);
    if (!s) return s.error();
    if (auto r = fromRawValue(s.value())) return *r;
    return json::Error{json::Error::Kind::dataCorrupted, path,
                       QStringLiteral("Expected a mask style, found an unknown name.")};
}
}  // namespace RedactionStyles

namespace {
json::Result<MaskSource> decodeSource(const QJsonValue& v, const QString& path) {
    auto s = json::toString(v, path);
    if (!s) return s.error();
    if (auto r = MaskSources::fromRawValue(s.value())) return *r;
    return json::Error{json::Error::Kind::dataCorrupted, path,
                       QStringLiteral("Expected a mask source, found an unknown name.")};
}

json::Result<SensitiveCategory> decodeCategory(const QJsonValue& v, const QString& path) {
    auto s = json::toString(v, path);
    if (!s) return s.error();
    if (auto r = SensitiveCategories::fromRawValue(s.value())) return *r;
    return json::Error{json::Error::Kind::dataCorrupted, path,
                       QStringLiteral("Expected a detection category, found an unknown name.")};
}
}  // namespace

json::Result<MaskAnchor> MaskAnchor::decode(const QJsonValue& v, const QString& path) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    static const QStringList cases = {QStringLiteral("screenFixed"), QStringLiteral("windowPinned")};
    auto c = json::singleCase(object.value(), cases, path);
    if (!c) return c.error();
    const auto& [name, payload] = c.value();
    const QString p = json::childPath(path, name);
    if (name == cases[0]) {
        auto rect = json::required(payload, QStringLiteral("rect"), p, json::toRect);
        if (!rect) return rect.error();
        return screenFixed(rect.value());
    }
    auto windowID = json::required(payload, QStringLiteral("windowID"), p, json::toUInt32);
    if (!windowID) return windowID.error();
    auto ownerPID = json::required(payload, QStringLiteral("ownerPID"), p, json::toInt32);
    if (!ownerPID) return ownerPID.error();
    auto rect = json::required(payload, QStringLiteral("relativeRect"), p, json::toRect);
    if (!rect) return rect.error();
    return windowPinned(windowID.value(), ownerPID.value(), rect.value());
}

QJsonValue MaskAnchor::encode() const {
    if (const ScreenFixed* s = asScreenFixed())
        return QJsonObject{{QStringLiteral("screenFixed"), QJsonObject{{QStringLiteral("rect"), json::fromRect(s->rect)}}}};
    const WindowPinned* w = asWindowPinned();
    return QJsonObject{{QStringLiteral("windowPinned"),
                        QJsonObject{{QStringLiteral("windowID"), static_cast<qint64>(w->windowID)},
                                    {QStringLiteral("ownerPID"), static_cast<qint64>(w->ownerPID)},
                                    {QStringLiteral("relativeRect"), json::fromRect(w->relativeRect)}}}};
}

std::size_t hashValue(const MaskAnchor& a) {
    std::size_t h = a.value().index();
    if (const auto* w = a.asWindowPinned()) {
        detail::hashCombine(h, w->windowID);
        detail::hashCombine(h, static_cast<std::size_t>(static_cast<std::uint32_t>(w->ownerPID)));
        detail::hashCombine(h, hashValue(w->relativeRect));
    } else {
        detail::hashCombine(h, hashValue(a.asScreenFixed()->rect));
    }
    return h;
}

json::Result<PrivacyMask> PrivacyMask::decode(const QJsonValue& v, const QString& path) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    PrivacyMask m;
    auto id = json::required(o, QStringLiteral("id"), path, json::toUuid);
    if (!id) return id.error();
    auto source = json::required(o, QStringLiteral("source"), path, decodeSource);
    if (!source) return source.error();
    auto anchor = json::required(o, QStringLiteral("anchor"), path, MaskAnchor::decode);
    if (!anchor) return anchor.error();
    auto style = json::required(o, QStringLiteral("style"), path, RedactionStyles::decode);
    if (!style) return style.error();
    auto category = json::optional(o, QStringLiteral("category"), path, std::optional<SensitiveCategory>(),
                                   [](const QJsonValue& v, const QString& p) -> json::Result<std::optional<SensitiveCategory>> {
                                       auto c = decodeCategory(v, p);
                                       if (!c) return c.error();
                                       return std::optional(c.value());
                                   });
    if (!category) return category.error();
    auto fingerprint = json::optional(o, QStringLiteral("fingerprint"), path, std::optional<QString>(),
                                      [](const QJsonValue& v, const QString& p) -> json::Result<std::optional<QString>> {
                                          auto s = json::toString(v, p);
                                          if (!s) return s.error();
                                          return std::optional(s.value());
                                      });
    if (!fingerprint) return fingerprint.error();
    m.id = id.value();
    m.source = source.value();
    m.anchor = anchor.value();
    m.style = style.value();
    m.category = category.value();
    m.fingerprint = fingerprint.value();
    return m;
}

QJsonObject PrivacyMask::encode() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::fromUuid(id));
    o.insert(QStringLiteral("source"), MaskSources::rawValue(source));
    o.insert(QStringLiteral("anchor"), anchor.encode());
    o.insert(QStringLiteral("style"), RedactionStyles::rawValue(style));
    if (category) o.insert(QStringLiteral("category"), SensitiveCategories::rawValue(*category));
    if (fingerprint) o.insert(QStringLiteral("fingerprint"), *fingerprint);
    return o;
}

std::size_t hashValue(const PrivacyMask& m) {
    std::size_t h = qHash(m.id);
    detail::hashCombine(h, static_cast<std::size_t>(m.source));
    detail::hashCombine(h, hashValue(m.anchor));
    detail::hashCombine(h, static_cast<std::size_t>(m.style));
    detail::hashCombine(h, m.category ? static_cast<std::size_t>(*m.category) + 1 : 0);
    detail::hashCombine(h, m.fingerprint ? qHash(*m.fingerprint) + 1 : 0);
    return h;
}

}  // namespace qv
