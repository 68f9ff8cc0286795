// The keystroke display in the all-keys mode against real programs from Debian, with the
// accessibility bus on (with-xvfb.sh --a11y): a password typed by xdotool at the speeds of a
// password manager never reaches the display, in any frame. Every list of labels the display
// is given is recorded, so a character shown for a moment and then dropped still counts.
//
// Runs per typing delay: QV_GUARD_RUNS (default 3; the figures in docs/presenter.md come from
// longer runs).
#include "PresenterRig.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QProcess>
#include <QWidget>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <unistd.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using platform::FocusSecurity;
using x11test::waitUntil;

const int kDelaysMs[] = {0, 10, 30, 80};
// What the password fields get; none of these may ever be painted.
const QStringList kSecret = {u"x"_s, u"y"_s, u"z"_s, u"X"_s, u"Y"_s, u"Z"_s};

int runsPerDelay() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QV_GUARD_RUNS", &ok);
    return ok && n > 0 ? n : 3;
}

// Every label the display was given, from the first frame on.
struct Painted {
    QStringList labels;
    QMetaObject::Connection connection;
    void watch(KeystrokeHUDModel* model) {
        connection = QObject::connect(model, &KeystrokeHUDModel::entriesChanged, [this, model] {
            for (const auto& e : model->entries()) labels << e.label;
        });
    }
    ~Painted() { QObject::disconnect(connection); }
    QStringList secretsSeen() const {
        QStringList out;
        for (const QString& l : labels)
            if (kSecret.contains(l)) out << l;
        return out;
    }
};

// A program of the desktop, ended with the test.
struct Program {
    QProcess process;
    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        return process.waitForStarted(10000);
    }
    std::int32_t pid() const { return std::int32_t(process.processId()); }
    ~Program() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

// Runs xdotool and keeps serving the event loop meanwhile, as the application would.
bool xdotool(const QStringList& arguments) {
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForStarted(5000)) return false;
    if (p.state() != QProcess::NotRunning) loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString firstWindowOf(std::int32_t pid) {
    QString id;
    waitUntil([&] {
        QProcess p;
        p.start(QStringLiteral("xdotool"), {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)});
        p.waitForFinished(5000);
        id = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
        return !id.isEmpty();
    }, 60000);  // a GTK 4 program started through Python takes long on a busy machine
    return id;
}

struct GuardRig {
    x11test::PresenterRig rig;
    x11test::KeyWitness witness;
    Painted painted;

    bool start() {
        if (!rig.start() || !x11test::waitUntil([&] { return rig.services->accessibility->isAvailable(); })) return false;
        rig.setConfig(false);  // all keys
        if (!rig.controller->setKeystrokeHUD(true) || !witness.start()) return false;
        painted.watch(rig.controller->hud()->model());
        return true;
    }
    FocusSecurity verdict() const { return rig.controller->focusVerdict().security(); }
    // The guard has judged the focused element of this process as `expected` (an empty text
    // field may still be awaiting text).
    bool judged(std::int32_t pid, FocusSecurity expected, int timeoutMs = 15000) {
        const bool ok = waitUntil([&] {
            return rig.services->windows->activeProcess() == pid && verdict() == expected;
        }, timeoutMs);
        return ok;
    }
    // Activates a dialog whose one field has the focus and waits until the guard has judged it.
    // Qt 5 mostly publishes its field's focus when the window is activated; when it does not,
    // the focus is moved to the next widget and back.
    bool dialogFocused(std::int32_t pid, const QString& window) {
        if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window})) return false;
        if (judged(pid, FocusSecurity::notSecure, 3000)) return true;
        return xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("shift+Tab")}) &&
               judged(pid, FocusSecurity::notSecure);
    }
    // Every key sent so far has been through the tap, and nothing waits to be shown.
    bool settled() {
        return witness.flush(*rig.input) && waitUntil([&] { return rig.controller->heldKeyCount() == 0; });
    }
};

