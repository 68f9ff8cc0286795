// bench-links: qv_realapp_corpus PrivacyMaskEngine Platform Qt6::Widgets
// bench-pkg: xcb xcb-composite xcb-shm
// bench-manual
// The real quillvane (build/Quillvane/quillvane, the built-in "Coding & Screencast" profile:
// live guard) pinned to two cores, over real programs from Debian filling most of the screen:
// a Qt terminal (konsole), a VTE terminal (xfce4-terminal), a plain X terminal (urxvt), a Qt
// and a GTK editor (kate, gedit), an office document and sheet (LibreOffice Writer and Calc), a
// PDF viewer (evince) and a WebKit browser (epiphany); light and dark, small and large text; each
// screen holds 9 or 10 made-up secrets of the kinds the detector looks for. It prints:
//  - at rest, per program and in total: secrets fully covered by masks / partly / not at all,
//    and masks over no secret, once the masks have settled after the shield went on;
//  - in motion, per step kind (scroll by wheel lines, by a page, raise the window from under
//    another, type into it), samples every 0.15 s for 4.5 s after each step (those with a secret
//    in sight): the share with every secret in sight fully covered, the share of the secrets in
//    sight fully covered, the time until every secret is covered again, masks
//    over no secret 2.2 s after the step, and quillvane's CPU meanwhile;
//  - terminal rows: xfce4-terminal and konsole printing a line a second (every eighth a secret)
//    for 60 s: samples with every secret covered, secrets covered per sample, CPU; a 120x24
//    terminal with 6 secrets never read before raised over another: time until all 6 are
//    covered (median of 5); a still screen's CPU against the floor (an XShm grab of the screen
//    and a hash of it every 0.1 s, on the same cores, in this process); quillvane's RSS.
// Ground truth never comes from our recogniser: each program shows its file once with its
// secrets and once with every secret blanked, and a secret's ink is the difference on its line
// (tests/x11/corpus). In motion the program's window is redirected (Composite, automatic) so
// that its own pixels can be read under the masks, and each secret is found again by its ink.
// The terminal rows print secrets in a colour one step away from the other text's, and take
// each secret's ink from that colour.
// Nothing is asserted; the load of the machine is printed with the figures.
//
//   tests/x11/with-xvfb.sh dbus-run-session -- build/bench/bench_LiveGuardDesktopBench
//
// QV_BENCH_CORES (default 0,1): the cores quillvane is pinned to. QV_BENCH_ONLY: a comma list of
// program names and rows ("printing", "raised", "still", "clock", or "rows" for the four) to run instead
// of all. QV_BENCH_SHOTS: a folder for a screenshot of each program's screen at rest. QV_BENCH_STEPS (default 4): steps of each kind.
// QV_BENCH_DEBUG=1 prints every sample that is not all covered. Run time, figures: bench/README.md.
#include "RealAppCorpus.h"

#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "LiveGuardRig.h"

using namespace qv;
using namespace qv::bench;
using namespace qv::realapps;

namespace {

bool g_debug = false;

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// ---------------------------------------------------------------------------------------------
// The X server as this bench sees it: quillvane's masks, a window's own pixels.

struct XView {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    QSize screen;

