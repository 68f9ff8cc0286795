#include "Platform/X11/X11Sound.h"

#include "Platform/Environment.h"
#include "QuillvaneModels/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <unistd.h>

#include <canberra.h>

namespace qv::platform {
namespace {

Q_LOGGING_CATEGORY(lcSound, "sound")

class CanberraSound final : public Sound {
public:
    ~CanberraSound() override {
        if (m_context) ca_context_destroy(m_context);
    }

    void play(const QString& name) override {
        const QString file = fileFor(name);
        if (file.isEmpty()) return;
        if (!m_context && !m_failed) {
            if (ca_context_create(&m_context) != CA_SUCCESS) {
                m_context = nullptr;
                m_failed = true;
                qCInfo(lcSound) << "no sound context; sounds stay silent";
                return;
            }
            ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Quillvane", CA_PROP_APPLICATION_ID,
                                    "app.quillvane.Quillvane", nullptr);
        }
        if (!m_context) return;
        // Asynchronous; an error (no server) is only logged once.
        const int rc = ca_context_play(m_context, 0, CA_PROP_MEDIA_FILENAME, QFile::encodeName(file).constData(),
                                       CA_PROP_EVENT_ID, name.toUtf8().constData(), CA_PROP_CANBERRA_CACHE_CONTROL,
                                       "volatile", nullptr);
        if (rc != CA_SUCCESS && !m_reported) {
            m_reported = true;
            qCInfo(lcSound) << "sound not played:" << ca_strerror(rc);
        }
    }

private:
    // The sound server reads a real file: the shipped sound is copied out, when it first plays,
    // into one fixed folder of the user's private runtime folder, reused by every run (so no run
    // leaves a folder behind), and replaced atomically there.
    QString fileFor(const QString& name) {
        const auto it = m_files.constFind(name);
        if (it != m_files.constEnd()) return *it;
        QString out;
        const QString resource = soundResource(name);
        const QString runtime = privateRuntimeDirectory();
        if (!resource.isEmpty() && !runtime.isEmpty()) {
            const QString folder = runtime + QStringLiteral("/app.quillvane.Quillvane.sounds");
            QFile in(resource);
            QString error;
            if (files::makePrivateFolder(folder) && isPrivateFolder(folder) && in.open(QIODevice::ReadOnly) &&
                files::writeAtomically(folder + QLatin1Char('/') + name + QStringLiteral(".wav"), in.readAll(), &error))
                out = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
        }
        m_files.insert(name, out);
        return out;
    }

    ca_context* m_context = nullptr;
    bool m_failed = false;
    bool m_reported = false;
    QHash<QString, QString> m_files;
};

}  // namespace

std::unique_ptr<Sound> makeCanberraSound() { return std::make_unique<CanberraSound>(); }

}  // namespace qv::platform
