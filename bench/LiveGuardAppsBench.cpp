// bench-links: PrivacyMaskEngine Platform Qt6::Widgets
// bench-x11
// The live guard with real programs from Debian on Xvfb, each filling the screen as a presenter
// would show it, with no secret on screen until one appears:
//  - GeanyPasteToMask: geany showing a settings file; one line holding a secret is pasted at its
//    end (Ctrl+V; the paste also changes the title, the tab, the line numbers and the status
//    bar) and undone again, 10 times (3 in the CTest smoke run);
//  - XfceTerminalLineToMask: xfce4-terminal (a VTE terminal) prints a secret as its new bottom
//    line, then scrolls it away;
//  - BrowserLineToMask: chromium showing a page of ours; a key adds a line holding a secret to
//    the page, another takes it away.
// Each: time from the change until an automatic mask covers the secret (median, worst), and
// what was read for it (crops, their pixel rows, the largest crop) as counters; with
// QV_BENCH_DEBUG=1 each run's crops and mask.
//  - BrowserScrollStrayMasks/90 and /300: chromium showing a page of ours with a secret every
//    few lines, all masked; the page scrolls by 90 (or 300) px, down and up again, 10 times (in
//    the CTest smoke run: 90 px, once). Time from the key press (the browser's redraw included) until no
//    mask of those shown before is left over text that moved away (median, worst; the page
//    reports where its secrets are), until every secret in the window is covered again, the
//    readings made meanwhile, and masks made after the scroll that cover no secret 1.5 s later.
// Figures are printed, never asserted.
// Run: OMP_THREAD_LIMIT=1 taskset -c 0,1 tests/x11/with-xvfb.sh build/bench/bench_LiveGuardAppsBench
#include "LiveGuardRig.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <sys/stat.h>

using namespace qv;
using namespace qv::bench;

namespace {

std::optional<platform::PlatformServices> g_services;
bool g_quick = false;

QString plainLine(int n) {
    static const char* const keys[] = {"listen_port", "worker_threads", "log_level", "cache_dir", "retry_limit",
                                       "queue_depth", "upstream_host", "timeout_ms"};
    return QStringLiteral("%1_%2 = %3").arg(QLatin1String(keys[n % 8])).arg(n).arg(n * 37 % 901);
}

bool fillScreenOnce(const QString& id);

bool fillScreen(const QString& id) {
    // Under the window manager's title bar, to the bottom of the screen (1920 x 1080); a window
    // just mapped may not take it yet.
    return pumpUntil([&] { return fillScreenOnce(id); }, 15000);
}

bool fillScreenOnce(const QString& id) {
    return run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), id,
                                           QStringLiteral("1920"), QStringLiteral("1056")}) &&
           run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id,
                                           QStringLiteral("0"), QStringLiteral("0")}) &&
           run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
}

// Real key presses (XTest) into the active window (fillScreen made the program's window active).
bool keys(const QStringList& combos) { return run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + combos).has_value(); }

struct Program {
    QTemporaryDir dir;
    QProcess process;
    QString id;
    ~Program() {
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
    }
};