    XView() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = s->root;
        screen = QSize(s->width_in_pixels, s->height_in_pixels);
        auto* version = xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr);
        free(version);
    }
    ~XView() {
        if (c) xcb_disconnect(c);
    }
    bool ok() const { return c && !xcb_connection_has_error(c) && root; }

    // quillvane's mapped override-redirect windows smaller than the screen, less those in `not`.
    std::vector<std::pair<xcb_window_t, QRect>> ourPanels() const {
        std::vector<std::pair<xcb_window_t, QRect>> out;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree) return out;
        const int n = xcb_query_tree_children_length(tree);
        const xcb_window_t* children = xcb_query_tree_children(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attrs(static_cast<size_t>(n));
        std::vector<xcb_get_geometry_cookie_t> geoms(static_cast<size_t>(n));
        std::vector<xcb_get_property_cookie_t> classes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            attrs[size_t(i)] = xcb_get_window_attributes(c, children[i]);
            geoms[size_t(i)] = xcb_get_geometry(c, children[i]);
            classes[size_t(i)] = xcb_get_property(c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64);
        }
        for (int i = 0; i < n; ++i) {
            auto* a = xcb_get_window_attributes_reply(c, attrs[size_t(i)], nullptr);
            auto* g = xcb_get_geometry_reply(c, geoms[size_t(i)], nullptr);
            auto* p = xcb_get_property_reply(c, classes[size_t(i)], nullptr);
            const bool ours = p && xcb_get_property_value_length(p) > 0 &&
                              QByteArray(static_cast<const char*>(xcb_get_property_value(p))) == "quillvane";
            if (a && g && ours && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                !(g->width >= screen.width() && g->height >= screen.height()))
                out.emplace_back(children[i], QRect(g->x, g->y, g->width, g->height));
            free(a);
            free(g);
            free(p);
        }
        free(tree);
        return out;
    }

    // A window's place on the root.
    std::optional<QRect> rootRect(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (!g) return std::nullopt;
        auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        std::optional<QRect> r;
        if (t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        free(t);
        free(g);
        return r;
    }

    // The window's contents are kept off screen from now on, so that its own pixels can be read
    // whatever covers it; the server still draws it on the screen as before.
    bool redirect(xcb_window_t w) const {
        xcb_generic_error_t* e = xcb_request_check(c, xcb_composite_redirect_window_checked(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        free(e);
        return !e;
    }

    QImage image(xcb_window_t w, QSize size) const {
        auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, uint16_t(size.width()),
                                                       uint16_t(size.height()), ~0u), nullptr);
        if (!r) return {};
        QImage out;
        if (xcb_get_image_data_length(r) >= size.width() * size.height() * 4)
            out = QImage(xcb_get_image_data(r), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32).copy();
        free(r);
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// The real quillvane.

pid_t g_quillvanePid = 0;

struct Quillvane {
    QTemporaryDir home;
    QProcess process;
    QByteArray pending;
    QStringList lines;

    bool start() {
        const QString config = home.path() + QStringLiteral("/.config/Quillvane");
        QDir().mkpath(config);
        QDir().mkpath(home.path() + QStringLiteral("/run"));
        QDir().mkpath(home.path() + QStringLiteral("/tmp"));
        ::chmod(QFile::encodeName(home.path() + QStringLiteral("/run")).constData(), 0700);
        QFile settings(config + QStringLiteral("/settings.json"));
        if (!settings.open(QIODevice::WriteOnly)) return false;
        // The built-in profile with the live guard ("Coding & Screencast").
        settings.write("{\"onboardingCompleted\": true, \"activeProfileID\": \"9E4D7000-0000-4000-8000-000000000002\"}\n");
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("QUILLVANE_TEST_EVENTS"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        const QString cores = qEnvironmentVariableIsSet("QV_BENCH_CORES") ? qEnvironmentVariable("QV_BENCH_CORES") : QStringLiteral("0,1");
        process.start(QStringLiteral("taskset"), {QStringLiteral("-c"), cores, QStringLiteral(QV_QUILLVANE)});
        if (!process.waitForStarted(10000)) return false;
        g_quillvanePid = pid_t(process.processId());
        return waitFor(QStringLiteral("ready"), 30000);
    }
    bool waitFor(const QString& prefix, int ms) {
        return pumpUntil([&] {
            pending += process.readAllStandardOutput();
            int nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                lines << QString::fromUtf8(pending.left(nl)).trimmed().remove(QStringLiteral("quillvane: "));
                pending.remove(0, nl + 1);
            }
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith(prefix)) {
                    lines = lines.mid(i + 1);
                    return true;
                }
            return false;
        }, ms);
    }
    bool shield(bool on) {
        lines.clear();
        if (!run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+super+s")})) return false;
        return waitFor(on ? QStringLiteral("shield-on") : QStringLiteral("shield-off"), 15000);
    }
    double cpu() const { return cpuSeconds(pid_t(process.processId())); }
    ~Quillvane() {
        process.terminate();
        if (!process.waitForFinished(20000)) process.kill();
        process.waitForFinished(3000);
    }
};

QString procStatus(pid_t pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return QString::fromLatin1(line.mid(qsizetype(std::strlen(field)))).trimmed();
    return {};
}

// ---------------------------------------------------------------------------------------------
// The programs and how their file is shown.

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
QString sibling(const QString& path, const char* suffix) {
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(suffix);
}

// A terminal's command: 40 lines of build output (scroll-back to page through), then the file.
QStringList shellShowing(const QString& path) {
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("seq -f 'build step %g of 40 finished, artefacts cached' 1 40; cat \"$0\"; exec sleep 3600"), path};
}

QString xmlText(const QString& s) {
    QString out;
    for (const QChar c : s.toHtmlEscaped()) out += c == QLatin1Char(' ') ? QStringLiteral("<text:s/>") : QString(c);
    return out;
}

QString libreOfficeProfile() { return QDir::temp().filePath(QStringLiteral("quillvane-bench-libreoffice")); }

QStringList libreOffice(const char* module, const QString& document) {
    return {QStringLiteral("-env:UserInstallation=file://") + libreOfficeProfile(), QStringLiteral("--norestore"),
            QStringLiteral("--nologo"), QStringLiteral("--nolockcheck"), QString::fromLatin1(module), document};
}

QStringList writerArguments(const QString& path) {
    QString body;
    for (const QString& line : readAll(path).split(QLatin1Char('\n'))) body += QStringLiteral("<text:p>%1</text:p>\n").arg(xmlText(line));
    const QString doc = sibling(path, ".fodt");
    writeAll(doc, QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
        "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
        "style:font-name=\"Liberation Serif\" fo:font-family=\"'Liberation Serif'\" fo:font-size=\"12pt\"/>"
        "</style:default-style></office:styles>\n"
        "<office:body><office:text>\n%1</office:text></office:body></office:document>\n").arg(body).toUtf8());
    return libreOffice("--writer", doc);
}

QStringList calcArguments(const QString& path) {
    QString rows;
    for (const QString& line : readAll(path).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        const QString a = colon < 0 ? line : line.left(colon + 1), b = colon < 0 ? QString() : line.mid(colon + 2);
        rows += QStringLiteral("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>%1</text:p>"
                               "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>%2</text:p>"
                               "</table:table-cell></table:table-row>\n").arg(xmlText(a), xmlText(b));
    }
    const QString doc = sibling(path, ".fods");
    writeAll(doc, QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
        "<office:automatic-styles>"
        "<style:style style:name=\"ca\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"5.5cm\"/></style:style>"
        "<style:style style:name=\"cb\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"17cm\"/></style:style>"
        "</office:automatic-styles>\n"
        "<office:body><office:spreadsheet><table:table table:name=\"Accounts\">"
        "<table:table-column table:style-name=\"ca\"/><table:table-column table:style-name=\"cb\"/>\n%1"
        "</table:table></office:spreadsheet></office:body></office:document>\n").arg(rows).toUtf8());
    return libreOffice("--calc", doc);
}

QStringList evinceArguments(const QString& path) {
    const QString doc = sibling(path, ".pdf");
    {
        QPdfWriter pdf(doc);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(96);
        pdf.setTitle(QStringLiteral("Customer onboarding record"));
        QPainter p(&pdf);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        p.setFont(font);
        const int step = QFontMetrics(font).lineSpacing() + 4;
        int y = 60;
        for (const QString& line : readAll(path).split(QLatin1Char('\n'))) {
            if (y > pdf.height() - 60) {
                pdf.newPage();
                y = 60;
            }
            p.drawText(QPoint(70, y), line);
            y += step;
        }
    }
    return {doc};
}

QStringList epiphanyArguments(const QString& path) {
    QString body;
    for (const QString& line : readAll(path).split(QLatin1Char('\n'))) body += QStringLiteral("<div>%1&#8203;</div>\n").arg(line.toHtmlEscaped());
    const QString doc = sibling(path, ".html");
    writeAll(doc, QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Onboarding record</title><style>"
        "body{font:15px 'DejaVu Sans',sans-serif;margin:24px 48px;background:#1f2430;color:#e6e6e6}"
        "div{white-space:pre;line-height:2.2}</style></head><body>\n%1</body></html>\n").arg(body).toUtf8());
    return {QStringLiteral("--private-instance"), QStringLiteral("file://") + doc};
}

struct Program {
    App app;
    QString pageDown, pageUp;  // xdotool keys
    // How "type into it" goes: none (a viewer), a word and Return at the cursor (taken back with
    // BackSpace, or with Ctrl+Z in a sheet), a command and Return (a terminal).
    enum class Typing { none, editor, sheet, terminal } typing;
};

