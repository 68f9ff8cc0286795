// The scanner on the fake platform: capture sizing, the display-list cache, region scans and
// their fall-backs, conversion of findings to hits, refining of match boxes, and the worker
// thread's queued delivery.
#include "Platform/Fake/FakeScreenCapture.h"
#include "Platform/Fake/FakeTextRecognizer.h"
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "PrivacyMaskEngine/DetectionSupport.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/TextRecognizer.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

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

// A picture of one plain colour: findings are grown over the ink of the picture they were read
// from, so tests fill what they pass (an unfilled QImage holds whatever memory held).
QImage plain(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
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
    rig.capture->setListError(ScreenCaptureError::captureFailed);
    auto shot = rig.core.capture(kMainTarget);
    EXPECT_EQ(shot.error, ScreenCaptureError::permissionDenied);
    EXPECT_FALSE(rig.core.hasCachedContent());

    rig.capture->setListError(std::nullopt);
    shot = rig.core.capture(kMainTarget);  // asks the system again at once
    EXPECT_FALSE(shot.error);
    EXPECT_EQ(rig.capture->displayListCount(), 2);

    // A display that left: the cache goes, so the next capture lists the displays again.
    shot = rig.core.capture(DisplayTarget{77, Rect(0, 0, 100, 100), 1});
    EXPECT_EQ(shot.error, ScreenCaptureError::displayNotFound);
    EXPECT_FALSE(rig.core.hasCachedContent());
    EXPECT_FALSE(rig.core.capture(kMainTarget).error);
    EXPECT_EQ(rig.capture->displayListCount(), 3);

    // A capture that fails after listing reports the failure, not success.
    rig.capture->setError(ScreenCaptureError::captureFailed);
    shot = rig.core.capture(kMainTarget);
    EXPECT_EQ(shot.error, ScreenCaptureError::captureFailed);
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
    const auto result = rig.core.detect(plain(100, 100), kSideTarget.frame, kSide, SensitiveDetector{});
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.hits.size(), 1u);  // the line without a match gives nothing
    // (0.5, 0.5, 0.1, 0.1) on (1440, 100, 1000, 500) is (1940, 350, 100, 50); padded 6 / 4.
    expectRectNear(result.hits[0].screenRect, Rect(1934, 346, 112, 58));
    EXPECT_EQ(result.hits[0].displayID, kSide);

    rig.text->setError(ScreenCaptureError::recognitionFailed);
    const auto failed = rig.core.detect(plain(10, 10), kSideTarget.frame, kSide, SensitiveDetector{});
    EXPECT_EQ(failed.error, ScreenCaptureError::recognitionFailed);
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
    EXPECT_EQ(failed.error, ScreenCaptureError::displayNotFound);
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
    // A clock that stands still: the display list is kept for a while, and "a while" must not
    // depend on how fast this machine runs the four requests.
    ScreenCaptureScanner scanner(capture, [text] { return FakeTextRecognizer::sharing(text); },
                                 std::make_shared<ManualClock>(Date{0}));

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
        order.push_back(r.error == ScreenCaptureError::displayNotFound ? "region-gone" : "?");
    });
    EXPECT_TRUE(order.empty());  // never inside the call that asked
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 60000));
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
        // Upper-case identifiers before an assignment, their underscores read as spaces or
        // strokes; lower-case words and identifiers without an operator stay.
        {"AWS SECRET ACCESS KEY=wJa7rXUtn", "AWS_SECRET_ACCESS_KEY=wJa7rXUtn"},
        {"AWS | SECRET | ACCESS | KEY = x", "AWS_SECRET_ACCESS_KEY = x"},
        {"ANTHROPIC API _KEY=sk-ant-api03-Hq7Lm2Zx9Vt4Rw8Kp3Nb6Yc", "ANTHROPIC_API_KEY=sk-ant-api03-Hq7Lm2Zx9Vt4Rw8Kp3Nb6Yc"},
        {"Primary contact: Li Wei; NAME READY STATUS", "Primary contact: Li Wei; NAME READY STATUS"},
        // Spaces inside a token that a vendor prefix begins, up to a word of prose.
        {"npm_a8Kd2Lq9Zx4wm7Vt 1Rn5Bc3Yp6HsOFe2Gj 4Q", "npm_a8Kd2Lq9Zx4wm7Vt1Rn5Bc3Yp6HsOFe2Gj4Q"},
        // ... a last chunk that is a word's shape only where it brings a fixed-length token to its
        // length (xterm, 11 pt); a zero read as "@" inside a token, but not in an address.
        {"token 7: npm_MdgaKjIg8xNbe3nNyjOq9wMxEhh2FDEEtf jg", "token 7: npm_MdgaKjIg8xNbe3nNyjOq9wMxEhh2FDEEtfjg"},
        {"npm_MdgaKjIg8xNbe3nNyjOq9wMxEhh2FDEEtfjg is it", "npm_MdgaKjIg8xNbe3nNyjOq9wMxEhh2FDEEtfjg is it"},
        {"token 0: npm_u8jzPde@IgxLd6GncfBAepfJIBdOKh8000L8d", "token 0: npm_u8jzPde0IgxLd6GncfBAepfJIBdOKh8000L8d"},
        {"mail npm_release_bot@example-registry.com", "mail npm_release_bot@example-registry.com"},
        {"token 5: npm_i@B3JrTAwR4y90j fljoQoaF1LlqsajAIxNKu", "token 5: npm_i0B3JrTAwR4y90jfljoQoaF1LlqsajAIxNKu"},
        {"ask npm_bot@example.com and me", "ask npm_bot@example.com and me"},
        {"token 1: npm KLzdocJ2isAj IhKtJORLgLKOmxgJTeKdNnFR", "token 1: npm_KLzdocJ2isAjIhKtJORLgLKOmxgJTeKdNnFR"},
        {"run npm install then npm ci", "run npm install then npm ci"},
        {"sk-proj-7Rt2Lm9Qx4Vb8Nc3Kd6Wf 1Hy is the key", "sk-proj-7Rt2Lm9Qx4Vb8Nc3Kd6Wf1Hy is the key"},
        {"hf pQ4mX8zR2vL7nT3kW9cY5bJ6hD1sF0gAe", "hf_pQ4mX8zR2vL7nT3kW9cY5bJ6hD1sF0gAe"},
        {"sk=proj-7Rt2Lm9Qx4Vb8Nc3", "sk-proj-7Rt2Lm9Qx4Vb8Nc3"},
        {"stripe key: sk Live 51Hx8Qm2Lr7Vt4Np9Kz3Wc6Yb", "stripe key: sk_live_51Hx8Qm2Lr7Vt4Np9Kz3Wc6Yb"},
        {"AWS_ACCESS_KEY_ID=AKIA2E@A8F3B244C9986", "AWS_ACCESS_KEY_ID=AKIA2E0A8F3B244C9986"},
        // A private key's boundary read in pieces, or its dashes read as the ideograph for one.
        {"---- BEGIN OPENSSH PRIVATE KEY ---", "-----BEGIN OPENSSH PRIVATE KEY-----"},
        {QStringLiteral("\u4e00\u4e00\u4e00\u4e00\u4e00 BEGIN RSA PRIVATE KEY \u4e00\u4e00\u4e00\u4e00"), "-----BEGIN RSA PRIVATE KEY-----"},
        // A JSON Web Token with "J"s read as strokes and a space inside.
        {"\"eyJhbGci0i]IUzIINi]9.ey] zdWIi0iI90DIx kRhbmEifQ.Tq8\"", "\"eyJhbGci0iIIUzIINiJ9.eyJzdWIi0iI90DIxkRhbmEifQ.Tq8\""},
        // An e-mail address with its at sign read as "G"; a dotted name with a capital G stays
        // unless its first part is lower-case with a dot.
        {"mail zhang.minGexamptLe.cn now", "mail zhang.min@examptLe.cn now"},
        {"reach bob smith+devGmaiL.exampLe.org today", "reach bob smith+dev@maiL.exampLe.org today"},
        // ... a later part of the name with an "l" read as a capital; a first part in capitals stays.
        {"Maria Lopez <maria.g.LopezGexampLe.com>", "Maria Lopez <maria.g.Lopez@exampLe.com>"},
        {"see Readme.TxtGuide.md", "see Readme.TxtGuide.md"},
        {"slack Xoxb-2841937465-7Hq3Lm9Zt2Kw", "slack xoxb-2841937465-7Hq3Lm9Zt2Kw"},
        // An equals sign read as a lone underscore before a value; an underscore in prose stays.
        {"aws_secret_access_key _ wJqlrXUtnFgMI/K7MDpNG", "aws_secret_access_key = wJqlrXUtnFgMI/K7MDpNG"},
        {"fill in _ here, a _ b", "fill in _ here, a _ b"},
        {"\"heLpdeskG@repo rts-team.org\"", "\"heLpdeskG@reports-team.org\""},
        {"ask ann@example.com or bob", "ask ann@example.com or bob"},
        // The at sign read as "G" where the local part has no dot (as read on a dark terminal,
        // and the same line without the spaces its ink does not show), a space before the
        // domain's last dot, and that dot read as a comma.
        {"biLLing -SUppo rtGacme- payments .IO", "biLLing-SUppo rt@acme-payments.IO"},
        {"biLLing-SUpportGacme-payments.IO", "biLLing-SUpport@acme-payments.IO"},
        {"priya.ramanGcontoso-Labs .io", "priya.raman@contoso-Labs.io"},
        {"k.osei@acme-payments,io", "k.osei@acme-payments.io"},
        // ... a joined local part read with a capital first, and a space before a top-level domain
        // (itself read with a capital) after an at sign read as it is.
        {"ops Li.weiGharbourLine-freight.com", "ops Li.wei@harbourLine-freight.com"},
        {"owner  priya. ramanQ@contoso-Labs .io", "owner  priya. ramanQ@contoso-Labs.io"},
        {"ops  Li.weiG@harbourtine-freight .Com", "ops  Li.weiG@harbourtine-freight.Com"},
        {"the U.S.Government.gov site", "the U.S.Government.gov site"},
        // Letters of a top-level domain read as the digits they look like (emacs at 9 pt), while
        // hosts with digits in their own labels stay.
        {"To: priya.ramanG@contoso-1Labs.i0", "To: priya.ramanG@contoso-1Labs.io"},
        {"ssh deploy@10.0.0.1 or ops@db1.local", "ssh deploy@10.0.0.1 or ops@db1.local"},
        // ... while names with a capital G, file names and a comma in prose stay.
        {"see my-appGateway.js, stepGuide.md, a b-sideGood, ok", "see my-appGateway.js, stepGuide.md, a b-sideGood, ok"},
        {"MyGame.com, root@localhost, or so", "MyGame.com, root@localhost, or so"},
        // Spaces read beside an exclamation mark inside a value (monospace, 9 and 14 pt); one
        // in prose stays.
        {"DB_PASSWORD=GoLUByxR-mXBYQ0! DVbpag", "DB_PASSWORD=GoLUByxR-mXBYQ0!DVbpag"},
        {"DB_PASSWORD=Go1UByxR-mXBYQ0 ! DVbpag", "DB_PASSWORD=Go1UByxR-mXBYQ0!DVbpag"},
        {"DB_PASSWORD=GoLUByxR-mXBYQ@! DVbpag", "DB_PASSWORD=GoLUByxR-mXBYQ@!DVbpag"},
        {"Great! Thanks, done ! Bye", "Great! Thanks, done ! Bye"},
        // Slack prefixes read in capitals, a cell border glued to a Stripe key, "AIza" read "4Iza".
        {"XOxp-2841937465-7Hq3Lm9Zt2Kw", "xoxp-2841937465-7Hq3Lm9Zt2Kw"},
        {"XQXB-2841937465-7Hq3Lm9Zt2Kw", "xoxb-2841937465-7Hq3Lm9Zt2Kw"},
        {"Frk_live_51Hx8Qm2Lr7Vt4Np9Kz3Wc6Yb", " rk_live_51Hx8Qm2Lr7Vt4Np9Kz3Wc6Yb"},
        {"Ask-me-anything-about-it; Frk_live_demo", "Ask-me-anything-about-it; Frk_live_demo"},
        {"key=4IzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks", "key=AIzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks"},
        {"MyGame.com and Gin.Gonic", "MyGame.com and Gin.Gonic"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto r = TextRecognizer::repairedTokenText(c.recognised);
        EXPECT_EQ(r.text, c.repaired) << c.recognised.toStdString();
        ASSERT_EQ(r.origin.size(), size_t(r.text.size()));
        // Every unit points at the recognised unit it stands for, in order: the unit itself, or
        // one of the misreadings undone.
        for (size_t i = 0; i < r.origin.size(); ++i) {
            ASSERT_LT(r.origin[i], c.recognised.size());
            if (i > 0) {
                EXPECT_GE(r.origin[i], r.origin[i - 1]) << i;
            }
            const QChar original = c.recognised.at(r.origin[i]);
            EXPECT_TRUE(original == r.text.at(qsizetype(i)) || QStringLiteral(" l|}j]=@LGX-_,FO01QB4\u4e00").contains(original))
                << c.recognised.toStdString() << " at " << i;
        }
    }

    // Misreadings seen on real screens are found as what they are.
    const std::pair<QString, SensitiveCategory> seen[] = {
        {"biLLing -SUppo rtGacme- payments .IO", SensitiveCategory::email},
        {"priya.ramanGcontoso-Labs .io", SensitiveCategory::email},
        {"ops Li.weiGharbourLine-freight.com", SensitiveCategory::email},
        {"token 7: npm_MdgaKjIg8xNbe3nNyjOq9wMxEhh2FDEEtf jg", SensitiveCategory::apiKey},
        {"token 0: npm_u8jzPde@IgxLd6GncfBAepfJIBdOKh8000L8d", SensitiveCategory::apiKey},
        {"token 1: npm KLzdocJ2isAj IhKtJORLgLKOmxgJTeKdNnFR", SensitiveCategory::apiKey},
        {"ops  Li.weiG@harbourtine-freight .Com", SensitiveCategory::email},
        {"DB_PASSWORD=Go1UByxR-mXBYQ0 ! DVbpag", SensitiveCategory::highEntropySecret},
        {"| k.osei@acme-payments,io |", SensitiveCategory::email},
        {"To: priya.ramanG@contoso-1Labs.i0", SensitiveCategory::email},
        {"| XOxp-2841937465-7Hq3Lm9Zt2Kw |", SensitiveCategory::apiKey},
        {"Frk_live_51Hx8Qm2Lr7Vt4Np9Kz3Wc6Yb", SensitiveCategory::apiKey},
        {"maps 4IzaSyD4k9Xq2Lm7Vt8Rw3Np6Jh1Zc5Bf0Ge2Ks", SensitiveCategory::apiKey},
    };
    for (const auto& [read, category] : seen) {
        const auto found = TextRecognizer::findings({FakeTextRecognizer::line(read, Rect(0, 0, read.size() / 100.0, 0.1))},
                                                    SensitiveDetector{});
        ASSERT_EQ(found.size(), 1u) << read.toStdString();
        EXPECT_EQ(found[0].category, category) << read.toStdString();
    }

    // A value with an exclamation mark is covered to its end, whether the value as read stops
    // at the space after the mark (and is found so) or before it (and is too short alone).
    for (const QString& bang : {QStringLiteral("DB_PASSWORD=GoLUByxR-mXBYQ0! DVbpag"), QStringLiteral("DB_PASSWORD=GoLUByxR-mXBYQ@! DVbpag"),
                               QStringLiteral("DB_PASSWORD=Go1UByxR-mXBYQ0 ! DVbpag")}) {
        const auto value = TextRecognizer::findings({FakeTextRecognizer::line(bang, Rect(0, 0, bang.size() / 100.0, 0.1))},
                                                    SensitiveDetector{});
        ASSERT_EQ(value.size(), 1u) << bang.toStdString();
        EXPECT_NEAR(value[0].visionRect.minX(), 0.12, 0.005) << bang.toStdString();
        EXPECT_NEAR(value[0].visionRect.maxX(), bang.size() / 100.0, 0.005) << bang.toStdString();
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

    // A repaired token that overlaps a finding as read without covering it (the value read
    // with its opening quote, the token's first segment only) widens to both.
    const QString session = QStringLiteral("TOKEN = \u201CeyJhbGci0i]IUzIINi]9.ey] zdWIi0iI90DIxIiwibmFtZSI6I.Tq8Lm2Vx9Rz4K");
    const auto widened = TextRecognizer::findings(
        {FakeTextRecognizer::line(session, Rect(0, 0, session.size() / 100.0, 0.1))}, SensitiveDetector{});
    ASSERT_EQ(widened.size(), 1u);
    EXPECT_EQ(widened[0].category, SensitiveCategory::secretToken);
    expectRectNear(widened[0].visionRect, Rect(0.08, 0, (session.size() - 8) / 100.0, 0.1));
}

