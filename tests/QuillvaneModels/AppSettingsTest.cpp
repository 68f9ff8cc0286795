#include "QuillvaneModels/AppSettings.h"

#include "ModelTestSupport.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace qv;
using qv::test::js;

namespace {
class Settings : public qv::test::ModelTest {
protected:
    static QUuid builtInID(BuiltInProfile b) { return BuiltInProfiles::id(b); }

    static std::vector<QUuid> profileIDs(const AppSettings& s) {
        std::vector<QUuid> ids;
        for (const ShieldProfile& p : s.profiles) ids.push_back(p.id);
        return ids;
    }

    static ShieldProfile userProfile(const QString& name) {
        ShieldProfile p;
        p.id = newUuid();
        p.name = name;
        return p;
    }

    static GhostNoteDocument note(const QString& title) {
        return GhostNoteDocument{newUuid(), title, QStringLiteral("- [ ] item"), Date{42}};
    }

    // Decodes `text` (an object) and expects success.
    static AppSettings decoded(const QByteArray& text, json::Replacements* replaced = nullptr) {
        auto r = AppSettings::decode(js(text.constData()), replaced);
        EXPECT_TRUE(r.ok()) << text.toStdString() << " " << (r.ok() ? "" : r.error().message().toStdString());
        return r.ok() ? r.value() : AppSettings();
    }

    // Everything but the starter note's fresh id and time.
    static void expectDefaultsApartFromStarter(const AppSettings& s) {
        const AppSettings d;
        EXPECT_EQ(s.schemaVersion, 1);
        EXPECT_EQ(s.profiles, d.profiles);
        EXPECT_EQ(profileIDs(s), (std::vector<QUuid>{builtInID(BuiltInProfile::meeting), builtInID(BuiltInProfile::devScreencast),
                                                     builtInID(BuiltInProfile::clientDemo)}));
        EXPECT_EQ(s.activeProfileID, builtInID(BuiltInProfile::meeting));
        EXPECT_EQ(s.detection, SensitiveDetectionConfig());
        EXPECT_EQ(s.manualMaskStyle, RedactionStyle::frostedBlur);
        EXPECT_EQ(s.autoMaskStyle, RedactionStyle::solidRedaction);
        EXPECT_TRUE(s.pinManualMasksToWindows);
        ASSERT_EQ(s.notes.size(), 1u);
        EXPECT_EQ(s.notes[0].title, QStringLiteral("Demo outline"));
        EXPECT_EQ(s.notes[0].markdownBody, GhostNoteDocument::starterBodyKey());
        EXPECT_EQ(s.activeNoteID, s.notes[0].id);
        EXPECT_EQ(s.notesAppearance, GhostNotesAppearance());
        EXPECT_EQ(s.spotlight, SpotlightConfig());
        EXPECT_TRUE(s.showStatusPill);
        EXPECT_TRUE(s.edgeFlashEnabled);
        EXPECT_FALSE(s.shieldSoundEnabled);
        EXPECT_TRUE(s.turnOffFocusOnExit);
        EXPECT_TRUE(s.curtainBlocksDesktopClicks);
        EXPECT_FALSE(s.optionPeekEnabled);
        EXPECT_FALSE(s.languageOverride.has_value());
        EXPECT_FALSE(s.onboardingCompleted);
    }
};
}  // namespace

TEST_F(Settings, DefaultsAndEmptyObject) {
    const AppSettings d;
    expectDefaultsApartFromStarter(d);
    EXPECT_EQ(d.notes[0].updatedAt, clock->now());

    json::Replacements replaced;
    const AppSettings fromEmpty = decoded("{}", &replaced);
    expectDefaultsApartFromStarter(fromEmpty);
    EXPECT_TRUE(replaced.empty());

    // Every key null is the same as every key absent.
    QJsonObject allNull;
    for (const QString& key : d.encode().value().keys()) allNull.insert(key, QJsonValue::Null);
    auto nulls = AppSettings::decode(allNull, &replaced);
    ASSERT_TRUE(nulls.ok());
    expectDefaultsApartFromStarter(nulls.value());
    EXPECT_TRUE(replaced.empty());
    EXPECT_FALSE(AppSettings::decode(js("[]")).ok());
}

