// Do Not Disturb through the user's shortcut files: real files in a temporary settings folder,
// real processes.
#include "Platform/Fake/FakeEnvironment.h"
#include "Platform/Fake/FakeUserShortcuts.h"
#include "Platform/UserShortcuts.h"
#include "StageCurtainEngine/ShortcutsFocusBridge.h"
#include "common/ShortcutFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qv::testing::awaitAnswer;
using qv::testing::writeShortcut;
using Installation = ShortcutsFocusBridge::Installation;

namespace {

// Collects the "focus" log lines while it lives.
struct FocusLog {
    static inline QStringList* lines = nullptr;
    QStringList captured;
    QtMessageHandler previous;
    FocusLog() {
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
            if (lines && ctx.category && QByteArray(ctx.category).endsWith(".focus")) lines->append(msg);
        });
    }
    ~FocusLog() {
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
};

const QString kOn = ShortcutsFocusBridge::onShortcutName;
const QString kOff = ShortcutsFocusBridge::offShortcutName;
const QByteArray kOk = "#!/bin/sh\nexit 0\n";

struct BridgeFixture : ::testing::Test {
    QTemporaryDir tmp;
    platform::FakeEnvironment env{tmp.path() + "/Quillvane", {}};
    QString folder = platform::ScriptShortcuts::folderFor(env);
    std::shared_ptr<platform::ScriptShortcuts> shortcuts = std::make_shared<platform::ScriptShortcuts>(folder);
    ShortcutsFocusBridge bridge{shortcuts};

    std::optional<Installation> installation() {
        return awaitAnswer<Installation>([this](auto done) { bridge.installation(std::move(done)); });
    }
    std::optional<bool> turnOn(const ShortcutsFocusBridge& b) {
        return awaitAnswer<bool>([&b](auto done) { b.turnOn(std::move(done)); });
    }
    std::optional<bool> turnOff(const ShortcutsFocusBridge& b) {
        return awaitAnswer<bool>([&b](auto done) { b.turnOff(std::move(done)); });
    }
    // A file owned by another user: as root, chown one; otherwise link to a file root owns.
    bool placeForeignOwned(const QString& name) {
        QDir().mkpath(folder);
        if (::getuid() == 0) {
            return writeShortcut(folder, name, kOk) &&
                   ::chown(QFile::encodeName(folder + "/" + name).constData(), 65534, 65534) == 0;
        }
        return QFile::link("/bin/true", folder + "/" + name);
    }
};

}  // namespace

TEST(ShortcutsFocusBridgeNames, InstallationFromListedNames) {
    struct Case {
        QSet<QString> names;
        Installation expected;
    };
    const Case cases[] = {
        {{kOn, kOff}, Installation::installed()},
        {{kOn, kOff, "Other"}, Installation::installed()},
        {{kOff}, Installation::partiallyInstalled({kOn})},
        {{kOn}, Installation::partiallyInstalled({kOff})},
        {{}, Installation::notInstalled()},
        {{"quillvane dnd on", "QUILLVANE DND OFF"}, Installation::notInstalled()},
        {{kOn + " ", "\t" + kOff}, Installation::notInstalled()},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortcutsFocusBridge::installation(c.names), c.expected);
    EXPECT_EQ(kOn, "Quillvane DND On");
    EXPECT_EQ(kOff, "Quillvane DND Off");
    EXPECT_FALSE(Installation::partiallyInstalled({kOn}) == Installation::partiallyInstalled({kOff}));
}

