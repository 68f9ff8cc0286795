// The real quillvane executable on a real X server with a system tray: the shield hot key, the
// tray icon and its popover, one copy per session, the roads out, the first window after launch
// and which of our windows have a taskbar entry.

#include "AppRig.h"
#include "ChatAppProcess.h"
#include "X11TestSupport.h"
#include "PrivateBus.h"
#include "common/ShortcutFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace qv::x11test;

namespace {

const QRect kLeft(0, 0, 960, 1080);
const QRect kRight(960, 0, 960, 1080);

bool isOurs(const XWindow& w) { return w.instance == "quillvane"; }

std::string dump(const AppRig& rig) {
    std::string out;
    for (const XWindow& w : rig.windows())
        if (w.instance == "quillvane")
            out += "\n  " + QString::number(w.id, 16).toStdString() + " " + w.name.toStdString() + " " +
                   QStringLiteral("%1,%2 %3x%4").arg(w.rect.x()).arg(w.rect.y()).arg(w.rect.width()).arg(w.rect.height()).toStdString() +
                   (w.mapped ? " mapped" : "") + (w.overrideRedirect ? " override" : "");
    return out;
}

// Our windows that cover a whole display: the curtain (managed) and the edge flash (not).
int coveringWindows(const AppRig& rig, bool managed) {
    const QList<quint32> clients = rig.clientList();
    int n = 0;
    // A curtain (managed) covers its display's work area, which the tray's strut may trim; the
    // edge flash (override-redirect) covers the whole display.
    const auto covers = [managed](const QRect& r, const QRect& display) {
        if (!managed) return r == display;
        const QRect in = r.intersected(display);
        return in == r && qint64(in.width()) * in.height() * 10 >= qint64(display.width()) * display.height() * 8;
    };
    for (const XWindow& w : rig.windows())
        if (isOurs(w) && w.mapped && (covers(w.rect, kLeft) || covers(w.rect, kRight)) &&
            clients.contains(w.id) == managed && w.overrideRedirect != managed)
            ++n;
    return n;
}

std::optional<XWindow> pill(const AppRig& rig) {
    for (const XWindow& w : rig.windows())
        if (isOurs(w) && w.mapped && w.overrideRedirect && w.rect.height() == 26) return w;
    return std::nullopt;
}

bool iconIsGreen(const AppRig& rig) {
    const std::optional<QRect> icon = rig.trayIconRect();
    if (!icon) return false;
    const std::optional<QColor> c = rig.averageColour(icon->adjusted(4, 4, -4, -4));
    return c && c->green() > c->red() + 30 && c->green() > c->blue();
}

class QuillvaneApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(addMonitor(QStringLiteral("*left"), kLeft, QStringLiteral("screen")));
        ASSERT_TRUE(addMonitor(QStringLiteral("right"), kRight));
        ASSERT_TRUE(rig.startDesktop(trayEdge())) << "openbox or trayer did not come up";
    }
    virtual QString trayEdge() const { return QStringLiteral("bottom"); }

    std::unique_ptr<QuillvaneProcess> launchReady(bool onboardingCompleted = true) {
        rig.writeSettings(onboardingCompleted);
        auto app = rig.launch();
        EXPECT_TRUE(app);
        if (!app) return nullptr;
        EXPECT_TRUE(app->waitFor(QStringLiteral("ready"))) << app->output().toStdString();
        EXPECT_TRUE(waitUntil([&] { return rig.trayIconRect().has_value(); }, 10000)) << "no tray icon";
        return app;
    }

    QPoint iconCentre() const { return rig.trayIconRect().value_or(QRect()).center(); }

    AppRig rig;
};

TEST_F(QuillvaneApp, TheHotKeyRaisesAndLowersTheShieldWithLockKeysOnAndWithThePopoverOpen) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    const struct {
        const char* name;
        const char* lockKey;
        bool popoverOpen;
    } cases[] = {
        {"plain", nullptr, false},
        {"Num Lock on", "Num_Lock", false},
        {"Caps Lock on", "Caps_Lock", false},
        {"popover open", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lockKey) {
            ASSERT_TRUE(pressKeys(QString::fromLatin1(c.lockKey)));
        }
        if (c.popoverOpen) {
            ASSERT_TRUE(clickAt(iconCentre()));
            ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown")));
        }

        app->forgetLines();
        MapWatcher maps;
        maps.start();
        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
        // The flash borders every display for about two thirds of a second: four strips along
        // the edges of each (the solid border alone, 6 pixels, without a compositing manager).
        QList<QRect> strips;
        for (const QRect& d : {kLeft, kRight})
            strips << QRect(d.x(), d.y(), d.width(), 6) << QRect(d.x(), d.bottom() - 5, d.width(), 6)
                   << QRect(d.x(), d.y() + 6, 6, d.height() - 12) << QRect(d.right() - 5, d.y() + 6, 6, d.height() - 12);
        EXPECT_TRUE(waitUntil([&] { return maps.overrideRedirectMapsOn(strips) >= 8; }, 20000))
            << "no edge flash" << dump(rig);
        const std::optional<QString> on = app->waitFor(QStringLiteral("shield-on"));
        ASSERT_TRUE(on) << app->output().toStdString();
        EXPECT_TRUE(on->contains(QStringLiteral("Meeting"))) << on->toStdString();
        EXPECT_TRUE(waitUntil([&] { return coveringWindows(rig, true) == 2; }, 20000)) << "no curtain on each display";
        EXPECT_TRUE(waitUntil([&] { return pill(rig).has_value(); }, 20000)) << "no status pill";
        // The icon's active form (its pixels are checked while no curtain hides the tray).
        EXPECT_TRUE(app->waitFor(QStringLiteral("icon-active")));

        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
        ASSERT_TRUE(app->waitFor(QStringLiteral("shield-off"))) << app->output().toStdString();
        EXPECT_TRUE(waitUntil([&] { return coveringWindows(rig, true) == 0; }, 20000)) << "curtain still up";
        EXPECT_TRUE(waitUntil([&] { return !pill(rig).has_value(); }, 20000)) << "pill still shown";
        EXPECT_TRUE(app->waitFor(QStringLiteral("icon-inactive")));
        EXPECT_TRUE(waitUntil([&] { return !iconIsGreen(rig); }, 20000)) << "tray icon still green";

        if (c.lockKey) {
            ASSERT_TRUE(pressKeys(QString::fromLatin1(c.lockKey)));
        }
    }
}