TEST_F(Settings, StrictKeysFailTheWholeValue) {
    struct Case {
        const char* member;
        bool ok;
    };
    const Case cases[] = {
        {R"("schemaVersion": 7)", true},
        {R"("schemaVersion": 1.5)", false},
        {R"("schemaVersion": "1")", false},
        {R"("activeProfileID": "meeting")", false},
        {R"("activeProfileID": 1)", false},
        {R"("activeNoteID": "not-a-uuid")", false},
        {R"("pinManualMasksToWindows": "true")", false},
        {R"("showStatusPill": 1)", false},
        {R"("edgeFlashEnabled": [])", false},
        {R"("shieldSoundEnabled": {})", false},
        {R"("turnOffFocusOnExit": "no")", false},
        {R"("curtainBlocksDesktopClicks": 0)", false},
        {R"("optionPeekEnabled": "false")", false},
        {R"("languageOverride": 5)", false},
        {R"("languageOverride": "klingon")", true},  // accepted, then dropped by repair
        {R"("onboardingCompleted": "yes")", false},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray("{") + c.member + "}";
        EXPECT_EQ(AppSettings::decode(js(text.constData())).ok(), c.ok) << c.member;
    }
    EXPECT_EQ(decoded(R"({"schemaVersion": 7})").schemaVersion, 7);
    EXPECT_TRUE(decoded(R"({"pinManualMasksToWindows": null})").pinManualMasksToWindows);
    EXPECT_FALSE(decoded(R"({"languageOverride": "klingon"})").languageOverride.has_value());

    auto failed = AppSettings::decode(js(R"({"showStatusPill": "x"})"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().codingPath, QStringLiteral("showStatusPill"));
}

TEST_F(Settings, TolerantKeysFallBackAndRecordWhatWasReplaced) {
    struct Case {
        const char* member;
        const char* replacedPath;
        std::function<void(const AppSettings&)> check;
    };
    const AppSettings d;
    const Case cases[] = {
        {R"("profiles": "all")", "profiles", [&](const AppSettings& s) { EXPECT_EQ(s.profiles, d.profiles); }},
        {R"("detection": {"minimumEntropyThreshold": "high"})", "detection.minimumEntropyThreshold",
         [](const AppSettings& s) { EXPECT_EQ(s.detection, SensitiveDetectionConfig()); }},
        {R"("manualMaskStyle": "FrostedBlur")", "manualMaskStyle",
         [](const AppSettings& s) { EXPECT_EQ(s.manualMaskStyle, RedactionStyle::frostedBlur); }},
        {R"("autoMaskStyle": 3)", "autoMaskStyle",
         [](const AppSettings& s) { EXPECT_EQ(s.autoMaskStyle, RedactionStyle::solidRedaction); }},
        {R"("notes": {"title": "x"})", "notes", [](const AppSettings& s) { EXPECT_EQ(s.notes.size(), 1u); }},
        {R"("notesAppearance": 0.5)", "notesAppearance",
         [](const AppSettings& s) { EXPECT_EQ(s.notesAppearance, GhostNotesAppearance()); }},
        {R"("notesAppearance": {"fontSize": "big", "width": 500})", "notesAppearance.fontSize",
         [](const AppSettings& s) {
             EXPECT_EQ(s.notesAppearance.fontSize, 15);
             EXPECT_EQ(s.notesAppearance.width, 500);
         }},
        {R"("spotlight": {"dimOpacity": "dark", "radius": 200})", "spotlight.dimOpacity",
         [](const AppSettings& s) { EXPECT_EQ(s.spotlight, SpotlightConfig()); }},
    };
    for (const Case& c : cases) {
        json::Replacements replaced;
        const QByteArray text = QByteArray(R"({"manualMaskStyle": "heavyPixelate", )") + c.member + "}";
        const AppSettings s = decoded(text, &replaced);
        c.check(s);
        ASSERT_EQ(replaced.size(), 1u) << c.member;
        EXPECT_EQ(replaced[0].codingPath, QLatin1String(c.replacedPath)) << c.member;
        if (!QByteArray(c.member).contains("manualMaskStyle")) {
            EXPECT_EQ(s.manualMaskStyle, RedactionStyle::heavyPixelate) << "decoding went on after " << c.member;
        }
    }
}

TEST_F(Settings, UnreadableProfilesAndNotesAreDroppedOneByOne) {
    const ShieldProfile user = userProfile(QStringLiteral("Mine"));
    const ShieldProfile other = userProfile(QStringLiteral("Other"));
    QJsonArray profiles{user.encode(),
                        js(R"({"name": "no id"})"),
                        js(R"({"id": "9E4D7000-0000-4000-8000-0000000000AB", "builtIn": "webinar"})"),
                        js(R"({"id": "9E4D7000-0000-4000-8000-0000000000AC", "hideApps": "yes"})"),
                        other.encode()};
    const GhostNoteDocument kept = note(QStringLiteral("Keep me"));
    QJsonArray notes{js(R"({"id": "9E4D7000-0000-4000-8000-0000000000AD", "title": "t", "markdownBody": "b"})"), kept.encode(), 7};
    QJsonObject root{{QStringLiteral("profiles"), profiles}, {QStringLiteral("notes"), notes},
                     {QStringLiteral("activeProfileID"), json::fromUuid(other.id)}};

    json::Replacements replaced;
    auto r = AppSettings::decode(root, &replaced);
    ASSERT_TRUE(r.ok());
    const AppSettings& s = r.value();
    EXPECT_EQ(profileIDs(s), (std::vector<QUuid>{builtInID(BuiltInProfile::meeting), builtInID(BuiltInProfile::devScreencast),
                                                 builtInID(BuiltInProfile::clientDemo), user.id, other.id}));
    EXPECT_EQ(s.profiles[3], user);
    EXPECT_EQ(s.activeProfileID, other.id);
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0], kept);
    EXPECT_EQ(s.activeNoteID, kept.id);
    std::vector<QString> paths;
    for (const json::Error& e : replaced) paths.push_back(e.codingPath);
    EXPECT_EQ(paths, (std::vector<QString>{"profiles[1].id", "profiles[2].builtIn", "profiles[3].hideApps",
                                           "notes[0].updatedAt", "notes[2]"}));
}

