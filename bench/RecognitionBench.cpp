// bench-links: PrivacyMaskEngine Platform
// Recognition figures on rendered screens: recall of the corpus secrets at 11, 13 and 15 px
// (sans and monospace, light and dark), the 512-px fingerprint step, and the time of a one-line
// region and of a full 1920x1080 screen of text on 1 and 2 threads (run under `taskset -c 0` and
// `taskset -c 0,1` for 1 and 2 cores). The full screen's reading can be varied with the
// variables of WindowReading.h. QV_OCR_SWEEP=1 also prints the preprocessing sweep
// (scale x page segmentation x polarity) that docs/recognition.md quotes.
#include "WindowReading.h"

#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/TextRecognizer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

using namespace qv;
using namespace qv::platform;

namespace {

struct CorpusLine {
    QString text;
    QString secret;  // empty: ordinary prose, must give no hit
};

// Fake secrets only: every value below is made up or a documented example.
const std::vector<CorpusLine>& corpus() {
    static const std::vector<CorpusLine> lines{
        {"OPENAI_API_KEY=sk-proj-4fQ9xZt2LmR8vWc3Kp7YhN1b", "sk-proj-4fQ9xZt2LmR8vWc3Kp7YhN1b"},
        {"token: ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE", "ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE"},
        {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPLE"},
        {"maps key AIzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks", "AIzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks"},
        {"stripe secret sk_live_4eC39HqLyjWDarjtT1zdp7dc", "sk_live_4eC39HqLyjWDarjtT1zdp7dc"},
        {"Authorization: Bearer 9fK2mQ7xLp4Zt8Wv3Rn6Yc1H", "Bearer 9fK2mQ7xLp4Zt8Wv3Rn6Yc1H"},
        {"Contact: jane.doe@example.com for access", "jane.doe@example.com"},
        {"Card on file 4111 1111 1111 1111 exp 09/29", "4111 1111 1111 1111"},
        {"Call me at 415-555-0132 after five", "415-555-0132"},
        {"身份证号 11010519491231002X", "11010519491231002X"},
        {"Your verification code is 482913. It expires soon.", "482913"},
        {"您的验证码是739201，5分钟内有效。", "739201"},
        {"DB_PASSWORD=Zx8qL2vR9pT4wK7mN3bY", "Zx8qL2vR9pT4wK7mN3bY"},
        // Written after the recogniser's repairs were settled, to check they are not fitted
        // to the lines above.
        {"export GITHUB_TOKEN=ghp_Q7w2Er9Ty4Ui1Op6As3Df8Gh5Jk0LzXcVbNm", "ghp_Q7w2Er9Ty4Ui1Op6As3Df8Gh5Jk0LzXcVbNm"},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbGljZSJ9.Xq3Lm9Vt2Rw8Np4Jh6Zc",
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbGljZSJ9.Xq3Lm9Vt2Rw8Np4Jh6Zc"},
        {"手机 138 0013 8000", "138 0013 8000"},
        {"slack xoxb-2841937465-7Hq3Lm9Zt2Kw", "xoxb-2841937465-7Hq3Lm9Zt2Kw"},
        {"reach bob_smith+dev@mail.example.org today", "bob_smith+dev@mail.example.org"},
        {"Your login code is 905174", "905174"},
        {"校验码：661208", "661208"},
        {"temporary key ASIAY34FZKBOKMUTVV7A in use", "ASIAY34FZKBOKMUTVV7A"},
        {"Revenue grew 12 percent in 2024 across 3 regions.", {}},
        {"Room 4021, building 7, call extension 3344 for help.", {}},
        {"The quarterly review covers roadmap priorities and hiring plans.", {}},
        {"Please join the meeting five minutes early to test your audio.", {}},
        {"今天下午三点在会议室讨论项目进度。", {}},
    };
    return lines;
}

struct Style {
    const char* name;
    QString family;
    bool dark;
};

const std::vector<Style>& styles() {
    static const std::vector<Style> s{
        {"sans-light", "DejaVu Sans", false},
        {"sans-dark", "DejaVu Sans", true},
        {"mono-light", "DejaVu Sans Mono", false},
        {"mono-dark", "DejaVu Sans Mono", true},
    };
    return s;
}

struct Drawn {
    QString secret;
    QRect rect;  // pixels, top-left origin
};

// Draws the corpus lines one under the other, from `top`, in the given style and size.
int drawCorpus(QPainter& p, int left, int top, int width, const Style& style, int px, std::vector<Drawn>* drawn) {
    QFont font(style.family);
    font.setPixelSize(px);
    font.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(font);
    const QFontMetrics fm(font);
    p.fillRect(QRect(left, top, width, int(corpus().size()) * (fm.height() + 8) + 8),
               style.dark ? QColor(30, 30, 34) : QColor(250, 250, 250));
    p.setPen(style.dark ? QColor(220, 220, 220) : QColor(25, 25, 25));
    int y = top + 8;
    for (const auto& line : corpus()) {
        p.drawText(left + 12, y + fm.ascent(), line.text);
        if (drawn && !line.secret.isEmpty()) {
            const qsizetype at = line.text.indexOf(line.secret);
            const int x = left + 12 + fm.horizontalAdvance(line.text.left(at));
            drawn->push_back({line.secret, QRect(x, y, fm.horizontalAdvance(line.secret), fm.height())});
        } else if (drawn) {
            drawn->push_back({QString(), QRect(left + 12, y, fm.horizontalAdvance(line.text), fm.height())});
        }
        y += fm.height() + 8;
    }
    return y;
}

double iou(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    if (i.isEmpty()) return 0;
    const double inter = i.width() * i.height();
    return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

struct Score {
    int secrets = 0, found = 0, boxed = 0;
    int detected = 0, proseHits = 0;  // through the detector, as the scanner reports hits
    double seconds = 0;
};

// Recognises one rendered corpus image per style and counts the secrets read exactly on a line
// whose box for the secret (padded as hits are) overlaps the drawn rectangle with IoU >= 0.5.
Score scoreCorpus(TesseractTextRecognizer& recognizer, int px, bool verbose = false) {
    Score score;
    for (const auto& style : styles()) {
        QImage image(900, int(corpus().size()) * (px * 2 + 8) + 16, QImage::Format_RGB32);
        image.fill(Qt::white);
        std::vector<Drawn> drawn;
        {
            QPainter p(&image);
            drawCorpus(p, 0, 0, image.width(), style, px, &drawn);
        }
        QElapsedTimer timer;
        timer.start();
        const auto result = recognizer.recognize(image);
        score.seconds += timer.nsecsElapsed() / 1e9;
        // The scanner's view: hits of the default detector on an image shown 1:1 in points.
        const SensitiveDetector detector;
        const auto found = TextRecognizer::findings(result.lines, detector);
        const Rect frame(0, 0, image.width(), image.height());
        std::vector<QRectF> hits;
        for (const auto& f : found) {
            const Rect r = ScanGeometry::hit(f, frame, 1).screenRect;  // bottom-left origin
            hits.emplace_back(r.minX(), image.height() - r.maxY(), r.width(), r.height());
        }
        for (const auto& d : drawn) {
            if (d.secret.isEmpty()) {
                for (const auto& h : hits) score.proseHits += h.intersects(QRectF(d.rect).adjusted(0, 3, 0, -3));
                if (verbose)
                    for (const auto& h : hits)
                        if (h.intersects(QRectF(d.rect).adjusted(0, 3, 0, -3))) std::printf("  prose hit %-10s %2dpx\n", style.name, px);
                continue;
            }
            bool detected = false;
            for (const auto& h : hits) detected = detected || iou(h, d.rect) >= 0.5;
            score.detected += detected;
            ++score.secrets;
            bool found = false, boxed = false;
            for (const auto& line : result.lines) {
                const qsizetype at = line.text.indexOf(d.secret);
                if (at < 0) continue;
                found = true;
                if (auto box = line.boundingBox(at, at + d.secret.size())) {
                    const QRectF r(box->minX() * image.width() - 6, (1 - box->maxY()) * image.height() - 4,
                                   box->width() * image.width() + 12, box->height() * image.height() + 8);
                    const bool ok = iou(r, d.rect) >= 0.5 && r.contains(QRectF(d.rect).adjusted(2, 2, -2, -2));
                    boxed = boxed || ok;
                }
            }
            score.found += found;
            score.boxed += boxed;
            if (verbose && !detected) {
                std::printf("  miss %-10s %2dpx %s:", style.name, px, qPrintable(d.secret));
                for (const auto& line : result.lines)
                    if (line.text.contains(d.secret.left(4)) || line.text.contains(d.secret.right(4)))
                        std::printf(" [%s]", qPrintable(line.text));
                std::printf("\n");
            }
        }
    }
    return score;
}

// A 1920x1080 screen full of 13 px text: a light window on the left, a dark one on the right.
QImage fullScreen() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(60, 90, 120));
    QPainter p(&image);
    for (int column = 0; column < 2; ++column)
        for (int top = 0; top < 1080 - 40; ) {
            const int bottom = drawCorpus(p, column * 960, top, 950, styles()[column == 0 ? 0 : 3], 13, nullptr);
            top = bottom + 4;
            if (top + (bottom - 0) / 1 > 2000) break;
        }
    return image;
}

void printSweep() {
    std::printf("preprocessing sweep (4 styles x %zu lines per size):\n", corpus().size());
    std::printf("%5s %4s %8s | %-18s %-18s %-18s | seconds\n", "scale", "psm", "polarity", "11 px", "13 px", "15 px");
    for (double scale : {1.0, 2.0, 3.0})
        for (int psm : {3, 6, 11})
            for (bool polarity : {false, true}) {
                TesseractOptions o;
                o.scale = scale;
                o.pageSegmentationMode = psm;
                o.normalizePolarity = polarity;
                TesseractTextRecognizer recognizer(o);
                std::printf("%5.1f %4d %8d |", scale, psm, int(polarity));
                double seconds = 0;
                for (int px : {11, 13, 15}) {
                    const Score s = scoreCorpus(recognizer, px);
                    seconds += s.seconds;
                    std::printf(" %2d/%2d read %2d hit |", s.found, s.secrets, s.detected);
                }
                std::printf(" %.2f\n", seconds);
                std::fflush(stdout);
            }
}

// The recogniser's defaults, or what QV_OCR_SCALE / QV_OCR_PSM / QV_OCR_POLARITY / QV_OCR_LANG /
// QV_OCR_FALLBACK / QV_OCR_DOUBT / QV_OCR_MARGIN ask for (to try a variant without rebuilding).
TesseractOptions optionsFromEnvironment(int threads = 1) {
    TesseractOptions o;
    o.threads = threads;
    if (qEnvironmentVariableIsSet("QV_OCR_SCALE")) o.scale = qEnvironmentVariable("QV_OCR_SCALE").toDouble();
    if (qEnvironmentVariableIsSet("QV_OCR_PSM")) o.pageSegmentationMode = qEnvironmentVariableIntValue("QV_OCR_PSM");
    if (qEnvironmentVariableIsSet("QV_OCR_POLARITY")) o.normalizePolarity = qEnvironmentVariableIntValue("QV_OCR_POLARITY");
    if (qEnvironmentVariableIsSet("QV_OCR_LANG")) o.languages = qEnvironmentVariable("QV_OCR_LANG");
    if (qEnvironmentVariableIsSet("QV_OCR_FALLBACK")) o.fallbackLanguages = qEnvironmentVariable("QV_OCR_FALLBACK");
    if (qEnvironmentVariableIsSet("QV_OCR_DOUBT")) o.fallbackBelowWordConfidence = qEnvironmentVariable("QV_OCR_DOUBT").toFloat();
    if (qEnvironmentVariableIsSet("QV_OCR_MARGIN")) o.margin = qEnvironmentVariableIntValue("QV_OCR_MARGIN");
    return o;
}

void BM_Recall(benchmark::State& state) {
    const int px = int(state.range(0));
    TesseractTextRecognizer recognizer(optionsFromEnvironment());
    Score s;
    for (auto _ : state) s = scoreCorpus(recognizer, px, true);
    state.counters["secrets"] = s.secrets;
    state.counters["read"] = s.found;
    state.counters["boxed"] = s.boxed;
    state.counters["detected"] = s.detected;
    state.counters["prose_hits"] = s.proseHits;
    state.counters["recall_pct"] = s.secrets ? 100.0 * s.detected / s.secrets : 0;
    state.counters["second_readings"] = double(recognizer.secondReadings());
}
BENCHMARK(BM_Recall)->Arg(11)->Arg(13)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond);