TEST_F(QuillvaneApp, UnderACompositorAChatAppGoesOnlyOnceTheCurtainShowsOnTheScreen) {
    // With a compositing manager the curtain reaches the screen only when it paints, well after
    // the window is mapped. A chat application of the profile that went before that would leave
    // the bare desktop showing: the moment its window is first seen minimised, the screen must
    // already show the curtain.
    Compositor compositor;
    ASSERT_TRUE(compositor.start());
    const QColor green(0, 200, 0);
    HelperWindow desktop;
    ASSERT_TRUE(desktop.start({"--desktop", "--rect", "0,0,1920,1080", "--bg", green.name(), "--title", "desktop"}));
    ChatAppProcess chat;
    ASSERT_TRUE(chat.start({QStringLiteral("--class"), QStringLiteral("telegram-desktop,TelegramDesktop")}));
    const quint32 chatWindow = chat.windows().front();
    auto app = launchReady();
    ASSERT_TRUE(app);

    // One connection, so that a look at the window and one at the screen follow each other closely.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t wmState = [&] {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }();
    const auto iconic = [&] {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, chatWindow, wmState, wmState, 0, 2), nullptr);
        const bool down = r && xcb_get_property_value_length(r) >= 4 &&
                          *static_cast<const std::uint32_t*>(xcb_get_property_value(r)) == 3;
        free(r);
        return down;
    };
    // A point of the desktop that no window of ours but the curtain covers.
    const QPoint probe(640, 640);
    const auto shown = [&] {
        auto* img = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(probe.x()), int16_t(probe.y()), 1, 1, ~0u), nullptr);
        std::uint32_t p = 0;
        if (img && xcb_get_image_data_length(img) >= 4) std::memcpy(&p, xcb_get_image_data(img), 4);
        free(img);
        return qRgb(int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff));
    };
    const auto desktopShows = [&] { return colourNear(shown(), green, 12); };
    ASSERT_TRUE(waitUntil(desktopShows, 20000));

    // The wait for the curtain has a cap: a machine so busy that the compositing manager has not
    // painted by then hides the applications all the same, and says so in its log. Such a run
    // shows nothing about the order; the others must each show the curtain.
    const QString capped = QStringLiteral("the curtain was not seen on the screen");
    int conclusive = 0;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const int cappedBefore = app->errorOutput().count(capped);
        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
        QElapsedTimer t;
        t.start();
        bool gone = false;
        while (!gone && t.elapsed() < 5000) {
            gone = iconic();
            if (!gone) QThread::usleep(300);
        }
        ASSERT_TRUE(gone) << "the chat application was not hidden";
        const bool bare = desktopShows();
        const qint64 goneAfter = t.elapsed();
        EXPECT_TRUE(app->waitFor(QStringLiteral("shield-on")));
        if (app->errorOutput().count(capped) == cappedBefore) {
            ++conclusive;
            EXPECT_FALSE(bare) << "the chat application went while the desktop still showed (" << goneAfter
                               << " ms after the key)";
        }

        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
        ASSERT_TRUE(app->waitFor(QStringLiteral("shield-off")));
        ASSERT_TRUE(waitUntil([&] { return !iconic(); }, 20000)) << "not shown again";
        ASSERT_TRUE(waitUntil(desktopShows, 20000)) << "the curtain stayed";
    }
    EXPECT_GE(conclusive, 3) << "the wait for the curtain ran out in most runs";
    xcb_disconnect(c);
}

TEST_F(QuillvaneApp, TrayClicksOpenAndCloseThePopoverAndAltClickTogglesTheShieldAlone) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    const QRect icon = *rig.trayIconRect();

    for (int button : {1, 3}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(clickAt(icon.center(), button));
        ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown"))) << app->output().toStdString();
        // At the icon: just above it (the tray is at the bottom), horizontally over it, on screen.
        const QRect popover = app->popoverRect().value_or(QRect());
        EXPECT_EQ(popover.width(), 340);
        EXPECT_LE(popover.bottom(), icon.top());
        EXPECT_GE(popover.bottom(), icon.top() - 40);
        EXPECT_LE(popover.left(), icon.center().x());
        EXPECT_GE(popover.right(), icon.center().x() - 1);
        EXPECT_LE(popover.right(), 1919);

        // A second click on the icon closes it, and it stays closed.
        app->forgetLines();
        ASSERT_TRUE(clickAt(icon.center(), button));
        ASSERT_TRUE(app->waitFor(QStringLiteral("popover-hidden")));
        QTest::qWait(800);
        EXPECT_FALSE(app->saw(QStringLiteral("popover-shown")));

        // A click elsewhere closes it too.
        ASSERT_TRUE(clickAt(icon.center(), button));
        ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown")));
        ASSERT_TRUE(clickAt(QPoint(400, 700)));
        ASSERT_TRUE(app->waitFor(QStringLiteral("popover-hidden")));
        QTest::qWait(400);  // past the guard that tells a closing click from an opening one
    }

    // Alt-click: the shield alone, no popover; the icon turns green.
    app->forgetLines();
    ASSERT_TRUE(clickAt(icon.center(), 1, true));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on"))) << app->output().toStdString();
    EXPECT_TRUE(app->waitFor(QStringLiteral("icon-active")));
    EXPECT_FALSE(app->saw(QStringLiteral("popover-shown")));
    // The curtain may now lie over the tray (see docs/shell.md): off again through the hot key,
    // then Alt-click once more with the icon in sight.
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-off")));
    ASSERT_TRUE(waitUntil([&] { return coveringWindows(rig, true) == 0; }, 20000));
    EXPECT_FALSE(iconIsGreen(rig));
    app->forgetLines();
    ASSERT_TRUE(clickAt(icon.center(), 1, true));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    EXPECT_FALSE(app->saw(QStringLiteral("popover-shown")));
}

