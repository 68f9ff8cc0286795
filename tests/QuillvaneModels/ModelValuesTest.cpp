#include "QuillvaneModels/GhostNotes.h"
#include "QuillvaneModels/PrivacyMask.h"
#include "QuillvaneModels/SensitiveDetection.h"
#include "QuillvaneModels/SpotlightConfig.h"

#include "ModelTestSupport.h"

#include <QJsonArray>

using namespace qv;
using qv::test::js;

namespace {
class ModelValues : public qv::test::ModelTest {};
}

TEST_F(ModelValues, MaskAnchorEqualityHashAndJson) {
    const MaskAnchor a = MaskAnchor::screenFixed(Rect(10, 10, -5, 5));
    const MaskAnchor b = MaskAnchor::screenFixed(Rect(5, 10, 5, 5));
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    EXPECT_EQ(hashValue(MaskAnchor::screenFixed(Rect(0.0, 1, 2, 3))), hashValue(MaskAnchor::screenFixed(Rect(-0.0, 1, 2, 3))));

    const MaskAnchor p1 = MaskAnchor::windowPinned(7, 100, Rect(1, 2, 3, 4));
    EXPECT_NE(p1, MaskAnchor::windowPinned(7, 101, Rect(1, 2, 3, 4)));
    EXPECT_NE(p1, MaskAnchor::windowPinned(8, 100, Rect(1, 2, 3, 4)));
    EXPECT_NE(p1, MaskAnchor::screenFixed(Rect(1, 2, 3, 4)));
    EXPECT_EQ(p1, MaskAnchor::windowPinned(7, 100, Rect(4, 2, -3, 4)));
    EXPECT_TRUE(p1.isWindowPinned());
    EXPECT_FALSE(a.isWindowPinned());

    struct Case {
        const char* text;
        std::optional<MaskAnchor> expected;
        bool keyCountError;
    };
    const Case cases[] = {
        {R"({"screenFixed": {"rect": [[1, 2], [3, 4]]}})", MaskAnchor::screenFixed(Rect(1, 2, 3, 4)), false},
        {R"({"screenFixed": {"rect": [[1, 2], [3, 4]]}, "note": 1})", MaskAnchor::screenFixed(Rect(1, 2, 3, 4)), false},
        {R"({"windowPinned": {"windowID": 4294967295, "ownerPID": -5, "relativeRect": [[0, 0], [9, 9]]}})",
         MaskAnchor::windowPinned(4294967295u, -5, Rect(0, 0, 9, 9)), false},
        {R"({"screenFixed": {"rect": [[1, 2], [3, 4]]}, "windowPinned": {}})", std::nullopt, true},
        {R"({})", std::nullopt, true},
        {R"({"screenFixed": {}})", std::nullopt, false},
        {R"({"windowPinned": {"windowID": -1, "ownerPID": 1, "relativeRect": [[0, 0], [1, 1]]}})", std::nullopt, false},
        {R"({"windowPinned": {"windowID": 1.5, "ownerPID": 1, "relativeRect": [[0, 0], [1, 1]]}})", std::nullopt, false},
        {R"({"windowPinned": {"windowID": 1, "ownerPID": 2147483648, "relativeRect": [[0, 0], [1, 1]]}})", std::nullopt, false},
        {R"({"windowPinned": {"windowID": 1, "relativeRect": [[0, 0], [1, 1]]}})", std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto r = MaskAnchor::decode(js(c.text));
        ASSERT_EQ(r.ok(), c.expected.has_value()) << c.text;
        if (r.ok()) {
            EXPECT_EQ(r.value(), *c.expected);
            auto again = MaskAnchor::decode(r.value().encode());
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(again.value(), r.value());
        } else {
            EXPECT_EQ(r.error().description == QLatin1String(json::kInvalidCaseKeyCount), c.keyCountError) << c.text;
        }
    }
}

TEST_F(ModelValues, PrivacyMaskJsonAndEquality) {
    const QUuid id = newUuid();
    const PrivacyMask manual{id, MaskSource::manual, MaskAnchor::screenFixed(Rect(1, 2, 3, 4)), RedactionStyle::heavyPixelate};
    const QJsonObject o = manual.encode();
    EXPECT_EQ(o.keys(), (QStringList{"anchor", "id", "source", "style"}));
    auto back = PrivacyMask::decode(o);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), manual);

    PrivacyMask automatic = manual;
    automatic.source = MaskSource::autoOCR;
    automatic.category = SensitiveCategory::email;
    automatic.fingerprint = QStringLiteral("0123456789abcdef01234567+76543210fedcba9876543210");
    auto autoBack = PrivacyMask::decode(automatic.encode());
    ASSERT_TRUE(autoBack.ok());
    EXPECT_EQ(autoBack.value(), automatic);
    EXPECT_EQ(automatic.encode().value(QStringLiteral("category")).toString(), QStringLiteral("email"));
    EXPECT_NE(hashValue(automatic), hashValue(manual));

    // Moved away and back: equal to a copy taken before.
    PrivacyMask moved = manual;
    moved.anchor = MaskAnchor::screenFixed(Rect(50, 50, 3, 4));
    moved.anchor = MaskAnchor::screenFixed(Rect(4, 2, -3, 4));
    EXPECT_EQ(moved, manual);
    EXPECT_EQ(hashValue(moved), hashValue(manual));

    QJsonObject withNulls = o;
    withNulls.insert(QStringLiteral("category"), QJsonValue::Null);
    withNulls.insert(QStringLiteral("fingerprint"), QJsonValue::Null);
    EXPECT_EQ(PrivacyMask::decode(withNulls).value(), manual);

    const std::pair<const char*, QJsonValue> failures[] = {
        {"style", QJsonValue(QStringLiteral("FrostedBlur"))},
        {"source", QJsonValue(QStringLiteral("auto"))},
        {"category", QJsonValue(QStringLiteral("password"))},
        {"fingerprint", QJsonValue(5)},
        {"id", QJsonValue(QStringLiteral("1234"))},
    };
    for (const auto& [key, value] : failures) {
        QJsonObject bad = o;
        bad.insert(QLatin1String(key), value);
        auto r = PrivacyMask::decode(bad);
        ASSERT_FALSE(r.ok()) << key;
        EXPECT_EQ(r.error().codingPath, QLatin1String(key));
    }
    for (const char* key : {"id", "source", "anchor", "style"}) {
        QJsonObject missing = o;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(PrivacyMask::decode(missing).ok()) << key;
    }
}

