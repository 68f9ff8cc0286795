#pragma once

// The one way this program replaces a file it keeps (settings.json, the user defaults with the
// hidden-apps ledger): the new bytes go to a temporary file in the same folder (mode 0600) that
// is written whole, every write checked, synced to disk and closed; only then is it renamed over
// `path` and the folder synced. So `path` holds either its previous bytes or all of the new ones,
// also after a full disk or a crash at any moment. (QSaveFile in Qt 6.4 can report a truncated
// write as success.) Defined in SettingsStore.cpp.

#include <QByteArray>
#include <QString>

#include <functional>

namespace qv {

// `beforeReplace` runs once the new bytes are safely on disk, right before the rename; when it
// fails nothing is replaced. A symbolic link at `path` stays and its target gets the new bytes.
// On failure the temporary file is removed, `path` is untouched and `error` says which step
// failed and why (the system's error text, never file content).
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                     const std::function<bool(QString*)>& beforeReplace = {});

}  // namespace qv
