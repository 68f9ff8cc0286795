// The scanner on the fake platform: capture sizing, the display-list cache, region scans and
// their fall-backs, conversion of findings to hits, refining of match boxes, and the worker
// thread's queued delivery.
#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Fake/FakeTextRecognizer.h"
#include "PrivacyMaskEngine/DetectionSupport.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/TextRecognizer.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace qv;
using platform::DisplayInfo;
using platform::FakeScreenCapture;
using platform::FakeTextRecognizer;

namespace {

constexpr std::uint32_t kMain = 1, kSide = 2;

struct Rig {
    std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
    std::shared_ptr<FakeTextRecognizer> text = std::make_shared<FakeTextRecognizer>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{1000});
    ScannerCore core{capture, [t = text] { return FakeTextRecognizer::sharing(t); }, clock};

    Rig() {
        capture->setDisplays({DisplayInfo{kMain, Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 2, "A", true},
                              DisplayInfo{kSide, Rect(1440, 100, 1000, 500), Rect(1440, 100, 1000, 500), 1, "B", false}});
    }
};

const DisplayTarget kMainTarget{kMain, Rect(0, 0, 1440, 900), 2};
const DisplayTarget kSideTarget{kSide, Rect(1440, 100, 1000, 500), 1};

void expectRectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-6);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

}  // namespace

TEST(ScannerSizing, CaptureSizeFollowsFrameScaleAndLimits) {
    struct Case {
        DisplayTarget target;
        std::optional<int> pixelWidth;
        QSize expected;
    } cases[] = {
        {kMainTarget, 512, {512, 320}},                         // fingerprint capture
        {kMainTarget, std::nullopt, {2880, 1800}},              // full size at scale 2
        {kMainTarget, 5000, {2880, 1800}},                      // a larger limit has no effect
        {{9, Rect(0, 0, 50, 30), 1}, std::nullopt, {64, 38}},   // at least 64 wide
        {{9, Rect(0, 0, 300, 10), 1}, std::nullopt, {300, 36}}, // at least 36 high
        {{9, Rect(0, 0, 1001, 500), 1.5}, std::nullopt, {1502, 750}},  // 1501.5 rounds away from zero
        {{9, Rect(0, 0, 0, 500), 1}, std::nullopt, {64, 32000}},       // zero width divides by 1
    };
    for (const auto& c : cases) EXPECT_EQ(ScanGeometry::captureSize(c.target, c.pixelWidth), c.expected);

    Rig rig;
    ASSERT_FALSE(rig.core.capture(kMainTarget, 512).error);
    EXPECT_EQ(rig.capture->lastOutputSize(), QSize(512, 320));
}

TEST(ScannerCache, DisplayListIsReusedForThreeSeconds) {
    Rig rig;
    ASSERT_FALSE(rig.core.capture(kMainTarget).error);
    rig.clock->advance(2.999);
    ASSERT_FALSE(rig.core.fingerprint(kSideTarget).error);
    EXPECT_EQ(rig.capture->displayListCount(), 1);
    rig.clock->advance(0.001);  // 3 s after the query: ask again
    ASSERT_FALSE(rig.core.capture(kMainTarget).error);
    EXPECT_EQ(rig.capture->displayListCount(), 2);
    rig.core.invalidateCache();
    ASSERT_FALSE(rig.core.capture(kMainTarget).error);
    EXPECT_EQ(rig.capture->displayListCount(), 3);
    EXPECT_EQ(rig.capture->captureCount(), 4);
}

TEST(ScannerCache, FailuresCacheNothingAndMapToTheTwoErrors) {
    Rig rig;
    rig.capture->setListError(platform::CaptureError::notX11Session);
    auto shot = rig.core.capture(kMainTarget);
    ASSERT_TRUE(shot.error);
    EXPECT_EQ(shot.error->captureError, ScreenCaptureError::permissionDenied);
    EXPECT_EQ(shot.error->description,
              "Screen capture is not available on this display, so auto-redaction cannot run.");
    EXPECT_FALSE(rig.core.hasCachedContent());

    rig.capture->setListError(platform::CaptureError::none);
    shot = rig.core.capture(kMainTarget);  // asks the system again at once
    EXPECT_FALSE(shot.error);
    EXPECT_EQ(rig.capture->displayListCount(), 2);

    // A display that left: the cache goes, so the next capture lists the displays again.
    shot = rig.core.capture(DisplayTarget{77, Rect(0, 0, 100, 100), 1});
    ASSERT_TRUE(shot.error);
    EXPECT_EQ(shot.error->captureError, ScreenCaptureError::displayNotFound);
    EXPECT_EQ(shot.error->description, "The display is no longer connected.");
    EXPECT_FALSE(rig.core.hasCachedContent());
    EXPECT_FALSE(rig.core.capture(kMainTarget).error);
    EXPECT_EQ(rig.capture->displayListCount(), 3);

    // A capture that fails after listing reports the failure, not success.
    rig.capture->setError(platform::CaptureError::failed);
    shot = rig.core.capture(kMainTarget);
    ASSERT_TRUE(shot.error);
    EXPECT_FALSE(shot.error->captureError);
    EXPECT_FALSE(shot.error->description.isEmpty());
}