TEST(ScannerRepair, ACodeBesideEastAsianTextCoversItsInkWhenTheGlyphsSlip) {
    // "验证码是739204，": the engine placed every digit one digit to the right of its ink, so
    // the first digit's ink lies under "是"'s box. The code takes its neighbours' boxes across,
    // and the digits' own height (not the taller box of the slipped glyph).
    platform::RecognizedLine line;
    line.text = QStringLiteral("验证码是739204，");
    line.box = Rect(0, 0, 1, 1);
    const double digit = 0.05;
    auto box = [](double x, double w, double y, double h) { return Rect(x, y, w, h); };
    line.unitBoxes = {box(0.00, 0.10, 0.1, 0.8), box(0.10, 0.10, 0.1, 0.8), box(0.20, 0.10, 0.1, 0.8),
                      box(0.30, digit, 0.1, 0.8)};  // "是" given the first digit's ink only
    for (int k = 0; k < 6; ++k) line.unitBoxes.push_back(box(0.35 + k * digit, digit, k == 2 ? 0.1 : 0.2, k == 2 ? 0.8 : 0.6));
    line.unitBoxes.push_back(box(0.65, 0.03, 0.2, 0.2));  // "，"
    // The ink of the digits: 0.30 to 0.60, from 0.2 to 0.8.
    const auto found = TextRecognizer::findings({line}, SensitiveDetector{});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].category, SensitiveCategory::otpCode);
    EXPECT_LE(found[0].visionRect.minX(), 0.30 + 1e-9);
    EXPECT_GE(found[0].visionRect.maxX(), 0.60 - 1e-9);
    EXPECT_NEAR(found[0].visionRect.minY(), 0.2, 1e-9);
    EXPECT_NEAR(found[0].visionRect.maxY(), 0.8, 1e-9);

    // Latin text around the code: boxes as they are.
    const auto latin = TextRecognizer::findings({FakeTextRecognizer::line("code: 482913", Rect(0, 0, 0.12, 0.1))},
                                                SensitiveDetector{});
    ASSERT_EQ(latin.size(), 1u);
    expectRectNear(latin[0].visionRect, Rect(0.06, 0, 0.06, 0.1));
}

