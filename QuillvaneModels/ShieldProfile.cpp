#include "QuillvaneModels/ShieldProfile.h"

#include "QuillvaneModels/ChatAppCatalog.h"
#include "QuillvaneModels/L10n.h"

#include <QHash>

namespace qv {

namespace BuiltInProfiles {
QString rawValue(BuiltInProfile b) {
    switch (b) {
    case BuiltInProfile::meeting: return QStringLiteral("meeting");
    case BuiltInProfile::devScreencast: return QStringLiteral("devScreencast");
    case BuiltInProfile::clientDemo: return QStringLiteral("clientDemo");
    }
    return {};
}

std::optional<BuiltInProfile> fromRawValue(const QString& raw) {
    for (BuiltInProfile b : allCases)
        if (rawValue(b) == raw) return b;
    return std::nullopt;
}

QUuid id(BuiltInProfile b) {
    switch (b) {
    case BuiltInProfile::meeting: return QUuid(QStringLiteral("9E4D7000-0000-4000-8000-000000000001"));
    case BuiltInProfile::devScreencast: return QUuid(QStringLiteral("9E4D7000-0000-4000-8000-000000000002"));
    case BuiltInProfile::clientDemo: return QUuid(QStringLiteral("9E4D7000-0000-4000-8000-000000000003"));
    }
    return {};
}

QString englishTitle(BuiltInProfile b) {
    switch (b) {
    case BuiltInProfile::meeting: return QStringLiteral("Meeting");
    case BuiltInProfile::devScreencast: return QStringLiteral("Coding & Screencast");
    case BuiltInProfile::clientDemo: return QStringLiteral("Client Demo");
    }
    return {};
}

QString displayName(BuiltInProfile b) { return L(englishTitle(b)); }

QString iconSymbol(BuiltInProfile b) {
    switch (b) {
    case BuiltInProfile::meeting: return QStringLiteral("person.2.wave.2");
    case BuiltInProfile::devScreencast: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case BuiltInProfile::clientDemo: return QStringLiteral("sparkles.tv");
    }
    return {};
}

ShieldProfile defaultProfile(BuiltInProfile b) {
    ShieldProfile p;
    p.id = id(b);
    p.builtIn = b;
    p.name = englishTitle(b);
    p.iconSymbol = iconSymbol(b);
    p.curtainEnabled = true;
    p.curtainStyle = b == BuiltInProfile::clientDemo ? CurtainStyle::studioGradient(QStringLiteral("deepSpace"))
                                                     : CurtainStyle::syncedWallpaper();
    p.hideApps = true;
    p.hiddenAppBundleIDs = ChatAppCatalog::defaultBundleIDs();
    p.triggerFocusShortcut = true;
    p.notificationCornerBlockerEnabled = b != BuiltInProfile::devScreencast;
    switch (b) {
    case BuiltInProfile::meeting: p.autoRedactionMode = AutoRedactionMode::off; break;
    case BuiltInProfile::devScreencast: p.autoRedactionMode = AutoRedactionMode::liveGuard; break;
    case BuiltInProfile::clientDemo: p.autoRedactionMode = AutoRedactionMode::onDemand; break;
    }
    p.showGhostNotesOnStart = b == BuiltInProfile::clientDemo;
    p.enableClickRipple = b != BuiltInProfile::meeting;
    p.enableKeystrokeHUD = b == BuiltInProfile::devScreencast;
    return p;
}
}  // namespace BuiltInProfiles

QString ShieldProfile::displayName() const {
    return builtIn ? BuiltInProfiles::displayName(*builtIn) : name;
}

namespace {
json::Result<BuiltInProfile> decodeBuiltIn(const QJsonValue& v, const QString& path) {
    auto s = json::toString(v, path);
    if (!s) return s.error();
    if (auto b = BuiltInProfiles::fromRawValue(s.value())) return *b;
    return json::Error{json::Error::Kind::dataCorrupted, path,
                       QStringLiteral("Expected a built-in profile name, found an unknown name.")};
}
}  // namespace

json::Result<ShieldProfile> ShieldProfile::decode(const QJsonValue& v, const QString& path,
                                                  json::Replacements* replaced) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    ShieldProfile p;

    auto id = json::required(o, QStringLiteral("id"), path, json::toUuid);
    if (!id) return id.error();
    p.id = id.value();

    if (!json::isAbsent(o, QStringLiteral("builtIn"))) {
        auto b = decodeBuiltIn(o.value(QStringLiteral("builtIn")), json::childPath(path, QStringLiteral("builtIn")));
        if (!b) return b.error();
        p.builtIn = b.value();
    }

