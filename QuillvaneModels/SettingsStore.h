#pragma once

// Keeps the one settings file, "settings.json", in a given folder (the application passes the
// XDG config folder, ~/.config/Quillvane). Never fails towards its caller:
//  - no file: the defaults, nothing logged, nothing created;
//  - a file that cannot be decoded, or whose values had to be partly replaced: its bytes are
//    kept as "settings.broken.json" (only the latest), the read message is logged, and the
//    defaults (or the repaired values) come back; the file itself is left as it is;
//  - a file that exists but cannot be read (permissions, not a regular file): logged, and a
//    broken copy is made when any of it can be read; the next save moves it aside to
//    "settings.unreadable.json" (or "settings.unreadable-N.json") before writing, so nothing is
//    destroyed;
//  - a file larger than maximumFileSize: not read, logged, the defaults come back, and the next
//    save moves it aside like an unreadable file;
//  - a key that appears twice in one object (at any depth): the parser keeps the last value, so
//    the file counts as partly replaced (broken copy and one log line naming the key path).
// Saves cannot corrupt: the new bytes go to a temporary file that is written whole, checked,
// synced and only then renamed over the old one (the folder is synced after). Any failure leaves
// the previous file byte-identical and logs the cause. The broken copy is written the same way;
// when it cannot be written (a full disk), the next save first keeps the unread file as the
// broken copy (a second name for the same bytes, which needs no space) and only then replaces
// it. Files are created with mode 0600 and missing folders with 0700. Log lines never contain
// file content.

#include "QuillvaneModels/AppSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace qv {

class SettingsStore {
public:
    explicit SettingsStore(QString directory);  // touches nothing on disk

    const QString& directory() const { return m_directory; }
    QString fileURL() const;        // <directory>/settings.json
    QString brokenFileURL() const;  // <directory>/settings.broken.json

    // Far above any real file (200 notes of 4 KB are under 1 MB); loading never holds more than
    // about twice this in memory.
    static constexpr qint64 maximumFileSize = qint64(64) * 1024 * 1024;

    AppSettings load() const;
    // True once the file holds `settings`; a failure is logged and leaves the file as it was.
    bool save(const AppSettings& settings) const;

    // Why the folder is not used, when it is not: the folder, or one above it in the home folder,
    // belongs to someone else or others may change it, or one of the store's files is a symbolic
    // link or not the user's alone (files::untrustedPlace). Then load() gives the defaults and
    // save() writes nothing; both say why in the log (once). Checked again at every load and save.
    std::optional<QString> refusal() const;

    // Notes whose body was longer than GhostNoteDocument::maximumBodyLength at the last load:
    // each was cut to that length after its whole body had been written to `keptFile` beside the
    // settings ("note-<id>.md", mode 0600), or, when that could not be written, after the
    // settings file itself had been kept as settings.broken.json (then `keptFile` names that).
    struct CappedNote {
        QUuid id;
        QString title;
        QString keptFile;
    };
    const QList<CappedNote>& cappedNotes() const { return m_capped; }

private:
    void keepBrokenCopy(const QByteArray& bytes) const;

    QString m_directory;
    // The last load could not write the broken copy of settings.json: the next save keeps the
    // file as that copy before replacing it.
    mutable bool m_brokenCopyOwed = false;
    void capNotes(AppSettings& settings, const QByteArray& bytes) const;
    mutable QList<CappedNote> m_capped;
    mutable QString m_refusalLogged;  // the refusal last logged, so each is said once
    bool refused() const;
};

}  // namespace qv
