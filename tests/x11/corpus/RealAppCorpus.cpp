#include "RealAppCorpus.h"

#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "QuillvaneModels/ScreenGeometry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace qv::realapps {

CorpusText parseCorpus(const QString& marked, bool proportional, int columns) {
    CorpusText out;
    const QStringList lines = marked.split(QLatin1Char('\n'));
    QStringList with, without;
    // The screen rows a line takes where the program wraps it at `columns`.
    auto rowsOf = [&](qsizetype length) { return columns > 0 ? int(std::max<qsizetype>(0, length - 1) / columns) : 0; };
    bool open = false;  // a secret runs on from the line before
    int firstRow = 0;   // the secret's first screen row, counted from its line
    int rowsBefore = 0; // screen rows of the secret on the lines before this one
    for (const QString& raw : lines) {
        QString shown, blank;
        auto hide = [&](QStringView secret) {
            for (const QChar c : secret)
                blank += proportional && c.isDigit() ? QChar(0x2007) : QChar(QLatin1Char(' '));
        };
        qsizetype i = 0;
        while (i <= raw.size()) {
            if (open) {
                const qsizetype close = raw.indexOf(QLatin1String("]]"), i);
                const qsizetype end = close < 0 ? raw.size() : close;
                const QStringView piece = QStringView(raw).mid(i, end - i);
                out.secrets.last() += QLatin1Char('\n') + piece.toString();
                shown += piece;
                hide(piece);
                if (close < 0) {
                    rowsBefore += rowsOf(shown.size()) + 1;
                    break;
                }
                out.rows.back() = rowsBefore + rowsOf(shown.size()) - firstRow + 1;
                open = false;
                i = close + 2;
                continue;
            }
            const qsizetype start = raw.indexOf(QLatin1String("[["), i);
            if (start < 0) {
                shown += raw.mid(i);
                blank += raw.mid(i);
                break;
            }
            shown += raw.mid(i, start - i);
            blank += raw.mid(i, start - i);
            const qsizetype close = raw.indexOf(QLatin1String("]]"), start + 2);
            const qsizetype end = close < 0 ? raw.size() : close;
            const QString secret = raw.mid(start + 2, end - start - 2);
            firstRow = rowsOf(shown.size() + 1);
            out.secrets << secret;
            out.firstLines.push_back(int(with.size()));
            out.rows.push_back(1);
            shown += secret;
            hide(secret);
            if (close < 0) {
                open = true;
                rowsBefore = rowsOf(shown.size()) + 1;
                break;
            }
            out.rows.back() = rowsOf(shown.size()) - firstRow + 1;
            i = close + 2;
        }
        with << shown;
        without << blank;
    }
    out.withSecrets = with.join(QLatin1Char('\n'));
    out.withoutSecrets = without.join(QLatin1Char('\n'));
    out.lines = int(lines.size());
    return out;
}

namespace {

QStringList terminal(const QString& path, const char* background, const char* foreground) {
    return {QStringLiteral("-geometry"), QStringLiteral("112x22+40+40"), QStringLiteral("-fa"), QStringLiteral("Monospace"),
            QStringLiteral("-fs"), QStringLiteral("10"), QStringLiteral("-bg"), QString::fromLatin1(background),
            QStringLiteral("-fg"), QString::fromLatin1(foreground), QStringLiteral("-xrm"),
            QStringLiteral("XTerm*cursorBlink: false"), QStringLiteral("-u8"), QStringLiteral("-hold"),
            QStringLiteral("-e"), QStringLiteral("cat"), path};
}

// A VTE terminal (xfce4-terminal) showing the file with `cat`: 100 columns, as many rows as the
// file takes, so that its last line stands on the terminal's last row. The shell stays (no
// "--hold"): when the command ends, the terminal shows a bar over its top rows.
QStringList vteTerminal(const QString& path, const char* font, const char* background, const char* foreground) {
    return {QStringLiteral("--disable-server"), QStringLiteral("--geometry=100x31+40+40"),
            QStringLiteral("--font=") + QString::fromLatin1(font), QStringLiteral("--hide-menubar"),
            QStringLiteral("--hide-toolbar"), QStringLiteral("--hide-scrollbar"),
            QStringLiteral("--color-bg=") + QString::fromLatin1(background),
            QStringLiteral("--color-text=") + QString::fromLatin1(foreground), QStringLiteral("--execute"),
            QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat \"$0\"; exec sleep 3600"), path};
}

