#include "Platform/ReadAheadDesktopPicture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace qv::platform {

ReadAheadDesktopPicture::ReadAheadDesktopPicture(std::shared_ptr<DesktopPicture> source,
                                                 std::shared_ptr<Screens> screens,
                                                 std::shared_ptr<SystemEvents> events)
    : m_source(std::move(source)), m_screens(std::move(screens)), m_events(std::move(events)) {
    m_reader.setMaxThreadCount(1);
    m_reader.setExpiryTimeout(-1);
    if (m_screens) connect(m_screens.get(), &Screens::changed, this, &ReadAheadDesktopPicture::refresh);
    if (m_events) connect(m_events.get(), &SystemEvents::workspaceChanged, this, &ReadAheadDesktopPicture::refresh);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ReadAheadDesktopPicture::refresh);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ReadAheadDesktopPicture::refresh);
    watchSources();
    refresh();
}

ReadAheadDesktopPicture::~ReadAheadDesktopPicture() {
    *m_alive = false;
    m_reader.clear();
    m_reader.waitForDone();
}

QString ReadAheadDesktopPicture::keyOf(const DisplayInfo& d) {
    return QStringLiteral("%1|%2|%3|%4x%5@%6")
        .arg(d.id)
        .arg(d.name)
        .arg(d.isPrimary ? 1 : 0)
        .arg(d.frame.size.width)
        .arg(d.frame.size.height)
        .arg(d.backingScale);
}

void ReadAheadDesktopPicture::watchSources() {
    // A settings file is often replaced (written beside and renamed): its folder is watched too,
    // and the file watched again after each change.
    for (const QString& file : m_source->sourceFiles()) {
        const QString folder = QFileInfo(file).absolutePath();
        if (QFileInfo(folder).isDir() && !m_watcher.directories().contains(folder)) m_watcher.addPath(folder);
        if (QFileInfo(file).exists() && !m_watcher.files().contains(file)) m_watcher.addPath(file);
    }
}

void ReadAheadDesktopPicture::refresh() {
    if (m_reading) {
        m_again = true;
        return;
    }
    m_reading = true;
    m_again = false;
    const int reading = ++m_started;
    watchSources();
    QList<DisplayInfo> displays = m_screens ? m_screens->displays() : QList<DisplayInfo>{};
    for (const DisplayInfo& d : std::as_const(m_asked)) {
        const QString key = keyOf(d);
        if (std::none_of(displays.cbegin(), displays.cend(), [&](const DisplayInfo& e) { return keyOf(e) == key; }))
            displays.append(d);
    }
    m_asked.clear();
    std::shared_ptr<DesktopPicture> source = m_source;
    std::weak_ptr<bool> alive = m_alive;
    QPointer<ReadAheadDesktopPicture> self(this);
    m_reader.start([source, displays, alive, self, reading] {
        QHash<QString, std::optional<DesktopPictureInfo>> found;
        for (const DisplayInfo& d : displays) {
            if (alive.expired()) return;
            found.insert(keyOf(d), source->pictureFor(d));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, found, reading] {
                if (self) self->finished(reading, found);
            },
            Qt::QueuedConnection);
    });
}

void ReadAheadDesktopPicture::finished(int reading, const QHash<QString, std::optional<DesktopPictureInfo>>& found) {
    m_reading = false;
    ++m_readings;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        m_read.insert(it.key(), it.value());
        // A question asked while this reading ran waits for the next one: what this one found
        // may predate what the question is about (a picture set just before it).
        QList<Pending> waiting;
        for (const Pending& p : m_pending.take(it.key())) {
            if (*p.answered || !p.context) continue;
            if (p.fromReading > reading) {
                waiting.append(p);
                continue;
            }
            *p.answered = true;
            p.done(it.value());
        }
        if (!waiting.isEmpty()) m_pending.insert(it.key(), waiting);
    }
    emit readingFinished();
    if (m_again || !m_asked.isEmpty()) refresh();
}

std::optional<DesktopPictureInfo> ReadAheadDesktopPicture::pictureFor(const DisplayInfo& display) {
    const QString key = keyOf(display);
    if (const auto it = m_read.constFind(key); it != m_read.cend()) return *it;
    m_asked.insert(key, display);
    refresh();
    return std::nullopt;
}

void ReadAheadDesktopPicture::requestPicture(const DisplayInfo& display, QObject* context,
                                             std::function<void(std::optional<DesktopPictureInfo>)> done) {
    if (!context) return;
    const QString key = keyOf(display);
    // A source whose changes show in files answers from the last reading; one without (the root
    // window's pixmap, which any wallpaper setter replaces without a word) is read afresh, still
    // off this thread.
    const bool watched = !m_source->sourceFiles().isEmpty();
    if (const auto it = m_read.constFind(key); watched && it != m_read.cend()) {
        std::optional<DesktopPictureInfo> info = *it;
        QMetaObject::invokeMethod(
            context, [done = std::move(done), info = std::move(info)] { done(info); }, Qt::QueuedConnection);
        refresh();  // so that a change nobody announced is seen the next time
        return;
    }
    auto answered = std::make_shared<bool>(false);
    m_pending[key].append(Pending{QPointer<QObject>(context), done, answered, m_started + 1});
    QTimer::singleShot(kAnswerLimit, context, [answered, done] {
        if (*answered) return;
        *answered = true;
        done(std::nullopt);
    });
    m_asked.insert(key, display);
    refresh();
}

}  // namespace qv::platform
