#include "QuillvaneModels/SettingsStore.h"

#include "QuillvaneModels/AtomicFile.h"
#include "QuillvaneModels/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {
constexpr QFileDevice::Permissions kFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr qint64 kReadChunk = 1 << 20;

void logReadFailure(const QString& description) {
    qCCritical(lcSettings).noquote() << QStringLiteral("settings.json could not be read: %1").arg(description);
}

void logSaveFailure(const QString& description) {
    qCCritical(lcSettings).noquote() << QStringLiteral("settings.json could not be saved: %1").arg(description);
}

QString errnoText(int code) { return qt_error_string(code); }

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// The file a write of `path` replaces: the final target when `path` is a symbolic link (the
// link stays and its target gets the new bytes), else `path` itself.
QString replacedFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteDir().absoluteFilePath(info.symLinkTarget()) : canonical;
}

// fsync of a folder, so that a rename inside it survives a power loss.
bool syncFolder(const QString& folder, int* code) {
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok) *code = errno;
    ::close(fd);
    return ok;
}

}  // namespace

// Writes `bytes` as `path` so that `path` afterwards holds either its previous bytes or all of
// the new ones: a temporary file in the same folder (mode 0600) is written whole, every write
// checked, synced to disk and closed; only then is it renamed over `path` and the folder synced.
// `beforeReplace` runs once the new bytes are safely on disk, right before the rename; when it
// fails nothing is replaced. On failure the temporary file is removed, `path` is untouched and
// `error` says which step failed and why (the system's error text, never file content).
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error,
                     const std::function<bool(QString*)>& beforeReplace) {
    const QString target = replacedFile(path);
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    QByteArray pattern = nativePath(folder + QStringLiteral("/.") + targetInfo.fileName() + QStringLiteral("-XXXXXX"));

    auto fail = [&](const char* step, int code) {
        if (error) *error = QStringLiteral("%1: %2").arg(QLatin1String(step), errnoText(code));
        return false;
    };

    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) return fail("A temporary file could not be created in the settings folder", errno);
    const QByteArray temporary = pattern;
    auto abandon = [&](const char* step, int code, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary.constData());
        return fail(step, code);
    };

    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return abandon("The file mode could not be set", errno, true);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return abandon("The file could not be written", errno, true);
        }
        if (written == 0) return abandon("The file could not be written", ENOSPC, true);
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0) return abandon("The file could not be flushed to disk", errno, true);
    if (::close(fd) != 0) return abandon("The file could not be closed", errno, false);

    if (beforeReplace) {
        QString reason;
        if (!beforeReplace(&reason)) {
            ::unlink(temporary.constData());
            if (error) *error = reason;
            return false;
        }
    }
    if (::rename(temporary.constData(), nativePath(target).constData()) != 0)
        return abandon("The file could not be put in place", errno, false);

    int code = 0;
    if (!syncFolder(folder, &code))
        qCWarning(lcSettings).noquote()
            << QStringLiteral("%1 was written but its folder could not be synced: %2")
                   .arg(targetInfo.fileName(), errnoText(code));
    return true;
}

