#pragma once

// Desktop pictures read ahead, so that nothing is read between the hot key and the curtain: the
// source (which reads the desktop's settings files, asks its settings service or the X server) is
// asked on a thread of its own at start, whenever the displays, the workspace or one of the
// source's files change, and again after each answer (a change nobody announced is then seen the
// next time). Answers on the main thread come from the last reading when the source has settings
// files (sourceFiles()); a source without them (the root window's pixmap) is read afresh for each
// request, still off the main thread. A display not read yet (or read afresh) is answered once its
// reading ends, or with none after kAnswerLimit.

#include "Platform/DesktopPicture.h"
#include "Platform/Screens.h"
#include "Platform/SystemEvents.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <memory>

namespace qv::platform {

class ReadAheadDesktopPicture final : public QObject, public DesktopPicture {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAnswerLimit{10000};

    // Starts reading at once. `events` may be null.
    ReadAheadDesktopPicture(std::shared_ptr<DesktopPicture> source, std::shared_ptr<Screens> screens,
                            std::shared_ptr<SystemEvents> events = {});
    ~ReadAheadDesktopPicture() override;

    // What the last reading found for the display (none when it has not been read yet).
    std::optional<DesktopPictureInfo> pictureFor(const DisplayInfo& display) override;
    void requestPicture(const DisplayInfo& display, QObject* context,
                        std::function<void(std::optional<DesktopPictureInfo>)> done) override;
    QStringList sourceFiles() const override { return m_source->sourceFiles(); }

    // Reads again (once more after the current reading when one runs).
    void refresh();
    // Readings finished so far.
    int readings() const { return m_readings; }

signals:
    void readingFinished();

private:
    struct Pending {
        QPointer<QObject> context;
        std::function<void(std::optional<DesktopPictureInfo>)> done;
        std::shared_ptr<bool> answered;
        int fromReading = 0;  // the first reading that started after the question
    };
    static QString keyOf(const DisplayInfo& display);
    void finished(int reading, const QHash<QString, std::optional<DesktopPictureInfo>>& found);
    void watchSources();

    std::shared_ptr<DesktopPicture> m_source;
    std::shared_ptr<Screens> m_screens;
    std::shared_ptr<SystemEvents> m_events;
    QThreadPool m_reader;  // one thread: the source is asked by one thread at a time
    QFileSystemWatcher m_watcher;
    QHash<QString, std::optional<DesktopPictureInfo>> m_read;
    QHash<QString, DisplayInfo> m_asked;  // displays asked for that the screens may not list yet
    QHash<QString, QList<Pending>> m_pending;
    bool m_reading = false;
    bool m_again = false;
    int m_readings = 0;
    int m_started = 0;  // readings started so far; each is numbered in turn
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace qv::platform
