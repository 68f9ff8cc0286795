// The settings window, its panes and the welcome guide over the real coordinator, engines and
// settings store, with real files (settings.json, autostart and desktop entries, the user's Do
// Not Disturb scripts) in temporary XDG folders; the in-memory platform stands in for the X
// server and keeps time on a manual clock.
#include "Platform/Applications.h"
#include "Platform/Fake/FakeAccessibility.h"
#include "Platform/Fake/FakeHotKeys.h"
#include "Platform/Fake/FakeKeyTap.h"
#include "Platform/Fake/FakePlatform.h"
#include "Platform/LoginItem.h"
#include "Platform/UserShortcuts.h"
#include "Quillvane/AppDelegate.h"
#include "Quillvane/FeatureSettingsViews.h"
#include "Quillvane/OnboardingView.h"
#include "Quillvane/ProfilesSettingsView.h"
#include "Quillvane/SettingsView.h"
#include "Quillvane/ShieldCoordinator.h"
#include "Quillvane/SystemSettingsViews.h"
#include "Quillvane/WindowRouter.h"
#include "QuillvaneModels/L10n.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStandardItemModel>
#include <QAbstractProxyModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTest>

using namespace qv;

namespace {

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

struct World {
    QTemporaryDir dir;
    QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    QByteArray oldDataDirs = qgetenv("XDG_DATA_DIRS");
    platform::FakePlatform fake{settingsDir()};
    platform::FakeHotKeys hotKeys;
    platform::FakeKeyTap keyTap;
    platform::FakeAccessibility accessibility;
    std::unique_ptr<platform::LoginItem> loginItem;
    std::optional<Date> confirmationDate;
    bool accessibilityOn = false;
    int confirmations = 0;
    std::unique_ptr<PermissionCenter> permissions;
    std::unique_ptr<ShieldCoordinator> coordinator;
    std::unique_ptr<WindowRouter> router;

    World() {
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_DATA_DIRS", dataDirs().toUtf8());
        QDir().mkpath(dataHome() + QStringLiteral("/applications"));
        QDir().mkpath(dataDirs() + QStringLiteral("/applications"));
        CoreL10n::setLanguageOverride(std::nullopt);
        CoreL10n::setSystemPreferredLanguages({QStringLiteral("en")});
    }
    ~World() {
        router.reset();
        coordinator.reset();
        qputenv("XDG_DATA_HOME", oldDataHome);
        qputenv("XDG_DATA_DIRS", oldDataDirs);
        CoreL10n::setLanguageOverride(std::nullopt);
    }
    QString settingsDir() const { return dir.path() + QStringLiteral("/config/Quillvane"); }
    QString settingsFile() const { return settingsDir() + QStringLiteral("/settings.json"); }
    QString autostartDir() const { return dir.path() + QStringLiteral("/config/autostart"); }
    QString dataHome() const { return dir.path() + QStringLiteral("/data"); }
    QString dataDirs() const { return dir.path() + QStringLiteral("/usr-share"); }
    QString shortcutsFolder() const { return settingsDir() + QStringLiteral("/shortcuts"); }

    void build() {
        QDir().mkpath(settingsDir());
        loginItem = platform::makeAutostartLoginItem(QStringLiteral("/usr/bin/quillvane"), autostartDir());
        PermissionCenter::Sources s;
        s.capture = fake.capture.get();
        s.screens = fake.screens.get();
        s.accessibilityEnabled = [this](std::function<void(bool)> answer) { answer(accessibilityOn); };
        s.enableAccessibility = [this](std::function<void(bool)> answer) { answer(accessibilityOn = true); };
        s.inputMonitoringAvailable = [this] { return keyTap.hasInputMonitoring(); };
        s.loadConfirmationDate = [this] { return confirmationDate; };
        s.storeConfirmationDate = [this](std::optional<Date> d) {
            ++confirmations;
            confirmationDate = d;
        };
        permissions = std::make_unique<PermissionCenter>(s);
        ShieldCoordinator::Dependencies d;
        d.services = fake.services();
        d.hotKeys = &hotKeys;
        d.shortcuts = std::make_shared<platform::ScriptShortcuts>(shortcutsFolder());
        d.keyTap = &keyTap;
        d.accessibility = &accessibility;
        d.loginItem = loginItem.get();
        d.permissionCenter = permissions.get();
        d.settingsDirectory = settingsDir();
        coordinator = std::make_unique<ShieldCoordinator>(std::move(d));
        coordinator->start();
        router = std::make_unique<WindowRouter>(*coordinator);
        installSettingsWindows(*router);
    }
    ShieldCoordinator& c() { return *coordinator; }
    void advance(double s) { fake.advance(s); }
    // Runs queued callbacks (script results, confirmations).
    static void settle(int ms = 50) { QTest::qWait(ms); }

    SettingsView* openSettings(std::optional<SettingsTab> tab = std::nullopt) {
        router->showSettings(tab);
        return router->settingsWindow()->findChild<SettingsView*>();
    }
    template <typename Pane>
    Pane* pane(SettingsTab tab) {
        SettingsView* view = openSettings(tab);
        return qobject_cast<Pane*>(view->pane());
    }
};

// The widgets that Tab reaches from the window's focus chain.
QList<QWidget*> tabChain(QWidget* window) {
    QList<QWidget*> out;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled()) out.append(w);
    return out;
}

bool isControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
           qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QListWidget*>(w);
}

// Every visible control is in the Tab chain and has an accessible name.
void expectReachableAndNamed(QWidget* root, QWidget* window, const QString& where) {
    const QList<QWidget*> chain = tabChain(window);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!isControl(w) || !w->isVisibleTo(window) || !w->isEnabled()) continue;
        if (qobject_cast<QScrollBar*>(w)) continue;
        EXPECT_TRUE(chain.contains(w)) << qPrintable(where) << ": not reached by Tab: " << w->metaObject()->className()
                                       << " " << qPrintable(w->accessibleName());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
            << qPrintable(where) << ": unnamed " << w->metaObject()->className();
    }
}

}  // namespace

// ---- the window and its navigation ------------------------------------------------------------

TEST(SettingsWindow, SidebarListsTheEightPanesAndNavigationSignalsOnlyRealChanges) {
    World w;
    w.build();
    SettingsView* view = w.openSettings();
    ASSERT_TRUE(view);
    QListWidget* sidebar = view->sidebar();
    ASSERT_EQ(sidebar->count(), 8);
    EXPECT_EQ(sidebar->item(1)->text(), QStringLiteral("Shield profiles"));
    EXPECT_GE(sidebar->minimumWidth(), 190);
    EXPECT_LE(sidebar->maximumWidth(), 240);
    EXPECT_TRUE(qobject_cast<GeneralSettingsView*>(view->pane()));

    QSignalSpy spy(&w.router->settingsNavigation(), &SettingsNavigation::selectionChanged);
    sidebar->setCurrentRow(2);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(qobject_cast<PrivacySettingsView*>(view->pane()));
    QWidget* privacy = view->pane();
    // The same tab from outside: nobody notified, the pane is not rebuilt.
    w.router->showSettings(SettingsTab::privacy);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view->pane(), privacy);
    // Clearing the selection leaves the pane selected.
    sidebar->clearSelection();
    EXPECT_EQ(sidebar->currentRow(), 2);
    EXPECT_FALSE(sidebar->selectedItems().isEmpty());
    EXPECT_EQ(view->pane(), privacy);
    // Closed and opened again: the same pane.
    w.router->settingsWindow()->close();
    w.router->showSettings();
    EXPECT_TRUE(qobject_cast<PrivacySettingsView*>(view->pane()));
    // The banner of the Do Not Disturb scripts switches it.
    w.router->showSettings(SettingsTab::focus);
    EXPECT_TRUE(qobject_cast<FocusSettingsView*>(view->pane()));
    EXPECT_EQ(sidebar->currentRow(), 5);
}

