// The shield coordinator over the real engines on the in-memory platform (manual clock), with
// real files: the settings folder, and the user's Do Not Disturb scripts run for real.
#include "CoordinatorRig.h"
#include "Platform/Fake/FakeTextRecognizer.h"
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "QuillvaneModels/L10n.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace Qt::StringLiterals;
using Action = GlobalHotkeyCenter::Action;

namespace {

struct World : testrig::CoordinatorRig {
    QString settingsFile() const { return QDir(dir.path()).filePath(QStringLiteral("settings.json")); }

    // A Do Not Disturb script that appends its name to a log.
    void installScript(const QString& name) {
        QDir().mkpath(shortcutsFolder());
        QFile::setPermissions(shortcutsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile f(QDir(shortcutsFolder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho '%1' >> '%2/dnd.log'\n").arg(name, dir.path()).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList dndLog() const {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("dnd.log")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    ShieldCoordinator& c() { return *coordinator; }
    void advance(double s) { fake.advance(s); }
};

}  // namespace

TEST(ShieldCoordinator, AFirstLaunchBuildsDefaultsWithAStarterNoteAndWritesNothing) {
    World w;
    w.build();
    EXPECT_EQ(w.c().settings().profiles.size(), 3u);
    ASSERT_EQ(w.c().settings().notes.size(), 1u);
    EXPECT_EQ(w.c().ghostNotes().document().id, w.c().settings().notes.front().id);
    EXPECT_FALSE(w.c().isSavePending());
    w.advance(2);
    EXPECT_FALSE(QFile::exists(w.settingsFile()));
    // The four permanent keys; P and R only with masks or the shield.
    for (Action a : {Action::toggleShield, Action::drawMask, Action::toggleNotes, Action::spotlight})
        EXPECT_TRUE(w.c().hotkeys().isRegistered(a));
    EXPECT_FALSE(w.c().hotkeys().isRegistered(Action::pauseMasks));
    EXPECT_FALSE(w.c().hotkeys().isRegistered(Action::scanNow));
}

TEST(ShieldCoordinator, TenChangesATenthApartAreWrittenOnceHalfASecondAfterTheLast) {
    World w;
    w.build();
    for (int i = 0; i < 10; ++i) {
        w.c().mutateSettings([i](AppSettings& s) { s.spotlight.radius = 100 + i; });
        w.advance(0.1);
        EXPECT_FALSE(QFile::exists(w.settingsFile())) << i;
    }
    w.advance(0.35);
    EXPECT_FALSE(QFile::exists(w.settingsFile()));
    w.advance(0.1);
    ASSERT_TRUE(QFile::exists(w.settingsFile()));
    EXPECT_EQ(w.c().store().load().spotlight.radius, 109);

    // An equal value changes nothing and notifies nobody.
    QSignalSpy spy(w.coordinator.get(), &ShieldCoordinator::settingsChanged);
    w.c().setSettings(w.c().settings());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(w.c().isSavePending());
}

TEST(ShieldCoordinator, SteadyTypingInANoteIsWrittenAtLeastEveryTwoSeconds) {
    World w;
    w.build();
    // Ten seconds of typing, a character every 0.1 s: the half-second pause never comes, yet
    // what is on disk is never more than 2 s behind; the end is written 0.5 s after the last key.
    QString body;
    double lastWrittenAt = 0;
    QString lastOnDisk;
    for (int i = 1; i <= 100; ++i) {
        body += QChar(u'a' + i % 26);
        w.c().ghostNotes().updateBody(body);
        w.advance(0.1);
        const double t = i * 0.1;
        if (!QFile::exists(w.settingsFile())) {
            // (one 0.1 s step of slack: the steps add up in floating point)
            EXPECT_LT(t, 2.1 + 1e-9) << "nothing written after " << t << " s of typing";
            continue;
        }
        const QString onDisk = w.c().store().load().activeNote().value_or(GhostNoteDocument{}).markdownBody;
        if (onDisk != lastOnDisk) {
            lastOnDisk = onDisk;
            lastWrittenAt = t;
        }
        EXPECT_LE(t - lastWrittenAt, 2.1 + 1e-9) << "at " << t << " s";
        EXPECT_TRUE(body.startsWith(onDisk));
        EXPECT_GE(onDisk.size(), body.size() - 22) << "at " << t << " s";
    }
    w.advance(0.5);
    EXPECT_EQ(w.c().store().load().activeNote().value_or(GhostNoteDocument{}).markdownBody, body);
    EXPECT_FALSE(w.c().isSavePending());
}

TEST(ShieldCoordinator, AHiddenAppsLedgerThatCannotBeWrittenIsToldAndTheAppsAreHiddenAllTheSame) {
    World w;
    w.fake.applications->start(platform::RunningApplication{41, {QStringLiteral("org.telegram.desktop")}, {}});
    w.build();
    w.c().updateActiveProfile([](ShieldProfile& p) {
        p.curtainEnabled = false;
        p.hideApps = true;
        p.hiddenAppBundleIDs = {QStringLiteral("org.telegram.desktop")};
        p.triggerFocusShortcut = false;
        p.autoRedactionMode = AutoRedactionMode::off;
    });
    w.fake.userDefaults->setFailWrites(true);
    w.c().activateShield();
    EXPECT_TRUE(w.fake.applications->isHidden(41));
    ASSERT_TRUE(w.c().notice().has_value());
    EXPECT_TRUE(w.c().notice()->startsWith(QStringLiteral("Quillvane could not save which apps it hid"))) << w.c().notice()->toStdString();
    w.c().deactivateShield();
    EXPECT_FALSE(w.fake.applications->isHidden(41));
}

TEST(ShieldCoordinator, ShieldOnAppliesTheProfileAndOffUndoesExactlyThat) {
    World w;
    w.fake.applications->start(platform::RunningApplication{41, {QStringLiteral("org.telegram.desktop")}, {}});
    w.build();
    w.c().updateActiveProfile([](ShieldProfile& p) {
        p.curtainEnabled = true;
        p.hideApps = true;
        p.hiddenAppBundleIDs = {QStringLiteral("org.telegram.desktop")};
        p.notificationCornerBlockerEnabled = true;
        p.showGhostNotesOnStart = true;
        p.enableClickRipple = true;
        p.triggerFocusShortcut = false;
        p.autoRedactionMode = AutoRedactionMode::off;
    });
    int iconChanges = 0;
    w.c().onShieldStateChanged = [&](bool) { ++iconChanges; };

    w.c().activateShield();
    EXPECT_TRUE(w.c().isShieldActive());
    EXPECT_TRUE(w.c().curtain().isActive());
    EXPECT_TRUE(w.fake.applications->isHidden(41));
    EXPECT_TRUE(w.c().cornerBlocker().isVisible());
    EXPECT_TRUE(w.c().ghostNotes().isVisible());
    EXPECT_TRUE(w.c().isRippleOn());
    EXPECT_TRUE(w.c().hotkeys().isRegistered(Action::scanNow));
    EXPECT_TRUE(w.c().hotkeys().isRegistered(Action::pauseMasks));
    EXPECT_EQ(w.c().statusPillText(), w.c().settings().activeProfile().displayName() + QStringLiteral(" · ") + L("Notes"));
    ASSERT_TRUE(w.c().statusPill().window());
    EXPECT_TRUE(w.c().statusPill().window()->isVisible());
    w.c().activateShield();  // already on: nothing more
    EXPECT_EQ(iconChanges, 1);

    w.c().deactivateShield();
    EXPECT_FALSE(w.c().curtain().isActive());
    EXPECT_FALSE(w.fake.applications->isHidden(41));
    EXPECT_FALSE(w.c().cornerBlocker().isVisible());
    EXPECT_FALSE(w.c().ghostNotes().isVisible());
    EXPECT_FALSE(w.c().isRippleOn());
    EXPECT_FALSE(w.c().statusPill().window()->isVisible());
    EXPECT_FALSE(w.c().hotkeys().isRegistered(Action::scanNow));
    EXPECT_FALSE(w.c().hotkeys().isRegistered(Action::pauseMasks));
    EXPECT_EQ(iconChanges, 2);
}

TEST(ShieldCoordinator, WhatTheUserTurnedOnBeforeStaysOnExceptTheSpotlight) {
    World w;
    w.build();
    w.c().updateActiveProfile([](ShieldProfile& p) {
        p.showGhostNotesOnStart = true;
        p.enableClickRipple = true;
        p.autoRedactionMode = AutoRedactionMode::off;
    });
    w.c().showNotes();
    w.c().presenter().setRipple(true);
    w.c().activateShield();
    w.c().deactivateShield();
    EXPECT_TRUE(w.c().ghostNotes().isVisible());
    EXPECT_TRUE(w.c().isRippleOn());
}

TEST(ShieldCoordinator, IgnoredTextStaysIgnoredAcrossShieldsModesAndDetectionChanges) {
    World w;
    w.build();
    w.c().setAutoRedactionMode(AutoRedactionMode::onDemand);
    w.c().autoRedaction().ignore({QStringLiteral("0123456789abcdef01234567")});
    const auto ignored = [&] { return w.c().autoRedaction().config().ignoredFingerprints; };
    for (int round = 0; round < 2; ++round) {
        w.c().activateShield();
        EXPECT_TRUE(ignored().count(QStringLiteral("0123456789abcdef01234567"))) << round;
        w.c().setAutoRedactionMode(AutoRedactionMode::liveGuard);
        EXPECT_TRUE(ignored().count(QStringLiteral("0123456789abcdef01234567"))) << round;
        w.c().deactivateShield();
        w.c().setAutoRedactionMode(AutoRedactionMode::onDemand);
    }
    w.c().mutateSettings([](AppSettings& s) { s.detection.customKeywords = {QStringLiteral("Orion")}; });
    w.c().applyDetectionSettings();
    EXPECT_TRUE(ignored().count(QStringLiteral("0123456789abcdef01234567")));
    EXPECT_TRUE(w.c().settings().detection.ignoredFingerprints.empty());  // never stored
}

TEST(ShieldCoordinator, AFailedScanPostsItsErrorAndADroppedScanPostsNothing) {
    World w;
    w.build();
    w.fake.capture->setListError(ScreenCaptureError::captureFailed);
    w.c().scanNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().notice().has_value(); }, 10000));
    EXPECT_EQ(w.c().notice()->toStdString(),
              "Scan failed: Screen capture is not available on this display, so auto-redaction cannot run.");

