// bench-links: PrivacyMaskEngine Platform Qt6::Widgets
// bench-x11
// bench-pkg: xcb xcb-shm
// The live guard on a moving screen, with a real terminal (xterm, Monospace 11, white) on Xvfb:
//  - ScrollingTerminal: a line printed every second (every eighth line a secret) for 60 s (6 s in
//    the CTest smoke run); every 0.1 s, whether every secret on screen lies inside a shown
//    automatic mask (covered) and whether any lies outside every mask (exposed); CPU of this
//    process and of the X server in % of one core;
//  - RaiseToMask: a terminal with three secrets under another terminal of the same size; it is
//    raised and lowered 10 times (3 in the smoke run): time from the raise until all three are
//    covered, the first raise (content never read) apart from the later ones (content known);
//  - RaiseUnreadToMask: the same, but before each raise the hidden terminal is cleared and shows
//    three new secrets: time from the raise until all three are covered, content never read (2
//    raises in the smoke run);
//  - NewSecretLineToMask: a secret printed as the terminal's new bottom line: time until masked;
//  - StillAfterAChange: CPU on a still screen after a secret line was read as a region: the
//    first 6 s (with the one whole reading of the terminal) and the 20 s after (2 s in the smoke
//    run);
//  - StillFloor: the least a watcher of a still screen can cost: a client that grabs the whole
//    screen through MIT-SHM and hashes it every 0.1 s (plain xcb, no Qt), for 20 s with the
//    same terminal shown; CPU of this process and of the X server. StillAfterAChange gives the
//    X server's CPU as well, to compare;
//  - ShieldOnToFirstMasks: live guard started on a screen with three secrets: time until all are
//    covered, for a scanner whose models were not loaded (first start of a session), one whose
//    models were loaded ahead (at launch), and a second start.
// CPU is measured while the bench waits in an event loop that sleeps until something is due, as
// the application's does (before, the bench's own polling counted too: about 4 % of a core).
// ScrollingTerminal also counts the recognition calls and the pixel rows of their crops per
// second (known strips inside a crop are blanked, so rows are not all read); QV_ROWS=n gives its terminal n rows instead of 24; QV_BENCH_DEBUG=1 lists every
// uncovered sample (with how long ago each uncovered secret's line was printed) and every crop.
// Secrets are placed from the terminal's character grid; figures are printed, never asserted.
// Run: taskset -c 0,1 tests/x11/with-xvfb.sh build/bench/bench_LiveGuardBench
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include "PrivacyMaskEngine/MaskOverlayManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "LiveGuardRig.h"

using namespace qv;
using namespace qv::bench;

namespace {

std::optional<platform::PlatformServices> g_services;
bool g_quick = false;
constexpr int kColumns = 90;

// Lets the event loop run for `ms` and sleep while nothing is due, as the application's own
// loop does: for the phases whose CPU is measured (pump() polls every 0.5 ms for the phases
// that time a reaction, and that polling alone costs several % of a core).
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int kTokenColumn = 20, kTokenLength = 40;
QString plainLine(int n) {
    return QStringLiteral("[%1] worker %2 finished batch %3 in %4 ms").arg(n, 4).arg(n % 7).arg(n * 13).arg(n * 37 % 901);
}

// xterm showing what is written into a pipe; its character grid in root pixels.
struct Terminal {
    QTemporaryDir dir;
    QProcess process;
    std::unique_ptr<QFile> pipe;
    QString id;
    int rows = 0;
    QRect client;
    double cellWidth = 0, cellHeight = 0;