TEST(SettingsWindow, ShowingEveryPaneWritesNothingAStoredRippleOf120Stays) {
    World w;
    {
        QDir().mkpath(w.settingsDir());
        AppSettings s;
        s.spotlight.rippleSize = 120;
        s.notesAppearance.fontSize = 40;  // outside the slider's range
        SettingsStore(w.settingsDir()).save(s);
    }
    w.build();
    const AppSettings before = w.c().settings();
    ASSERT_EQ(before.spotlight.rippleSize, 120);
    QSignalSpy spy(w.coordinator.get(), &ShieldCoordinator::settingsChanged);
    for (SettingsTab tab : SettingsTabs::allCases) {
        w.openSettings(tab);
        World::settle(0);
    }
    w.openSettings(SettingsTab::presenter);
    w.advance(1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(w.c().settings(), before);
    EXPECT_EQ(w.c().store().load().spotlight.rippleSize, 120);
}

TEST(SettingsWindow, EveryPaneAndStepIsReachedByTabNamedAndFullyTranslated) {
    World w;
    w.build();
    w.c().setPermissions({true, false, false});
    w.c().mutateSettings([](AppSettings& s) { s.languageOverride = QStringLiteral("zh-Hans"); });
    ASSERT_EQ(CoreL10n::currentLanguage(), QStringLiteral("zh-Hans"));
    CoreL10n::clearMissedKeys();
    SettingsView* view = w.openSettings();
    for (SettingsTab tab : SettingsTabs::allCases) {
        w.router->showSettings(tab);
        QWidget* window = w.router->settingsWindow();
        expectReachableAndNamed(window, window, SettingsTabs::rawValue(tab));
        EXPECT_NE(view->sidebar()->item(0)->text(), QStringLiteral("General"));
    }
    w.router->showOnboarding();
    auto* guide = w.router->onboardingWindow()->findChild<OnboardingView*>();
    ASSERT_TRUE(guide);
    for (int step = 0; step < 3; ++step) {
        expectReachableAndNamed(guide->page(), w.router->onboardingWindow(), QStringLiteral("step %1").arg(step));
        if (step < 2) guide->advance();
    }
    EXPECT_TRUE(CoreL10n::missedKeys().isEmpty()) << qPrintable(CoreL10n::missedKeys().join(u'\n'));
}

TEST(SettingsWindow, ALanguageChosenByKeyboardTurnsTheWholeWindowAndKeepsTheFocusOnThePicker) {
    World w;
    w.build();
    AppDelegate menus;  // the menu bar the application gives its windows
    w.router->onWindowCreated = [&](ManagedWindow* window) { window->layout()->setMenuBar(menus.buildMainMenu(window)); };
    // The guide is open as well: it follows at once too.
    w.router->showOnboarding();
    auto* guide = w.router->onboardingWindow()->findChild<OnboardingView*>();
    ASSERT_TRUE(guide);
    SettingsView* view = w.openSettings();
    QWidget* window = w.router->settingsWindow();
    QApplication::setActiveWindow(window);
    auto* general = qobject_cast<GeneralSettingsView*>(view->pane());
    auto* picker = general->findChild<QComboBox*>();
    picker->setFocus();
    const auto menuTitles = [&] {
        QStringList out;
        for (QAction* a : window->findChild<QMenuBar*>()->actions()) out << a->text();
        return out;
    };
    ASSERT_EQ(menuTitles(), (QStringList{QStringLiteral("Quillvane"), QStringLiteral("Edit"), QStringLiteral("Window")}));

    QTest::keyClick(picker, Qt::Key_Down);  // English
    QTest::keyClick(picker, Qt::Key_Down);  // 简体中文
    EXPECT_EQ(w.c().settings().languageOverride, QStringLiteral("zh-Hans"));
    World::settle(0);
    World::settle(0);
    EXPECT_EQ(view->sidebar()->item(0)->text(), QString::fromUtf8("通用"));
    EXPECT_EQ(window->windowTitle(), L(QStringLiteral("Quillvane Settings")));
    EXPECT_NE(window->windowTitle(), QStringLiteral("Quillvane Settings"));
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("Quillvane"), L(QStringLiteral("Edit")), L(QStringLiteral("Window"))}));
    EXPECT_NE(menuTitles()[1], QStringLiteral("Edit"));
    EXPECT_EQ(window->findChild<QMenuBar*>()->actions()[0]->menu()->actions()[0]->text(), L(QStringLiteral("Settings…")));
    EXPECT_EQ(w.router->onboardingWindow()->windowTitle(), L(QStringLiteral("Welcome to Quillvane")));
    EXPECT_EQ(guide->primaryButton()->text(), L(QStringLiteral("Continue")));
    EXPECT_NE(guide->primaryButton()->text(), QStringLiteral("Continue"));
    QStringList guideTexts;
    for (QLabel* l : guide->page()->findChildren<QLabel*>()) guideTexts << l->text();
    EXPECT_TRUE(guideTexts.contains(L(QStringLiteral("One key hides what your audience shouldn't see."))));
    // The pane was rebuilt in Chinese; the keyboard is still on the language picker, so the next
    // arrow changes the language again, not the pane.
    EXPECT_NE(view->pane(), general);
    picker = view->pane()->findChild<QComboBox*>();
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);  // English
    World::settle(0);
    World::settle(0);
    EXPECT_EQ(w.c().settings().languageOverride, QStringLiteral("en"));
    EXPECT_TRUE(qobject_cast<GeneralSettingsView*>(view->pane()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillvane Settings"));
    EXPECT_EQ(menuTitles()[1], QStringLiteral("Edit"));
}

TEST(SettingsWindow, TabFollowsTheLayoutInEveryPane) {
    World w;
    w.build();
    w.c().setPermissions({true, false, false});
    w.c().mutateSettings([](AppSettings& s) {
        // Rows that appear on demand: a solid-colour curtain with its colour well.
        s.profiles[0].curtainStyle = CurtainStyle::solidColor(QStringLiteral("#1C1F26"));
    });
    SettingsView* view = w.openSettings();
    QWidget* window = w.router->settingsWindow();
    for (SettingsTab tab : SettingsTabs::allCases) {
        SCOPED_TRACE(SettingsTabs::rawValue(tab).toStdString());
        w.router->showSettings(tab);
        World::settle(0);
        QWidget* pane = view->pane();
        QList<QWidget*> chain;
        for (QWidget* c : tabChain(window))
            if (pane->isAncestorOf(c)) chain << c;
        if (tab == SettingsTab::about && chain.isEmpty()) continue;  // no links configured
        ASSERT_FALSE(chain.isEmpty());
        // From the sidebar, Tab enters the pane at its first control.
        EXPECT_EQ(tabChain(window).indexOf(chain.first()), tabChain(window).indexOf(view->sidebar()) + 1);
        const auto place = [&](QWidget* c) { return QRect(c->mapTo(pane, QPoint(0, 0)), c->size()); };
        for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
            const QRect a = place(chain[i]), b = place(chain[i + 1]);
            const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
            const bool forward = sameRow ? b.left() >= a.left() : b.top() >= a.bottom();
            EXPECT_TRUE(forward) << chain[i]->metaObject()->className() << " " << qPrintable(chain[i]->accessibleName())
                                 << " then " << chain[i + 1]->metaObject()->className() << " "
                                 << qPrintable(chain[i + 1]->accessibleName());
        }
    }
}

