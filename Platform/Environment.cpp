#include "Platform/Environment.h"

#include "QuillvaneModels/L10n.h"

#include <QDir>

namespace qv::platform {

QString xdgConfigHome() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules say a relative path is invalid and must be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base);
}

QString SystemEnvironment::settingsDirectory() const {
    return xdgConfigHome() + QStringLiteral("/Quillvane");
}

QStringList SystemEnvironment::preferredLanguages() const {
    // The parsing lives with the localisation, which needs it before any platform exists.
    return CoreL10n::preferredLanguagesFromEnvironment();
}

}  // namespace qv::platform
