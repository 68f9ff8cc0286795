#pragma once

// What the live-guard benchmarks share: waiting on the event loop, running a command, made-up
// secrets, and a live guard (controller, real mask panels, real Tesseract) whose readings can be
// logged: each recognition call's crops, so that a figure can say how much was read for it.
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace qv::bench {

// The start every live-guard benchmark program shares: benchmark's own flags (`quick` for a smoke
// run, a minimum time under a second) and the X display it reads. False when there is no display:
// the benchmarks were then listed as not run and the program ends.
inline bool startOnDisplay(int& argc, char** argv, const char* name, bool& quick) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 1) quick = true;
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "%s: no DISPLAY; run it under tests/x11/with-xvfb.sh\n", name);
        benchmark::RunSpecifiedBenchmarks();
        return false;
    }
    platform::restartWithSingleOpenMPThread(argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    platform::prepareQtX11Connection();
    return true;
}

inline bool pumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}
inline void pump(int ms) { pumpUntil([] { return false; }, ms); }

inline std::optional<QString> run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A made-up GitHub token, different for each n.
inline QString token(int n) {
    const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString t = QStringLiteral("ghp_");
    quint32 x = 2654435761u * quint32(n + 1);
    for (int i = 0; i < 36; ++i) {
        x = x * 1664525u + 1013904223u;
        t += alphabet[int((x >> 8) % quint32(alphabet.size()))];
    }
    return t;
}
inline QString secretLine(int n) { return QStringLiteral("export GITHUB_TOKEN=") + token(n); }

// Processor seconds a process used so far (user and system), from /proc.
inline double cpuSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The X server of this display: with-xvfb.sh starts it and the bench side by side (other runs
// may have Xvfb servers of their own).
inline pid_t ourServer() {
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Xvfb") continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == getppid()) return pid.toInt();
    }
    return 0;
}

// The window found, asked again until it shows (xdotool's own waiting gives up when a window
// of a program still starting goes away under it).
inline std::optional<QString> visibleWindowOf(const QStringList& search) {
    std::optional<QString> id;
    pumpUntil([&] {
        const auto ids = run(QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + search);
        if (ids && !ids->trimmed().isEmpty()) id = ids->trimmed().split(QLatin1Char('\n')).last();
        return id.has_value();
    }, 30000);
    return id;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What the recogniser was asked to read: one entry per call, any thread.
struct ReadingLog {
    struct Reading {
        qint64 atMs = 0;   // on `clock`
        int crops = 0;
        int rows = 0;      // pixel rows of all its crops
        QSize largest;     // its largest crop
        std::vector<QRect> rects;
    };
    QElapsedTimer clock;
    std::mutex mutex;
    std::vector<Reading> readings;

    ReadingLog() { clock.start(); }
    void add(const std::vector<QRect>& crops) {
        Reading r;
        r.atMs = clock.elapsed();
        r.crops = int(crops.size());
        r.rects = crops;
        for (const QRect& c : crops) {
            r.rows += c.height();
            if (1LL * c.width() * c.height() > 1LL * r.largest.width() * r.largest.height()) r.largest = c.size();
        }
        std::lock_guard lock(mutex);
        readings.push_back(r);
    }
    std::vector<Reading> since(qint64 ms) {
        std::lock_guard lock(mutex);
        std::vector<Reading> out;
        for (const Reading& r : readings)
            if (r.atMs >= ms) out.push_back(r);
        return out;
    }
};

// The application's recogniser, each call logged before it is passed on.
class LoggedRecognition final : public platform::TextRecognition {
public:
    LoggedRecognition(std::unique_ptr<platform::TextRecognition> inner, std::shared_ptr<ReadingLog> log)
        : m_inner(std::move(inner)), m_log(std::move(log)) {}
    platform::RecognitionResult recognize(const QImage& image) override {
        m_log->add({image.rect()});
        return m_inner->recognize(image);
    }
    platform::RecognitionResult recognizeArea(const QImage& image, const QRect& area) override {
        m_log->add({area.intersected(image.rect())});
        return m_inner->recognizeArea(image, area);
    }
    platform::RecognitionResult recognizeAreas(const QImage& image, const std::vector<platform::TextArea>& areas) override {
        std::vector<QRect> crops;
        for (const auto& a : areas) crops.push_back(a.pixels);
        m_log->add(crops);
        return m_inner->recognizeAreas(image, areas);
    }

private:
    std::unique_ptr<platform::TextRecognition> m_inner;
    std::shared_ptr<ReadingLog> m_log;
};

// A live guard on the real screen with real mask panels; its readings go to `log`.
struct Guard {
    const platform::PlatformServices& services;
    std::shared_ptr<ReadingLog> log = std::make_shared<ReadingLog>();
    std::unique_ptr<MaskOverlayManager> manager;
    std::unique_ptr<AutoRedactionController> controller;
    double H = 0;

    explicit Guard(const platform::PlatformServices& s) : services(s) {
        manager = std::make_unique<MaskOverlayManager>(services);
        auto factory = [log = log, inner = platform::tesseractRecognitionFactory()] {
            return std::unique_ptr<platform::TextRecognition>(new LoggedRecognition(inner(), log));
        };
        controller = std::make_unique<AutoRedactionController>(
            *manager, services, std::make_unique<ScreenCaptureScanner>(services.capture, factory));
        H = services.screens->primary()->frame.height();
    }

    // Whether the rectangle lies inside one shown automatic mask (1 pt to spare), or meets none.
    bool covered(const Rect& r) const {
        const Rect inner = r.outset(-1, -1);
        for (const PrivacyMask& m : manager->masks()) {
            PrivacyMaskWindow* w = manager->window(m.id);
            if (w && w->isVisible() && services.panels->frame(w).contains(inner)) return true;
        }
        return false;
    }
    bool exposed(const Rect& r) const {
        const Rect inner = r.outset(-1, -1);
        for (const PrivacyMask& m : manager->masks()) {
            PrivacyMaskWindow* w = manager->window(m.id);
            if (w && w->isVisible() && services.panels->frame(w).intersects(inner)) return false;
        }
        return true;
    }
    bool allCovered(const std::vector<Rect>& rects) const {
        return std::all_of(rects.begin(), rects.end(), [&](const Rect& r) { return covered(r); });
    }
    // Automatic masks shown now, in design coordinates.
    std::vector<Rect> shown() const {
        std::vector<Rect> out;
        for (const PrivacyMask& m : manager->masks()) {
            PrivacyMaskWindow* w = manager->window(m.id);
            if (m.source == MaskSource::autoOCR && w && w->isVisible()) out.push_back(services.panels->frame(w));
        }
        return out;
    }
    void start() {
        controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction);
    }
};

}  // namespace qv::bench
