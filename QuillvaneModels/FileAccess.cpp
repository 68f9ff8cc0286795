#include "QuillvaneModels/FileAccess.h"

#include "QuillvaneModels/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::files {

namespace {

constexpr QFileDevice::Permissions kFolderMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

QString errnoText(int code) { return qt_error_string(code); }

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

ReadResult readRegularFile(const QString& path, qint64 maxBytes) {
    ReadResult result;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; a regular file ignores the flag.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        result.status = errno == ENOENT || errno == ENOTDIR ? ReadResult::Status::missing : ReadResult::Status::failed;
        if (errno == ENXIO) result.status = ReadResult::Status::notRegular;  // a socket or a FIFO without reader
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = ReadResult::Status::notRegular;
        return result;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        result.status = ReadResult::Status::tooLarge;
        return result;
    }
    // Read up to one byte past the limit, whatever size the file claimed a moment ago.
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(st.st_size, maxBytes) + 1));
    qsizetype have = 0;
    while (true) {
        if (have == bytes.size()) {
            if (have > maxBytes) break;
            bytes.resize(qsizetype(std::min<qint64>(qint64(have) * 2 + 4096, maxBytes + 1)));
        }
        const ssize_t got = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (got == 0) break;
        have += got;
    }
    ::close(fd);
    if (have > maxBytes) {
        result.status = ReadResult::Status::tooLarge;
        return result;
    }
    bytes.resize(have);
    result.bytes = std::move(bytes);
    result.status = ReadResult::Status::ok;
    return result;
}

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

QString stamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(qulonglong(st.st_dev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec));
}

std::optional<QString> unsafeFolder(const QString& folder, const QString& homeFolder) {
    // The nearest folder that exists, as it really is.
    QString existing = QDir::cleanPath(QDir(folder).absolutePath());
    QString real = QFileInfo(existing).canonicalFilePath();
    // (A file in the way of a folder is no trust question: making the folder fails later anyway.)
    while ((real.isEmpty() || !QFileInfo(real).isDir()) && existing != QLatin1String("/")) {
        existing = QFileInfo(existing).path();
        real = QFileInfo(existing).canonicalFilePath();
    }
    if (real.isEmpty()) return existing;
    const QString home = QFileInfo(homeFolder.isEmpty() ? QDir::homePath() : homeFolder).canonicalFilePath();
    const bool insideHome = !home.isEmpty() && (real == home || real.startsWith(home + QLatin1Char('/')));
    QString path = real;
    while (true) {
        struct stat st {};
        if (::stat(nativePath(path).constData(), &st) != 0) return path;
        const bool ours = st.st_uid == ::getuid();
        const bool systemFolder = !insideHome && path != real && st.st_uid == 0;
        const bool othersCannotWrite = !(st.st_mode & (S_IWGRP | S_IWOTH));
        const bool writableOk = othersCannotWrite || (systemFolder && (st.st_mode & S_ISVTX));
        if (!S_ISDIR(st.st_mode) || !(ours || systemFolder) || !writableOk) return path;
        if (path == home || path == QLatin1String("/")) return std::nullopt;
        path = QFileInfo(path).path();
    }
}

std::optional<QString> unsafeEntry(const QString& folder, const QString& name) {
    struct stat st {};
    if (::lstat(nativePath(QDir(folder).filePath(name)).constData(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a symbolic link").arg(name);
    if (st.st_uid != ::getuid()) return QStringLiteral("%1 belongs to another user").arg(name);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("%1 can be changed by others").arg(name);
    return std::nullopt;
}

std::optional<QString> untrustedPlace(const QString& folder, const QStringList& names) {
    if (const auto unsafe = unsafeFolder(folder))
        return QStringLiteral("the folder %1 is not yours alone (another user owns it or may change it)").arg(*unsafe);
    for (const QString& name : names)
        if (const auto entry = unsafeEntry(folder, name)) return *entry;
    return std::nullopt;
}

bool makePrivateFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir()) return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makePrivateFolder(parent)) return false;
    if (QDir().mkdir(absolute, kFolderMode)) return true;
    return QFileInfo(absolute).isDir();  // made meanwhile by someone else
}

QStringList removeLeftoverTemporaries(const QString& folder, const QRegularExpression& fileName) {
    QStringList removed;
    DIR* dir = ::opendir(nativePath(folder).constData());
    if (!dir) return removed;
    const int dfd = ::dirfd(dir);
    // "." + name + "-" + six characters of mkostemp's alphabet.
    static const QRegularExpression temporary(QStringLiteral("^\\.(.+)-[A-Za-z0-9]{6}$"));
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const auto m = temporary.match(name);
        if (!m.hasMatch()) continue;
        const auto target = fileName.match(m.captured(1));
        if (!target.hasMatch() || target.capturedLength() != m.captured(1).size()) continue;
        struct stat st {};
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (::unlinkat(dfd, entry->d_name, 0) == 0) removed.append(name);
    }
    ::closedir(dir);
    std::sort(removed.begin(), removed.end());
    return removed;
}

bool refusedOnce(const std::optional<QString>& why, QString& logged, const std::function<void(const QString&)>& log) {
    if (!why) {
        logged.clear();
        return false;
    }
    if (*why != logged) {
        logged = *why;
        log(*why);
    }
    return true;
}

}  // namespace qv::files