    // Started, then the shield goes off while it runs: its result is dropped without a word.
    w.fake.capture->setListError(std::nullopt);
    w.c().setNotice(std::nullopt);
    w.c().setAutoRedactionMode(AutoRedactionMode::onDemand);
    w.c().activateShield();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.c().autoRedaction().isScanning(); }, 60000));
    w.c().setNotice(std::nullopt);
    w.c().scanNow();
    ASSERT_TRUE(w.c().autoRedaction().isScanning());
    w.c().deactivateShield();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.c().autoRedaction().isScanning(); }, 60000));
    QTest::qWait(50);
    EXPECT_FALSE(w.c().notice().has_value()) << w.c().notice().value_or(QString()).toStdString();
    EXPECT_EQ(w.c().autoMaskCount(), 0);
}

// Every failure from the capture to the recogniser reaches the notice as its own text, in the
// language shown.
TEST(ShieldCoordinator, AScanFailureIsPutIntoWordsWhereItIsShown) {
    const QTemporaryDir noModels;
    const auto failingRecogniser = std::make_shared<platform::FakeTextRecognizer>();
    failingRecogniser->setError(ScreenCaptureError::recognitionFailed);
    struct Case {
        const char* name;
        std::function<void(World&)> fault;
        const char* language;
        QString notice;
    } cases[] = {
        {"display list refused", [](World& w) { w.fake.capture->setListError(ScreenCaptureError::captureFailed); }, "en",
         u"Scan failed: Screen capture is not available on this display, so auto-redaction cannot run."_s},
        {"display gone", [](World& w) { w.fake.capture->setDisplays({}); }, "en",
         u"Scan failed: The display is no longer connected."_s},
        {"recognition models missing",
         [&](World& w) {
             w.recognition = [&] {
                 platform::TesseractOptions options;
                 options.dataPath = noModels.path();
                 return std::unique_ptr<platform::TextRecognition>(new platform::TesseractTextRecognizer(options));
             };
         },
         "en", u"Scan failed: The text recognition models could not be loaded."_s},
        {"recogniser failed", [&](World& w) { w.recognition = [&] { return platform::FakeTextRecognizer::sharing(failingRecogniser); }; },
         "en", u"Scan failed: Text recognition failed."_s},
        {"display list refused, in Chinese",
         [](World& w) { w.fake.capture->setListError(ScreenCaptureError::permissionDenied); }, "zh-Hans",
         u"扫描失败：此显示器无法进行屏幕捕获，因此无法自动遮挡。"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.fault(w);
        w.build();
        CoreL10n::setLanguageOverride(QString::fromLatin1(c.language));
        w.c().scanNow();
        const bool posted = QTest::qWaitFor([&] { return w.c().notice().has_value(); }, 30000);
        CoreL10n::setLanguageOverride(std::nullopt);
        ASSERT_TRUE(posted);
        EXPECT_EQ(w.c().notice()->toStdString(), c.notice.toStdString());
    }
}

TEST(ShieldCoordinator, WithoutCaptureAutoRedactionSaysSoAndTheRestOfTheShieldStillApplies) {
    World w;
    w.fake.capture->setError(ScreenCaptureError::permissionDenied);
    w.build();
    w.c().setAutoRedactionMode(AutoRedactionMode::liveGuard);
    w.c().activateShield();
    ASSERT_TRUE(w.c().notice());
    EXPECT_EQ(*w.c().notice(), L("Auto-redaction cannot run: screen capture is not available in this session."));
    EXPECT_TRUE(w.c().curtain().isActive());
    EXPECT_EQ(w.c().autoRedaction().mode(), AutoRedactionMode::off);
}

TEST(ShieldCoordinator, KeystrokeDisplayWithoutKeyboardAccessPostsANoticeAndLeavesTheProfile) {
    World w;
    w.keyTap.setAvailable(false);
    w.build();
    const bool before = w.c().settings().activeProfile().enableKeystrokeHUD;
    w.c().setKeystrokeHUD(true);
    EXPECT_FALSE(w.c().isKeystrokeHUDOn());
    EXPECT_EQ(w.c().settings().activeProfile().enableKeystrokeHUD, before);
    ASSERT_TRUE(w.c().notice());
    EXPECT_EQ(*w.c().notice(), L("The keystroke display cannot read the keyboard in this session."));

    w.keyTap.setAvailable(true);
    w.c().setKeystrokeHUD(true);
    EXPECT_TRUE(w.c().isKeystrokeHUDOn());
    EXPECT_TRUE(w.c().settings().activeProfile().enableKeystrokeHUD);
    w.c().setKeystrokeHUD(false);
    EXPECT_FALSE(w.c().settings().activeProfile().enableKeystrokeHUD);
}

TEST(ShieldCoordinator, AProfileChangeWhileOnAppliesOnlyWhatDiffers) {
    World w;
    w.build();
    w.c().updateActiveProfile([](ShieldProfile& p) {
        p.curtainEnabled = true;
        p.curtainStyle = CurtainStyle::syncedWallpaper();
        p.autoRedactionMode = AutoRedactionMode::off;
        p.triggerFocusShortcut = false;
    });
    w.c().activateShield();
    w.c().updateActiveProfile(ShieldCoordinator::curtainKindEdit(CurtainStyleKind::solidColor));
    EXPECT_TRUE(w.c().curtain().isActive());
    EXPECT_EQ(w.c().curtain().style(), CurtainStyle::solidColor(QStringLiteral("#1C1F26")));
    w.c().updateActiveProfile(ShieldCoordinator::curtainKindEdit(CurtainStyleKind::solidColor));  // same kind keeps colour
    EXPECT_EQ(w.c().curtain().style(), CurtainStyle::solidColor(QStringLiteral("#1C1F26")));
    w.c().updateActiveProfile([](ShieldProfile& p) { p.curtainEnabled = false; });
    EXPECT_FALSE(w.c().curtain().isActive());

    // Another profile edited while on is saved but leaves the running shield alone.
    const QUuid other = w.c().settings().profiles.back().id;
    ASSERT_NE(other, w.c().settings().activeProfileID);
    w.c().updateProfile(other, [](ShieldProfile& p) { p.curtainEnabled = true; });
    EXPECT_FALSE(w.c().curtain().isActive());
    // Switching to it applies it.
    w.c().setActiveProfile(other);
    EXPECT_TRUE(w.c().curtain().isActive());
}

TEST(ShieldCoordinator, ProfileEditsAddAppsOnceAndNeverOurselves) {
    World w;
    w.build();
    const QUuid id = w.c().settings().activeProfileID;
    w.c().updateProfile(id, [](ShieldProfile& p) { p.hiddenAppBundleIDs = {QStringLiteral("a")}; });
    w.c().updateProfile(id, w.c().addApplicationsEdit({QStringLiteral("b"), QStringLiteral("app.quillvane.Quillvane"),
                                                       QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(w.c().settings().activeProfile().hiddenAppBundleIDs, (QStringList{"a", "b"}));
    w.c().updateProfile(id, ShieldCoordinator::hiddenApplicationEdit(QStringLiteral("a"), false));
    EXPECT_EQ(w.c().settings().activeProfile().hiddenAppBundleIDs, (QStringList{"b"}));

    // Resetting a built-in brings back its preset, in place and with its id.
    const QString name = w.c().settings().profiles.front().name;
    w.c().updateProfile(w.c().settings().profiles.front().id, [](ShieldProfile& p) { p.name = QStringLiteral("Mine"); });
    w.c().resetProfileToBuiltIn(w.c().settings().profiles.front().id);
    EXPECT_EQ(w.c().settings().profiles.front().name, name);
}

TEST(ShieldCoordinator, DoNotDisturbScriptsRunAtShieldOnAndOff) {
    World w;
    w.installScript(QStringLiteral("Quillvane DND On"));
    w.installScript(QStringLiteral("Quillvane DND Off"));
    w.build();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().focusInstallation().has_value(); }, 5000));
    EXPECT_EQ(w.c().focusInstallation()->kind, ShortcutsFocusBridge::Installation::Kind::installed);
    w.c().updateActiveProfile([](ShieldProfile& p) {
        p.triggerFocusShortcut = true;
        p.autoRedactionMode = AutoRedactionMode::off;
    });
    w.c().activateShield();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().focusTurnedOnByUs(); }, 5000));
    EXPECT_EQ(w.dndLog(), QStringList{"Quillvane DND On"});
    EXPECT_TRUE(w.c().quitNeedsFocusOff());
    w.c().deactivateShield();
    EXPECT_FALSE(w.c().focusTurnedOnByUs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dndLog() == QStringList{"Quillvane DND On", "Quillvane DND Off"}; }, 5000));

    // Quit with Do Not Disturb on waits for the off script.
    w.c().activateShield();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().focusTurnedOnByUs(); }, 5000));
    bool done = false;
    w.c().prepareForQuit([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(w.dndLog().size(), 4);
    EXPECT_EQ(w.dndLog().last(), QStringLiteral("Quillvane DND Off"));
}

TEST(ShieldCoordinator, TheCurtainFadesInOnlyWhenNoApplicationIsHiddenBehindIt) {
    // Hidden chat applications are gone at once; a fading curtain would show the desktop then.
    for (const bool hides : {true, false}) {
        SCOPED_TRACE(hides);
        World w;
        w.build();
        w.c().updateActiveProfile([&](ShieldProfile& p) {
            p.curtainEnabled = true;
            p.hideApps = hides;
            p.autoRedactionMode = AutoRedactionMode::off;
        });
        w.c().activateShield();
        ASSERT_FALSE(w.c().curtain().windows().empty());
        for (const auto& [id, panel] : w.c().curtain().windows())
            EXPECT_EQ(panel->windowOpacity(), hides ? 1.0 : 0.0) << "opaque from the start only when hiding";
        w.c().deactivateShield();
    }
}

TEST(ShieldCoordinator, ApplicationsAreHiddenOnlyOnceTheCurtainIsOnTheScreenOrAfterTheWait) {
    // A compositing manager that paints late: the curtain's panels reach the screen only when
    // the test says so. Until then the chat application stays (hidden, it would bare the desktop).
    enum class Then { curtainSeen, neverSeen, shieldOff, shieldOffAndOnAgain, curtainSwitchedOff };
    const struct {
        const char* name;
        Then then;
    } cases[] = {
        {"the curtain is seen", Then::curtainSeen},
        {"the curtain is never seen", Then::neverSeen},
        {"the shield goes off meanwhile", Then::shieldOff},
        {"the shield goes off and on again meanwhile", Then::shieldOffAndOnAgain},
        {"the profile drops the curtain meanwhile", Then::curtainSwitchedOff},
    };
    const QString telegramID = QStringLiteral("org.telegram.desktop");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.fake.applications->start(platform::RunningApplication{41, {telegramID}, {}});
        w.fake.panels->setShownOnScreenAtOnce(false);
        w.build();
        w.c().updateActiveProfile([&](ShieldProfile& p) {
            p.curtainEnabled = true;
            p.hideApps = true;
            p.hiddenAppBundleIDs = {telegramID};
            p.triggerFocusShortcut = false;
            p.autoRedactionMode = AutoRedactionMode::off;
        });
        const auto ledger = [&] { return w.c().appVelk().ledger().bundleIDs(); };
        const auto seeCurtain = [&] {
            for (const auto& [id, panel] : w.c().curtain().windows()) {
                w.fake.panels->showOnScreen(panel);
                for (StageCurtainWindow* strip : w.c().curtain().strips(id)) w.fake.panels->showOnScreen(strip);
            }
            QCoreApplication::processEvents();  // its report comes queued
        };

        w.c().activateShield();
        ASSERT_FALSE(w.c().curtain().windows().empty());
        EXPECT_FALSE(w.c().curtain().isOnScreen());
        EXPECT_FALSE(w.fake.applications->isHidden(41));
        EXPECT_TRUE(ledger().isEmpty()) << "recorded before it is hidden, not before it is due";
        w.advance(0.1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(w.fake.applications->isHidden(41)) << "hidden before the curtain is on the screen";

        switch (c.then) {
        case Then::curtainSeen:
            seeCurtain();
            EXPECT_TRUE(w.c().curtain().isOnScreen());
            EXPECT_TRUE(w.fake.applications->isHidden(41));
            EXPECT_EQ(ledger(), QStringList{telegramID});
            break;
        case Then::neverSeen:
            w.advance(ShieldCoordinator::kHidingWaitsForCurtainSeconds - 0.1 - 0.01);
            EXPECT_FALSE(w.fake.applications->isHidden(41));
            w.advance(0.02);
            EXPECT_TRUE(w.fake.applications->isHidden(41)) << "the wait has no end";
            EXPECT_EQ(ledger(), QStringList{telegramID});
            break;
        case Then::shieldOff:
            w.c().deactivateShield();
            w.advance(1);
            EXPECT_FALSE(w.fake.applications->isHidden(41)) << "hidden after the shield went off";
            EXPECT_TRUE(ledger().isEmpty());
            break;
        case Then::shieldOffAndOnAgain: {
            w.c().deactivateShield();
            w.c().activateShield();
            // The first wait is over; the new one counts from the second start.
            w.advance(ShieldCoordinator::kHidingWaitsForCurtainSeconds - 0.05);
            EXPECT_FALSE(w.fake.applications->isHidden(41)) << "the first wait was not called off";
            seeCurtain();
            EXPECT_TRUE(w.fake.applications->isHidden(41));
            break;
        }
        case Then::curtainSwitchedOff:
            w.c().updateActiveProfile([](ShieldProfile& p) { p.curtainEnabled = false; });
            EXPECT_TRUE(w.fake.applications->isHidden(41)) << "waits for a curtain that is gone";
            break;
        }
        w.c().deactivateShield();
        EXPECT_FALSE(w.fake.applications->isHidden(41));
        EXPECT_FALSE(w.c().isHidingPending());
    }
}

TEST(ShieldCoordinator, DoNotDisturbLeftOnByAKilledRunIsTurnedOffOnceAtTheNextLaunch) {
    struct Case {
        const char* name;
        bool turnOffOnExit;
        QStringList runsAtLaunch;
    };
    const Case cases[] = {
        {"the settings turn it off at the end", true, {"Quillvane DND Off"}},
        {"the settings leave it on", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.installScript(QStringLiteral("Quillvane DND On"));
        w.installScript(QStringLiteral("Quillvane DND Off"));
        w.build();
        w.c().updateActiveProfile([](ShieldProfile& p) {
            p.triggerFocusShortcut = true;
            p.autoRedactionMode = AutoRedactionMode::off;
        });
        w.c().mutateSettings([&](AppSettings& s) { s.turnOffFocusOnExit = c.turnOffOnExit; });
        w.c().activateShield();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().focusTurnedOnByUs(); }, 5000));
        EXPECT_TRUE(w.fake.userDefaults->value(ShieldCoordinator::kFocusRecordKey).isValid()) << "recorded";
        // Killed with Do Not Disturb on: nothing runs the off script, the record stays.
        w.advance(1);  // the settings are saved
        w.coordinator.reset();  // gone without quitting (nothing of the quit road runs)
        ASSERT_EQ(w.dndLog(), QStringList{"Quillvane DND On"});

        // The next launch.
        w.build();
        QTest::qWait(50);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.dndLog().mid(1) == c.runsAtLaunch; }, 5000)) << w.dndLog().join(',').toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.fake.userDefaults->value(ShieldCoordinator::kFocusRecordKey).isValid(); }, 5000));
        // Once only: a third launch finds nothing to undo.
        w.build();
        QTest::qWait(300);
        EXPECT_EQ(w.dndLog().mid(1), c.runsAtLaunch);
    }
}

