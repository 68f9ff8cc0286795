#include "QuillvaneModels/AppSettings.h"

#include "QuillvaneModels/L10n.h"

#include <algorithm>
#include <cmath>
#include <ranges>

namespace qv {

AppSettings::AppSettings() {
    for (BuiltInProfile b : BuiltInProfiles::allCases) profiles.push_back(BuiltInProfiles::defaultProfile(b));
    activeProfileID = BuiltInProfiles::id(BuiltInProfile::meeting);
    notes.push_back(GhostNoteDocument::starter());
    activeNoteID = notes.front().id;
}

ShieldProfile AppSettings::activeProfile() const {
    for (const ShieldProfile& p : profiles)
        if (p.id == activeProfileID) return p;
    if (!profiles.empty()) return profiles.front();
    return BuiltInProfiles::defaultProfile(BuiltInProfile::meeting);
}

std::optional<GhostNoteDocument> AppSettings::activeNote() const {
    if (activeNoteID)
        for (const GhostNoteDocument& n : notes)
            if (n.id == *activeNoteID) return n;
    if (!notes.empty()) return notes.front();
    return std::nullopt;
}

void AppSettings::updateActiveProfile(const std::function<void(ShieldProfile&)>& change) {
    if (profiles.empty()) return;
    auto it = std::ranges::find_if(profiles, [&](const ShieldProfile& p) { return p.id == activeProfileID; });
    change(it != profiles.end() ? *it : profiles.front());
}

void AppSettings::normalize() {
    auto hasProfile = [&](const QUuid& id) {
        return std::ranges::any_of(profiles, [&](const ShieldProfile& p) { return p.id == id; });
    };
    for (BuiltInProfile b : BuiltInProfiles::allCases | std::views::reverse)
        if (!hasProfile(BuiltInProfiles::id(b))) profiles.insert(profiles.begin(), BuiltInProfiles::defaultProfile(b));
    if (!hasProfile(activeProfileID)) activeProfileID = BuiltInProfiles::id(BuiltInProfile::meeting);

    if (notes.empty()) notes.push_back(GhostNoteDocument::starter());
    const bool activeNoteExists =
        activeNoteID && std::ranges::any_of(notes, [&](const GhostNoteDocument& n) { return n.id == *activeNoteID; });
    if (!activeNoteExists) activeNoteID = notes.front().id;

    if (languageOverride && !CoreL10n::supportedLanguages().contains(*languageOverride)) languageOverride.reset();

    notesAppearance.opacity = GhostNotesAppearance::opacityRange.clamp(notesAppearance.opacity);
    notesAppearance.fontSize = GhostNotesAppearance::fontSizeRange.clamp(notesAppearance.fontSize);
    spotlight.radius = SpotlightConfig::radiusRange.clamp(spotlight.radius);
    spotlight.dimOpacity = SpotlightConfig::dimRange.clamp(spotlight.dimOpacity);

    // JSON cannot hold a non-finite number, so one left by an edit (a file never holds one)
    // would block every later save: such values go back to their defaults.
    const auto finiteOr = [](double& v, double fallback) {
        if (!std::isfinite(v)) v = fallback;
    };
    const GhostNotesAppearance appearanceDefaults;
    finiteOr(notesAppearance.width, appearanceDefaults.width);
    finiteOr(notesAppearance.height, appearanceDefaults.height);
    if (notesAppearance.customOrigin &&
        !(std::isfinite(notesAppearance.customOrigin->x) && std::isfinite(notesAppearance.customOrigin->y)))
        notesAppearance.customOrigin.reset();
    finiteOr(spotlight.rippleSize, SpotlightConfig().rippleSize);
    finiteOr(detection.minimumEntropyThreshold, SensitiveDetectionConfig().minimumEntropyThreshold);
    for (GhostNoteDocument& note : notes)
        if (!std::isfinite(note.updatedAt.secondsSinceReferenceDate)) note.updatedAt = now();
}

namespace {
// Reads an array element by element; unreadable elements are dropped and recorded. A present
// value that is not an array gives nothing (the caller falls back) and is recorded.
template <class T, class F>
std::optional<std::vector<T>> decodeElements(const QJsonObject& o, const QString& key, F decodeOne,
                                             json::Replacements* replaced) {
    if (json::isAbsent(o, key)) return std::nullopt;
    auto array = json::toArray(o.value(key), key);
    if (!array) {
        if (replaced) replaced->push_back(array.error());
        return std::nullopt;
    }
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(array.value().size()));
    for (qsizetype i = 0; i < array.value().size(); ++i) {
        auto element = decodeOne(array.value().at(i), json::indexPath(key, i));
        if (element)
            out.push_back(std::move(element).value());
        else if (replaced)
            replaced->push_back(element.error());
    }
    return out;
}

template <class T>
json::Result<std::optional<T>> someOf(json::Result<T> r) {
    if (!r) return r.error();
    return std::optional<T>(std::move(r).value());
}
}  // namespace