TEST_F(ModelValues, RedactionStyleAndSourceNames) {
    const char* raw[] = {"frostedBlur", "heavyPixelate", "solidRedaction"};
    const char* title[] = {"Frosted glass", "Heavy mosaic", "Solid block"};
    const char* symbol[] = {"drop.halffull", "square.grid.3x3.fill", "rectangle.fill"};
    for (std::size_t i = 0; i < 3; ++i) {
        const RedactionStyle s = RedactionStyles::allCases[i];
        EXPECT_EQ(RedactionStyles::rawValue(s), QLatin1String(raw[i]));
        EXPECT_EQ(RedactionStyles::fromRawValue(QLatin1String(raw[i])), s);
        EXPECT_EQ(RedactionStyles::displayName(s), QLatin1String(title[i]));
        EXPECT_EQ(RedactionStyles::symbolName(s), QLatin1String(symbol[i]));
    }
    EXPECT_FALSE(RedactionStyles::fromRawValue(QStringLiteral("FrostedBlur")).has_value());
    EXPECT_EQ(MaskSources::fromRawValue(QStringLiteral("autoOCR")), MaskSource::autoOCR);
    EXPECT_FALSE(MaskSources::fromRawValue(QStringLiteral("Manual")).has_value());
}

TEST_F(ModelValues, SensitiveCategoryTitles) {
    const std::pair<const char*, const char*> titles[] = {
        {"API keys & cloud credentials", "API key"}, {"Secrets in .env / KEY=value lines", "Secret"},
        {"JWT & Bearer tokens", "Token"},           {"Email addresses", "Email"},
        {"Phone numbers", "Phone"},                  {"ID & bank card numbers", "ID / card"},
        {"Verification codes", "Code"},              {"IPv4 addresses", "IP"},
        {"Custom keywords", "Keyword"},
    };
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(SensitiveCategories::displayName(SensitiveCategories::allCases[i]), QLatin1String(titles[i].first));
        EXPECT_EQ(SensitiveCategories::shortLabel(SensitiveCategories::allCases[i]), QLatin1String(titles[i].second));
    }
}

