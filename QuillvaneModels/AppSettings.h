#pragma once

// The root of everything the user can configure, stored whole as "settings.json".

#include "QuillvaneModels/GhostNotes.h"
#include "QuillvaneModels/Json.h"
#include "QuillvaneModels/PrivacyMask.h"
#include "QuillvaneModels/SensitiveDetection.h"
#include "QuillvaneModels/ShieldProfile.h"
#include "QuillvaneModels/SpotlightConfig.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

struct AppSettings {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;  // written and read back, never acted on
    std::vector<ShieldProfile> profiles;          // default: the three built-ins in case order
    QUuid activeProfileID;                        // default: the meeting profile's fixed id
    SensitiveDetectionConfig detection;
    RedactionStyle manualMaskStyle = RedactionStyle::frostedBlur;
    RedactionStyle autoMaskStyle = RedactionStyle::solidRedaction;
    bool pinManualMasksToWindows = true;
    std::vector<GhostNoteDocument> notes;  // default: one starter note
    std::optional<QUuid> activeNoteID;     // default: the starter note's id
    GhostNotesAppearance notesAppearance;
    SpotlightConfig spotlight;
    bool showStatusPill = true;
    bool edgeFlashEnabled = true;
    bool shieldSoundEnabled = false;
    bool turnOffFocusOnExit = true;
    bool curtainBlocksDesktopClicks = true;
    bool optionPeekEnabled = false;
    std::optional<QString> languageOverride;  // "en", "zh-Hans" or absent (follow the system)
    bool onboardingCompleted = false;

    // All defaults, with a fresh starter note (new id, now, texts in the current language).
    AppSettings();

    // The profile with activeProfileID, else the first, else a fresh meeting preset.
    ShieldProfile activeProfile() const;
    // The note with activeNoteID, else the first, else none.
    std::optional<GhostNoteDocument> activeNote() const;
    // Applies `change` to the profile activeProfile() reads (by id, else index 0); nothing when
    // there are no profiles. activeProfileID is left alone.
    void updateActiveProfile(const std::function<void(ShieldProfile&)>& change);
    // Repairs the invariants: the three built-ins present (missing ones inserted at the front in
    // case order), the active profile and active note exist, at least one note, a supported
    // language override or none, and the opacity, font size, spotlight radius and dimming in
    // their ranges. Idempotent.
    void normalize();

    // Decodes and normalises. Strict keys (a present value that cannot be read fails the whole
    // value) and tolerant keys (it falls back). `profiles` and `notes` are read element by
    // element: an unreadable element is dropped, the others kept. Every present value replaced
    // by a fallback or dropped is recorded in `replaced`.
    static json::Result<AppSettings> decode(const QJsonValue& v, json::Replacements* replaced = nullptr);
    // All keys (activeNoteID and languageOverride only when present). Fails on a number that is
    // not finite.
    json::Result<QJsonObject> encode() const;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace qv