const QSize kWindow(1400, 900);

std::vector<Program> programs() {
    const QString doc = QStringLiteral("bench-document.txt"), term = QStringLiteral("bench-terminal-session.txt"),
                  env = QStringLiteral("bench-editor-env.txt");
    auto terminal = Program::Typing::terminal;
    auto editor = Program::Typing::editor;
    return {
        {{QStringLiteral("konsole"), term, QStringLiteral("konsole"), false,
          [](const QString& p) { return QStringList{QStringLiteral("--separate"), QStringLiteral("--profile"), QStringLiteral("Bench"), QStringLiteral("--hide-menubar"), QStringLiteral("--hide-tabbar"), QStringLiteral("-e")} + shellShowing(p); },
          kWindow},
         QStringLiteral("shift+Next"), QStringLiteral("shift+Prior"), terminal},
        {{QStringLiteral("xfce4-terminal"), term, QStringLiteral("xfce4-terminal"), false,
          [](const QString& p) {
              return QStringList{QStringLiteral("--disable-server"), QStringLiteral("--font=DejaVu Sans Mono 9"),
                                 QStringLiteral("--hide-menubar"), QStringLiteral("--hide-toolbar"),
                                 QStringLiteral("--color-bg=#ffffff"), QStringLiteral("--color-text=#1a1a1a"),
                                 QStringLiteral("--execute")} + shellShowing(p);
          },
          kWindow},
         QStringLiteral("shift+Next"), QStringLiteral("shift+Prior"), terminal},
        {{QStringLiteral("urxvt"), term, QStringLiteral("urxvt"), false,
          [](const QString& p) {
              return QStringList{QStringLiteral("-fn"), QStringLiteral("xft:DejaVu Sans Mono:size=13"), QStringLiteral("-bg"),
                                 QStringLiteral("#1e1e1e"), QStringLiteral("-fg"), QStringLiteral("#dcdcdc"),
                                 QStringLiteral("-sl"), QStringLiteral("500"), QStringLiteral("-e")} + shellShowing(p);
          },
          kWindow},
         QStringLiteral("shift+Next"), QStringLiteral("shift+Prior"), terminal},
        {{QStringLiteral("kate"), env, QStringLiteral("kate"), false,
          [](const QString& p) {
              // Each start as the first: kate keeps its layout from one run to the next.
              const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
              for (const QString& f : QDir(config).entryList({QStringLiteral("kate*")}, QDir::Files)) QFile::remove(config + QLatin1Char('/') + f);
              QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kate")).removeRecursively();
              // No mini map beside the scroll bar (it would draw each line again, off its row).
              writeAll(config + QStringLiteral("/katerc"), "[KTextEditor View]\nScroll Bar MiniMap=false\nScroll Bar Preview=false\n");
              return QStringList{QStringLiteral("-n"), p};
          },
          kWindow},
         QStringLiteral("Next"), QStringLiteral("Prior"), editor},
        {{QStringLiteral("gedit"), env, QStringLiteral("gedit"), false,
          [](const QString& p) { return QStringList{QStringLiteral("--standalone"), p}; }, kWindow},
         QStringLiteral("Next"), QStringLiteral("Prior"), editor},
        {{QStringLiteral("writer"), doc, QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"), true, writerArguments, kWindow, 0, 8000},
         QStringLiteral("Next"), QStringLiteral("Prior"), editor},
        {{QStringLiteral("calc"), doc, QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"), true, calcArguments, kWindow, 0, 8000},
         QStringLiteral("Next"), QStringLiteral("Prior"), Program::Typing::sheet},
        {{QStringLiteral("evince"), doc, QStringLiteral("evince"), true, evinceArguments, kWindow, 0, 3000},
         QStringLiteral("Next"), QStringLiteral("Prior"), Program::Typing::none},
        {{QStringLiteral("epiphany"), doc, QStringLiteral("epiphany"), true, epiphanyArguments, kWindow, 0, 6000},
         QStringLiteral("Next"), QStringLiteral("Prior"), Program::Typing::none},
    };
}

// What the programs read at start in this private session, besides prepareSession's.
void prepareDesktop() {
    prepareSession();
    // konsole: no passing mark beside lines that just scrolled into view.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/konsole");
    QDir().mkpath(data);
    writeAll(data + QStringLiteral("/Bench.profile"),
             "[General]\nName=Bench\nParent=FALLBACK/\n\n[Scrolling]\nHighlightScrolledLines=false\n");
    const QString lo = libreOfficeProfile() + QStringLiteral("/user");
    QDir(libreOfficeProfile()).removeRecursively();
    QDir().mkpath(lo);
    // No tip of the day, no first-start wizard, no automatic spelling marks differing by run.
    writeAll(lo + QStringLiteral("/registrymodifications.xcu"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
             "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
             "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
             "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupInstCompleted\" oor:op=\"fuse\"><value>true</value></prop></item>\n"
             "<item oor:path=\"/org.openoffice.Office.Linguistic/SpellChecking\"><prop oor:name=\"IsSpellAuto\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
             "</oor:items>\n");
    // LibreOffice's first start in a new profile fills it and starts again as another process.
    QProcess office;
    office.start(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"),
                 {QStringLiteral("-env:UserInstallation=file://") + libreOfficeProfile(), QStringLiteral("--headless"),
                  QStringLiteral("--norestore"), QStringLiteral("--terminate_after_init")});
    if (!office.waitForFinished(180000)) office.kill();
}

// ---------------------------------------------------------------------------------------------
// Secrets on a screen and how the masks treat them.

constexpr int kInk = 48;  // channel difference that tells two pixels apart

int channelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// One secret: its ink relative to its box's corner, and the colour of each ink pixel.
struct Secret {
    QString text;
    QSize box;
    std::vector<QPoint> ink;
    std::vector<QRgb> colour;
    std::optional<QPoint> at;  // the box's corner in the window's pixels, where found last
    int column = 0;            // the corner's x where found last (kept while out of sight)
};

bool matchesAt(const QImage& image, const Secret& s, QPoint at) {
    if (at.x() < 0 || at.y() < 0 || at.x() + s.box.width() > image.width() || at.y() + s.box.height() > image.height())
        return false;
    const size_t n = s.ink.size();
    // A quick look at a few spread pixels first.
    for (size_t k = 0; k < n; k += std::max<size_t>(1, n / 12)) {
        const QPoint p = at + s.ink[k];
        if (channelDifference(image.pixel(p), s.colour[k]) > kInk) return false;
    }
    size_t misses = 0;
    for (size_t k = 0; k < n; ++k)
        if (channelDifference(reinterpret_cast<const QRgb*>(image.constScanLine(at.y() + s.ink[k].y()))[at.x() + s.ink[k].x()], s.colour[k]) > kInk &&
            ++misses > n / 20)
            return false;
    return true;
}

// Finds the secret where it was, else in its column, else (when `anywhere`) anywhere.
void locate(const QImage& image, Secret& s, bool anywhere) {
    if (s.at && matchesAt(image, s, *s.at)) return;
    for (int y = 0; y + s.box.height() <= image.height(); ++y)
        if (matchesAt(image, s, QPoint(s.column, y))) {
            s.at = QPoint(s.column, y);
            return;
        }
    if (anywhere)
        for (int y = 0; y + s.box.height() <= image.height(); ++y)
            for (int x = 0; x + s.box.width() <= image.width(); ++x)
                if (matchesAt(image, s, QPoint(x, y))) {
                    s.at = QPoint(x, y);
                    s.column = x;
                    return;
                }
    s.at.reset();
}

// The share of a secret's ink (at `corner`, root pixels) inside the masks.
double coverage(const std::vector<QPoint>& ink, QPoint corner, const std::vector<QRect>& masks) {
    if (ink.empty()) return 0;
    size_t inside = 0;
    for (const QPoint& p : ink) {
        const QPoint q = corner + p;
        inside += std::any_of(masks.begin(), masks.end(), [&](const QRect& m) { return m.contains(q); });
    }
    return double(inside) / double(ink.size());
}

struct Sample {
    double at = 0;      // seconds after the step
    int visible = 0, full = 0, partly = 0, none = 0, stray = 0;
    bool allCovered() const { return full == visible; }
};

// The masks now (root pixels) over the window at `within`: quillvane's panels that meet it, less
// `notMasks` (the status pill); the keystroke display and the pill stand outside the windows.
std::vector<QRect> masksNow(const XView& x, const std::vector<xcb_window_t>& notMasks, const QRect& within) {
    std::vector<QRect> out;
    for (const auto& [w, r] : x.ourPanels())
        if (std::find(notMasks.begin(), notMasks.end(), w) == notMasks.end() && r.intersects(within)) out.push_back(r);
    return out;
}

// Counts masks that meet none of the boxes (outset by 3 px).
int strays(const std::vector<QRect>& masks, const std::vector<QRect>& boxes) {
    return int(std::count_if(masks.begin(), masks.end(), [&](const QRect& m) {
        return std::none_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return m.intersects(b.adjusted(-3, -3, 3, 3)); });
    }));
}

struct Tally {
    int secrets = 0, full = 0, partly = 0, none = 0, stray = 0;
    void add(const Tally& t) {
        secrets += t.secrets, full += t.full, partly += t.partly, none += t.none, stray += t.stray;
    }
};

struct Motion {
    int samples = 0, allCovered = 0, steps = 0, strayAfter = 0;
    long seen = 0, covered = 0;  // secrets seen in the samples, and fully covered
    std::vector<double> coveredAgain;  // per step
    double cpuSeconds = 0, wallSeconds = 0;
    void add(const Motion& m) {
        samples += m.samples, allCovered += m.allCovered, steps += m.steps, strayAfter += m.strayAfter;
        seen += m.seen, covered += m.covered;
        coveredAgain.insert(coveredAgain.end(), m.coveredAgain.begin(), m.coveredAgain.end());
        cpuSeconds += m.cpuSeconds, wallSeconds += m.wallSeconds;
    }
};

const char* const kStepKinds[] = {"lines", "page", "raise", "type"};

struct ProgramFigures {
    QString name;
    Tally rest;
    double restSeconds = -1;  // from shield on until every secret was covered, -1: never
    std::map<QString, Motion> motion;
    double load = 0;
};

bool keys(const QStringList& combos) { return run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + combos).has_value(); }