TEST(SettingsWindow, SlidersStepUsefullyFromTheKeyboard) {
    const struct {
        const char* name;
        double minimum, maximum, step, start;
        Qt::Key key;
        int presses;
        double expected;
    } cases[] = {
        {"spotlight size, ten arrows", 50, 320, 0.01, 110, Qt::Key_Right, 10, 137},
        {"spotlight size, one page", 50, 320, 0.01, 110, Qt::Key_PageUp, 1, 137},
        {"dimming, ten arrows", 0.35, 0.75, 0.01, 0.5, Qt::Key_Right, 10, 0.6},
        {"text size, its own step", 11, 30, 1, 15, Qt::Key_Right, 3, 18},
        {"text size, a page down stops at the end", 11, 30, 1, 15, Qt::Key_PageDown, 1, 11},
        {"ripple size, down", 28, 90, 0.01, 60, Qt::Key_Left, 5, 56.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsKit::ValueSlider slider(c.minimum, c.maximum, c.step);
        slider.showValue(c.start);
        for (int i = 0; i < c.presses; ++i) QTest::keyClick(&slider, c.key);
        EXPECT_NEAR(slider.value(), c.expected, 1e-9);
    }
    // Through the pane: the arrows reach the stored radius.
    World w;
    w.build();
    auto* presenter = w.pane<PresenterSettingsView>(SettingsTab::presenter);
    const double before = w.c().settings().spotlight.radius;
    for (int i = 0; i < 10; ++i) QTest::keyClick(presenter->sizeSlider(), Qt::Key_Right);
    EXPECT_NEAR(w.c().settings().spotlight.radius, before + 27, 1e-9);
}

TEST(SettingsWindow, QtsOwnDialogsAndTheConfirmationDateFollowTheInterfaceLanguage) {
    QtTranslations qt;
    const QString english = QStringLiteral("&Basic colors");
    ASSERT_TRUE(qt.apply(QStringLiteral("zh-Hans")));
    EXPECT_NE(QCoreApplication::translate("QColorDialog", "&Basic colors"), english);
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    ASSERT_TRUE(qt.apply(QStringLiteral("en")));
    EXPECT_EQ(QCoreApplication::translate("QColorDialog", "&Basic colors"), english);

    const QDateTime at(QDate(2026, 12, 17), QTime(9, 41, 37));
    CoreL10n::setLanguageOverride(QStringLiteral("zh-Hans"));
    EXPECT_EQ(ScreenCaptureConfirmRow::dateText(at), QString::fromUtf8("2026年12月17日 09:41"));
    CoreL10n::setLanguageOverride(QStringLiteral("en"));
    const QString en = ScreenCaptureConfirmRow::dateText(at);
    EXPECT_TRUE(en.startsWith(QStringLiteral("Dec 17, 2026 9:41"))) << en.toStdString();
    EXPECT_FALSE(en.contains(QStringLiteral("37"))) << en.toStdString();
    CoreL10n::setLanguageOverride(std::nullopt);
}

TEST(SettingsWindow, WindowsKeepTheirContentSizeAndGrowByTheMenuBar) {
    World w;
    w.build();
    AppDelegate menus;
    w.router->onWindowCreated = [&](ManagedWindow* window) { window->layout()->setMenuBar(menus.buildMainMenu(window)); };
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        CoreL10n::setLanguageOverride(QString::fromLatin1(language));
        WindowRouter router(w.c());
        installSettingsWindows(router);
        router.onWindowCreated = w.router->onWindowCreated;
        router.showSettings();
        router.showOnboarding();
        World::settle(0);
        QWidget* settings = router.settingsWindow();
        QWidget* welcome = router.onboardingWindow();
        const int bar = settings->findChild<QMenuBar*>()->height();
        EXPECT_GT(bar, 10);
        EXPECT_EQ(settings->findChild<SettingsView*>()->size(), QSize(780, 560));
        EXPECT_EQ(settings->minimumSize(), QSize(680, 460 + bar));
        auto* guide = welcome->findChild<OnboardingView*>();
        EXPECT_EQ(guide->size(), QSize(600, 520));
        EXPECT_EQ(welcome->size(), QSize(600, 520 + welcome->findChild<QMenuBar*>()->height()));
        // The footer: 20 below the buttons, and Back apart from the primary button.
        for (int step = 0; step < 3; ++step) {
            World::settle(0);
            QPushButton* primary = guide->primaryButton();
            const QRect p(primary->mapTo(guide, QPoint(0, 0)), primary->size());
            EXPECT_EQ(guide->height() - p.bottom() - 1, 20) << "step " << step;
            EXPECT_GE(primary->width(), primary->sizeHint().width()) << "step " << step;
            EXPECT_GE(primary->height(), primary->sizeHint().height()) << "step " << step;
            if (step >= 1) {
                QPushButton* back = guide->backButton();
                EXPECT_GE(primary->x() - (back->x() + back->width()), 6) << "step " << step;
            }
            if (step < 2) guide->advance();
        }
        settings->close();
        welcome->close();
    }
    CoreL10n::setLanguageOverride(std::nullopt);
}

// ---- General and About ----------------------------------------------------------------------

TEST(GeneralPane, LoginToggleShowsTheRealAutostartEntryAndOptionsReachTheirEngines) {
    World w;
    w.build();
    auto* pane = w.pane<GeneralSettingsView>(SettingsTab::general);
    QCheckBox* login = nullptr;
    for (QCheckBox* b : pane->findChildren<QCheckBox*>())
        if (b->accessibleName() == QStringLiteral("Open Quillvane at login")) login = b;
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->isChecked());
    const QString entry = w.autostartDir() + QStringLiteral("/app.quillvane.Quillvane.desktop");
    login->click();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(login->isChecked());
    // Disabled by the desktop (Hidden=true): the pane shows it off when it comes on screen.
    writeFile(entry, readFile(entry) + QStringLiteral("Hidden=true\n"));
    w.openSettings(SettingsTab::about);
    pane = w.pane<GeneralSettingsView>(SettingsTab::general);
    EXPECT_FALSE(pane->launchAtLogin());

    struct Case {
        QString text;
        std::function<bool()> engine;
    };
    const Case cases[] = {
        {QStringLiteral("The curtain blocks clicks on desktop icons"), [&] { return w.c().curtain().blocksClicks(); }},
        {QStringLiteral("Hold Alt over the notification guard to peek through it"),
         [&] { return w.c().cornerBlocker().optionPeekEnabled(); }},
    };
    for (const Case& c : cases) {
        QCheckBox* box = nullptr;
        for (QCheckBox* b : pane->findChildren<QCheckBox*>())
            if (b->accessibleName() == c.text) box = b;
        ASSERT_TRUE(box) << qPrintable(c.text);
        const bool was = box->isChecked();
        box->click();
        EXPECT_EQ(c.engine(), !was) << qPrintable(c.text);
    }
    EXPECT_FALSE(w.c().settings().curtainBlocksDesktopClicks);
    EXPECT_TRUE(w.c().settings().optionPeekEnabled);
}

