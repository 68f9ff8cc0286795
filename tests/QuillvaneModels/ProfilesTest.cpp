#include "QuillvaneModels/ChatAppCatalog.h"
#include "QuillvaneModels/CurtainStyle.h"
#include "QuillvaneModels/ShieldProfile.h"

#include "ModelTestSupport.h"

#include <unordered_set>

using namespace qv;
using qv::test::js;

namespace {
class Profiles : public qv::test::ModelTest {};
}

TEST_F(Profiles, PresetsHoldTheirFixedValues) {
    struct Case {
        BuiltInProfile kind;
        const char* raw;
        const char* id;
        const char* title;
        const char* icon;
        CurtainStyle style;
        bool corner;
        AutoRedactionMode mode;
        bool notes, ripple, keys;
    };
    const Case cases[] = {
        {BuiltInProfile::meeting, "meeting", "9E4D7000-0000-4000-8000-000000000001", "Meeting", "person.2.wave.2",
         CurtainStyle::syncedWallpaper(), true, AutoRedactionMode::off, false, false, false},
        {BuiltInProfile::devScreencast, "devScreencast", "9E4D7000-0000-4000-8000-000000000002",
         "Coding & Screencast", "chevron.left.forwardslash.chevron.right", CurtainStyle::syncedWallpaper(), false,
         AutoRedactionMode::liveGuard, false, true, true},
        {BuiltInProfile::clientDemo, "clientDemo", "9E4D7000-0000-4000-8000-000000000003", "Client Demo",
         "sparkles.tv", CurtainStyle::studioGradient(QStringLiteral("deepSpace")), true, AutoRedactionMode::onDemand,
         true, true, false},
    };
    ASSERT_EQ(BuiltInProfiles::allCases.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(BuiltInProfiles::allCases[i], c.kind);
        const ShieldProfile p = BuiltInProfiles::defaultProfile(c.kind);
        EXPECT_EQ(BuiltInProfiles::rawValue(c.kind), QLatin1String(c.raw));
        EXPECT_EQ(BuiltInProfiles::fromRawValue(QLatin1String(c.raw)), c.kind);
        EXPECT_EQ(json::uuidString(p.id), QLatin1String(c.id));
        EXPECT_EQ(p.builtIn, c.kind);
        EXPECT_EQ(p.name, QLatin1String(c.title));
        EXPECT_EQ(BuiltInProfiles::displayName(c.kind), QLatin1String(c.title));
        EXPECT_EQ(p.iconSymbol, QLatin1String(c.icon));
        EXPECT_TRUE(p.curtainEnabled);
        EXPECT_EQ(p.curtainStyle, c.style);
        EXPECT_TRUE(p.hideApps);
        EXPECT_EQ(p.hiddenAppBundleIDs, ChatAppCatalog::defaultBundleIDs());
        EXPECT_TRUE(p.triggerFocusShortcut);
        EXPECT_EQ(p.notificationCornerBlockerEnabled, c.corner);
        EXPECT_EQ(p.autoRedactionMode, c.mode);
        EXPECT_EQ(p.showGhostNotesOnStart, c.notes);
        EXPECT_EQ(p.enableClickRipple, c.ripple);
        EXPECT_EQ(p.enableKeystrokeHUD, c.keys);
        // Every read makes an equal, new value.
        EXPECT_EQ(BuiltInProfiles::defaultProfile(c.kind), p);
        EXPECT_EQ(hashValue(BuiltInProfiles::defaultProfile(c.kind)), hashValue(p));
    }
    EXPECT_FALSE(BuiltInProfiles::fromRawValue(QStringLiteral("Meeting")).has_value());
}

TEST_F(Profiles, DisplayNameOfBuiltInIgnoresStoredNameAndFollowsLanguage) {
    ShieldProfile p = BuiltInProfiles::defaultProfile(BuiltInProfile::meeting);
    p.name = QStringLiteral("Standup");
    EXPECT_EQ(p.displayName(), QStringLiteral("Meeting"));
    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    EXPECT_EQ(p.displayName(), CoreL10n::string(QStringLiteral("Meeting"), QStringLiteral("zh-Hans")));
    EXPECT_NE(p.displayName(), QStringLiteral("Meeting"));  // the table translates it

    ShieldProfile user = p;
    user.builtIn.reset();
    EXPECT_EQ(user.displayName(), QStringLiteral("Standup"));
}

