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
#include "Quillvane/SettingsKit.h"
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
#include <QApplication>
#include <QStyleFactory>
#include <QElapsedTimer>

using namespace qv;

namespace x11free {
// Processes events until `done` holds (at most `ms`).
bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}
}  // namespace x11free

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

// Every label of the popover is at least as tall as its text needs at its width.
std::string squeezedLabels(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
        if (l->height() < needed)
            out << QStringLiteral("%1 \"%2\": %3 < %4").arg(l->objectName(), l->text()).arg(l->height()).arg(needed);
    }
    return out.join(QStringLiteral("; ")).toStdString();
}

// The interface language for one test, put back afterwards.
struct Language {
    explicit Language(const QString& code) { CoreL10n::setLanguageOverride(code); }
    ~Language() { CoreL10n::setLanguageOverride(std::nullopt); }
};

TEST(ShieldPopoverView, AnOpenPopoverFollowsALanguageChangeAtOnce) {
    Language english(QStringLiteral("en"));
    Rig r;
    r.c().setNotice(QStringLiteral("x"));
    ASSERT_EQ(r.find(QStringLiteral("quitButton"))->text(), QStringLiteral("Quit"));
    r.c().mutateSettings([](AppSettings& s) { s.languageOverride = QStringLiteral("zh-Hans"); });
    const auto text = [&](const char* name) {
        QWidget* w = r.view->findChild<QWidget*>(QLatin1String(name));
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return QString();
    };
    ASSERT_TRUE(x11free::waitUntil([&] { return text("quitButton") == L(QStringLiteral("Quit")); }));
    EXPECT_NE(L(QStringLiteral("Quit")), QStringLiteral("Quit"));  // the table has the text
    const struct {
        const char* control;
        const char* english;
    } cases[] = {
        {"settingsButton", "Settings…"},
        {"rippleCheck", "Click ripple"},
        {"keystrokeCheck", "Keystrokes"},
        {"clearMasksButton", "Clear masks"},
        {"autoRedactionMode0", "Off"},
        {"autoRedactionMode1", "On demand"},
        {"autoRedactionMode2", "Live guard"},
        {"setUpButton", "Set up"},
        {"shieldTitle", "Turn on the shield"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.control), L(QString::fromUtf8(c.english))) << c.control;
    // Tile titles, the row label and the banners' texts.
    QStringList shown;
    for (QLabel* l : r.view->findChildren<QLabel*>()) shown << l->text();
    for (const char* english : {"Draw mask", "Scan screen", "Ghost Notes", "Spotlight", "Auto-redaction",
                                "Do Not Disturb needs two scripts set up once."})
        EXPECT_TRUE(shown.contains(L(QString::fromUtf8(english)))) << english;
    EXPECT_EQ(r.view->findChild<QWidget*>(QStringLiteral("gearButton"))->toolTip(), L(QStringLiteral("Settings…")));
}

TEST(ShieldPopoverView, ReturnPressesTheFocusedButtonAndTile) {
    Rig r;
    r.view->activateWindow();
    QApplication::setActiveWindow(r.view.get());
    const auto press = [&](const char* name) {
        QWidget* w = r.view->findChild<QWidget*>(QLatin1String(name));
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
    };
    press("notesTile");
    EXPECT_TRUE(x11free::waitUntil([&] { return r.c().isNotesVisible(); }));
    press("shieldButton");
    EXPECT_TRUE(x11free::waitUntil([&] { return r.c().isShieldActive(); }));
    press("autoRedactionMode2");
    EXPECT_TRUE(x11free::waitUntil(
        [&] { return r.c().settings().activeProfile().autoRedactionMode == AutoRedactionMode::liveGuard; }));
    press("quitButton");
    EXPECT_TRUE(x11free::waitUntil([&] { return r.quits == 1; }));
    // Return on a check box leaves it as it is (Space toggles it).
    const bool ripple = r.c().isRippleOn();
    press("rippleCheck");
    QTest::qWait(300);
    EXPECT_EQ(r.c().isRippleOn(), ripple);
}

