// Auto-redaction end to end on a real X server: capture without our windows, Tesseract, the
// detector, the tracker and real mask panels. Live guard masks a secret printed on a still
// screen, keeps the mask up while a line beside it changes every second, and removes it when the
// secret is cleared; a secret read just before a terminal steps is masked where the step took it;
// a mask that a region reading cuts through stays while its secret is shown; stop() during a scan
// leaves no automatic mask; on demand, bringing a window with a secret to the front masks it.
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "X11TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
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

// The real recogniser, which at its first recognition first runs `once` on the reading thread:
// the screen changes while that reading runs, after its picture was taken.
class SteppedRecognition final : public platform::TextRecognition {
public:
    SteppedRecognition(std::unique_ptr<platform::TextRecognition> real, std::function<void()> once)
        : m_real(std::move(real)), m_once(std::move(once)) {}
    platform::RecognitionResult recognize(const QImage& image) override {
        step();
        return m_real->recognize(image);
    }
    platform::RecognitionResult recognizeArea(const QImage& image, const QRect& area) override {
        step();
        return m_real->recognizeArea(image, area);
    }
    platform::RecognitionResult recognizeAreas(const QImage& image, const std::vector<platform::TextArea>& areas) override {
        step();
        return m_real->recognizeAreas(image, areas);
    }

private:
    void step() {
        if (m_once) std::exchange(m_once, {})();
    }
    std::unique_ptr<platform::TextRecognition> m_real;
    std::function<void()> m_once;
};

// `key=value` with the value in red: where the secret is on screen is told by its colour.
QString redValue(const QString& line) {
    const qsizetype at = line.indexOf(QLatin1Char('=')) + 1;
    return line.left(at) + QStringLiteral("\x1b[31m") + line.mid(at) + QStringLiteral("\x1b[0m");
}

// Where the red ink is on the primary display (the secret is printed in red), in pixels.
QRect redInk(platform::ScreenCapture& capture, std::uint32_t display) {
    const QImage image = capture.captureDisplay(display).image;
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qRed(row[x]) > 170 && qGreen(row[x]) < 40 && qBlue(row[x]) < 40) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// A line of a terminal table: a row of cells in two background colours, then the text. The cells'
// edges cross every pixel row of every line, so no row between two lines is free of steps and a
// crop around a changed line cannot grow to a gap between lines: it cuts a line in two.
QString tableLine(const QString& text) {
    QString cells;
    for (int k = 0; k < 8; ++k) cells += QStringLiteral("\x1b[%1m  ").arg(k % 2 ? 47 : 44);
    return cells + QStringLiteral("\x1b[0m ") + text;
}

// The rows of the primary display where two captures differ, or an empty range.
std::pair<int, int> changedRows(const QImage& a, const QImage& b) {
    int first = -1, last = -1;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(std::min(a.bytesPerLine(), b.bytesPerLine()))) != 0) {
            if (first < 0) first = y;
            last = y;
        }
    return {first, last};
}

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
    // Its first changes are read, however long that takes on this machine; then a stretch of
    // 10 s with at most two readings comes. Were every change read, each stretch would hold ten.
    const qint64 from = rig.log->clock.elapsed();
    std::size_t lastStretch = 0;
    const bool quiet = waitUntil(
        [&] {
            const qint64 now = rig.log->clock.elapsed();
            lastStretch = rig.log->since(now - 10000).size();
            return now - from >= 10000 && lastStretch <= 2;
        },
        180000);
    EXPECT_TRUE(quiet) << lastStretch << " readings of a ticking clock in the last 10 s";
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

// A terminal steps half a page (twelve lines printed at once) after the live guard's first
// reading took its picture and before that reading ends: the secret that reading found is masked
// where it is now, from the moment its mask appears.
TEST(LiveGuardX11, ASecretReadJustBeforeATerminalStepsIsMaskedWhereTheStepTookIt) {
    std::optional<platform::PlatformServices> services = platform::makeX11Platform();
    ASSERT_TRUE(services);
    const std::uint32_t display = services->screens->primary()->id;
    const double H = services->screens->primary()->frame.height();
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.start(QPoint(100, 80), 30));
    ASSERT_TRUE(terminal.print(filler(0, 20) + QStringList{redValue(kTerminalSecret)} + filler(20, 8)));
    QRect before;
    ASSERT_TRUE(waitUntil([&] { return (before = redInk(*services->capture, display)).height() > 6; }, 20000));

    std::mutex mutex;
    QRect now;  // the secret's ink once the terminal has stepped
    MaskOverlayManager manager(*services);
    auto scanner = std::make_unique<ScreenCaptureScanner>(services->capture, [&] {
        return std::unique_ptr<platform::TextRecognition>(new SteppedRecognition(platform::tesseractRecognitionFactory()(), [&] {
            terminal.print(filler(100, 12));
            // Not the test's waitUntil: this thread's events are the scanner's queue.
            QRect ink;
            QElapsedTimer waited;
            waited.start();
            while ((ink = redInk(*services->capture, display)).isEmpty() || ink.bottom() > before.top() - 100) {
                if (waited.elapsed() > 20000) return;
                QThread::msleep(50);
            }
            std::lock_guard lock(mutex);
            now = ink;
        }));
    });
    AutoRedactionController controller(manager, *services, std::move(scanner));
    controller.start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    ASSERT_TRUE(waitUntil([&] { return manager.autoCount() > 0; }, 60000)) << "no mask";
    QRect ink;
    {
        std::lock_guard lock(mutex);
        ink = now;
    }
    ASSERT_FALSE(ink.isEmpty()) << "the terminal did not step during the reading";
    const Rect secret(ink.x(), H - ink.y() - ink.height(), ink.width(), ink.height());
    bool covered = false;
    for (const PrivacyMask& m : manager.masks()) {
        PrivacyMaskWindow* w = manager.window(m.id);
        covered = covered || (w && services->panels->frame(w).contains(secret));
    }
    EXPECT_TRUE(covered) << "the first mask is not over the secret at y " << ink.y() << " (read at y " << before.y() << ")";
    controller.stop();
}

