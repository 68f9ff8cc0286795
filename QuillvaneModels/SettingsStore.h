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
//    destroyed.
// Saves are atomic (a reader sees the old or the new file whole); the file is created with mode
// 0600 and missing folders with 0700. Log lines never contain file content.

#include "QuillvaneModels/AppSettings.h"

#include <QString>

namespace qv {

class SettingsStore {
public:
    explicit SettingsStore(QString directory);  // touches nothing on disk

    const QString& directory() const { return m_directory; }
    QString fileURL() const;        // <directory>/settings.json
    QString brokenFileURL() const;  // <directory>/settings.broken.json

    AppSettings load() const;
    void save(const AppSettings& settings) const;

private:
    QString m_directory;
};

}  // namespace qv
