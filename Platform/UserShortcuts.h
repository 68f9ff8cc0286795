#pragma once

// The user's own shortcuts: small programs the user puts in the folder "shortcuts" of the
// settings folder (~/.config/Quillvane/shortcuts) to let Quillvane switch things it has no other
// way to reach, such as Do Not Disturb. A shortcut's name is its file name.
//
// Only files that the user alone controls count: a regular file (a symbolic link counts by its
// target), executable, owned by the user running Quillvane and writable neither by its group nor
// by others. Other files are skipped (and logged by name only). A shortcut runs as that file
// executed directly: no shell, no arguments, standard input empty (closed), standard error
// discarded, standard output read in full.
//
// Both operations complete through a callback that arrives queued on the main thread, never
// inside the call.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace qv::platform {

class Environment;

struct ShortcutRunResult {
    enum class Outcome {
        Finished,       // ran to its end; see exitStatus
        FailedToStart,  // no such shortcut, not a file the user alone controls, or exec failed
        TimedOut,       // still running at the time-out: terminated (and killed 1 s later)
    };
    Outcome outcome = Outcome::FailedToStart;
    int exitStatus = -1;  // the exit status when it finished normally; -1 when ended by a signal
    QByteArray output;    // standard output (only when finished)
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

    // The synchronous listing behind list().
    std::optional<QStringList> listNow() const;
    // Whether `name` names a shortcut file the user alone controls in the folder.
    bool isRunnable(const QString& name) const;

private:
    QString m_folder;
};

}  // namespace qv::platform