TEST(ScannerRegions, AreaTakesMarginClipsAndFallsBackToTheDisplay) {
    const DisplayTarget side = kSideTarget;  // (1440, 100, 1000, 500) at scale 1
    struct Case {
        const char* name;
        std::optional<Rect> region;
        Rect expected;
    } cases[] = {
        {"no region", std::nullopt, side.frame},
        {"0.96 x 0.5 is cropped", Rect(0.02, 0.25, 0.96, 0.5), Rect(1440, 193, 1000, 314)},
        {"0.95 x 0.95 is the display", Rect(0, 0, 0.95, 0.95), side.frame},
        {"grown and clipped at the corner", Rect(0, 0, 0.1, 0.1), Rect(1440, 100, 132, 82)},
        {"outside the display", Rect(1.5, 1.5, 0.1, 0.1), side.frame},
        {"clipped part 7.5 points wide", Rect(1.0245, 0.4, 0.02, 0.1), side.frame},
        {"clipped part 8.5 points wide", Rect(1.0235, 0.4, 0.02, 0.1), Rect(2431.5, 268, 8.5, 114)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(ScanGeometry::regionArea(side, c.region, 32), c.expected);
    }
}

TEST(ScannerRegions, CropsTheCaptureAndMapsFindingsBackOntoTheArea) {
    Rig rig;
    // Main display (1440 x 900 points at scale 2): a band around the middle.
    rig.text->setLines({FakeTextRecognizer::line("mail jane.doe@example.com", Rect(0, 0, 1, 1), 0.9f)});
    const auto result = rig.core.scan(kMainTarget, Rect(0.25, 0.5, 0.5, 0.1), SensitiveDetector{}, 32);
    ASSERT_FALSE(result.error);
    const Rect area(328, 418, 784, 154);  // (360, 450, 720, 90) grown by 32
    expectRectNear(result.scanned, area);
    EXPECT_EQ(rig.text->lastImageSize(), QSize(1568, 308));  // the area in pixels at scale 2
    ASSERT_EQ(result.hits.size(), 1u);
    const SensitiveHit& hit = result.hits.front();
    EXPECT_EQ(hit.category, SensitiveCategory::email);
    EXPECT_EQ(hit.displayID, kMain);
    EXPECT_EQ(hit.fingerprint, SensitiveDetector::fingerprint(u"jane.doe@example.com"));
    EXPECT_FLOAT_EQ(hit.confidence, 0.9f);
    // Characters 5..25 of 25 across the whole area, padded by 6 and 4 points.
    expectRectNear(hit.screenRect, Rect(328 + 784 * 5.0 / 25 - 6, 418 - 4, 784 * 20.0 / 25 + 12, 154 + 8));

    // Near-complete and tiny regions recognise the whole display and report its frame.
    for (const Rect region : {Rect(0, 0, 0.95, 0.95), Rect(2, 2, 0.1, 0.1)}) {
        const auto whole = rig.core.scan(kMainTarget, region, SensitiveDetector{}, 32);
        expectRectNear(whole.scanned, kMainTarget.frame);
        EXPECT_EQ(rig.text->lastImageSize(), QSize(2880, 1800));
    }
}

TEST(ScannerRegions, ACropPastTheImageEdgeByRoundingIsClippedNotDropped) {
    // 1366 x 768 points at scale 1.25 capture as 1708 x 960 pixels; a band at the bottom edge
    // rounds out to row 961.
    auto shared = std::make_shared<FakeScreenCapture>();
    shared->setDisplays({DisplayInfo{7, Rect(0, 0, 1366, 768), Rect(0, 0, 1366, 768), 1.25, "C", true}});
    auto text = std::make_shared<FakeTextRecognizer>();
    ScannerCore core{shared, [t = text] { return FakeTextRecognizer::sharing(t); },
                     std::make_shared<ManualClock>(Date{0})};
    const DisplayTarget target{7, Rect(0, 0, 1366, 768), 1.25};
    const auto result = core.scan(target, Rect(0.2, 0, 0.3, 0.1), SensitiveDetector{}, 32);
    ASSERT_FALSE(result.error);
    expectRectNear(result.scanned, Rect(241.2, 0, 473.8, 108.8));
    EXPECT_EQ(text->lastImageSize(), QSize(594, 136));  // rows 824..959, not the whole display
}

TEST(ScannerDetect, FindingsBecomePaddedHitsOnTheImageFrame) {
    Rig rig;
    rig.text->setLines({
        FakeTextRecognizer::line("nothing to see here", Rect(0, 0.8, 1, 0.1)),
        FakeTextRecognizer::line("ab@cd.io", Rect(0.5, 0.5, 0.1, 0.1), 0.75f),
    });
    const auto result = rig.core.detect(QImage(100, 100, QImage::Format_RGB32), kSideTarget.frame, kSide, SensitiveDetector{});
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.hits.size(), 1u);  // the line without a match gives nothing
    // (0.5, 0.5, 0.1, 0.1) on (1440, 100, 1000, 500) is (1940, 350, 100, 50); padded 6 / 4.
    expectRectNear(result.hits[0].screenRect, Rect(1934, 346, 112, 58));
    EXPECT_EQ(result.hits[0].displayID, kSide);

    rig.text->setError("engine broke");
    const auto failed = rig.core.detect(QImage(10, 10, QImage::Format_RGB32), kSideTarget.frame, kSide, SensitiveDetector{});
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->description, "engine broke");
    EXPECT_TRUE(failed.hits.empty());
}