TEST_F(QuillvaneApp, OneCopyPerSessionAndADeadCopyDoesNotBlockTheNext) {
    auto first = launchReady();
    ASSERT_TRUE(first);

    auto second = rig.launch();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->waitForExit(), 0);
    EXPECT_FALSE(second->saw(QStringLiteral("ready")));
    EXPECT_TRUE(first->waitFor(QStringLiteral("reopen")));
    EXPECT_TRUE(first->waitFor(QStringLiteral("popover-shown"))) << first->output().toStdString();

    first->signal(SIGKILL);
    ASSERT_TRUE(first->waitForExit());
    auto third = rig.launch();
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->waitFor(QStringLiteral("ready"))) << third->output().toStdString();
}

TEST_F(QuillvaneApp, LeftoversOfKilledRunsAreClearedAndARunLeavesNoTemporaryFolder) {
    rig.writeSettings();
    const QDir settings(rig.settingsDirectory());
    const QDir temp(rig.tempDirectory());
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // What killed runs left: unfinished saves, and an earlier version's sound folder.
    ASSERT_TRUE(write(settings.filePath(QStringLiteral(".settings.json-Ab12Cd")), "{\"half"));
    ASSERT_TRUE(write(settings.filePath(QStringLiteral(".user-defaults.json-Zz99Yy")), "{"));
    ASSERT_TRUE(temp.mkpath(QStringLiteral("Quillvane-Xy12Zw")));
    ASSERT_TRUE(write(temp.filePath(QStringLiteral("Quillvane-Xy12Zw/Tink.wav")), "RIFF"));
    // Not ours to remove: another file in the folder, a folder holding something else.
    ASSERT_TRUE(write(settings.filePath(QStringLiteral(".notes-Ab12Cd")), "x"));
    ASSERT_TRUE(temp.mkpath(QStringLiteral("Quillvane-keepMe")));
    ASSERT_TRUE(write(temp.filePath(QStringLiteral("Quillvane-keepMe/notes.txt")), "x"));

    auto app = rig.launch();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor(QStringLiteral("ready"))) << app->output().toStdString();
    EXPECT_FALSE(settings.exists(QStringLiteral(".settings.json-Ab12Cd")));
    EXPECT_FALSE(settings.exists(QStringLiteral(".user-defaults.json-Zz99Yy")));
    EXPECT_FALSE(temp.exists(QStringLiteral("Quillvane-Xy12Zw")));
    EXPECT_TRUE(settings.exists(QStringLiteral(".notes-Ab12Cd")));
    EXPECT_TRUE(temp.exists(QStringLiteral("Quillvane-keepMe/notes.txt")));

    // A whole run, shield on and off, ended hard: nothing new in the temporary folder.
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-off")));
    app->signal(SIGKILL);
    ASSERT_TRUE(app->waitForExit());
    EXPECT_EQ(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Quillvane-keepMe"});
}

TEST_F(QuillvaneApp, QuitAndSigtermWithTheShieldOnKeepAChangeMadeJustBefore) {
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "Quit");
        // A chat app of the default profile's list (Telegram, by its window class).
        ChatAppProcess chat;
        ASSERT_TRUE(chat.start({"--class", "telegram-desktop,TelegramDesktop"}));
        auto app = launchReady();
        ASSERT_TRUE(app);
        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
        ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
        EXPECT_TRUE(waitUntil([&] { return isMinimised(chat.windows()[0]); }, 20000)) << "chat app not hidden";
        // The popover over the curtain: launching again opens it.
        auto again = rig.launch();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->waitForExit(), 0);
        ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown")));
        const std::optional<QRect> liveGuard = app->control(QStringLiteral("autoRedactionMode2"));
        const std::optional<QRect> quit = app->control(QStringLiteral("quitButton"));
        ASSERT_TRUE(liveGuard && quit);
        ASSERT_TRUE(clickAt(liveGuard->center()));
        QTest::qWait(100);  // well inside the half second the save waits
        if (bySignal) app->signal(SIGTERM);
        else ASSERT_TRUE(clickAt(quit->center()));

        // The live guard may be reading the screen: on a busy machine that ends late.
        EXPECT_EQ(app->waitForExit(60000), 0);
        EXPECT_TRUE(app->saw(QStringLiteral("saved")));
        EXPECT_TRUE(waitUntil([&] { return !isMinimised(chat.windows()[0]); }, 20000)) << "chat app not restored";
        // Seen back before the program ended: no mark of ours is left on it.
        EXPECT_FALSE(hasHiddenMark(chat.windows()[0]));
        const QJsonObject settings = QJsonDocument::fromJson(rig.readSettings()).object();
        const QString active = settings.value(QStringLiteral("activeProfileID")).toString();
        QString mode;
        for (const QJsonValue& p : settings.value(QStringLiteral("profiles")).toArray())
            if (p.toObject().value(QStringLiteral("id")).toString() == active)
                mode = p.toObject().value(QStringLiteral("autoRedactionMode")).toString();
        EXPECT_EQ(mode, QStringLiteral("liveGuard")) << rig.readSettings().left(400).toStdString();

        // The next run starts with the shield off and the change kept.
        QFile::remove(rig.settingsDirectory() + QStringLiteral("/settings.json.bak"));
    }
}

TEST_F(QuillvaneApp, AQuitWhoseSettingsCannotBeWrittenDoesNotReportThemSaved) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    // The settings folder becomes a plain file: nothing can be written there, whoever runs it.
    ASSERT_TRUE(QDir(rig.settingsDirectory()).removeRecursively());
    QFile blocker(rig.settingsDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(), 0);
    EXPECT_TRUE(app->saw(QStringLiteral("save-failed"))) << app->output().toStdString();
    EXPECT_FALSE(app->saw(QStringLiteral("saved")));
}