// A neutral xterm the size of the program's window, to raise over it.
struct Cover {
    QProcess process;
    QString id;
    bool start(const QRect& over) {
        process.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("150x50"), QStringLiteral("-fa"),
                                                QStringLiteral("Monospace"), QStringLiteral("-fs"), QStringLiteral("10"),
                                                QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("seq -f 'queue %g drained, nothing pending' 1 60; exec sleep 3600")});
        if (!process.waitForStarted(10000)) return false;
        const auto found = visibleWindowOf({QStringLiteral("--pid"), QString::number(process.processId())});
        if (!found) return false;
        id = *found;
        // A little larger all round, frame and title bar included.
        return run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), id, QString::number(over.width() + 40), QString::number(over.height() + 60),
                                               QStringLiteral("windowmove"), id, QString::number(std::max(0, over.x() - 20)),
                                               QString::number(std::max(0, over.y() - 40))})
            .has_value();
    }
    ~Cover() {
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
    }
};

class ProgramRun {
public:
    ProgramRun(XView& x, Quillvane& q, std::vector<xcb_window_t> notMasks) : m_x(x), m_q(q), m_notMasks(std::move(notMasks)) {}

    std::optional<ProgramFigures> measure(const Program& program, platform::ScreenCapture& capture, std::uint32_t display, int steps) {
        ProgramFigures f;
        f.name = program.app.name;
        QString why;
        // Once more when the two pictures differ elsewhere too (a tool bar still filling in).
        auto screen = captureScreen(program.app, capture, display, QStringLiteral("bench"), &why);
        if (!screen) screen = captureScreen(program.app, capture, display, QStringLiteral("bench"), &why);
        if (!screen) {
            std::printf("%s: skipped, %s\n", qPrintable(program.app.name), qPrintable(why));
            return std::nullopt;
        }
        const auto active = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        if (!active) return std::nullopt;
        m_window = xcb_window_t(active->trimmed().toULong());
        const auto rect = m_x.rootRect(m_window);
        if (!rect || !m_x.redirect(m_window)) {
            std::printf("%s: skipped, its window cannot be read\n", qPrintable(program.app.name));
            return std::nullopt;
        }
        m_rect = *rect;
        m_secrets.clear();
        for (const SecretInk& ink : screen->inks) {
            Secret s;
            s.text = ink.secret;
            s.box = ink.box.size();
            for (const QPoint& p : ink.pixels) {
                s.ink.push_back(p - ink.box.topLeft());
                s.colour.push_back(screen->with.image.pixel(p));
            }
            s.at = ink.box.topLeft() - m_rect.topLeft();
            s.column = s.at->x();
            m_secrets.push_back(std::move(s));
        }
        // At rest: the shield goes on; the masks settle (the same for 6 s, or 60 s at most).
        f.load = loadAverage();
        if (!m_q.shield(true)) {
            std::printf("%s: skipped, the shield did not go on\n", qPrintable(program.app.name));
            return std::nullopt;
        }
        QElapsedTimer clock;
        clock.start();
        std::vector<QRect> last;
        qint64 sameSince = 0;
        Sample s;
        while (clock.elapsed() < 60000) {
            s = sample(0, false);
            if (s.allCovered() && f.restSeconds < 0) f.restSeconds = clock.elapsed() / 1000.0;
            const auto masks = masksNow(m_x, m_notMasks, m_rect);
            if (masks != last) last = masks, sameSince = clock.elapsed();
            // Settled: the same masks for 8 s, some shown (a first whole reading may take long on
            // a busy machine), or none after 40 s.
            if (clock.elapsed() - sameSince > 8000 && clock.elapsed() > 12000 && (!masks.empty() || clock.elapsed() > 40000)) break;
            QThread::msleep(150);
            QCoreApplication::processEvents();
        }
        s = sample(0, true, &f.rest);
        f.rest.stray = s.stray;
        if (const QString shots = qEnvironmentVariable("QV_BENCH_SHOTS"); !shots.isEmpty())
            m_x.image(m_x.root, m_x.screen).save(shots + QStringLiteral("/at-rest-%1.png").arg(program.app.name));
        // In motion.
        Cover cover;
        const bool covering = cover.start(m_rect);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window)});
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(m_rect.center().x()), QString::number(m_rect.center().y())});
        QThread::msleep(2000);
        for (const char* kind : kStepKinds) {
            const QString k = QString::fromLatin1(kind);
            if (k == QLatin1String("type") && program.typing == Program::Typing::none) continue;
            if (k == QLatin1String("raise") && !covering) continue;
            Motion& m = f.motion[k];
            for (int i = 0; i < steps; ++i) {
                // A terminal shows its end: it scrolls back first; the others show their start.
                const bool forth = (i % 2 == 0) != (program.typing == Program::Typing::terminal);
                std::function<bool()> act;
                if (k == QLatin1String("lines"))
                    act = [forth] { return run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("40"), QString::fromLatin1(forth ? "5" : "4")}).has_value(); };
                else if (k == QLatin1String("page"))
                    act = [&, forth] { return keys({forth ? program.pageDown : program.pageUp}); };
                else if (k == QLatin1String("raise")) {
                    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), cover.id});
                    QThread::msleep(2500);
                    act = [&] { return run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(m_window)}).has_value(); };
                } else if (program.typing == Program::Typing::terminal)
                    act = [] { return keys({QStringLiteral("e"), QStringLiteral("c"), QStringLiteral("h"), QStringLiteral("o"), QStringLiteral("Return")}); };
                else if (forth)
                    act = [] { return keys({QStringLiteral("n"), QStringLiteral("o"), QStringLiteral("t"), QStringLiteral("e"), QStringLiteral("Return")}); };
                else if (program.typing == Program::Typing::sheet)
                    act = [] { return keys({QStringLiteral("ctrl+z")}); };
                else
                    act = [] { return keys(QStringList(5, QStringLiteral("BackSpace"))); };
                step(act, m, program.app.name + QLatin1Char(' ') + k);
            }
        }
        m_q.shield(false);
        return f;
    }

