#pragma once

// Applications: which ones are installed (XDG desktop entries), which are running (a process
// with managed windows), and hiding and showing a running one again.
//
// Identifiers. The product names an application by an identifier: a desktop-entry id without
// ".desktop" ("org.telegram.desktop", "thunderbird"). The identifiers of the built-in chat-app
// catalogue ("ru.keepcoder.Telegram", ...) go through an alias table to the desktop-entry ids and
// window classes the application has on Linux (docs/applications.md). An empty identifier, or one
// with a character outside [A-Za-z0-9._-], matches nothing.
//
// Desktop entries are only read, never run: nothing here executes an Exec line.

#include "Platform/Windows.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace qv::platform {

// How an identifier is recognised.
struct AppIdentity {
    QStringList desktopIds;     // desktop-entry ids, the preferred one first
    QStringList windowClasses;  // WM_CLASS names (instance or class part) of its windows
    bool isEmpty() const { return desktopIds.isEmpty() && windowClasses.isEmpty(); }
    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

bool isValidAppIdentifier(const QString& identifier);

// From the alias table for a catalogue identifier; otherwise the identifier as the one
// desktop-entry id. Empty for an invalid identifier.
AppIdentity appIdentity(const QString& identifier);

// appIdentity() plus the StartupWMClass of each installed desktop entry it names.
AppIdentity runningIdentity(const QString& identifier);

// One installed application: a desktop entry of type Application that is not marked Hidden.
struct InstalledApplication {
    QString desktopId;
    QString filePath;
    QString name;            // Name (localised for the interface language when the entry has it)
    QString iconName;        // Icon: a theme icon name or an absolute path
    QString startupWMClass;  // StartupWMClass, may be empty

    // The icon file: an absolute Icon path, else the first of the hicolor theme, the current
    // icon theme and pixmaps in the data folders (larger sizes first) that is a regular file;
    // empty when none is found. Looks at names only; reads no file.
    QString iconFile() const;
    // The icon as loadIcon() loaded it before; null when it has not been loaded (or there is
    // none). Reads no file, so it may be called on the main thread.
    QIcon icon() const;
};

// How long a window waits for an icon before it shows none: a file that hangs (a FIFO, a stalled
// network mount) must not keep the placeholder waiting for good.
inline constexpr std::chrono::milliseconds kIconTimeLimit{5000};

// Loads the application's icon on the file-reading pool (a regular file of at most 4 MB; an SVG
// only when it references nothing outside itself; drawn at `side` pixels) and calls `done` on the
// main thread with it, or with a null icon when there is none or it cannot be loaded within
// `timeLimit`; not at all when `context` is gone. Loaded icons are kept for
// InstalledApplication::icon(), also one that arrives after `timeLimit`. Main thread.
void loadIcon(const InstalledApplication& application, int side, QObject* context, std::function<void(QIcon)> done,
              std::chrono::milliseconds timeLimit = kIconTimeLimit);

// The entry "<id>.desktop" from $XDG_DATA_HOME/applications, then each of
// $XDG_DATA_DIRS/applications (the first file found decides).
std::optional<InstalledApplication> findDesktopEntry(const QString& desktopId);
// The folders desktop entries are read from, in lookup order: $XDG_DATA_HOME/applications, then
// each of $XDG_DATA_DIRS/applications.
QStringList applicationDirectories();
// The desktop-entry id of a file in one of those folders ("<id>.desktop" directly inside it), as
// findDesktopEntry() reads it; none for a file elsewhere, of another name or one that the lookup
// of its id does not reach (hidden by an earlier folder, not an application, Hidden).
std::optional<QString> desktopIdForFile(const QString& path);
// The first installed desktop entry of the identifier's identity.
std::optional<InstalledApplication> findInstalledApplication(const QString& identifier);

// A running application: one process and what its managed windows say about it.
struct RunningApplication {
    ProcessId pid = 0;
    QStringList applicationIds;  // _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE of its windows
    QStringList windowClasses;   // WM_CLASS instance and class names of its windows

    // A window says it is a desktop id of the identity, or its WM_CLASS equals one of the
    // identity's window classes (exactly) or one of its desktop ids (ignoring case).
    bool matches(const AppIdentity& identity) const;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Applications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Applications() override = default;

    // Every process that has managed windows now.
    virtual QList<RunningApplication> runningApplications() const = 0;
    // Those that match the identifier (runningIdentity()).
    QList<RunningApplication> runningApplications(const QString& identifier) const;

    // Every one of its managed windows is minimised (a process without windows is not hidden). A
    // window that is only on another workspace is not minimised, whatever the window manager
    // writes in its ICCCM state.
    virtual bool isHidden(ProcessId pid) const = 0;
    // The process has ended.
    virtual bool isTerminated(ProcessId pid) const = 0;
    // Minimises each of its visible windows and marks it as hidden by us; windows it opens later
    // are hidden and marked too, until unhide().
    virtual void hide(ProcessId pid) = 0;
    // Shows again exactly the windows this run marked as hidden; windows the user minimised stay
    // down. A window keeps its mark until it is seen shown; one that stays minimised is asked
    // again for about a second. unhideFinished() tells how it ended. Focus and stacking come back
    // as they were when the windows were hidden: the window that was active then is active
    // again when it was one of ours, otherwise the window active now keeps the keyboard and
    // stays above the windows shown again.
    virtual void unhide(ProcessId pid) = 0;
    // The same for the windows an earlier run marked and left minimised (a crash, a kill).
    virtual void unhideLeftovers(ProcessId pid) = 0;
    // Forgets what an earlier run hid of the process: its marks go, its windows stay as they are.
    virtual void forgetLeftovers(ProcessId pid) = 0;
    // Processes with a window that an earlier run hid and left minimised (its mark names that
    // run).
    virtual QList<RunningApplication> leftoverApplications() const = 0;

    // From now on, a new window of an application of these identities (a process that has none
    // yet included) is hidden and marked as it appears, before the window manager first shows
    // it where the platform allows; an empty list stops it.
    virtual void setWatched(const QList<AppIdentity>& identities) = 0;

signals:
    // The end of an unhide(), never inside the call on X11: every marked window of the process is
    // shown again (or the process is gone), or some stayed minimised and keep their mark. A hide()
    // of the process before the end calls the show off: nothing is reported for it.
    void unhideFinished(qv::platform::ProcessId pid, bool shown);
    // A process showed its first window, or a window of a watched identity appeared.
    void launched(const qv::platform::RunningApplication& application);
};

}  // namespace qv::platform
