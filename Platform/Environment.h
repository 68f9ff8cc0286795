#pragma once

// Where the user's files live and which languages the user prefers.

#include <QString>
#include <QStringList>

namespace qv::platform {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString xdgConfigHome();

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