private:
    // After `act`: a sample every 0.15 s for 4.5 s.
    void step(const std::function<bool()>& act, Motion& m, const QString& label) {
        const double cpu0 = m_q.cpu();
        QElapsedTimer clock;
        clock.start();
        if (!act()) return;
        ++m.steps;
        std::optional<double> lastUncovered;
        bool strayCounted = false;
        int tick = 0;
        while (clock.elapsed() < 4500) {
            const Sample s = sample(clock.elapsed() / 1000.0, false);
            // Only samples with a secret in sight count (a page may show none).
            m.samples += s.visible > 0;
            m.seen += s.visible;
            m.covered += s.full;
            if (s.allCovered()) m.allCovered += s.visible > 0;
            else lastUncovered = s.at;
            if (!strayCounted && s.at >= 2.2) {
                m.strayAfter += s.stray;
                strayCounted = true;
            }
            if (g_debug && (!s.allCovered() || s.stray))
                std::fprintf(stderr, "  %s +%.2f s: %d of %d covered, %d partly, %d masks over no secret\n", qPrintable(label), s.at,
                             s.full, s.visible, s.partly, s.stray);
            const qint64 next = ++tick * 150;
            if (clock.elapsed() < next) QThread::msleep(ulong(next - clock.elapsed()));
        }
        m.wallSeconds += clock.elapsed() / 1000.0;
        m.cpuSeconds += m_q.cpu() - cpu0;
        m.coveredAgain.push_back(lastUncovered ? *lastUncovered + 0.15 : 0.0);
    }

    Sample sample(double at, bool anywhere, Tally* tally = nullptr) {
        Sample s;
        s.at = at;
        const std::vector<QRect> masks = masksNow(m_x, m_notMasks, m_rect);
        const QImage image = m_x.image(m_window, m_rect.size());
        std::vector<QRect> boxes;
        for (Secret& secret : m_secrets) {
            if (!image.isNull()) locate(image, secret, anywhere);
            if (!secret.at) continue;
            const QPoint corner = m_rect.topLeft() + *secret.at;
            boxes.emplace_back(corner, secret.box);
            ++s.visible;
            const double c = coverage(secret.ink, corner, masks);
            if (c >= 1.0) ++s.full;
            else if (c > 0) ++s.partly;
            else ++s.none;
            if (tally && c < 1.0 && g_debug)
                std::fprintf(stderr, "  at rest: \"%s\" %.0f %% covered\n", qPrintable(secret.text), 100 * c);
        }
        s.stray = strays(masks, boxes);
        if (tally) {
            tally->secrets = int(m_secrets.size());
            tally->full = s.full;
            tally->partly = s.partly;
            tally->none = int(m_secrets.size()) - s.full - s.partly;
        }
        return s;
    }

    XView& m_x;
    Quillvane& m_q;
    std::vector<xcb_window_t> m_notMasks;
    xcb_window_t m_window = 0;
    QRect m_rect;
    std::vector<Secret> m_secrets;
};