TEST(ShieldCoordinator, AFailedDoNotDisturbScriptIsSaidInThePopover) {
    World w;
    w.installScript(QStringLiteral("Quillvane DND Off"));
    // Ready to start, but it fails: the on script exits with an error.
    QFile f(QDir(w.shortcutsFolder()).filePath(QStringLiteral("Quillvane DND On")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 4\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    w.build();
    w.c().updateActiveProfile([](ShieldProfile& p) {
        p.triggerFocusShortcut = true;
        p.autoRedactionMode = AutoRedactionMode::off;
    });
    w.c().activateShield();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().notice().has_value(); }, 5000));
    EXPECT_TRUE(w.c().notice()->contains(QStringLiteral("Do Not Disturb could not be turned on")));
    EXPECT_TRUE(w.c().notice()->contains(QStringLiteral("Quillvane DND On")));
    EXPECT_FALSE(w.c().focusTurnedOnByUs());
}

TEST(ShieldCoordinator, TheCurtainIsUpBeforeAnyOtherProcessIsAsked) {
    World w;
    w.build();
    w.c().updateActiveProfile([](ShieldProfile& p) {
        p.curtainEnabled = true;
        p.autoRedactionMode = AutoRedactionMode::off;
    });
    std::optional<int> panelsWhenAsked;
    w.onAccessibilityAsked = [&] {
        if (!panelsWhenAsked) panelsWhenAsked = int(w.fake.panels->stackingOrder().size());
    };
    w.c().activateShield();
    ASSERT_TRUE(panelsWhenAsked.has_value()) << "the shield asks for its permissions";
    EXPECT_GT(*panelsWhenAsked, 0) << "the curtain is shown before the accessibility bus is asked";
}