    // Strict keys: absent or null falls back, a present value must be readable.
    struct BoolKey {
        const char* key;
        bool ShieldProfile::*field;
        bool fallback;
    };
    auto readString = [&](const char* key, QString fallback, QString& out) -> std::optional<json::Error> {
        auto r = json::optional(o, QString::fromLatin1(key), path, std::move(fallback), json::toString);
        if (!r) return r.error();
        out = r.value();
        return std::nullopt;
    };
    auto readBool = [&](const BoolKey& k) -> std::optional<json::Error> {
        auto r = json::optional(o, QString::fromLatin1(k.key), path, k.fallback, json::toBool);
        if (!r) return r.error();
        p.*(k.field) = r.value();
        return std::nullopt;
    };

    if (auto e = readString("name", QString(), p.name)) return *e;
    if (auto e = readString("iconSymbol", QStringLiteral("shield.lefthalf.filled"), p.iconSymbol)) return *e;
    if (auto e = readBool({"curtainEnabled", &ShieldProfile::curtainEnabled, true})) return *e;
    p.curtainStyle = json::tolerant(o, QStringLiteral("curtainStyle"), path, CurtainStyle::syncedWallpaper(),
                                    CurtainStyle::decode, replaced);
    if (auto e = readBool({"hideApps", &ShieldProfile::hideApps, true})) return *e;
    auto hidden = json::optional(o, QStringLiteral("hiddenAppBundleIDs"), path, QStringList(), json::toStringArray);
    if (!hidden) return hidden.error();
    p.hiddenAppBundleIDs = hidden.value();
    if (auto e = readBool({"triggerFocusShortcut", &ShieldProfile::triggerFocusShortcut, true})) return *e;
    if (auto e = readBool({"notificationCornerBlockerEnabled", &ShieldProfile::notificationCornerBlockerEnabled, false}))
        return *e;
    p.autoRedactionMode = json::tolerant(o, QStringLiteral("autoRedactionMode"), path, AutoRedactionMode::onDemand,
                                         AutoRedactionModes::decode, replaced);
    if (auto e = readBool({"showGhostNotesOnStart", &ShieldProfile::showGhostNotesOnStart, false})) return *e;
    if (auto e = readBool({"enableClickRipple", &ShieldProfile::enableClickRipple, false})) return *e;
    if (auto e = readBool({"enableKeystrokeHUD", &ShieldProfile::enableKeystrokeHUD, false})) return *e;
    return p;
}

QJsonObject ShieldProfile::encode() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::fromUuid(id));
    if (builtIn) o.insert(QStringLiteral("builtIn"), BuiltInProfiles::rawValue(*builtIn));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("iconSymbol"), iconSymbol);
    o.insert(QStringLiteral("curtainEnabled"), curtainEnabled);
    o.insert(QStringLiteral("curtainStyle"), curtainStyle.encode());
    o.insert(QStringLiteral("hideApps"), hideApps);
    o.insert(QStringLiteral("hiddenAppBundleIDs"), json::fromStringList(hiddenAppBundleIDs));
    o.insert(QStringLiteral("triggerFocusShortcut"), triggerFocusShortcut);
    o.insert(QStringLiteral("notificationCornerBlockerEnabled"), notificationCornerBlockerEnabled);
    o.insert(QStringLiteral("autoRedactionMode"), AutoRedactionModes::rawValue(autoRedactionMode));
    o.insert(QStringLiteral("showGhostNotesOnStart"), showGhostNotesOnStart);
    o.insert(QStringLiteral("enableClickRipple"), enableClickRipple);
    o.insert(QStringLiteral("enableKeystrokeHUD"), enableKeystrokeHUD);
    return o;
}

std::size_t hashValue(const ShieldProfile& p) {
    std::size_t h = qHash(p.id);
    detail::hashCombine(h, p.builtIn ? static_cast<std::size_t>(*p.builtIn) + 1 : 0);
    detail::hashCombine(h, qHash(p.name));
    detail::hashCombine(h, qHash(p.iconSymbol));
    detail::hashCombine(h, p.curtainEnabled);
    detail::hashCombine(h, hashValue(p.curtainStyle));
    detail::hashCombine(h, p.hideApps);
    detail::hashCombine(h, static_cast<std::size_t>(p.hiddenAppBundleIDs.size()));
    for (const QString& s : p.hiddenAppBundleIDs) detail::hashCombine(h, qHash(s));
    detail::hashCombine(h, p.triggerFocusShortcut);
    detail::hashCombine(h, p.notificationCornerBlockerEnabled);
    detail::hashCombine(h, static_cast<std::size_t>(p.autoRedactionMode));
    detail::hashCombine(h, p.showGhostNotesOnStart);
    detail::hashCombine(h, p.enableClickRipple);
    detail::hashCombine(h, p.enableKeystrokeHUD);
    return h;
}

}  // namespace qv
