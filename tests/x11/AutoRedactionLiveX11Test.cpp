// Auto-redaction end to end on a real X server: capture without our windows, Tesseract, the
// detector, the tracker and real mask panels. Live guard masks a secret printed on a still
// screen, keeps the mask up while a line beside it changes every second, and removes it when the
// secret is cleared; stop() during a scan leaves no automatic mask; on demand, bringing a window
// with a secret to the front masks it.
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "X11TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <mutex>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::x11test;

namespace {

const QString kSecretLine = QStringLiteral("export GITHUB_TOKEN=[[ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE]]");

// The real recogniser, with a record of what it was asked to read: when, and which areas a
// whole-display reading read (a crop read on its own counts as one reading with no area).
struct ReadingLog {
    struct Reading {
        qint64 at;                // ms on `clock`
        std::vector<QRect> areas;  // empty for a crop
    };
    std::mutex mutex;
    QElapsedTimer clock;
    std::vector<Reading> readings;

    ReadingLog() { clock.start(); }
    void note(std::vector<QRect> areas) {
        std::lock_guard lock(mutex);
        readings.push_back({clock.elapsed(), std::move(areas)});
    }
    std::vector<Reading> since(qint64 ms) {
        std::lock_guard lock(mutex);
        std::vector<Reading> out;
        for (const Reading& r : readings)
            if (r.at >= ms) out.push_back(r);
        return out;
    }
};

class LoggedRecognition final : public platform::TextRecognition {
public:
    LoggedRecognition(std::unique_ptr<platform::TextRecognition> real, std::shared_ptr<ReadingLog> log)
        : m_real(std::move(real)), m_log(std::move(log)) {}
    platform::RecognitionResult recognize(const QImage& image) override {
        m_log->note({});
        return m_real->recognize(image);
    }
    platform::RecognitionResult recognizeArea(const QImage& image, const QRect& area) override {
        m_log->note({});
        return m_real->recognizeArea(image, area);
    }
    platform::RecognitionResult recognizeAreas(const QImage& image, const std::vector<platform::TextArea>& areas) override {
        std::vector<QRect> pixels;
        for (const auto& a : areas) pixels.push_back(a.pixels);
        m_log->note(std::move(pixels));
        return m_real->recognizeAreas(image, areas);
    }

private:
    std::unique_ptr<platform::TextRecognition> m_real;
    std::shared_ptr<ReadingLog> m_log;
};

struct LiveRig {
    std::optional<platform::PlatformServices> services = platform::makeX11Platform();
    std::shared_ptr<ReadingLog> log = std::make_shared<ReadingLog>();
    std::unique_ptr<MaskOverlayManager> manager;
    std::unique_ptr<AutoRedactionController> controller;
    double H = 0;

    // `logged`: the recogniser's readings are recorded in `log`.
    explicit LiveRig(bool logged = false) {
        if (!services) return;
        H = services->screens->primary()->frame.height();
        manager = std::make_unique<MaskOverlayManager>(*services);
        std::unique_ptr<ScreenCaptureScanner> scanner;
        if (logged)
            scanner = std::make_unique<ScreenCaptureScanner>(services->capture, [log = log] {
                return std::unique_ptr<platform::TextRecognition>(
                    new LoggedRecognition(platform::tesseractRecognitionFactory()(), log));
            });
        controller = std::make_unique<AutoRedactionController>(*manager, *services, std::move(scanner));
    }
    Rect design(const QRectF& r) const { return Rect(r.x(), H - r.y() - r.height(), r.width(), r.height()); }
    // The automatic mask shown over the ink, if any.
    const PrivacyMask* maskOver(const Rect& ink) const {
        for (const PrivacyMask& m : manager->masks()) {
            if (m.source != MaskSource::autoOCR) continue;
            PrivacyMaskWindow* w = manager->window(m.id);
            if (w && w->isVisible() && services->panels->frame(w).contains(ink)) return &m;
        }
        return nullptr;
    }
    bool idle() const { return controller->lastScanAt().has_value() && !controller->isScanning(); }
};

// A window of another process with a few lines at 16 px; line 2 is the secret's line, which
// starts empty (its place is learnt from a first start with the secret shown).
struct SecretWindow {
    HelperWindow window;
    Rect ink;  // design coordinates of the secret's ink

    bool start(const LiveRig& rig, const QRect& rect, bool secretShown) {
        const QStringList args{"--rect", rectArg(rect), "--font", "DejaVu Sans Mono", "--px", "16", "--frameless",
                               "--line", "Release checklist for Thursday", "--line", "", "--line", kSecretLine,
                               "--line", "", "--line", "Clock 10:00:00"};
        if (!window.start(args) || window.marks().size() != 1) return false;
        ink = rig.design(window.marks()[0].ink);
        return secretShown || window.command(QStringLiteral("clear-line 2"));
    }
};

// A real terminal (xterm, Monospace 11, no blinking cursor) showing what is written into a pipe:
// each line written appears at its bottom and, once it is full, scrolls the rest up, as a
// program printing lines does.
struct PipeTerminal {
    QTemporaryDir dir;
    QProcess process;
    std::unique_ptr<QFile> pipe;
    QString windowID;