TEST_F(BridgeFixture, InstallationCountsOnlyFilesTheUserAloneControls) {
    struct Case {
        const char* what;
        std::function<bool(BridgeFixture&)> arrange;  // sets up the "on" file; "off" is always fine
        Installation expected;
    };
    auto file = [](mode_t mode) {
        return [mode](BridgeFixture& f) { return writeShortcut(f.folder, kOn, kOk, mode); };
    };
    auto linkTo = [](mode_t mode) {
        return [mode](BridgeFixture& f) {
            return writeShortcut(f.tmp.path(), "target", kOk, mode) &&
                   QFile::link(f.tmp.path() + "/target", f.folder + "/" + kOn);
        };
    };
    const Case cases[] = {
        {"mode 700", file(0700), Installation::installed()},
        {"mode 500", file(0500), Installation::installed()},
        {"mode 755", file(0755), Installation::installed()},
        {"group-writable", file(0770), Installation::partiallyInstalled({kOn})},
        {"others-writable", file(0702), Installation::partiallyInstalled({kOn})},
        {"not executable", file(0600), Installation::partiallyInstalled({kOn})},
        // A link is never followed: the name could be pointed elsewhere between check and run.
        {"link to a fine file", linkTo(0700), Installation::partiallyInstalled({kOn})},
        {"link to a group-writable file", linkTo(0770), Installation::partiallyInstalled({kOn})},
        {"dangling link", [](BridgeFixture& f) { return QFile::link(f.tmp.path() + "/nothing", f.folder + "/" + kOn); },
         Installation::partiallyInstalled({kOn})},
        {"a folder", [](BridgeFixture& f) { return QDir().mkpath(f.folder + "/" + kOn); },
         Installation::partiallyInstalled({kOn})},
        {"owned by someone else", [](BridgeFixture& f) { return f.placeForeignOwned(kOn); },
         Installation::partiallyInstalled({kOn})},
        {"other capitals", [](BridgeFixture& f) { return writeShortcut(f.folder, "Quillvane DND ON", kOk); },
         Installation::partiallyInstalled({kOn})},
        {"trailing space", [](BridgeFixture& f) { return writeShortcut(f.folder, kOn + " ", kOk); },
         Installation::partiallyInstalled({kOn})},
        {"a program", [](BridgeFixture& f) {
             QDir().mkpath(f.folder);
             return QFile::copy("/bin/true", f.folder + "/" + kOn) &&
                    ::chmod(QFile::encodeName(f.folder + "/" + kOn).constData(), 0700) == 0;
         }, Installation::installed()},
        {"no #! line", [](BridgeFixture& f) { return writeShortcut(f.folder, kOn, "exit 0\n"); },
         Installation::partiallyInstalled({kOn})},
        {"unknown interpreter", [](BridgeFixture& f) { return writeShortcut(f.folder, kOn, "#!/no/such/sh\nexit 0\n"); },
         Installation::partiallyInstalled({kOn})},
        {"env and a known interpreter", [](BridgeFixture& f) { return writeShortcut(f.folder, kOn, "#!/usr/bin/env sh\nexit 0\n"); },
         Installation::installed()},
        {"env and an unknown interpreter",
         [](BridgeFixture& f) { return writeShortcut(f.folder, kOn, "#!/usr/bin/env no-such-interpreter\nexit 0\n"); },
         Installation::partiallyInstalled({kOn})},
        {"a FIFO", [](BridgeFixture& f) {
             QDir().mkpath(f.folder);
             return ::mkfifo(QFile::encodeName(f.folder + "/" + kOn).constData(), 0700) == 0;
         }, Installation::partiallyInstalled({kOn})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        QFile::remove(tmp.path() + "/target");
        ASSERT_TRUE(writeShortcut(folder, kOff, kOk));
        ASSERT_TRUE(c.arrange(*this));
        EXPECT_EQ(installation(), c.expected);
    }
}

TEST_F(BridgeFixture, ChecksSayWhyAShortcutIsNotReady) {
    using platform::ShortcutProblem;
    struct Case {
        const char* what;
        QByteArray script;  // empty: no file
        mode_t mode;
        ShortcutProblem problem;
        QString detail;
    };
    const Case cases[] = {
        {"ready", kOk, 0700, ShortcutProblem::none, {}},
        {"missing", {}, 0700, ShortcutProblem::missing, {}},
        {"others may write", kOk, 0702, ShortcutProblem::notUsersAlone, {}},
        {"not executable", kOk, 0600, ShortcutProblem::notExecutable, {}},
        {"no #! line", "gsettings set org.gnome.desktop.notifications show-banners false\n", 0700,
         ShortcutProblem::noInterpreterLine, {}},
        {"empty file", "", 0700, ShortcutProblem::noInterpreterLine, {}},
        {"unknown interpreter", "#!/opt/none/bash -e\n", 0700, ShortcutProblem::unknownInterpreter, "/opt/none/bash"},
        {"env and no such program", "#!/usr/bin/env fishy-shell\n", 0700, ShortcutProblem::unknownInterpreter,
         "fishy-shell"},
        {"an interpreter that is a folder", "#!/usr/bin\n", 0700, ShortcutProblem::unknownInterpreter, "/usr/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (c.problem != ShortcutProblem::missing) {
            ASSERT_TRUE(writeShortcut(folder, kOn, c.script, c.mode));
        }
        const auto checks = awaitAnswer<QList<platform::ShortcutCheck>>([this](auto done) { bridge.check(std::move(done)); });
        ASSERT_TRUE(checks);
        ASSERT_EQ(checks->size(), 2);
        EXPECT_EQ((*checks)[0], (platform::ShortcutCheck{c.problem, c.detail}));
        EXPECT_EQ((*checks)[1].problem, ShortcutProblem::missing);
    }
}

TEST_F(BridgeFixture, AFolderOthersCanChangeRunsNothing) {
    using platform::ShortcutProblem;
    const QString marker = tmp.path() + "/ran";
    ASSERT_TRUE(writeShortcut(folder, kOn, "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"));
    const QString settings = QFileInfo(folder).path();
    struct Case {
        const char* what;
        QString changed;  // the folder made writable by others
        mode_t mode;
    };
    const Case cases[] = {
        {"the shortcuts folder", folder, 0777},
        {"the settings folder", settings, 0770},
        {"the folder above", tmp.path(), 0707},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(QFile::encodeName(c.changed).constData(), c.mode), 0);
        EXPECT_EQ(shortcuts->unsafeFolder(tmp.path()), QFileInfo(c.changed).canonicalFilePath());
        EXPECT_EQ(shortcuts->checkNow(kOn), (platform::ShortcutCheck{ShortcutProblem::unsafeFolder,
                                                                    QFileInfo(c.changed).canonicalFilePath()}));
        EXPECT_EQ(installation(), Installation::notInstalled());
        EXPECT_EQ(turnOn(bridge), false);
        EXPECT_FALSE(QFile::exists(marker));
        ASSERT_EQ(::chmod(QFile::encodeName(c.changed).constData(), 0700), 0);
    }
    // All private again: the shortcut runs. Outside the home folder, /tmp (root's, sticky) is fine.
    EXPECT_EQ(shortcuts->unsafeFolder(tmp.path()), std::nullopt);
    EXPECT_EQ(shortcuts->unsafeFolder(QStringLiteral("/nonexistent-home")), std::nullopt);
    EXPECT_EQ(turnOn(bridge), true);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST_F(BridgeFixture, TheFileThatRunsIsTheDescriptorThatWasChecked) {
    // The script reports the name it was started under: the open descriptor, never the name in
    // the folder (which another program could have replaced after the check).
    const QString seen = tmp.path() + "/seen";
    ASSERT_TRUE(writeShortcut(folder, kOn, "#!/bin/sh\nprintf '%s' \"$0\" > '" + seen.toUtf8() + "'\n"));
    EXPECT_EQ(turnOn(bridge), true);
    QFile f(seen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("/proc/self/fd/"));
}

TEST_F(BridgeFixture, OnlyTheFirst64KBOfOutputAreKept) {
    ASSERT_TRUE(writeShortcut(folder, kOn, "#!/bin/sh\nyes | head -c 3000000\n"));
    const auto result = awaitAnswer<platform::ShortcutRunResult>(
        [this](auto done) { shortcuts->run(kOn, std::chrono::seconds(20), std::move(done)); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, platform::ShortcutRunResult::Outcome::Finished);
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_EQ(result->output.size(), platform::ShortcutRunResult::kMaxOutput);
    EXPECT_TRUE(result->outputTruncated);
    EXPECT_TRUE(result->output.startsWith("y\ny\n"));
    EXPECT_EQ(turnOn(bridge), true) << "a long output does not make a run fail";
}

TEST_F(BridgeFixture, ANameWithControlCharactersCannotForgeALogLine) {
    // A file whose name carries a line break and a whole fake log line after it.
    const QString forged = QStringLiteral("x\napp.quillvane.Quillvane.focus: shortcuts run exited with 0\r\x1b[2K\u2028");
    ASSERT_TRUE(writeShortcut(folder, forged, kOk, 0777));
    FocusLog log;
    ASSERT_TRUE(installation());
    ASSERT_EQ(log.captured.size(), 1);
    const QString line = log.captured.first();
    for (const QChar c : line) EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x2028) << "a raw control character";
    EXPECT_TRUE(line.contains(QStringLiteral("x\\x0aapp.quillvane")));
    EXPECT_TRUE(line.contains(QStringLiteral("\\x0d\\x1b[2K\\u{2028}")));
}

TEST_F(BridgeFixture, InstallationOfAMissingEmptyOrUnreadableFolder) {
    EXPECT_EQ(installation(), Installation::notInstalled()) << "no folder";
    QDir().mkpath(folder);
    EXPECT_EQ(installation(), Installation::notInstalled()) << "empty folder";
    ASSERT_TRUE(writeShortcut(folder, "Something else", kOk));
    EXPECT_EQ(installation(), Installation::notInstalled()) << "other shortcuts only";
    QDir(folder).removeRecursively();
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(installation(), Installation::shortcutsUnavailable()) << "a file where the folder should be";
    if (::getuid() != 0) {  // permissions do not stop root
        QFile::remove(folder);
        ASSERT_TRUE(writeShortcut(folder, kOn, kOk));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
        EXPECT_EQ(installation(), Installation::shortcutsUnavailable()) << "unreadable folder";
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
}

TEST_F(BridgeFixture, InstallationAnswersAfterTheCallReturns) {
    bool answered = false;
    bridge.installation([&answered](Installation) { answered = true; });
    EXPECT_FALSE(answered);
    ASSERT_TRUE(awaitAnswer<Installation>([this](auto done) { bridge.installation(std::move(done)); }));
    EXPECT_TRUE(answered);
}

TEST_F(BridgeFixture, RunsTurnIntoYesOrNo) {
    const QString marker = tmp.path() + "/ran";
    const QByteArray touch = "touch '" + marker.toUtf8() + "'\n";
    const QString started = "shortcuts run failed to start";
    struct Case {
        const char* what;
        QByteArray script;  // empty: no file at all
        mode_t mode;
        bool expected;
        bool runs;      // whether the file gets executed
        QString log;    // the one "focus" log line, or none
    };
    const Case cases[] = {
        {"no output", "#!/bin/sh\n" + touch + "exit 0\n", 0700, true, true, {}},
        {"some output", "#!/bin/sh\n" + touch + "echo switched\n", 0700, true, true, {}},
        {"UTF-8 output", "#!/bin/sh\n" + touch + "printf '\\344\\270\\215\\n'\n", 0700, true, true, {}},
        {"invalid UTF-8 (silent)", "#!/bin/sh\n" + touch + "printf '\\377\\376ok'\n", 0700, false, true, {}},
        {"exit status 3", "#!/bin/sh\n" + touch + "exit 3\n", 0700, false, true, "shortcuts run exited with 3"},
        {"killed by a signal", "#!/bin/sh\n" + touch + "kill -9 $$\n", 0700, false, true,
         "shortcuts run exited with -1"},
        {"stdin is empty", "#!/bin/sh\n" + touch + "if read -r line; then exit 1; fi\nexit 0\n", 0700, true, true, {}},
        {"no arguments", "#!/bin/sh\n" + touch + "[ $# -eq 0 ]\n", 0700, true, true, {}},
        {"stderr is discarded",
         "#!/bin/sh\n" + touch + "i=0; while [ $i -lt 2000 ]; do echo noise >&2; i=$((i+1)); done\n", 0700, true,
         true, {}},
        {"group-writable is not run", "#!/bin/sh\n" + touch, 0770, false, false, started},
        {"not executable", "#!/bin/sh\n" + touch, 0600, false, false, started},
        {"interpreter missing", "#!/nonexistent/interpreter\n", 0700, false, false, started},
        {"no file", "", 0700, false, false, started},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        QFile::remove(marker);
        QDir().mkpath(folder);
        if (!c.script.isEmpty()) {
            ASSERT_TRUE(writeShortcut(folder, kOn, c.script, c.mode));
        }
        FocusLog log;
        EXPECT_EQ(turnOn(bridge), c.expected);
        EXPECT_EQ(QFile::exists(marker), c.runs);
        EXPECT_EQ(log.captured, c.log.isEmpty() ? QStringList{} : QStringList{c.log});
    }
}

TEST_F(BridgeFixture, OnAndOffRunTheirOwnFiles) {
    const QString log = tmp.path() + "/log";
    ASSERT_TRUE(writeShortcut(folder, kOn, "#!/bin/sh\necho on >> '" + log.toUtf8() + "'\n"));
    ASSERT_TRUE(writeShortcut(folder, kOff, "#!/bin/sh\necho off >> '" + log.toUtf8() + "'\n"));
    EXPECT_EQ(turnOn(bridge), true);
    EXPECT_EQ(turnOff(bridge), true);
    EXPECT_EQ(turnOff(bridge), true);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("on\noff\noff\n"));
}

TEST_F(BridgeFixture, AShortcutThatIgnoresTerminationIsKilledAfterTheTimeOut) {
    const QString pidFile = tmp.path() + "/pid";
    ASSERT_TRUE(writeShortcut(folder, kOff,
                              "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.toUtf8() +
                                  "'\nwhile :; do sleep 0.05; done\n"));
    ShortcutsFocusBridge quick(shortcuts, std::chrono::milliseconds(500));
    FocusLog log;
    EXPECT_EQ(turnOff(quick), false);
    EXPECT_TRUE(log.captured.isEmpty()) << "a time-out is not logged";
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = f.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "SIGTERM was ignored, so it still runs when the answer comes";
    QDeadlineTimer deadline(10000);
    while (::kill(pid, 0) == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    EXPECT_NE(::kill(pid, 0), 0) << "killed (and reaped) after the grace second";
}

TEST_F(BridgeFixture, TheDocumentedGnomeScriptsFlipShowBanners) {
    const auto scripts = qv::testing::documentedScripts("GNOME-family desktops");
    ASSERT_EQ(scripts.size(), 2);
    for (auto it = scripts.begin(); it != scripts.end(); ++it) ASSERT_TRUE(writeShortcut(folder, it.key(), it.value()));
    EXPECT_EQ(installation(), Installation::installed());

    // GSettings in a private key file instead of the user's session.
    const QString config = tmp.path() + "/config";
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    auto showBanners = [] {
        QProcess p;
        p.start("gsettings", {"get", "org.gnome.desktop.notifications", "show-banners"});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    ASSERT_EQ(showBanners(), "true") << "the schema's default";
    EXPECT_EQ(turnOn(bridge), true);
    EXPECT_EQ(showBanners(), "false");
    EXPECT_TRUE(QFile::exists(config + "/glib-2.0/settings/keyfile"));
    EXPECT_EQ(turnOff(bridge), true);
    EXPECT_EQ(showBanners(), "true");
}

TEST(ShortcutsFocusBridgeFake, TheFakeShortcutsAnswerLikeTheRealOnes) {
    auto fake = std::make_shared<platform::FakeUserShortcuts>();
    ShortcutsFocusBridge bridge(fake);
    auto installation = [&] {
        return awaitAnswer<Installation>([&](auto done) { bridge.installation(std::move(done)); });
    };
    EXPECT_EQ(installation(), Installation::notInstalled());
    fake->setNames(QStringList{kOff});
    EXPECT_EQ(installation(), Installation::partiallyInstalled({kOn}));
    fake->setNames(std::nullopt);
    EXPECT_EQ(installation(), Installation::shortcutsUnavailable());

    fake->setResult(kOn, platform::FakeUserShortcuts::success());
    fake->setResult(kOff, {platform::ShortcutRunResult::Outcome::TimedOut, -1, {}});
    bool answeredInside = false;
    bridge.turnOn([&](bool) { answeredInside = true; });
    EXPECT_FALSE(answeredInside) << "queued, never inside the call";
    EXPECT_EQ(awaitAnswer<bool>([&](auto done) { bridge.turnOn(std::move(done)); }), true);
    EXPECT_EQ(awaitAnswer<bool>([&](auto done) { bridge.turnOff(std::move(done)); }), false);
    EXPECT_EQ(fake->runs(), (QStringList{kOn, kOn, kOff}));
}