TEST_F(Settings, NormalizeRestoresBuiltInsAtTheFront) {
    const ShieldProfile meeting = BuiltInProfiles::defaultProfile(BuiltInProfile::meeting);
    const ShieldProfile dev = BuiltInProfiles::defaultProfile(BuiltInProfile::devScreencast);
    const ShieldProfile demo = BuiltInProfiles::defaultProfile(BuiltInProfile::clientDemo);
    const ShieldProfile user = userProfile(QStringLiteral("Mine"));
    ShieldProfile editedMeeting = meeting;
    editedMeeting.name = QStringLiteral("Renamed");
    editedMeeting.hideApps = false;
    ShieldProfile idOnlyDev;  // carries dev's id but is no built-in
    idOnlyDev.id = dev.id;

    struct Case {
        std::vector<ShieldProfile> in;
        std::vector<ShieldProfile> out;
    };
    const Case cases[] = {
        {{}, {meeting, dev, demo}},
        {{meeting, demo, user}, {dev, meeting, demo, user}},
        {{user}, {meeting, dev, demo, user}},
        {{user, demo, editedMeeting}, {dev, user, demo, editedMeeting}},
        {{idOnlyDev, user}, {meeting, demo, idOnlyDev, user}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        AppSettings s;
        s.profiles = cases[i].in;
        s.normalize();
        EXPECT_EQ(s.profiles, cases[i].out) << i;
    }
}

TEST_F(Settings, NormalizeRepairsActiveIdsLanguageAndRanges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Clamp {
        double opacity, fontSize, radius, dim;
        double opacityOut, fontSizeOut, radiusOut, dimOut;
    };
    const Clamp clamps[] = {
        {0.1, 100, 10, 0.9, 0.3, 30, 50, 0.75},
        {2, 5, 400, 0.1, 0.95, 11, 320, 0.35},
        {0.5, 20, 110, 0.5, 0.5, 20, 110, 0.5},
        {0.3, 30, 50, 0.75, 0.3, 30, 50, 0.75},
        {nan, nan, nan, nan, 0.3, 11, 50, 0.35},  // an edit gone wrong still ends writable
    };
    for (const Clamp& c : clamps) {
        AppSettings s;
        s.notesAppearance.opacity = c.opacity;
        s.notesAppearance.fontSize = c.fontSize;
        s.notesAppearance.width = -5;
        s.spotlight.radius = c.radius;
        s.spotlight.dimOpacity = c.dim;
        s.spotlight.rippleSize = 500;
        s.detection.minimumEntropyThreshold = 99;
        s.normalize();
        EXPECT_EQ(s.notesAppearance.opacity, c.opacityOut);
        EXPECT_EQ(s.notesAppearance.fontSize, c.fontSizeOut);
        EXPECT_EQ(s.spotlight.radius, c.radiusOut);
        EXPECT_EQ(s.spotlight.dimOpacity, c.dimOut);
        EXPECT_EQ(s.spotlight.rippleSize, 500);
        EXPECT_EQ(s.notesAppearance.width, -5);
        EXPECT_EQ(s.detection.minimumEntropyThreshold, 99);
    }

    const std::pair<const char*, std::optional<QString>> languages[] = {
        {"en", QStringLiteral("en")}, {"zh-Hans", QStringLiteral("zh-Hans")}, {"zh-hans", std::nullopt},
        {"fr", std::nullopt},         {"", std::nullopt},                     {"EN", std::nullopt},
    };
    for (const auto& [in, out] : languages) {
        AppSettings s;
        s.languageOverride = QString::fromLatin1(in);
        s.normalize();
        EXPECT_EQ(s.languageOverride, out) << in;
    }

    AppSettings s;
    const GhostNoteDocument first = note(QStringLiteral("first"));
    const GhostNoteDocument second = note(QStringLiteral("second"));
    s.notes = {first, second};
    s.activeNoteID = second.id;
    s.activeProfileID = QUuid::createUuid();
    s.normalize();
    EXPECT_EQ(s.activeNoteID, second.id);
    EXPECT_EQ(s.activeProfileID, builtInID(BuiltInProfile::meeting));
    for (const std::optional<QUuid>& missing : {std::optional<QUuid>(), std::optional<QUuid>(QUuid::createUuid())}) {
        s.activeNoteID = missing;
        s.normalize();
        EXPECT_EQ(s.activeNoteID, first.id);
    }
    s.notes.clear();
    s.normalize();
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].title, QStringLiteral("Demo outline"));
    EXPECT_EQ(s.activeNoteID, s.notes[0].id);
}