TEST(GeneralPane, AHotKeyInUseShowsItsNoteOnlyOnItsRow) {
    World w;
    w.hotKeys.heldElsewhere.insert(GlobalHotkeyCenter::keyName(GlobalHotkeyCenter::Action::spotlight));
    w.build();
    auto* pane = w.pane<GeneralSettingsView>(SettingsTab::general);
    int shown = 0;
    for (QLabel* l : pane->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("In use by another app") && l->isVisibleTo(pane)) ++shown;
    EXPECT_EQ(shown, 1);
}

TEST(GeneralPane, SaysWhenAnotherProgramTakesTheSuperKey) {
    // A window manager that holds the Super key itself (icewm's default) gets every press of the
    // hot keys although each grab succeeded: the pane says so, naming icewm's setting.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken);
        World w;
        w.hotKeys.superTakenElsewhere = taken;
        w.build();
        auto* pane = w.pane<GeneralSettingsView>(SettingsTab::general);
        int shown = 0;
        for (QLabel* l : pane->findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral("Win95Keys=0")) && l->isVisibleTo(pane)) ++shown;
        EXPECT_EQ(shown, taken ? 1 : 0);
    }
}

TEST(AboutPane, VersionAndLinksFollowWhatIsValid) {
    struct Case {
        QString website;
        QString support;
        bool siteShown;
        bool mailShown;
    };
    const Case cases[] = {
        {QString(), QString(), false, false},
        {QStringLiteral("https://quillvane.example"), QString(), true, false},
        {QStringLiteral("quillvane.example"), QStringLiteral("help@quillvane.example"), false, true},
        {QStringLiteral("https://"), QStringLiteral("a@b.example?subject=x"), false, false},
    };
    for (const Case& c : cases) {
        AboutSettingsView about(c.website, c.support);
        EXPECT_EQ(about.findChild<QPushButton*>(QStringLiteral("websiteLink")) != nullptr, c.siteShown) << qPrintable(c.website);
        EXPECT_EQ(about.findChild<QPushButton*>(QStringLiteral("supportLink")) != nullptr, c.mailShown) << qPrintable(c.support);
    }
    const QString old = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AboutSettingsView::versionText(), QStringLiteral("Version 1.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3"));
    EXPECT_EQ(AboutSettingsView::versionText(), QStringLiteral("Version 2.3"));
    QCoreApplication::setApplicationVersion(old);
    EXPECT_EQ(AboutSettingsView::supportLink(QStringLiteral("help@quillvane.example"))->toString(),
              QStringLiteral("mailto:help@quillvane.example"));
}

// ---- Privacy masks ----------------------------------------------------------------------------

TEST(PrivacyPane, KeywordsAreSavedCleanedAndTheEditorKeepsTheTypedText) {
    World w;
    w.build();
    auto* pane = w.pane<PrivacySettingsView>(SettingsTab::privacy);
    KeywordsEdit* editor = pane->keywordsEditor();
    struct Case {
        QString typed;
        QStringList stored;
        bool categoryOn;
    };
    const Case cases[] = {
        {QStringLiteral("Orion, orion; X\nProject Vega"), {QStringLiteral("Orion"), QStringLiteral("Project Vega")}, true},
        {QString(), {}, false},
        {QStringLiteral("Lyra，Lyra；Deneb"), {QStringLiteral("Lyra"), QStringLiteral("Deneb")}, true},
    };
    for (const Case& c : cases) {
        editor->setPlainText(c.typed);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Return);  // Return saves exactly as the button does
        const auto& d = w.c().settings().detection;
        EXPECT_EQ(d.customKeywords, c.stored) << qPrintable(c.typed);
        EXPECT_EQ(d.enabledCategories.contains(SensitiveCategory::customKeyword), c.categoryOn);
        EXPECT_EQ(pane->keywordCount()->text(), QStringLiteral("%1 keywords").arg(c.stored.size()));
        EXPECT_EQ(editor->toPlainText(), c.typed);
    }
    // Shift+Return breaks the line and saves nothing.
    editor->setPlainText(QStringLiteral("Orion"));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("Vega"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Orion\nVega"));
    EXPECT_EQ(w.c().settings().detection.customKeywords, QStringList({QStringLiteral("Lyra"), QStringLiteral("Deneb")}));
    // Unsaved typing is gone when the pane comes back; the saved list shows joined.
    w.openSettings(SettingsTab::general);
    pane = w.pane<PrivacySettingsView>(SettingsTab::privacy);
    EXPECT_EQ(pane->keywordsEditor()->toPlainText(), QStringLiteral("Lyra, Deneb"));
    // Two writes, one save.
    w.advance(0.6);
    EXPECT_EQ(w.c().store().load().detection.customKeywords, QStringList({QStringLiteral("Lyra"), QStringLiteral("Deneb")}));
}

TEST(PrivacyPane, TheKeywordsBoxGrowsWithItsWrappedLinesFromThreeToSix) {
    World w;
    w.build();
    auto* pane = w.pane<PrivacySettingsView>(SettingsTab::privacy);
    KeywordsEdit* editor = pane->keywordsEditor();
    World::settle(0);
    const int line = editor->fontMetrics().lineSpacing();
    const QString name = QStringLiteral("Project Vega, ");
    const struct {
        int names;  // one paragraph of this many names, wrapped by the editor
        int lines;  // the box's height in lines
    } cases[] = {{0, 3}, {2, 3}, {40, 6}};
    int previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        editor->setPlainText(name.repeated(c.names));
        World::settle(0);
        EXPECT_EQ(editor->document()->blockCount(), 1);
        const int height = editor->height();
        EXPECT_GE(height, c.lines * line);
        EXPECT_LT(height, (c.lines + 1) * line + 20);
        EXPECT_GE(height, previous);
        previous = height;
    }
    // Between the two: a paragraph of four or five lines makes a box of four or five.
    editor->setPlainText(name.repeated(1));
    World::settle(0);
    const int wide = editor->viewport()->width();
    const int perLine = std::max(1, wide / editor->fontMetrics().horizontalAdvance(name));
    editor->setPlainText(name.repeated(perLine * 4 + 1));
    World::settle(0);
    EXPECT_GE(editor->visualLineCount(), 4);
    EXPECT_GT(editor->height(), 4 * line);
}

TEST(PrivacyPane, LooksAndCategoriesWriteTheSettingsAndReachAutoRedaction) {
    World w;
    w.build();
    auto* pane = w.pane<PrivacySettingsView>(SettingsTab::privacy);
    pane->autoLook()->setCurrentIndex(1);
    EXPECT_EQ(w.c().settings().autoMaskStyle, RedactionStyle::heavyPixelate);
    EXPECT_EQ(w.c().autoRedaction().style(), RedactionStyle::heavyPixelate);
    pane->manualLook()->setCurrentIndex(2);
    EXPECT_EQ(w.c().settings().manualMaskStyle, RedactionStyle::solidRedaction);
    pane->categoryToggle(SensitiveCategory::email)->click();
    EXPECT_FALSE(w.c().settings().detection.enabledCategories.contains(SensitiveCategory::email));
    EXPECT_FALSE(w.c().autoRedaction().config().enabledCategories.contains(SensitiveCategory::email));
    EXPECT_EQ(pane->categoryToggle(SensitiveCategory::customKeyword), nullptr);
}

// ---- Shield profiles --------------------------------------------------------------------------