    bool start(QPoint at, int rowCount) {
        rows = rowCount;
        const QString fifo = dir.filePath(QStringLiteral("lines"));
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) return false;
        process.start(QStringLiteral("xterm"),
                      {QStringLiteral("-geometry"), QStringLiteral("%1x%2+%3+%4").arg(kColumns).arg(rows).arg(at.x()).arg(at.y()),
                       QStringLiteral("-fa"), QStringLiteral("Monospace"), QStringLiteral("-fs"), QStringLiteral("11"),
                       QStringLiteral("-bg"), QStringLiteral("white"), QStringLiteral("-fg"), QStringLiteral("black"),
                       QStringLiteral("-xrm"), QStringLiteral("XTerm*cursorBlink: false"), QStringLiteral("-u8"),
                       QStringLiteral("-e"), QStringLiteral("cat"), fifo});
        if (!process.waitForStarted(10000)) return false;
        pipe = std::make_unique<QFile>(fifo);
        if (!pipe->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const auto ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                         QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                         QString::number(process.processId())});
        if (!ids || ids->trimmed().isEmpty()) return false;
        id = ids->trimmed().split(QLatin1Char('\n')).last();
        return measure();
    }
    bool measure() {
        // xwininfo's absolute corner (xdotool's is off by the frame under a reparenting manager).
        const auto info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (!info) return false;
        QHash<QString, int> v;
        for (const QString& line : info->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            v.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).trimmed().toInt());
        client = QRect(v.value(QStringLiteral("Absolute upper-left X")), v.value(QStringLiteral("Absolute upper-left Y")),
                       v.value(QStringLiteral("Width")), v.value(QStringLiteral("Height")));
        cellWidth = (client.width() - 4) / double(kColumns);  // xterm's inner border: 2 px
        cellHeight = (client.height() - 4) / double(rows);
        return cellHeight > 5;
    }
    bool print(const QStringList& lines) {
        const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        return pipe && pipe->write(bytes) == bytes.size();
    }
    // The token on row `row` (0 = top) in design coordinates.
    Rect tokenRect(int row, double H) const {
        const double x = client.x() + 2 + kTokenColumn * cellWidth, y = client.y() + 2 + row * cellHeight;
        return Rect(x, H - y - cellHeight, kTokenLength * cellWidth, cellHeight);
    }
    bool raise() { return run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}).has_value(); }
    ~Terminal() {
        pipe.reset();
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
    }
};

// The shared live guard on this bench's display.
struct Guard : bench::Guard {
    Guard() : bench::Guard(*g_services) {}
};

void BM_ScrollingTerminal(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    for (auto _ : state) {
        Terminal term;
        if (!term.start(QPoint(80, 60), qEnvironmentVariableIntValue("QV_ROWS") ? qEnvironmentVariableIntValue("QV_ROWS") : 24)) return state.SkipWithError("xterm did not start");
        Guard guard;
        // Line n is a secret when n % 8 == 3.
        int printed = 0;
        auto printNext = [&] {
            const int n = printed++;
            return term.print({n % 8 == 3 ? secretLine(n) : plainLine(n)});
        };
        for (int i = 0; i < 24; ++i) printNext();
        guard.controller->prepareRecognition();
        guard.start();
        auto secretsOnScreen = [&] {
            std::vector<Rect> rects;
            // After `printed` lines and the cursor's empty line, line n sits on row n - (printed + 1 - rows).
            const int first = std::max(0, printed + 1 - term.rows);
            for (int n = first; n < printed; ++n)
                if (n % 8 == 3) rects.push_back(term.tokenRect(n - first, guard.H));
            return rects;
        };
        pumpUntil([&] { return guard.allCovered(secretsOnScreen()); }, 60000);
        const int seconds = g_quick ? 6 : 60;
        const double ours0 = cpuSeconds(getpid());
        const pid_t server = ourServer();
        const double server0 = server ? cpuSeconds(server) : 0;
        QElapsedTimer clock;
        clock.start();
        int samples = 0, allCovered = 0, anyExposed = 0, secretSamples = 0, secretsCovered = 0;
        qint64 nextLine = 1000;
        const bool debug = qEnvironmentVariableIsSet("QV_BENCH_DEBUG");
        QHash<int, qint64> printedAt;  // line -> when it was printed, ms on `clock`
        while (clock.elapsed() < seconds * 1000) {
            if (clock.elapsed() >= nextLine) {
                printedAt.insert(printed, clock.elapsed());
                printNext();
                nextLine += 1000;
            }
            idle(100);
            const auto rects = secretsOnScreen();
            ++samples;
            int covered = 0;
            bool exposed = false;
            for (const Rect& r : rects) {
                covered += guard.covered(r);
                exposed = exposed || guard.exposed(r);
            }
            if (debug && covered != int(rects.size())) {
                // Which secrets are uncovered, by how long ago their line was printed.
                const int first = std::max(0, printed + 1 - term.rows);
                QStringList ages;
                for (int n = first, i = 0; n < printed; ++n)
                    if (n % 8 == 3) {
                        if (!guard.covered(rects[std::size_t(i)]))
                            ages << QString::number((clock.elapsed() - printedAt.value(n, 0)) / 1000.0, 'f', 2);
                        ++i;
                    }
                std::fprintf(stderr, "%.1f s: uncovered, printed %s s ago\n", clock.elapsed() / 1000.0,
                             qPrintable(ages.join(QLatin1Char(' '))));
            }
            secretSamples += int(rects.size());
            secretsCovered += covered;
            allCovered += covered == int(rects.size());
            anyExposed += exposed;
        }
        const double wall = clock.elapsed() / 1000.0;
        // What was read meanwhile: recognition calls and the pixel rows of their crops (the
        // reading cache blanks the strips it knows inside a crop before handing it over).
        int rowsRead = 0;
        const auto readings = guard.log->since(guard.log->clock.elapsed() - clock.elapsed());
        for (const auto& r : readings) {
            rowsRead += r.rows;
            if (debug)
                for (const QRect& c : r.rects)
                    std::fprintf(stderr, "read at %.1f s: %dx%d+%d+%d\n", (r.atMs - (guard.log->clock.elapsed() - clock.elapsed())) / 1000.0,
                                 c.width(), c.height(), c.x(), c.y());
        }
        state.counters["readings_per_s"] = readings.size() / wall;
        state.counters["crop_rows_per_s"] = rowsRead / wall;
        state.counters["all_covered_pct"] = 100.0 * allCovered / std::max(1, samples);
        state.counters["any_exposed_pct"] = 100.0 * anyExposed / std::max(1, samples);
        state.counters["secret_samples_covered_pct"] = 100.0 * secretsCovered / std::max(1, secretSamples);
        state.counters["quillvane_cpu_pct"] = 100 * (cpuSeconds(getpid()) - ours0) / wall;
        state.counters["xserver_cpu_pct"] = server ? 100 * (cpuSeconds(server) - server0) / wall : -1;
        guard.controller->stop();
    }
}