    bool start(const QPoint& at, int rows, const char* background = "white", const char* foreground = "black") {
        const QString fifo = dir.filePath(QStringLiteral("lines"));
        if (!dir.isValid() || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) return false;
        process.setProgram(QStringLiteral("xterm"));
        process.setArguments({QStringLiteral("-geometry"), QStringLiteral("90x%1+%2+%3").arg(rows).arg(at.x()).arg(at.y()),
                              QStringLiteral("-fa"), QStringLiteral("Monospace"), QStringLiteral("-fs"), QStringLiteral("11"),
                              QStringLiteral("-bg"), QString::fromLatin1(background), QStringLiteral("-fg"),
                              QString::fromLatin1(foreground), QStringLiteral("-xrm"), QStringLiteral("XTerm*cursorBlink: false"),
                              QStringLiteral("-u8"), QStringLiteral("-e"), QStringLiteral("cat"), fifo});
        process.start();
        if (!process.waitForStarted(10000)) return false;
        pipe = std::make_unique<QFile>(fifo);
        if (!pipe->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;  // waits for cat
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(process.processId())});
        if (!search.waitForFinished(20000)) return false;
        const QStringList ids = QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (ids.isEmpty()) return false;
        windowID = ids.last();
        return true;
    }
    bool print(const QStringList& lines) {
        const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        return pipe && pipe->write(bytes) == bytes.size();
    }
    bool raise() { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowID}); }
    ~PipeTerminal() {
        pipe.reset();
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
    }
};

QStringList filler(int from, int count) {
    QStringList lines;
    for (int i = from; i < from + count; ++i) lines << QStringLiteral("[%1] worker %2 finished batch %3 in %4 ms").arg(i, 4).arg(i % 7).arg(i * 13).arg(i * 37 % 901);
    return lines;
}

const QString kTerminalSecret = QStringLiteral("export GITHUB_TOKEN=ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE");

}  // namespace

TEST(LiveGuardX11, AMaskMovesWithItsTextInAScrollingTerminalAndGoesWhenTheTextScrollsAway) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.start(QPoint(100, 80), 24));
    ASSERT_TRUE(terminal.print(filler(0, 18) + QStringList{kTerminalSecret} + filler(18, 6)));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 1; }, 60000)) << "no mask over the secret";
    const QUuid id = rig.manager->masks().front().id;
    auto rect = [&] { return rig.manager->currentRects(MaskSource::autoOCR).value(id, Rect::null()); };
    const Rect first = rect();

    // One line printed: the text moves up one line, and its mask with it.
    ASSERT_TRUE(terminal.print(filler(24, 1)));
    ASSERT_TRUE(waitUntil([&] { return !rect().isNull() && rect().minY() > first.minY() + 8; }, 30000));
    const double line = rect().minY() - first.minY();
    EXPECT_GT(line, 12);
    EXPECT_LT(line, 24);
    EXPECT_NEAR(rect().minX(), first.minX(), 1);
    // Three more: three more lines up, still the same mask.
    ASSERT_TRUE(terminal.print(filler(25, 3)));
    EXPECT_TRUE(waitUntil([&] { return !rect().isNull() && std::abs(rect().minY() - (first.minY() + 4 * line)) < 2; }, 30000))
        << "mask at " << rect().minY() << ", text expected at " << first.minY() + 4 * line;
    EXPECT_EQ(rig.manager->autoCount(), 1);

    // The text scrolls out of the terminal: its mask goes.
    ASSERT_TRUE(terminal.print(filler(28, 30)));
    EXPECT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 0; }, 30000));
    rig.controller->stop();
}

