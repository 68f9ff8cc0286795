// The live guard with real programs from Debian on a real X server: a VTE terminal
// (xfce4-terminal). Capture without our windows, real Tesseract, the detector, the tracker and
// real mask panels.
#include "Platform/X11/X11Platform.h"
#include "PrivacyMaskEngine/AutoRedactionController.h"
#include "PrivacyMaskEngine/MaskOverlayManager.h"
#include "X11TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

std::optional<QString> visibleWindow(const QStringList& search) {
    const auto ids = output(QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--sync"),
                                                                   QStringLiteral("--onlyvisible")} + search);
    if (!ids || ids->isEmpty()) return std::nullopt;
    return ids->split(QLatin1Char('\n')).last();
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
    EXPECT_TRUE(waitUntil([&] { return rig.shown().empty(); }, 3000)) << "a mask stayed over the other window";
    ASSERT_TRUE(terminal.raise());
    EXPECT_TRUE(waitUntil([&] { return rig.covered(token); }, 3000)) << "the mask did not come back with its window";

    // The secret scrolls out of the terminal: its mask goes.
    lines.clear();
    for (int n = 4; n < 30; ++n) lines << plainLine(n);
    ASSERT_TRUE(terminal.print(lines));
    EXPECT_TRUE(waitUntil([&] { return rig.manager->autoCount() == 0; }, 5000)) << "a mask stayed after its text scrolled away";
    rig.controller->stop();
}
