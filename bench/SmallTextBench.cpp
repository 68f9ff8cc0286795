// bench-links: qv_realapp_corpus PrivacyMaskEngine Platform Qt6::Gui
// bench-x11
// Small text in documents: a page of made-up secrets of every kind the detector knows, shown by a
// PDF viewer (evince) and a word processor (LibreOffice Writer) at several sizes and fonts, on a
// light and a dark page, read by a full-display scan as the live guard's whole reading makes it.
// Prints, per screen, the height of the secrets' ink on screen (median; ascender to descender)
// and the secrets fully covered (90 % of their
// ink under masks, as the real-application corpus judges), partly covered, missed, and masks
// over no secret.
//
// The ground truth comes from the screen: each document is shown once as it is and once with its
// secrets painted in the page's colour (same layout, same word count), and a secret's ink is the
// difference of the two pictures on its line.
//
//   OMP_THREAD_LIMIT=1 taskset -c 0,1 tests/x11/with-xvfb.sh build/bench/bench_SmallTextBench
//
// QV_BENCH_VERBOSE=1 prints each secret not fully covered with the share covered and what the
// recogniser read on its line. QV_SMALL_TEXT_ONLY=evince (or writer) shows one program only.
// QV_OCR_READINGS compares ways of reading (below); QV_SMALL_TEXT_SIZES=6,8 the sizes shown.
// A program that is not installed is left out (they are not among the test packages). The
// CTest smoke run (--benchmark_min_time under 1) shows one size of each.
#include "RealAppCorpus.h"

#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qv;
using namespace qv::platform;
using namespace qv::realapps;

namespace {

bool g_quick = false;  // the CTest smoke run: one size of each program

// One line per secret, the secret last on its line, every kind of the detection table.
struct DocLine {
    const char* before;
    const char* secret;  // empty: a line of prose
};
const DocLine kLines[] = {
    {"Account handover notes for the pilot, kept with the contract.", ""},
    {"Owner: ", "priya.raman@contoso-labs.io"},
    {"Billing desk: ", "billing-support@acme-payments.io"},
    {"Stripe live key: ", "sk_live_51Hx8Qm2Lr7Vt4Np9Kz3Wc6Yb"},
    {"GitHub token: ", "ghp_4kT9xQ2mL7vR8nW3cY6bJ1hD5sF0gAeZ2pKq"},
    {"AWS access key: ", "AKIA2E0A8F3B244C9986"},
    {"Maps key: ", "AIzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks"},
    {"Slack bot: ", "xoxb-2841937465-7Hq3Lm9Zt2Kw"},
    {"Release token: ", "npm_a8Kd2Lq9Zx4wm7Vt1Rn5Bc3Yp6HsOFe2Gj4Q"},
    {"Session: ", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.Tq8vX2mK9pL4rW7n"},
    {"The pilot starts in March; the warehouse team joins in April.", ""},
    {"US office: ", "(415) 555-0148"},
    {"Mobile in Shanghai: ", "+86 138 0013 8000"},
    {"Deposit card: ", "4539 1488 0343 6467"},
    {"Resident ID on the contract: ", "110105199003072316"},
    {"DB_PASSWORD=", "GolUByxR-mXBYQ0!DVbpag"},
    {"Next steps: send the agreement and book the training week.", ""},
};

QStringList secrets() {
    QStringList out;
    for (const auto& l : kLines)
        if (*l.secret) out << QString::fromLatin1(l.secret);
    return out;
}

struct Look {
    QColor page, text;
    const char* name;
};
const Look kLight{QColor(255, 255, 255), QColor(0, 0, 0), "light"};
const Look kDark{QColor(0x1e, 0x1f, 0x22), QColor(0xe6, 0xe6, 0xe6), "dark"};

// ---- evince: a PDF drawn here, shown at a fixed zoom (setEvinceZoom).

bool writePdf(const QString& path, const QString& family, double points, const Look& look, bool hidden) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(720);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&pdf)) return false;
    const double unit = 720.0 / 72.0;  // device units per point
    p.fillRect(QRectF(0, 0, pdf.width(), pdf.height()), look.page);
    QFont font(family);
    font.setPointSizeF(points);
    p.setFont(font);
    const QFontMetricsF m(font, &pdf);
    double y = 40 * unit + m.ascent();
    for (const auto& l : kLines) {
        const QString before = QString::fromLatin1(l.before);
        p.setPen(look.text);
        p.drawText(QPointF(50 * unit, y), before);
        p.setPen(hidden ? look.page : look.text);
        p.drawText(QPointF(50 * unit + m.horizontalAdvance(before), y), QString::fromLatin1(l.secret));
        y += m.lineSpacing() * 1.4;
    }
    return p.end();
}