TEST(RealAppsA11yX11, ZenityFormsPasswordAfterTab) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    Program zenity;
    ASSERT_TRUE(zenity.start(u"zenity"_s, {u"--forms"_s, u"--add-entry=User"_s, u"--add-password=Password"_s}));
    ASSERT_FALSE(firstWindowOf(zenity.pid()).isEmpty());
    // The form opens with the focus in "User"; the bridge may publish it before we listen.
    if (!g.judged(zenity.pid(), FocusSecurity::notSecure, 3000)) {
        ASSERT_TRUE(xdotool({u"key"_s, u"Tab"_s, u"shift+Tab"_s}));
        ASSERT_TRUE(g.judged(zenity.pid(), FocusSecurity::notSecure));
    }
    for (const int delay : kDelaysMs) {
        for (int run = 0; run < runsPerDelay(); ++run) {
            SCOPED_TRACE(QStringLiteral("delay %1 ms, run %2").arg(delay).arg(run).toStdString());
            ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, QString::number(delay), u"ann\txyz"_s}));
            ASSERT_TRUE(g.settled());
            EXPECT_EQ(g.painted.secretsSeen(), QStringList{});
            // Back to "User" for the next run.
            ASSERT_TRUE(xdotool({u"key"_s, u"shift+Tab"_s}));
            ASSERT_TRUE(g.judged(zenity.pid(), FocusSecurity::notSecure));
        }
    }
    // The guard does show this form's plain field: the absence above means something.
    ASSERT_TRUE(xdotool({u"type"_s, u"q"_s}));
    EXPECT_TRUE(waitUntil([&] { return g.painted.labels.contains(u"q"_s); }));
}

TEST(RealAppsA11yX11, Gtk4HiddenEntry) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    Program app;
    ASSERT_TRUE(app.start(u"/usr/bin/python3"_s, {QStringLiteral(QV_SOURCE_DIR "/tests/x11/helpers/gtk4_entries.py")}));
    ASSERT_FALSE(firstWindowOf(app.pid()).isEmpty());
    if (!g.judged(app.pid(), FocusSecurity::notSecure, 3000)) {
        ASSERT_TRUE(xdotool({u"key"_s, u"Tab"_s, u"shift+Tab"_s}));
        ASSERT_TRUE(g.judged(app.pid(), FocusSecurity::notSecure));
    }
    for (const int delay : kDelaysMs) {
        for (int run = 0; run < runsPerDelay(); ++run) {
            SCOPED_TRACE(QStringLiteral("delay %1 ms, run %2").arg(delay).arg(run).toStdString());
            ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, QString::number(delay), u"ann\txyz"_s}));
            ASSERT_TRUE(g.settled());
            EXPECT_EQ(g.painted.secretsSeen(), QStringList{});
            // Both fields emptied, so that every run meets an empty hidden entry, then "User" again.
            ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+a"_s, u"BackSpace"_s, u"shift+Tab"_s, u"ctrl+a"_s, u"BackSpace"_s}));
            ASSERT_TRUE(g.judged(app.pid(), FocusSecurity::notSecure));
        }
    }
    ASSERT_TRUE(xdotool({u"type"_s, u"q"_s}));
    EXPECT_TRUE(waitUntil([&] { return g.painted.labels.contains(u"q"_s); }));
}

// Qt 5 publishes no focus loss when its window is deactivated: the verdict of kdialog's plain
// field must not carry over to a terminal that reads a password without echo.
TEST(RealAppsA11yX11, KdialogThenTerminalReadingAPassword) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    Program terminal;
    ASSERT_TRUE(terminal.start(u"xterm"_s, {u"-geometry"_s, u"80x10+900+100"_s, u"-e"_s, u"bash"_s, u"-c"_s,
                                            u"while true; do read -r -s -p 'Password: ' p; echo; done"_s}));
    const QString terminalWindow = firstWindowOf(terminal.pid());
    ASSERT_FALSE(terminalWindow.isEmpty());
    Program kdialog;
    ASSERT_TRUE(kdialog.start(u"kdialog"_s, {u"--inputbox"_s, u"User"_s}));
    const QString dialogWindow = firstWindowOf(kdialog.pid());
    ASSERT_FALSE(dialogWindow.isEmpty());
    for (const int delay : kDelaysMs) {
        for (int run = 0; run < runsPerDelay(); ++run) {
            SCOPED_TRACE(QStringLiteral("delay %1 ms, run %2").arg(delay).arg(run).toStdString());
            ASSERT_TRUE(g.dialogFocused(kdialog.pid(), dialogWindow));
            // The user's name into the dialog, then the terminal is activated (no click, no key:
            // only the change of the active window tells) and the password typed there.
            ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, QString::number(delay), u"ann"_s}));
            ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, terminalWindow}));
            ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, QString::number(delay), u"xyz\n"_s}));
            ASSERT_TRUE(g.settled());
            EXPECT_EQ(g.painted.secretsSeen(), QStringList{});
        }
    }
    // The dialog's own field still shows what is typed into it.
    ASSERT_TRUE(g.dialogFocused(kdialog.pid(), dialogWindow));
    ASSERT_TRUE(xdotool({u"type"_s, u"q"_s}));
    EXPECT_TRUE(waitUntil([&] { return g.painted.labels.contains(u"q"_s); }));
}