TEST_F(Settings, NormalizeIsIdempotent) {
    std::vector<AppSettings> inputs(4);
    inputs[1].profiles.clear();
    inputs[1].notes.clear();
    inputs[1].activeNoteID.reset();
    inputs[2].profiles = {userProfile(QStringLiteral("u"))};
    inputs[2].languageOverride = QStringLiteral("de");
    inputs[2].spotlight.radius = 1000;
    inputs[3].activeProfileID = QUuid::createUuid();
    inputs[3].notesAppearance.opacity = -1;
    for (AppSettings& s : inputs) {
        s.normalize();
        qv::test::expectSettingsInvariants(s);
        AppSettings twice = s;
        twice.normalize();
        EXPECT_EQ(twice, s);
    }
}

TEST_F(Settings, ActiveProfileAndActiveNoteNeverFail) {
    AppSettings s;
    const ShieldProfile user = userProfile(QStringLiteral("Mine"));
    s.profiles.push_back(user);
    s.activeProfileID = user.id;
    EXPECT_EQ(s.activeProfile(), user);
    s.activeProfileID = QUuid::createUuid();
    EXPECT_EQ(s.activeProfile(), s.profiles.front());
    s.profiles = {user};
    EXPECT_EQ(s.activeProfile(), user);
    s.profiles.clear();
    EXPECT_EQ(s.activeProfile(), BuiltInProfiles::defaultProfile(BuiltInProfile::meeting));

    const GhostNoteDocument a = note(QStringLiteral("a"));
    const GhostNoteDocument b = note(QStringLiteral("b"));
    s.notes = {a, b};
    s.activeNoteID = b.id;
    EXPECT_EQ(s.activeNote(), b);
    s.activeNoteID = QUuid::createUuid();
    EXPECT_EQ(s.activeNote(), a);
    s.activeNoteID.reset();
    EXPECT_EQ(s.activeNote(), a);
    s.notes.clear();
    EXPECT_FALSE(s.activeNote().has_value());
}