// ---------------------------------------------------------------------------------------------
// Terminal rows: secrets printed in a colour of their own.

// Light text on a dark terminal (konsole's default is dark; xfce4-terminal is made so).
constexpr QRgb kText = qRgb(220, 220, 220), kSecretText = qRgb(220, 220, 221);

QByteArray coloured(QRgb c) { return QStringLiteral("\033[38;2;%1;%2;%3m").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).toLatin1(); }

// The boxes of the secrets in a window's pixels: the rows holding the secret colour, in bands,
// and in each band the runs of it with less than 40 px between them (a token has no space).
std::vector<std::pair<QRect, std::vector<QPoint>>> taggedSecrets(const QImage& image) {
    std::vector<std::vector<int>> xs(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xffffff) == (kSecretText & 0xffffff)) xs[size_t(y)].push_back(x);
    }
    std::vector<QRect> boxes;
    for (int y = 0; y < image.height();) {
        if (xs[size_t(y)].empty()) {
            ++y;
            continue;
        }
        int bottom = y;
        std::vector<int> band;
        for (int gap = 0; bottom < image.height() && gap <= 3; ++bottom) {
            gap = xs[size_t(bottom)].empty() ? gap + 1 : 0;
            band.insert(band.end(), xs[size_t(bottom)].begin(), xs[size_t(bottom)].end());
        }
        std::sort(band.begin(), band.end());
        int from = band.front();
        for (size_t k = 1; k <= band.size(); ++k)
            if (k == band.size() || band[k] - band[k - 1] > 40) {
                boxes.emplace_back(QPoint(from, y), QPoint(band[k - 1], bottom - 4));
                if (k < band.size()) from = band[k];
            }
        y = bottom;
    }
    std::vector<std::pair<QRect, std::vector<QPoint>>> out;
    const QRgb background = image.pixel(2, 2);
    for (const QRect& b : boxes) {
        if (b.width() < 30) continue;
        const QRect box = b.adjusted(-1, -3, 1, 3).intersected(image.rect());
        std::vector<QPoint> ink;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (channelDifference(image.pixel(x, y), background) > 24) ink.emplace_back(x, y);
        out.emplace_back(box, std::move(ink));
    }
    return out;
}

// A terminal whose lines come from a pipe, text in kText, secrets in kSecretText.
struct PipeTerminal {
    QTemporaryDir dir;
    QProcess process;
    std::unique_ptr<QFile> pipe;
    xcb_window_t window = 0;
    QRect rect;

    bool start(XView& x, const QString& program, const QString& geometry) {
        const QString fifo = dir.filePath(QStringLiteral("lines"));
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) return false;
        QStringList args;
        const QStringList command{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("stty -echo; exec cat \"$0\""), fifo};
        if (program == QLatin1String("konsole"))
            args = QStringList{QStringLiteral("--separate"), QStringLiteral("--profile"), QStringLiteral("Bench"), QStringLiteral("--hide-menubar"), QStringLiteral("--hide-tabbar"), QStringLiteral("-e")} + command;
        else
            args = QStringList{QStringLiteral("--disable-server"), QStringLiteral("--geometry=") + geometry, QStringLiteral("--font=DejaVu Sans Mono 10"),
                               QStringLiteral("--hide-menubar"), QStringLiteral("--hide-toolbar"), QStringLiteral("--color-bg=#1e1e1e"),
                               QStringLiteral("--execute")} + command;
        process.start(program, args);
        if (!process.waitForStarted(10000)) return false;
        pipe = std::make_unique<QFile>(fifo);
        if (!pipe->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const auto id = visibleWindowOf({QStringLiteral("--pid"), QString::number(process.processId())});
        if (!id) return false;
        window = xcb_window_t(id->toULong());
        if (program == QLatin1String("konsole"))
            run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), *id, QStringLiteral("1100"), QStringLiteral("700")});
        QThread::msleep(800);
        const auto r = x.rootRect(window);
        if (!r || !x.redirect(window)) return false;
        rect = *r;
        return true;
    }
    bool print(const QString& text, bool secret = false) {
        const QByteArray bytes = coloured(secret ? kSecretText : kText) + text.toUtf8();
        return pipe && pipe->write(bytes) == bytes.size();
    }
    ~PipeTerminal() {
        pipe.reset();
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
    }
};

QString workLine(int n) {
    return QStringLiteral("[%1] worker %2 finished batch %3 in %4 ms").arg(n, 4).arg(n % 7).arg(n * 13).arg(n * 37 % 901);
}

// Prints `n`'s line: every eighth a secret after its key.
void printLine(PipeTerminal& t, int n) {
    if (n % 8 == 3) {
        t.print(QStringLiteral("export GITHUB_TOKEN="));
        t.print(token(n), true);
        t.print(QStringLiteral("\n"));
    } else {
        t.print(workLine(n) + QLatin1Char('\n'));
    }
}

struct TerminalSample {
    int visible = 0, full = 0;
};

TerminalSample sampleTagged(XView& x, const PipeTerminal& t, const std::vector<xcb_window_t>& notMasks) {
    TerminalSample s;
    const auto masks = masksNow(x, notMasks, t.rect);
    const QImage image = x.image(t.window, t.rect.size());
    for (const auto& [box, ink] : taggedSecrets(image)) {
        ++s.visible;
        if (coverage(ink, t.rect.topLeft(), masks) >= 1.0) ++s.full;
    }
    return s;
}