TEST_F(Profiles, DecodingAppliesFallbacksAndFailures) {
    // A profile holding only an id: the absent-key fallbacks, which are no preset's values.
    auto minimal = ShieldProfile::decode(js(R"({"id": "9e4d7000-0000-4000-8000-000000000002"})"));
    ASSERT_TRUE(minimal.ok());
    const ShieldProfile& m = minimal.value();
    EXPECT_EQ(m.id, BuiltInProfiles::id(BuiltInProfile::devScreencast));
    EXPECT_FALSE(m.builtIn.has_value());
    EXPECT_EQ(m.displayName(), QString());  // shows its stored, empty name
    EXPECT_EQ(m.iconSymbol, QStringLiteral("shield.lefthalf.filled"));
    EXPECT_TRUE(m.curtainEnabled);
    EXPECT_EQ(m.curtainStyle, CurtainStyle::syncedWallpaper());
    EXPECT_TRUE(m.hideApps);
    EXPECT_TRUE(m.hiddenAppBundleIDs.isEmpty());
    EXPECT_TRUE(m.triggerFocusShortcut);
    EXPECT_FALSE(m.notificationCornerBlockerEnabled);
    EXPECT_EQ(m.autoRedactionMode, AutoRedactionMode::onDemand);
    EXPECT_FALSE(m.showGhostNotesOnStart || m.enableClickRipple || m.enableKeystrokeHUD);

    // Nulls read as absent.
    auto nulls = ShieldProfile::decode(js(R"({"id": "9E4D7000-0000-4000-8000-000000000002", "builtIn": null,
        "name": null, "hideApps": null, "curtainStyle": null, "autoRedactionMode": null})"));
    ASSERT_TRUE(nulls.ok());
    EXPECT_EQ(nulls.value(), m);

    struct Case {
        const char* extra;  // members added to a valid id
        bool ok;
        const char* failingPath;
    };
    const Case cases[] = {
        {R"("builtIn": "meeting")", true, ""},
        {R"("builtIn": "Meeting")", false, "builtIn"},
        {R"("builtIn": 1)", false, "builtIn"},
        {R"("name": 5)", false, "name"},
        {R"("iconSymbol": false)", false, "iconSymbol"},
        {R"("hideApps": "yes")", false, "hideApps"},
        {R"("hiddenAppBundleIDs": ["a", 2])", false, "hiddenAppBundleIDs[1]"},
        {R"("hiddenAppBundleIDs": "a")", false, "hiddenAppBundleIDs"},
        {R"("enableKeystrokeHUD": 1)", false, "enableKeystrokeHUD"},
        {R"("curtainStyle": {"syncedWallpaper": {}, "frostedWallpaper": {}})", true, ""},  // tolerant
        {R"("autoRedactionMode": "always")", true, ""},                                    // tolerant
        {R"("unknownKey": [1, 2, 3])", true, ""},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray(R"({"id": "9E4D7000-0000-4000-8000-0000000000AA", )") + c.extra + "}";
        auto r = ShieldProfile::decode(js(text.constData()), QStringLiteral("p"));
        EXPECT_EQ(r.ok(), c.ok) << c.extra;
        if (!r.ok()) {
            EXPECT_EQ(r.error().codingPath, QStringLiteral("p.") + QLatin1String(c.failingPath)) << c.extra;
        }
    }
    EXPECT_FALSE(ShieldProfile::decode(js(R"({"name": "x"})")).ok());
    EXPECT_FALSE(ShieldProfile::decode(js(R"({"id": "not-a-uuid"})")).ok());
    EXPECT_FALSE(ShieldProfile::decode(js("[]")).ok());
}