TEST_F(Settings, UpdateActiveProfileChangesOnlyThatProfile) {
    AppSettings s;
    const QUuid devID = builtInID(BuiltInProfile::devScreencast);
    auto disableCurtain = [](ShieldProfile& p) { p.curtainEnabled = false; };

    s.activeProfileID = devID;
    AppSettings expected = s;
    expected.profiles[1].curtainEnabled = false;
    s.updateActiveProfile(disableCurtain);
    EXPECT_EQ(s, expected);

    AppSettings unmatched;
    const QUuid stray = QUuid::createUuid();
    unmatched.activeProfileID = stray;
    unmatched.updateActiveProfile(disableCurtain);
    EXPECT_FALSE(unmatched.profiles[0].curtainEnabled);
    EXPECT_TRUE(unmatched.profiles[1].curtainEnabled);
    EXPECT_EQ(unmatched.activeProfileID, stray);

    AppSettings empty;
    empty.profiles.clear();
    bool called = false;
    empty.updateActiveProfile([&](ShieldProfile&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(empty.profiles.empty());
}

TEST_F(Settings, EncodingKeysAndRoundTrip) {
    AppSettings s;
    const QJsonObject full = s.encode().value();
    EXPECT_EQ(full.size(), 18);  // every key but languageOverride
    s.languageOverride = QStringLiteral("zh-Hans");
    EXPECT_EQ(s.encode().value().size(), 19);
    s.activeNoteID.reset();
    s.languageOverride.reset();
    EXPECT_EQ(s.encode().value().size(), 17);
    EXPECT_FALSE(s.encode().value().contains(QStringLiteral("activeNoteID")));

    AppSettings rich;
    rich.profiles.push_back(userProfile(QStringLiteral("Stream")));
    rich.profiles.back().curtainStyle = CurtainStyle::solidColor(QStringLiteral("#102030"));
    rich.activeProfileID = rich.profiles.back().id;
    rich.detection.enabledCategories = {SensitiveCategory::ipAddress};
    rich.detection.customKeywords = {QStringLiteral("Acme"), QStringLiteral("项目")};
    rich.manualMaskStyle = RedactionStyle::solidRedaction;
    rich.autoMaskStyle = RedactionStyle::heavyPixelate;
    rich.pinManualMasksToWindows = false;
    rich.notes.push_back(note(QStringLiteral("Second")));
    rich.activeNoteID = rich.notes.back().id;
    rich.notesAppearance.customOrigin = Point{-120.5, 33};
    rich.notesAppearance.isCollapsed = true;
    rich.spotlight = SpotlightConfig{200, 0.4, true, false, 60};
    rich.showStatusPill = false;
    rich.edgeFlashEnabled = false;
    rich.shieldSoundEnabled = true;
    rich.turnOffFocusOnExit = false;
    rich.curtainBlocksDesktopClicks = false;
    rich.optionPeekEnabled = true;
    rich.languageOverride = QStringLiteral("en");
    rich.onboardingCompleted = true;
    rich.schemaVersion = 3;
    for (const AppSettings& value : {AppSettings(), rich}) {
        auto text = json::write(value.encode().value());
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed.ok());
        json::Replacements replaced;
        auto back = AppSettings::decode(parsed.value(), &replaced);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), value);
        EXPECT_TRUE(replaced.empty());
    }
}