// A line a few lines below the secret changes again and again. The region reading of each change
// reads a crop that cannot grow to a gap between lines (a table whose cells cross every pixel
// row) and is placed to cut the secret's line through its upper part: it reads the line's lower
// part only and does not find the secret. The secret is still on screen, so its mask never goes:
// a whole reading of the window decides, and finds it.
TEST(LiveGuardX11, AMaskARegionReadingCutsThroughStaysWhileItsSecretIsShown) {
    LiveRig rig;
    ASSERT_TRUE(rig.services);
    const std::uint32_t display = rig.services->screens->primary()->id;
    auto shot = [&] { return rig.services->capture->captureDisplay(display).image; };
    QStringList lines{QStringLiteral("\x1b[?25l") + tableLine(QStringLiteral("queue    owner    state"))};
    for (int i = 1; i < 29; ++i)
        lines << tableLine(i == 10 ? redValue(kTerminalSecret) : QStringLiteral("job %1 owner ops-%2 state done").arg(i * 17).arg(i % 5));
    // The crop around a change in one 60-pixel cell row of the picture starts 80 pixels above
    // that row (32 of margin, 48 of reach). The terminal is placed so that this lands a third of
    // the way down the secret's ink.
    std::unique_ptr<PipeTerminal> placed;
    QRect ink;
    int cellTop = 0;
    for (int attempt = 0, y = 60; attempt < 3; ++attempt) {
        placed = std::make_unique<PipeTerminal>();
        ASSERT_TRUE(placed->start(QPoint(100, y), 30));
        ASSERT_TRUE(placed->print(lines));
        ASSERT_TRUE(waitUntil([&] { return (ink = redInk(*rig.services->capture, display)).height() > 6; }, 20000));
        const int cut = ink.top() + ink.height() / 3;
        cellTop = (cut + 80 + 59) / 60 * 60;
        if (cellTop - 80 == cut) break;
        y += cellTop - 80 - cut;
    }
    ASSERT_EQ(cellTop - 80, ink.top() + ink.height() / 3) << "the terminal could not be placed";
    PipeTerminal& terminal = *placed;
    // The first line below the secret whose text lies wholly in that cell row.
    int row = 0;
    for (int candidate = 13; candidate < 20 && row == 0; ++candidate) {
        const QImage before = shot();
        ASSERT_TRUE(terminal.print({QStringLiteral("\x1b[%1;1H\x1b[2K").arg(candidate + 1) + tableLine(QStringLiteral("job probe state running"))}));
        std::pair<int, int> changed{-1, -1};
        waitUntil([&] { return (changed = changedRows(before, shot())).first >= 0; }, 5000);
        if (changed.first >= cellTop && changed.second < cellTop + 60) row = candidate + 1;
    }
    ASSERT_GT(row, 0) << "no line lies wholly in the cell row at " << cellTop;

    rig.controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    const Rect secret = rig.design(QRectF(ink));
    ASSERT_TRUE(waitUntil([&] { return rig.maskOver(secret) != nullptr; }, 60000)) << "no mask over the secret";
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));

    // The line changes every 0.8 s for 20 s (and on, until the mask has been looked at 150 times).
    QElapsedTimer clock;
    clock.start();
    int samples = 0, absent = 0, change = 0;
    while (clock.elapsed() < 20000 || samples < 150) {
        if (clock.elapsed() / 800 >= change) {
            ASSERT_TRUE(terminal.print({QStringLiteral("\x1b[%1;1H\x1b[2K").arg(row) +
                                        tableLine(change % 2 ? QStringLiteral("job %1 idle").arg(900 + change)
                                                             : QStringLiteral("job %1 running: fetching packages from the mirror, %2 left")
                                                                   .arg(900 + change)
                                                                   .arg(change * 7 % 100))}));
            ++change;
        }
        waitUntil([] { return false; }, 100);
        ++samples;
        if (!rig.maskOver(secret)) ++absent;
    }
    EXPECT_EQ(absent, 0) << "the mask was absent in " << absent << " of " << samples << " samples";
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