TEST_F(QuillvaneApp, ALogoutTakesTheQuitRoadBeforeTheSessionManagerHasItsAnswer) {
    // The two Do Not Disturb scripts note each run; the Off one takes a moment.
    const QString runs = rig.home() + QStringLiteral("/dnd-runs");
    const QString folder = rig.settingsDirectory() + QStringLiteral("/shortcuts");
    ASSERT_TRUE(qv::testing::writeShortcut(folder, QStringLiteral("Quillvane DND On"),
                                           "#!/bin/sh\necho on >> '" + runs.toUtf8() + "'\n"));
    ASSERT_TRUE(qv::testing::writeShortcut(folder, QStringLiteral("Quillvane DND Off"),
                                           "#!/bin/sh\nsleep 0.5\necho off >> '" + runs.toUtf8() + "'\n"));
    const auto ran = [&] {
        QFile f(runs);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList{};
    };

    QProcess manager;
    manager.start(QStringLiteral(QV_SESSION_MANAGER), {});
    ASSERT_TRUE(manager.waitForStarted());
    QStringList said;
    const auto managerSaid = [&](const QString& prefix) {
        while (manager.canReadLine()) said << QString::fromUtf8(manager.readLine()).trimmed();
        for (const QString& l : said)
            if (l.startsWith(prefix)) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return managerSaid(QStringLiteral("SESSION_MANAGER=")); }, 20000));
    QString address;
    for (const QString& l : said)
        if (l.startsWith(QStringLiteral("SESSION_MANAGER="))) address = l.mid(16);

    ChatAppProcess chat;
    ASSERT_TRUE(chat.start({"--class", "telegram-desktop,TelegramDesktop"}));
    rig.writeSettings(true);
    auto app = rig.launch({{QStringLiteral("SESSION_MANAGER"), address}});
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor(QStringLiteral("ready"))) << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return managerSaid(QStringLiteral("registered")); }, 10000)) << "never joined the session";
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(waitUntil([&] { return isMinimised(chat.windows()[0]); }, 20000)) << "chat app not hidden";
    ASSERT_TRUE(waitUntil([&] { return ran() == QStringList{QStringLiteral("on")}; }, 10000)) << ran().join(u',').toStdString();
    // The shield notes that it turned Do Not Disturb on once the script has ended; an ending
    // still on its way when the server goes leaves that to the next launch.
    QTest::qWait(2000);

    manager.write("logout\n");
    ASSERT_TRUE(waitUntil([&] { return managerSaid(QStringLiteral("save-done")); }, 20000)) << said.join(u' ').toStdString();
    // By the time the session manager has its answer, the way out has been taken.
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("on"), QStringLiteral("off")}));
    EXPECT_FALSE(isMinimised(chat.windows()[0])) << "chat app still hidden when the session ends";
    EXPECT_TRUE(app->saw(QStringLiteral("saved")));
    EXPECT_EQ(app->waitForExit(), 0) << app->output().toStdString();
    manager.closeWriteChannel();
    manager.waitForFinished(3000);
}

// Makes a folder unwritable for this process and its children: read-only permissions, and for
// root (whom permissions do not stop) the immutable attribute of the file system.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : m_path(path) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        if (::geteuid() == 0) m_immutable = QProcess::execute(QStringLiteral("chattr"), {"+i", path}) == 0;
        QFile probe(path + QStringLiteral("/probe"));
        m_ok = !probe.open(QIODevice::WriteOnly);
        if (!m_ok) probe.remove();
    }
    ~ReadOnlyFolder() { release(); }
    bool ok() const { return m_ok; }
    void release() {
        if (m_immutable) QProcess::execute(QStringLiteral("chattr"), {"-i", m_path});
        m_immutable = false;
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_ok = false;
};

TEST_F(QuillvaneApp, AppsHiddenByAKilledRunAreOfferedBackEvenWhenTheSettingsFolderWasReadOnly) {
    ChatAppProcess chat;
    ASSERT_TRUE(chat.start({"--class", "telegram-desktop,TelegramDesktop"}));
    const std::uint32_t w = chat.windows()[0];
    auto app = launchReady();
    ASSERT_TRUE(app);
    ReadOnlyFolder readOnly(rig.settingsDirectory());
    if (!readOnly.ok()) GTEST_SKIP() << "this file system cannot make the settings folder read-only";
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(waitUntil([&] { return isMinimised(w) && hasHiddenMark(w); }, 20000)) << "hidden all the same";
    // The user is told: launching again opens the popover with the notice.
    auto again = rig.launch();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->waitForExit(), 0);
    ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown")));
    EXPECT_TRUE(app->control(QStringLiteral("noticeBanner")).has_value()) << app->output().toStdString();

    app->signal(SIGKILL);
    ASSERT_TRUE(app->waitForExit().has_value());
    readOnly.release();
    ASSERT_TRUE(isMinimised(w));

    // The next run offers it back, though no ledger names it, and shows exactly it again.
    auto next = rig.launch();
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->waitFor(QStringLiteral("ready")));
    ASSERT_TRUE(next->waitFor(QStringLiteral("popover-shown"), 10000)) << next->output().toStdString();
    EXPECT_TRUE(next->control(QStringLiteral("leftoverBanner")).has_value());
    const std::optional<QRect> showAgain = next->control(QStringLiteral("showAgainButton"));
    ASSERT_TRUE(showAgain.has_value());
    ASSERT_TRUE(clickAt(showAgain->center()));
    EXPECT_TRUE(waitUntil([&] { return !isMinimised(w) && !hasHiddenMark(w); }, 20000));
    next->signal(SIGTERM);
    EXPECT_EQ(next->waitForExit(), 0);
}

TEST_F(QuillvaneApp, WhenTheXServerGoesAwayWithTheShieldOnDoNotDisturbGoesOffAndTheProgramEnds) {
    // An X server of its own, which the test then takes away.
    const QString display = QStringLiteral(":%1").arg(200 + ::getpid() % 500);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("Xvfb"), {display, "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return QProcess::execute(QStringLiteral("xdpyinfo"), {"-display", display}) == 0; }, 15000));
    const QString runs = rig.home() + QStringLiteral("/dnd-runs");
    const QString folder = rig.settingsDirectory() + QStringLiteral("/shortcuts");
    ASSERT_TRUE(qv::testing::writeShortcut(folder, QStringLiteral("Quillvane DND On"),
                                           "#!/bin/sh\necho on >> '" + runs.toUtf8() + "'\n"));
    ASSERT_TRUE(qv::testing::writeShortcut(folder, QStringLiteral("Quillvane DND Off"),
                                           "#!/bin/sh\nsleep 0.5\necho off >> '" + runs.toUtf8() + "'\n"));
    const auto ran = [&] {
        QFile f(runs);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList{};
    };
    rig.writeSettings(true);
    auto app = rig.launch({{QStringLiteral("DISPLAY"), display}});
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor(QStringLiteral("ready"))) << app->output().toStdString();
    QProcess keys;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    keys.setProcessEnvironment(environment);
    keys.start(QStringLiteral("xdotool"), {"key", "ctrl+alt+super+s"});
    ASSERT_TRUE(keys.waitForFinished(10000));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(waitUntil([&] { return ran() == QStringList{QStringLiteral("on")}; }, 10000)) << ran().join(u',').toStdString();
    // The shield notes that it turned Do Not Disturb on once the script has ended; an ending
    // still on its way when the server goes leaves that to the next launch.
    QTest::qWait(2000);

    server.kill();
    server.waitForFinished(5000);
    EXPECT_TRUE(app->waitForExit(20000).has_value()) << "still running without its X server";
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("on"), QStringLiteral("off")}));
    EXPECT_TRUE(app->saw(QStringLiteral("display-gone"))) << app->output().toStdString();
    EXPECT_TRUE(app->saw(QStringLiteral("saved")));
}