void printingTerminal(XView& x, Quillvane& q, const std::vector<xcb_window_t>& notMasks, const QString& program, int seconds) {
    PipeTerminal t;
    if (!t.start(x, program, QStringLiteral("100x30+60+60"))) {
        std::printf("printing %s: skipped, no terminal\n", qPrintable(program));
        return;
    }
    int printed = 0;
    for (; printed < 30; ++printed) printLine(t, printed);
    const double load0 = loadAverage();
    q.shield(true);
    pumpUntil([&] { const auto s = sampleTagged(x, t, notMasks); return s.visible > 0 && s.full == s.visible; }, 30000);
    const double cpu0 = q.cpu();
    QElapsedTimer clock;
    clock.start();
    int samples = 0, all = 0, pairs = 0, covered = 0, tick = 0;
    qint64 nextLine = 1000;
    while (clock.elapsed() < seconds * 1000) {
        if (clock.elapsed() >= nextLine) {
            printLine(t, printed++);
            nextLine += 1000;
        }
        const TerminalSample s = sampleTagged(x, t, notMasks);
        ++samples;
        all += s.full == s.visible;
        pairs += s.visible;
        covered += s.full;
        const qint64 next = ++tick * 150;
        if (clock.elapsed() < next) QThread::msleep(ulong(next - clock.elapsed()));
    }
    const double cpu = 100 * (q.cpu() - cpu0) / (clock.elapsed() / 1000.0);
    q.shield(false);
    std::printf("%-34s %5.1f %% of samples all covered, %5.1f %% of secrets covered per sample, CPU %5.1f %% of a core"
                " (%d samples, load %.1f-%.1f)\n",
                qPrintable(QStringLiteral("printing a line a second, ") + program), 100.0 * all / std::max(1, samples),
                100.0 * covered / std::max(1, pairs), cpu, samples, load0, loadAverage());
}

void raisedTerminal(XView& x, Quillvane& q, const std::vector<xcb_window_t>& notMasks, int runs) {
    PipeTerminal hidden, top;
    if (!hidden.start(x, QStringLiteral("xfce4-terminal"), QStringLiteral("120x24+40+40")) ||
        !top.start(x, QStringLiteral("xfce4-terminal"), QStringLiteral("120x24+40+40"))) {
        std::printf("raised terminal: skipped, no terminal\n");
        return;
    }
    for (int n = 0; n < 24; ++n) top.print(workLine(1000 + n) + QLatin1Char('\n'));
    const QString topId = QString::number(top.window), hiddenId = QString::number(hidden.window);
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), topId});
    const double load0 = loadAverage();
    q.shield(true);
    QThread::msleep(4000);
    std::vector<double> times;
    int line = 2000;
    for (int r = 0; r < runs; ++r) {
        // Six secrets never shown before, among other lines, while the terminal is covered.
        hidden.print(QStringLiteral("\033[2J\033[H"));
        for (int n = 0; n < 22; ++n) {
            if (n % 4 == 1) {
                hidden.print(QStringLiteral("export API_TOKEN_%1=").arg(n));
                hidden.print(token(line++), true);
                hidden.print(QStringLiteral("\n"));
            } else {
                hidden.print(workLine(line++) + QLatin1Char('\n'));
            }
        }
        QThread::msleep(2500);
        QElapsedTimer clock;
        clock.start();
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), hiddenId});
        std::optional<double> done;
        TerminalSample last;
        pumpUntil([&] {
            const auto s = last = sampleTagged(x, hidden, notMasks);
            if (s.visible >= 6 && s.full == s.visible) done = clock.elapsed() / 1000.0;
            return done.has_value();
        }, 20000);
        times.push_back(done.value_or(20));
        if (g_debug) std::fprintf(stderr, "  raise %d: %.2f s (at the end %d of %d covered)\n", r, times.back(), last.full, last.visible);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), topId});
        QThread::msleep(3000);
    }
    q.shield(false);
    std::printf("%-34s median %.2f s, %.2f-%.2f s (%d raises, load %.1f-%.1f)\n", "120x24 terminal raised, 6 unread",
                median(times), *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()), runs,
                load0, loadAverage());
}

