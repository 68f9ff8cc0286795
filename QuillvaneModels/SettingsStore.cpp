#include "QuillvaneModels/SettingsStore.h"

#include "QuillvaneModels/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qv {

namespace {
constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

void logReadFailure(const QString& description) {
    qCCritical(lcSettings).noquote() << QStringLiteral("settings.json could not be read: %1").arg(description);
}

void logSaveFailure(const QString& description) {
    qCCritical(lcSettings).noquote() << QStringLiteral("settings.json could not be saved: %1").arg(description);
}

// Writes `bytes` as `path` atomically with mode 0600; false on any failure.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    file.setPermissions(kFileMode);
    if (file.write(bytes) != bytes.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

// Replaces the broken copy with `bytes`; failures are ignored (the defaults come back anyway).
void keepBrokenCopy(const QString& brokenPath, const QByteArray& bytes) {
    QFile::remove(brokenPath);
    writeAtomically(brokenPath, bytes, nullptr);
}

// Creates `path` and its missing parents, each new folder with mode 0700.
bool makeFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir()) return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeFolder(parent)) return false;
    if (QDir().mkdir(absolute, kFolderMode)) return true;
    return QFileInfo(absolute).isDir();  // made meanwhile by someone else
}

// A free name "settings.unreadable.json", "settings.unreadable-2.json", ... in `dir`.
QString unreadableAsideName(const QDir& dir) {
    QString name = QStringLiteral("settings.unreadable.json");
    for (int n = 2; QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink(); ++n)
        name = QStringLiteral("settings.unreadable-%1.json").arg(n);
    return dir.filePath(name);
}
}  // namespace

SettingsStore::SettingsStore(QString directory) : m_directory(std::move(directory)) {}

QString SettingsStore::fileURL() const { return QDir(m_directory).filePath(QStringLiteral("settings.json")); }

QString SettingsStore::brokenFileURL() const {
    return QDir(m_directory).filePath(QStringLiteral("settings.broken.json"));
}

AppSettings SettingsStore::load() const {
    const QString path = fileURL();
    const QFileInfo info(path);
    if (!info.exists()) return AppSettings();  // first run
    if (!info.isFile()) {
        // A folder, a pipe, a device: never opened (a pipe would block).
        logReadFailure(QStringLiteral("The settings path is not a regular file."));
        return AppSettings();
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logReadFailure(QStringLiteral("The file cannot be opened: %1").arg(file.errorString()));
        return AppSettings();
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        logReadFailure(QStringLiteral("The file cannot be read whole: %1").arg(file.errorString()));
        keepBrokenCopy(brokenFileURL(), bytes);  // whatever could be read
        return AppSettings();
    }
    file.close();

    auto value = json::parse(bytes);
    if (!value) {
        logReadFailure(value.error().message());
        keepBrokenCopy(brokenFileURL(), bytes);
        return AppSettings();
    }
    json::Replacements replaced;
    auto decoded = AppSettings::decode(value.value(), &replaced);
    if (!decoded) {
        logReadFailure(decoded.error().message());
        keepBrokenCopy(brokenFileURL(), bytes);
        return AppSettings();
    }
    if (!replaced.empty()) {
        // Readable, but some values had to be dropped or replaced: keep the original so nothing
        // the user wrote is lost when the repaired settings are saved.
        QString description = replaced.front().message();
        if (replaced.size() > 1)
            description += QStringLiteral(" (and %1 more values replaced)").arg(replaced.size() - 1);
        logReadFailure(description);
        keepBrokenCopy(brokenFileURL(), bytes);
    }
    AppSettings settings = std::move(decoded).value();
    settings.normalize();
    return settings;
}

void SettingsStore::save(const AppSettings& settings) const {
    if (!makeFolder(m_directory)) {
        logSaveFailure(QStringLiteral("The settings folder cannot be created."));
        return;
    }
    auto object = settings.encode();
    if (!object) {
        logSaveFailure(object.error().message());
        return;
    }
    const QByteArray bytes = json::write(object.value());

    // A settings path that exists but cannot be read is moved aside, never overwritten.
    const QString path = fileURL();
    const QFileInfo info(path);
    if (info.exists()) {
        const bool readable = info.isFile() && QFile(path).open(QIODevice::ReadOnly);
        if (!readable) {
            const QString aside = unreadableAsideName(QDir(m_directory));
            if (!QFile::rename(path, aside) && !QDir().rename(path, aside)) {
                logSaveFailure(QStringLiteral("The existing settings path cannot be read and cannot be moved aside."));
                return;
            }
            qCWarning(lcSettings).noquote()
                << QStringLiteral("settings.json could not be read; it was moved aside as %1")
                       .arg(QFileInfo(aside).fileName());
        }
    }

    QString error;
    if (!writeAtomically(path, bytes, &error)) logSaveFailure(error);
}

}  // namespace qv