TEST_F(ModelValues, DetectionConfigJson) {
    const SensitiveDetectionConfig defaults;
    const QJsonObject o = defaults.encode();
    EXPECT_EQ(o.keys(), (QStringList{"customKeywords", "enabledCategories", "minimumEntropyThreshold"}));
    EXPECT_EQ(o.value(QStringLiteral("enabledCategories")),
              js(R"(["apiKey", "cardOrID", "customKeyword", "email", "highEntropySecret", "otpCode", "phone", "secretToken"])"));

    struct Case {
        const char* text;
        bool ok;
        SensitiveCategorySet categories;
        QStringList keywords;
        double threshold;
    };
    const Case cases[] = {
        {"{}", true, SensitiveDetectionConfig::defaultCategories(), {}, 3.6},
        {R"({"enabledCategories": null, "customKeywords": null, "minimumEntropyThreshold": null})", true,
         SensitiveDetectionConfig::defaultCategories(), {}, 3.6},
        {R"({"enabledCategories": ["email", "password"]})", true, {SensitiveCategory::email}, {}, 3.6},
        {R"({"enabledCategories": ["Email"]})", true, {}, {}, 3.6},
        {R"({"enabledCategories": []})", true, {}, {}, 3.6},
        {R"({"customKeywords": [" Acme ", "acme"], "minimumEntropyThreshold": 9})", true,
         SensitiveDetectionConfig::defaultCategories(), {" Acme ", "acme"}, 9},
        {R"({"enabledCategories": "email"})", false, {}, {}, 0},
        {R"({"enabledCategories": ["email", 3]})", false, {}, {}, 0},
        {R"({"customKeywords": "Acme"})", false, {}, {}, 0},
        {R"({"minimumEntropyThreshold": "3.6"})", false, {}, {}, 0},
        {"[]", false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        auto r = SensitiveDetectionConfig::decode(js(c.text));
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (!r.ok()) continue;
        EXPECT_EQ(r.value().enabledCategories, c.categories) << c.text;
        EXPECT_EQ(r.value().customKeywords, c.keywords) << c.text;
        EXPECT_EQ(r.value().minimumEntropyThreshold, c.threshold) << c.text;
        EXPECT_TRUE(r.value().ignoredFingerprints.empty());
    }

    SensitiveDetectionConfig custom;
    custom.enabledCategories = {SensitiveCategory::ipAddress, SensitiveCategory::apiKey};
    custom.customKeywords = {QStringLiteral("Project X"), QStringLiteral("Acme")};
    custom.minimumEntropyThreshold = 4.25;
    EXPECT_EQ(SensitiveDetectionConfig::decode(custom.encode()).value(), custom);
    custom.ignoredFingerprints.insert(QStringLiteral("0123456789abcdef01234567"));
    EXPECT_FALSE(custom.encode().contains(QStringLiteral("ignoredFingerprints")));
    EXPECT_NE(SensitiveDetectionConfig::decode(custom.encode()).value(), custom);  // the ignore list is never stored
}

TEST_F(ModelValues, StarterNoteAndNoteJson) {
    const QString body = GhostNoteDocument::starterBodyKey();
    EXPECT_EQ(body.size(), 152);
    EXPECT_EQ(body.split(QLatin1Char('\n')).size(), 5);
    EXPECT_FALSE(body.endsWith(QLatin1Char('\n')));

    const GhostNoteDocument a = GhostNoteDocument::starter();
    clock->advance(1);
    const GhostNoteDocument b = GhostNoteDocument::starter();
    EXPECT_NE(a, b);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.title, QStringLiteral("Demo outline"));
    EXPECT_EQ(a.markdownBody, body);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.updatedAt, Date{700000000.5});

    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    const GhostNoteDocument zh = GhostNoteDocument::starter();
    EXPECT_EQ(zh.title, CoreL10n::string(QStringLiteral("Demo outline"), QStringLiteral("zh-Hans")));
    EXPECT_EQ(zh.markdownBody, CoreL10n::string(body, QStringLiteral("zh-Hans")));

    const QJsonObject o = a.encode();
    EXPECT_EQ(o.keys(), (QStringList{"id", "markdownBody", "title", "updatedAt"}));
    EXPECT_EQ(GhostNoteDocument::decode(o).value(), a);
    for (const char* key : {"id", "title", "markdownBody", "updatedAt"}) {
        QJsonObject missing = o;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(GhostNoteDocument::decode(missing).ok()) << key;
        QJsonObject wrong = o;
        wrong.insert(QLatin1String(key), QJsonValue(true));
        EXPECT_FALSE(GhostNoteDocument::decode(wrong).ok()) << key;
    }
    EXPECT_NE(hashValue(a), hashValue(b));
    EXPECT_EQ(hashValue(a), hashValue(GhostNoteDocument::decode(o).value()));
}