void BM_RaiseToMask(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Terminal term, cover;
    if (!term.start(QPoint(80, 60), 20) || !cover.start(QPoint(80, 60), 20)) return state.SkipWithError("xterm did not start");
    QStringList lines;
    for (int n = 0; n < 12; ++n) lines << (n % 4 == 1 ? secretLine(n) : plainLine(n));
    term.print(lines);
    cover.print({plainLine(100), plainLine(101)});
    std::vector<Rect> secrets;
    for (int n = 1; n < 12; n += 4) secrets.push_back(term.tokenRect(n, g_services->screens->primary()->frame.height()));
    Guard guard;
    guard.controller->prepareRecognition();
    cover.raise();
    guard.start();
    pump(8000);  // the models load and the cover's content is read
    std::vector<double> later;
    double first = -1, worst = 0;
    const int runs = g_quick ? 3 : 10;
    for (int i = 0; i < runs; ++i) {
        term.raise();
        QElapsedTimer t;
        t.start();
        const bool ok = pumpUntil([&] { return guard.allCovered(secrets); }, 20000);
        const double s = ok ? t.elapsed() / 1000.0 : 20;
        if (i == 0) first = s;
        else {
            later.push_back(s);
            worst = std::max(worst, s);
        }
        pump(1500);
        cover.raise();
        pump(1500);
    }
    for (auto _ : state) state.SetIterationTime(median(later));
    state.counters["first_raise_s"] = first;
    state.counters["known_median_s"] = median(later);
    state.counters["known_worst_s"] = worst;
    guard.controller->stop();
}

