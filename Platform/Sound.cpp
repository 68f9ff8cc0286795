#include "Platform/Sound.h"

#include <QFile>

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

}  // namespace qv::platform