TEST(ScannerDetect, AnErrorOnALaterDisplayDiscardsEveryHit) {
    Rig rig;
    rig.text->setLines({FakeTextRecognizer::line("ab@cd.io", Rect(0, 0, 1, 1))});
    auto ok = rig.core.scan(QList<DisplayTarget>{kMainTarget, kSideTarget}, SensitiveDetector{});
    ASSERT_FALSE(ok.error);
    EXPECT_EQ(ok.hits.size(), 2u);
    EXPECT_EQ(rig.text->lastImageSize(), QSize(1000, 500));  // full size, no width limit

    const DisplayTarget gone{42, Rect(0, 0, 10, 10), 1};
    auto failed = rig.core.scan(QList<DisplayTarget>{kMainTarget, gone}, SensitiveDetector{});
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->captureError, ScreenCaptureError::displayNotFound);
    EXPECT_TRUE(failed.hits.empty());
    EXPECT_TRUE(rig.core.scan(QList<DisplayTarget>{}, SensitiveDetector{}).hits.empty());
}

TEST(ScannerRefine, WordBoxedMatchesAreSlicedByCharacterShare) {
    using TextRecognizer::refine;
    // "KEY=sk_live_…" is one word; the recogniser boxed it whole for any range inside it.
    const QString text = "set KEY=abcdefghij now";
    const auto worded = FakeTextRecognizer::wordBoxedLine(text, Rect(0, 0, 0.22, 0.1));
    const Rect word = *worded.boundingBox(4, 18);  // "KEY=abcdefghij": 14 characters, 0.14 wide
    struct Case {
        const char* name;
        const platform::RecognizedLine& line;
        TextRange match;
        Rect box;
        Rect expected;
    } cases[] = {
        // Token after "KEY=": one character of margin each side, clipped to the word.
        {"tail of a word", worded, {8, 18}, word, Rect(0.04 + 3 * 0.01, 0, 0.11, 0.1)},
        {"head of a word", worded, {4, 7}, word, Rect(0.04, 0, 0.04, 0.1)},
        {"whole word keeps its box", worded, {19, 22}, Rect(0.19, 0, 0.03, 0.1), Rect(0.19, 0, 0.03, 0.1)},
        {"split by the recogniser", worded, {8, 18}, Rect(0.08, 0, 0.1, 0.1), Rect(0.08, 0, 0.1, 0.1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(refine(c.line, c.match, c.box), c.expected);
    }

    // Through the detector: the e-mail glued to a label is narrowed; a match with no box at all
    // falls back to the line box; a zero-width result is dropped.
    const auto glued = FakeTextRecognizer::wordBoxedLine("to:ab@cd.io", Rect(0, 0, 0.11, 0.1));
    auto found = TextRecognizer::findings({glued}, SensitiveDetector{});
    ASSERT_EQ(found.size(), 1u);
    expectRectNear(found[0].visionRect, Rect(0.02, 0, 0.09, 0.1));

    platform::RecognizedLine boxless{"ab@cd.io", 0.5f, Rect(0.1, 0.1, 0.3, 0.05), {}};
    found = TextRecognizer::findings({boxless}, SensitiveDetector{});
    ASSERT_EQ(found.size(), 1u);
    expectRectNear(found[0].visionRect, Rect(0.1, 0.1, 0.3, 0.05));

    platform::RecognizedLine flat{"ab@cd.io", 0.5f, Rect(0.1, 0.1, 0, 0.05), {}};
    EXPECT_TRUE(TextRecognizer::findings({flat}, SensitiveDetector{}).empty());
}

TEST(ScannerThread, ResultsArriveQueuedOnTheCallersThread) {
    auto capture = std::make_shared<FakeScreenCapture>();
    capture->setDisplays({DisplayInfo{kMain, Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 900), 2, "A", true}});
    auto text = std::make_shared<FakeTextRecognizer>();
    text->setLines({FakeTextRecognizer::line("ab@cd.io", Rect(0, 0, 1, 1))});
    ScreenCaptureScanner scanner(capture, [text] { return FakeTextRecognizer::sharing(text); });

    std::vector<std::string> order;
    QThread* deliveredOn = nullptr;
    scanner.scan(QList<DisplayTarget>{kMainTarget}, SensitiveDetector{}, [&](ScanResult r) {
        deliveredOn = QThread::currentThread();
        order.push_back(r.error ? "scan-error" : "scan:" + std::to_string(r.hits.size()));
    });
    scanner.fingerprint(kMainTarget, [&](FingerprintResult r) {
        order.push_back(r.fingerprint && r.fingerprint->luma.size() == 576 ? "fingerprint" : "no-fingerprint");
    });
    scanner.invalidateCache([&] { order.push_back("invalidated"); });
    scanner.scan(DisplayTarget{9, Rect(0, 0, 10, 10), 1}, std::nullopt, SensitiveDetector{}, 32, [&](RegionScanResult r) {
        order.push_back(r.error && r.error->captureError == ScreenCaptureError::displayNotFound ? "region-gone" : "?");
    });
    EXPECT_TRUE(order.empty());  // never inside the call that asked
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 10000));
    EXPECT_EQ(order, (std::vector<std::string>{"scan:1", "fingerprint", "invalidated", "region-gone"}));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(capture->displayListCount(), 2);  // one before and one after the invalidation
}