TEST(ProfilesPane, WritesGoToTheEditedProfileAndTheActiveOneStaysUntilMadeActive) {
    World w;
    w.build();
    auto* pane = w.pane<ProfilesSettingsView>(SettingsTab::profiles);
    const QUuid meeting = BuiltInProfiles::id(BuiltInProfile::meeting);
    const QUuid demo = BuiltInProfiles::id(BuiltInProfile::clientDemo);
    EXPECT_EQ(pane->editedID(), meeting);
    EXPECT_TRUE(pane->activeLabel()->isVisibleTo(pane));
    pane->profilePicker()->buttons()[2]->click();
    EXPECT_EQ(pane->editedID(), demo);
    EXPECT_EQ(w.c().settings().activeProfileID, meeting);
    EXPECT_TRUE(pane->makeActiveButton()->isVisibleTo(pane));
    EXPECT_TRUE(pane->restoreButton()->isVisibleTo(pane));

    // Kind changes: a wallpaper look to Studio gives Deep space; a chosen preset survives
    // choosing Studio again; Solid color starts at #1C1F26.
    pane->curtainLook()->setCurrentIndex(0);
    pane->curtainLook()->setCurrentIndex(2);
    auto edited = [&] { return pane->editedProfile(); };
    EXPECT_EQ(edited().curtainStyle, CurtainStyle::studioGradient(QStringLiteral("deepSpace")));
    EXPECT_TRUE(pane->backdropPicker()->isVisibleTo(pane));
    pane->backdropPicker()->setCurrentIndex(2);
    EXPECT_EQ(edited().curtainStyle, CurtainStyle::studioGradient(QStringLiteral("warmSand")));
    pane->curtainLook()->setCurrentIndex(3);
    EXPECT_EQ(edited().curtainStyle, CurtainStyle::solidColor(QStringLiteral("#1C1F26")));
    // The colour well: Cancel writes nothing, a choice writes its sRGB hex.
    pane->colorWell()->chooseColor = [](const QColor&, QWidget*) { return QColor(); };
    pane->colorWell()->click();
    EXPECT_EQ(edited().curtainStyle, CurtainStyle::solidColor(QStringLiteral("#1C1F26")));
    pane->colorWell()->chooseColor = [](const QColor&, QWidget*) { return QColor(255, 128, 0); };
    pane->colorWell()->click();
    EXPECT_EQ(edited().curtainStyle, CurtainStyle::solidColor(QStringLiteral("#FF8000")));
    // Curtain off hides the details, the style stays.
    pane->curtainToggle()->click();
    EXPECT_FALSE(pane->curtainLook()->isVisibleTo(pane));
    EXPECT_EQ(edited().curtainStyle, CurtainStyle::solidColor(QStringLiteral("#FF8000")));
    pane->autoRedactionPicker()->setCurrentIndex(2);
    EXPECT_EQ(edited().autoRedactionMode, AutoRedactionMode::liveGuard);

    // Only the edited profile changed.
    const ShieldProfile meetingNow = *std::find_if(w.c().settings().profiles.begin(), w.c().settings().profiles.end(),
                                                   [&](const ShieldProfile& p) { return p.id == meeting; });
    EXPECT_EQ(meetingNow, BuiltInProfiles::defaultProfile(BuiltInProfile::meeting));
    pane->makeActiveButton()->click();
    EXPECT_EQ(w.c().settings().activeProfileID, demo);
    EXPECT_TRUE(pane->activeLabel()->isVisibleTo(pane));
    EXPECT_EQ(pane->editedID(), demo);
    pane->restoreButton()->click();
    EXPECT_EQ(edited(), BuiltInProfiles::defaultProfile(BuiltInProfile::clientDemo));

    // A user profile has no Restore defaults.
    w.c().mutateSettings([](AppSettings& s) {
        ShieldProfile mine;
        mine.id = QUuid::createUuid();
        mine.name = QStringLiteral("Mine");
        s.profiles.push_back(mine);
    });
    pane->profilePicker()->buttons()[3]->click();
    EXPECT_FALSE(pane->restoreButton()->isVisibleTo(pane));
}

TEST(ProfilesPane, AppRowsAndTheAddRuleOverRealDesktopEntries) {
    World w;
    const QString apps = w.dataDirs() + QStringLiteral("/applications/");
    writeFile(apps + QStringLiteral("org.telegram.desktop.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Telegram Desktop\nExec=telegram-desktop\n"));
    writeFile(apps + QStringLiteral("org.example.Notes.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Example Notes\nExec=notes\n"));
    writeFile(apps + QStringLiteral("example-link.desktop"), QStringLiteral("[Desktop Entry]\nType=Link\nName=Link\nURL=x\n"));
    writeFile(apps + QStringLiteral("app.quillvane.Quillvane.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Quillvane\nExec=quillvane\n"));
    const QString outside = w.dir.path() + QStringLiteral("/elsewhere/org.example.Outside.desktop");
    writeFile(outside, QStringLiteral("[Desktop Entry]\nType=Application\nName=Outside\nExec=outside\n"));
    w.build();
    w.c().updateActiveProfile([](ShieldProfile& p) { p.hiddenAppBundleIDs = {QStringLiteral("com.tinyspeck.slackmacgap")}; });
    auto* pane = w.pane<ProfilesSettingsView>(SettingsTab::profiles);

    auto rowIDs = [&] {
        QStringList ids;
        for (QCheckBox* b : pane->appRows()) ids.append(b->property("appID").toString());
        return ids;
    };
    // Installed catalogue apps first (Telegram), then the profile's others in stored order.
    EXPECT_EQ(rowIDs(), QStringList({QStringLiteral("ru.keepcoder.Telegram"), QStringLiteral("com.tinyspeck.slackmacgap")}));
    EXPECT_FALSE(pane->appRows()[0]->isChecked());
    EXPECT_EQ(pane->appRows()[0]->accessibleName(), QStringLiteral("Telegram Desktop"));
    EXPECT_TRUE(pane->appRows()[1]->isChecked());

    pane->appRows()[0]->click();
    EXPECT_EQ(pane->editedProfile().hiddenAppBundleIDs,
              QStringList({QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("ru.keepcoder.Telegram")}));
    // Switching a listed, not installed one off removes its row.
    pane->appRows()[1]->click();
    EXPECT_EQ(rowIDs(), QStringList({QStringLiteral("ru.keepcoder.Telegram")}));

    // The add rule: one new entry, twice; ours, one outside the folders and a link are skipped.
    pane->chooseFiles = [&](QWidget*) {
        return QStringList{apps + QStringLiteral("org.example.Notes.desktop"), apps + QStringLiteral("org.example.Notes.desktop"),
                           apps + QStringLiteral("app.quillvane.Quillvane.desktop"), outside,
                           apps + QStringLiteral("example-link.desktop")};
    };
    pane->addAppsButton()->click();
    EXPECT_EQ(pane->editedProfile().hiddenAppBundleIDs,
              QStringList({QStringLiteral("ru.keepcoder.Telegram"), QStringLiteral("org.example.Notes")}));
    EXPECT_EQ(pane->appRows().last()->accessibleName(), QStringLiteral("Example Notes"));
    // Cancel changes nothing.
    pane->chooseFiles = [](QWidget*) { return QStringList(); };
    pane->addAppsButton()->click();
    EXPECT_EQ(pane->editedProfile().hiddenAppBundleIDs.size(), 2);
    // Hide apps off hides the rows and keeps the list.
    pane->hideAppsToggle()->click();
    EXPECT_FALSE(pane->addAppsButton()->isVisibleTo(pane));
    EXPECT_EQ(pane->editedProfile().hiddenAppBundleIDs.size(), 2);
}

