// The live guard with real programs from Debian on a real X server: a VTE terminal
// (xfce4-terminal) and a browser (chromium) showing a page of ours; and a window of ours over a
// masked secret, which stays above its mask. Capture without our windows, real Tesseract, the
// detector, the tracker and real mask panels.
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "X11TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::x11test;

namespace {

struct Rig {
    std::optional<platform::PlatformServices> services = platform::makeX11Platform();
    std::unique_ptr<MaskOverlayManager> manager;
    std::unique_ptr<AutoRedactionController> controller;
    double H = 0;

    Rig() {
        if (!services) return;
        H = services->screens->primary()->frame.height();
        manager = std::make_unique<MaskOverlayManager>(*services);
        controller = std::make_unique<AutoRedactionController>(*manager, *services);
    }
    void start() { controller->start(AutoRedactionMode::liveGuard, SensitiveDetectionConfig{}, RedactionStyle::solidRedaction); }
    bool idle() const { return controller->lastScanAt().has_value() && !controller->isScanning(); }
    // Root pixels (y down) to design coordinates (y up) and back.
    Rect design(const QRectF& r) const { return Rect(r.x(), H - r.y() - r.height(), r.width(), r.height()); }
    QRectF root(const Rect& r) const { return QRectF(r.minX(), H - r.maxY(), r.width(), r.height()); }
    // Automatic masks on screen now, in root pixels.
    std::vector<QRectF> shown() const {
        std::vector<QRectF> out;
        for (const PrivacyMask& m : manager->masks()) {
            PrivacyMaskWindow* w = manager->window(m.id);
            if (m.source == MaskSource::autoOCR && w && w->isVisible()) out.push_back(root(services->panels->frame(w)));
        }
        return out;
    }
    bool covered(const QRectF& ink) const {
        const QRectF inner = ink.adjusted(1, 1, -1, -1);
        for (const QRectF& m : shown())
            if (m.contains(inner)) return true;
        return false;
    }
    // The screen as our capture sees it (our own windows, the masks among them, left out).
    QImage screen() const {
        return services->capture->captureDisplay(services->screens->primary()->id).image.convertToFormat(QImage::Format_RGB32);
    }
};

std::string describe(const std::vector<QRectF>& rects) {
    std::string out;
    for (const QRectF& r : rects)
        out += QStringLiteral(" %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    return out.empty() ? " none" : out;
}

std::optional<QString> output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The window found, asked again until it shows (xdotool's own waiting gives up when a window
// of a program still starting goes away under it).
std::optional<QString> visibleWindow(const QStringList& search) {
    std::optional<QString> id;
    waitUntil([&] {
        const auto ids = output(QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + search);
        if (ids && !ids->isEmpty()) id = ids->split(QLatin1Char('\n')).last();
        return id.has_value();
    }, 30000);
    return id;
}

// The client area of a window in root pixels (xwininfo's absolute corner: under a reparenting
// window manager the window's own position is relative to its frame).
QRect clientArea(const QString& id) {
    const auto info = output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    if (!info) return {};
    QHash<QString, int> v;
    for (const QString& line : info->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        v.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).trimmed().toInt());
    return QRect(v.value(QStringLiteral("Absolute upper-left X")), v.value(QStringLiteral("Absolute upper-left Y")),
                 v.value(QStringLiteral("Width")), v.value(QStringLiteral("Height")));
}

// The box around every pixel that differs between the two pictures inside `area`.
QRect changedPixels(const QImage& before, const QImage& after, const QRect& area) {
    QRect box;
    const QRect a = area.intersected(before.rect()).intersected(after.rect());
    for (int y = a.top(); y <= a.bottom(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = a.left(); x <= a.right(); ++x)
            if ((p[x] & 0xffffff) != (q[x] & 0xffffff)) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The screen once two captures 150 ms apart are alike (the program has drawn what it was given).
QImage settledScreen(const Rig& rig) {
    QImage last = rig.screen();
    QImage now;
    waitUntil([&] {
        waitUntil([] { return false; }, 150);
        now = rig.screen();
        const bool same = now == last;
        last = now;
        return same;
    }, 5000);
    return last;
}

QString plainLine(int n) {
    return QStringLiteral("[%1] worker %2 finished batch %3 in %4 ms").arg(n, 4).arg(n % 7).arg(n * 13).arg(n * 37 % 901);
}

const QString kToken = QStringLiteral("ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE");

// xfce4-terminal showing what is written into a pipe, with its own settings in a fresh place and
// its text cursor hidden (so that only the text printed changes the screen).
struct VteTerminal {
    QTemporaryDir dir;
    QProcess process;
    std::unique_ptr<QFile> pipe;
    QString id;

    bool start(const QPoint& at, int rows) {
        const QString fifo = dir.filePath(QStringLiteral("lines"));
        if (!dir.isValid() || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("xfce4-terminal"),
                      {QStringLiteral("--disable-server"), QStringLiteral("--hide-menubar"), QStringLiteral("--hide-toolbar"),
                       QStringLiteral("--geometry"), QStringLiteral("90x%1+%2+%3").arg(rows).arg(at.x()).arg(at.y()),
                       QStringLiteral("-x"), QStringLiteral("cat"), fifo});
        if (!process.waitForStarted(10000)) return false;
        pipe = std::make_unique<QFile>(fifo);
        if (!pipe->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;  // waits for cat
        const auto window = visibleWindow({QStringLiteral("--pid"), QString::number(process.processId())});
        if (!window) return false;
        id = *window;
        return pipe->write("\x1b[?25l") == 6;
    }
    bool write(const QString& text) {
        const QByteArray bytes = text.toUtf8();
        return pipe && pipe->write(bytes) == bytes.size();
    }
    bool print(const QStringList& lines) { return write(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')); }
    bool raise() { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}); }
    ~VteTerminal() {
        pipe.reset();
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
    }
};

}  // namespace

TEST(LiveGuardApps, AVteTerminalsSecretIsMaskedComesBackWhenRaisedAndGoesWhenScrolledAway) {
    Rig rig;
    ASSERT_TRUE(rig.services);
    VteTerminal terminal;
    ASSERT_TRUE(terminal.start(QPoint(100, 80), 20)) << "xfce4-terminal did not start";
    QStringList lines;
    for (int n = 0; n < 4; ++n) lines << plainLine(n);
    ASSERT_TRUE(terminal.print(lines));
    const QRect client = clientArea(terminal.id);
    ASSERT_FALSE(client.isEmpty());
    rig.start();
    ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 60000));
    EXPECT_TRUE(rig.shown().empty()) << "a mask with no secret on screen";

    // A secret appears on the terminal's new line: its key first, then the token, whose ink is
    // what the second write changed.
    ASSERT_TRUE(terminal.write(QStringLiteral("export GITHUB_TOKEN=")));
    const QImage before = settledScreen(rig);
    ASSERT_TRUE(terminal.write(kToken + QLatin1Char('\n')));
    const QImage after = settledScreen(rig);
    const QRect token = changedPixels(before, after, client);
    ASSERT_FALSE(token.isEmpty());
    ASSERT_LT(token.height(), 30) << "more than the new line changed";
    ASSERT_TRUE(waitUntil([&] { return rig.covered(token); }, 30000))
        << "the secret at" << describe({token}) << " was not masked; masks:" << describe(rig.shown());
    for (const QRectF& m : rig.shown()) EXPECT_LT(m.height(), 3 * token.height()) << "a mask far taller than the line";

    // Another program's window comes over the terminal: the mask leaves it; the terminal comes
    // to the front again: the mask is back.
    HelperWindow cover;
    ASSERT_TRUE(cover.start({"--rect", rectArg(client.adjusted(-20, -20, 20, 20)), "--frameless", "--line",
                             "Please join the meeting five minutes early."}));
    ASSERT_TRUE(cover.command("raise"));
    EXPECT_TRUE(waitUntil([&] { return rig.shown().empty(); }, 15000)) << "a mask stayed over the other window";
    ASSERT_TRUE(terminal.raise());
    EXPECT_TRUE(waitUntil([&] { return rig.covered(token); }, 15000)) << "the mask did not come back with its window";

    // The secret scrolls out of the terminal: its mask goes.
    lines.clear();
    for (int n = 4; n < 30; ++n) lines << plainLine(n);
    ASSERT_TRUE(terminal.print(lines));
    EXPECT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 0; }, 30000)) << "a mask stayed after its text scrolled away";
    rig.controller->stop();
}