// Where typing may be a secret that the program does not publish as a password field, or
// publishes from another process than its window's: a VTE terminal at a prompt that reads
// without echo (it publishes a terminal), a Qt 5 password dialog, and a WebKitGTK page (the
// browser's window publishes a filler; the page's fields come from its web process). The secret
// is typed after Tab, after a click and right after switching from a plain field whose typing
// shows; none of it may ever be painted.
TEST(RealAppsA11yX11, SecretsAfterTabClickAndWindowSwitch) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    // The web process's bubblewrap sandbox cannot run in the test container.
    environment.insert(u"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"_s, u"1"_s);
    environment.insert(u"WEBKIT_DISABLE_COMPOSITING_MODE"_s, u"1"_s);

    // The plain field the user comes from.
    Program plain;
    ASSERT_TRUE(plain.start(u"zenity"_s, {u"--entry"_s, u"--text=Name"_s}));
    const QString plainWindow = firstWindowOf(plain.pid());
    ASSERT_FALSE(plainWindow.isEmpty());
    // Side by side, so that a click meets the window it aims at.
    ASSERT_TRUE(xdotool({u"windowmove"_s, u"--sync"_s, plainWindow, u"20"_s, u"20"_s}));

    struct Secret {
        const char* name;
        QString program;
        QStringList arguments;
        QPointF tabFrom;           // clicked before the Tab keys (a fraction of the window; none: < 0)
        QStringList toFieldByTab;  // xdotool keys that end with Tab into the secret field
        QPointF clickAt;           // where the secret field is, as a fraction of the window
        bool newline;              // the secret ends with a line feed
        QString readyTitle = {};   // the window's title once its field is there (a page loaded)
    } secrets[] = {
        {"xfce4-terminal, read -s", u"xfce4-terminal"_s,
         {u"--disable-server"_s, u"--geometry=80x12+900+80"_s, u"-x"_s, u"bash"_s, u"-c"_s,
          u"while true; do read -r -s -p 'Password: ' p; echo; done"_s},
         {-1, -1}, {u"Tab"_s}, {0.5, 0.6}, true},
        {"kdialog --password (Qt 5)", u"kdialog"_s, {u"--password"_s, u"Password"_s}, {-1, -1},
         {u"shift+Tab"_s, u"Tab"_s}, {0.5, 0.5}, false},
        {"epiphany, password input of a page (WebKitGTK)", u"epiphany-browser"_s,
         {u"--private-instance"_s,
          u"data:text/html,<title>Sign in</title><input type=text autofocus style='width:90%;height:150px'><br>"
          u"<input type=password style='width:90%;height:400px'>"_s},
         {0.5, 0.17}, {u"Tab"_s}, {0.5, 0.6}, false, u"Sign in"_s},
    };
    const int delays[] = {0, 30, 120};
    for (const Secret& secret : secrets) {
        SCOPED_TRACE(secret.name);
        Program program;
        ASSERT_TRUE(program.start(secret.program, secret.arguments, environment));
        const QString window = firstWindowOf(program.pid());
        ASSERT_FALSE(window.isEmpty());
        if (!secret.readyTitle.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] {
                QProcess p;
                p.start(u"xdotool"_s, {u"getwindowname"_s, window});
                p.waitForFinished(5000);
                return QString::fromUtf8(p.readAllStandardOutput()).trimmed() == secret.readyTitle;
            }, 30000));
        }
        ASSERT_TRUE(xdotool({u"windowmove"_s, u"--sync"_s, window, u"700"_s, u"200"_s}));
        const QRect frame = g.rig.input->rootGeometry(window.toUInt());
        ASSERT_FALSE(frame.isEmpty());
        const auto at = [&](QPointF f) {
            return QPoint(frame.x() + int(frame.width() * f.x()), frame.y() + int(frame.height() * f.y()));
        };
        // Long enough that keys typed at a human pace outlast the hold before the line ends.
        const QString typed = secret.newline ? u"xyzzyxzy\n"_s : u"xyzzyxzy"_s;
        for (const int delay : delays) {
            for (const char* way : {"Tab", "click", "window switch"}) {
                SCOPED_TRACE(QStringLiteral("%1, delay %2 ms").arg(QLatin1String(way)).arg(delay).toStdString());
                // From the plain field, where plain typing shows.
                ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, plainWindow}));
                ASSERT_TRUE(g.judged(plain.pid(), FocusSecurity::notSecure));
                const std::string w = way;
                if (w == "window switch") {
                    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, window}));
                } else if (w == "click") {
                    g.rig.input->moveTo(at(secret.clickAt));
                    g.rig.input->click(1);
                } else {
                    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, window}));
                    if (secret.tabFrom.x() >= 0) {
                        g.rig.input->moveTo(at(secret.tabFrom));
                        g.rig.input->click(1);
                    }
                    ASSERT_TRUE(xdotool(QStringList{u"key"_s} + secret.toFieldByTab));
                }
                ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, QString::number(delay), typed}));
                ASSERT_TRUE(g.settled());
                EXPECT_EQ(g.painted.secretsSeen(), QStringList{});
            }
        }
    }
    // Typing into the plain field does show: the absence above means something.
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, plainWindow}));
    ASSERT_TRUE(g.judged(plain.pid(), FocusSecurity::notSecure));
    ASSERT_TRUE(xdotool({u"type"_s, u"k"_s}));
    EXPECT_TRUE(waitUntil([&] { return g.painted.labels.contains(u"k"_s); }));
}