// ---- LibreOffice Writer: a flat ODF text, shown at 100 %.

QString fodt(const QString& family, double points, const Look& look, bool hidden) {
    auto esc = [](QString s) { return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;"); };
    QString body;
    for (const auto& l : kLines)
        body += QStringLiteral("<text:p>%1<text:span text:style-name=\"S\">%2</text:span></text:p>\n")
                    .arg(esc(QString::fromLatin1(l.before)), esc(QString::fromLatin1(l.secret)));
    const QString text = look.text.name(), page = look.page.name();
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
               "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" "
               "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
               "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
               "<office:font-face-decls><style:font-face style:name=\"F\" svg:font-family=\"'%1'\"/></office:font-face-decls>\n"
               "<office:styles><style:default-style style:family=\"paragraph\">"
               "<style:text-properties style:font-name=\"F\" fo:font-size=\"%2pt\" fo:color=\"%3\" "
               "fo:language=\"zxx\" fo:country=\"none\"/></style:default-style></office:styles>\n"
               "<office:automatic-styles>"
               "<style:style style:name=\"S\" style:family=\"text\"><style:text-properties fo:color=\"%4\"/></style:style>"
               "<style:page-layout style:name=\"PL\"><style:page-layout-properties fo:background-color=\"%5\" draw:fill=\"solid\" draw:fill-color=\"%5\" "
               "fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" fo:margin-left=\"2cm\" fo:margin-right=\"2cm\" "
               "fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\"/></style:page-layout>"
               "</office:automatic-styles>\n"
               "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"PL\"/>"
               "</office:master-styles>\n"
               "<office:body><office:text>\n%6</office:text></office:body></office:document>\n")
        .arg(family)
        .arg(points)
        .arg(text, hidden ? page : text, page, body);
}

struct Variant {
    QString program;  // "evince" or "writer"
    QString family;
    double points;
    const Look* look;
    QString name() const {
        return QStringLiteral("%1 %2 %3pt %4").arg(program, family).arg(points).arg(QString::fromLatin1(look->name));
    }
};

QString g_profile;  // Writer's own user profile, made once

QStringList evinceArguments(const QString& path) { return {path}; }
QStringList writerArguments(const QString& path) {
    return {QStringLiteral("-env:UserInstallation=file://") + g_profile, QStringLiteral("--norestore"),
            QStringLiteral("--nologo"), QStringLiteral("--nodefault"), QStringLiteral("--writer"), path};
}

void prepareWriterProfile(const QString& root) {
    g_profile = root + QStringLiteral("/lo-profile");
    QDir().mkpath(g_profile + QStringLiteral("/user"));
    QFile f(g_profile + QStringLiteral("/user/registrymodifications.xcu"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
            "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\">"
            "<value>false</value></prop></item>\n"
            "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\">"
            "<value>false</value></prop></item>\n"
            "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
            "<value>7.4</value></prop></item>\n"
            "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowDonation\" oor:op=\"fuse\">"
            "<value>false</value></prop></item>\n"
            "</oor:items>\n");
}

// evince shows the page at a fixed zoom of its settings (GSettings' key file back end, in this
// session's own folder), so that the size of the text follows the document's point size.
void setEvinceZoom() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/glib-2.0/settings");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/keyfile"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("[org/gnome/evince/default]\nsizing-mode='free'\nzoom=0.75\nshow-sidebar=false\n");
}

struct Outcome {
    QString name;
    int line = 0;  // the median height of the secrets' ink, pixels
    int secrets = 0, full = 0, partly = 0, none = 0, falses = 0;
    double seconds = 0;
};

std::vector<Outcome>& outcomes() {
    static std::vector<Outcome> o;
    return o;
}