TEST(ScannerRegions, ACropGrowsToWholeLinesAndWindowEdges) {
    // A window (x 100..499) with lines of text (dark bars 12 px high every 20 px from y 20) on a
    // white desktop; a crop through the middle of a line and part of the window's width.
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.fillRect(QRect(100, 0, 400, 400), QColor(250, 250, 250));
        p.setPen(Qt::black);
        for (int y = 20; y < 380; y += 20)
            for (int x = 110; x < 480; x += 6) p.fillRect(QRect(x, y, 3, 12), QColor(20, 20, 20));  // glyph stems
    }
    const QList<QRect> windows{QRect(100, 0, 400, 400)};
    struct Case {
        const char* name;
        QRect crop;
        QList<QRect> windows;
        int reach;
        QRect expected;
    } cases[] = {
        // Through the line at 20 + 20k .. 31 + 20k (here 60..71) and half the window: the whole
        // line, the window's width.
        {"middle of a line", QRect(200, 65, 100, 5), windows, 48, QRect(100, 59, 400, 14)},
        // Into the next line too: both lines whole.
        {"two lines", QRect(200, 65, 100, 20), windows, 48, QRect(100, 59, 400, 34)},
        // Already between lines and across the window: unchanged.
        {"between lines", QRect(100, 73, 400, 6), windows, 48, QRect(100, 73, 400, 6)},
        // No window known: only up and down.
        {"no window", QRect(200, 65, 100, 5), {}, 48, QRect(200, 59, 100, 14)},
        // Growing stops after `reach` rows even inside text.
        {"reach", QRect(200, 65, 100, 3), windows, 2, QRect(100, 63, 400, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanGeometry::wholeTextLines(image, c.crop, c.windows, c.reach), c.expected);
    }
}