TEST(ScannerRepair, TokenSlipsAreUndoneAndOtherTextIsLeftAlone) {
    struct Case {
        QString recognised;
        QString repaired;
    } cases[] = {
        {"stripe sk_live_ 4eC39HqLyjWDarjtT1zdp7dc", "stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc"},
        {"stripe sk live 4eC39HqLyjWDarjtT1zdp7dc", "stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc"},
        {"KEY=sk-proj -4fQ9xZt2LmR8vWc3Kp7YhN1b", "KEY=sk-proj-4fQ9xZt2LmR8vWc3Kp7YhN1b"},
        {"token: ghp 8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE", "token: ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE"},
        {"key AlzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks", "key AIzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks"},
        {"slack xoxb-2841937465 - 7Hq3Lm9Zt2Kw", "slack xoxb-2841937465-7Hq3Lm9Zt2Kw"},
        {"jwt eyJhbGciOiJ|UzI1NiJ9.eyJzdWIiOiJhbGljZS}9.Xq3", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbGljZSI9.Xq3"},
        {"eyJhbGciOiJIUzI1NiJ9.eyjzdWIiOiJhbGlj.ey}zdWIiOiJhbGlj", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbGlj.eyJzdWIiOiJhbGlj"},
        // Short runs around a stroke or a spaced hyphen are ordinary text: "a|b", "f(x)", "1 - 2".
        {"a|b f(x) if (ok) 1 - 2 2020 - 2024", "a|b f(x) if (ok) 1 - 2 2020-2024"},
        // Ordinary text, short words after a prefix-like word, and spaced hyphens stay as they are.
        {"Alza is a name; ghp is short; sk live demo", "Alza is a name; ghp is short; sk live demo"},
        // Words around a spaced hyphen are joined too ("wait-then"): harmless, as a repaired line
        // only adds what the detector finds in it.
        {"wait - then go -- now _ ok", "wait-then go -- now _ ok"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto r = TextRecognizer::repairedTokenText(c.recognised);
        EXPECT_EQ(r.text, c.repaired) << c.recognised.toStdString();
        ASSERT_EQ(r.origin.size(), size_t(r.text.size()));
        for (size_t i = 0; i < r.origin.size(); ++i) {
            const QChar original = c.recognised.at(r.origin[i]);
            EXPECT_TRUE(original == r.text.at(qsizetype(i)) || QStringLiteral(" l|}j").contains(original)) << i;
        }
    }

    // A repair only adds: what the text as read already matches is kept as it is, even where
    // a repair would change it ("(AKIA…)" keeps its AWS key; the "(" is not read as "I").
    const auto kept = TextRecognizer::findings(
        {FakeTextRecognizer::line("print(AKIAIOSFODNN7EXAMPLE)", Rect(0, 0, 0.27, 0.1))}, SensitiveDetector{});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].fingerprint, SensitiveDetector::fingerprint(u"AKIAIOSFODNN7EXAMPLE"));

    // A token read whole only after the repair replaces the part found in the text as read.
    const QString jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbGljZS}9.Xq3LM9Vt2Rw8Np4jh6Zc";  // "J" read as "}"
    const auto whole = TextRecognizer::findings({FakeTextRecognizer::line(jwt, Rect(0, 0, 0.62, 0.1))}, SensitiveDetector{});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].category, SensitiveCategory::secretToken);
    expectRectNear(whole[0].visionRect, Rect(0, 0, 0.62, 0.1));

    // A repaired match is boxed over the recognised characters it came from.
    const QString text = "sk_live_ 4eC39HqLyjWDarjtT1zdp7dc";  // 33 units, one space inside
    const auto line = FakeTextRecognizer::line(text, Rect(0, 0, 0.33, 0.1));
    const auto found = TextRecognizer::findings({line}, SensitiveDetector{});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].category, SensitiveCategory::apiKey);
    EXPECT_EQ(found[0].fingerprint, SensitiveDetector::fingerprint(u"sk_live_4eC39HqLyjWDarjtT1zdp7dc"));
    expectRectNear(found[0].visionRect, Rect(0, 0, 0.33, 0.1));
}

