#include "Platform/Environment.h"

#include "QuillvaneModels/L10n.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

QString xdgConfigHome() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules say a relative path is invalid and must be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base);
}

bool isPrivateFolder(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

QString privateRuntimeDirectory() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(xdg)) return xdg;
    const QString qt = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivateFolder(qt)) return qt;
    // Qt can hand back an unsuitable XDG_RUNTIME_DIR as it is: its own fallback, made here.
    const QString fallback = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(fallback);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode) && isPrivateFolder(fallback)) return fallback;
    return {};
}

QString SystemEnvironment::settingsDirectory() const {
    return xdgConfigHome() + QStringLiteral("/Quillvane");
}

QStringList SystemEnvironment::preferredLanguages() const {
    // The parsing lives with the localisation, which needs it before any platform exists.
    return CoreL10n::preferredLanguagesFromEnvironment();
}

}  // namespace qv::platform
