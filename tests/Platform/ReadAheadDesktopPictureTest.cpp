// Desktop pictures read ahead: the desktop's settings are read on a thread of our own, at start
// and when they change, and an answer on the main thread never waits for a reading.

#include "Platform/Fake/FakeScreens.h"
#include "Platform/ReadAheadDesktopPicture.h"
#include "Platform/X11/X11DesktopPicture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace qv::platform;

namespace {

DisplayInfo display() {
    DisplayInfo d = FakeScreens::makeDisplay(7, qv::Rect{{0, 0}, {1920, 1080}});
    d.name = QStringLiteral("eDP-1");
    d.isPrimary = true;
    return d;
}

// A source that takes as long as the test says, and notes the threads it was asked on.
class SlowSource final : public DesktopPicture {
public:
    std::optional<DesktopPictureInfo> pictureFor(const DisplayInfo&) override {
        askedOnMainThread = askedOnMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
        DesktopPictureInfo info;
        info.path = QStringLiteral("/pictures/%1.png").arg(++reads);
        return info;
    }
    void release() {
        const std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> reads{0};
    std::atomic<bool> askedOnMainThread{false};
};

bool writeAtomically(const QString& path, const QString& text) {
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0 && f.commit();
}

}  // namespace

TEST(ReadAheadDesktopPicture, AnAnswerNeverWaitsOnTheMainThreadForTheSourceToBeRead) {
    auto screens = std::make_shared<FakeScreens>();
    screens->setDisplays({display()});
    auto source = std::make_shared<SlowSource>();
    // Should the source be asked on this thread after all, it is let go in the end.
    std::atomic<bool> requestReturned{false};
    std::atomic<bool> watchdogOpened{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !requestReturned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!requestReturned) watchdogOpened = true;
        source->release();
    });

    ReadAheadDesktopPicture readAhead(source, screens);
    QObject context;
    std::optional<std::optional<DesktopPictureInfo>> answer;
    readAhead.requestPicture(display(), &context, [&](std::optional<DesktopPictureInfo> info) { answer = info; });
    requestReturned = true;
    watchdog.join();
    EXPECT_FALSE(watchdogOpened) << "the request waited for the source";

    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE((*answer)->path.startsWith(QStringLiteral("/pictures/")));
    EXPECT_FALSE(source->askedOnMainThread);
    // Read ahead: the next answer comes from what was read, at once.
    EXPECT_TRUE(readAhead.pictureFor(display()).has_value());
}

TEST(ReadAheadDesktopPicture, AChangedSettingsFileIsReadAgainWithoutBeingAsked) {
    // The real Plasma reader on a settings folder of our own.
    QTemporaryDir config;
    const QString applets = QDir(config.path()).filePath(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc"));
    const QString picture = QStringLiteral("[Containments][1]\nformfactor=0\nlastScreen=0\nwallpaperplugin=org.kde.image\n"
                                           "[Containments][1][Wallpaper][org.kde.image][General]\nImage=/p/%1.png\n");
    ASSERT_TRUE(writeAtomically(applets, picture.arg(QStringLiteral("first"))));
    X11DesktopPicture::Options kde;
    kde.desktop = QStringLiteral("kde");
    kde.configDir = config.path();
    auto screens = std::make_shared<FakeScreens>();
    screens->setDisplays({display()});
    ReadAheadDesktopPicture readAhead(std::make_shared<X11DesktopPicture>(kde), screens);

    auto pathNow = [&] {
        const auto info = readAhead.pictureFor(display());
        return info ? info->path : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return pathNow() == QStringLiteral("/p/first.png"); }, 10000)) << pathNow().toStdString();

    // Replaced the way the desktop saves it (written beside, then renamed over).
    ASSERT_TRUE(writeAtomically(applets, picture.arg(QStringLiteral("second"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pathNow() == QStringLiteral("/p/second.png"); }, 10000)) << pathNow().toStdString();
    // And once more, in place.
    {
        QFile f(applets);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(picture.arg(QStringLiteral("third")).toUtf8());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return pathNow() == QStringLiteral("/p/third.png"); }, 10000)) << pathNow().toStdString();
}