TEST_F(Profiles, TolerantMembersFallBackAndAreRecorded) {
    json::Replacements replaced;
    auto r = ShieldProfile::decode(js(R"({"id": "9E4D7000-0000-4000-8000-0000000000AA",
        "curtainStyle": {"syncedWallpaper": {}, "frostedWallpaper": {}}, "autoRedactionMode": "always"})"),
                                   QStringLiteral("profiles[0]"), &replaced);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().curtainStyle, CurtainStyle::syncedWallpaper());
    EXPECT_EQ(r.value().autoRedactionMode, AutoRedactionMode::onDemand);
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].codingPath, QStringLiteral("profiles[0].curtainStyle"));
    EXPECT_EQ(replaced[1].codingPath, QStringLiteral("profiles[0].autoRedactionMode"));
}

TEST_F(Profiles, EncodingWritesEveryFieldAndRoundTrips) {
    const ShieldProfile preset = BuiltInProfiles::defaultProfile(BuiltInProfile::clientDemo);
    const QJsonObject o = preset.encode();
    EXPECT_EQ(o.size(), 14);
    EXPECT_EQ(o.value(QStringLiteral("builtIn")).toString(), QStringLiteral("clientDemo"));
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), QStringLiteral("9E4D7000-0000-4000-8000-000000000003"));
    EXPECT_EQ(o.value(QStringLiteral("curtainStyle")), js(R"({"studioGradient": {"presetID": "deepSpace"}})"));
    EXPECT_EQ(o.value(QStringLiteral("autoRedactionMode")).toString(), QStringLiteral("onDemand"));

    ShieldProfile user = preset;
    user.id = newUuid();
    user.builtIn.reset();
    user.name = QStringLiteral("Late night stream");
    user.curtainStyle = CurtainStyle::solidColor(QStringLiteral("#112233"));
    user.hiddenAppBundleIDs = {QStringLiteral("org.example.b"), QStringLiteral("org.example.a")};
    EXPECT_EQ(user.encode().size(), 13);
    EXPECT_FALSE(user.encode().contains(QStringLiteral("builtIn")));

    for (const ShieldProfile& p : {preset, user}) {
        auto back = ShieldProfile::decode(p.encode());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), p);
    }
}

TEST_F(Profiles, ProfileEqualityAndHashCoverEveryField) {
    const ShieldProfile base = BuiltInProfiles::defaultProfile(BuiltInProfile::meeting);
    std::vector<std::function<void(ShieldProfile&)>> changes = {
        [](ShieldProfile& p) { p.id = QUuid::createUuid(); },
        [](ShieldProfile& p) { p.builtIn.reset(); },
        [](ShieldProfile& p) { p.name += QLatin1Char('x'); },
        [](ShieldProfile& p) { p.iconSymbol = QStringLiteral("star"); },
        [](ShieldProfile& p) { p.curtainEnabled = !p.curtainEnabled; },
        [](ShieldProfile& p) { p.curtainStyle = CurtainStyle::frostedWallpaper(); },
        [](ShieldProfile& p) { p.hideApps = !p.hideApps; },
        [](ShieldProfile& p) { std::swap(p.hiddenAppBundleIDs[0], p.hiddenAppBundleIDs[1]); },
        [](ShieldProfile& p) { p.triggerFocusShortcut = !p.triggerFocusShortcut; },
        [](ShieldProfile& p) { p.notificationCornerBlockerEnabled = !p.notificationCornerBlockerEnabled; },
        [](ShieldProfile& p) { p.autoRedactionMode = AutoRedactionMode::liveGuard; },
        [](ShieldProfile& p) { p.showGhostNotesOnStart = !p.showGhostNotesOnStart; },
        [](ShieldProfile& p) { p.enableClickRipple = !p.enableClickRipple; },
        [](ShieldProfile& p) { p.enableKeystrokeHUD = !p.enableKeystrokeHUD; },
    };
    std::unordered_set<std::size_t> hashes{hashValue(base)};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ShieldProfile p = base;
        changes[i](p);
        EXPECT_NE(p, base) << i;
        hashes.insert(hashValue(p));
    }
    EXPECT_EQ(hashes.size(), changes.size() + 1);
}