TEST(ShieldCoordinator, NotesOperations) {
    World w;
    w.build();
    const QUuid first = w.c().settings().notes.front().id;
    w.c().newNote();
    ASSERT_EQ(w.c().settings().notes.size(), 2u);
    const QUuid second = w.c().settings().notes.back().id;
    EXPECT_EQ(w.c().settings().activeNoteID, second);
    EXPECT_FALSE(w.c().ghostNotes().isVisible());
    EXPECT_FALSE(w.c().ghostNotes().isEditing());

    w.c().renameNote(second, QStringLiteral("  Agenda "));
    EXPECT_EQ(w.c().settings().notes.back().title, QStringLiteral("  Agenda "));
    EXPECT_EQ(w.c().ghostNotes().document().title, QStringLiteral("  Agenda "));

    w.c().deleteNote(second);
    EXPECT_EQ(w.c().settings().activeNoteID, first);
    w.c().deleteNote(first);
    ASSERT_EQ(w.c().settings().notes.size(), 1u);
    EXPECT_NE(w.c().settings().notes.front().id, first);
    EXPECT_EQ(w.c().ghostNotes().document().id, w.c().settings().notes.front().id);

    // A note written back for an id that is gone is dropped.
    GhostNoteDocument stale;
    stale.id = first;
    stale.markdownBody = QStringLiteral("gone");
    w.c().ghostNotes().setDocument(stale);
    EXPECT_EQ(w.c().settings().notes.size(), 1u);
}