// A plain field that has the focus before anything about it is published shows plain typing: in
// a window just opened, after the display is switched on, and when the user comes back to its
// window. No Tab, no click: only the program can say where its focus is, when asked.
TEST(RealAppsA11yX11, PlainFieldShownAtWindowOpenAndOnComingBack) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));

    // The window the user goes away to: a terminal, which publishes nothing.
    Program away;
    ASSERT_TRUE(away.start(u"xterm"_s, {u"-geometry"_s, u"60x8+1200+700"_s}));
    const QString awayWindow = firstWindowOf(away.pid());
    ASSERT_FALSE(awayWindow.isEmpty());

    struct Plain {
        const char* name;
        QString program;
        QStringList arguments;
    } plains[] = {
        {"zenity --entry (GTK 3)", u"zenity"_s, {u"--entry"_s, u"--text=Name"_s}},
        {"a Qt 6 line edit", QStringLiteral(QV_PASSWORD_FORM), {}},
        {"mousepad (GTK 3 editor)", u"mousepad"_s, {u"--disable-server"_s, home.filePath(u"notes.txt"_s)}},
    };
    // Types `letters` at once and waits until each of them has been painted.
    const auto typedShows = [&](const QString& letters) {
        const qsizetype before = g.painted.labels.size();
        if (!xdotool({u"type"_s, u"--delay"_s, u"30"_s, letters})) return false;
        return waitUntil([&] {
            const QStringList painted = g.painted.labels.mid(before);
            for (const QChar c : letters)
                if (!painted.contains(QString(c))) return false;
            return true;
        }, 10000);
    };
    for (int run = 0; run < runsPerDelay(); ++run) {
        for (const Plain& p : plains) {
            SCOPED_TRACE(QStringLiteral("%1, run %2").arg(QLatin1String(p.name)).arg(run).toStdString());
            Program program;
            ASSERT_TRUE(program.start(p.program, p.arguments, environment));
            const QString window = firstWindowOf(program.pid());
            ASSERT_FALSE(window.isEmpty());
            ASSERT_TRUE(waitUntil([&] { return g.rig.services->windows->activeProcess() == program.pid(); }, 15000));
            EXPECT_TRUE(typedShows(u"abc"_s)) << "at window open";
            ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, awayWindow}));
            ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, window}));
            EXPECT_TRUE(typedShows(u"def"_s)) << "coming back to the window";
            g.rig.controller->setKeystrokeHUD(false);
            ASSERT_TRUE(g.rig.controller->setKeystrokeHUD(true));
            EXPECT_TRUE(typedShows(u"ghi"_s)) << "after the display is switched on";
        }
    }
}

