// A full scan of a real browser (chromium) showing a page of ours laid out in two columns, with a
// table under them: a JSON Web Token that the left column wraps over several rows beside the
// right column's prose, and a Slack token that a table cell wraps beside the next cell's text.
// Each must be covered on every one of its rows, and nothing else hit. The ink is the difference
// between the page with its secrets and the same page with them hidden (laid out alike).
#include "RealAppCorpus.h"

#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"
#include "X11TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::platform;
using namespace qv::realapps;
using namespace qv::x11test;

namespace {

const QString kJwt = QStringLiteral(
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJkZXBsb3ktYm90Iiwic2NvcGUiOiJyZWxlYXNlIiwiaWF0IjoxNzMzODg0NDAwfQ."
    "Qp8gYj2Lx7vN4mR9tK3wZ6cF1hJ5sD0aB8eU2iO4pXk");
const QString kSlack = QStringLiteral("xoxp-2841937465-7Hq3ZxW9-1289384756-a8Kd2Lq9Zx4wm7Vt1Rn5");

std::optional<QString> output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The page in chromium (an application window, no browser controls). Its title says whether the
// secrets are shown and where they are, "shown x,y,w,h;…" in its own pixels; "h" hides them
// (visibility: the layout stays) and the title then starts with "hidden".
struct ColumnsPage {
    QTemporaryDir dir;
    QProcess process;
    QString id;
    QRect viewport;  // root pixels

    bool start(const QRect& rect) {
        const QString page = dir.filePath(QStringLiteral("notes.html"));
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QStringLiteral(
                    "<!doctype html><html><head><meta charset=\"utf-8\"><title>notes</title><style>"
                    "body{font:15px 'DejaVu Sans',sans-serif;margin:0;padding:16px 28px;background:#fff;color:#111}"
                    ".cols{column-count:2;column-gap:36px}p{margin:0 0 8px}.t{word-break:break-all}"
                    "table{border-collapse:collapse;margin-top:14px}td{border:1px solid #999;padding:3px 6px;vertical-align:top}"
                    ".hide .s{visibility:hidden}</style></head><body><div class=cols>"
                    "<p>The staging cluster was moved to the new region on Monday and the old load balancers were "
                    "drained over the weekend without any loss of traffic.</p>"
                    "<p>Session token for the smoke test job:</p><p class=t><span class=s>%1</span></p>"
                    "<p>Remember to rotate it after the release is tagged and the dashboards show green for an hour.</p>"
                    "<p>Rollback plan: keep the previous image tagged as stable for two weeks, and keep the database "
                    "snapshots from the night before the move until the audit closes.</p>"
                    "<p>Questions go to the platform channel, not to the on-call pager, unless production is down.</p></div>"
                    "<table><tr><td style=\"width:170px\">Slack bot</td><td style=\"width:190px\" class=t><span class=s>%2</span></td>"
                    "<td style=\"width:330px\">Posts the nightly build summary to the team channel and answers the deploy command.</td></tr>"
                    "<tr><td>Owner</td><td>platform team</td><td>Review the scopes before the quarterly audit and remove "
                    "the ones nobody uses.</td></tr></table><script>"
                    "function report(){document.title=(document.body.classList.contains('hide')?'hidden ':'shown ')+"
                    "[...document.querySelectorAll('.s')].map(e=>{const b=e.getBoundingClientRect();"
                    "return [b.left,b.top,b.width,b.height].map(Math.round).join(',')}).join(';');}"
                    "addEventListener('load',report);addEventListener('keydown',e=>{if(e.key==='h'){"
                    "document.body.classList.add('hide');requestAnimationFrame(()=>requestAnimationFrame(report));}});"
                    "</script></body></html>")
                    .arg(kJwt, kSlack)
                    .toUtf8());
        f.close();
        process.start(QStringLiteral("chromium"),
                      {QStringLiteral("--no-sandbox"), QStringLiteral("--test-type"), QStringLiteral("--no-first-run"),
                       QStringLiteral("--disable-gpu"), QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                       QStringLiteral("--window-position=%1,%2").arg(rect.x()).arg(rect.y()),
                       QStringLiteral("--window-size=%1,%2").arg(rect.width()).arg(rect.height()),
                       QStringLiteral("--app=file://") + page});
        if (!process.waitForStarted(10000)) return false;
        std::optional<QString> window;
        waitUntil([&] {
            const auto ids = output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--name"), QStringLiteral("^shown ")});
            if (ids && !ids->isEmpty()) window = ids->split(QLatin1Char('\n')).last();
            return window.has_value();
        }, 60000);
        if (!window) return false;
        id = *window;
        const auto info = output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (!info) return false;
        QHash<QString, int> v;
        for (const QString& line : info->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            v.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).trimmed().toInt());
        viewport = QRect(v.value(QStringLiteral("Absolute upper-left X")), v.value(QStringLiteral("Absolute upper-left Y")),
                         v.value(QStringLiteral("Width")), v.value(QStringLiteral("Height")));
        return !viewport.isEmpty();
    }
    // The secrets' places in root pixels once the title starts with `state`; none on time-out.
    std::optional<std::vector<QRect>> secrets(const QString& state) {
        std::vector<QRect> rects;
        const bool ok = waitUntil([&] {
            const auto title = output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
            if (!title || !title->startsWith(state + QLatin1Char(' '))) return false;
            rects.clear();
            for (const QString& r : title->section(QLatin1Char(' '), 1).split(QLatin1Char(';'))) {
                const QStringList n = r.split(QLatin1Char(','));
                if (n.size() == 4)
                    rects.emplace_back(viewport.x() + n[0].toInt(), viewport.y() + n[1].toInt(), n[2].toInt(), n[3].toInt());
            }
            return rects.size() == 2;
        }, 20000);
        if (!ok) return std::nullopt;
        return rects;
    }
    bool key(const char* k) {
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}) &&
               xdotool({QStringLiteral("key"), QString::fromLatin1(k)});
    }
    ~ColumnsPage() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }
};