TEST(ShieldCoordinator, TheConfirmationRunsOnceAutomaticallyAndRemembersItsDate) {
    World w;
    w.build();
    ASSERT_TRUE(w.c().permissions().screenRecording);
    EXPECT_TRUE(w.c().needsScreenCaptureConfirmation());
    w.c().autoConfirmScreenCaptureIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().screenCaptureConfirmation().state == ScreenCaptureConfirmation::State::confirmed; }, 10000));
    EXPECT_TRUE(w.confirmationDate.has_value());
    EXPECT_FALSE(w.c().needsScreenCaptureConfirmation());

    w.fake.capture->setError(ScreenCaptureError::captureFailed);
    w.c().confirmScreenCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.c().screenCaptureConfirmation().state == ScreenCaptureConfirmation::State::failed; }, 10000));
    EXPECT_FALSE(w.confirmationDate.has_value());
    w.c().autoConfirmScreenCaptureIfNeeded();  // tried once already this run
    EXPECT_EQ(w.c().screenCaptureConfirmation().state, ScreenCaptureConfirmation::State::failed);
}

TEST(ShieldCoordinator, HotKeysActAndPauseRegistersWithMasks) {
    World w;
    w.build();
    w.c().handleHotkey(Action::toggleNotes, true);
    EXPECT_TRUE(w.c().ghostNotes().isVisible());
    w.c().handleHotkey(Action::toggleNotes, true);
    EXPECT_FALSE(w.c().ghostNotes().isVisible());

    w.c().finishDrawingMask(Rect(100, 100, 200, 50));
    EXPECT_EQ(w.c().manualMaskCount(), 1);
    EXPECT_TRUE(w.c().hotkeys().isRegistered(Action::pauseMasks));
    w.hotKeys.press(6);
    EXPECT_TRUE(w.c().masksPaused());
    w.hotKeys.press(6);
    EXPECT_FALSE(w.c().masksPaused());
    w.c().finishDrawingMask(std::nullopt);  // cancelled: nothing
    EXPECT_EQ(w.c().manualMaskCount(), 1);
    w.c().maskManager().removeAll();
    EXPECT_FALSE(w.c().hotkeys().isRegistered(Action::pauseMasks));

    // Hold-to-activate: the spotlight follows the key.
    w.c().mutateSettings([](AppSettings& s) { s.spotlight.holdToActivate = true; });
    w.fake.panels->setCompositing(true);
    w.hotKeys.press(4);
    const bool shown = w.c().isSpotlightOn();
    w.hotKeys.release(4);
    EXPECT_FALSE(w.c().isSpotlightOn());
    EXPECT_TRUE(shown);
}

