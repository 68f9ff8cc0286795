// Auto-redaction on the screens of real applications (tests/data/realapps shown by xterm with a
// dark and a light theme, mousepad, featherpad, a yad dialog, and xfce4-terminal and geany at
// two font sizes each): every secret is covered (at least 90 % of its ink inside the hits, and of
// each row's ink for a secret over several rows; and a hit's box without padding at IoU >= 0.5
// with the ink's box) and no hit touches anything else, in a scan of the whole display and in
// the region scans that the live guard makes when the secret's line appears, read by one engine
// and by two; and no scan makes the recognition library write an error line. The ink is the
// difference between the program's picture with and without the secrets.
#include "RealAppCorpus.h"

#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/Tesseract/TesseractTextRecognizer.h"
#include "PrivacyMaskEngine/ChangeGate.h"
#include "PrivacyMaskEngine/FrameFingerprint.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

using namespace qv;
using namespace qv::platform;
using namespace qv::realapps;

namespace {

// What the live guard asks for when a picture changed: the changed cells of the fingerprints
// (tile threshold 0.06) with a margin of 32 points.
constexpr double kTileThreshold = 0.06;
constexpr double kMargin = 32;

// The scanner's recogniser with `engines` engines reading bands of a picture at the same time
// (the scanner takes two where the machine has two cores or more).
TextRecognitionFactory readBy(int engines) {
    return [engines] {
        TesseractOptions options;
        options.threads = engines;
        return std::unique_ptr<TextRecognition>(new TesseractTextRecognizer(options));
    };
}

TEST(RealAppCorpus, MarksAreExactlyWhatTheDetectorFinds) {
    // The corpus itself: on each line, the marked pieces that begin there (the first line of a
    // secret over several lines) are exactly what the default detector finds in it, and lines
    // without a mark (the rest of a secret over several lines too) give nothing.
    const SensitiveDetector detector{SensitiveDetectionConfig{}};
    int secrets = 0, plainLines = 0, multiLine = 0;
    for (const App& app : apps()) {
        QFile f(QStringLiteral(QV_TEST_DATA_DIR "/realapps/") + app.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << app.file.toStdString();
        const CorpusText text = parseCorpus(QString::fromUtf8(f.readAll()), app.proportional, app.columns);
        const QStringList with = text.withSecrets.split(QLatin1Char('\n'));
        const QStringList without = text.withoutSecrets.split(QLatin1Char('\n'));
        ASSERT_EQ(with.size(), without.size());
        for (qsizetype line = 0; line < with.size(); ++line) {
            QStringList expected;
            for (qsizetype s = 0; s < text.secrets.size(); ++s)
                if (text.firstLines[size_t(s)] == line) expected << text.secrets[s].section(QLatin1Char('\n'), 0, 0);
            QStringList found;
            for (const SensitiveTextMatch& m : detector.detect(with[line])) found << m.text;
            EXPECT_EQ(found, expected) << app.file.toStdString() << ": " << with[line].toStdString();
            EXPECT_TRUE(detector.detect(without[line]).empty()) << without[line].toStdString();
            plainLines += expected.isEmpty() && !with[line].trimmed().isEmpty();
        }
        secrets += int(text.secrets.size());
        multiLine += int(std::count_if(text.rows.begin(), text.rows.end(), [](int rows) { return rows > 1; }));
    }
    EXPECT_GE(secrets, 30);
    EXPECT_GE(plainLines, 30);
    EXPECT_GE(multiLine, 2);
}

TEST(RealAppCorpus, BlankedSecretsKeepTheRestOfTheLineInPlace) {
    struct Case {
        QString marked;
        bool proportional;
        QString with, without;
    } cases[] = {
        {"key=[[ab12]] end", false, "key=ab12 end", "key=     end"},
        {"code [[4821]]，ok", true, "code 4821，ok", QStringLiteral("code \u2007\u2007\u2007\u2007，ok")},
        {"no secret here", true, "no secret here", "no secret here"},
        {"[[a1]] and [[b2]]", false, "a1 and b2", "   and   "},
    };
    for (const Case& c : cases) {
        const CorpusText t = parseCorpus(c.marked, c.proportional);
        EXPECT_EQ(t.withSecrets, c.with);
        EXPECT_EQ(t.withoutSecrets, c.without);
    }
}

TEST(RealAppCorpus, ASecretOverSeveralLinesOrWrappedRowsIsOneSecret) {
    struct Case {
        QString marked;
        int columns;
        QStringList secrets;
        std::vector<int> rows, firstLines;
        QString without;
    } cases[] = {
        // A block to its last line.
        {"x\n[[-----BEGIN KEY\nAbC\nEND]] y\nz", 0, {"-----BEGIN KEY\nAbC\nEND"}, {3}, {1}, "x\n              \n   \n    y\nz"},
        // A line the terminal wraps: 4 columns, the secret from column 2 to 9 takes rows 0 to 2.
        {"t=[[abcdefgh]]\n[[wxyz]]", 4, {"abcdefgh", "wxyz"}, {3, 1}, {0, 1}, "t=        \n    "},
        // A block whose lines wrap: its first line's row 1 and the next line's two rows.
        {"abcde[[fg\nhijklmn]]", 4, {"fg\nhijklmn"}, {3}, {0}, "abcde  \n       "},
    };
    for (const Case& c : cases) {
        const CorpusText t = parseCorpus(c.marked, false, c.columns);
        EXPECT_EQ(t.secrets, c.secrets) << c.marked.toStdString();
        EXPECT_EQ(t.rows, c.rows) << c.marked.toStdString();
        EXPECT_EQ(t.firstLines, c.firstLines) << c.marked.toStdString();
        EXPECT_EQ(t.withoutSecrets, c.without) << c.marked.toStdString();
    }
}

// For a message: the least covered row of a secret over several rows, or nothing.
QByteArray leastCoveredRow(const Verdict& v) {
    return v.worstRow.isEmpty() ? QByteArray() : ("; least covered " + v.worstRow).toUtf8();
}

class RealAppRecall : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        prepareSession();
        screens = X11Screens::create();
        ASSERT_TRUE(screens);
        capture = std::make_shared<X11ScreenCapture>();
        ASSERT_FALSE(capture->canCapture());
        const DisplayInfo display = screens->displays().value(0);
        target = DisplayTarget{display.id, display.frame, display.backingScale};
        QString why;
        const QString purpose = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                    .section(QLatin1Char('/'), 0, 0)
                                    .toLower();
        screen = captureScreen(apps()[GetParam()], *capture, display.id, purpose, &why);
        ASSERT_TRUE(screen.has_value()) << why.toStdString();
    }