// ---- Ghost Notes ------------------------------------------------------------------------------

TEST(NotesPane, RowsRenameSelectDeleteAndTheAppearanceWriteOrder) {
    World w;
    w.build();
    auto* pane = w.pane<NotesSettingsView>(SettingsTab::notes);
    ASSERT_EQ(pane->noteRows().size(), 1);
    EXPECT_FALSE(pane->noteRows()[0].trash->isVisibleTo(pane));
    pane->newNoteButton()->click();
    ASSERT_EQ(pane->noteRows().size(), 2);
    EXPECT_TRUE(pane->noteRows()[0].trash->isVisibleTo(pane));
    EXPECT_TRUE(pane->noteRows()[1].mark->isChecked());
    EXPECT_EQ(pane->noteRows()[1].mark->accessibleName(), w.c().settings().notes[1].title);

    // Every keystroke renames; clearing stores an empty title.
    QLineEdit* title = pane->noteRows()[0].title;
    const QUuid first = pane->noteRows()[0].id;
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Demo"));
    EXPECT_EQ(w.c().settings().notes[0].title, QStringLiteral("Demo"));
    QTest::keyClick(title, Qt::Key_Backspace);
    EXPECT_EQ(w.c().settings().notes[0].title, QStringLiteral("Dem"));
    EXPECT_EQ(pane->noteRows()[0].title, title);  // the field was kept while typing
    title->selectAll();
    QTest::keyClick(title, Qt::Key_Delete);
    EXPECT_EQ(w.c().settings().notes[0].title, QString());

    pane->noteRows()[0].mark->click();
    EXPECT_EQ(w.c().settings().activeNoteID, first);
    EXPECT_EQ(w.c().ghostNotes().document().id, first);
    // Deleting the active note makes the first remaining one active.
    pane->noteRows()[0].trash->click();
    ASSERT_EQ(w.c().settings().notes.size(), 1u);
    EXPECT_EQ(w.c().settings().activeNoteID, w.c().settings().notes[0].id);
    EXPECT_EQ(pane->noteRows().size(), 1);

    // Text size: the controller ends at the slider's value, the settings store it.
    w.c().ghostNotes().adjustFontSize(15 - w.c().ghostNotes().appearance().fontSize);
    pane->textSizeSlider()->showValue(11);
    pane->textSizeSlider()->setValue(18 - 11);
    EXPECT_EQ(w.c().ghostNotes().appearance().fontSize, 18);
    EXPECT_EQ(w.c().settings().notesAppearance.fontSize, 18);
    pane->opacitySlider()->setValue(pane->opacitySlider()->maximum());
    EXPECT_DOUBLE_EQ(w.c().ghostNotes().appearance().opacity, 0.95);
    EXPECT_DOUBLE_EQ(w.c().settings().notesAppearance.opacity, 0.95);
    pane->clickThroughToggle()->click();
    EXPECT_EQ(w.c().ghostNotes().appearance().isClickThrough, w.c().settings().notesAppearance.isClickThrough);
}

TEST(NotesPane, AStatusBesideTheCheckButtonKeepsToOneLineInAWideRow) {
    // The stealth row: button, flexible space, status; a short status must not break.
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        CoreL10n::setLanguageOverride(QString::fromLatin1(language));
        QWidget row;
        auto* h = new QHBoxLayout(&row);
        h->addWidget(new QPushButton(L(QStringLiteral("Run the check"))));
        h->addStretch(1);
        auto* status = new StealthStatusLabel;
        h->addWidget(status);
        status->setStatus(StealthProbeStatus::visibleInFullDisplayCapture);
        row.resize(520, 40);
        row.show();
        World::settle(0);
        auto* text = status->findChildren<QLabel*>().last();
        EXPECT_EQ(text->text(), status->text());
        // As wide as the text on one line.
        EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(status->text()));
    }
    CoreL10n::setLanguageOverride(std::nullopt);
}

TEST(NotesPane, ShowHideFollowsTheControllerAndTheCheckButtonIsBusyFromPressToEnd) {
    World w;
    w.build();
    auto* pane = w.pane<NotesSettingsView>(SettingsTab::notes);
    EXPECT_EQ(pane->visibilityButton()->text(), QStringLiteral("Show Ghost Notes"));
    EXPECT_FALSE(pane->stealthStatus()->isVisibleTo(pane));
    pane->visibilityButton()->click();
    EXPECT_TRUE(w.c().isNotesVisible());
    EXPECT_EQ(pane->visibilityButton()->text(), QStringLiteral("Hide Ghost Notes"));
    pane->visibilityButton()->click();
    EXPECT_FALSE(w.c().isNotesVisible());

    pane->checkButton()->click();
    EXPECT_EQ(pane->checkButton()->text(), QStringLiteral("Checking…"));
    EXPECT_TRUE(isBusy(pane->checkButton()));
    EXPECT_TRUE(w.c().isNotesVisible());  // shown first for the check
    for (int i = 0; i < 100 && isBusy(pane->checkButton()); ++i) {
        w.advance(0.1);
        World::settle(10);
    }
    EXPECT_FALSE(isBusy(pane->checkButton()));
    EXPECT_EQ(pane->checkButton()->text(), QStringLiteral("Run the check"));
    EXPECT_TRUE(pane->stealthStatus()->isVisibleTo(pane));
    EXPECT_FALSE(pane->stealthStatus()->text().isEmpty());
}

// ---- Presenter tools --------------------------------------------------------------------------

TEST(PresenterPane, SlidersWriteEveryStepAndTogglesShowWhatRuns) {
    World w;
    w.build();
    auto* pane = w.pane<PresenterSettingsView>(SettingsTab::presenter);
    struct Case {
        SettingsKit::ValueSlider* slider;
        double value;
        std::function<double()> stored;
        std::function<double()> toolkit;
    };
    const Case cases[] = {
        {pane->sizeSlider(), 200, [&] { return w.c().settings().spotlight.radius; }, [&] { return w.c().presenter().config().radius; }},
        {pane->dimmingSlider(), 0.4, [&] { return w.c().settings().spotlight.dimOpacity; },
         [&] { return w.c().presenter().config().dimOpacity; }},
        {pane->rippleSizeSlider(), 60, [&] { return w.c().settings().spotlight.rippleSize; },
         [&] { return w.c().presenter().config().rippleSize; }},
    };
    for (const Case& c : cases) {
        for (int step = 1; step <= 3; ++step) {
            c.slider->setValue(int(std::lround((c.value - c.slider->minimumValue()) * 100)) - 3 + step);
            EXPECT_NEAR(c.stored(), c.value - 0.03 + step * 0.01, 1e-9);
            EXPECT_NEAR(c.toolkit(), c.stored(), 1e-9);
        }
    }
    EXPECT_TRUE(w.c().isSavePending());

    pane->rippleToggle()->click();
    EXPECT_TRUE(w.c().isRippleOn());
    EXPECT_TRUE(w.c().settings().activeProfile().enableClickRipple);
    // Without Input Monitoring the display stays off and the notice says why.
    w.keyTap.setAvailable(false);
    pane->keystrokeToggle()->click();
    EXPECT_FALSE(pane->keystrokeToggle()->isChecked());
    EXPECT_FALSE(w.c().isKeystrokeHUDOn());
    EXPECT_TRUE(w.c().notice().has_value());
    w.keyTap.setAvailable(true);
    pane->keystrokeToggle()->click();
    EXPECT_TRUE(pane->keystrokeToggle()->isChecked());
    EXPECT_TRUE(w.c().settings().activeProfile().enableKeystrokeHUD);
}