TEST(ScannerTargets, EqualityAndHashFollowTheStandardisedFrame) {
    const DisplayTarget a{1, Rect(10, 0, 100, 50), 2};
    struct Case {
        DisplayTarget other;
        bool equal;
    } cases[] = {
        {{1, Rect(110, 0, -100, 50), 2}, true},  // the same frame with a negative width
        {{1, Rect(10, -0.0, 100, 50), 2}, true}, // negative zero
        {{2, Rect(10, 0, 100, 50), 2}, false},
        {{1, Rect(10, 0, 100, 51), 2}, false},
        {{1, Rect(10, 0, 100, 50), 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a == c.other, c.equal);
        if (c.equal) {
            EXPECT_EQ(hashValue(a), hashValue(c.other));
        }
    }
}

TEST(ScannerDetection, SearchesCutShortAreCountedInTheResult) {
    Rig rig;
    QString longLine = QStringLiteral("ghp_ ");  // the vendor-token row searches all of it
    while (longLine.size() < 100000) longLine += QStringLiteral("x ");
    rig.text->setLines({FakeTextRecognizer::line(longLine + "call (415) 555-2671", Rect(0, 0, 1, 0.1), 0.9f),
                        FakeTextRecognizer::line("mail jane.doe@example.com", Rect(0, 0.5, 1, 0.1), 0.9f)});
    const QImage image(100, 100, QImage::Format_RGB32);

    // With the normal time limit the long line is searched whole.
    const auto whole = rig.core.detect(image, kSideTarget.frame, kSide, SensitiveDetector{});
    ASSERT_FALSE(whole.error);
    EXPECT_EQ(whole.searchesCutShort, 0);
    EXPECT_EQ(whole.hits.size(), 2u);

    const detection::SearchTimeLimitOverride tight(1, 0);
    const auto cut = rig.core.detect(image, kSideTarget.frame, kSide, SensitiveDetector{});
    ASSERT_FALSE(cut.error);
    EXPECT_GE(cut.searchesCutShort, 1);
    EXPECT_EQ(cut.hits.size(), 2u);  // the rows that finished still found both

    const auto scan = rig.core.scan({kMainTarget, kSideTarget}, SensitiveDetector{});
    ASSERT_FALSE(scan.error);
    EXPECT_EQ(scan.searchesCutShort, 2 * cut.searchesCutShort);  // every display's lines add up
    const auto region = rig.core.scan(kMainTarget, std::nullopt, SensitiveDetector{}, 32);
    EXPECT_EQ(region.searchesCutShort, cut.searchesCutShort);
}