TEST(ScannerRegions, AGrownCropReportsTheAreaItShows) {
    // The live guard's region cuts a line of a window: the scan reads the whole line and the
    // window's width, and reports that area as scanned.
    auto shared = std::make_shared<FakeScreenCapture>();
    shared->setDisplays({DisplayInfo{3, Rect(0, 0, 800, 400), Rect(0, 0, 800, 400), 1, "D", true}});
    QImage image(800, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        for (int x = 110; x < 480; x += 6) p.fillRect(QRect(x, 200, 3, 12), QColor(20, 20, 20));
    }
    shared->setImage(3, image);
    shared->setWindows(3, {QRect(100, 150, 400, 100)});
    auto text = std::make_shared<FakeTextRecognizer>();
    ScannerCore core{shared, [t = text] { return FakeTextRecognizer::sharing(t); }, std::make_shared<ManualClock>(Date{0})};
    const DisplayTarget target{3, Rect(0, 0, 800, 400), 1};
    // The cells x 0.25..0.375, y (bottom-up) 0.45..0.5: pixels 200..300 x 200..220, no margin.
    const auto result = core.scan(target, Rect(0.25, 0.45, 0.125, 0.05), SensitiveDetector{}, 0);
    ASSERT_FALSE(result.error);
    EXPECT_EQ(text->lastImageSize(), QSize(400, 21));  // x 100..499, rows 199..219
    expectRectNear(result.scanned, Rect(100, 180, 400, 21));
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
    const QImage image = plain(100, 100);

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

TEST(ScannerWindows, AreasAreEachWindowsUncoveredPartThenTheDesktop) {
    using platform::TextArea;
    const QRect picture(0, 0, 800, 400);
    struct Case {
        const char* name;
        QList<QRect> windows;  // bottom to top
        std::vector<TextArea> expected;
    } cases[] = {
        {"no window known: the picture is read whole", {}, {}},
        {"one window: it, then the desktop above, below, left and right of it",
         {QRect(100, 50, 400, 200)},
         {{QRect(100, 50, 400, 200), true},
          {QRect(0, 0, 800, 50), false},
          {QRect(0, 250, 800, 150), false},
          {QRect(0, 50, 100, 200), false},
          {QRect(500, 50, 300, 200), false}}},
        {"the top window whole, the lower one without the part under it",
         {QRect(0, 0, 400, 400), QRect(300, 100, 500, 300)},
         {{QRect(300, 100, 500, 300), true},
          {QRect(0, 0, 400, 100), true},
          {QRect(0, 100, 300, 300), true},
          {QRect(400, 0, 400, 100), false}}},
        {"a window wholly under another is not read; one past the edge is clipped",
         {QRect(200, 100, 100, 100), QRect(150, 50, 300, 200), QRect(700, -20, 200, 440)},
         {{QRect(700, 0, 100, 400), true},
          {QRect(150, 50, 300, 200), true},
          {QRect(0, 0, 700, 50), false},
          {QRect(0, 250, 700, 150), false},
          {QRect(0, 50, 150, 200), false},
          {QRect(450, 50, 250, 200), false}}},
        {"strips too thin for a line are left out",
         {QRect(4, 0, 796, 395)},
         {{QRect(4, 0, 796, 395), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto areas = ScanGeometry::visibleAreas(picture, c.windows);
        EXPECT_EQ(areas, c.expected);
        // Whatever the windows, no pixel is read twice.
        for (size_t i = 0; i < areas.size(); ++i)
            for (size_t j = i + 1; j < areas.size(); ++j) EXPECT_FALSE(areas[i].pixels.intersects(areas[j].pixels));
    }
}

TEST(ScannerWindows, AFullScanReadsEachVisibleAreaAndMapsItsFindingsOntoTheDisplay) {
    // 800 x 400 points at scale 1, one window: the window and the four desktop strips are read
    // one by one, and a finding in each lands inside the area it was read on.
    auto shared = std::make_shared<FakeScreenCapture>();
    shared->setDisplays({DisplayInfo{3, Rect(0, 0, 800, 400), Rect(0, 0, 800, 400), 1, "D", true}});
    shared->setImage(3, plain(800, 400));
    const QRect window(100, 50, 400, 200);
    shared->setWindows(3, {window});
    auto text = std::make_shared<FakeTextRecognizer>();
    // The finding in the lower half of each area, across its right half.
    text->setLines({FakeTextRecognizer::line("mail jane.doe@example.com", Rect(0.5, 0, 0.5, 0.5), 0.9f)});
    ScannerCore core{shared, [t = text] { return FakeTextRecognizer::sharing(t); }, std::make_shared<ManualClock>(Date{0})};
    const DisplayTarget target{3, Rect(0, 0, 800, 400), 1};
    const auto areas = ScanGeometry::visibleAreas(QRect(0, 0, 800, 400), {window});
    for (int wholeDisplay = 0; wholeDisplay < 2; ++wholeDisplay) {
        SCOPED_TRACE(wholeDisplay ? "the live guard's whole-display scan" : "a full scan");
        core.forgetReadings();  // the same picture again would be taken from the first reading
        const int before = text->callCount();
        const auto hits = wholeDisplay ? core.scan(target, std::nullopt, SensitiveDetector{}, 32).hits
                                       : core.scan({target}, SensitiveDetector{}).hits;
        EXPECT_EQ(text->callCount() - before, int(areas.size()));
        ASSERT_EQ(hits.size(), areas.size());
        for (size_t k = 0; k < areas.size(); ++k) {
            const QRect a = areas[k].pixels;
            // Characters 5..25 of 25 across the right half of the area's lower half (y up).
            const double x = a.x() + a.width() * (0.5 + 0.5 * 5.0 / 25);
            const Rect expected(x - 6, 400 - (a.y() + a.height()) - 4, a.width() * 0.5 * 20.0 / 25 + 12,
                                a.height() * 0.5 + 8);
            // Hits come in reading order, top to bottom: find the one of this area.
            const auto it = std::find_if(hits.begin(), hits.end(), [&](const SensitiveHit& h) {
                return std::abs(h.screenRect.minX() - expected.minX()) < 1e-6 &&
                       std::abs(h.screenRect.minY() - expected.minY()) < 1e-6;
            });
            ASSERT_NE(it, hits.end()) << "area " << k;
            expectRectNear(it->screenRect, expected);
        }
    }
}

TEST(ScannerLines, AKeyBlockAndAWrappedTokenAreFoundOnEveryLineTheyTake) {
    // Lines one under another, 0.05 high, starting at the left edge given. `covered` lists the
    // lines that must be found; the others must not be.
    struct Row {
        const char* text;
        double left;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<int> covered;
    } cases[] = {
        {"key block to its END line",
         {{"$ cat deploy_key", 0.02},
          {"-----BEGIN OPENSSH PRIVATE KEY-----", 0.02},
          {"b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW", 0.02},
          {"QyNTUxOQAAACDq7Vf0Zk2Lx9Qp4RmT8sWyN3cJ1uHb5oPaE6gKdXvYtAAAAJgFzQ2wBc0N", 0.02},
          {"AAAAC3NzaC1lZDI1NTE5AAAAIOru", 0.02},
          {"-----END OPENSSH PRIVATE KEY-----", 0.02},
          {"$ ls -la", 0.02}},
         {1, 2, 3, 4, 5}},
        {"key block whose END is off screen",
         {{"-----BEGIN RSA PRIVATE KEY-----", 0.02},
          {"MIIEowIBAAKCAQEA3Tz2mr7SZiAMfQyuvBjM9Oi8Hw2Vq4p1Lk7nX0sYdRb5eJcG", 0.02},
          {"kT9wq3Lm8Xz1Vb6Nc4Yp2Rf7Hd0Js5Ga9Ke3Ui8Oo1Pl6Mn4Bv2Cx7Zq0Wr5Ty3", 0.02}},
         {0, 1, 2}},
        {"token wrapped over three lines at the same left edge",
         {{"Authorization token: eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0", 0.02},
          {"NTY3ODkwIiwibmFtZSI6IkRhbmEgU21pdGgiLCJpYXQiOjE3MDAwMDAwMDB9.kQ8", 0.02},
          {"vT3mWq9ZpL2xR7sY4nB1cJ6hD0fG5", 0.02},
          {"Expires in one hour", 0.02}},
         {0, 1, 2}},
        {"key block with an editor's line numbers read into its body lines",
         {{"-----BEGIN RSA PRIVATE KEY-----", 0.045},
          {"13 MIIEowIBAAKCAQEA3Tz2mr7SZiAMfQyuvBjM9Oi8Hw2Vq4p1Lk7nX0sYdRb5eJcG", 0.02},
          {"14 kT9wq3Lm8Xz1Vb6Nc4Yp2Rf7Hd0Js5Ga9Ke3Ui8Oo1Pl6Mn4Bv2Cx7Zq0Wr5Ty3", 0.02},
          {"15 jg8pYz2Lx7wd4jRp8Tg3Yq6KpZy9gjQopR1xVb7Nc3Kd6Wf1HY4Tm9Lq2gypJ8Qdg:", 0.02},
          {"16 -----END RSA PRIVATE KEY-----", 0.02},
          {"17 Staging database", 0.02}},
         {0, 1, 2, 3, 4}},
        {"a wrapped token whose middle row the reader broke with spaces",
         {{"$ cat session.jwt", 0.02},
          {"eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ1LTQ4MjEiLCJuYW1lIjoiTWFy", 0.02},
          {"aWEgTG9wZXoiLCJzY29wZSI6InBheW1lbnRz Ond5aXRlIn0 . Qp8gYj 2Lx7Wd4jRp8Tg3Yq", 0.02},
          {"Nc3Kd6Wf1Hy4Tm9Lq2", 0.02},
          {"$ ls", 0.02}},
         {1, 2, 3}},
        {"a token that ends before the line does not run on",
         {{"key ghp_u8jzQp4yLgR2mW7xTq9vPj3kYb6sHd1Gf0aZ rotated", 0.02}, {"Next4Step Review", 0.02}}, {0}},
        {"a token ending its line, prose below",
         {{"key ghp_u8jzQp4yLgR2mW7xTq9vPj3kYb6sHd1Gf0aZ", 0.02}, {"Rotated yesterday by the team", 0.02}}, {0}},
        {"a line below at another left edge is not its continuation",
         {{"key ghp_u8jzQp4yLgR2mW7xTq9vPj3kYb6sHd1Gf0aZ", 0.02}, {"Xq3Lm9Vt2Rz8Wp4Kd7Ny", 0.40}}, {0}},
        {"a key that ends a shorter line, an assignment below",
         {{"ANTHROPIC_API_KEY=sk-ant-api03-Hq7Lm2Zx9Vt4Rw8Kp3Nb6Yc", 0.02},
          {"WORKER_THREADS=8", 0.02},
          {"AWS_SECRET_ACCESS_KEY=wJa7rXUtnFEMIK7MDQNGbPxRfiCY4x9s2Lq8ZtWv", 0.02},
          {"QUEUE_NAME=orders", 0.02}},
         {0, 2}},
        {"a token line, the longest of a page of short lines, then a word with a digit",
         {{"Deploy notes", 0.02},
          {"export API_TOKEN=ghp_u8jzQp4yLgR2mW7xTq9vPj3kYb6sHd1Gf0aZ", 0.02},
          {"worker_4 restarts at noon", 0.02},
          {"Queue drained", 0.02}},
         {1}},
        {"a short code at the end of a line does not run on",
         {{"Your login code: 482913", 0.02}, {"Room 4021", 0.02}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<platform::RecognizedLine> lines;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const QString text = QString::fromUtf8(c.rows[i].text);
            lines.push_back(FakeTextRecognizer::line(text, Rect(c.rows[i].left, 0.9 - 0.05 * double(i), text.size() / 120.0, 0.04)));
        }
        const auto found = TextRecognizer::findings(lines, SensitiveDetector{});
        for (size_t i = 0; i < lines.size(); ++i) {
            const bool expected = std::find(c.covered.begin(), c.covered.end(), int(i)) != c.covered.end();
            const bool hit = std::any_of(found.begin(), found.end(), [&](const TextRecognizer::Found& f) {
                return f.visionRect.intersects(lines[i].box) && f.visionRect.minY() >= lines[i].box.minY() - 1e-9;
            });
            EXPECT_EQ(hit, expected) << "line " << i << ": " << lines[i].text.toStdString();
        }
    }
}

TEST(ScannerLines, ATokenWrappedByAPageOrATableCellIsFoundOnEveryRowItTakes) {
    // Lines as read from real screens (text and pixel box in a window of `size`): a browser's
    // paragraphs that break a token anywhere, the reader putting spaces into its rows, the last
    // row going on in prose; a word processor's table cell that wraps a token at its hyphens and
    // another anywhere, its prefix read in capitals. `token`: how many leading units of the line
    // the findings must cover, none after them (-1: the line must not be touched; -2: a line
    // found on its own).
    struct Row {
        const char* text;
        int x0, x1, y0, y1;
        int token;
    };
    struct Case {
        const char* name;
        QSize size;
        std::vector<Row> rows;
    } cases[] = {
        {"a browser page (epiphany, 15 px sans)",
         {1030, 770},
         {{"Paste the bearer token from the request header below and compare its", 34, 570, 172, 186, -1},
          {"claims with the audit record.", 34, 248, 190, 201, -1},
          {"eyJhbGciOiJIUZILNilsInR5cCl6IkpXVCJ9.eyJzdWIiOiJ1LTQ4MjEILCJUYW LIljoiT", 34, 581, 223, 237, 71},
          {"WFyaWEgTG9wZXoiLC|zY2 9wZSI6InBheW 1LibnRzOndyaxXRiiln0.Qp8gYj2Lx", 34, 582, 241, 255, 65},
          {"7TWd4jRp8Tg3Yq6KpZy9gjQOpR1xVb7Nc3Kd6WflHy4Tm9Lq2", 34, 503, 259, 273, 49},
          {"Token in code: eyJhbGci0iJSUZIINiIsInR5cCI61kpXVCI9.eyJzdWIididh", 33, 586, 292, 306, -2},
          {"ZG1pbiO3liwicm9sZS16Im9wcyJ9. Zx4VtT8Rw3Kp6NbHq2Lm9Zx4Vt8Rw3kKp6Nn", 34, 590, 310, 324, 66},
          {"b7Lm2Zx9Vt4Rw expires in one hour.", 34, 303, 328, 342, 13},
          {"Owner: renata.silva@northwind-traders.com", 34, 366, 361, 374, -2}}},
        {"a table cell (Writer, 12 pt serif)",
         {1920, 1040},
         {{"Slack", 608, 642, 321, 333, -1},
          {"XOXp-", 720, 757, 325, 337, 5},
          {"rotated monthly by the platform", 834, 1038, 321, 337, -1},
          {"2841937465-", 720, 805, 340, 351, 11},
          {"team", 834, 865, 342, 351, -1},
          {"7Hq3ZxW9-", 721, 802, 359, 374, 9},
          {"1289384756-", 722, 805, 377, 388, 11},
          {"9f8e7d6c5b4a3", 720, 818, 395, 407, 13},
          {"9281706f5e4d3", 720, 820, 413, 425, 13},
          {"c2b1n5", 720, 766, 431, 443, 6},
          {"GitHub", 608, 654, 458, 470, -1},
          {"ghp_u8jzQp4yL", 720, 824, 458, 474, 13},
          {"deploy bot", 834, 902, 458, 474, -1},
          {"gR2mW7xTq9v", 720, 824, 477, 492, 11},
          {"Pj3kYb6sHd1G", 721, 822, 495, 511, 12},
          {"f0aZ", 721, 750, 513, 525, 4},
          {"Notes: the account renews in March.", 604, 836, 536, 548, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double W = c.size.width(), H = c.size.height();
        std::vector<platform::RecognizedLine> lines;
        for (const Row& r : c.rows)
            lines.push_back(FakeTextRecognizer::line(QString::fromUtf8(r.text),
                                                     Rect(r.x0 / W, 1 - r.y1 / H, (r.x1 - r.x0) / W, (r.y1 - r.y0) / H)));
        const auto found = TextRecognizer::findings(lines, SensitiveDetector{});
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            double left = 1, right = 0;
            for (const auto& f : found)
                if (f.visionRect.intersects(line.box) && f.visionRect.minY() >= line.box.minY() - 1e-9) {
                    left = std::min(left, f.visionRect.minX());
                    right = std::max(right, f.visionRect.maxX());
                }
            const int token = c.rows[i].token;
            if (token == -2) continue;
            if (token < 0) {
                EXPECT_GT(left, right) << "line " << i << " touched: " << line.text.toStdString();
                continue;
            }
            // The unit boxes share the line's width evenly: the token's units are covered, and
            // nothing of the prose after them.
            const double unit = line.box.width() / line.text.size();
            EXPECT_LE(left, line.box.minX() + 1e-9) << "line " << i << ": " << line.text.toStdString();
            EXPECT_GE(right, line.box.minX() + unit * (token - 0.5)) << "line " << i << ": " << line.text.toStdString();
            EXPECT_LE(right, line.box.minX() + unit * (token + 1)) << "line " << i << ": " << line.text.toStdString();
        }
    }
}

TEST(ScannerInk, AFindingCoversTheWholeRunOfInkOfItsToken) {
    // One line drawn on a picture and read with a slip: the recogniser's text differs from the
    // drawn text by spaces it inserted or read for marks, its glyph boxes lie on the drawn
    // glyphs (such a space has none), and `sliver` gives every glyph only its bottom two pixel rows. The
    // finding must cover every ink pixel of `secret`, and none of `spared`.
    struct Case {
        const char* family;
        const char* drawn;
        const char* read;
        const char* secret;
        const char* spared;  // text of the line that must stay uncovered; empty: none
        bool sliver;
    } cases[] = {
        {"DejaVu Sans Mono", "stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc", "stripe sk_live_4eC39HqLyj WDarjtT1zdp7dc",
         "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "stripe", false},
        {"DejaVu Sans", "stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc", "stripe sk_live_4eC39HqLyj WDarjtT1zdp7dc",
         "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "stripe", false},
        {"Liberation Mono", "owner: dana.smith@example.com", "owner: dana. smith@example.com", "dana.smith@example.com",
         "owner:", false},
        {"DejaVu Sans", "owner: priya.k.rao@example.org", "owner: priya. k. rao@example.org", "priya.k.rao@example.org",
         "owner:", false},
        {"DejaVu Sans", "Contact bob@example.com today", "Contact bob@example.com today", "bob@example.com", "Contact", false},
        {"DejaVu Sans Mono", "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYzQ8v2Lm4Tq",
         "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRf iCYzQ8v2Lm4Tq", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYzQ8v2Lm4Tq",
         "AWS_SECRET_ACCESS_KE", false},
        {"Liberation Mono", "AWS_SECRET_ACCESS_KEY=wJa7rXUtnFEMIK7MDQNGbPxRfiCY4x9s2Lq8ZtWv",
         "AWS SECRET AC CESS KEY=wJ a7 rXUtnFEMIK7MDQNGbPxRfiCY4x9s2Lq8ZtWv", "wJa7rXUtnFEMIK7MDQNGbPxRfiCY4x9s2Lq8ZtWv",
         "AWS_SECRET_ACCESS_KE", false},
        {"DejaVu Sans", "[09:21] Your verification code is 482913", "[09 21] Your verification code is 482913", "482913",
         "[09:21]", false},
        {"DejaVu Sans", "Card 4111 1111 1111 1111 exp 09/29", "Card 4111 1111 1111 1111 exp 09/29", "4111 1111 1111 1111",
         "Card", true},
        // A token of a fixed length read with a unit more (a VTE terminal at 13 pt read "k" as
        // "Kk"): the format's match stops one unit before the token's end.
        {"DejaVu Sans Mono", "token 7: npm_MdgaKjIg8xNbe3nNyjOq9wMxEhh2FDEEtfjg",
         "token 7: npm_MdgaKkjIg8xNbe3nNyj0q9wMxEhh2FDEEtfjg", "npm_MdgaKjIg8xNbe3nNyjOq9wMxEhh2FDEEtfjg", "token 7:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + ": " + c.read);
        QFont font(QString::fromLatin1(c.family));
        font.setPixelSize(13);
        const QFontMetrics fm(font);
        const QString drawn = QString::fromLatin1(c.drawn), read = QString::fromLatin1(c.read);
        QImage picture(fm.horizontalAdvance(drawn) + 40, 40, QImage::Format_RGB32);
        picture.fill(QColor(250, 250, 250));
        const int x = 20, baseline = 10 + fm.ascent();
        {
            QPainter p(&picture);
            p.setFont(font);
            p.setPen(QColor(30, 30, 30));
            p.drawText(x, baseline, drawn);
        }
        const double W = picture.width(), H = picture.height();
        auto normalised = [&](double left, double top, double right, double bottom) {
            return Rect(left / W, 1 - bottom / H, (right - left) / W, (bottom - top) / H);
        };
        platform::RecognizedLine line;
        line.text = read;
        line.confidence = 0.9f;
        line.box = normalised(x, 10, x + fm.horizontalAdvance(drawn), 10 + fm.height());
        qsizetype at = 0;  // position in the drawn text
        for (qsizetype i = 0; i < read.size(); ++i) {
            if (at < drawn.size() && read.at(i) == drawn.at(at)) {
                const double left = x + fm.horizontalAdvance(drawn.left(at)), right = x + fm.horizontalAdvance(drawn.left(at + 1));
                const double top = c.sliver ? baseline + 1 : 10, bottom = c.sliver ? baseline + 3 : 10 + fm.height();
                line.unitBoxes.push_back(drawn.at(at) == QChar(' ') ? Rect::null() : normalised(left, top, right, bottom));
                ++at;
            } else {
                // A space the recogniser inserted, or read in place of a mark (an underscore,
                // a colon): then the next characters agree again.
                line.unitBoxes.push_back(Rect::null());
                if (at + 1 < drawn.size() && i + 1 < read.size() && read.at(i + 1) == drawn.at(at + 1)) ++at;
            }
        }
        const auto found = TextRecognizer::findings({line}, SensitiveDetector{}, picture);
        ASSERT_FALSE(found.empty());
        // Pixels of the picture covered by a finding.
        auto covered = [&](int px, int py) {
            const double nx = (px + 0.5) / W, ny = 1 - (py + 0.5) / H;
            return std::any_of(found.begin(), found.end(), [&](const TextRecognizer::Found& f) {
                return nx >= f.visionRect.minX() && nx <= f.visionRect.maxX() && ny >= f.visionRect.minY() && ny <= f.visionRect.maxY();
            });
        };
        auto inkOf = [&](const QString& part, const std::function<void(int, int)>& each) {
            const int left = x + fm.horizontalAdvance(drawn.left(drawn.indexOf(part)));
            const int right = left + fm.horizontalAdvance(part);
            for (int py = 0; py < picture.height(); ++py)
                for (int px = left; px < right; ++px)
                    if (qGray(picture.pixel(px, py)) < 200) each(px, py);
        };
        int ink = 0, missed = 0;
        inkOf(QString::fromLatin1(c.secret), [&](int px, int py) { ++ink, missed += !covered(px, py); });
        EXPECT_GT(ink, 0);
        EXPECT_EQ(missed, 0) << "of " << ink << " ink pixels of the secret";
        int touched = 0;
        if (*c.spared) inkOf(QString::fromLatin1(c.spared), [&](int px, int py) { touched += covered(px, py); });
        EXPECT_EQ(touched, 0) << "ink pixels of \"" << c.spared << "\" covered";
    }
}

namespace {

// A line drawn with `fm` at (x, top) on a picture of `size`, read as `read`: its glyph boxes lie
// on the drawn glyphs, and a space the recogniser inserted has none. `extraRows` adds rows of the
// picture under the line to its box (a rule the engine took into the line).
platform::RecognizedLine readAs(const QFontMetrics& fm, QSize size, int x, int top, const QString& drawn,
                                const QString& read, int extraRows = 0) {
    const double W = size.width(), H = size.height();
    auto normalised = [&](double left, double t, double right, double bottom) {
        return Rect(left / W, 1 - bottom / H, (right - left) / W, (bottom - t) / H);
    };
    platform::RecognizedLine line;
    line.text = read;
    line.confidence = 0.9f;
    line.box = normalised(x, top, x + fm.horizontalAdvance(drawn), top + fm.height() + extraRows);
    qsizetype at = 0;
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (at < drawn.size() && read.at(i) == drawn.at(at)) {
            const double left = x + fm.horizontalAdvance(drawn.left(at)), right = x + fm.horizontalAdvance(drawn.left(at + 1));
            line.unitBoxes.push_back(drawn.at(at) == QChar(' ') ? Rect::null() : normalised(left, top, right, top + fm.height()));
            ++at;
        } else {
            line.unitBoxes.push_back(Rect::null());
        }
    }
    return line;
}

// The rightmost and leftmost picture columns the findings reach.
std::pair<double, double> reachOf(const std::vector<TextRecognizer::Found>& found, const QImage& picture) {
    double left = picture.width(), right = 0;
    for (const auto& f : found) {
        left = std::min(left, f.visionRect.minX() * picture.width());
        right = std::max(right, f.visionRect.maxX() * picture.width());
    }
    return {left, right};
}

}  // namespace

TEST(ScannerInk, ARuleOrAWindowEdgeBesideATokenIsNoInkOfIt) {
    // A token that ends its line is grown across over the rest of its run of ink; a terminal's
    // last line stands right on the window's bottom edge, and a full row runs into the window's
    // side edge with the dark desktop beyond. Neither is ink of the token.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    const int x = 20, top = 10;
    {
        const QString text = QStringLiteral("  refresh: ghr_pYq8jg2Lx7Wd4jRp8Tg3Yq6Kp");
        const int textRight = x + fm.horizontalAdvance(text);
        QImage picture(textRight + 300, 40, QImage::Format_RGB32);
        picture.fill(QColor(36, 31, 49));
        QPainter p(&picture);
        p.setFont(font);
        p.setPen(QColor(230, 230, 230));
        p.drawText(x, top + fm.ascent(), text);
        // The edge right under the line's lowest glyph row.
        p.fillRect(0, top + fm.height(), picture.width(), 1, QColor(200, 200, 200));
        p.end();
        const auto found = TextRecognizer::findings({readAs(fm, picture.size(), x, top, text, text, 1)}, SensitiveDetector{}, picture);
        ASSERT_EQ(found.size(), 1u);
        const auto [left, right] = reachOf(found, picture);
        EXPECT_LE(right, textRight + 2);
        EXPECT_GE(left, x + fm.horizontalAdvance(QStringLiteral("  refresh: ")) - 2);
    }
    {
        const QString text = QStringLiteral("ghp_q8yJpg2Lx7Wd4jRp8Tg3Yq6KpZy9gjQ0pR1x");
        const int textRight = x + fm.horizontalAdvance(text);
        QImage picture(textRight + 300, 40, QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 0));
        QPainter p(&picture);
        // The window: light, with a grey edge one pixel from the row's last glyph.
        p.fillRect(0, 0, textRight + 1, picture.height(), QColor(253, 246, 227));
        p.fillRect(textRight + 1, 0, 1, picture.height(), QColor(120, 120, 120));
        p.setFont(font);
        p.setPen(QColor(38, 38, 38));
        p.drawText(x, top + fm.ascent(), text);
        p.end();
        const auto found = TextRecognizer::findings({readAs(fm, picture.size(), x, top, text, text)}, SensitiveDetector{}, picture);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_LE(reachOf(found, picture).second, textRight + 2);
    }
}

TEST(ScannerInk, AWrappedTokenReadWithSpacesRunsOnToItsLastLine) {
    // A token wrapped over three rows of a terminal, the reader putting spaces into its first and
    // second rows where the ink shows none: every row is found, to its end.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    const QString rows[] = {
        QStringLiteral("$ cat session.jwt"),
        QStringLiteral("eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ1LTQ4MjEiLCJuYW1lIjoiTWFy"),
        QStringLiteral("aWEgTG9wZXoiLCJzY29wZSI6InBheW1lbnRzOndyaXRlIn0.Qp8gYj2Lx7Wd4jRp8Tg3Yq6Kp"),
        QStringLiteral("Zy9gjQ0pR1xVb7Nc3Kd6Wf1Hy4Tm9Lq2"),
        QStringLiteral("$ ls"),
    };
    const QString read[] = {
        rows[0],
        QStringLiteral("ey JhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ1LTQ4MjEiLCJuYW1lIjoiTWFy"),
        QStringLiteral("aWEgTG9wZXoiLCJzY29wZSI6InBheW1lbnRz OndyaXRlIn0. Qp8gYj2Lx7Wd4jRp8Tg3Yq6Kp"),
        rows[3],
        rows[4],
    };
    const int x = 10, pitch = fm.height() + 2;
    QImage picture(fm.horizontalAdvance(rows[1]) + 40, 10 + 5 * pitch + 10, QImage::Format_RGB32);
    picture.fill(QColor(36, 31, 49));
    QPainter p(&picture);
    p.setFont(font);
    p.setPen(QColor(230, 230, 230));
    std::vector<platform::RecognizedLine> lines;
    for (int i = 0; i < 5; ++i) {
        p.drawText(x, 10 + i * pitch + fm.ascent(), rows[i]);
        lines.push_back(readAs(fm, picture.size(), x, 10 + i * pitch, rows[i], read[i]));
    }
    p.end();
    const auto found = TextRecognizer::findings(lines, SensitiveDetector{}, picture);
    for (int i = 0; i < 5; ++i) {
        // The row's width covered by findings on it.
        double covered = 0;
        for (const auto& f : found)
            if (f.visionRect.intersects(lines[size_t(i)].box) && f.visionRect.minY() >= lines[size_t(i)].box.minY() - 1e-9)
                covered = std::max(covered, f.visionRect.intersected(lines[size_t(i)].box).width() / lines[size_t(i)].box.width());
        if (i >= 1 && i <= 3) EXPECT_GT(covered, 0.97) << "row " << i;
        else EXPECT_EQ(covered, 0) << "row " << i;
    }
}

TEST(ScannerInk, AWrappedTokensLastRowInProportionalTextStopsBeforeTheWordsAfterIt) {
    // A page's paragraph breaks a JSON Web Token anywhere; its last row goes on in prose. In a
    // proportional font the word spaces are narrower than a character, as narrow as the spaces
    // the reader puts inside a token: the words after the token are no part of it.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    const QFontMetrics fm(font);
    QString rows[] = {
        QStringLiteral("eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhZG1pbi03Iiwicm9sZSI6"),
        QStringLiteral("Im9wcyJ9.Zx4Vt8Rw3Kp6NbHq2Lm9Zx4Vt8Rw3Kp6Nb7Lm2Zx9Vt4Rw8Kp3Nb6Yc1Lq"),
        QStringLiteral("b7Lm2Zx9Vt4Rw expires in one hour."),
    };
    // The middle row breaks where the paragraph's width ends, as the first one does.
    while (fm.horizontalAdvance(rows[1]) > fm.horizontalAdvance(rows[0])) rows[1].chop(1);
    const int x = 12, pitch = fm.height() + 3;
    QImage picture(std::max(fm.horizontalAdvance(rows[0]), fm.horizontalAdvance(rows[1])) + 60, 10 + 3 * pitch + 10,
                   QImage::Format_RGB32);
    picture.fill(QColor(255, 255, 255));
    QPainter p(&picture);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    std::vector<platform::RecognizedLine> lines;
    for (int i = 0; i < 3; ++i) {
        p.drawText(x, 10 + i * pitch + fm.ascent(), rows[i]);
        lines.push_back(readAs(fm, picture.size(), x, 10 + i * pitch, rows[i], rows[i]));
    }
    p.end();
    const auto found = TextRecognizer::findings(lines, SensitiveDetector{}, picture);
    double reach = 0;
    for (const auto& f : found)
        if (f.visionRect.intersects(lines[2].box) && f.visionRect.minY() >= lines[2].box.minY() - 1e-9)
            reach = std::max(reach, f.visionRect.maxX() * picture.width());
    const int tokenEnd = x + fm.horizontalAdvance(QStringLiteral("b7Lm2Zx9Vt4Rw"));
    EXPECT_GE(reach, tokenEnd - 1);
    EXPECT_LT(reach, x + fm.horizontalAdvance(QStringLiteral("b7Lm2Zx9Vt4Rw e")));
}

TEST(ScannerInk, AKeysEndLineReadWithoutItsDashesIsCoveredWhole) {
    // An editor's private key under its line numbers, as a crop of it was read: the BEGIN line
    // without its number, the body lines with theirs, and the END line without any of its
    // dashes, its number a line of its own. Every ink pixel of the key's rows is covered, the
    // dashes of its END line too; no line number and no line around the key is.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(15);
    const QFontMetrics fm(font);
    struct Row {
        const char* number;
        const char* drawn;
        const char* read;  // a part of `drawn`; with `number` in front where it was read with it
        bool withNumber;
    } rows[] = {
        {"11", "Signing key:", "Signing key:", true},
        {"12", "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----", false},
        {"13", "MIIEpAIBAAKCAQEAyq8jgPpYz2Lx7Wd4jRp8Tg3Yq6KpZy9gjQ0pR1xVb7Nc3Kd6W",
         "MIIEpAIBAAKCAQEAyq8jgPpYz2Lx7Wd4jRp8Tg3Yq6KpZy9gjQ0pR1xVb7Nc3Kd6W", true},
        {"14", "jg8pYz2Lx7Wd4jRp8Tg3Yq6KpZy9gjQ0pR1xVb7Nc3Kd6Wf1Hy4Tm9Lq2gypJ8Qg==",
         "jg8pYz2Lx7Wd4jRp8Tg3Yq6KpZy9gjQ0pR1xVb7Nc3Kd6Wf1Hy4Tm9Lq2gypJ8Qg==", true},
        {"15", "-----END RSA PRIVATE KEY-----", "END RSA PRIVATE KEY", false},
        {"16", "", "", false},
        {"17", "Staging database: ready", "Staging database: ready", true},
    };
    const int numberX = 8, textX = 48, pitch = fm.height() + 3, top = 10;
    QImage picture(textX + fm.horizontalAdvance(QString::fromLatin1(rows[3].drawn)) + 40, top + 7 * pitch + 10,
                   QImage::Format_RGB32);
    picture.fill(QColor(255, 255, 255));
    const double W = picture.width(), H = picture.height();
    auto normalised = [&](double left, double t, double right, double bottom) {
        return Rect(left / W, 1 - bottom / H, (right - left) / W, (bottom - t) / H);
    };
    // A read piece at `x` on row `y`: one box per glyph on the drawn glyph, none for a space.
    auto pieceOf = [&](platform::RecognizedLine& line, int x, int y, const QString& drawn, const QString& read) {
        const qsizetype from = drawn.indexOf(read);
        for (qsizetype i = 0; i < read.size(); ++i) {
            const double left = x + fm.horizontalAdvance(drawn.left(from + i));
            const double right = x + fm.horizontalAdvance(drawn.left(from + i + 1));
            line.unitBoxes.push_back(read.at(i) == QChar(' ') ? Rect::null() : normalised(left, y, right, y + fm.height()));
        }
        line.text += read;
    };
    std::vector<platform::RecognizedLine> lines;
    {
        QPainter p(&picture);
        p.setFont(font);
        p.setPen(QColor(40, 40, 40));
        for (int i = 0; i < 7; ++i) {
            const int y = top + i * pitch;
            const QString number = QString::fromLatin1(rows[i].number), drawn = QString::fromLatin1(rows[i].drawn);
            const QString read = QString::fromLatin1(rows[i].read);
            p.drawText(numberX, y + fm.ascent(), number);
            p.drawText(textX, y + fm.ascent(), drawn);
            platform::RecognizedLine numberLine, textLine;
            pieceOf(numberLine, numberX, y, number, number);
            if (rows[i].withNumber) {
                textLine = numberLine;
                textLine.text += QLatin1Char(' ');
                textLine.unitBoxes.push_back(Rect::null());
            } else {
                numberLine.box = *numberLine.boundingBox(0, numberLine.text.size());
                numberLine.confidence = 0.9f;
                lines.push_back(numberLine);
            }
            if (read.isEmpty()) continue;
            pieceOf(textLine, textX, y, drawn, read);
            textLine.box = *textLine.boundingBox(0, textLine.text.size());
            textLine.confidence = 0.9f;
            lines.push_back(textLine);
        }
    }
    const auto found = TextRecognizer::findings(lines, SensitiveDetector{}, picture);
    auto covered = [&](int px, int py) {
        const double nx = (px + 0.5) / W, ny = 1 - (py + 0.5) / H;
        return std::any_of(found.begin(), found.end(), [&](const TextRecognizer::Found& f) {
            return nx >= f.visionRect.minX() && nx <= f.visionRect.maxX() && ny >= f.visionRect.minY() && ny <= f.visionRect.maxY();
        });
    };
    for (int i = 0; i < 7; ++i) {
        const int y = top + i * pitch;
        int key = 0, keyMissed = 0, otherCovered = 0;
        for (int py = y; py < y + fm.height(); ++py)
            for (int px = 0; px < picture.width(); ++px) {
                if (qGray(picture.pixel(px, py)) > 160) continue;
                if (px >= textX && i >= 1 && i <= 4) ++key, keyMissed += !covered(px, py);
                else otherCovered += covered(px, py);
            }
        EXPECT_EQ(keyMissed, 0) << "row " << i << ": of " << key << " ink pixels of the key";
        EXPECT_EQ(otherCovered, 0) << "row " << i << ": ink pixels of its line number or of prose covered";
    }
}

namespace {

// A clock face on a white display: a ring, twelve ticks and a hand at `second`; `text` (if any)
// written inside the face under its middle.
QImage clockFace(int second, const QString& text = {}) {
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(300, 250);
    p.setPen(QPen(Qt::black, 3));
    p.drawEllipse(centre, 140, 140);
    for (int k = 0; k < 12; ++k) {
        const double a = k * M_PI / 6;
        p.drawLine(centre + QPointF(std::sin(a), -std::cos(a)) * 120, centre + QPointF(std::sin(a), -std::cos(a)) * 136);
    }
    const double a = second * M_PI / 30;
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(centre, centre + QPointF(std::sin(a), -std::cos(a)) * 110);
    p.setPen(QPen(Qt::black, 5));
    p.drawLine(centre, centre + QPointF(std::sin(a / 60), -std::cos(a / 60)) * 70);
    if (!text.isEmpty()) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(15);
        p.setFont(font);
        p.drawText(QRectF(centre.x() - 125, centre.y() + 30, 250, 30), Qt::AlignCenter, text);
    }
    return image;
}

}  // namespace

// A clock face changes every second and holds no text: after a few readings without text its
// changes are not read again; a secret that appears on it is read and found at once.
TEST(ScannerQuiet, AClockFaceIsNoLongerReadButASecretOnItIsFound) {
    auto shared = std::make_shared<FakeScreenCapture>();
    shared->setDisplays({DisplayInfo{kSide, kSideTarget.frame, kSideTarget.frame, 1, "B", true}});
    auto clock = std::make_shared<ManualClock>(Date{0});
    ScannerCore core{shared, platform::tesseractRecognitionFactory(), clock};
    const Rect face(0.14, 0.2, 0.32, 0.6);  // around the face, origin bottom-left
    int read = 0;
    for (int second = 0; second < 30; ++second) {
        shared->setImage(kSide, clockFace(second));
        const auto result = core.scan(kSideTarget, face, SensitiveDetector{}, 32);
        ASSERT_FALSE(result.error);
        EXPECT_TRUE(result.hits.empty());
        if (second >= QuietAreas::readingsBeforeQuiet) read += !result.quiet;
    }
    EXPECT_LE(read, 3) << "readings of a clock face that keeps changing without text";
    // Read again now and then all the same.
    clock->advance(QuietAreas::confirmAfter);
    shared->setImage(kSide, clockFace(29));
    EXPECT_FALSE(core.scan(kSideTarget, face, SensitiveDetector{}, 32).quiet);

    shared->setImage(kSide, clockFace(30, QStringLiteral("jane.doe@example.com")));
    const auto withText = core.scan(kSideTarget, face, SensitiveDetector{}, 32);
    ASSERT_FALSE(withText.error);
    EXPECT_FALSE(withText.quiet);
    ASSERT_EQ(withText.hits.size(), 1u);
    EXPECT_EQ(withText.hits[0].category, SensitiveCategory::email);
}