// Geany, a GTK source editor, with a configuration of its own beside the file: the editor's
// font, no side bar, message window or session.
QStringList geany(const QString& path, const char* font) {
    const QString config = QFileInfo(path).absolutePath() + QStringLiteral("/geany-config");
    QDir().mkpath(config);
    QFile conf(config + QStringLiteral("/geany.conf"));
    if (conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        conf.write(QByteArrayLiteral("[geany]\neditor_font=") + font +
                   "\nsidebar_visible=false\nmsgwindow_visible=false\npref_main_load_session=false\n"
                   "pref_main_save_winpos=false\npref_toolbar_show=false\npref_main_confirm_exit=false\n"
                   "pref_main_check_for_updates=false\n");
    return {QStringLiteral("--config=") + config, QStringLiteral("--new-instance"), QStringLiteral("--no-msgwin"),
            QStringLiteral("--no-ctags"), QStringLiteral("--no-plugins"), QStringLiteral("--no-session"),
            QStringLiteral("--no-terminal"), path};
}

}  // namespace

const std::vector<App>& apps() {
    static const std::vector<App> list{
        {QStringLiteral("terminal-dark"), QStringLiteral("terminal-deploy.txt"), QStringLiteral("xterm"), false,
         [](const QString& p) { return terminal(p, "#1e1f22", "#d4d4d4"); }, {}},
        {QStringLiteral("terminal-light"), QStringLiteral("terminal-cluster.txt"), QStringLiteral("xterm"), false,
         [](const QString& p) { return terminal(p, "#ffffff", "#1a1a1a"); }, {}},
        {QStringLiteral("gtk-editor"), QStringLiteral("editor-settings.py"), QStringLiteral("mousepad"), false,
         [](const QString& p) { return QStringList{p}; }, QSize(1240, 560)},
        {QStringLiteral("qt-editor"), QStringLiteral("editor-customer.md"), QStringLiteral("featherpad"), false,
         [](const QString& p) { return QStringList{p}; }, QSize(1000, 520)},
        {QStringLiteral("gtk-chat"), QStringLiteral("chat-team.txt"), QStringLiteral("yad"), true,
         [](const QString& p) {
             return QStringList{QStringLiteral("--text-info"), QStringLiteral("--filename=") + p,
                                QStringLiteral("--width=880"), QStringLiteral("--height=360"),
                                QStringLiteral("--posx=40"), QStringLiteral("--posy=40"),
                                QStringLiteral("--title=Team chat"), QStringLiteral("--button=Close:0")};
         },
         {}},
        {QStringLiteral("vte-terminal-12"), QStringLiteral("vte-terminal-release.txt"), QStringLiteral("xfce4-terminal"),
         false, [](const QString& p) { return vteTerminal(p, "Liberation Mono 12", "#241f31", "#e6e6e6"); }, {}, 100},
        {QStringLiteral("vte-terminal-14"), QStringLiteral("vte-terminal-release.txt"), QStringLiteral("xfce4-terminal"),
         false, [](const QString& p) { return vteTerminal(p, "DejaVu Sans Mono 14", "#fdf6e3", "#262626"); }, {}, 100},
        {QStringLiteral("gtk-source-editor-11"), QStringLiteral("editor-gallery-notes.md"), QStringLiteral("geany"), false,
         [](const QString& p) { return geany(p, "DejaVu Sans Mono 11"); }, QSize(1100, 560)},
        {QStringLiteral("gtk-source-editor-13"), QStringLiteral("editor-gallery-notes.md"), QStringLiteral("geany"), false,
         [](const QString& p) { return geany(p, "Liberation Mono 13"); }, QSize(1100, 640)},
    };
    return list;
}