TEST(ShieldPopoverView, TabWalksThePopoverAsItReadsAndEveryStopShowsARing) {
    QApplication::setStyle(new ApplicationStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    Rig r;
    r.c().refreshPermissions();  // the capture banner
    r.c().updateActiveProfile([](ShieldProfile& p) { p.triggerFocusShortcut = true; });
    r.c().setFocusInstallation(ShortcutsFocusBridge::Installation::notInstalled());
    r.c().setNotice(QStringLiteral("A notice"));
    r.view->activateWindow();
    QApplication::setActiveWindow(r.view.get());
    QWidget* gear = r.view->findChild<QWidget*>(QStringLiteral("gearButton"));
    // From the last stop, Tab comes round to the first.
    QWidget* quit = r.view->findChild<QWidget*>(QStringLiteral("quitButton"));
    quit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(quit, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), gear);
    QStringList walked;
    for (int i = 0; i < 40; ++i) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f);
        if (!walked.isEmpty() && f == gear) break;
        walked << f->objectName();
        // Focused from the keyboard, the control looks different from unfocused.
        if (qobject_cast<QAbstractButton*>(f) && !qobject_cast<QCheckBox*>(f)) {
            const QImage focused = f->grab().toImage();
            f->clearFocus();
            const QImage plain = f->grab().toImage();
            f->setFocus(Qt::TabFocusReason);
            EXPECT_NE(focused, plain) << f->objectName().toStdString() << " shows no focus ring";
        }
        QTest::keyClick(f, Qt::Key_Tab);
    }
    QStringList expected{QStringLiteral("gearButton"), QStringLiteral("shieldButton")};
    for (size_t i = 0; i < r.c().settings().profiles.size(); ++i) expected << QStringLiteral("profileChip");
    expected << QStringLiteral("confirmButton") << QStringLiteral("setUpButton") << QStringLiteral("dismissNoticeButton")
             << QStringLiteral("drawMaskTile") << QStringLiteral("scanTile") << QStringLiteral("notesTile")
             << QStringLiteral("spotlightTile")
             // The modes are one stop, the chosen one (arrow keys move within, as for radio buttons).
             << QStringLiteral("autoRedactionMode0") << QStringLiteral("rippleCheck") << QStringLiteral("keystrokeCheck") << QStringLiteral("settingsButton")
             << QStringLiteral("quitButton");
    EXPECT_EQ(walked.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    r.view.reset();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

TEST(ShieldPopoverView, TheLayoutFollowsTheContentInBothLanguages) {
    for (const char* code : {"en", "zh-Hans"}) {
        SCOPED_TRACE(code);
        Language language(QString::fromLatin1(code));
        Rig r(false);
        WindowRouter router(r.c());
        MenuBarController bar(r.c(), router, {});
        // Meeting: its summary names Do Not Disturb.
        r.c().setActiveProfile(r.c().settings().profiles[0].id);
        bar.showPopover();
        ASSERT_TRUE(bar.isPopoverShown());
        ShieldPopoverView* view = bar.popoverView();
        // The main button's title on one line, the summary whole, every profile's name whole.
        auto* title = view->findChild<QLabel*>(QStringLiteral("shieldTitle"));
        EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing());
        auto* summary = view->findChild<QLabel*>(QStringLiteral("profileSummary"));
        EXPECT_EQ(summary->text(), summary->toolTip());
        for (QLabel* name : view->findChildren<QLabel*>(QStringLiteral("chipName"))) {
            EXPECT_EQ(name->text(), name->toolTip());
            EXPECT_FALSE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
        }
        EXPECT_EQ(squeezedLabels(view), "");
        // Changed while closed (a shield toggle, a mask), the next popover is not squeezed either.
        bar.closePopover();
        r.c().toggleShield();
        r.c().maskManager().addManual(Rect(100, 100, 50, 50), RedactionStyle{}, false);
        QTest::qWait(50);
        bar.showPopover();
        ASSERT_TRUE(bar.isPopoverShown());
        QTest::qWait(50);
        EXPECT_EQ(squeezedLabels(view), "");
        title = view->findChild<QLabel*>(QStringLiteral("shieldTitle"));
        EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing());
        bar.closePopover();
        r.c().maskManager().removeAll();
        r.c().toggleShield();
    }
}

TEST(MenuBarController, APopoverTallerThanTheWorkAreaScrollsAndKeepsEveryControlReachable) {
    EXPECT_EQ(MenuBarController::popoverSize(QSize(340, 600), 12, QRect(0, 0, 1920, 1056)), QSize(340, 600));
    EXPECT_EQ(MenuBarController::popoverSize(QSize(340, 600), 12, QRect(0, 0, 960, 528)), QSize(352, 528));

    // Every banner at once makes the content taller than the test screen's work area.
    Rig r(false, [](platform::FakePlatform& f) { f.userDefaults->setValue(QStringLiteral("Quillvane.hiddenAppsLedger"), QStringList{QStringLiteral("a"), QStringLiteral("b")}); });
    WindowRouter router(r.c());
    MenuBarController bar(r.c(), router, {});
    r.c().refreshPermissions();
    r.c().updateActiveProfile([](ShieldProfile& p) { p.triggerFocusShortcut = true; });
    r.c().setFocusInstallation(ShortcutsFocusBridge::Installation::notInstalled());
    r.c().setNotice(QStringLiteral("A notice that is long enough to take several lines in the banner of the popover. ")
                        .repeated(6));
    r.c().maskManager().addManual(Rect(100, 100, 50, 50), RedactionStyle{}, false);
    bar.showPopover();
    ASSERT_TRUE(bar.isPopoverShown());
    const QRect work = bar.popover()->screen()->availableGeometry();
    ShieldPopoverView* view = bar.popoverView();
    ASSERT_GT(view->height(), work.height()) << "the content fits; the test shows nothing";
    EXPECT_TRUE(work.contains(bar.popover()->frameGeometry())) << bar.popover()->frameGeometry().height();
    // Tabbing to Quit scrolls it into sight.
    QApplication::setActiveWindow(bar.popover());
    QWidget* quit = view->findChild<QWidget*>(QStringLiteral("quitButton"));
    quit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(quit, Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), quit);
    const QRect inWindow(quit->mapTo(bar.popover(), QPoint(0, 0)), quit->size());
    EXPECT_TRUE(bar.popover()->rect().contains(inWindow)) << inWindow.y();
}

}  // namespace