TEST_F(QuillvaneApp, DoNotDisturbLeftOnByAKilledRunIsTurnedOffByTheNextLaunch) {
    // The documented dunst pair, a session bus of the test's own and the real dunst on it.
    const auto scripts = qv::testing::documentedScripts(QStringLiteral("dunst"));
    ASSERT_EQ(scripts.size(), 2);
    for (auto it = scripts.begin(); it != scripts.end(); ++it)
        ASSERT_TRUE(qv::testing::writeShortcut(rig.settingsDirectory() + QStringLiteral("/shortcuts"), it.key(), it.value()));
    qv::x11test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QTemporaryDir dunstConfig;
    QProcessEnvironment dunstEnv = env;
    dunstEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), dunstConfig.path());
    QProcess dunst;
    dunst.setProcessEnvironment(dunstEnv);
    dunst.start(QStringLiteral("dunst"), {});
    ASSERT_TRUE(dunst.waitForStarted(5000));
    const auto paused = [&]() -> QString {
        QProcess ctl;
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral("dunstctl"), {QStringLiteral("is-paused")});
        ctl.waitForFinished(5000);
        return QString::fromUtf8(ctl.readAllStandardOutput()).trimmed();
    };
    ASSERT_TRUE(waitUntil([&] { return paused() == QStringLiteral("false"); }, 10000));

    const QHash<QString, QString> session{{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()}};
    rig.writeSettings(true);
    auto app = rig.launch(session);
    ASSERT_TRUE(app && app->waitFor(QStringLiteral("ready")));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(waitUntil([&] { return paused() == QStringLiteral("true"); }, 10000)) << "Do Not Disturb never went on";
    QFile defaults(rig.settingsDirectory() + QStringLiteral("/user-defaults.json"));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_TRUE(defaults.readAll().contains("Quillvane.doNotDisturbTurnedOn"));
    defaults.close();

    // Killed: nothing of the quit road runs, dunst stays paused.
    app->signal(SIGKILL);
    ASSERT_TRUE(app->waitForExit());
    EXPECT_EQ(paused(), QStringLiteral("true"));

    // The next launch turns it off and forgets the record.
    auto next = rig.launch(session);
    ASSERT_TRUE(next && next->waitFor(QStringLiteral("ready")));
    EXPECT_TRUE(waitUntil([&] { return paused() == QStringLiteral("false"); }, 10000)) << next->output().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            QFile again(defaults.fileName());
            return again.open(QIODevice::ReadOnly) && !again.readAll().contains("Quillvane.doNotDisturbTurnedOn");
        },
        5000));
    dunst.terminate();
    dunst.waitForFinished(5000);
}

TEST_F(QuillvaneApp, OnlyTheManagedWindowsHaveATaskbarEntryAndAPillClickOpensThePopover) {
    // A first launch shows the welcome window.
    auto app = launchReady(false);
    ASSERT_TRUE(app);
    auto welcome = [&] {
        for (const XWindow& w : rig.windows())
            if (isOurs(w) && w.mapped && w.name == "Welcome to Quillvane") return std::optional<XWindow>(w);
        return std::optional<XWindow>();
    };
    ASSERT_TRUE(waitUntil([&] { return welcome().has_value(); }, 10000));

    // The settings window from the popover's gear; then the shield (curtain, pill) on.
    ASSERT_TRUE(clickAt(iconCentre()));
    ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown")));
    const std::optional<QRect> gear = app->control(QStringLiteral("gearButton"));
    ASSERT_TRUE(gear);
    ASSERT_TRUE(clickAt(gear->center()));
    ASSERT_TRUE(app->waitFor(QStringLiteral("popover-hidden")));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(waitUntil([&] { return coveringWindows(rig, true) == 2; }, 20000));

    int managed = 0, panels = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            managed = panels = 0;
            for (const quint32 id : rig.clientList()) {
                XWindow w;
                for (const XWindow& x : rig.windows())
                    if (x.id == id) w = x;
                if (!isOurs(w)) continue;
                const bool skips = rig.netState(id).contains("_NET_WM_STATE_SKIP_TASKBAR");
                if (skips) ++panels;
                else ++managed;
            }
            return managed == 2 && panels >= 2;
        },
        5000))
        << "taskbar entries: " << managed << ", panels skipping it: " << panels << dump(rig);

    // Another application active, then a click on the pill.
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("300x100+600+500"),
                                             QStringLiteral("another application")});
    ASSERT_TRUE(other.waitForStarted());
    Probe probe;
    ASSERT_TRUE(waitUntil(
        [&] {
            const quint32 active = probe.activeWindow();
            for (const XWindow& w : rig.windows())
                if (w.id == active) return w.instance == "xmessage";
            return false;
        },
        10000));
    const std::optional<XWindow> thePill = pill(rig);
    ASSERT_TRUE(thePill);
    app->forgetLines();
    ASSERT_TRUE(clickAt(thePill->rect.center()));
    EXPECT_TRUE(app->waitFor(QStringLiteral("popover-shown"))) << app->output().toStdString();
    other.kill();
    other.waitForFinished();
}

}  // namespace