void prepareSession() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config + QStringLiteral("/gtk-3.0"));
    QFile settings(config + QStringLiteral("/gtk-3.0/settings.ini"));
    if (settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
        settings.write("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n");
    // xfce4-terminal keeps its own setting for the cursor.
    QDir().mkpath(config + QStringLiteral("/xfce4/terminal"));
    QFile terminal(config + QStringLiteral("/xfce4/terminal/terminalrc"));
    if (terminal.open(QIODevice::WriteOnly | QIODevice::Truncate))
        terminal.write("[Configuration]\nMiscCursorBlinks=FALSE\nMiscAlwaysShowTabs=FALSE\n");
    qputenv("NO_AT_BRIDGE", "1");
}

namespace {

// Runs xdotool with the arguments; its standard output, or none after a time-out or a failure.
std::optional<QString> xdotool(const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForStarted(5000)) return std::nullopt;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

RunningApp::~RunningApp() { stop(); }

bool RunningApp::start(const App& app, const QString& path, QString* why) {
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(app.program);
    m_process->setArguments(app.arguments(path));
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        if (why) *why = app.program + QStringLiteral(" did not start");
        return false;
    }
    const QString pid = QString::number(m_process->processId());
    // Asked again until a window shows: xdotool's own waiting gives up when a window of a program
    // still starting goes away under it (KDE programs map and remap their first window).
    QStringList ids;
    for (QDeadlineTimer deadline(60000); ids.isEmpty() && !deadline.hasExpired(); QThread::msleep(300)) {
        const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid}, 10000);
        if (found) ids = found->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    if (ids.isEmpty()) {
        if (why) *why = app.program + QStringLiteral(" showed no window");
        return false;
    }
    if (app.size.isValid()) {
        const QString id = ids.last();
        if (!xdotool({QStringLiteral("windowsize"), id, QString::number(app.size.width()),
                      QString::number(app.size.height()), QStringLiteral("windowmove"), id, QStringLiteral("40"),
                      QStringLiteral("40")},
                     10000)) {
            if (why) *why = QStringLiteral("the window of ") + app.program + QStringLiteral(" could not be placed");
            return false;
        }
    }
    return true;
}

void RunningApp::stop() {
    if (!m_process) return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    m_process.reset();
}

namespace {

int differingPixels(const QImage& a, const QImage& b, int limit) {
    if (a.size() != b.size()) return limit + 1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (ra[x] != rb[x] && ++count > limit) return count;
    }
    return count;
}

int channelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// A pixel that differs this much between the two pictures is ink of a secret.
constexpr int kInkDifference = 40;

}  // namespace

std::optional<platform::CaptureResult> steadyCapture(platform::ScreenCapture& capture, std::uint32_t displayID,
                                                      int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    std::optional<platform::CaptureResult> previous;
    int steady = 0;
    while (!deadline.hasExpired()) {
        platform::CaptureResult shot = capture.captureDisplay(displayID);
        if (!shot.ok()) return std::nullopt;
        const bool window = std::any_of(shot.windows.begin(), shot.windows.end(),
                                        [](const QRect& w) { return w.width() >= 200 && w.height() >= 100; });
        // A text cursor (even one that blinks) is a few dozen pixels.
        if (window && previous && differingPixels(previous->image, shot.image, 64) <= 64) {
            if (++steady >= 3) return shot;
        } else {
            steady = 0;
        }
        previous = std::move(shot);
        QThread::msleep(250);
    }
    return std::nullopt;
}