TEST_F(Settings, EqualityCoversEveryFieldIncludingIgnoredFingerprints) {
    const AppSettings base;
    std::vector<std::function<void(AppSettings&)>> changes = {
        [](AppSettings& s) { s.schemaVersion = 2; },
        [](AppSettings& s) { s.profiles.pop_back(); },
        [](AppSettings& s) { s.activeProfileID = QUuid::createUuid(); },
        [](AppSettings& s) { s.detection.ignoredFingerprints.insert(QStringLiteral("0123456789abcdef01234567")); },
        [](AppSettings& s) { s.manualMaskStyle = RedactionStyle::heavyPixelate; },
        [](AppSettings& s) { s.autoMaskStyle = RedactionStyle::frostedBlur; },
        [](AppSettings& s) { s.pinManualMasksToWindows = false; },
        [](AppSettings& s) { s.notes[0].markdownBody += QLatin1Char('!'); },
        [](AppSettings& s) { s.activeNoteID.reset(); },
        [](AppSettings& s) { s.notesAppearance.height = 161; },
        [](AppSettings& s) { s.spotlight.rippleSize = 45; },
        [](AppSettings& s) { s.showStatusPill = false; },
        [](AppSettings& s) { s.edgeFlashEnabled = false; },
        [](AppSettings& s) { s.shieldSoundEnabled = true; },
        [](AppSettings& s) { s.turnOffFocusOnExit = false; },
        [](AppSettings& s) { s.curtainBlocksDesktopClicks = false; },
        [](AppSettings& s) { s.optionPeekEnabled = true; },
        [](AppSettings& s) { s.languageOverride = QStringLiteral("en"); },
        [](AppSettings& s) { s.onboardingCompleted = true; },
    };
    EXPECT_EQ(changes.size(), 19u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        AppSettings s = base;
        EXPECT_EQ(s, base);
        changes[i](s);
        EXPECT_NE(s, base) << i;
    }
}

TEST_F(Settings, NormalizeMakesNonFiniteEditsWritableAgain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    AppSettings s;
    s.notesAppearance.width = nan;
    s.notesAppearance.height = -inf;
    s.notesAppearance.customOrigin = Point{inf, 10};
    s.spotlight.rippleSize = inf;
    s.detection.minimumEntropyThreshold = nan;
    s.notes[0].updatedAt = Date{nan};
    ASSERT_FALSE(s.encode().ok());
    s.normalize();
    EXPECT_TRUE(s.encode().ok());
    EXPECT_EQ(s.notesAppearance.width, 420);
    EXPECT_EQ(s.notesAppearance.height, 160);
    EXPECT_FALSE(s.notesAppearance.customOrigin.has_value());
    EXPECT_EQ(s.spotlight.rippleSize, 44);
    EXPECT_EQ(s.detection.minimumEntropyThreshold, 3.6);
    EXPECT_TRUE(std::isfinite(s.notes[0].updatedAt.secondsSinceReferenceDate));

    AppSettings finite;
    finite.notesAppearance.customOrigin = Point{-30, 12.5};
    finite.notesAppearance.width = 1e6;
    const AppSettings before = finite;
    finite.normalize();
    EXPECT_EQ(finite, before);  // finite values, however odd, stay as they are
}

TEST_F(Settings, EncodingRefusesNumbersJsonCannotHold) {
    AppSettings s;
    s.spotlight.rippleSize = std::numeric_limits<double>::infinity();
    auto r = s.encode();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, json::Error::Kind::invalidValue);
    EXPECT_EQ(r.error().codingPath, QStringLiteral("spotlight.rippleSize"));

    AppSettings date;
    date.notes[0].updatedAt = Date{std::numeric_limits<double>::quiet_NaN()};
    ASSERT_FALSE(date.encode().ok());
    EXPECT_EQ(date.encode().error().codingPath, QStringLiteral("notes[0].updatedAt"));
}
