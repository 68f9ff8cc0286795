// bench-links: PrivacyMaskEngine Platform Qt6::Widgets
// bench-x11
// The live guard while real programs move their text: a full-screen terminal (gnome-terminal,
// konsole, urxvt, xterm) holding a long scroll-back with a secret on every other line, paged up
// and down with Shift+Page Up / Shift+Page Down; and a browser page (epiphany) paged with
// Page Up / Page Down. The secrets are drawn in pure red and nothing else on screen is, so the
// capture (which leaves our masks out) says where every secret's ink is at any moment.
// After each step the screen is sampled every 0.15 s for 3 s:
//  - covered_samples: share of samples in which every secret's ink lies under masks;
//  - covered_median_s / covered_worst_s: from the key press until every secret is covered;
//  - stray_median_s / stray_worst_s: until no mask is left over no secret (3 s: never);
//  - strays_at_2_2s: masks over no secret 2.2 s after the step, most of any step.
// With QV_BENCH_DEBUG=1 each step's samples are printed.
// Programs that are not installed are skipped. Figures are printed, never asserted.
// Run: OMP_THREAD_LIMIT=1 taskset -c 0,1 tests/x11/with-xvfb.sh build/bench/bench_LiveGuardMotionBench
#include "LiveGuardRig.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace qv;
using namespace qv::bench;

namespace {

std::optional<platform::PlatformServices> g_services;
bool g_quick = false;

struct Program {
    QTemporaryDir dir;
    QProcess process;
    std::vector<std::unique_ptr<QProcess>> helpers;
    ~Program() {
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
        for (auto& h : helpers) {
            h->terminate();
            if (!h->waitForFinished(3000)) h->kill();
            h->waitForFinished(2000);
        }
    }
};

bool fillScreen(const QString& id) {
    return pumpUntil([&] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), id, QStringLiteral("1920"),
                                               QStringLiteral("1056")}) &&
               run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QStringLiteral("0"),
                                               QStringLiteral("0")}) &&
               run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    }, 15000);
}

bool keys(const QStringList& combos) { return run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + combos).has_value(); }

// The page: every other line holds a secret (a token or an e-mail address) drawn in red.
QStringList pageLines(int count, bool html) {
    QStringList out;
    auto red = [&](const QString& s) {
        return html ? QStringLiteral("<span class=s>%1</span>").arg(s) : QStringLiteral("\x1b[38;2;255;0;0m%1\x1b[0m").arg(s);
    };
    for (int n = 1; n <= count; ++n) {
        switch (n % 4) {
        case 0: out << QStringLiteral("line %1 export GITHUB_TOKEN=%2").arg(n, 3, 10, QLatin1Char('0')).arg(red(token(7000 + n))); break;
        case 1: out << QStringLiteral("line %1 nothing secret here, just some words of plain text").arg(n, 3, 10, QLatin1Char('0')); break;
        case 2:
            out << QStringLiteral("line %1 contact: %2 for help").arg(n, 3, 10, QLatin1Char('0')).arg(red(QStringLiteral("user%1.name@example-corp.com").arg(n)));
            break;
        default: out << QStringLiteral("line %1 build step %2 finished in %3 ms").arg(n, 3, 10, QLatin1Char('0')).arg(n).arg(n * 37 % 901); break;
        }
    }
    return out;
}

bool isSecretInk(QRgb p) { return qRed(p) > 150 && qRed(p) - std::max(qGreen(p), qBlue(p)) > 90; }

// Boxes (root pixels) around each run of red ink: rows with ink joined into bands, each band cut
// where the ink leaves a gap wider than 40 px.
std::vector<QRect> secretInk(const QImage& frame) {
    std::vector<QRect> out;
    std::vector<int> rows;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        bool any = false;
        for (int x = 0; x < frame.width() && !any; ++x) any = isSecretInk(p[x]);
        if (any) rows.push_back(y);
    }
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] - rows[j] <= 3) ++j;
        const int top = rows[i], bottom = rows[j];
        std::vector<char> column(std::size_t(frame.width()), 0);
        for (int y = top; y <= bottom; ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                if (isSecretInk(p[x])) column[std::size_t(x)] = 1;
        }
        int start = -1, last = -100;
        for (int x = 0; x <= frame.width(); ++x) {
            const bool ink = x < frame.width() && column[std::size_t(x)];
            if (ink) {
                if (start >= 0 && x - last > 40) {
                    out.emplace_back(start, top, last - start + 1, bottom - top + 1);
                    start = -1;
                }
                if (start < 0) start = x;
                last = x;
            }
        }
        if (start >= 0) out.emplace_back(start, top, last - start + 1, bottom - top + 1);
        i = j + 1;
    }
    return out;
}

struct Sample {
    QString detail;  // the uncovered secrets and the masks that meet them
    int secrets = 0;
    int uncovered = 0;  // secrets some ink of which lies under no mask
    int strays = 0;     // masks over no secret ink
};