std::optional<std::vector<SecretInk>> inkOf(const QImage& with, const QImage& without, const QRect& window,
                                            const QStringList& secrets, const std::vector<int>& rows, QString* why) {
    const QRect area = window.intersected(with.rect()).intersected(without.rect());
    // Rows with ink differences, grouped into bands (a gap of one row stays inside a band).
    struct Band {
        int top = 0, bottom = 0;
        QRect box;
    };
    std::vector<Band> bands;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        bool ink = false;
        for (int x = area.left(); x <= area.right() && !ink; ++x) ink = channelDifference(a[x], b[x]) > kInkDifference;
        if (!ink) continue;
        if (!bands.empty() && bands.back().bottom >= y - 2) bands.back().bottom = y;
        else bands.push_back({y, y, {}});
    }
    auto inkIn = [&](int top, int bottom, SecretInk* ink) {
        QRect box;
        for (int y = top; y <= bottom; ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x)
                if (channelDifference(a[x], b[x]) > kInkDifference) {
                    if (ink) ink->pixels.emplace_back(x, y);
                    box = box.united(QRect(x, y, 1, 1));
                }
        }
        return box;
    };
    std::vector<Band> kept;
    for (Band& band : bands) {
        band.box = inkIn(band.top, band.bottom, nullptr);
        // A text cursor (a bar or one cell) caught in one picture and not the other is no
        // secret: every secret of the corpus is at least four characters wide.
        if (band.box.width() >= 16) kept.push_back(band);
    }
    // A secret's line is one band, no taller than 32 pixels; a secret over several rows is the
    // bands that follow each other at less than a line's height apart, one per row at most.
    // Taller bands are a panel that a program drew differently the second time (a status bar).
    std::vector<SecretInk> inks;
    size_t next = 0;
    bool fits = true;
    for (qsizetype s = 0; s < secrets.size() && fits; ++s) {
        const int secretRows = size_t(s) < rows.size() ? std::max(1, rows[size_t(s)]) : 1;
        while (next < kept.size() && kept[next].box.height() > 32 * secretRows) ++next;
        if (next == kept.size()) {
            fits = false;
            break;
        }
        const Band first = kept[next++];
        int top = first.top, bottom = first.bottom;
        for (int taken = 1; taken < secretRows && next < kept.size(); ++taken) {
            const Band& b = kept[next];
            if (b.top - bottom - 1 >= first.box.height() || b.bottom - top + 1 > 32 * secretRows) break;
            bottom = b.bottom;
            ++next;
        }
        SecretInk ink;
        ink.secret = secrets[s];
        ink.rows = secretRows;
        ink.box = inkIn(top, bottom, &ink);
        inks.push_back(std::move(ink));
    }
    for (size_t k = next; k < kept.size() && fits; ++k) fits = kept[k].box.height() > 32;
    if (!fits) {
        if (why) {
            *why = QStringLiteral("%1 bands of ink differences for %2 secrets:").arg(kept.size()).arg(secrets.size());
            for (const Band& band : kept)
                *why += QStringLiteral(" %1,%2 %3x%4").arg(band.box.x()).arg(band.box.y()).arg(band.box.width()).arg(band.box.height());
        }
        return std::nullopt;
    }
    return inks;
}

namespace {

// The rows of `ink` inside the window, taken from `without`.
void hideRows(QImage& picture, const QImage& without, const QRect& window, const SecretInk& ink) {
    const QRect area = window.intersected(picture.rect());
    for (int y = ink.box.top(); y <= ink.box.bottom(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) to[x] = from[x];
    }
}

}  // namespace

QImage beforeLineAppears(const QImage& with, const QImage& without, const QRect& window, const SecretInk& ink) {
    QImage before = with.copy();
    hideRows(before, without, window, ink);
    return before;
}

QImage firstSecretsShown(const QImage& with, const QImage& without, const QRect& window,
                         const std::vector<SecretInk>& inks, size_t shown) {
    QImage picture = with.copy();
    for (size_t k = shown; k < inks.size(); ++k) hideRows(picture, without, window, inks[k]);
    return picture;
}