// A settings change reaches what shows it through the coordinator alone, whoever made it: the
// views only change the settings.
TEST(ShieldCoordinator, EachSettingReachesTheEngineThatShowsIt) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        std::function<bool(ShieldCoordinator&)> shown;
    };
    const SensitiveCategory category = SensitiveCategories::allCases.front();
    const Case cases[] = {
        {"clicks on desktop icons", [](AppSettings& s) { s.curtainBlocksDesktopClicks = !s.curtainBlocksDesktopClicks; },
         [](ShieldCoordinator& c) { return c.curtain().blocksClicks() == c.settings().curtainBlocksDesktopClicks; }},
        {"peek through the corner", [](AppSettings& s) { s.optionPeekEnabled = !s.optionPeekEnabled; },
         [](ShieldCoordinator& c) { return c.cornerBlocker().optionPeekEnabled() == c.settings().optionPeekEnabled; }},
        {"what to look for",
         [category](AppSettings& s) {
             if (s.detection.enabledCategories.contains(category)) s.detection.enabledCategories.erase(category);
             else s.detection.enabledCategories.insert(category);
         },
         [](ShieldCoordinator& c) {
             return c.autoRedaction().config().enabledCategories == c.settings().detection.enabledCategories;
         }},
        {"the automatic masks' look",
         [](AppSettings& s) {
             s.autoMaskStyle = s.autoMaskStyle == RedactionStyles::allCases.front() ? RedactionStyles::allCases.back()
                                                                                 : RedactionStyles::allCases.front();
         },
         [](ShieldCoordinator& c) { return c.autoRedaction().style() == c.settings().autoMaskStyle; }},
        {"spotlight dimming", [](AppSettings& s) { s.spotlight.dimOpacity = 0.4; },
         [](ShieldCoordinator& c) { return c.presenter().config() == c.settings().spotlight; }},
        {"notes opacity", [](AppSettings& s) { s.notesAppearance.opacity = 0.5; },
         [](ShieldCoordinator& c) { return c.ghostNotes().appearance().opacity == 0.5; }},
        {"notes font size", [](AppSettings& s) { s.notesAppearance.fontSize = 21; },
         [](ShieldCoordinator& c) { return c.ghostNotes().appearance().fontSize == 21; }},
        {"notes click-through", [](AppSettings& s) { s.notesAppearance.isClickThrough = true; },
         [](ShieldCoordinator& c) { return c.ghostNotes().appearance().isClickThrough; }},
        {"a note renamed", [](AppSettings& s) { s.notes.front().title = QStringLiteral("Renamed"); },
         [](ShieldCoordinator& c) { return c.ghostNotes().notes().front().title == QStringLiteral("Renamed"); }},
    };
    for (const Case& t : cases) {
        World w;
        w.build();
        w.c().activateShield();
        w.c().mutateSettings(t.change);
        EXPECT_TRUE(t.shown(w.c())) << t.name;
    }
}