namespace {

// A page of ours in chromium (an application window, no browser controls): plain lines with four
// secrets among them, the page taller than its window. The page writes where its secrets are
// into its title, "at <scroll> x,y,w,h;..." in its own pixels, whenever it scrolls; "j" scrolls
// it down by 90 pixels, "h" by 300, "n" by 600, each at once (no smooth scrolling).
struct BrowserPage {
    QTemporaryDir dir;
    QProcess process;
    QString id;
    QRect viewport;  // root pixels

    bool start(const QRect& rect) {
        const QString page = dir.filePath(QStringLiteral("notes.html"));
        const QStringList secrets{QStringLiteral("export GITHUB_TOKEN=<span class=s>") + kToken + QStringLiteral("</span>"),
                                  QStringLiteral("aws_access_key_id = <span class=s>AKIAIOSFODNN7EXAMPLE</span>"),
                                  QStringLiteral("stripe secret <span class=s>sk_live_4eC39HqLyjWDarjtT1zdp7dc</span>"),
                                  QStringLiteral("export NPM_TOKEN=<span class=s>ghp_Q7rT2mK9xW4vB8nL3pZ6cY1hJ5sD0fGa</span>")};
        QString body;
        for (int n = 0; n < 90; ++n) {
            const int s = n == 4 ? 0 : n == 11 ? 1 : n == 19 ? 2 : n == 40 ? 3 : -1;
            body += QStringLiteral("<p>%1</p>").arg(s >= 0 ? secrets[s] : plainLine(n));
        }
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QStringLiteral(
                    "<!doctype html><html><head><meta charset=\"utf-8\"><title>notes</title><style>"
                    "html{scroll-behavior:auto}body{font:16px 'DejaVu Sans',sans-serif;margin:0;padding:12px 40px;"
                    "background:#fff;color:#111}p{margin:0 0 9px}</style></head><body>%1<script>"
                    "function report(){document.title='at '+Math.round(scrollY)+' '+[...document.querySelectorAll('.s')]"
                    ".map(e=>{const b=e.getBoundingClientRect();return [b.left,b.top,b.width,b.height].map(Math.round)"
                    ".join(',')}).join(';');}"
                    "addEventListener('scroll',report);addEventListener('load',report);"
                    "addEventListener('keydown',e=>{if(e.key==='j')scrollBy({top:90,behavior:'instant'});"
                    "if(e.key==='h')scrollBy({top:300,behavior:'instant'});if(e.key==='n')scrollBy({top:600,behavior:'instant'});});"
                    "</script></body></html>")
                    .arg(body)
                    .toUtf8());
        f.close();
        process.start(QStringLiteral("chromium"),
                      {QStringLiteral("--no-sandbox"), QStringLiteral("--test-type"), QStringLiteral("--no-first-run"),
                       QStringLiteral("--disable-gpu"), QStringLiteral("--disable-smooth-scrolling"),
                       QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                       QStringLiteral("--window-position=%1,%2").arg(rect.x()).arg(rect.y()),
                       QStringLiteral("--window-size=%1,%2").arg(rect.width()).arg(rect.height()),
                       QStringLiteral("--app=file://") + page});
        if (!process.waitForStarted(10000)) return false;
        const auto window = visibleWindow({QStringLiteral("--name"), QStringLiteral("^at 0 ")});
        if (!window) return false;
        id = *window;
        viewport = clientArea(id);
        return !viewport.isEmpty();
    }
    // The secrets' places in root pixels when the page is scrolled to `scroll` (waits for the
    // title that says so); none on time-out.
    std::optional<std::vector<QRectF>> secretsAt(int scroll) {
        std::vector<QRectF> rects;
        const bool ok = waitUntil([&] {
            const auto title = output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
            if (!title || !title->startsWith(QStringLiteral("at %1 ").arg(scroll))) return false;
            rects.clear();
            for (const QString& r : title->section(QLatin1Char(' '), 2).split(QLatin1Char(';'))) {
                const QStringList v = r.split(QLatin1Char(','));
                if (v.size() == 4)
                    rects.emplace_back(viewport.x() + v[0].toDouble(), viewport.y() + v[1].toDouble(), v[2].toDouble(), v[3].toDouble());
            }
            return rects.size() == 4;
        }, 30000);
        if (!ok) return std::nullopt;
        return rects;
    }
    // Those of the secrets wholly inside the window.
    std::vector<QRectF> visible(const std::vector<QRectF>& secrets) const {
        std::vector<QRectF> out;
        for (const QRectF& r : secrets)
            if (QRectF(viewport).contains(r)) out.push_back(r);
        return out;
    }
    bool key(const char* k) {
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}) &&
               xdotool({QStringLiteral("key"), QString::fromLatin1(k)});
    }
    ~BrowserPage() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }
};

