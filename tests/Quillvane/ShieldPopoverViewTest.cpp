// The popover's controls over the real coordinator and engines (in-memory platform, offscreen
// widgets): each tile, button, chip, picker and checkbox, the banners and their order, the tray
// click rules, the popover's place, and the hot keys it hands on while it holds the keyboard.

#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/UserShortcuts.h"
#include "PrivacyMaskEngine/MaskSelectionOverlay.h"
#include "Quillvane/MenuBarController.h"
#include "Quillvane/ShieldCoordinator.h"
#include "CoordinatorRig.h"
#include "Quillvane/ShieldPopoverView.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/L10n.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

struct Rig : testrig::CoordinatorRig {
    std::unique_ptr<ShieldPopoverView> view;
    QList<std::optional<SettingsTab>> openedSettings;
    int closes = 0;
    int quits = 0;

    // `seed` prepares the platform before the coordinator starts (an earlier run's ledger).
    explicit Rig(bool withView = true, const std::function<void(platform::FakePlatform&)>& seed = {}) {
        if (seed) seed(fake);
        build();
        if (!withView) return;
        ShieldPopoverView::Actions a;
        a.openSettings = [this](std::optional<SettingsTab> tab) { openedSettings << tab; };
        a.close = [this] { ++closes; };
        a.quit = [this] { ++quits; };
        view = std::make_unique<ShieldPopoverView>(*coordinator, a);
        view->show();
    }
    ~Rig() {
        view.reset();
        coordinator.reset();
    }
    ShieldCoordinator& c() { return *coordinator; }

