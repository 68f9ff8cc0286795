#pragma once

// Where the user's files live and which languages the user prefers.

#include <QString>
#include <QStringList>

namespace qv::platform {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString xdgConfigHome();

// Whether `path` is an absolute path of a folder owned by this user with mode 0700.
bool isPrivateFolder(const QString& path);
// The user's runtime folder for sockets and short-lived files: $XDG_RUNTIME_DIR when it passes
// isPrivateFolder(); else Qt's runtime folder, else <temp>/runtime-<uid> (made with mode 0700),
// each under the same test; empty when none passes. A shared folder (1777) is never used:
// another user could put things there under our names first.
QString privateRuntimeDirectory();

class Environment {
public:
    virtual ~Environment() = default;
    // The folder of the settings file: $XDG_CONFIG_HOME/Quillvane, else ~/.config/Quillvane.
    virtual QString settingsDirectory() const = 0;
    // The user's preferred languages, most preferred first, as BCP 47 tags ("zh-Hans-CN", "en-US").
    virtual QStringList preferredLanguages() const = 0;
};

// Reads the process environment (XDG variables, LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
class SystemEnvironment final : public Environment {
public:
    QString settingsDirectory() const override;
    QStringList preferredLanguages() const override;
};
}  // namespace qv::platform