Sample sample(const Guard& guard) {
    const QImage frame = g_services->capture->captureDisplay(g_services->screens->primary()->id).image.convertToFormat(QImage::Format_RGB32);
    std::vector<QRectF> masks;
    for (const Rect& m : guard.shown()) masks.emplace_back(m.minX(), guard.H - m.maxY(), m.width(), m.height());
    Sample s;
    const std::vector<QRect> ink = secretInk(frame);
    s.secrets = int(ink.size());
    for (const QRect& r : ink) {
        // Every ink pixel's place, on a 2 px grid, under some mask (1 px to spare at the edges).
        bool all = true;
        for (int y = r.top() + 1; y < r.bottom() && all; y += 2)
            for (int x = r.left() + 1; x < r.right() && all; x += 2) {
                const auto* p = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                if (!isSecretInk(p[x])) continue;
                all = std::any_of(masks.begin(), masks.end(), [&](const QRectF& m) { return m.contains(QPointF(x + 0.5, y + 0.5)); });
            }
        s.uncovered += !all;
        if (!all && qEnvironmentVariableIsSet("QV_BENCH_DEBUG")) {
            s.detail += QStringLiteral(" [%1,%2 %3x%4:").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            for (const QRectF& m : masks)
                if (m.intersects(QRectF(r).adjusted(-40, -10, 40, 10)))
                    s.detail += QStringLiteral(" m%1,%2 %3x%4").arg(m.x()).arg(m.y()).arg(m.width()).arg(m.height());
            s.detail += QLatin1Char(']');
        }
    }
    for (const QRectF& m : masks)
        s.strays += std::none_of(ink.begin(), ink.end(), [&](const QRect& r) { return m.intersects(QRectF(r)); });
    return s;
}

struct Figures {
    std::vector<double> coverTimes, strayTimes;
    int samples = 0, coveredSamples = 0, straysLate = 0;
};

// One step: the key, then samples every 0.15 s for 3 s.
void step(const Guard& guard, const QString& key, Figures& f, const char* name) {
    QElapsedTimer t;
    t.start();
    if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG")) std::fprintf(stderr, "STEP %s\n", qPrintable(key));
    keys({key});
    double covered = -1, clean = -1;
    std::optional<int> lateStrays;
    QString trace;
    while (t.elapsed() < 3000) {
        const double at = t.elapsed() / 1000.0;
        const Sample s = sample(guard);
        ++f.samples;
        if (s.uncovered == 0) ++f.coveredSamples;
        if (s.uncovered == 0 && covered < 0) covered = at;
        if (s.uncovered > 0) covered = -1;
        if (s.strays == 0 && clean < 0) clean = at;
        if (s.strays > 0) clean = -1;
        if (at >= 2.2 && !lateStrays) lateStrays = s.strays;
        trace += QStringLiteral(" %1:%2/%3,%4").arg(at, 0, 'f', 2).arg(s.uncovered).arg(s.secrets).arg(s.strays);
        if (s.uncovered && s.uncovered < 8) trace += s.detail;
        pumpUntil([&] { return t.elapsed() >= (at + 0.15) * 1000; }, 1000);
    }
    f.coverTimes.push_back(covered < 0 ? 3 : covered);
    f.strayTimes.push_back(clean < 0 ? 3 : clean);
    f.straysLate = std::max(f.straysLate, lateStrays.value_or(0));
    if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG"))
        std::fprintf(stderr, "%s %s: covered %.2f s, clean %.2f s; t:uncovered/secrets,strays%s\n", name, qPrintable(key),
                     f.coverTimes.back(), f.strayTimes.back(), qPrintable(trace));
}

void report(benchmark::State& state, const Figures& f) {
    for (auto _ : state) state.SetIterationTime(median(f.coverTimes));
    state.counters["covered_samples"] = f.samples ? double(f.coveredSamples) / f.samples : 0;
    state.counters["covered_median_s"] = median(f.coverTimes);
    state.counters["covered_worst_s"] = *std::max_element(f.coverTimes.begin(), f.coverTimes.end());
    state.counters["stray_median_s"] = median(f.strayTimes);
    state.counters["stray_worst_s"] = *std::max_element(f.strayTimes.begin(), f.strayTimes.end());
    state.counters["strays_at_2_2s"] = f.straysLate;
}

// The guard reads the screen whole; then the steps, up then down.
void pageSteps(benchmark::State& state, Guard& guard, const QString& up, const QString& down, const char* name) {
    guard.controller->prepareRecognition();
    guard.start();
    pumpUntil([&] { return sample(guard).uncovered == 0; }, 30000);
    pump(1500);
    Figures f;
    const int pages = g_quick ? 1 : 3;
    for (int round = 0; round < (g_quick ? 1 : 2); ++round) {
        for (int i = 0; i < pages; ++i) step(guard, up, f, name);
        for (int i = 0; i < pages; ++i) step(guard, down, f, name);
    }
    report(state, f);
    guard.controller->stop();
}

