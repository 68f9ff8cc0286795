#pragma once

// Reading and writing files without letting the file decide what happens.
//
// Reading: only a regular file is read (a FIFO, a device or a folder is never waited on: the
// file is opened without blocking and examined after opening), and never more than a given
// number of bytes, whatever size the file claims.
//
// Writing: the new bytes go to a temporary file in the same folder (created with mode 0600),
// written whole, synced, and only then renamed over the old file, so a reader sees either the old
// or the new bytes. A run killed in between can leave the temporary file ("." + name + "-" and
// six characters); removeLeftoverTemporaries() clears those at the next start.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv::files {

struct ReadResult {
    enum class Status {
        ok,          // `bytes` holds the whole file
        missing,     // nothing at the path
        notRegular,  // a folder, a FIFO, a socket or a device: not opened for reading
        tooLarge,    // more than the limit (by its size, or by what reading found)
        failed,      // could not be opened or read (permissions, I/O error)
    };
    Status status = Status::failed;
    QByteArray bytes;
    int error = 0;  // errno of a failed open or read
    bool ok() const { return status == Status::ok; }
};

// Reads the regular file at `path` (a symbolic link counts by its target) when it holds at most
// `maxBytes` bytes. Any thread; it never blocks on a FIFO.
ReadResult readRegularFile(const QString& path, qint64 maxBytes);

// Writes `bytes` as `path` atomically (see above). `beforeReplace` runs once the new bytes are on
// disk, right before the rename; when it fails nothing is replaced. A symbolic link at `path`
// stays and its target gets the new bytes. On failure `path` is untouched and `error` says which
// step failed and why (the system's error text, never file content).
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error,
                     const std::function<bool(QString*)>& beforeReplace = {});

// The file at `path` as it is now (device, inode, size, modification time) as one comparable
// string; empty when nothing is there. A file replaced or rewritten gets another stamp.
QString stamp(const QString& path);

// Creates `path` and its missing parents, each new folder with mode 0700.
bool makePrivateFolder(const QString& path);

// Removes the temporary files that an interrupted writeAtomically() left in `folder` for a file
// whose name matches `fileName` entirely (regular files of this user only). Returns the names
// removed.
QStringList removeLeftoverTemporaries(const QString& folder, const QRegularExpression& fileName);

// The first folder that someone other than this user could change, from `folder` (followed
// through symbolic links to where it really is; a folder not made yet is judged by the nearest
// one that is) up to the user's home folder (`homeFolder`, empty: the home of the process): one
// that is not this user's, or that group or others may write. Outside the home folder the
// system's folders count too: root's, and root's shared folders with the sticky bit (/tmp), where
// no one else can rename or remove our entries. Nothing when every folder is the user's alone.
std::optional<QString> unsafeFolder(const QString& folder, const QString& homeFolder = {});

// Why the entry `name` in `folder` cannot be trusted, when it cannot: a symbolic link (never
// followed), or a file of another user, or one that group or others may write. Nothing when the
// entry is missing or is a file of this user alone.
std::optional<QString> unsafeEntry(const QString& folder, const QString& name);

// Why the files `names` of `folder` are neither read nor written: the folder (or one above it)
// fails unsafeFolder(), or one of the files fails unsafeEntry(). Nothing when all may be used.
std::optional<QString> untrustedPlace(const QString& folder, const QStringList& names);

// Whether `why` refuses a place, telling `log` once per new reason (`logged` keeps the last one
// told; it is cleared once the place may be used again).
bool refusedOnce(const std::optional<QString>& why, QString& logged, const std::function<void(const QString&)>& log);

}  // namespace qv::files