// The pixels inside `area` that differ between the two pictures.
SecretInk inkIn(const QImage& with, const QImage& without, const QRect& area, const QString& secret) {
    SecretInk ink;
    ink.secret = secret;
    ink.rows = 2;  // judged row by row
    const QImage a = with.convertToFormat(QImage::Format_RGB32), b = without.convertToFormat(QImage::Format_RGB32);
    const QRect r = area.intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qGray(p) - qGray(q)) < 48) continue;
            ink.pixels.emplace_back(x, y);
            ink.box = ink.box.united(QRect(x, y, 1, 1));
        }
    return ink;
}

}  // namespace

TEST(PageLayoutX11, ATokenWrappedInAColumnOrATableCellIsCoveredOnEveryRow) {
    prepareSession();
    auto screens = X11Screens::create();
    ASSERT_TRUE(screens);
    auto capture = std::make_shared<X11ScreenCapture>();
    ASSERT_FALSE(capture->canCapture());
    const DisplayInfo display = screens->displays().value(0);
    const DisplayTarget target{display.id, display.frame, display.backingScale};

    ColumnsPage page;
    ASSERT_TRUE(page.start(QRect(40, 40, 960, 520))) << "chromium did not start";
    const auto places = page.secrets(QStringLiteral("shown"));
    ASSERT_TRUE(places);
    const auto with = steadyCapture(*capture, display.id);
    ASSERT_TRUE(with);
    // The page still shows its secrets: scan the whole display through the real capture.
    ScannerCore core(capture, platform::tesseractRecognitionFactory());
    const ScanResult result = core.scan({target}, SensitiveDetector(SensitiveDetectionConfig{}));
    ASSERT_FALSE(result.error.has_value()) << describe(*result.error).toStdString();

    ASSERT_TRUE(page.key("h"));
    ASSERT_TRUE(page.secrets(QStringLiteral("hidden")));
    const auto without = steadyCapture(*capture, display.id);
    ASSERT_TRUE(without);

    const QStringList names{QStringLiteral("JSON Web Token in a column"), QStringLiteral("Slack token in a table cell")};
    std::vector<SecretInk> inks;
    for (size_t k = 0; k < places->size(); ++k) {
        inks.push_back(inkIn(with->image, without->image, (*places)[k].adjusted(-2, -2, 2, 2), names[qsizetype(k)]));
        // The page wraps each token over several rows.
        ASSERT_GE((*places)[k].height(), 40) << names[qsizetype(k)].toStdString();
        ASSERT_GT(inks.back().pixels.size(), 100u) << names[qsizetype(k)].toStdString();
    }
    for (const SecretInk& ink : inks) {
        const Verdict v = judge(ink, result.hits, target);
        EXPECT_TRUE(v.covered()) << ink.secret.toStdString() << ": " << 100 * v.coverage << " % of its least covered row's ink ("
                                 << v.worstRow.toStdString() << "), IoU " << v.iou;
    }
    for (const SensitiveHit& h : falseHits(inks, result.hits, target))
        ADD_FAILURE() << "a hit on no secret at " << h.screenRect.minX() << "," << h.screenRect.minY() << " "
                      << h.screenRect.width() << "x" << h.screenRect.height();
}