    // Checks each secret against the hits; prints and counts what is not covered.
    int coveredOf(const std::vector<SecretInk>& inks, const std::vector<SensitiveHit>& hits, const char* scan) {
        int covered = 0;
        for (const SecretInk& ink : inks) {
            const Verdict v = judge(ink, hits, target);
            if (v.covered()) ++covered;
            else
                std::printf("%s %s: not covered \"%s\" (%d,%d %dx%d): %.0f %% of its ink%s, IoU %.2f (best hit %.0f,%.0f %.0fx%.0f)\n",
                            screen->app->name.toUtf8().constData(), scan, ink.secret.toUtf8().constData(), ink.box.x(),
                            ink.box.y(), ink.box.width(), ink.box.height(), 100 * v.coverage,
                            leastCoveredRow(v).constData(), v.iou, v.best.x(), v.best.y(), v.best.width(),
                            v.best.height());
        }
        return covered;
    }

    std::unique_ptr<X11Screens> screens;
    std::shared_ptr<X11ScreenCapture> capture;
    DisplayTarget target;
    std::optional<Screen> screen;
};

TEST_P(RealAppRecall, FullScanCoversEverySecretAndNothingElse) {
    ASSERT_FALSE(HasFatalFailure());
    for (const int engines : {2, 1}) {
        // The program still shows its secrets: scan the display through the real capture.
        ScannerCore core(capture, readBy(engines));
        ScanResult result;
        const QString errors =
            standardErrorOf([&] { result = core.scan({target}, SensitiveDetector(SensitiveDetectionConfig{})); });
        // The engine's library reports boxes outside the image on standard error: none may be.
        EXPECT_FALSE(errors.contains(QStringLiteral("Error in"))) << errors.toStdString();
        ASSERT_FALSE(result.error.has_value()) << describe(*result.error).toStdString();
        const QByteArray scan = QByteArrayLiteral("full scan, engines ") + QByteArray::number(engines);
        const int covered = coveredOf(screen->inks, result.hits, scan.constData());
        const auto wrong = falseHits(screen->inks, result.hits, target);
        for (const auto& h : wrong)
            std::printf("%s %s: hit on no secret at %.0f,%.0f %.0fx%.0f\n", screen->app->name.toUtf8().constData(),
                        scan.constData(), h.screenRect.minX(), h.screenRect.minY(), h.screenRect.width(),
                        h.screenRect.height());
        std::printf("%s %s: %d of %zu secrets covered, %zu other hits\n", screen->app->name.toUtf8().constData(),
                    scan.constData(), covered, screen->inks.size(), wrong.size());
        EXPECT_EQ(covered, int(screen->inks.size())) << scan.constData();
        EXPECT_TRUE(wrong.empty()) << scan.constData();
    }
}