    template <typename T = QAbstractButton>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    bool shown(const QString& name) const {
        QWidget* w = view->findChild<QWidget*>(name);
        return w && w->isVisible();
    }
    // The whole summary under the main button (the label may cut it after two lines).
    QString summary() const { return view->findChild<QLabel*>(QStringLiteral("profileSummary"))->toolTip(); }
    QString text(const QString& name) const {
        QLabel* l = view->findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }
    void click(const QString& name) {
        QAbstractButton* b = find(name);
        ASSERT_TRUE(b) << name.toStdString();
        ASSERT_TRUE(b->isVisible()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    QList<QAbstractButton*> chips() const {
        QList<QAbstractButton*> out;
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>(QStringLiteral("profileChip")))
            if (b->isVisible()) out << b;
        std::sort(out.begin(), out.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
        return out;
    }
    // The visible banners, top to bottom.
    QStringList banners() const {
        QList<QWidget*> shownBanners;
        for (const char* name : {"leftoverBanner", "captureBanner", "focusBanner", "noticeBanner"})
            if (QWidget* w = view->findChild<QWidget*>(QString::fromLatin1(name)); w && w->isVisible()) shownBanners << w;
        std::sort(shownBanners.begin(), shownBanners.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QStringList out;
        for (QWidget* w : shownBanners) out << w->objectName();
        return out;
    }
};

ShieldProfile profileWith(const std::function<void(ShieldProfile&)>& set) {
    ShieldProfile p;
    p.curtainEnabled = false;
    p.hideApps = false;
    p.hiddenAppBundleIDs.clear();
    p.triggerFocusShortcut = false;
    p.notificationCornerBlockerEnabled = false;
    p.autoRedactionMode = AutoRedactionMode::off;
    p.showGhostNotesOnStart = false;
    p.enableClickRipple = false;
    p.enableKeystrokeHUD = false;
    set(p);
    return p;
}

TEST(ShieldPopoverView, ProfileSummaryListsTheStepsInOrderOrSaysNothingIsSet) {
    const QString nothing = QStringLiteral("Nothing is set for this profile yet.");
    const struct {
        const char* name;
        std::function<void(ShieldProfile&)> set;
        QString expected;
    } cases[] = {
        {"nothing", [](ShieldProfile&) {}, nothing},
        {"hide with an empty list", [](ShieldProfile& p) { p.hideApps = true; }, nothing},
        {"only ripples and keystrokes",
         [](ShieldProfile& p) {
             p.enableClickRipple = true;
             p.enableKeystrokeHUD = true;
         },
         nothing},
        {"curtain, three apps, Do Not Disturb",
         [](ShieldProfile& p) {
             p.curtainEnabled = true;
             p.hideApps = true;
             p.hiddenAppBundleIDs = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
             p.triggerFocusShortcut = true;
         },
         QStringLiteral("Desktop curtain \u00B7 Hide 3 apps \u00B7 Do Not Disturb")},
        {"apps listed but hiding off",
         [](ShieldProfile& p) { p.hiddenAppBundleIDs = {QStringLiteral("a")}; }, nothing},
        {"everything",
         [](ShieldProfile& p) {
             p.curtainEnabled = true;
             p.hideApps = true;
             p.hiddenAppBundleIDs = {QStringLiteral("a")};
             p.triggerFocusShortcut = true;
             p.notificationCornerBlockerEnabled = true;
             p.autoRedactionMode = AutoRedactionMode::liveGuard;
             p.showGhostNotesOnStart = true;
         },
         QStringLiteral("Desktop curtain \u00B7 Hide 1 app \u00B7 Do Not Disturb \u00B7 Notification guard \u00B7 "
                        "Auto-redaction \u00B7 Ghost Notes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShieldPopoverView::profileSummary(profileWith(c.set)), c.expected);
    }
}

TEST(ShieldPopoverView, DrawMaskDetailFollowsTheMaskCountAndPause) {
    const struct {
        int total;
        bool paused;
        QString expected;
    } cases[] = {
        {0, false, QStringLiteral("Cover any area")},
        {0, true, QStringLiteral("Cover any area")},
        {3, false, QStringLiteral("3 on screen")},
        {3, true, QStringLiteral("Paused")},
    };
    for (const auto& c : cases) EXPECT_EQ(ShieldPopoverView::drawMaskDetail(c.total, c.paused), c.expected);
}

TEST(ShieldPopoverView, TheMainButtonTurnsTheShieldOnAndOffAndTheTitleFollows) {
    Rig r;
    EXPECT_EQ(r.view->width(), ShieldPopoverView::popoverWidth);
    EXPECT_FALSE(r.find(QStringLiteral("shieldButton"))->property("isOn").toBool());
    r.click(QStringLiteral("shieldButton"));
    EXPECT_TRUE(r.c().isShieldActive());
    EXPECT_TRUE(r.find(QStringLiteral("shieldButton"))->property("isOn").toBool());
    bool onTitle = false;
    for (QLabel* l : r.find(QStringLiteral("shieldButton"))->findChildren<QLabel*>())
        onTitle = onTitle || l->text() == QStringLiteral("Shield is on");
    EXPECT_TRUE(onTitle);
    r.click(QStringLiteral("shieldButton"));
    EXPECT_FALSE(r.c().isShieldActive());
    EXPECT_EQ(r.closes, 0);  // the popover stays open
}

TEST(ShieldPopoverView, ChipsChooseTheActiveProfileAndTheActiveChipChangesNothing) {
    Rig r;
    QList<QAbstractButton*> chips = r.chips();
    ASSERT_EQ(chips.size(), int(r.c().settings().profiles.size()));
    ASSERT_GE(chips.size(), 3);
    EXPECT_EQ(QUuid(chips[0]->property("profileId").toString()), r.c().settings().activeProfileID);
    EXPECT_TRUE(chips[0]->property("active").toBool());
    // Equal shares of the row.
    EXPECT_LE(std::abs(chips[0]->width() - chips[2]->width()), 1);

    QSignalSpy changed(r.coordinator.get(), &ShieldCoordinator::settingsChanged);
    QTest::mouseClick(chips[0], Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0);

    QTest::mouseClick(chips[2], Qt::LeftButton);
    EXPECT_EQ(r.c().settings().activeProfileID, r.c().settings().profiles[2].id);
    chips = r.chips();
    EXPECT_TRUE(chips[2]->property("active").toBool());
    EXPECT_FALSE(chips[0]->property("active").toBool());
    EXPECT_EQ(r.summary(),
              ShieldPopoverView::profileSummary(r.c().settings().profiles[2]));
}

TEST(ShieldPopoverView, BannersComeAndGoInTheirOrderAndTheirButtonsAct) {
    Rig r;
    // Capture not tested (capture works, nothing confirmed, shield off).
    r.c().refreshPermissions();
    ASSERT_TRUE(r.c().needsScreenCaptureConfirmation());
    EXPECT_EQ(r.banners(), QStringList{QStringLiteral("captureBanner")});

    // Do Not Disturb scripts missing, for a profile that uses them; and a notice.
    r.c().updateActiveProfile([](ShieldProfile& p) { p.triggerFocusShortcut = true; });
    r.c().setFocusInstallation(ShortcutsFocusBridge::Installation::notInstalled());
    r.c().setNotice(QStringLiteral("Scan failed: test"));
    EXPECT_EQ(r.banners(), (QStringList{QStringLiteral("captureBanner"), QStringLiteral("focusBanner"),
                                        QStringLiteral("noticeBanner")}));

    r.click(QStringLiteral("confirmButton"));
    r.click(QStringLiteral("setUpButton"));
    EXPECT_EQ(r.openedSettings, (QList<std::optional<SettingsTab>>{SettingsTab::permissions, SettingsTab::focus}));

    // A new notice replaces the text in the same banner; closing removes it.
    r.c().setNotice(QStringLiteral("Second notice"));
    bool found = false;
    for (QLabel* l : r.view->findChild<QWidget*>(QStringLiteral("noticeBanner"))->findChildren<QLabel*>())
        found = found || l->text() == QStringLiteral("Second notice");
    EXPECT_TRUE(found);
    r.click(QStringLiteral("dismissNoticeButton"));
    EXPECT_FALSE(r.c().notice().has_value());

    // The capture banner goes while the shield is on; the Shortcuts banner when they are there.
    r.c().activateShield();
    r.c().setFocusInstallation(ShortcutsFocusBridge::Installation::installed());
    EXPECT_TRUE(r.banners().isEmpty());
    r.c().deactivateShield();
    EXPECT_EQ(r.banners(), QStringList{QStringLiteral("captureBanner")});
}

TEST(ShieldPopoverView, TheDoNotDisturbBannerFollowsTheShortcutFolderEachTimeThePopoverOpens) {
    Rig r;
    r.c().updateActiveProfile([](ShieldProfile& p) { p.triggerFocusShortcut = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.shown(QStringLiteral("focusBanner")); }, 5000));  // no scripts yet

    // The user installs the two scripts; no shield cycle, just the popover opened again.
    QDir().mkpath(r.shortcutsFolder());
    QFile::setPermissions(r.shortcutsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* name : {"Quillvane DND On", "Quillvane DND Off"}) {
        QFile f(QDir(r.shortcutsFolder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    r.view->hide();
    r.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.shown(QStringLiteral("focusBanner")); }, 5000));

    // And back when they go.
    QDir(r.shortcutsFolder()).removeRecursively();
    r.view->hide();
    r.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.shown(QStringLiteral("focusBanner")); }, 5000));
}

TEST(ShieldPopoverView, LeftoverAppsBannerCountsThemAndRestoresOrKeepsThemAndGoesAway) {
    struct Case {
        const char* button;
        QStringList ledger;
        QString text;
    };
    const Case cases[] = {
        {"showAgainButton", {"org.example.Chat", "org.example.Mail"}, "2 apps are still hidden from the last session."},
        {"keepHiddenButton", {"org.example.Chat", "org.example.Mail"}, "2 apps are still hidden from the last session."},
        {"showAgainButton", {"org.example.Chat"}, "1 app is still hidden from the last session."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button + (" " + c.text).toStdString());
        Rig r(true, [&](platform::FakePlatform& f) {
            f.userDefaults->setValue(QStringLiteral("Quillvane.hiddenAppsLedger"), c.ledger);
            // Each still has a window an earlier run hid.
            for (qsizetype i = 0; i < c.ledger.size(); ++i) {
                f.applications->start(platform::RunningApplication{platform::ProcessId(51 + i), {c.ledger[i]}, {}});
                f.applications->setHiddenByEarlierRun(platform::ProcessId(51 + i));
            }
        });
        ASSERT_EQ(r.c().leftoverHiddenApps().size(), c.ledger.size());
        EXPECT_TRUE(r.banners().contains(QStringLiteral("leftoverBanner")));
        QStringList texts;
        for (QLabel* l : r.view->findChild<QWidget*>(QStringLiteral("leftoverBanner"))->findChildren<QLabel*>())
            texts << l->text();
        EXPECT_TRUE(texts.contains(c.text)) << texts.join(u'|').toStdString();
        r.click(QString::fromLatin1(c.button));
        EXPECT_TRUE(r.c().leftoverHiddenApps().isEmpty());
        EXPECT_FALSE(r.banners().contains(QStringLiteral("leftoverBanner")));
        // The ledger is settled either way.
        EXPECT_TRUE(r.fake.userDefaults->stringList(QStringLiteral("Quillvane.hiddenAppsLedger")).value_or(QStringList{}).isEmpty());
    }
}

TEST(ShieldPopoverView, TilesActOnTheCoordinator) {
    Rig r;
    // Ghost Notes and Spotlight leave the popover open and show their state.
    r.click(QStringLiteral("notesTile"));
    EXPECT_TRUE(r.c().isNotesVisible());
    EXPECT_TRUE(r.find(QStringLiteral("notesTile"))->property("isOn").toBool());
    EXPECT_EQ(r.text(QStringLiteral("notesTileDetail")), QStringLiteral("Shown on screen"));
    r.click(QStringLiteral("notesTile"));
    EXPECT_FALSE(r.c().isNotesVisible());
    EXPECT_EQ(r.text(QStringLiteral("notesTileDetail")), QStringLiteral("Hidden notes"));

    r.click(QStringLiteral("spotlightTile"));
    EXPECT_TRUE(r.c().isSpotlightOn());
    EXPECT_EQ(r.text(QStringLiteral("spotlightTileDetail")), QStringLiteral("Ctrl+Alt + scroll to resize"));
    r.click(QStringLiteral("spotlightTile"));
    EXPECT_FALSE(r.c().isSpotlightOn());
    EXPECT_EQ(r.closes, 0);

    // Without a compositing manager the spotlight cannot dim: the tile says so, and a click
    // explains instead of doing nothing. A compositing manager that starts brings it back.
    r.fake.panels->setCompositing(false);
    EXPECT_EQ(r.text(QStringLiteral("spotlightTileDetail")), QStringLiteral("Needs a compositor"));
    r.click(QStringLiteral("spotlightTile"));
    EXPECT_FALSE(r.c().isSpotlightOn());
    EXPECT_EQ(r.c().notice(), ShieldCoordinator::spotlightCannotDimNotice());
    r.fake.panels->setCompositing(true);
    EXPECT_EQ(r.text(QStringLiteral("spotlightTileDetail")), QStringLiteral("Focus the audience"));
    r.c().setNotice(std::nullopt);

    // Scan closes the popover first, then scans (also with the shield off).
    r.click(QStringLiteral("scanTile"));
    EXPECT_EQ(r.closes, 1);
    EXPECT_TRUE(r.c().isScanning() || r.c().lastScanError().has_value() || r.c().notice().has_value());

    // Draw mask closes it, then the drawing overlay starts.
    r.click(QStringLiteral("drawMaskTile"));
    EXPECT_EQ(r.closes, 2);
    EXPECT_TRUE(MaskSelectionOverlay::isActive());
    MaskSelectionOverlay::current()->finish(Rect(100, 100, 200, 80));
    QTest::qWait(0);
    EXPECT_EQ(r.c().manualMaskCount(), 1);
    EXPECT_EQ(r.text(QStringLiteral("drawMaskTileDetail")), QStringLiteral("1 on screen"));
}

TEST(ShieldPopoverView, MaskControlsPauseClearAndPeek) {
    Rig r;
    EXPECT_FALSE(r.shown(QStringLiteral("pauseMasksButton")));
    EXPECT_FALSE(r.shown(QStringLiteral("clearMasksButton")));

    r.c().finishDrawingMask(Rect(100, 100, 200, 50));
    r.c().finishDrawingMask(Rect(400, 100, 200, 50));
    ASSERT_EQ(r.c().manualMaskCount(), 2);
    EXPECT_TRUE(r.shown(QStringLiteral("pauseMasksButton")));
    EXPECT_FALSE(r.shown(QStringLiteral("peekButton")));  // shield off

    r.click(QStringLiteral("pauseMasksButton"));
    EXPECT_TRUE(r.c().masksPaused());
    EXPECT_TRUE(r.c().maskManager().isPaused());
    EXPECT_EQ(r.find(QStringLiteral("pauseMasksButton"))->text(), QStringLiteral("Resume masks"));
    EXPECT_EQ(r.text(QStringLiteral("drawMaskTileDetail")), QStringLiteral("Paused"));
    r.click(QStringLiteral("pauseMasksButton"));
    EXPECT_FALSE(r.c().masksPaused());

    r.click(QStringLiteral("clearMasksButton"));
    EXPECT_EQ(r.c().manualMaskCount() + r.c().autoMaskCount(), 0);
    EXPECT_FALSE(r.shown(QStringLiteral("pauseMasksButton")));

    // With the shield on and the curtain in the profile: Peek desktop lifts it.
    r.c().activateShield();
    ASSERT_TRUE(r.c().settings().activeProfile().curtainEnabled);
    EXPECT_TRUE(r.shown(QStringLiteral("peekButton")));
    r.click(QStringLiteral("peekButton"));
    EXPECT_TRUE(r.c().isCurtainPeeking());
    // Without the curtain the row stays, empty.
    r.c().updateActiveProfile([](ShieldProfile& p) { p.curtainEnabled = false; });
    EXPECT_FALSE(r.shown(QStringLiteral("peekButton")));
}

TEST(ShieldPopoverView, TheAutoRedactionPickerSetsTheProfilesMode) {
    Rig r;
    const struct {
        const char* segment;
        AutoRedactionMode mode;
    } cases[] = {
        {"autoRedactionMode2", AutoRedactionMode::liveGuard},
        {"autoRedactionMode0", AutoRedactionMode::off},
        {"autoRedactionMode1", AutoRedactionMode::onDemand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        r.click(QString::fromLatin1(c.segment));
        EXPECT_EQ(r.c().settings().activeProfile().autoRedactionMode, c.mode);
        EXPECT_TRUE(r.find(QString::fromLatin1(c.segment))->isChecked());
        EXPECT_EQ(r.summary().contains(QStringLiteral("Auto-redaction")),
                  c.mode != AutoRedactionMode::off);
    }
}

TEST(ShieldPopoverView, PresenterCheckboxesFollowTheToolkit) {
    Rig r;
    auto* ripple = r.find<QCheckBox>(QStringLiteral("rippleCheck"));
    auto* keys = r.find<QCheckBox>(QStringLiteral("keystrokeCheck"));
    ASSERT_TRUE(ripple && keys);

    // Ripples: the toolkit and the profile.
    r.click(QStringLiteral("rippleCheck"));
    EXPECT_TRUE(r.c().isRippleOn());
    EXPECT_TRUE(r.c().settings().activeProfile().enableClickRipple);
    EXPECT_TRUE(ripple->isChecked());

    // Keystrokes without a readable keyboard: stays off, the notice says why.
    r.keyTap.setAvailable(false);
    r.click(QStringLiteral("keystrokeCheck"));
    EXPECT_FALSE(r.c().isKeystrokeHUDOn());
    EXPECT_FALSE(keys->isChecked());
    EXPECT_TRUE(r.c().notice().has_value());
    EXPECT_TRUE(r.banners().contains(QStringLiteral("noticeBanner")));

    r.keyTap.setAvailable(true);
    r.click(QStringLiteral("keystrokeCheck"));
    EXPECT_TRUE(r.c().isKeystrokeHUDOn());
    EXPECT_TRUE(keys->isChecked());
}

TEST(ShieldPopoverView, GearSettingsAndQuitCallTheirActions) {
    Rig r;
    r.click(QStringLiteral("gearButton"));
    r.click(QStringLiteral("settingsButton"));
    EXPECT_EQ(r.openedSettings, (QList<std::optional<SettingsTab>>{std::nullopt, std::nullopt}));
    r.click(QStringLiteral("quitButton"));
    EXPECT_EQ(r.quits, 1);
}

// ---------------------------------------------------------------------------------------------
// The tray controller.

TEST(MenuBarController, ClicksOpenAndCloseAndAltClickSwitchesTheShieldAlone) {
    Rig r(false);
    WindowRouter router(r.c());
    int quits = 0;
    MenuBarController bar(r.c(), router, [&] { ++quits; });
    r.c().onShieldStateChanged = [&](bool on) { bar.updateIcon(on); };

    bar.statusItemClicked(true);
    EXPECT_TRUE(r.c().isShieldActive());
    EXPECT_TRUE(bar.isIconActive());
    EXPECT_FALSE(bar.isPopoverShown());
    bar.statusItemClicked(true);
    EXPECT_FALSE(r.c().isShieldActive());
    EXPECT_FALSE(bar.isIconActive());

    bar.statusItemClicked(false);
    EXPECT_TRUE(bar.isPopoverShown());
    bar.statusItemClicked(false);
    EXPECT_FALSE(bar.isPopoverShown());
    // The click that closed a popup reaches the icon right after: it does not open it again.
    bar.statusItemClicked(false);
    EXPECT_FALSE(bar.isPopoverShown());
    QTest::qWait(MenuBarController::reopenGuardMs + 50);
    bar.statusItemClicked(false);
    EXPECT_TRUE(bar.isPopoverShown());

    // A settings pane from the popover closes it first.
    bar.closePopoverThen(SettingsTab::focus);
    EXPECT_FALSE(bar.isPopoverShown());
    EXPECT_EQ(router.settingsNavigation().selection(), SettingsTab::focus);
    ASSERT_TRUE(router.settingsWindow());
    EXPECT_TRUE(router.settingsWindow()->isVisible());
}

TEST(MenuBarController, ThePopoverHandsOnTheHotKeysWhileItHoldsTheKeyboard) {
    Rig r(false);
    WindowRouter router(r.c());
    MenuBarController bar(r.c(), router, {});
    bar.showPopover();
    ASSERT_TRUE(bar.isPopoverShown());
    const std::uint32_t s = platform::FakeHotKeys::keyCodeOf("AC02");
    const std::uint32_t base = platform::FakeHotKeys::controlAltSuper;
    const struct {
        const char* name;
        std::uint32_t code;
        std::uint32_t modifiers;
        bool toggles;
    } cases[] = {
        {"Ctrl+Alt+Super+S", s, base, true},
        {"with Caps Lock", s, base | 0x02, true},
        {"with Num Lock", s, base | 0x10, true},
        {"without Super", s, 0x04 | 0x08, false},
        {"with Shift too", s, base | 0x01, false},
        {"another letter", platform::FakeHotKeys::keyCodeOf("AC03"), base, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool before = r.c().isShieldActive();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, c.code,
                        0, c.modifiers);
        QCoreApplication::sendEvent(bar.popover(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
                          c.code, 0, c.modifiers);
        QCoreApplication::sendEvent(bar.popover(), &release);
        EXPECT_EQ(r.c().isShieldActive() != before, c.toggles);
    }
    // Escape closes it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar.popover(), &escape);
    EXPECT_FALSE(bar.isPopoverShown());
}

TEST(MenuBarController, ThePopoverSitsAtTheIconWithinTheWorkArea) {
    const QRect work(0, 0, 1920, 1056);  // a panel at the bottom
    const QSize size(340, 600);
    const struct {
        const char* name;
        QRect icon;
        std::optional<QPoint> pointer;
        QRect expected;
    } cases[] = {
        {"under an icon at the top", QRect(1000, 2, 22, 22), std::nullopt, QRect(840, 28, 340, 600)},
        {"above an icon at the bottom", QRect(1000, 1060, 22, 22), std::nullopt, QRect(840, 1056 - 600, 340, 600)},
        {"kept inside at the right edge", QRect(1890, 2, 22, 22), std::nullopt, QRect(1580, 28, 340, 600)},
        {"by the pointer without an icon", QRect(), QPoint(300, 10), QRect(130, 14, 340, 600)},
        {"top right without either", QRect(), std::nullopt, QRect(1576, 4, 340, 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MenuBarController::popoverGeometry(size, c.icon, c.pointer, work), c.expected);
    }
}

}  // namespace