namespace {

// A hit's rectangle in display pixels (top-left origin); `unpadded` takes the scanner's padding
// off first.
QRectF hitPixels(const SensitiveHit& hit, const DisplayTarget& target, bool unpadded) {
    Rect r = hit.screenRect;
    if (unpadded) r = Rect(r.minX() + 6, r.minY() + 4, std::max(0.0, r.width() - 12), std::max(0.0, r.height() - 8));
    const Rect local = ScreenGeometry::displayLocalTopLeftRect(r, target.frame.standardized());
    const double s = target.scale;
    return QRectF(local.minX() * s, local.minY() * s, local.width() * s, local.height() * s);
}

double iou(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    if (i.isEmpty()) return 0;
    const double inter = i.width() * i.height();
    return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

}  // namespace

Verdict judge(const SecretInk& ink, const std::vector<SensitiveHit>& hits, const DisplayTarget& target) {
    Verdict v;
    std::vector<QRectF> masks;
    for (const auto& h : hits) masks.push_back(hitPixels(h, target, false));
    int inside = 0;
    for (const QPoint& p : ink.pixels) {
        const QPointF centre(p.x() + 0.5, p.y() + 0.5);
        inside += std::any_of(masks.begin(), masks.end(), [&](const QRectF& m) { return m.contains(centre); });
    }
    v.coverage = ink.pixels.empty() ? 0 : double(inside) / double(ink.pixels.size());
    if (ink.rows > 1) {
        // Each row of a secret over several rows on its own (a short last row is a small share
        // of the ink): the runs of ink rows apart by a blank row.
        std::map<int, std::pair<int, int>> byRow;  // y: inside, all
        for (const QPoint& p : ink.pixels) {
            auto& [in, all] = byRow[p.y()];
            ++all;
            const QPointF centre(p.x() + 0.5, p.y() + 0.5);
            in += std::any_of(masks.begin(), masks.end(), [&](const QRectF& m) { return m.contains(centre); });
        }
        int in = 0, all = 0, previous = -2, row = 0;
        auto close = [&] {
            if (all == 0) return;
            const double share = double(in) / double(all);
            if (v.row < 0 || share < v.rowCoverage) {
                v.row = row;
                v.rowCoverage = share;
            }
            v.coverage = std::min(v.coverage, share);
            in = all = 0;
            ++row;
        };
        for (const auto& [y, counts] : byRow) {
            if (y != previous + 1) close();
            in += counts.first;
            all += counts.second;
            previous = y;
        }
        close();
        if (v.row >= 0) {
            // Its text where each line of the secret is one row (a wrapped line's rows are not
            // told apart in the text).
            const QStringList lines = ink.secret.split(QLatin1Char('\n'));
            const int rows = row;
            v.worstRow = QStringLiteral("row %1 of %2").arg(v.row).arg(rows);
            if (lines.size() == rows) v.worstRow += QStringLiteral(" \"%1\"").arg(lines[v.row]);
            v.worstRow += QStringLiteral(": %1 %").arg(100 * v.rowCoverage, 0, 'f', 0);
        }
    }
    const QRectF box(ink.box);
    for (const auto& h : hits) {
        const double score = iou(hitPixels(h, target, true), box);
        if (score > v.iou) {
            v.iou = score;
            v.category = SensitiveCategories::rawValue(h.category);
            v.best = hitPixels(h, target, true);
        }
    }
    if (ink.rows > 1) {
        // One hit per row: their boxes together against the secret's.
        QRectF together;
        for (const auto& h : hits)
            if (const QRectF r = hitPixels(h, target, true); r.intersects(box)) together = together.united(r);
        v.iou = std::max(v.iou, iou(together, box));
    }
    return v;
}

std::vector<SensitiveHit> falseHits(const std::vector<SecretInk>& inks, const std::vector<SensitiveHit>& hits,
                                    const DisplayTarget& target) {
    std::vector<SensitiveHit> out;
    for (const auto& h : hits) {
        const QRectF r = hitPixels(h, target, true);
        const bool onSecret = std::any_of(inks.begin(), inks.end(), [&](const SecretInk& ink) {
            return r.intersects(QRectF(ink.box));
        });
        if (!onSecret) out.push_back(h);
    }
    return out;
}

Screen::~Screen() {
    if (running) running->stop();
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

std::optional<Screen> captureScreen(const App& app, platform::ScreenCapture& capture, std::uint32_t displayID,
                                    const QString& purpose, QString* why) {
    QFile source(QStringLiteral(QV_REALAPP_CORPUS_DIR "/") + app.file);
    if (!source.open(QIODevice::ReadOnly)) {
        if (why) *why = QStringLiteral("no corpus file ") + app.file;
        return std::nullopt;
    }
    Screen screen;
    screen.app = &app;
    screen.text = parseCorpus(QString::fromUtf8(source.readAll()), app.proportional, app.columns);
    // One path for both pictures, so that titles and tabs read the same; one per program and
    // font size, so that tests of two sizes running side by side never share it.
    QString name = QStringLiteral("quillvane-corpus-") + app.name + QLatin1Char('-') + purpose;
    screen.folder = QDir::temp().filePath(name.remove(QRegularExpression(QStringLiteral("[^a-z0-9-]"))));
    QDir(screen.folder).removeRecursively();
    if (!QDir().mkpath(screen.folder)) {
        if (why) *why = QStringLiteral("no folder for the corpus file");
        return std::nullopt;
    }
    const QString path = QDir(screen.folder).filePath(app.file);
    auto show = [&](const QString& content, RunningApp& running) -> std::optional<platform::CaptureResult> {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
        f.write(content.toUtf8());
        f.close();
        if (!running.start(app, path, why)) return std::nullopt;
        QThread::msleep(static_cast<unsigned long>(app.settleMs));
        auto shot = steadyCapture(capture, displayID);
        if (!shot && why) *why = app.name + QStringLiteral(": the screen did not settle");
        return shot;
    };
    {
        RunningApp running;
        auto without = show(screen.text.withoutSecrets, running);
        if (!without) return std::nullopt;
        screen.without = without->image;
    }
    screen.running = std::make_unique<RunningApp>();
    auto with = show(screen.text.withSecrets, *screen.running);
    if (!with) return std::nullopt;
    // A program may still finish its picture (highlighting, counts in a status bar) after it
    // first holds still: take the picture again when the differences do not fit the secrets.
    std::optional<std::vector<SecretInk>> inks;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) {
            QThread::msleep(500);
            with = steadyCapture(capture, displayID);
            if (!with) {
                if (why) *why = app.name + QStringLiteral(": the screen did not settle");
                return std::nullopt;
            }
        }
        screen.with = *with;
        screen.window = QRect();
        // The program's window: the topmost large one.
        for (const QRect& w : screen.with.windows)
            if (w.width() >= 200 && w.height() >= 100) screen.window = w;
        inks = inkOf(screen.with.image, screen.without, screen.window, screen.text.secrets, screen.text.rows, why);
        if (inks) break;
    }
    if (const QString dump = qEnvironmentVariable("QV_TEST_DUMP_DIR"); !dump.isEmpty()) {
        screen.with.image.save(dump + QStringLiteral("/realapp-%1.png").arg(app.name));
        screen.without.save(dump + QStringLiteral("/realapp-%1-blank.png").arg(app.name));
    }
    if (!inks) {
        if (why) *why = app.name + QStringLiteral(": ") + *why;
        return std::nullopt;
    }
    screen.inks = std::move(*inks);
    return screen;
}

QString standardErrorOf(const std::function<void()>& work) {
    std::fflush(stderr);
    char name[] = "/tmp/qv-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    if (file < 0) {
        work();
        return {};
    }
    const int saved = ::dup(2);
    ::dup2(file, 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile written(QString::fromLocal8Bit(name));
    QString text;
    if (written.open(QIODevice::ReadOnly)) text = QString::fromLocal8Bit(written.readAll());
    ::close(file);
    ::unlink(name);
    return text;
}

std::shared_ptr<platform::FakeScreenCapture> replayOf(const Screen& screen, const DisplayTarget& target) {
    auto replay = std::make_shared<platform::FakeScreenCapture>();
    replay->setDisplays({platform::DisplayInfo{target.displayID, target.frame, target.frame, target.scale, "replay", true}});
    replay->setWindows(target.displayID, screen.with.windows);
    return replay;
}

}  // namespace qv::realapps