// The readings compared: the recogniser as the scanner makes it ("d"), or at another fixed scale
// of the picture ("s3": three times; the scanner reads at two), as QV_OCR_READINGS lists them.
struct Reading {
    QString name;
    TextRecognitionFactory factory;
};
std::vector<Reading> readings() {
    std::vector<Reading> out;
    const QString list = qEnvironmentVariable("QV_OCR_READINGS");
    for (const QString& r : list.isEmpty() ? QStringList{QStringLiteral("d")} : list.split(QLatin1Char(','))) {
        if (r == QStringLiteral("d")) {
            out.push_back({r, platform::tesseractRecognitionFactory()});
            continue;
        }
        TesseractOptions options;
        options.threads = 2;
        if (!r.startsWith(QLatin1Char('s'))) continue;
        options.scale = r.mid(1).toDouble();
        out.push_back({r, [options] { return std::unique_ptr<TextRecognition>(new TesseractTextRecognizer(options)); }});
    }
    return out;
}

std::vector<Outcome> measure(const Variant& v, X11ScreenCapture& capture, const DisplayTarget& target, const QString& root,
                               bool verbose) {
    const bool writer = v.program == QStringLiteral("writer");
    App app{v.name(), QString(), writer ? QStringLiteral("/usr/lib/libreoffice/program/soffice.bin") : QStringLiteral("evince"),
            true, writer ? writerArguments : evinceArguments, QSize(1500, 1000)};
    const QString path = root + (writer ? QStringLiteral("/handover-notes.fodt") : QStringLiteral("/handover-notes.pdf"));
    auto show = [&](bool hidden, RunningApp& running, QString* why) -> std::optional<CaptureResult> {
        if (writer) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
            f.write(fodt(v.family, v.points, *v.look, hidden).toUtf8());
        } else {
            if (!writePdf(path, v.family, v.points, *v.look, hidden)) return std::nullopt;
            setEvinceZoom();
        }
        // A loaded machine may take longer than the wait for a window: once more.
        if (!running.start(app, path, why) && !running.start(app, path, why)) return std::nullopt;
        // The document is laid out and drawn after the window shows.
        QThread::msleep(writer ? 4000 : 1500);
        return steadyCapture(capture, target.displayID);
    };
    QString why;
    QImage without;
    {
        RunningApp running;
        auto shot = show(true, running, &why);
        if (!shot) {
            std::printf("%s: %s\n", v.name().toUtf8().constData(), why.toUtf8().constData());
            return {};
        }
        without = shot->image;
    }
    RunningApp running;
    auto with = show(false, running, &why);
    if (!with) {
        std::printf("%s: %s\n", v.name().toUtf8().constData(), why.toUtf8().constData());
        return {};
    }
    running.stop();
    QRect window;
    for (const QRect& w : with->windows)
        if (w.width() >= 200 && w.height() >= 100) window = w;
    const QStringList s = secrets();
    const std::vector<int> rows(size_t(s.size()), 1);
    auto inks = inkOf(with->image, without, window, s, rows, &why);
    if (const QString dump = qEnvironmentVariable("QV_TEST_DUMP_DIR"); !dump.isEmpty()) {
        QString file = v.name();
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        with->image.save(dump + QLatin1Char('/') + file + QStringLiteral(".png"));
    }
    if (!inks) {
        std::printf("%s: %s\n", v.name().toUtf8().constData(), why.toUtf8().constData());
        return {};
    }
    Screen screen;
    screen.with = *with;
    screen.without = without;
    screen.window = window;
    auto source = replayOf(screen, target);
    source->setImage(target.displayID, with->image);
    std::vector<Outcome> out;
    for (const Reading& reading : readings()) {
        ScannerCore core(source, reading.factory);
        const SensitiveDetector detector{SensitiveDetectionConfig{}};
        QElapsedTimer t;
        t.start();
        const ScanResult full = core.scan({target}, detector);
        Outcome o;
        o.seconds = t.nsecsElapsed() / 1e9;
        o.name = v.name() + QLatin1Char(' ') + reading.name;
        std::vector<int> heights;
        for (const SecretInk& ink : *inks) heights.push_back(ink.box.height());
        std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
        o.line = heights.empty() ? 0 : heights[heights.size() / 2];
        o.secrets = int(inks->size());
        for (const SecretInk& ink : *inks) {
            const Verdict verdict = judge(ink, full.hits, target);
            if (verdict.covered()) ++o.full;
            else if (verdict.coverage > 0) ++o.partly;
            else ++o.none;
            if (!verdict.covered() && verbose) {
                std::printf("  %s: \"%s\" %.0f %% (ink %dx%d)\n", o.name.toUtf8().constData(), ink.secret.toUtf8().constData(),
                            100 * verdict.coverage, ink.box.width(), ink.box.height());
                TesseractTextRecognizer recognizer;
                const QRect band(window.left(), std::max(0, ink.box.top() - 6), window.width(), ink.box.height() + 12);
                for (const auto& line : recognizer.recognize(with->image.copy(band)).lines)
                    std::printf("      read [%s]\n", line.text.toUtf8().constData());
            }
        }
        o.falses = int(falseHits(*inks, full.hits, target).size());
        out.push_back(o);
    }
    return out;
}

