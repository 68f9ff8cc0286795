#include "Platform/Sound.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>

static void initSounds() { Q_INIT_RESOURCE(sounds); }

namespace qv::platform {

QString soundResource(const QString& name) {
    static const bool loaded = (initSounds(), true);
    (void)loaded;
    // Names are fixed by the product, never taken from outside; still only plain words map.
    for (const QChar c : name)
        if (!c.isLetterOrNumber()) return {};
    const QString path = QStringLiteral(":/sounds/%1.wav").arg(name);
    return name.isEmpty() || !QFile::exists(path) ? QString() : path;
}

int removeOldSoundFolders(const QString& tempFolder) {
    // Earlier runs copied the sounds into "Quillvane-XXXXXX" in the temporary folder and did not
    // always remove it: only such folders of this user that hold nothing but .wav files go.
    int removed = 0;
    const QDir temp(tempFolder);
    static const QRegularExpression name(QStringLiteral("^Quillvane-[A-Za-z0-9]{6}$"));
    for (const QFileInfo& dir : temp.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!name.match(dir.fileName()).hasMatch() || dir.isSymLink() || dir.ownerId() != ::getuid()) continue;
        const QFileInfoList entries = QDir(dir.filePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        const bool onlySounds = std::all_of(entries.begin(), entries.end(), [](const QFileInfo& e) {
            return !e.isSymLink() && e.isFile() && e.suffix() == QLatin1String("wav");
        });
        if (!onlySounds) continue;
        for (const QFileInfo& e : entries) QFile::remove(e.filePath());
        if (QDir(temp).rmdir(dir.fileName())) ++removed;
    }
    return removed;
}

}  // namespace qv::platform
