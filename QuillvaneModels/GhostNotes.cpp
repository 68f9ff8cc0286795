#include "QuillvaneModels/GhostNotes.h"

#include "QuillvaneModels/L10n.h"

#include <QHash>

namespace qv {

QString GhostNoteDocument::starterBodyKey() {
    return QStringLiteral(
        "# Demo outline\n"
        "- Open with the problem in one sentence\n"
        "- **Show the one-shortcut shield**\n"
        "- [ ] Live demo: masks follow the window\n"
        "- [ ] Pricing and Q&A");
}

QString GhostNoteDocument::cutBody(const QString& body) {
    if (body.size() <= maximumBodyLength) return body;
    qsizetype n = maximumBodyLength;
    if (body.at(n - 1).isHighSurrogate()) --n;
    return body.left(n);
}

GhostNoteDocument GhostNoteDocument::starter() {
    return GhostNoteDocument{newUuid(), L(QStringLiteral("Demo outline")), L(starterBodyKey()), now()};
}

json::Result<GhostNoteDocument> GhostNoteDocument::decode(const QJsonValue& v, const QString& path) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    auto id = json::required(o, QStringLiteral("id"), path, json::toUuid);
    if (!id) return id.error();
    auto title = json::required(o, QStringLiteral("title"), path, json::toString);
    if (!title) return title.error();
    auto body = json::required(o, QStringLiteral("markdownBody"), path, json::toString);
    if (!body) return body.error();
    auto updatedAt = json::required(o, QStringLiteral("updatedAt"), path, json::toDate);
    if (!updatedAt) return updatedAt.error();
    return GhostNoteDocument{id.value(), title.value(), body.value(), updatedAt.value()};
}

QJsonObject GhostNoteDocument::encode() const {
    return QJsonObject{{QStringLiteral("id"), json::fromUuid(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("markdownBody"), markdownBody},
                       {QStringLiteral("updatedAt"), json::fromDate(updatedAt)}};
}

std::size_t hashValue(const GhostNoteDocument& d) {
    std::size_t h = qHash(d.id);
    detail::hashCombine(h, qHash(d.title));
    detail::hashCombine(h, qHash(d.markdownBody));
    detail::hashCombine(h, detail::hashDouble(d.updatedAt.secondsSinceReferenceDate));
    return h;
}

json::Result<GhostNotesAppearance> GhostNotesAppearance::decode(const QJsonValue& v, const QString& path,
                                                                json::Replacements* replaced) {
    auto object = json::toObject(v, path);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    const GhostNotesAppearance d;
    GhostNotesAppearance a;
    a.opacity = json::tolerant(o, QStringLiteral("opacity"), path, d.opacity, json::toDouble, replaced);
    a.fontSize = json::tolerant(o, QStringLiteral("fontSize"), path, d.fontSize, json::toDouble, replaced);
    a.isClickThrough = json::tolerant(o, QStringLiteral("isClickThrough"), path, d.isClickThrough, json::toBool, replaced);
    a.snapToNotch = json::tolerant(o, QStringLiteral("snapToNotch"), path, d.snapToNotch, json::toBool, replaced);
    a.isCollapsed = json::tolerant(o, QStringLiteral("isCollapsed"), path, d.isCollapsed, json::toBool, replaced);
    a.customOrigin = json::tolerant(
        o, QStringLiteral("customOrigin"), path, d.customOrigin,
        [](const QJsonValue& value, const QString& p) -> json::Result<std::optional<Point>> {
            auto pt = json::toPoint(value, p);
            if (!pt) return pt.error();
            return std::optional(pt.value());
        },
        replaced);
    a.width = json::tolerant(o, QStringLiteral("width"), path, d.width, json::toDouble, replaced);
    a.height = json::tolerant(o, QStringLiteral("height"), path, d.height, json::toDouble, replaced);
    return a;
}

QJsonObject GhostNotesAppearance::encode() const {
    QJsonObject o{{QStringLiteral("opacity"), opacity},
                  {QStringLiteral("fontSize"), fontSize},
                  {QStringLiteral("isClickThrough"), isClickThrough},
                  {QStringLiteral("snapToNotch"), snapToNotch},
                  {QStringLiteral("isCollapsed"), isCollapsed},
                  {QStringLiteral("width"), width},
                  {QStringLiteral("height"), height}};
    if (customOrigin) o.insert(QStringLiteral("customOrigin"), json::fromPoint(*customOrigin));
    return o;
}

std::size_t hashValue(const GhostNotesAppearance& a) {
    std::size_t h = detail::hashDouble(a.opacity);
    detail::hashCombine(h, detail::hashDouble(a.fontSize));
    detail::hashCombine(h, a.isClickThrough);
    detail::hashCombine(h, a.snapToNotch);
    detail::hashCombine(h, a.isCollapsed);
    if (a.customOrigin) {
        detail::hashCombine(h, 1);
        detail::hashCombine(h, detail::hashDouble(a.customOrigin->x));
        detail::hashCombine(h, detail::hashDouble(a.customOrigin->y));
    } else {
        detail::hashCombine(h, 0);
    }
    detail::hashCombine(h, detail::hashDouble(a.width));
    detail::hashCombine(h, detail::hashDouble(a.height));
    return h;
}

namespace StealthProbeStatuses {
QString rawValue(StealthProbeStatus s) {
    switch (s) {
    case StealthProbeStatus::unknown: return QStringLiteral("unknown");
    case StealthProbeStatus::hiddenInFullDisplayCapture: return QStringLiteral("hiddenInFullDisplayCapture");
    case StealthProbeStatus::visibleInFullDisplayCapture: return QStringLiteral("visibleInFullDisplayCapture");
    case StealthProbeStatus::permissionRequired: return QStringLiteral("permissionRequired");
    case StealthProbeStatus::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<StealthProbeStatus> fromRawValue(const QString& raw) {
    for (StealthProbeStatus s : allCases)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}
}  // namespace StealthProbeStatuses

std::size_t hashValue(const StealthProbeReport& r) {
    std::size_t h = qHash(StealthProbeStatuses::rawValue(r.status));
    detail::hashCombine(h, qHash(r.macOSVersion));
    detail::hashCombine(h, detail::hashDouble(r.checkedAt.secondsSinceReferenceDate));
    detail::hashCombine(h, r.detail ? qHash(*r.detail) + 1 : 0);
    return h;
}

}  // namespace qv