TEST(LiveGuardX11, AMaskOverAnotherWindowGoesAndComesBackWhenItsWindowIsRaisedAgain) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.start(QPoint(100, 80), 20));
    ASSERT_TRUE(terminal.print(filler(0, 6) + QStringList{kTerminalSecret} + filler(6, 4)));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 1; }, 60000)) << "no mask over the secret";
    const Rect mask = rig.manager->currentRects(MaskSource::autoOCR).begin().value();

    // Another terminal (another program's window) comes over most of the mask, showing text
    // without secrets; the mask's left edge stays uncovered, so it is not hidden as a mask under
    // a window that covers it whole: it goes because its text is no longer under it.
    // Readings applied: the first one that looks at the changed place misses the text, and the
    // whole reading of the window that follows at once decides.
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 30000));
    int readings = 0;
    std::optional<Date> seen = rig.controller->lastScanAt();
    rig.controller->onStateChange = [&] {
        if (rig.controller->lastScanAt() != seen) {
            seen = rig.controller->lastScanAt();
            ++readings;
        }
    };
    PipeTerminal other;
    const QPoint at(int(mask.minX()) + 24, int(rig.H - mask.maxY()) - 60);
    ASSERT_TRUE(other.start(at, 10, "#f0f0e8", "#202020"));
    ASSERT_TRUE(other.print(filler(100, 8)));
    int readingsWhenGone = -1;
    EXPECT_TRUE(waitUntil([&] {
        readingsWhenGone = readings;
        return rig.manager->autoCount() == 0;
    }, 30000)) << "a mask stayed over the other window";
    EXPECT_LE(readingsWhenGone, 2) << "not removed by the first reading of its place and the whole reading after it";

    // The first terminal comes to the front again: its mask is back before anything is read.
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 30000));
    const int before = readings;
    int readingsWhenBack = -1;
    ASSERT_TRUE(terminal.raise());
    EXPECT_TRUE(waitUntil([&] {
        readingsWhenBack = readings;
        const auto rects = rig.manager->currentRects(MaskSource::autoOCR);
        return rects.size() == 1 && rects.begin().value().intersects(mask);
    }, 30000));
    EXPECT_EQ(readingsWhenBack, before) << "the mask came back only with a new reading";
    rig.controller->onStateChange = nullptr;
    rig.controller->stop();
}

TEST(LiveGuardX11, AWindowChangedByRegionReadingsIsReadWholeOnceWhenItHasBeenStill) {
    LiveRig rig(true);
    ASSERT_TRUE(rig.services);
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.start(QPoint(100, 80), 24));
    ASSERT_TRUE(terminal.print(filler(0, 10)));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));
    waitUntil([] { return false; }, 3000);  // the first whole reading, and anything it left due
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));

    // A new line: read as a region of the terminal (a crop), and masked.
    const qint64 printed = rig.log->clock.elapsed();
    ASSERT_TRUE(terminal.print({kTerminalSecret}));
    ASSERT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 1; }, 20000)) << "no mask over the secret";
    const auto crops = rig.log->since(printed);
    ASSERT_FALSE(crops.empty());
    EXPECT_TRUE(crops.front().areas.empty()) << "the new line was read by a whole-display reading";
    const qint64 lastRegionReading = crops.back().at;

    // Still from now on: the terminal is read once more, whole (its own area, one of a
    // whole-display reading), about 2 s after the last region reading, and then nothing is read
    // (looked at for the few seconds in which a next pass would come).
    ASSERT_TRUE(waitUntil([&] { return !rig.log->since(lastRegionReading + 1).empty(); }, 30000))
        << "the still terminal was never read whole";
    waitUntil([] { return false; }, 5000);
    std::vector<ReadingLog::Reading> whole;
    for (const auto& r : rig.log->since(lastRegionReading + 1)) whole.push_back(r);
    ASSERT_EQ(whole.size(), 1u) << "readings after the region reading";
    ASSERT_EQ(whole[0].areas.size(), 1u);
    EXPECT_GE(whole[0].areas[0].width(), 600);   // the terminal, not a line
    EXPECT_GE(whole[0].areas[0].height(), 300);
    const qint64 after = whole[0].at - lastRegionReading;
    EXPECT_GE(after, 1800);  // not before 2 s of stillness
    EXPECT_EQ(rig.manager->autoCount(), 1);  // the whole reading keeps the mask
    rig.controller->stop();
}

// A terminal that keeps printing is never still, yet it is read whole while it prints: a line
// the crops misread would otherwise scroll up with its cached reading and never be read again.
TEST(LiveGuardX11, ATerminalThatKeepsPrintingIsReadWholeWhileItPrints) {
    LiveRig rig(true);
    ASSERT_TRUE(rig.services);
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.start(QPoint(100, 80), 24));
    ASSERT_TRUE(terminal.print(filler(0, 10)));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 120000));  // the models load first
    waitUntil([] { return false; }, 3000);  // the first whole reading, and anything it left due

    // A line every 0.3 s for as long as it takes the terminal to be read whole (at most about
    // 40 s; about 5 s expected).
    const qint64 started = rig.log->clock.elapsed();
    auto readWhole = [&] {
        for (const auto& r : rig.log->since(started))
            if (r.areas.size() == 1 && r.areas[0].width() >= 600 && r.areas[0].height() >= 300) return true;
        return false;
    };
    int printed = 0;
    for (; printed < 130 && !readWhole(); ++printed) {
        ASSERT_TRUE(terminal.print(filler(10 + printed, 1)));
        waitUntil([] { return false; }, 300);
    }
    QStringList seen;
    for (const auto& r : rig.log->since(started))
        seen << (r.areas.empty() ? QStringLiteral("crop") : QStringLiteral("%1x%2").arg(r.areas[0].width()).arg(r.areas[0].height()));
    EXPECT_TRUE(readWhole()) << "not read whole while it printed " << printed << " lines; read: " << seen.join(' ').toStdString();
    rig.controller->stop();
}