// A screen locker over a plain field whose verdict would show typing: i3lock grabs the keyboard
// and covers the monitor with an override-redirect window, without any focus change.
TEST(RealAppsA11yX11, ScreenLockerOverAPlainField) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    Program zenity;
    ASSERT_TRUE(zenity.start(u"zenity"_s, {u"--entry"_s, u"--text=Name"_s}));
    ASSERT_FALSE(firstWindowOf(zenity.pid()).isEmpty());
    if (!g.judged(zenity.pid(), FocusSecurity::notSecure, 3000)) {
        ASSERT_TRUE(xdotool({u"key"_s, u"Tab"_s, u"shift+Tab"_s}));
        ASSERT_TRUE(g.judged(zenity.pid(), FocusSecurity::notSecure));
    }
    ASSERT_TRUE(xdotool({u"type"_s, u"q"_s}));
    ASSERT_TRUE(waitUntil([&] { return g.rig.shown().contains(u"q"_s); }));

    x11test::Probe probe;
    const QList<quint32> before = probe.rootChildren();
    Program locker;
    ASSERT_TRUE(locker.start(u"i3lock"_s, {u"-n"_s, u"-c"_s, u"202020"_s}));
    // Its window over the whole screen is up (whatever we make of it).
    ASSERT_TRUE(waitUntil([&] {
        for (const quint32 w : probe.rootChildren())
            if (!before.contains(w) && g.rig.input->viewable(w) && g.rig.input->rootGeometry(w) == QRect(0, 0, 1920, 1080))
                return true;
        return false;
    }, 10000));
    EXPECT_TRUE(waitUntil([&] { return g.rig.services->keyTap->isScreenLocked(); }, 10000));
    EXPECT_TRUE(g.rig.shown().isEmpty());  // cleared when the lock starts
    const qsizetype paintedBefore = g.painted.labels.size();
    for (const int delay : kDelaysMs) {
        SCOPED_TRACE(delay);
        ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, QString::number(delay), u"xyz"_s}));
        ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+u"_s}));
        ASSERT_TRUE(g.settled());
    }
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));  // a wrong password: still locked
    ASSERT_TRUE(g.settled());
    EXPECT_EQ(g.painted.labels.mid(paintedBefore), QStringList{});

    locker.process.terminate();
    ASSERT_TRUE(locker.process.waitForFinished(5000));
    ASSERT_TRUE(waitUntil([&] { return !g.rig.services->keyTap->isScreenLocked(); }));
    EXPECT_TRUE(g.rig.shown().isEmpty());
    EXPECT_EQ(g.painted.labels.mid(paintedBefore), QStringList{});
    ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+k"_s}));
    EXPECT_TRUE(waitUntil([&] { return g.rig.shown() == QStringList{u"Ctrl+K"_s}; }));
}

// The X server's own screen saver: the key that ends it was pressed while it was on.
TEST(RealAppsA11yX11, KeyThatEndsTheScreenSaver) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    QProcess::execute(u"xset"_s, {u"s"_s, u"activate"_s});
    ASSERT_TRUE(waitUntil([&] { return g.rig.services->keyTap->isScreenLocked(); }));
    const qsizetype before = g.painted.labels.size();
    g.rig.input->chord({XKB_KEY_F5});  // shown in every mode, but it woke the screen
    ASSERT_TRUE(waitUntil([&] { return !g.rig.services->keyTap->isScreenLocked(); }));
    ASSERT_TRUE(g.settled());
    EXPECT_EQ(g.painted.labels.mid(before), QStringList{});
    g.rig.input->chord({XKB_KEY_Control_L, XKB_KEY_k});
    EXPECT_TRUE(waitUntil([&] { return g.rig.shown() == QStringList{u"Ctrl+K"_s}; }));
}

// Our own windows are judged from Qt's focus, without asking the bus (which would be asking
// ourselves while we wait for the answer).
TEST(RealAppsA11yX11, OwnWindowsJudgedWithoutTheBus) {
    GuardRig g;
    ASSERT_TRUE(g.start());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QLineEdit(&window);
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(plain);
    layout->addWidget(password);
    window.setWindowTitle(u"qv-own-form"_s);
    window.resize(300, 120);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, 10000) ||
                xdotool({u"search"_s, u"--sync"_s, u"--name"_s, u"qv-own-form"_s, u"windowactivate"_s, u"--sync"_s}));
    const std::int32_t self = std::int32_t(::getpid());
    struct Step {
        QLineEdit* field;
        FocusSecurity expected;
    } steps[] = {{plain, FocusSecurity::notSecure}, {password, FocusSecurity::secure}, {plain, FocusSecurity::notSecure}};
    for (const Step& s : steps) {
        const QRect r(s.field->mapToGlobal(QPoint(0, 0)), s.field->size());
        g.rig.input->moveTo(r.center());
        g.rig.input->click(1);
        // Each focus change is judged, with our own process named.
        EXPECT_TRUE(waitUntil([&] {
            const platform::FocusReport report = g.rig.services->accessibility->focusReport();
            return report.pid == self && report.security == s.expected;
        })) << int(s.expected);
    }
}

}  // namespace
}  // namespace qv