void BM_SmallText(benchmark::State& state) {
    const bool verbose = qEnvironmentVariableIntValue("QV_BENCH_VERBOSE") == 1;
    const QString only = qEnvironmentVariable("QV_SMALL_TEXT_ONLY");
    prepareSession();
    // evince's settings from a key file of this session (see setEvinceZoom).
    qputenv("GSETTINGS_BACKEND", "keyfile");
    auto screens = X11Screens::create();
    auto capture = std::make_shared<X11ScreenCapture>();
    if (!screens || capture->canCapture()) {
        state.SkipWithError("no X server to capture");
        return;
    }
    const DisplayInfo display = screens->displays().value(0);
    const DisplayTarget target{display.id, display.frame, display.backingScale};
    QTemporaryDir root;
    prepareWriterProfile(root.path());
    std::vector<Variant> variants;
    const bool haveEvince = !QStandardPaths::findExecutable(QStringLiteral("evince")).isEmpty();
    const bool haveWriter = QFile::exists(QStringLiteral("/usr/lib/libreoffice/program/soffice.bin")) &&
                            QFile::exists(QStringLiteral("/usr/lib/libreoffice/program/libswlo.so"));
    auto wanted = [&](const char* program) {
        return (QLatin1String(program) == QLatin1String("evince") ? haveEvince : haveWriter) &&
               (only.isEmpty() || only == QLatin1String(program));
    };
    // Writer shows the page at 100 % (10 pt: an em of 13 px, lines of ink 12 px high); evince at a
    // smaller zoom (10 pt: lines of ink about 8 px high, 16 pt 12 px). A dark page up to 16 pt.
    QList<double> sizes{6, 8, 10, 12, 14, 16, 18};
    if (const QString s = qEnvironmentVariable("QV_SMALL_TEXT_SIZES"); !s.isEmpty()) {
        sizes.clear();
        for (const QString& p : s.split(QLatin1Char(','))) sizes << p.toDouble();
    }
    if (g_quick) sizes = {12};
    for (const char* program : {"evince", "writer"})
        for (const char* family : {"Liberation Serif", "Liberation Sans"})
            for (double points : sizes)
                if (wanted(program) && (!g_quick || QLatin1String(family) == QLatin1String("Liberation Sans")))
                    variants.push_back({QString::fromLatin1(program), QString::fromLatin1(family), points, &kLight});
    for (const char* program : {"evince", "writer"})
        for (double points : sizes)
            if (wanted(program) && points <= 16 && !g_quick)
                variants.push_back({QString::fromLatin1(program), QStringLiteral("Liberation Sans"), points, &kDark});
    if (variants.empty()) std::printf("neither evince nor LibreOffice Writer is installed: nothing to measure\n");
    for (auto _ : state) {
        outcomes().clear();
        for (const Variant& v : variants)
            for (const Outcome& o : measure(v, *capture, target, root.path(), verbose)) outcomes().push_back(o);
    }
    std::printf("\n%-44s %6s %7s %5s %6s %5s %6s %7s\n", "screen", "ink px", "secrets", "full", "partly", "none", "false",
                "scan s");
    for (const Outcome& o : outcomes())
        std::printf("%-44s %6d %7d %5d %6d %5d %6d %7.2f\n", o.name.toUtf8().constData(), o.line, o.secrets, o.full, o.partly,
                    o.none, o.falses, o.seconds);
}
BENCHMARK(BM_SmallText)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    restartWithSingleOpenMPThread(argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 1) g_quick = true;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