json::Result<AppSettings> AppSettings::decode(const QJsonValue& v, json::Replacements* replaced) {
    auto object = json::toObject(v, QString());
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    AppSettings s;  // every fallback comes from here
    const QString root;

    auto strictBool = [&](const char* key, bool& field) -> std::optional<json::Error> {
        auto r = json::optional(o, QString::fromLatin1(key), root, field, json::toBool);
        if (!r) return r.error();
        field = r.value();
        return std::nullopt;
    };

    auto version = json::optional(o, QStringLiteral("schemaVersion"), root, s.schemaVersion, json::toInt64);
    if (!version) return version.error();
    s.schemaVersion = version.value();

    if (auto list = decodeElements<ShieldProfile>(
            o, QStringLiteral("profiles"),
            [&](const QJsonValue& e, const QString& p) { return ShieldProfile::decode(e, p, replaced); }, replaced))
        s.profiles = std::move(*list);

    auto activeProfile = json::optional(o, QStringLiteral("activeProfileID"), root, s.activeProfileID, json::toUuid);
    if (!activeProfile) return activeProfile.error();
    s.activeProfileID = activeProfile.value();

    s.detection = json::tolerant(
        o, QStringLiteral("detection"), root, s.detection,
        [](const QJsonValue& e, const QString& p) { return SensitiveDetectionConfig::decode(e, p); }, replaced);
    s.manualMaskStyle = json::tolerant(o, QStringLiteral("manualMaskStyle"), root, s.manualMaskStyle,
                                       RedactionStyles::decode, replaced);
    s.autoMaskStyle =
        json::tolerant(o, QStringLiteral("autoMaskStyle"), root, s.autoMaskStyle, RedactionStyles::decode, replaced);
    if (auto e = strictBool("pinManualMasksToWindows", s.pinManualMasksToWindows)) return *e;

    if (auto list = decodeElements<GhostNoteDocument>(
            o, QStringLiteral("notes"),
            [](const QJsonValue& e, const QString& p) { return GhostNoteDocument::decode(e, p); }, replaced))
        s.notes = std::move(*list);

    auto activeNote = json::optional(o, QStringLiteral("activeNoteID"), root, std::optional<QUuid>(),
                                     [](const QJsonValue& e, const QString& p) { return someOf(json::toUuid(e, p)); });
    if (!activeNote) return activeNote.error();
    s.activeNoteID = activeNote.value();

    s.notesAppearance = json::tolerant(
        o, QStringLiteral("notesAppearance"), root, s.notesAppearance,
        [&](const QJsonValue& e, const QString& p) { return GhostNotesAppearance::decode(e, p, replaced); }, replaced);
    s.spotlight = json::tolerant(
        o, QStringLiteral("spotlight"), root, s.spotlight,
        [](const QJsonValue& e, const QString& p) { return SpotlightConfig::decode(e, p); }, replaced);

    if (auto e = strictBool("showStatusPill", s.showStatusPill)) return *e;
    if (auto e = strictBool("edgeFlashEnabled", s.edgeFlashEnabled)) return *e;
    if (auto e = strictBool("shieldSoundEnabled", s.shieldSoundEnabled)) return *e;
    if (auto e = strictBool("turnOffFocusOnExit", s.turnOffFocusOnExit)) return *e;
    if (auto e = strictBool("curtainBlocksDesktopClicks", s.curtainBlocksDesktopClicks)) return *e;
    if (auto e = strictBool("optionPeekEnabled", s.optionPeekEnabled)) return *e;

    auto language = json::optional(o, QStringLiteral("languageOverride"), root, std::optional<QString>(),
                                   [](const QJsonValue& e, const QString& p) { return someOf(json::toString(e, p)); });
    if (!language) return language.error();
    s.languageOverride = language.value();

    if (auto e = strictBool("onboardingCompleted", s.onboardingCompleted)) return *e;

    s.normalize();
    return s;
}

json::Result<QJsonObject> AppSettings::encode() const {
    QJsonObject o;
    o.insert(QStringLiteral("schemaVersion"), schemaVersion);
    QJsonArray profileArray;
    for (const ShieldProfile& p : profiles) profileArray.append(p.encode());
    o.insert(QStringLiteral("profiles"), profileArray);
    o.insert(QStringLiteral("activeProfileID"), json::fromUuid(activeProfileID));
    o.insert(QStringLiteral("detection"), detection.encode());
    o.insert(QStringLiteral("manualMaskStyle"), RedactionStyles::rawValue(manualMaskStyle));
    o.insert(QStringLiteral("autoMaskStyle"), RedactionStyles::rawValue(autoMaskStyle));
    o.insert(QStringLiteral("pinManualMasksToWindows"), pinManualMasksToWindows);
    QJsonArray noteArray;
    for (const GhostNoteDocument& n : notes) noteArray.append(n.encode());
    o.insert(QStringLiteral("notes"), noteArray);
    if (activeNoteID) o.insert(QStringLiteral("activeNoteID"), json::fromUuid(*activeNoteID));
    o.insert(QStringLiteral("notesAppearance"), notesAppearance.encode());
    o.insert(QStringLiteral("spotlight"), spotlight.encode());
    o.insert(QStringLiteral("showStatusPill"), showStatusPill);
    o.insert(QStringLiteral("edgeFlashEnabled"), edgeFlashEnabled);
    o.insert(QStringLiteral("shieldSoundEnabled"), shieldSoundEnabled);
    o.insert(QStringLiteral("turnOffFocusOnExit"), turnOffFocusOnExit);
    o.insert(QStringLiteral("curtainBlocksDesktopClicks"), curtainBlocksDesktopClicks);
    o.insert(QStringLiteral("optionPeekEnabled"), optionPeekEnabled);
    if (languageOverride) o.insert(QStringLiteral("languageOverride"), *languageOverride);
    o.insert(QStringLiteral("onboardingCompleted"), onboardingCompleted);
    if (auto e = json::findNonFiniteNumber(o)) return *e;
    return o;
}

}  // namespace qv