TEST_P(RealAppRecall, RegionScanWhenASecretsLineAppearsCoversIt) {
    ASSERT_FALSE(HasFatalFailure());
    // The pictures just before and after each secret's line appears, replayed to the scanner
    // exactly as captured (with the windows the capture saw), so each region is the one the
    // live guard would scan.
    auto replay = replayOf(*screen, target);
    for (const int engines : {2, 1}) {
        ScannerCore core(replay, readBy(engines));
        const SensitiveDetector detector{SensitiveDetectionConfig{}};
        int covered = 0, wrongCount = 0;
        for (const SecretInk& ink : screen->inks) {
            // Nothing read before: the whole grown crop is read.
            core.forgetReadings();
            replay->setImage(target.displayID, beforeLineAppears(screen->with.image, screen->without, screen->window, ink));
            const FingerprintResult before = core.fingerprint(target);
            replay->setImage(target.displayID, screen->with.image);
            const FingerprintResult after = core.fingerprint(target);
            ASSERT_TRUE(before.fingerprint && after.fingerprint);
            const std::optional<Rect> region = after.fingerprint->changedRegion(*before.fingerprint, kTileThreshold);
            // The live guard's gate must see the new line at all: either the whole picture or one
            // block of it changed enough.
            const ChangeGate gate{0.008, 0.18};
            EXPECT_TRUE(gate.differs(*after.fingerprint, *before.fingerprint))
                << "the change gate would not see \"" << ink.secret.toStdString() << "\" appear";
            RegionScanResult result;
            const QString errors = standardErrorOf([&] { result = core.scan(target, region, detector, kMargin); });
            EXPECT_FALSE(errors.contains(QStringLiteral("Error in"))) << errors.toStdString();
            ASSERT_FALSE(result.error.has_value()) << describe(*result.error).toStdString();
            const Verdict v = judge(ink, result.hits, target);
            if (v.covered()) ++covered;
            else
                std::printf("%s region scan, engines %d: not covered \"%s\": %.0f %% of its ink%s, IoU %.2f (scanned %.0f,%.0f %.0fx%.0f)\n",
                            screen->app->name.toUtf8().constData(), engines, ink.secret.toUtf8().constData(), 100 * v.coverage,
                            leastCoveredRow(v).constData(), v.iou, result.scanned.minX(), result.scanned.minY(),
                            result.scanned.width(), result.scanned.height());
            const auto wrong = falseHits(screen->inks, result.hits, target);
            wrongCount += int(wrong.size());
            for (const auto& h : wrong)
                std::printf("%s region scan, engines %d, for \"%s\": hit on no secret at %.0f,%.0f %.0fx%.0f\n",
                            screen->app->name.toUtf8().constData(), engines, ink.secret.toUtf8().constData(),
                            h.screenRect.minX(), h.screenRect.minY(), h.screenRect.width(), h.screenRect.height());
        }
        std::printf("%s region scans, engines %d: %d of %zu secrets covered, %d other hits\n",
                    screen->app->name.toUtf8().constData(), engines, covered, screen->inks.size(), wrongCount);
        EXPECT_EQ(covered, int(screen->inks.size())) << "engines " << engines;
        EXPECT_EQ(wrongCount, 0) << "engines " << engines;
    }
}