TEST_F(QuillvaneApp, AFirstLaunchShowsTheGuideWhichReturnFinishesAndStoresAtOnce) {
    auto app = launchReady(false);
    ASSERT_TRUE(app);
    const auto guideShown = [&] {
        for (const XWindow& w : rig.windows())
            if (w.mapped && w.name == QByteArrayLiteral("Welcome to Quillvane")) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(guideShown, 10000)) << "no welcome window at first launch";
    // The window manager gives it the keyboard.
    Probe probe;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const XWindow& w : rig.windows())
                if (w.mapped && w.name == QByteArrayLiteral("Welcome to Quillvane")) return probe.activeWindow() == w.id;
            return false;
        },
        10000))
        << "the welcome window never had the keyboard";
    // Through the three steps with the keyboard: Return presses the primary button.
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
        ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
        QTest::qWait(300);
    }
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    const auto finishedOnDisk = [&] {
        const QJsonObject s = QJsonDocument::fromJson(rig.readSettings()).object();
        return s.value(QStringLiteral("onboardingCompleted")).toBool();
    };
    // At once, not after the half-second save delay's next change.
    EXPECT_TRUE(waitUntil(finishedOnDisk, 30000)) << rig.readSettings().left(300).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !guideShown(); }, 20000)) << "the guide did not close";

    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(), 0);
    auto next = rig.launch();
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->waitFor(QStringLiteral("ready")));
    QTest::qWait(1500);
    EXPECT_FALSE(guideShown()) << "the guide came back at the next launch";
}

TEST_F(QuillvaneApp, ThePopoverStaysOpenWhileItsControlsShowOurPanels) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    // The popover: its height follows the content (rows come and go), its width and side stay.
    const auto popoverMapped = [&] {
        const std::optional<QRect> r = app->popoverRect();
        for (const XWindow& w : rig.windows())
            if (isOurs(w) && w.mapped && w.overrideRedirect && r && w.rect.width() == r->width() &&
                std::abs(w.rect.left() - r->left()) <= 2 && w.rect.intersects(*r))
                return true;
        return false;
    };
    // Each control with what it brings on screen; they run in this order, each from a freshly
    // opened popover (the controls move as rows come and go).
    const struct {
        const char* name;
        std::function<std::optional<QRect>()> control;
        const char* line;  // printed once it has happened, if any
    } cases[] = {
        {"Turn on the shield", [&] { return app->control(QStringLiteral("shieldButton")); }, "shield-on"},
        // The third built-in profile starts click ripples and shows the notes.
        {"a profile chip whose profile starts ripples",
         [&]() -> std::optional<QRect> {
             const QList<QRect> chips = app->controls(QStringLiteral("profileChip"));
             if (chips.size() < 3) return std::nullopt;
             return chips[2];
         },
         nullptr},
        {"Shield is on (turning it off)", [&] { return app->control(QStringLiteral("shieldButton")); }, "shield-off"},
        {"Ghost Notes tile", [&] { return app->control(QStringLiteral("notesTile")); }, nullptr},
        {"Resume masks", [&] { return app->control(QStringLiteral("pauseMasksButton")); }, nullptr},
        {"Click ripple", [&] { return app->control(QStringLiteral("rippleCheck")); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (popoverMapped()) {
            ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
            ASSERT_TRUE(waitUntil([&] { return !popoverMapped(); }, 20000));
            // A click this soon after closing counts as the closing click.
            QTest::qWait(400);
        }
        if (std::string(c.name) == "Resume masks") {
            // A drawn mask, paused by its hot key.
            ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+m")));
            ASSERT_TRUE(waitUntil([&] { return coveringWindows(rig, false) == 2; }, 20000)) << dump(rig);
            ASSERT_TRUE(xdotool({"mousemove", "300", "300", "mousedown", "1"}));
            ASSERT_TRUE(xdotool({"mousemove", "420", "380"}));
            ASSERT_TRUE(xdotool({"mouseup", "1"}));
            ASSERT_TRUE(waitUntil([&] { return coveringWindows(rig, false) == 0; }, 20000));
            QTest::qWait(300);
            ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+p")));
            QTest::qWait(300);
        }
        app->forgetLines();
        ASSERT_TRUE(clickAt(iconCentre()));
        ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown")));
        const std::optional<QRect> control = c.control();
        ASSERT_TRUE(control) << app->output().toStdString();
        // Everything printed from the click on, whatever a test waits for meanwhile.
        const qsizetype mark = app->output().size();
        ASSERT_TRUE(clickAt(control->center()));
        if (c.line) {
            ASSERT_TRUE(app->waitFor(QString::fromLatin1(c.line)));
        }
        QTest::qWait(1200);
        app->saw(QString());  // reads what arrived
        EXPECT_FALSE(app->output().mid(mark).contains(QStringLiteral("popover-hidden"))) << app->output().mid(mark).toStdString();
        EXPECT_TRUE(popoverMapped()) << dump(rig);
    }
}

TEST_F(QuillvaneApp, AMaskDrawnWithTheHotKeyAndADragCoversTheDraggedRectangle) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+m")));
    // The drawing overlay covers each display; then a drag from (300, 300) to (520, 420).
    ASSERT_TRUE(waitUntil([&] { return coveringWindows(rig, false) == 2; }, 20000)) << dump(rig);
    ASSERT_TRUE(xdotool({"mousemove", "300", "300", "mousedown", "1"}));
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(xdotool({"mousemove", QString::number(300 + 55 * step), QString::number(300 + 30 * step)}));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    const auto mask = [&]() -> std::optional<XWindow> {
        for (const XWindow& w : rig.windows())
            if (isOurs(w) && w.mapped && w.overrideRedirect && std::abs(w.rect.left() - 300) <= 2 &&
                std::abs(w.rect.top() - 300) <= 2 && std::abs(w.rect.width() - 220) <= 3 &&
                std::abs(w.rect.height() - 120) <= 3)
                return w;
        return std::nullopt;
    };
    EXPECT_TRUE(waitUntil([&] { return mask().has_value(); }, 20000)) << dump(rig);
    EXPECT_TRUE(waitUntil([&] { return coveringWindows(rig, false) == 0; }, 20000)) << "the drawing overlay stayed";
}

