#pragma once

// Value types of Ghost Notes: a note, the look and placement of the notes panel, and the
// result of the capture self-check (kept in memory only).

#include "QuillvaneModels/Clock.h"
#include "QuillvaneModels/ClosedRange.h"
#include "QuillvaneModels/Geometry.h"
#include "QuillvaneModels/Json.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cstddef>
#include <optional>

namespace qv {

struct GhostNoteDocument {
    QUuid id;
    QString title;
    QString markdownBody;  // Markdown-lite
    Date updatedAt;

    // The longest body a note holds, in UTF-16 code units (about 25 printed pages): the editor
    // stays responsive up to it. The store cuts a longer body when it loads it (keeping the whole
    // text in a file beside the settings first), and the editor takes no more than this.
    static constexpr qsizetype maximumBodyLength = 100'000;
    // `body` cut to maximumBodyLength, never inside a surrogate pair.
    static QString cutBody(const QString& body);

    // A new note (fresh id, now) with the localised demo title and body.
    static GhostNoteDocument starter();
    // The English demo body (the localisation key of the starter body).
    static QString starterBodyKey();

    // All four keys required.
    static json::Result<GhostNoteDocument> decode(const QJsonValue& v, const QString& path = {});
    QJsonObject encode() const;

    friend bool operator==(const GhostNoteDocument&, const GhostNoteDocument&) = default;
};
std::size_t hashValue(const GhostNoteDocument& d);

struct GhostNotesAppearance {
    double opacity = 0.82;
    double fontSize = 15;
    bool isClickThrough = false;
    bool snapToNotch = true;
    bool isCollapsed = false;
    std::optional<Point> customOrigin;  // panel origin, global coordinates (bottom-left origin)
    double width = 420;
    double height = 160;  // of the expanded panel

    static constexpr ClosedRange opacityRange{0.3, 0.95};
    static constexpr ClosedRange fontSizeRange{11, 30};

    // Only a value that is not an object fails; each unusable key takes its default on its own
    // (a present value replaced that way is recorded in `replaced`). Nothing is clamped here.
    static json::Result<GhostNotesAppearance> decode(const QJsonValue& v, const QString& path = {},
                                                     json::Replacements* replaced = nullptr);
    QJsonObject encode() const;

    friend bool operator==(const GhostNotesAppearance&, const GhostNotesAppearance&) = default;
};
std::size_t hashValue(const GhostNotesAppearance& a);

enum class StealthProbeStatus {
    unknown,
    hiddenInFullDisplayCapture,
    visibleInFullDisplayCapture,
    permissionRequired,
    failed,
};

namespace StealthProbeStatuses {
inline constexpr std::array<StealthProbeStatus, 5> allCases = {
    StealthProbeStatus::unknown, StealthProbeStatus::hiddenInFullDisplayCapture,
    StealthProbeStatus::visibleInFullDisplayCapture, StealthProbeStatus::permissionRequired,
    StealthProbeStatus::failed};
QString rawValue(StealthProbeStatus s);
std::optional<StealthProbeStatus> fromRawValue(const QString& raw);  // exact, case-sensitive
}  // namespace StealthProbeStatuses

// Never stored.
struct StealthProbeReport {
    StealthProbeStatus status = StealthProbeStatus::unknown;
    QString macOSVersion;  // the operating system's version at the check
    Date checkedAt;
    std::optional<QString> detail;

    friend bool operator==(const StealthProbeReport&, const StealthProbeReport&) = default;
};
std::size_t hashValue(const StealthProbeReport& r);

}  // namespace qv

template <> struct std::hash<qv::GhostNoteDocument> {
    std::size_t operator()(const qv::GhostNoteDocument& d) const noexcept { return qv::hashValue(d); }
};
template <> struct std::hash<qv::GhostNotesAppearance> {
    std::size_t operator()(const qv::GhostNotesAppearance& a) const noexcept { return qv::hashValue(a); }
};
template <> struct std::hash<qv::StealthProbeReport> {
    std::size_t operator()(const qv::StealthProbeReport& r) const noexcept { return qv::hashValue(r); }
};