// The figures of one program: `change(i)` shows secret i, `undo(i)` takes it away again.
void measure(benchmark::State& state, Guard& guard, const std::function<bool(int)>& change,
             const std::function<bool(int)>& undo) {
    guard.controller->prepareRecognition();
    guard.start();
    pump(8000);  // the models load and the screen is read whole
    if (!guard.shown().empty()) return state.SkipWithError("a mask with no secret on screen");
    std::vector<double> times;
    double crops = 0, rows = 0, readings = 0;
    int largestRows = 0, largestWidth = 0;
    const int runs = g_quick ? 3 : 10;
    for (int i = 0; i < runs; ++i) {
        // From the moment the change is asked for (a key press or a write takes a few ms).
        const qint64 from = guard.log->clock.elapsed();
        QElapsedTimer t;
        t.start();
        if (!change(i)) return state.SkipWithError("the program took no change");
        const bool ok = pumpUntil([&] { return !guard.shown().empty(); }, 20000);
        times.push_back(ok ? t.elapsed() / 1000.0 : 20);
        for (const auto& r : guard.log->since(from)) {
            if (r.atMs > from + t.elapsed()) break;
            ++readings;
            crops += r.crops;
            rows += r.rows;
            if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG"))
                for (const QRect& c : r.rects)
                    std::fprintf(stderr, "  +%lld ms: crop %d,%d %dx%d\n", static_cast<long long>(r.atMs - from), c.x(), c.y(),
                                 c.width(), c.height());
            if (r.largest.height() > largestRows) largestRows = r.largest.height(), largestWidth = r.largest.width();
        }
        if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG"))
            for (const Rect& m : guard.shown())
                std::fprintf(stderr, "run %d: %.2f s, mask %.0f %.0f %.0f %.0f\n", i, times.back(), m.minX(), m.minY(), m.width(), m.height());
        if (!undo(i)) return state.SkipWithError("the program took no undo");
        pumpUntil([&] { return guard.shown().empty(); }, 10000);
        pump(2000);
    }
    for (auto _ : state) state.SetIterationTime(median(times));
    state.counters["median_s"] = median(times);
    state.counters["worst_s"] = *std::max_element(times.begin(), times.end());
    state.counters["readings_per_run"] = readings / runs;
    state.counters["crops_per_run"] = crops / runs;
    state.counters["crop_rows_per_run"] = rows / runs;
    state.counters["largest_crop_rows"] = largestRows;
    state.counters["largest_crop_width"] = largestWidth;
    guard.controller->stop();
}

void BM_GeanyPasteToMask(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Program geany;
    const QString file = geany.dir.filePath(QStringLiteral("service.conf"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) return state.SkipWithError("no file");
        QStringList lines{QStringLiteral("# service settings")};
        for (int n = 0; n < 30; ++n) lines << plainLine(n);
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    geany.process.start(QStringLiteral("geany"), {QStringLiteral("-c"), geany.dir.filePath(QStringLiteral("config")),
                                                  QStringLiteral("-i"), QStringLiteral("-s"), QStringLiteral("-p"), file});
    if (!geany.process.waitForStarted(10000)) return state.SkipWithError("geany did not start");
    const auto id = visibleWindowOf({QStringLiteral("--pid"), QString::number(geany.process.processId())});
    if (!id || !fillScreen(*id)) return state.SkipWithError("no geany window");
    geany.id = *id;
    pump(1500);
    Guard guard(*g_services);
    // The clipboard holds the next run's line before the run starts (our process serves it).
    QGuiApplication::clipboard()->setText(secretLine(2000) + QLatin1Char('\n'));
    measure(state, guard, [&](int) { return keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+v")}); },
            [&](int i) {
                QGuiApplication::clipboard()->setText(secretLine(2001 + i) + QLatin1Char('\n'));
                return keys({QStringLiteral("ctrl+z")});
            });
}

void BM_XfceTerminalLineToMask(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Program term;
    const QString fifo = term.dir.filePath(QStringLiteral("lines"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) return state.SkipWithError("no pipe");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), term.dir.filePath(QStringLiteral("config")));
    term.process.setProcessEnvironment(env);
    term.process.start(QStringLiteral("xfce4-terminal"),
                       {QStringLiteral("--disable-server"), QStringLiteral("--hide-menubar"), QStringLiteral("--hide-toolbar"),
                        QStringLiteral("-x"), QStringLiteral("cat"), fifo});
    if (!term.process.waitForStarted(10000)) return state.SkipWithError("xfce4-terminal did not start");
    QFile pipe(fifo);
    if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return state.SkipWithError("no pipe");
    const auto id = visibleWindowOf({QStringLiteral("--pid"), QString::number(term.process.processId())});
    if (!id || !fillScreen(*id)) return state.SkipWithError("no terminal window");
    int printed = 0;
    auto print = [&](const QStringList& lines) {
        const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        return pipe.write(bytes) == bytes.size();
    };
    QStringList lines;
    for (; printed < 60; ++printed) lines << plainLine(printed);
    print(lines);
    pump(1500);
    Guard guard(*g_services);
    measure(state, guard, [&](int i) { return print({secretLine(3000 + i)}); },
            [&](int) {
                QStringList more;
                for (int k = 0; k < 60; ++k) more << plainLine(printed++);
                return print(more);
            });
}

void BM_BrowserLineToMask(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    Program browser;
    const QString page = browser.dir.filePath(QStringLiteral("notes.html"));
    {
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly)) return state.SkipWithError("no page");
        QString body;
        for (int n = 0; n < 20; ++n) body += QStringLiteral("<p>%1</p>").arg(plainLine(n));
        // A secret never shown before each time, a little further right each time (text like one
        // that went, at its place, is known by its pixels and masked again without reading).
        QStringList secrets;
        for (int i = 0; i < 10; ++i) secrets << QLatin1Char('\'') + secretLine(4000 + i) + QLatin1Char('\'');
        f.write(QStringLiteral(
                    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Service notes</title><style>"
                    "body{font:16px 'DejaVu Sans',sans-serif;margin:0;padding:16px 40px;background:#fff;color:#111}"
                    "p{margin:0 0 8px}</style></head><body>%1<p id=\"added\"></p><script>"
                    "const secrets=[%2];let n=0;document.addEventListener('keydown',e=>{const p=document.getElementById('added');"
                    "if(e.key==='s'){p.style.paddingLeft=(n%secrets.length)*60+'px';p.textContent=secrets[n++%secrets.length];}"
                    "if(e.key==='c')p.textContent='';});"
                    "</script></body></html>")
                    .arg(body, secrets.join(QLatin1Char(',')))
                    .toUtf8());
    }
    if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG")) browser.process.setProcessChannelMode(QProcess::ForwardedChannels);
    browser.process.start(QStringLiteral("chromium"),
                          {QStringLiteral("--no-sandbox"), QStringLiteral("--test-type"), QStringLiteral("--no-first-run"),
                           QStringLiteral("--disable-gpu"), QStringLiteral("--user-data-dir=") + browser.dir.filePath(QStringLiteral("profile")),
                           QStringLiteral("--app=file://") + page});
    if (!browser.process.waitForStarted(10000)) return state.SkipWithError("chromium did not start");
    const auto id = visibleWindowOf({QStringLiteral("--name"), QStringLiteral("Service notes")});
    if (!id || !fillScreen(*id)) return state.SkipWithError("no browser window");
    browser.id = *id;
    pump(2000);
    Guard guard(*g_services);
    measure(state, guard, [&](int) { return keys({QStringLiteral("s")}); }, [&](int) { return keys({QStringLiteral("c")}); });
}