TEST_P(RealAppRecall, RegionScanAfterAFirstLookReadsLittleAndCoversTheNewLine) {
    ASSERT_FALSE(HasFatalFailure());
    // The live guard's own sequence: it has read the whole display just before a secret's line
    // appears, then scans the changed region. The lines around the new one are unchanged and are
    // not read again; the new line is read with its neighbours as context.
    auto replay = replayOf(*screen, target);
    ScannerCore core(replay, platform::tesseractRecognitionFactory());
    const SensitiveDetector detector{SensitiveDetectionConfig{}};
    int covered = 0, wrongCount = 0;
    double rowsRead = 0, rowsScanned = 0;
    for (const SecretInk& ink : screen->inks) {
        core.forgetReadings();
        replay->setImage(target.displayID, beforeLineAppears(screen->with.image, screen->without, screen->window, ink));
        const auto before = core.fingerprint(target).fingerprint;
        ASSERT_FALSE(core.scan(target, std::nullopt, detector, kMargin).error.has_value());
        replay->setImage(target.displayID, screen->with.image);
        const auto after = core.fingerprint(target).fingerprint;
        ASSERT_TRUE(before && after);
        const std::optional<Rect> region = after->changedRegion(*before, kTileThreshold);
        RegionScanResult result;
        const QString errors = standardErrorOf([&] { result = core.scan(target, region, detector, kMargin); });
        EXPECT_FALSE(errors.contains(QStringLiteral("Error in"))) << errors.toStdString();
        ASSERT_FALSE(result.error.has_value()) << describe(*result.error).toStdString();
        rowsRead += core.rowsReadLast();
        rowsScanned += result.scanned.height() * target.scale;
        const Verdict v = judge(ink, result.hits, target);
        if (v.covered()) ++covered;
        else
            std::printf("%s after a first look: not covered \"%s\": %.0f %% of its ink%s, IoU %.2f (read %d rows)\n",
                        screen->app->name.toUtf8().constData(), ink.secret.toUtf8().constData(), 100 * v.coverage,
                        leastCoveredRow(v).constData(), v.iou, core.rowsReadLast());
        wrongCount += int(falseHits(screen->inks, result.hits, target).size());
    }
    std::printf("%s region scans after a first look: %d of %zu covered, %d other hits, %.0f of %.0f scanned rows read\n",
                screen->app->name.toUtf8().constData(), covered, screen->inks.size(), wrongCount, rowsRead, rowsScanned);
    EXPECT_EQ(covered, int(screen->inks.size()));
    EXPECT_EQ(wrongCount, 0);
    // Most of each grown crop was known already.
    EXPECT_LT(rowsRead, 0.6 * rowsScanned);
}

INSTANTIATE_TEST_SUITE_P(Programs, RealAppRecall, ::testing::Range<size_t>(0, apps().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             QString name = apps()[info.param].name;
                             return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

}  // namespace