// Raises of content never read: while the terminal is hidden under the other one, it is cleared
// and shows three new secrets among new lines; then it is raised. 10 raises (3 in the smoke run).
void BM_RaiseUnreadToMask(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Terminal term, cover;
    if (!term.start(QPoint(80, 60), 20) || !cover.start(QPoint(80, 60), 20)) return state.SkipWithError("xterm did not start");
    cover.print({plainLine(100), plainLine(101)});
    const double H = g_services->screens->primary()->frame.height();
    std::vector<Rect> secrets;
    for (int n = 1; n < 12; n += 4) secrets.push_back(term.tokenRect(n, H));
    Guard guard;
    guard.controller->prepareRecognition();
    cover.raise();
    guard.start();
    pump(g_quick ? 4000 : 8000);  // the models load and the cover's content is read
    std::vector<double> times;
    const int runs = g_quick ? 2 : 10;
    for (int i = 0; i < runs; ++i) {
        QStringList lines;
        for (int n = 0; n < 12; ++n) lines << (n % 4 == 1 ? secretLine(1000 * (i + 1) + n) : plainLine(1000 * (i + 1) + n));
        lines[0] = QStringLiteral("\033[2J\033[H") + lines[0];  // cleared: the lines start at the top
        term.print(lines);
        pump(2500);  // hidden: nothing of it is seen
        term.raise();
        QElapsedTimer t;
        t.start();
        const bool ok = pumpUntil([&] { return guard.allCovered(secrets); }, 20000);
        times.push_back(ok ? t.elapsed() / 1000.0 : 20);
        pump(1500);
        cover.raise();
        pump(1000);
    }
    for (auto _ : state) state.SetIterationTime(median(times));
    state.counters["median_s"] = median(times);
    state.counters["worst_s"] = *std::max_element(times.begin(), times.end());
    state.counters["best_s"] = *std::min_element(times.begin(), times.end());
    if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG"))
        for (double s : times) std::fprintf(stderr, "raise of unread content: %.3f s\n", s);
    guard.controller->stop();
}

void BM_NewSecretLineToMask(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Terminal term;
    if (!term.start(QPoint(80, 60), 24)) return state.SkipWithError("xterm did not start");
    int printed = 0;
    QStringList lines;
    for (; printed < 30; ++printed) lines << plainLine(printed);
    term.print(lines);
    Guard guard;
    guard.controller->prepareRecognition();
    guard.start();
    pump(8000);
    std::vector<double> times;
    const int runs = g_quick ? 3 : 10;
    for (int i = 0; i < runs; ++i) {
        term.print({secretLine(1000 + i)});
        ++printed;
        const Rect r = term.tokenRect(term.rows - 2, guard.H);  // above the cursor's line
        QElapsedTimer t;
        t.start();
        const bool ok = pumpUntil([&] { return guard.covered(r); }, 20000);
        times.push_back(ok ? t.elapsed() / 1000.0 : 20);
        // Scroll it out of sight before the next one.
        QStringList more;
        for (int k = 0; k < term.rows; ++k) more << plainLine(printed++);
        term.print(more);
        pump(2500);
    }
    for (auto _ : state) state.SetIterationTime(median(times));
    state.counters["median_s"] = median(times);
    state.counters["worst_s"] = *std::max_element(times.begin(), times.end());
}

// A still screen after a change: a secret printed as a terminal's new line is masked (a region
// reading); CPU of this process over the next 6 s (which hold the one whole reading of the
// terminal, about 2 s after) and over the 20 s after that (nothing changes: looks only).
void BM_StillAfterAChange(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Terminal term;
    if (!term.start(QPoint(80, 60), 24)) return state.SkipWithError("xterm did not start");
    QStringList lines;
    for (int n = 0; n < 10; ++n) lines << plainLine(n);
    term.print(lines);
    Guard guard;
    guard.controller->prepareRecognition();
    guard.start();
    pump(g_quick ? 4000 : 8000);
    term.print({secretLine(7)});
    const Rect r = term.tokenRect(10, guard.H);
    if (!pumpUntil([&] { return guard.covered(r); }, 20000)) return state.SkipWithError("the secret was not masked");
    const double start = cpuSeconds(getpid());
    idle(6000);
    const double afterWhole = cpuSeconds(getpid());
    const pid_t server = ourServer();
    const double server0 = server ? cpuSeconds(server) : 0;
    const int still = g_quick ? 2 : 20;
    idle(still * 1000);
    const double end = cpuSeconds(getpid());
    for (auto _ : state) state.SetIterationTime(end - afterWhole);
    state.counters["first_6s_cpu_pct"] = 100 * (afterWhole - start) / 6;
    state.counters["still_cpu_pct"] = 100 * (end - afterWhole) / still;
    state.counters["still_xserver_cpu_pct"] = server ? 100 * (cpuSeconds(server) - server0) / still : -1;
    state.counters["masked"] = guard.covered(r);
    guard.controller->stop();
}