// ---- Do Not Disturb ---------------------------------------------------------------------------

TEST(FocusPane, StatusFollowsTheRealScriptsAndTheButtonsActOnTheFolderAndClipboard) {
    World w;
    w.build();
    auto* pane = w.pane<FocusSettingsView>(SettingsTab::focus);
    auto waitFor = [&](const QString& text) {
        for (int i = 0; i < 200 && (!pane->installStatus()->isVisibleTo(pane) || pane->installStatus()->text() != text); ++i)
            World::settle(10);
        return pane->installStatus()->text();
    };
    EXPECT_EQ(waitFor(QStringLiteral("Not set up yet")), QStringLiteral("Not set up yet"));

    QString opened;
    pane->openFolder = [&](const QString& folder) { opened = folder; };
    pane->findChild<QPushButton*>(QStringLiteral("openFolder"))->click();
    EXPECT_EQ(opened, w.shortcutsFolder());
    const QFile::Permissions mode = QFileInfo(w.shortcutsFolder()).permissions();
    EXPECT_EQ(mode & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    const QString on = w.shortcutsFolder() + QStringLiteral("/Quillvane DND On");
    writeFile(on, QStringLiteral("#!/bin/sh\nexit 0\n"));
    QFile::setPermissions(on, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    pane->checkButton()->click();
    EXPECT_EQ(pane->checkButton()->text(), QStringLiteral("Checking…"));
    EXPECT_TRUE(isBusy(pane->checkButton()));
    EXPECT_EQ(waitFor(QStringLiteral("Missing: Quillvane DND Off")), QStringLiteral("Missing: Quillvane DND Off"));
    EXPECT_FALSE(isBusy(pane->checkButton()));

    pane->findChild<QPushButton*>(QStringLiteral("copyOff"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Quillvane DND Off"));
    pane->findChild<QPushButton*>(QStringLiteral("copyOn"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Quillvane DND On"));
    pane->turnOffToggle()->click();
    EXPECT_FALSE(w.c().settings().turnOffFocusOnExit);
}

TEST(FocusPane, TheStepsQuoteWholeWorkingScriptsAndThePaneSaysWhyOneCannotStart) {
    World w;
    w.build();
    auto* pane = w.pane<FocusSettingsView>(SettingsTab::focus);
    auto waitFor = [&](const QString& text) {
        for (int i = 0; i < 300 && (!pane->installStatus()->isVisibleTo(pane) || pane->installStatus()->text() != text); ++i)
            World::settle(10);
        return pane->installStatus()->text();
    };
    // The first step names the folder itself.
    bool folderNamed = false;
    for (QLabel* label : pane->findChildren<QLabel*>())
        folderNamed = folderNamed || label->text().contains(w.shortcutsFolder());
    EXPECT_TRUE(folderNamed);

    // Each script as the pane shows it, saved as it stands and made executable as it says.
    QList<QLabel*> blocks = pane->findChildren<QLabel*>(QStringLiteral("stepCode"));
    ASSERT_GE(blocks.size(), 2);
    const QStringList lines = blocks.first()->text().split(QLatin1Char('\n'));
    QMap<QString, QString> scripts;
    QString current;
    for (const QString& line : lines) {
        if (line.endsWith(QLatin1Char(':')) && !line.startsWith(QLatin1Char('#'))) current = line.chopped(1);
        else if (!line.isEmpty() && !current.isEmpty()) scripts[current] += line + QLatin1Char('\n');
    }
    ASSERT_EQ(scripts.keys(), (QStringList{"Quillvane DND Off", "Quillvane DND On"}));
    QDir().mkpath(w.shortcutsFolder());
    QFile::setPermissions(w.shortcutsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
        EXPECT_TRUE(it.value().startsWith(QStringLiteral("#!/bin/sh\n"))) << qPrintable(it.value());
        const QString path = w.shortcutsFolder() + QLatin1Char('/') + it.key();
        writeFile(path, it.value());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    pane->checkButton()->click();
    EXPECT_EQ(waitFor(QStringLiteral("Both scripts are ready")), QStringLiteral("Both scripts are ready"));
    EXPECT_FALSE(pane->problems()->isVisibleTo(pane));

    struct Case {
        const char* what;
        QString script;
        QString says;
    };
    const Case cases[] = {
        {"no first line", QStringLiteral("gsettings set org.gnome.desktop.notifications show-banners false\n"),
         QStringLiteral("“Quillvane DND On” can't be started: its first line must name its interpreter, such as #!/bin/sh.")},
        {"unknown interpreter", QStringLiteral("#!/opt/nothing/fish\nexit 0\n"),
         QStringLiteral("“Quillvane DND On” can't be started: its interpreter /opt/nothing/fish is not installed.")},
    };
    const QString on = w.shortcutsFolder() + QStringLiteral("/Quillvane DND On");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(on, c.script);
        QFile::setPermissions(on, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        pane->checkButton()->click();
        EXPECT_EQ(waitFor(QStringLiteral("Missing: Quillvane DND On")), QStringLiteral("Missing: Quillvane DND On"));
        for (int i = 0; i < 300 && pane->problems()->text() != c.says; ++i) World::settle(10);
        EXPECT_EQ(pane->problems()->text(), c.says);
        EXPECT_TRUE(pane->problems()->isVisibleTo(pane));
    }
    // A folder others can change: nothing runs, and the pane names the folder.
    QFile::setPermissions(w.shortcutsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::WriteOther | QFile::ReadOther | QFile::ExeOther);
    pane->checkButton()->click();
    for (int i = 0; i < 300 && !pane->problems()->text().contains(QStringLiteral("other users can change")); ++i)
        World::settle(10);
    EXPECT_TRUE(pane->problems()->text().contains(QFileInfo(w.shortcutsFolder()).canonicalFilePath()));
    EXPECT_EQ(waitFor(QStringLiteral("Not set up yet")), QStringLiteral("Not set up yet"));
}

// ---- Permissions ------------------------------------------------------------------------------

TEST(PermissionsPane, PollsAtOnceThenEveryTwoSecondsAndStopsWhenHidden) {
    World w;
    w.build();
    w.keyTap.setAvailable(false);
    w.c().setPermissions({});
    auto* pane = w.pane<PermissionsSettingsView>(SettingsTab::permissions);
    EXPECT_TRUE(pane->poll().isRunning());
    EXPECT_TRUE(w.c().permissions().screenRecording);  // read at once
    EXPECT_FALSE(w.c().permissions().accessibility);
    EXPECT_TRUE(pane->confirmRow()->isVisibleTo(pane));
    EXPECT_TRUE(pane->row(PermissionKind::accessibility)->findChild<QPushButton*>());
    EXPECT_FALSE(pane->row(PermissionKind::inputMonitoring)->findChild<QPushButton*>());  // nothing to grant

    w.keyTap.setAvailable(true);
    w.advance(1.9);
    EXPECT_FALSE(w.c().permissions().inputMonitoring);
    w.advance(0.2);
    EXPECT_TRUE(w.c().permissions().inputMonitoring);
    EXPECT_TRUE(pane->row(PermissionKind::inputMonitoring)->findChild<SettingsKit::StatusLabel*>(QStringLiteral("allowed")));

    // "Allow…" switches Accessibility on; the next pass shows it.
    pane->row(PermissionKind::accessibility)->findChild<QPushButton*>()->click();
    w.advance(2.1);
    EXPECT_TRUE(w.c().permissions().accessibility);

    w.router->settingsWindow()->close();
    EXPECT_FALSE(pane->poll().isRunning());
    w.keyTap.setAvailable(false);
    w.advance(5);
    EXPECT_TRUE(w.c().permissions().inputMonitoring);
}

TEST(PermissionsPane, OneAutomaticConfirmationPerRunSharedWithTheGuide) {
    World w;
    w.build();
    w.c().setPermissions({true, false, false});
    auto* pane = w.pane<PermissionsSettingsView>(SettingsTab::permissions);
    World::settle();
    EXPECT_EQ(w.confirmations, 1);
    EXPECT_EQ(w.c().screenCaptureConfirmation().state, ScreenCaptureConfirmation::State::confirmed);
    EXPECT_EQ(pane->confirmRow()->button()->text(), QStringLiteral("Confirm again"));
    EXPECT_TRUE(pane->confirmRow()->status()->text().contains(
        ScreenCaptureConfirmRow::dateText(w.c().screenCaptureConfirmation().date.toDateTime())));
    // Showing the row again here or in the guide starts none.
    w.openSettings(SettingsTab::general);
    w.openSettings(SettingsTab::permissions);
    w.router->showOnboarding();
    w.router->onboardingWindow()->findChild<OnboardingView*>()->advance();
    World::settle();
    EXPECT_EQ(w.confirmations, 1);
    // The button always makes one.
    pane = qobject_cast<PermissionsSettingsView*>(w.openSettings()->pane());
    pane->confirmRow()->button()->click();
    World::settle();
    EXPECT_EQ(w.confirmations, 2);
}

// ---- the welcome guide ------------------------------------------------------------------------

TEST(Onboarding, StepsReturnAndTheFinishFlagOnDiskBeforeTheDebounce) {
    World w;
    w.build();
    w.router->showOnboarding();
    auto* window = w.router->onboardingWindow();
    auto* guide = window->findChild<OnboardingView*>();
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->size(), QSize(600, 520));
    EXPECT_EQ(guide->step(), 0);
    EXPECT_FALSE(guide->backButton()->isVisibleTo(guide));
    EXPECT_EQ(guide->primaryButton()->text(), QStringLiteral("Continue"));
    guide->advance();
    EXPECT_TRUE(guide->poll().isRunning());
    EXPECT_TRUE(guide->backButton()->isVisibleTo(guide));
    guide->goBack();
    EXPECT_FALSE(guide->poll().isRunning());
    guide->advance();
    guide->advance();
    EXPECT_FALSE(guide->poll().isRunning());
    EXPECT_EQ(guide->primaryButton()->text(), QStringLiteral("Start using Quillvane"));

    // Cards: the active one selected; a click makes another active. The try-it box follows.
    ASSERT_EQ(guide->profileCards().size(), 3);
    EXPECT_TRUE(guide->profileCards()[0]->isChecked());
    guide->profileCards()[1]->click();
    EXPECT_EQ(w.c().settings().activeProfileID, BuiltInProfiles::id(BuiltInProfile::devScreencast));
    EXPECT_TRUE(guide->profileCards()[1]->isChecked());
    EXPECT_FALSE(guide->profileCards()[0]->isChecked());
    EXPECT_EQ(guide->tryItButton()->text(), QStringLiteral("Turn on"));
    w.c().activateShield();
    EXPECT_EQ(guide->tryItButton()->text(), QStringLiteral("Turn off"));
    guide->tryItButton()->click();
    EXPECT_FALSE(w.c().isShieldActive());

    // Return presses the primary button, whatever has focus.
    QApplication::setActiveWindow(window);
    guide->profileCards()[2]->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(w.c().store().load().onboardingCompleted);  // before any debounce
    EXPECT_EQ(w.c().store().load().activeProfileID, BuiltInProfiles::id(BuiltInProfile::devScreencast));
}

TEST(Onboarding, TheSelectedProfileCardShowsTheKeyboardFocus) {
    World w;
    w.build();
    w.router->showOnboarding();
    QWidget* window = w.router->onboardingWindow();
    auto* guide = window->findChild<OnboardingView*>();
    guide->advance();
    guide->advance();
    World::settle(0);
    QApplication::setActiveWindow(window);
    QPushButton* selected = guide->profileCards()[0];
    ASSERT_TRUE(selected->isChecked());
    const auto edge = [&] {
        // The card's left edge, half way down, where the focus ring runs.
        const QImage image = selected->grab().toImage();
        return image.pixelColor(1, image.height() / 2);
    };
    guide->profileCards()[1]->setFocus();
    World::settle(0);
    const QColor without = edge();
    selected->setFocus();
    World::settle(0);
    ASSERT_TRUE(selected->hasFocus());
    const QColor with = edge();
    const QColor accent = selected->palette().color(QPalette::Highlight);
    EXPECT_NE(with, without);
    EXPECT_LT(std::abs(with.hue() - accent.hue()), 20) << qPrintable(with.name()) << " vs " << qPrintable(accent.name());
}

TEST(Onboarding, ClosingMidGuideStoresNothingAndShowingAgainKeepsTheStep) {
    World w;
    w.build();
    w.router->showOnboarding();
    auto* guide = w.router->onboardingWindow()->findChild<OnboardingView*>();
    guide->advance();
    ASSERT_TRUE(guide->poll().isRunning());
    w.router->onboardingWindow()->close();
    // Closed on the permissions step: the poll stops with the window.
    EXPECT_FALSE(guide->poll().isRunning());
    w.advance(1);
    EXPECT_FALSE(w.c().settings().onboardingCompleted);
    EXPECT_FALSE(QFile::exists(w.settingsFile()) && w.c().store().load().onboardingCompleted);
    w.router->showOnboarding();
    EXPECT_EQ(w.router->onboardingWindow()->findChild<OnboardingView*>(), guide);
    EXPECT_EQ(guide->step(), 1);
    EXPECT_TRUE(guide->poll().isRunning());
    // Esc closes it the same way.
    QApplication::setActiveWindow(w.router->onboardingWindow());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.router->onboardingWindow(), Qt::Key_Escape);
    EXPECT_FALSE(w.router->onboardingWindow()->isVisible());
    EXPECT_FALSE(guide->poll().isRunning());
    EXPECT_FALSE(w.c().settings().onboardingCompleted);
}

TEST(ProfilesPane, TheFileDialogNamesDesktopEntriesByTheirName) {
    World w;
    const QString apps = w.dataDirs() + QStringLiteral("/applications/");
    writeFile(apps + QStringLiteral("org.example.Chat.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Example Chat\nExec=chat\n"));
    writeFile(apps + QStringLiteral("readme.txt"), QStringLiteral("x"));
    // The rows as the dialog's file model gives them: file name shown, full path by role.
    QStandardItemModel files;
    for (const QString& name : {QStringLiteral("org.example.Chat.desktop"), QStringLiteral("readme.txt")}) {
        auto* item = new QStandardItem(name);
        item->setData(apps + name, QFileSystemModel::FilePathRole);
        files.appendRow(item);
    }
    std::unique_ptr<QAbstractProxyModel> names(ProfilesSettingsView::makeDesktopEntryNames(nullptr));
    names->setSourceModel(&files);
    QStringList shown;
    for (int r = 0; r < files.rowCount(); ++r) shown.append(names->index(r, 0).data().toString());
    EXPECT_EQ(shown, QStringList({QStringLiteral("Example Chat"), QStringLiteral("readme.txt")}));
}