// Masks shown that meet none of the secrets (a place 2 px around each).
int strayMasks(const Rig& rig, const std::vector<QRectF>& secrets) {
    int stray = 0;
    for (const QRectF& m : rig.shown())
        stray += std::none_of(secrets.begin(), secrets.end(), [&](const QRectF& s) { return m.intersects(s.adjusted(-2, -2, 2, 2)); });
    return stray;
}

}  // namespace

TEST(LiveGuardApps, ABrowserPagesSecretsStayCoveredAsItScrollsAndMasksLeftBehindGo) {
    Rig rig;
    ASSERT_TRUE(rig.services);
    BrowserPage page;
    ASSERT_TRUE(page.start(QRect(120, 60, 1000, 700))) << "chromium did not start";
    auto secrets = page.secretsAt(0);
    ASSERT_TRUE(secrets);
    // The places the page reports are where its text is on screen: ink inside each one shown.
    const QImage screen = settledScreen(rig);
    for (const QRectF& s : page.visible(*secrets)) {
        const QRect r = s.toAlignedRect();
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) ink += qGray(screen.pixel(x, y)) < 100;
        EXPECT_GT(ink, r.width()) << "no text at a secret's reported place";
    }
    ASSERT_EQ(page.visible(*secrets).size(), 3u);

    rig.start();
    ASSERT_TRUE(waitUntil([&] {
        const auto v = page.visible(*secrets);
        return std::all_of(v.begin(), v.end(), [&](const QRectF& s) { return rig.covered(s); });
    }, 60000)) << "the page's secrets were not all masked";
    EXPECT_EQ(strayMasks(rig, *secrets), 0);

    // Scrolled a few lines at a time, then part of a window, then nearly a window at once. Masks
    // left over text that moved away go (or move with it), and every secret in the window is
    // covered again. When the text scrolled out of the window, the look that sees the shift
    // takes its mask away, during a reading too; when a look taken before the page was redrawn
    // missed the move, or after a jump that leaves too little of the window to see the shift,
    // the first reading does: never more than one reading, as a mask waiting for its misses
    // would.
    int readings = 0;
    std::optional<Date> seen = rig.controller->lastScanAt();
    rig.controller->onStateChange = [&] {
        if (rig.controller->lastScanAt() != seen) {
            seen = rig.controller->lastScanAt();
            ++readings;
        }
    };
    struct Step {
        const char* key;
        int pixels;
    };
    int scroll = 0;
    for (const Step& step : {Step{"j", 90}, Step{"j", 90}, Step{"h", 300}, Step{"n", 600}}) {
        ASSERT_TRUE(waitUntil([&] { return rig.idle(); }, 30000));
        scroll += step.pixels;
        const int before = readings;
        ASSERT_TRUE(page.key(step.key));
        QElapsedTimer clock;
        secrets = page.secretsAt(scroll);
        clock.start();
        ASSERT_TRUE(secrets) << "the page did not scroll to " << scroll;
        std::vector<QRectF> strays;
        int readingsThen = 0;
        const bool gone = waitUntil([&] {
            readingsThen = readings - before;
            if (strayMasks(rig, *secrets) == 0) return true;
            strays = rig.shown();
            return false;
        }, 30000);
        const qint64 strayFor = clock.elapsed();
        std::fprintf(stderr, "scroll to %d: stray masks gone after %lld ms, %d readings\n", scroll,
                     static_cast<long long>(strayFor), readingsThen);
        EXPECT_TRUE(gone) << "masks stayed over text that had moved away after a scroll to " << scroll;
        EXPECT_LE(readingsThen, 1) << "masks left behind by a scroll to " << scroll << " outlived the first reading"
                                   << "; secrets:" << describe(*secrets) << "; masks then:" << describe(strays);
        EXPECT_TRUE(waitUntil([&] {
            const auto v = page.visible(*secrets);
            return std::all_of(v.begin(), v.end(), [&](const QRectF& s) { return rig.covered(s); });
        }, 30000)) << "a secret stayed exposed after a scroll to " << scroll;
    }
    rig.controller->onStateChange = nullptr;
    rig.controller->stop();
}

