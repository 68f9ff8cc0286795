#include "QuillvaneModels/SettingsStore.h"

#include "QuillvaneModels/FileAccess.h"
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
using files::writeAtomically;
constexpr qint64 kReadChunk = 1 << 20;

void logReadFailure(const QString& description) {
    qCCritical(lcSettings).noquote() << QStringLiteral("settings.json could not be read: %1").arg(logSafe(description));
}

void logSaveFailure(const QString& description) {
    qCCritical(lcSettings).noquote() << QStringLiteral("settings.json could not be saved: %1").arg(logSafe(description));
}

QString errnoText(int code) { return qt_error_string(code); }

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// Makes `brokenPath` a second name of the file at `path` (its bytes, without copying them), so
// that the file survives being replaced. Needs no free space; falls back to moving the file
// when the file system has no hard links.
bool keepFileAs(const QString& path, const QString& brokenPath, QString* error) {
    const QFileInfo info(path);
    const QString source = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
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

std::optional<QString> SettingsStore::refusal() const {
    return files::untrustedPlace(m_directory, {QStringLiteral("settings.json"), QStringLiteral("settings.broken.json")});
}

bool SettingsStore::refused() const {
    return files::refusedOnce(refusal(), m_refusalLogged, [](const QString& why) {
        qCCritical(lcSettings).noquote()
            << QStringLiteral("the settings folder is not used: %1; Quillvane runs on the default settings and "
                              "writes nothing there")
                   .arg(logSafe(why));
    });
}

AppSettings SettingsStore::load() const {
    m_brokenCopyOwed = false;
    m_capped.clear();
    if (refused()) return AppSettings();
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
    capNotes(settings, bytes);
    return settings;
}

void SettingsStore::capNotes(AppSettings& settings, const QByteArray& bytes) const {
    for (GhostNoteDocument& note : settings.notes) {
        if (note.markdownBody.size() <= GhostNoteDocument::maximumBodyLength) continue;
        // The whole text first, under a name no earlier file has.
        const QDir dir(m_directory);
        const QString base = QStringLiteral("note-%1").arg(note.id.toString(QUuid::WithoutBraces));
        QString kept = dir.filePath(base + QStringLiteral(".md"));
        for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
            kept = dir.filePath(QStringLiteral("%1-%2.md").arg(base).arg(n));
        QString error;
        if (!writeAtomically(kept, note.markdownBody.toUtf8(), &error)) {
            logReadFailure(QStringLiteral("The whole text of a long note could not be kept beside the settings (%1); the "
                                          "settings file is kept as settings.broken.json instead.")
                               .arg(error));
            keepBrokenCopy(bytes);
            kept = brokenFileURL();
        }
        qCWarning(lcSettings).noquote()
            << QStringLiteral("a note of %1 characters was cut to %2; its whole text is kept in %3")
                   .arg(note.markdownBody.size())
                   .arg(GhostNoteDocument::maximumBodyLength)
                   .arg(logSafe(QFileInfo(kept).fileName()));
        note.markdownBody = GhostNoteDocument::cutBody(note.markdownBody);
        m_capped.append(CappedNote{note.id, note.title, kept});
    }
}

bool SettingsStore::save(const AppSettings& settings) const {
    if (refused()) return false;
    if (!files::makePrivateFolder(m_directory)) {
        logSaveFailure(QStringLiteral("The settings folder cannot be created."));
        return false;
    }
    auto object = settings.encode();
    if (!object) {
        logSaveFailure(object.error().message());
        return false;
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
                return false;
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
        return false;
    }
    m_brokenCopyOwed = false;
    return true;
}

}  // namespace qv