TEST_F(Profiles, CurtainStyleJson) {
    struct Case {
        const char* text;
        std::optional<CurtainStyle> expected;  // nullopt: fails
        bool keyCountError;
    };
    const Case cases[] = {
        {R"({"syncedWallpaper": {}})", CurtainStyle::syncedWallpaper(), false},
        {R"({"frostedWallpaper": {}})", CurtainStyle::frostedWallpaper(), false},
        {R"({"frostedWallpaper": {}, "sepia": {}})", CurtainStyle::frostedWallpaper(), false},
        {R"({"solidColor": {"hex": "#ABCDEF", "alpha": 1}})", CurtainStyle::solidColor(QStringLiteral("#ABCDEF")), false},
        {R"({"solidColor": {"hex": "not a colour"}})", CurtainStyle::solidColor(QStringLiteral("not a colour")), false},
        {R"({"studioGradient": {"presetID": "nightgreen"}})", CurtainStyle::studioGradient(QStringLiteral("nightgreen")), false},
        {R"({})", std::nullopt, true},
        {R"({"syncedWallpaper": {}, "frostedWallpaper": {}})", std::nullopt, true},
        {R"({"solidColor": {}})", std::nullopt, false},
        {R"({"solidColor": {"hex": 5}})", std::nullopt, false},
        {R"({"studioGradient": {}})", std::nullopt, false},
        {R"({"syncedWallpaper": true})", std::nullopt, false},
        {R"(["syncedWallpaper"])", std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto r = CurtainStyle::decode(js(c.text));
        ASSERT_EQ(r.ok(), c.expected.has_value()) << c.text;
        if (r.ok()) {
            EXPECT_EQ(r.value(), *c.expected) << c.text;
            auto again = CurtainStyle::decode(r.value().encode());
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(again.value(), r.value());
        } else {
            EXPECT_EQ(r.error().description == QLatin1String(json::kInvalidCaseKeyCount), c.keyCountError) << c.text;
        }
    }
    EXPECT_EQ(CurtainStyle::syncedWallpaper().encode(), js(R"({"syncedWallpaper": {}})"));
    EXPECT_EQ(CurtainStyle::solidColor(QStringLiteral("#010203")).encode(), js(R"({"solidColor": {"hex": "#010203"}})"));
}

TEST_F(Profiles, CurtainStyleKindEqualityAndHash) {
    EXPECT_EQ(CurtainStyle::solidColor(QStringLiteral("#000000")).kind(), CurtainStyleKind::solidColor);
    EXPECT_EQ(CurtainStyle::solidColor(QStringLiteral("anything")).kind(), CurtainStyleKind::solidColor);
    EXPECT_EQ(CurtainStyle::studioGradient(QString()).kind(), CurtainStyleKind::studioGradient);
    EXPECT_EQ(CurtainStyle::frostedWallpaper().kind(), CurtainStyleKind::frostedWallpaper);
    EXPECT_EQ(CurtainStyle().kind(), CurtainStyleKind::syncedWallpaper);
    // Same payload text in different cases is unequal.
    EXPECT_NE(CurtainStyle::solidColor(QStringLiteral("x")), CurtainStyle::studioGradient(QStringLiteral("x")));
    EXPECT_NE(hashValue(CurtainStyle::solidColor(QStringLiteral("x"))),
              hashValue(CurtainStyle::studioGradient(QStringLiteral("x"))));
    EXPECT_EQ(hashValue(CurtainStyle::solidColor(QStringLiteral("x"))),
              hashValue(CurtainStyle::solidColor(QStringLiteral("x"))));

    const char* kindNames[] = {"Current wallpaper", "Frosted wallpaper", "Studio backdrop", "Solid color"};
    const char* kindRaw[] = {"syncedWallpaper", "frostedWallpaper", "studioGradient", "solidColor"};
    for (std::size_t i = 0; i < 4; ++i) {
        const CurtainStyleKind k = CurtainStyleKinds::allCases[i];
        EXPECT_EQ(CurtainStyleKinds::rawValue(k), QLatin1String(kindRaw[i]));
        EXPECT_EQ(CurtainStyleKinds::fromRawValue(QLatin1String(kindRaw[i])), k);
        EXPECT_EQ(CurtainStyleKinds::displayName(k), QLatin1String(kindNames[i]));
    }
}

TEST_F(Profiles, StudioBackdropsAndModes) {
    struct Backdrop {
        const char* raw;
        const char* title;
        const char* top;
        const char* bottom;
    };
    const Backdrop backdrops[] = {{"deepSpace", "Deep space gray", "#2B2F3A", "#0E1016"},
                                  {"hazeBlue", "Haze blue", "#7C93B5", "#34465F"},
                                  {"warmSand", "Warm sand", "#F1E6D6", "#C9B597"},
                                  {"nightGreen", "Night green", "#1F4A40", "#0A1A17"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const StudioBackdrop b = StudioBackdrops::allCases[i];
        EXPECT_EQ(StudioBackdrops::rawValue(b), QLatin1String(backdrops[i].raw));
        EXPECT_EQ(StudioBackdrops::fromPresetID(QLatin1String(backdrops[i].raw)), b);
        EXPECT_EQ(StudioBackdrops::displayName(b), QLatin1String(backdrops[i].title));
        EXPECT_EQ(StudioBackdrops::colors(b).top, QLatin1String(backdrops[i].top));
        EXPECT_EQ(StudioBackdrops::colors(b).bottom, QLatin1String(backdrops[i].bottom));
    }
    EXPECT_EQ(StudioBackdrops::fromPresetID(QStringLiteral("nightgreen")), StudioBackdrop::deepSpace);
    EXPECT_EQ(StudioBackdrops::fromPresetID(QString()), StudioBackdrop::deepSpace);
    EXPECT_FALSE(StudioBackdrops::fromRawValue(QStringLiteral("nightgreen")).has_value());

    const char* modeRaw[] = {"off", "onDemand", "liveGuard"};
    const char* modeTitle[] = {"Off", "On demand", "Live guard"};
    for (std::size_t i = 0; i < 3; ++i) {
        const AutoRedactionMode m = AutoRedactionModes::allCases[i];
        EXPECT_EQ(AutoRedactionModes::rawValue(m), QLatin1String(modeRaw[i]));
        EXPECT_EQ(AutoRedactionModes::displayName(m), QLatin1String(modeTitle[i]));
        auto d = AutoRedactionModes::decode(QJsonValue(QLatin1String(modeRaw[i])));
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.value(), m);
    }
    EXPECT_FALSE(AutoRedactionModes::decode(QJsonValue(QStringLiteral("OnDemand"))).ok());
    EXPECT_FALSE(AutoRedactionModes::decode(QJsonValue(1)).ok());
}

TEST_F(Profiles, ChatAppCatalogLookups) {
    ASSERT_EQ(ChatAppCatalog::entries().size(), 12u);
    EXPECT_EQ(ChatAppCatalog::entries().front(),
              (ChatAppCatalog::Entry{QStringLiteral("com.tencent.xinWeChat"), QStringLiteral("WeChat")}));
    EXPECT_EQ(ChatAppCatalog::entries().back().bundleID, QStringLiteral("com.readdle.smartemail-Mac"));
    EXPECT_EQ(ChatAppCatalog::defaultBundleIDs().size(), 12);
    EXPECT_EQ(&ChatAppCatalog::defaultBundleIDs(), &ChatAppCatalog::defaultBundleIDs());
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(ChatAppCatalog::defaultBundleIDs().at(static_cast<qsizetype>(i)), ChatAppCatalog::entries()[i].bundleID);

    struct Case {
        const char* id;
        std::optional<QString> name;
    };
    const Case cases[] = {{"com.apple.mail", QStringLiteral("Mail")},
                          {"com.apple.Mail", std::nullopt},
                          {"com.electron.lark", QStringLiteral("Feishu / Lark")},
                          {"", std::nullopt},
                          {"org.mozilla.thunderbird", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ChatAppCatalog::name(QLatin1String(c.id)), c.name) << c.id;
}