TEST(LiveGuardApps, OurOwnWindowOverATerminalStaysAboveTheMaskOfTheTextItHides) {
    Rig rig;
    ASSERT_TRUE(rig.services);
    VteTerminal terminal;
    ASSERT_TRUE(terminal.start(QPoint(100, 80), 20)) << "xfce4-terminal did not start";
    ASSERT_TRUE(terminal.print({plainLine(0), plainLine(1)}));
    const QRect client = clientArea(terminal.id);
    ASSERT_TRUE(terminal.write(QStringLiteral("export GITHUB_TOKEN=")));
    const QImage before = settledScreen(rig);
    ASSERT_TRUE(terminal.write(kToken + QLatin1Char('\n')));
    const QRect token = changedPixels(before, settledScreen(rig), client);
    ASSERT_FALSE(token.isEmpty());

    // A window of ours (as the settings window is: managed, not kept above others) lies over the
    // left half of the token when the live guard starts. Our capture leaves our windows out, so
    // the text under it is read and masked, the mask in front of every window; but on screen our
    // window stays whole, and the mask covers the half of the token it does not hide.
    QWidget ours(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QPalette palette = ours.palette();
    const QColor green(0x30, 0xa0, 0x50);
    palette.setColor(QPalette::Window, green);
    ours.setPalette(palette);
    ours.setAutoFillBackground(true);
    ours.setGeometry(QRect(token.left() - 60, token.top() - 40, token.width() / 2 + 60, token.height() + 80));
    ours.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(ours.winId())}));
    const QRect oursOnScreen(ours.mapToGlobal(QPoint(0, 0)), ours.size());
    ASSERT_TRUE(oursOnScreen.intersects(token)) << "the window manager placed our window elsewhere";
    rig.start();
    ASSERT_TRUE(waitUntil([&] { return rig.covered(token); }, 30000)) << "the secret was not masked";
    const QRect hidden = oursOnScreen.intersected(token);
    const QRect shown(hidden.right() + 1 + (token.right() - hidden.right()) / 2, token.top(),
                      (token.right() - hidden.right()) / 2, token.height());
    auto onScreen = [](const QRect& r) { return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage(); };
    auto allOf = [](const QImage& image, const std::function<bool(QRgb)>& test) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!test(image.pixel(x, y))) return false;
        return !image.isNull();
    };
    EXPECT_TRUE(waitUntil([&] { return allOf(onScreen(hidden), [&](QRgb p) { return colourNear(p, green); }); }, 15000))
        << "a mask covers our window";
    // The mask's own pixels reach the screen a moment after its window is placed.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage rest = onScreen(shown);
            return allOf(rest, [&](QRgb p) { return p == rest.pixel(0, 0); }) && !colourNear(rest.pixel(0, 0), green);
        },
        15000))
        << "the part of the token beside our window is not under one solid mask";
    EXPECT_TRUE(rig.covered(token)) << "the mask went";
    rig.controller->stop();
}