// A real clock face (xclock, a second hand) changes every second and holds no text: once a few
// readings found none, its changes are no longer read.
TEST(LiveGuardX11, AClockFaceThatTicksIsNotReadAgainAndAgain) {
    LiveRig rig(true);
    ASSERT_TRUE(rig.services);
    QProcess clock;
    clock.start(QStringLiteral("xclock"), {QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-geometry"),
                                           QStringLiteral("220x220+500+200")});
    ASSERT_TRUE(clock.waitForStarted(10000));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 120000));  // the models load first
    // The first readings of its changes, and the whole reading of its window they leave due.
    waitUntil([] { return false; }, 12000);
    const qint64 from = rig.log->clock.elapsed();
    waitUntil([] { return false; }, 10000);
    const auto readings = rig.log->since(from);
    EXPECT_LE(readings.size(), 2u) << "readings of a ticking clock over 10 s";
    rig.controller->stop();
    clock.terminate();
    clock.waitForFinished(3000);
}

TEST(LiveGuardX11, MasksASecretKeepsItWhileTheScreenChangesAndLetsGo) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    SecretWindow app;
    ASSERT_TRUE(app.start(rig, QRect(200, 150, 1100, 400), false));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));
    EXPECT_EQ(rig.manager->autoCount(), 0);

    // The secret appears on a still screen.
    ASSERT_TRUE(app.window.command(QStringLiteral("set-line 2 ") + kSecretLine));
    ASSERT_TRUE(waitUntil([&] { return rig.maskOver(app.ink) != nullptr; }, 30000)) << "no mask over the secret";

    // A line beside it changes every second for 15 s (and on, until the mask has been looked at
    // 100 times, on a machine too busy for ten looks a second): the mask is never absent.
    QElapsedTimer clock;
    clock.start();
    int samples = 0, absent = 0, second = 0;
    while (clock.elapsed() < 15000 || samples < 100) {
        if (clock.elapsed() / 1000 >= second) {
            ASSERT_TRUE(app.window.command(QStringLiteral("set-line 4 Clock 10:00:%1").arg(second, 2, 10, QLatin1Char('0'))));
            ++second;
        }
        waitUntil([] { return false; }, 100);
        ++samples;
        if (!rig.maskOver(app.ink)) ++absent;
    }
    EXPECT_EQ(absent, 0) << "the mask was absent in " << absent << " of " << samples << " samples";

    // The secret is cleared: its mask goes.
    ASSERT_TRUE(app.window.command(QStringLiteral("clear-line 2")));
    EXPECT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 0; }, 30000));
    rig.controller->stop();
}

TEST(LiveGuardX11, StopDuringAScanLeavesNoAutomaticMask) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    SecretWindow app;
    ASSERT_TRUE(app.start(rig, QRect(200, 150, 1100, 400), true));
    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->isScanning(); }, 10000));
    rig.controller->stop();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->scansInFlight() == 0; }, 60000));
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(rig.manager->autoCount(), 0);
    EXPECT_EQ(rig.maskOver(app.ink), nullptr);
}

TEST(OnDemandX11, BringingAWindowWithASecretToTheFrontMasksIt) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    SecretWindow secret;
    ASSERT_TRUE(secret.start(rig, QRect(200, 150, 1100, 400), true));
    HelperWindow cover;  // another application over it, in front
    ASSERT_TRUE(cover.start({"--rect", rectArg(QRect(150, 100, 1200, 500)), "--frameless", "--line", "Agenda"}));
    ASSERT_TRUE(cover.command("raise"));
    ASSERT_TRUE(waitUntil([&] {
        return rig.services->windows->activeProcess() == std::optional<platform::ProcessId>(platform::ProcessId(cover.pid()));
    }));
    rig.controller->start(AutoRedactionMode::onDemand, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));
    EXPECT_EQ(rig.manager->autoCount(), 0);  // the secret is hidden behind the cover

    ASSERT_TRUE(secret.window.command("raise"));
    EXPECT_TRUE(waitUntil([&] { return rig.maskOver(secret.ink) != nullptr; }, 30000));
    rig.controller->stop();
    EXPECT_EQ(rig.manager->autoCount(), 0);
}