bool installed(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Terminals: a script prints the page into the terminal's scroll-back and waits.
void BM_TerminalPageSteps(benchmark::State& state, const QString& program) {
    if (!g_services) return state.SkipWithError("no X display");
    if (!installed(program)) return state.SkipWithError("not installed");
    Program term;
    const QString script = term.dir.filePath(QStringLiteral("page.sh"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly)) return state.SkipWithError("no script");
        QString body = QStringLiteral("#!/bin/sh\nclear\ncat <<'EOF'\n") + pageLines(160, false).join(QLatin1Char('\n')) +
                       QStringLiteral("\nEOF\nexec sleep 100000\n");
        f.write(body.toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), term.dir.filePath(QStringLiteral("config")));
    term.process.setProcessEnvironment(env);
    QStringList search;
    if (program == QLatin1String("gnome-terminal")) {
        // Its server answers on a session bus of its own; the window is made by the server.
        auto bus = std::make_unique<QProcess>();
        bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!bus->waitForReadyRead(10000)) return state.SkipWithError("no session bus");
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus->readLine()).trimmed());
        term.helpers.push_back(std::move(bus));
        auto server = std::make_unique<QProcess>();
        server->setProcessEnvironment(env);
        server->start(QStringLiteral("/usr/libexec/gnome-terminal-server"), {QStringLiteral("--app-id"), QStringLiteral("org.qv.Bench")});
        term.helpers.push_back(std::move(server));
        pump(1500);
        term.process.setProcessEnvironment(env);
        term.process.start(program, {QStringLiteral("--app-id"), QStringLiteral("org.qv.Bench"), QStringLiteral("--"), script});
        search = {QStringLiteral("--class"), QStringLiteral("gnome-terminal")};
    } else {
        term.process.start(program, {QStringLiteral("-e"), script});
        search = {QStringLiteral("--pid"), QString::number(term.process.processId())};
    }
    if (!term.process.waitForStarted(10000)) return state.SkipWithError("did not start");
    const auto id = visibleWindowOf(search);
    if (!id || !fillScreen(*id)) return state.SkipWithError("no window");
    pump(2000);
    Guard guard(*g_services);
    pageSteps(state, guard, QStringLiteral("shift+Prior"), QStringLiteral("shift+Next"), qPrintable(program));
}

void BM_BrowserPageSteps(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    if (!installed(QStringLiteral("epiphany-browser"))) return state.SkipWithError("not installed");
    Program browser;
    const QString page = browser.dir.filePath(QStringLiteral("notes.html"));
    {
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly)) return state.SkipWithError("no page");
        f.write(QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>notes</title><style>"
                               "body{font:16px 'DejaVu Sans',sans-serif;margin:0;padding:12px 40px;background:#fff;color:#111}"
                               "p{margin:0 0 9px}.s{color:#f00}</style></head><body><p>%1</p></body></html>")
                    .arg(pageLines(200, true).join(QStringLiteral("</p><p>")))
                    .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"), QStringLiteral("1"));
    env.insert(QStringLiteral("WEBKIT_DISABLE_COMPOSITING_MODE"), QStringLiteral("1"));
    browser.process.setProcessEnvironment(env);
    browser.process.start(QStringLiteral("epiphany-browser"),
                          {QStringLiteral("--private-instance"), QStringLiteral("file://") + page});
    if (!browser.process.waitForStarted(10000)) return state.SkipWithError("did not start");
    const auto id = visibleWindowOf({QStringLiteral("--name"), QStringLiteral("notes")});
    if (!id || !fillScreen(*id)) return state.SkipWithError("no window");
    pump(3000);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("600"), QStringLiteral("click"), QStringLiteral("1")});
    Guard guard(*g_services);
    pageSteps(state, guard, QStringLiteral("Prior"), QStringLiteral("Next"), "epiphany");
}

}  // namespace

int main(int argc, char** argv) {
    if (!startOnDisplay(argc, argv, "LiveGuardMotionBench", g_quick)) return 0;
    QApplication app(argc, argv);
    g_services = platform::makeX11Platform();
    // The smoke run: xterm only (the others are not among the test packages).
    for (const char* program : g_quick ? std::vector<const char*>{"xterm"}
                                       : std::vector<const char*>{"gnome-terminal", "konsole", "urxvt", "xterm"})
        benchmark::RegisterBenchmark((std::string("BM_TerminalPageSteps/") + program).c_str(),
                                     [program](benchmark::State& s) { BM_TerminalPageSteps(s, QString::fromLatin1(program)); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    if (!g_quick)
        benchmark::RegisterBenchmark("BM_BrowserPageSteps/epiphany", BM_BrowserPageSteps)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_services.reset();
    return 0;
}