// The floor of watching a still screen: an MIT-SHM grab of the whole root and a hash of its
// bytes every 0.1 s, in plain xcb.
void BM_StillFloor(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Terminal term;
    if (!term.start(QPoint(80, 60), 24)) return state.SkipWithError("xterm did not start");
    QStringList lines;
    for (int n = 0; n < 10; ++n) lines << plainLine(n);
    term.print(lines);
    idle(2000);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::size_t bytes = std::size_t(screen->width_in_pixels) * screen->height_in_pixels * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    auto* data = static_cast<const unsigned char*>(shmat(id, nullptr, 0));
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_shm_attach(c, seg, std::uint32_t(id), 0);
    shmctl(id, IPC_RMID, nullptr);
    const pid_t server = ourServer();
    const double ours0 = cpuSeconds(getpid()), server0 = server ? cpuSeconds(server) : 0;
    const int seconds = g_quick ? 2 : 20;
    std::uint64_t hash = 1469598103934665603ull;
    for (int n = 0; n < seconds * 10; ++n) {
        std::free(xcb_shm_get_image_reply(c, xcb_shm_get_image(c, screen->root, 0, 0, screen->width_in_pixels,
                                                               screen->height_in_pixels, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                               seg, 0), nullptr));
        for (std::size_t i = 0; i < bytes; i += 8) hash = (hash ^ *reinterpret_cast<const std::uint64_t*>(data + i)) * 1099511628211ull;
        usleep(100000);
    }
    const double ours = cpuSeconds(getpid()) - ours0, served = server ? cpuSeconds(server) - server0 : -1;
    benchmark::DoNotOptimize(hash);
    xcb_shm_detach(c, seg);
    shmdt(data);
    xcb_disconnect(c);
    for (auto _ : state) state.SetIterationTime(ours);
    state.counters["floor_cpu_pct"] = 100 * ours / seconds;
    state.counters["floor_xserver_cpu_pct"] = server ? 100 * served / seconds : -1;
}

void BM_ShieldOnToFirstMasks(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Terminal term;
    if (!term.start(QPoint(80, 60), 20)) return state.SkipWithError("xterm did not start");
    QStringList lines;
    for (int n = 0; n < 12; ++n) lines << (n % 4 == 1 ? secretLine(n) : plainLine(n));
    term.print(lines);
    pump(500);
    std::vector<Rect> secrets;
    const double H = g_services->screens->primary()->frame.height();
    for (int n = 1; n < 12; n += 4) secrets.push_back(term.tokenRect(n, H));
    auto timeToMasks = [&](Guard& guard) {
        QElapsedTimer t;
        t.start();
        guard.start();
        const bool ok = pumpUntil([&] { return guard.allCovered(secrets); }, 60000);
        if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG")) {
            for (const Rect& r : secrets) std::fprintf(stderr, "secret %.0f %.0f %.0f %.0f\n", r.minX(), r.minY(), r.width(), r.height());
            for (const auto& r : guard.manager->currentRects(MaskSource::autoOCR)) std::fprintf(stderr, "mask %.0f %.0f %.0f %.0f\n", r.minX(), r.minY(), r.width(), r.height());
        }
        return ok ? t.elapsed() / 1000.0 : 60.0;
    };
    double cold = 0, prepared = 0, again = 0;
    {
        Guard guard;  // models not loaded: the first start of a session without loading ahead
        cold = timeToMasks(guard);
        guard.controller->stop();
        pump(500);
        again = timeToMasks(guard);
        guard.controller->stop();
    }
    {
        Guard guard;  // loaded at launch
        guard.controller->prepareRecognition();
        pump(10000);
        prepared = timeToMasks(guard);
        guard.controller->stop();
    }
    for (auto _ : state) state.SetIterationTime(prepared);
    state.counters["not_loaded_ahead_s"] = cold;
    state.counters["loaded_ahead_s"] = prepared;
    state.counters["second_start_s"] = again;
}

}  // namespace

int main(int argc, char** argv) {
    if (!startOnDisplay(argc, argv, "LiveGuardBench", g_quick)) return 0;
    QApplication app(argc, argv);
    g_services = platform::makeX11Platform();
    for (const auto& [name, fn] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
             {"BM_ShieldOnToFirstMasks", BM_ShieldOnToFirstMasks},
             {"BM_ScrollingTerminal", BM_ScrollingTerminal},
             {"BM_RaiseToMask", BM_RaiseToMask},
             {"BM_RaiseUnreadToMask", BM_RaiseUnreadToMask},
             {"BM_NewSecretLineToMask", BM_NewSecretLineToMask},
             {"BM_StillAfterAChange", BM_StillAfterAChange},
             {"BM_StillFloor", BM_StillFloor}})
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_services.reset();
    return 0;
}