// The floor of a still screen: an XShm grab of the whole screen and a hash of it every 0.1 s,
// on quillvane's cores; processor seconds used over `seconds`.
double floorCpu(int seconds) {
    double used = -1;
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        const QString cores = qEnvironmentVariableIsSet("QV_BENCH_CORES") ? qEnvironmentVariable("QV_BENCH_CORES") : QStringLiteral("0,1");
        for (const QString& core : cores.split(QLatin1Char(','))) CPU_SET(core.toInt(), &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const size_t bytes = size_t(s->width_in_pixels) * s->height_in_pixels * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        auto* data = static_cast<const std::uint64_t*>(shmat(id, nullptr, SHM_RDONLY));
        const xcb_shm_seg_t seg = xcb_generate_id(c);
        xcb_shm_attach(c, seg, uint32_t(id), 1);
        timespec t0{}, t1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        std::uint64_t hash = 1469598103934665603ULL;
        for (int i = 0; i < seconds * 10; ++i) {
            auto* r = xcb_shm_get_image_reply(c, xcb_shm_get_image(c, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u,
                                                                   XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr);
            free(r);
            for (size_t k = 0; k < bytes / 8; ++k) hash = (hash ^ data[k]) * 1099511628211ULL;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        used = double(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
        if (hash == 42) std::printf(" ");  // the hash is used
        xcb_shm_detach(c, seg);
        shmdt(data);
        shmctl(id, IPC_RMID, nullptr);
        xcb_disconnect(c);
    });
    worker.join();
    return used;
}

void stillScreen(XView& x, Quillvane& q, const std::vector<xcb_window_t>& notMasks) {
    PipeTerminal t;
    if (!t.start(x, QStringLiteral("xfce4-terminal"), QStringLiteral("100x30+60+60"))) return;
    for (int n = 0; n < 30; ++n) printLine(t, n);
    q.shield(true);
    pumpUntil([&] { const auto s = sampleTagged(x, t, notMasks); return s.visible > 0 && s.full == s.visible; }, 30000);
    QThread::msleep(8000);  // the whole readings of what was read by region are done
    const int seconds = 20;
    const double load0 = loadAverage();
    const double cpu0 = q.cpu();
    QThread::sleep(seconds);
    const double ours = 100 * (q.cpu() - cpu0) / seconds;
    const double floor = 100 * floorCpu(seconds) / seconds;
    q.shield(false);
    std::printf("%-34s %.2f %% of a core, floor %.2f %% (%.1f x the floor; load %.1f-%.1f)\n", "still screen with masks, CPU", ours,
                floor, floor > 0 ? ours / floor : 0, load0, loadAverage());
}

// A clock face that changes every second and holds no text (xclock, a second hand), beside a
// terminal with masks: quillvane's CPU over `seconds`, once its first readings of the clock are
// done.
void tickingClock(XView& x, Quillvane& q, const std::vector<xcb_window_t>& notMasks, int seconds) {
    PipeTerminal t;
    if (!t.start(x, QStringLiteral("xfce4-terminal"), QStringLiteral("100x30+60+60"))) return;
    for (int n = 0; n < 30; ++n) printLine(t, n);
    QProcess clock;
    clock.start(QStringLiteral("xclock"), {QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-geometry"),
                                           QStringLiteral("240x240+1100+80")});
    if (!clock.waitForStarted(10000)) {
        std::printf("ticking clock: skipped, no xclock\n");
        return;
    }
    q.shield(true);
    pumpUntil([&] { const auto s = sampleTagged(x, t, notMasks); return s.visible > 0 && s.full == s.visible; }, 30000);
    QThread::msleep(15000);  // the first readings of the clock, and the whole readings they leave due
    const double load0 = loadAverage();
    const double cpu0 = q.cpu();
    QThread::sleep(seconds);
    const double ours = 100 * (q.cpu() - cpu0) / seconds;
    q.shield(false);
    clock.terminate();
    clock.waitForFinished(3000);
    std::printf("%-34s %.2f %% of a core over %d s (load %.1f-%.1f)\n", "ticking clock beside masks, CPU", ours, seconds, load0,
                loadAverage());
}

void printMotionRow(const QString& name, const QString& kind, const Motion& m) {
    std::printf("  %-16s %-6s %5d %7.1f %% %7.1f %% %8.2f %8.2f %6d %7.1f %%\n", qPrintable(name), qPrintable(kind), m.samples,
                100.0 * m.allCovered / std::max(1, m.samples), 100.0 * double(m.covered) / double(std::max(1L, m.seen)),
                std::max(0.0, median(m.coveredAgain)),
                m.coveredAgain.empty() ? 0 : *std::max_element(m.coveredAgain.begin(), m.coveredAgain.end()), m.strayAfter,
                m.wallSeconds > 0 ? 100 * m.cpuSeconds / m.wallSeconds : 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    g_debug = qEnvironmentVariableIntValue("QV_BENCH_DEBUG") == 1;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "LiveGuardDesktopBench: no DISPLAY; run it under tests/x11/with-xvfb.sh\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList only = qEnvironmentVariable("QV_BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    auto wanted = [&](const QString& name) { return only.isEmpty() || only.contains(name); };
    const int steps = qEnvironmentVariableIsSet("QV_BENCH_STEPS") ? qEnvironmentVariableIntValue("QV_BENCH_STEPS") : 4;
    QElapsedTimer total;
    total.start();
    prepareDesktop();
    XView x;
    auto screens = platform::X11Screens::create();
    platform::X11ScreenCapture capture;
    if (!x.ok() || !screens || capture.canCapture()) {
        std::fprintf(stderr, "LiveGuardDesktopBench: cannot read this display\n");
        return 1;
    }
    const std::uint32_t display = screens->displays().value(0).id;
    Quillvane q;
    if (!q.start()) {
        std::fprintf(stderr, "LiveGuardDesktopBench: quillvane did not start\n");
        return 1;
    }
    // quillvane's own panels with the shield on and no secret on screen (the status pill): not masks.
    std::vector<xcb_window_t> notMasks;
    q.shield(true);
    QThread::msleep(3000);
    for (const auto& [w, r] : x.ourPanels()) notMasks.push_back(w);
    q.shield(false);
    std::printf("quillvane pinned to cores %s; machine: %u cores, load %.1f at start\n",
                qPrintable(qEnvironmentVariableIsSet("QV_BENCH_CORES") ? qEnvironmentVariable("QV_BENCH_CORES") : QStringLiteral("0,1")),
                std::thread::hardware_concurrency(), loadAverage());
    std::fflush(stdout);

    std::vector<ProgramFigures> figures;
    for (const Program& p : programs()) {
        if (!wanted(p.app.name)) continue;
        ProgramRun runner(x, q, notMasks);
        if (auto f = runner.measure(p, capture, display, steps)) {
            figures.push_back(*f);
            const Tally& t = f->rest;
            std::printf("%s done: %d/%d fully covered at rest (load %.1f)\n", qPrintable(p.app.name), t.full, t.secrets, f->load);
            std::fflush(stdout);
        }
    }
    if (!figures.empty()) {
        std::printf("\nAt rest (masks settled after the shield went on)\n");
        std::printf("  %-16s %7s %6s %6s %6s %6s %10s %6s\n", "program", "secrets", "full", "partly", "none", "false", "all at (s)", "load");
        Tally all;
        for (const ProgramFigures& f : figures) {
            std::printf("  %-16s %7d %6d %6d %6d %6d %10.2f %6.1f\n", qPrintable(f.name), f.rest.secrets, f.rest.full, f.rest.partly,
                        f.rest.none, f.rest.stray, f.restSeconds, f.load);
            all.add(f.rest);
        }
        std::printf("  %-16s %7d %6d %6d %6d %6d   (%.1f %% fully covered)\n", "all", all.secrets, all.full, all.partly, all.none, all.stray,
                    100.0 * all.full / std::max(1, all.secrets));
        std::printf("\nIn motion (a sample every 0.15 s for 4.5 s after each step)\n");
        std::printf("  %-16s %-6s %5s %9s %9s %8s %8s %6s %9s\n", "program", "step", "smpl", "all cov", "each cov", "again s",
                    "worst s", "false", "CPU");
        std::map<QString, Motion> byKind;
        for (const ProgramFigures& f : figures)
            for (const auto& [kind, m] : f.motion) {
                printMotionRow(f.name, kind, m);
                byKind[kind].add(m);
            }
        for (const auto& [kind, m] : byKind) printMotionRow(QStringLiteral("all"), kind, m);
    }
    auto row = [&](const char* name) { return wanted(QStringLiteral("rows")) || wanted(QString::fromLatin1(name)); };
    if (row("printing") || row("raised") || row("still") || row("clock")) std::printf("\nTerminal rows\n");
    if (row("printing"))
        for (const QString& program : {QStringLiteral("xfce4-terminal"), QStringLiteral("konsole")})
            printingTerminal(x, q, notMasks, program, 60);
    if (row("raised")) raisedTerminal(x, q, notMasks, 5);
    if (row("still")) stillScreen(x, q, notMasks);
    if (row("clock")) tickingClock(x, q, notMasks, 30);
    std::printf("%-34s VmRSS %s, VmHWM %s\n", "quillvane memory", qPrintable(procStatus(g_quillvanePid, "VmRSS:")),
                qPrintable(procStatus(g_quillvanePid, "VmHWM:")));
    std::printf("load %.1f at the end; the bench took %.0f s\n", loadAverage(), total.elapsed() / 1000.0);
    return 0;
}