// The scanner as the live guard drives it, over a fake capture source that shows the rendered
// screen (so the figures are recognition and detection, not X11 capture).
struct ScannerRig {
    std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
    DisplayTarget target{1, Rect(0, 0, 1920, 1080), 1};
    std::unique_ptr<ScannerCore> core;

    explicit ScannerRig(int threads) {
        capture->setDisplays({platform::DisplayInfo{1, target.frame, target.frame, 1, "bench", true}});
        capture->setImage(1, fullScreen());
        // The two windows of fullScreen(), as an X11 capture reports them; a full scan reads
        // them one by one.
        capture->setWindows(1, {QRect(0, 0, 950, 1080), QRect(960, 0, 950, 1080)});
        core = std::make_unique<ScannerCore>(capture, [threads] {
            if (bench::VariantRecognition::selected())
                return std::unique_ptr<platform::TextRecognition>(
                    new bench::VariantRecognition(optionsFromEnvironment(threads), threads));
            return std::unique_ptr<platform::TextRecognition>(new TesseractTextRecognizer(optionsFromEnvironment(threads)));
        });
    }
};

void BM_FingerprintCapture(benchmark::State& state) {
    ScannerRig rig(1);
    for (auto _ : state) benchmark::DoNotOptimize(rig.core->fingerprint(rig.target));
}
BENCHMARK(BM_FingerprintCapture)->Unit(benchmark::kMillisecond);

void BM_FullDisplayScan(benchmark::State& state) {
    ScannerRig rig(int(state.range(0)));
    size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.core->forgetReadings();  // each scan reads the screen afresh
        state.ResumeTiming();
        hits = rig.core->scan(QList<DisplayTarget>{rig.target}, SensitiveDetector{}).hits.size();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_FullDisplayScan)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegionScanOneLine(benchmark::State& state) {
    ScannerRig rig(int(state.range(0)));
    // One changed 13 px line a third of the way down, as a changed region of one fingerprint row
    // (1/18 of the height) across the display; the scan adds its 32-point margin.
    const Rect region(0, 1 - 7.0 / 18, 1, 1.0 / 18);
    size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.core->forgetReadings();  // nothing read before: the whole grown crop is read
        state.ResumeTiming();
        hits = rig.core->scan(rig.target, region, SensitiveDetector{}, 32).hits.size();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_RegionScanOneLine)->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the application does: Tesseract's own OpenMP threads limited to one per band.
    restartWithSingleOpenMPThread(argv);
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIntValue("QV_OCR_SWEEP") == 1) printSweep();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