TEST_F(QuillvaneApp, ScanNowWithTheShieldOnMasksASecretInAnotherApplication) {
    // Another application shows a token; [[ ]] marks it for the window's report of its place.
    HelperWindow other;
    ASSERT_TRUE(other.start({"--rect", rectArg(QRect(200, 150, 1100, 300)), "--font", "DejaVu Sans Mono", "--px", "16",
                             "--frameless", "--line", "Release checklist for Thursday", "--line", "",
                             "--line", "export GITHUB_TOKEN=[[ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE]]"}));
    ASSERT_EQ(other.marks().size(), 1);
    const QRect secret = other.marks().front().ink.toAlignedRect();

    auto app = launchReady();
    ASSERT_TRUE(app);
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+r")));
    const auto covered = [&] {
        for (const XWindow& w : rig.windows())
            // A mask: one of our override-redirect windows over the token, not a whole-display
            // overlay such as the edge flash.
            if (isOurs(w) && w.mapped && w.overrideRedirect && w.rect.contains(secret) &&
                w.rect.width() < secret.width() * 2 && w.rect.height() < secret.height() * 4)
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(covered, 30000)) << "no mask over the secret" << dump(rig);
}

namespace {

// The body of the active note in a settings file ("" without one).
QString activeNoteBody(const QByteArray& json) {
    const QJsonObject settings = QJsonDocument::fromJson(json).object();
    const QJsonArray notes = settings.value(QStringLiteral("notes")).toArray();
    const QString active = settings.value(QStringLiteral("activeNoteID")).toString();
    for (const QJsonValue& n : notes)
        if (n.toObject().value(QStringLiteral("id")).toString() == active || active.isEmpty())
            return n.toObject().value(QStringLiteral("markdownBody")).toString();
    return QString();
}

}  // namespace

// Ten seconds of steady typing in the notes, then kill -9: what is on disk is at most the last
// two seconds behind (the half-second pause after which a change is written never came).
TEST_F(QuillvaneApp, SteadyTypingInTheNotesSurvivesAKillExceptTheLastTwoSeconds) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+h")));
    std::optional<XWindow> notes;
    ASSERT_TRUE(waitUntil([&] {
        for (const XWindow& w : rig.windows())
            if (isOurs(w) && w.mapped && w.name == "Quillvane Notes") notes = w;
        return notes.has_value();
    }, 20000)) << dump(rig);
    // Edit: the pointer over the notes shows the toolbar; its edit button is the fourth from the
    // right (buttons of 20 with 6 between them, 10 in from the edge, 8 from the top).
    const QPoint edit(notes->rect.right() + 1 - 10 - 20 - 26 - 26 + 10, notes->rect.top() + 18);
    ASSERT_TRUE(xdotool({"mousemove", QString::number(edit.x()), QString::number(edit.y() + 40)}));
    QTest::qWait(300);
    ASSERT_TRUE(clickAt(edit));
    QTest::qWait(300);

    // A steady typist: a key every 40 ms or so.
    QString typed;
    for (int i = 0; typed.size() < 330; ++i) typed += QStringLiteral("w%1 ").arg(i % 10);  // about ten seconds
    QElapsedTimer typing;
    typing.start();
    ASSERT_TRUE(xdotool({"type", "--delay", "40", typed}));
    const double rate = typed.size() / (typing.elapsed() / 1000.0);
    app->signal(SIGKILL);
    app->waitForExit();

    const QString body = activeNoteBody(rig.readSettings());
    int kept = 0;
    while (kept < typed.size() && kept < body.size() && body[kept] == typed[kept]) ++kept;
    std::printf("[ figure ] typed %lld characters in %.1f s; %d on disk after kill -9\n", qint64(typed.size()),
                typing.elapsed() / 1000.0, kept);
    // Two seconds of typing and a little for the keys still on their way.
    EXPECT_GE(kept, typed.size() - int(2.3 * rate)) << body.left(400).toStdString();
}

// The status pill and Ghost Notes at their default places, both shown: neither covers the other.
// A notes panel the user placed stays where it was put.
TEST_F(QuillvaneApp, ThePillAndTheNotesAtTheirDefaultPlacesDoNotCoverEachOther) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    ASSERT_TRUE(waitUntil([&] { return pill(rig).has_value(); }, 20000)) << dump(rig);
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+h")));
    const auto notes = [&]() -> std::optional<XWindow> {
        for (const XWindow& w : rig.windows())
            if (isOurs(w) && w.mapped && w.name == "Quillvane Notes") return w;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return notes().has_value(); }, 20000)) << dump(rig);
    const QRect pillRect = pill(rig)->rect;
    const QRect notesRect = notes()->rect;
    EXPECT_FALSE(pillRect.intersects(notesRect)) << dump(rig);
    // Both at the top of the first display, centred on it.
    EXPECT_LT(pillRect.top(), notesRect.top());
    EXPECT_TRUE(kLeft.contains(notesRect)) << dump(rig);
    EXPECT_LE(std::abs(pillRect.center().x() - notesRect.center().x()), 2);
}

// Without a display it says what it needs and ends with an error, never with Qt's abort.
TEST(QuillvaneWithoutDisplay, SaysItNeedsAnX11DisplayAndExitsWithAnError) {
    const struct {
        const char* name;
        const char* display;  // none: not set
        const char* message;
    } cases[] = {
        {"no DISPLAY", nullptr, "Quillvane needs an X11 display; DISPLAY is not set"},
        {"a display no server answers", ":65123", "Quillvane needs an X11 display; the display :65123 cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        else env.remove(QStringLiteral("DISPLAY"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QV_QUILLVANE), {});
        ASSERT_TRUE(p.waitForFinished(30000)) << "still running";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "crashed";
        EXPECT_NE(p.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(errors.contains(QString::fromLatin1(c.message))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("platform plugin"))) << errors.toStdString();
    }
}

// The Edit menu's Ctrl+C with a check box focused reaches nothing (a check box has no copy):
// nothing is asked of it, nothing is logged.
TEST_F(QuillvaneApp, CtrlCOnAFocusedCheckBoxAsksNothingOfIt) {
    auto app = launchReady();
    ASSERT_TRUE(app);
    ASSERT_TRUE(clickAt(iconCentre()));
    ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown")));
    const std::optional<QRect> gear = app->control(QStringLiteral("gearButton"));
    ASSERT_TRUE(gear);
    ASSERT_TRUE(clickAt(gear->center()));
    const auto settingsActive = [&] {
        Probe probe;
        const quint32 active = probe.activeWindow();
        for (const XWindow& w : rig.windows())
            if (w.id == active) return w.name == "Quillvane Settings";
        return false;
    };
    ASSERT_TRUE(waitUntil(settingsActive, 10000)) << dump(rig);
    // General: the language picker, then "Open Quillvane at login".
    ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+c")));
    // Space on the same check box: once the login entry is written, the Ctrl+C before it has
    // been handled.
    ASSERT_TRUE(pressKeys(QStringLiteral("space")));
    const QString entry = rig.home() + QStringLiteral("/.config/autostart/app.quillvane.Quillvane.desktop");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry); }, 10000)) << "the check box did not have the focus";
    EXPECT_FALSE(app->errorOutput().contains(QStringLiteral("No such method"))) << app->errorOutput().toStdString();
}