namespace {

// Makes `brokenPath` a second name of the file at `path` (its bytes, without copying them), so
// that the file survives being replaced. Needs no free space; falls back to moving the file
// when the file system has no hard links.
bool keepFileAs(const QString& path, const QString& brokenPath, QString* error) {
    const QString source = replacedFile(path);
    const QString linkName = brokenPath + QStringLiteral(".link");
    ::unlink(nativePath(linkName).constData());
    if (::link(nativePath(source).constData(), nativePath(linkName).constData()) == 0) {
        if (::rename(nativePath(linkName).constData(), nativePath(brokenPath).constData()) == 0) return true;
        const int code = errno;
        ::unlink(nativePath(linkName).constData());
        *error = QStringLiteral("The unread file could not be kept as %1: %2")
                     .arg(QFileInfo(brokenPath).fileName(), errnoText(code));
        return false;
    }
    if (::rename(nativePath(source).constData(), nativePath(brokenPath).constData()) == 0) return true;
    *error = QStringLiteral("The unread file could not be kept as %1: %2")
                 .arg(QFileInfo(brokenPath).fileName(), errnoText(errno));
    return false;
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

QString megabytes(qint64 bytes) { return QString::number(bytes / (1024 * 1024)); }
}  // namespace

SettingsStore::SettingsStore(QString directory) : m_directory(std::move(directory)) {}

QString SettingsStore::fileURL() const { return QDir(m_directory).filePath(QStringLiteral("settings.json")); }

QString SettingsStore::brokenFileURL() const {
    return QDir(m_directory).filePath(QStringLiteral("settings.broken.json"));
}

void SettingsStore::keepBrokenCopy(const QByteArray& bytes) const {
    QString error;
    if (writeAtomically(brokenFileURL(), bytes, &error)) {
        m_brokenCopyOwed = false;
        return;
    }
    m_brokenCopyOwed = true;
    qCCritical(lcSettings).noquote()
        << QStringLiteral("settings.broken.json could not be written (%1); settings.json stays as it is until "
                          "it has been kept")
               .arg(error);
}

AppSettings SettingsStore::load() const {
    m_brokenCopyOwed = false;
    const QString path = fileURL();
    const QFileInfo info(path);
    if (!info.exists()) return AppSettings();  // first run
    if (!info.isFile()) {
        // A folder, a pipe, a device: never opened (a pipe would block).
        logReadFailure(QStringLiteral("The settings path is not a regular file."));
        return AppSettings();
    }
    if (info.size() > maximumFileSize) {
        // Far beyond any real settings file: not read (nor copied); moved aside at the next save.
        logReadFailure(QStringLiteral("The file is larger than %1 MB (%2 bytes) and is not read.")
                           .arg(megabytes(maximumFileSize))
                           .arg(info.size()));
        return AppSettings();
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logReadFailure(QStringLiteral("The file cannot be opened: %1").arg(file.errorString()));
        return AppSettings();
    }
    // Read in chunks up to the limit, whatever size the file claimed a moment ago.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min(info.size(), maximumFileSize) + kReadChunk));
    bool tooLarge = false;
    while (true) {
        const qsizetype before = bytes.size();
        bytes.resize(before + kReadChunk);
        const qint64 got = file.read(bytes.data() + before, kReadChunk);
        bytes.resize(before + std::max<qint64>(got, 0));
        if (got <= 0) break;
        if (bytes.size() > maximumFileSize) {
            tooLarge = true;
            break;
        }
    }
    if (tooLarge) {
        logReadFailure(QStringLiteral("The file is larger than %1 MB and is not read.").arg(megabytes(maximumFileSize)));
        return AppSettings();
    }
    if (file.error() != QFileDevice::NoError) {
        logReadFailure(QStringLiteral("The file cannot be read whole: %1").arg(file.errorString()));
        keepBrokenCopy(bytes);  // whatever could be read
        return AppSettings();
    }
    file.close();

    auto value = json::parse(bytes);
    if (!value) {
        logReadFailure(value.error().message());
        keepBrokenCopy(bytes);
        return AppSettings();
    }
    json::Replacements replaced = json::duplicateKeys(bytes);  // the parser kept the last of each
    auto decoded = AppSettings::decode(value.value(), &replaced);
    if (!decoded) {
        logReadFailure(decoded.error().message());
        keepBrokenCopy(bytes);
        return AppSettings();
    }
    if (!replaced.empty()) {
        // Readable, but some values had to be dropped or replaced: keep the original so nothing
        // the user wrote is lost when the repaired settings are saved.
        QString description = replaced.front().message();
        if (replaced.size() > 1)
            description += QStringLiteral(" (and %1 more values replaced)").arg(replaced.size() - 1);
        logReadFailure(description);
        keepBrokenCopy(bytes);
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

    // A settings path that exists but cannot be read (or is too large to be read) is moved
    // aside, never overwritten.
    const QString path = fileURL();
    const QFileInfo info(path);
    if (info.exists()) {
        const bool readable =
            info.isFile() && info.size() <= maximumFileSize && QFile(path).open(QIODevice::ReadOnly);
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

    // A file whose broken copy could not be written at load is kept as that copy before the
    // new settings replace it.
    std::function<bool(QString*)> keepUnreadFile;
    if (m_brokenCopyOwed) {
        keepUnreadFile = [&](QString* error) {
            if (!QFileInfo(path).isFile()) return true;  // gone meanwhile: nothing to keep
            if (!keepFileAs(path, brokenFileURL(), error)) return false;
            qCWarning(lcSettings).noquote()
                << QStringLiteral("settings.json was kept as settings.broken.json before saving");
            return true;
        };
    }

    QString error;
    if (!writeAtomically(path, bytes, &error, keepUnreadFile)) {
        logSaveFailure(error);
        return;
    }
    m_brokenCopyOwed = false;
}

}  // namespace qv
