#pragma once

// The user's own shortcuts: small programs the user puts in the folder "shortcuts" of the
// settings folder (~/.config/Quillvane/shortcuts) to let Quillvane switch things it has no other
// way to reach, such as Do Not Disturb. A shortcut's name is its file name.
//
// Only files that the user alone controls, in a folder that the user alone controls, count:
//  - the folder and every folder above it up to the home folder belong to the user and are
//    writable neither by group nor by others; when the folder lies outside the home folder, the
//    folders above it are checked up to "/", where root's folders count too (a shared one only
//    with the sticky bit, like /tmp, where no one can rename or remove another's entries);
//  - the file is a regular file (not a symbolic link), owned by the user, writable neither by its
//    group nor by others, executable by the user, and either a program (ELF) or a script whose
//    first line "#!" names an interpreter that exists and can be run ("#!/usr/bin/env NAME":
//    NAME is looked up in PATH).
// Other files are skipped (and logged by name only). A shortcut is opened once (without
// following links), checked through that open descriptor, and the very file checked is run
// through it (/proc/self/fd), so it cannot be swapped between the check and the run. It runs
// with no shell, no arguments, standard input empty, standard error discarded; at most the
// first 64 KB of its standard output are kept (the rest is read and dropped).
//
// Both operations complete through a callback that arrives queued on the main thread, never
// inside the call.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace qv::platform {

class Environment;

// Why a shortcut is not ready to run.
enum class ShortcutProblem {
    none,                // ready
    missing,             // no file of that name
    unsafeFolder,        // the folder, or one above it, is not the user's or others can change it
    notUsersAlone,       // a link, not a regular file, another owner, or writable by group/others
    notExecutable,       // the user may not execute it
    noInterpreterLine,   // neither a program nor a script that starts with "#!"
    unknownInterpreter,  // its "#!" line names a program that is not there or cannot run
};

struct ShortcutCheck {
    ShortcutProblem problem = ShortcutProblem::missing;
    QString detail;  // the folder (unsafeFolder) or the interpreter named (unknownInterpreter)
    friend bool operator==(const ShortcutCheck&, const ShortcutCheck&) = default;
};

struct ShortcutRunResult {
    enum class Outcome {
        Finished,       // ran to its end; see exitStatus
        FailedToStart,  // no such shortcut, not a file the user alone controls, or exec failed
        TimedOut,       // still running at the time-out: terminated (and killed 1 s later)
    };
    Outcome outcome = Outcome::FailedToStart;
    int exitStatus = -1;  // the exit status when it finished normally; -1 when ended by a signal
    QByteArray output;    // standard output (only when finished), at most kMaxOutput bytes
    bool outputTruncated = false;  // it wrote more than kMaxOutput bytes
    static constexpr qsizetype kMaxOutput = 64 * 1024;
};

class UserShortcuts {
public:
    virtual ~UserShortcuts() = default;

    // The names of the user's shortcuts in file-name order. An empty list when the folder does
    // not exist; none when it exists but cannot be read.
    virtual void list(std::function<void(std::optional<QStringList>)> done) = 0;

    // Runs the named shortcut. At the time-out it is sent SIGTERM and, if still running 1 s
    // later, SIGKILL; the callback gets TimedOut at the time-out.
    virtual void run(const QString& name, std::chrono::milliseconds timeout,
                     std::function<void(ShortcutRunResult)> done) = 0;

    // Whether each named shortcut is ready to run, and why not; in the order of `names`.
    virtual void check(const QStringList& names, std::function<void(QList<ShortcutCheck>)> done) = 0;

    // run() that waits for its answer, with no event loop meanwhile: for the way out when the
    // display is gone. The same time-out and end.
    virtual ShortcutRunResult runNow(const QString& name, std::chrono::milliseconds timeout) = 0;
};

// Shortcuts as executable files in one folder.
class ScriptShortcuts final : public UserShortcuts {
public:
    explicit ScriptShortcuts(QString folder);
    // <settings folder>/shortcuts
    static QString folderFor(const Environment& environment);

    const QString& folder() const { return m_folder; }

    void list(std::function<void(std::optional<QStringList>)> done) override;
    void run(const QString& name, std::chrono::milliseconds timeout, std::function<void(ShortcutRunResult)> done) override;
    void check(const QStringList& names, std::function<void(QList<ShortcutCheck>)> done) override;
    ShortcutRunResult runNow(const QString& name, std::chrono::milliseconds timeout) override;

    // The synchronous listing behind list(): the ready shortcuts only.
    std::optional<QStringList> listNow() const;
    ShortcutCheck checkNow(const QString& name) const;
    // The first folder, from the shortcuts folder upwards, that the user does not alone control;
    // none when all pass. `home`: the home folder (empty: the user's).
    std::optional<QString> unsafeFolder(const QString& home = {}) const;

private:
    // Opens and checks the named file; the descriptor (close-on-exec) when it is ready, else -1
    // with the reason in `check`.
    int openChecked(const QString& name, ShortcutCheck* check) const;

    QString m_folder;
};

}  // namespace qv::platform