namespace {

// The tray at the top right of the primary display, where the notification corner is.
class QuillvaneAppTopTray : public QuillvaneApp {
protected:
    QString trayEdge() const override { return QStringLiteral("top"); }
};

// One 1920 x 1080 display (Qt reads the work area the window manager publishes only then).
class QuillvaneAppOneDisplay : public QuillvaneApp {
protected:
    void SetUp() override { ASSERT_TRUE(rig.startDesktop()) << "openbox or trayer did not come up"; }
};

int stackIndex(const AppRig& rig, quint32 id) {
    const QList<XWindow> all = rig.windows();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].id == id) return i;
    return -1;
}

}  // namespace

TEST_F(QuillvaneAppTopTray, ThePopoverStandsAboveTheNotificationCornerAndTakesItsClicks) {
    auto app = launchReady();  // the Meeting profile: it covers the notification corner
    ASSERT_TRUE(app);
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+alt+super+s")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("shield-on")));
    // The corner panel: ours, override-redirect, at the top right of the primary display.
    std::optional<XWindow> corner;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const XWindow& w : rig.windows())
                if (isOurs(w) && w.mapped && w.overrideRedirect && w.rect.top() < 60 && w.rect.height() > 60 &&
                    w.rect.height() < 200 && w.rect.right() > kLeft.right() - 40 && w.rect.right() <= kLeft.right())
                    corner = w;
            return corner.has_value();
        },
        5000))
        << dump(rig);

    ASSERT_TRUE(clickAt(iconCentre()));
    ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown"))) << app->output().toStdString();
    const QRect popover = app->popoverRect().value_or(QRect());
    ASSERT_TRUE(popover.intersects(corner->rect)) << "the popover does not meet the corner; the test shows nothing";
    quint32 popoverId = 0;
    for (const XWindow& w : rig.windows())
        if (isOurs(w) && w.mapped && w.overrideRedirect && w.rect == popover) popoverId = w.id;
    ASSERT_NE(popoverId, 0u) << dump(rig);
    // Above the corner, and it stays so.
    EXPECT_TRUE(waitUntil([&] { return stackIndex(rig, corner->id) < stackIndex(rig, popoverId); }, 20000)) << dump(rig);
    QTest::qWait(500);
    EXPECT_LT(stackIndex(rig, corner->id), stackIndex(rig, popoverId)) << dump(rig);

    // The gear, which lies over the corner, takes its click: the settings window opens.
    const std::optional<QRect> gear = app->control(QStringLiteral("gearButton"));
    ASSERT_TRUE(gear);
    ASSERT_TRUE(gear->intersects(corner->rect));
    ASSERT_TRUE(clickAt(gear->center()));
    EXPECT_TRUE(app->waitFor(QStringLiteral("popover-hidden")));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const XWindow& w : rig.windows())
                if (isOurs(w) && w.mapped && w.name == QByteArrayLiteral("Quillvane Settings")) return true;
            return false;
        },
        5000))
        << dump(rig);
}

TEST_F(QuillvaneAppOneDisplay, AtTwiceTheScaleThePopoverAndTheWindowsFitTheWorkArea) {
    rig.writeSettings(false);  // the guide opens at launch
    auto app = rig.launch({{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor(QStringLiteral("ready"))) << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.trayIconRect().has_value(); }, 10000));
    // The work area the window manager publishes (the display less the tray's strut).
    const QRect icon = *rig.trayIconRect();
    const std::optional<QRect> published = rig.workArea();
    ASSERT_TRUE(published);
    ASSERT_LT(published->height(), 1080);
    const auto workArea = [&](const QRect&) { return *published; };
    const auto windowNamed = [&](const QByteArray& name) {
        for (const XWindow& w : rig.windows())
            if (isOurs(w) && w.mapped && w.name == name) return std::optional<XWindow>(w);
        return std::optional<XWindow>();
    };
    // The guide, with its frame.
    ASSERT_TRUE(waitUntil([&] { return windowNamed("Welcome to Quillvane").has_value(); }, 10000));
    Probe probe;
    const auto framed = [&](const XWindow& w) {
        const quint32 top = probe.topLevelOf(w.id);
        for (const XWindow& f : rig.windows())
            if (f.id == top) return f.rect;
        return w.rect;
    };
    QTest::qWait(500);
    {
        const XWindow guide = *windowNamed("Welcome to Quillvane");
        EXPECT_TRUE(workArea(guide.rect).contains(guide.rect)) << dump(rig);
        EXPECT_TRUE(workArea(guide.rect).contains(framed(guide))) << dump(rig);
    }

    // The popover from the tray: inside the work area, Settings… and Quit on it.
    ASSERT_TRUE(clickAt(icon.center()));
    ASSERT_TRUE(app->waitFor(QStringLiteral("popover-shown"))) << app->output().toStdString();
    std::optional<XWindow> popover;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const XWindow& w : rig.windows())
                if (isOurs(w) && w.mapped && w.overrideRedirect && w.rect.width() >= 680) popover = w;
            return popover.has_value();
        },
        5000))
        << dump(rig);
    EXPECT_TRUE(workArea(popover->rect).contains(popover->rect))
        << popover->rect.y() << "+" << popover->rect.height() << dump(rig);
    // Settings… scrolled into sight by the keyboard, then pressed with Return.
    ASSERT_TRUE(pressKeys(QStringLiteral("shift+Tab")));
    ASSERT_TRUE(pressKeys(QStringLiteral("shift+Tab")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(app->waitFor(QStringLiteral("popover-hidden")));
    ASSERT_TRUE(waitUntil([&] { return windowNamed("Quillvane Settings").has_value(); }, 20000)) << dump(rig);
    QTest::qWait(500);
    const XWindow settings = *windowNamed("Quillvane Settings");
    EXPECT_TRUE(workArea(settings.rect).contains(framed(settings))) << dump(rig);
}