TEST_F(ModelValues, NotesAppearanceDecodesKeyByKey) {
    const GhostNotesAppearance d;
    EXPECT_EQ(GhostNotesAppearance::decode(js("{}")).value(), d);
    EXPECT_FALSE(GhostNotesAppearance::decode(js("[]")).ok());

    json::Replacements replaced;
    auto r = GhostNotesAppearance::decode(
        js(R"({"opacity": "high", "fontSize": 22, "isClickThrough": 1, "snapToNotch": false,
               "customOrigin": [10, -20], "width": null, "height": 2000})"),
        QStringLiteral("notesAppearance"), &replaced);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().opacity, 0.82);
    EXPECT_EQ(r.value().fontSize, 22);
    EXPECT_FALSE(r.value().isClickThrough);
    EXPECT_FALSE(r.value().snapToNotch);
    EXPECT_EQ(r.value().customOrigin, (Point{10, -20}));
    EXPECT_EQ(r.value().width, 420);
    EXPECT_EQ(r.value().height, 2000);  // no range here
    ASSERT_EQ(replaced.size(), 2u);     // opacity and isClickThrough; the null width is just absent
    EXPECT_EQ(replaced[0].codingPath, QStringLiteral("notesAppearance.opacity"));
    EXPECT_EQ(replaced[1].codingPath, QStringLiteral("notesAppearance.isClickThrough"));

    EXPECT_EQ(GhostNotesAppearance::decode(js(R"({"opacity": 2})")).value().opacity, 2);  // not clamped here
    EXPECT_FALSE(d.encode().contains(QStringLiteral("customOrigin")));
    EXPECT_EQ(d.encode().size(), 7);
    GhostNotesAppearance placed = d;
    placed.customOrigin = Point{-0.0, 5};
    EXPECT_EQ(GhostNotesAppearance::decode(placed.encode()).value(), placed);

    GhostNotesAppearance origin0 = d;
    origin0.customOrigin = Point{0, 0};
    EXPECT_NE(origin0, d);
    EXPECT_NE(hashValue(origin0), hashValue(d));
}

TEST_F(ModelValues, SpotlightConfigDecodesStrictly) {
    const SpotlightConfig d;
    EXPECT_EQ(SpotlightConfig::decode(js("{}")).value(), d);
    auto r = SpotlightConfig::decode(js(R"({"radius": 400, "rippleSize": 5, "holdToActivate": null})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().radius, 400);
    EXPECT_EQ(r.value().rippleSize, 5);
    EXPECT_FALSE(r.value().holdToActivate);
    for (const char* text : {R"({"dimOpacity": "0.5"})", R"({"radius": "big"})", R"({"holdToActivate": 1})",
                             R"({"keystrokeModifiersOnly": "yes"})", R"({"rippleSize": []})", "[]"})
        EXPECT_FALSE(SpotlightConfig::decode(js(text)).ok()) << text;

    const QJsonObject o = d.encode();
    EXPECT_EQ(o.keys(), (QStringList{"dimOpacity", "holdToActivate", "keystrokeModifiersOnly", "radius", "rippleSize"}));
    SpotlightConfig c{200, 0.4, true, false, 60};
    EXPECT_EQ(SpotlightConfig::decode(c.encode()).value(), c);
    EXPECT_NE(hashValue(c), hashValue(d));
}

TEST_F(ModelValues, StealthProbeStatusAndReport) {
    const char* raw[] = {"unknown", "hiddenInFullDisplayCapture", "visibleInFullDisplayCapture", "permissionRequired", "failed"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(StealthProbeStatuses::rawValue(StealthProbeStatuses::allCases[i]), QLatin1String(raw[i]));
        EXPECT_EQ(StealthProbeStatuses::fromRawValue(QLatin1String(raw[i])), StealthProbeStatuses::allCases[i]);
    }
    EXPECT_FALSE(StealthProbeStatuses::fromRawValue(QStringLiteral("Unknown")).has_value());

    const StealthProbeReport none{StealthProbeStatus::failed, QStringLiteral("Debian 12"), Date{5}, std::nullopt};
    StealthProbeReport empty = none;
    empty.detail = QString();
    EXPECT_NE(none, empty);
    EXPECT_NE(hashValue(none), hashValue(empty));
    StealthProbeReport same = none;
    EXPECT_EQ(same, none);
    EXPECT_EQ(hashValue(same), hashValue(none));
}