// A page of 90 lines, a secret on every seventh, that scrolls by `step` px down on "j" and up
// on "k" and says in its title where its secrets are (relative to the page's viewport).
void BM_BrowserScrollStrayMasks(benchmark::State& state) {
    if (!g_services) return state.SkipWithError("no X display");
    const int step = int(state.range(0));
    Program browser;
    const QString page = browser.dir.filePath(QStringLiteral("notes.html"));
    {
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly)) return state.SkipWithError("no page");
        QString body;
        for (int n = 0; n < 90; ++n)
            body += n % 7 == 3 ? QStringLiteral("<p>export API_TOKEN=<span class=s>%1</span></p>").arg(token(5000 + n))
                               : QStringLiteral("<p>%1</p>").arg(plainLine(n));
        f.write(QStringLiteral(
                    "<!doctype html><html><head><meta charset=\"utf-8\"><title>notes</title><style>"
                    "html{scroll-behavior:auto}body{font:16px 'DejaVu Sans',sans-serif;margin:0;padding:12px 40px;"
                    "background:#fff;color:#111}p{margin:0 0 9px}</style></head><body>%1<script>"
                    "function report(){document.title='at '+Math.round(scrollY)+' '+[...document.querySelectorAll('.s')]"
                    ".map(e=>{const b=e.getBoundingClientRect();return [b.left,b.top,b.width,b.height].map(Math.round)"
                    ".join(',')}).join(';');}"
                    "addEventListener('scroll',report);addEventListener('load',report);"
                    "addEventListener('keydown',e=>{if(e.key==='j')scrollBy({top:%2,behavior:'instant'});"
                    "if(e.key==='k')scrollBy({top:-%2,behavior:'instant'});});"
                    "</script></body></html>")
                    .arg(body)
                    .arg(step)
                    .toUtf8());
    }
    browser.process.start(QStringLiteral("chromium"),
                          {QStringLiteral("--no-sandbox"), QStringLiteral("--test-type"), QStringLiteral("--no-first-run"),
                           QStringLiteral("--disable-gpu"), QStringLiteral("--disable-smooth-scrolling"),
                           QStringLiteral("--user-data-dir=") + browser.dir.filePath(QStringLiteral("profile")),
                           QStringLiteral("--app=file://") + page});
    if (!browser.process.waitForStarted(10000)) return state.SkipWithError("chromium did not start");
    const auto id = visibleWindowOf({QStringLiteral("--name"), QStringLiteral("^at 0 ")});
    if (!id || !fillScreen(*id)) return state.SkipWithError("no browser window");
    pump(1500);
    // The page's viewport on the root (xwininfo's absolute corner: the window manager's frame).
    QRect viewport;
    if (const auto info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), *id})) {
        QHash<QString, int> v;
        for (const QString& line : info->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            v.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).trimmed().toInt());
        viewport = QRect(v.value(QStringLiteral("Absolute upper-left X")), v.value(QStringLiteral("Absolute upper-left Y")),
                         v.value(QStringLiteral("Width")), v.value(QStringLiteral("Height")));
    }
    if (viewport.isEmpty()) return state.SkipWithError("no viewport");
    Guard guard(*g_services);
    // The secrets' places (design coordinates) once the title says the page is at `scroll`.
    auto secretsAt = [&](int scroll) {
        std::vector<Rect> rects;
        pumpUntil([&] {
            const auto title = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), *id});
            if (!title || !title->startsWith(QStringLiteral("at %1 ").arg(scroll))) return false;
            rects.clear();
            for (const QString& r : title->trimmed().section(QLatin1Char(' '), 2).split(QLatin1Char(';'))) {
                const QStringList v = r.split(QLatin1Char(','));
                if (v.size() != 4) continue;
                const double x = viewport.x() + v[0].toDouble(), y = viewport.y() + v[1].toDouble();
                rects.emplace_back(x, guard.H - y - v[3].toDouble(), v[2].toDouble(), v[3].toDouble());
            }
            return !rects.empty();
        }, 5000);
        return rects;
    };
    const Rect inView(viewport.x(), guard.H - viewport.bottom() - 1, viewport.width(), viewport.height());
    auto visible = [&](const std::vector<Rect>& secrets) {
        std::vector<Rect> out;
        for (const Rect& r : secrets)
            if (inView.contains(r)) out.push_back(r);
        return out;
    };
    // Shown masks that meet none of the secrets: of those in `ids` when given (masks from before
    // a scroll, left behind), else all.
    auto strays = [&](const std::vector<Rect>& secrets, const QSet<QUuid>* ids = nullptr) {
        int n = 0;
        for (const PrivacyMask& pm : guard.manager->masks()) {
            PrivacyMaskWindow* w = guard.manager->window(pm.id);
            if (pm.source != MaskSource::autoOCR || !w || !w->isVisible() || (ids && !ids->contains(pm.id))) continue;
            const Rect m = guard.services.panels->frame(w);
            n += std::none_of(secrets.begin(), secrets.end(), [&](const Rect& s) { return m.intersects(s.outset(2, 2)); });
        }
        return n;
    };
    guard.controller->prepareRecognition();
    guard.start();
    const std::vector<Rect> atTop = secretsAt(0);
    if (!pumpUntil([&] { return guard.allCovered(visible(atTop)) && strays(atTop) == 0; }, 30000))
        return state.SkipWithError("the page's secrets were not all masked");
    std::vector<double> strayTimes, coverTimes;
    double readings = 0;
    int scroll = 0, worstStrays = 0, otherMasks = 0;
    const int runs = g_quick ? 1 : 10;
    for (int i = 0; i < runs; ++i) {
        const bool down = i % 2 == 0;
        pump(1500);  // settled: the guard's readings of the last scroll are done
        // The masks over a secret now (a mask over no secret, a wrong finding, is not one that a
        // scroll can leave behind; those are counted apart, below).
        const std::vector<Rect> now = [&] {
            std::vector<Rect> out;
            for (const Rect& r : atTop) out.push_back(r.translated(0, scroll));
            return out;
        }();
        QSet<QUuid> before;
        for (const PrivacyMask& pm : guard.manager->masks()) {
            PrivacyMaskWindow* w = guard.manager->window(pm.id);
            if (pm.source != MaskSource::autoOCR || !w || !w->isVisible()) continue;
            const Rect m = guard.services.panels->frame(w);
            if (std::any_of(now.begin(), now.end(), [&](const Rect& s) { return m.intersects(s.outset(2, 2)); })) before.insert(pm.id);
        }
        // Where the secrets will be (the page scrolls by exactly `step`; checked below with the
        // page's own word): masks are judged from the key press on, so the time includes the
        // browser's own redraw.
        scroll += down ? step : -step;
        std::vector<Rect> secrets;
        for (const Rect& r : atTop) secrets.push_back(r.translated(0, scroll));
        const qint64 from = guard.log->clock.elapsed();
        QElapsedTimer t;
        t.start();
        if (!keys({QString::fromLatin1(down ? "j" : "k")})) return state.SkipWithError("the page took no key");
        std::optional<double> strayGone, covered;
        pumpUntil([&] {
            const int n = strays(secrets, &before);
            worstStrays = std::max(worstStrays, n);
            if (!strayGone && n == 0) strayGone = t.elapsed() / 1000.0;
            if (!covered && guard.allCovered(visible(secrets))) covered = t.elapsed() / 1000.0;
            return strayGone && covered;
        }, 10000);
        const std::vector<Rect> reported = secretsAt(scroll);
        if (reported.size() != secrets.size() || !std::equal(reported.begin(), reported.end(), secrets.begin(), [](const Rect& a, const Rect& b) {
                return std::abs(a.minY() - b.minY()) <= 1 && std::abs(a.minX() - b.minX()) <= 1;
            }))
            return state.SkipWithError("the page did not scroll by its step");
        strayTimes.push_back(strayGone.value_or(10));
        coverTimes.push_back(covered.value_or(10));
        const auto log = guard.log->since(from);
        readings += double(std::count_if(log.begin(), log.end(), [&](const auto& r) {
            return r.atMs <= from + qint64(strayTimes.back() * 1000);
        }));
        // Masks made after the scroll over no secret, still there once things settled.
        pump(1500);
        otherMasks = std::max(otherMasks, strays(secrets));
        if (qEnvironmentVariableIsSet("QV_BENCH_DEBUG")) {
            std::fprintf(stderr, "scroll %s to %d: left-behind masks gone %.2f s, covered %.2f s, other masks over no secret %d\n",
                         down ? "down" : "up", scroll, strayTimes.back(), coverTimes.back(), strays(secrets));
            for (const Rect& m : guard.shown())
                std::fprintf(stderr, "  mask %.0f %.0f %.0f %.0f\n", m.minX(), guard.H - m.maxY(), m.width(), m.height());
        }
    }
    for (auto _ : state) state.SetIterationTime(median(strayTimes));
    state.counters["left_behind_median_s"] = median(strayTimes);
    state.counters["left_behind_worst_s"] = *std::max_element(strayTimes.begin(), strayTimes.end());
    state.counters["left_behind_over_1s"] = double(std::count_if(strayTimes.begin(), strayTimes.end(), [](double s) { return s > 1; }));
    state.counters["left_behind_most"] = worstStrays;
    state.counters["readings_until_gone"] = readings / runs;
    state.counters["covered_median_s"] = median(coverTimes);
    state.counters["covered_worst_s"] = *std::max_element(coverTimes.begin(), coverTimes.end());
    state.counters["new_masks_over_no_secret"] = otherMasks;
    guard.controller->stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (!startOnDisplay(argc, argv, "LiveGuardAppsBench", g_quick)) return 0;
    QApplication app(argc, argv);
    g_services = platform::makeX11Platform();
    for (const auto& [name, fn] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
             {"BM_GeanyPasteToMask", BM_GeanyPasteToMask},
             {"BM_XfceTerminalLineToMask", BM_XfceTerminalLineToMask},
             {"BM_BrowserLineToMask", BM_BrowserLineToMask}})
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    // The smoke run scrolls by 90 px only (each size starts the browser and reads its page whole).
    for (const int step : g_quick ? std::vector<int>{90} : std::vector<int>{90, 300})
        benchmark::RegisterBenchmark("BM_BrowserScrollStrayMasks", BM_BrowserScrollStrayMasks)
            ->Arg(step)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_services.reset();
    return 0;
}
