#pragma once

// The scene of the auto-redaction tests on a real X server: windows of another process draw
// fake secrets and ordinary prose at 13 px in a sans and a monospace font, light and dark; a
// window of ours covers one secret and a window of another application another; then one scan
// of the display (capture without our windows → recognition → detection).
#include "Platform/Tesseract/TesseractRecognitionFactory.h"
#include "Platform/X11/X11ScreenCapture.h"
#include "Platform/X11/X11Screens.h"
#include "PrivacyMaskEngine/ScreenCaptureScanner.h"
#include "PrivacyMaskEngine/SensitiveDetector.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace qv::x11test {

using namespace qv::platform;

// Fake secrets only; [[ ]] marks what the detector must find.
inline const QStringList kLines = {
    "export GITHUB_TOKEN=[[ghp_8Jd2kLq9ZxW4mT7vR1nB5cY3pH6sF0aE]]",
    "aws_access_key_id = [[AKIAIOSFODNN7EXAMPLE]]",
    "stripe secret [[sk_live_4eC39HqLyjWDarjtT1zdp7dc]]",
    "The quarterly review covers roadmap priorities and hiring plans.",
    "Contact [[jane.doe@example.com]] for access",
    "Card on file [[4111 1111 1111 1111]] exp 09/29",
    "Please join the meeting five minutes early to test your audio.",
    "Your verification code is [[482913]]. It expires soon.",
    "您的验证码是[[739201]]，5分钟内有效。",
    "今天下午三点在会议室讨论项目进度。",
};

struct Style {
    const char* name;
    const char* family;
    bool dark;
};
inline const Style kStyles[] = {
    {"sans-light", "DejaVu Sans", false},
    {"sans-dark", "DejaVu Sans", true},
    {"mono-light", "DejaVu Sans Mono", false},
    {"mono-dark", "DejaVu Sans Mono", true},
};

inline QString plain(QString line) { return line.remove(QStringLiteral("[[")).remove(QStringLiteral("]]")); }

inline double iou(const Rect& a, const Rect& b) {
    const Rect i = a.intersected(b);
    if (i.isNull() || i.width() <= 0 || i.height() <= 0) return 0;
    const double inter = i.width() * i.height();
    return inter / (a.width() * a.height() + b.width() * b.height() - inter);
}

inline std::optional<ScanResult> scanDisplay(std::shared_ptr<ScreenCapture> capture, const DisplayTarget& target) {
    ScreenCaptureScanner scanner(std::move(capture), platform::tesseractRecognitionFactory());
    std::optional<ScanResult> result;
    scanner.scan({target}, SensitiveDetector(SensitiveDetectionConfig{}), [&](ScanResult r) { result = std::move(r); });
    waitUntil([&] { return result.has_value(); }, 540000);
    return result;
}

// Four windows of another process, one per style, in the quarters of the screen; a window of
// ours over the AWS key of the first (as a mask would be) and a window of another application
// over the card number of the second; then one scan of the display.
class AutoRedactionScan : public ::testing::Test {
protected:
    static constexpr int kOursWindow = 0, kOursLine = 1;    // the AWS key under our window
    static constexpr int kOtherWindow = 1, kOtherLine = 5;  // the card under another window

    void SetUp() override {
        // The corpus itself: every marked piece is exactly what the detector finds in the line.
        const SensitiveDetector detector{SensitiveDetectionConfig{}};
        for (const QString& line : kLines) {
            QStringList expected;
            for (int at = line.indexOf("[["); at >= 0; at = line.indexOf("[[", at + 2))
                expected << line.mid(at + 2, line.indexOf("]]", at) - at - 2);
            QStringList found;
            for (const SensitiveTextMatch& m : detector.detect(plain(line))) found << m.text;
            ASSERT_EQ(found, expected) << line.toStdString();
        }

        screens = X11Screens::create();
        ASSERT_TRUE(screens);
        coords = screens->coordinates();
        capture = std::make_shared<X11ScreenCapture>();
        ASSERT_FALSE(capture->canCapture());
        const DisplayInfo display = screens->displays().value(0);

        for (int s = 0; s < 4; ++s) {
            QStringList args{"--rect", rectArg(QRect((s % 2) * 960 + 5, (s / 2) * 540 + 30, 940, 480)),
                             "--font", kStyles[s].family, "--px", "13"};
            if (kStyles[s].dark) args << "--dark";
            for (const QString& line : kLines) args << "--line" << line;
            windows.push_back(std::make_unique<HelperWindow>());
            ASSERT_TRUE(windows.back()->start(args)) << windows.back()->errorOutput().toStdString();
            ASSERT_EQ(windows.back()->lines().size(), kLines.size());
        }

        const QRect ourCover = markOf(kOursWindow, kOursLine).rect.toAlignedRect().adjusted(-6, -4, 6, 4);
        ours = showOwnWindow(ourCover, QColor(0x30, 0x30, 0x30), true);
        const QRect hidden = markOf(kOtherWindow, kOtherLine).rect.toAlignedRect();
        ASSERT_TRUE(otherCover.start(
            {"--rect", rectArg(hidden.adjusted(-40, -5, 40, 5)), "--bg", "#808080", "--frameless"}));
        ASSERT_TRUE(otherCover.clientRect().contains(hidden)) << "the window manager placed the cover elsewhere";
        // Our cover is really on screen.
        ASSERT_TRUE(waitUntil([&] {
            const CaptureResult shown = capture->captureRect(coords.toDesign(QRectF(ourCover.center(), QSizeF(2, 2))));
            return shown.ok() && colourNear(shown.image.pixel(0, 0), QColor(0x30, 0x30, 0x30));
        }));

        if (const QString dir = qEnvironmentVariable("QV_TEST_DUMP_DIR"); !dir.isEmpty())
            capture->captureDisplay(display.id).image.save(dir + QStringLiteral("/auto-redaction-scan.png"));
        const std::optional<ScanResult> result =
            scanDisplay(capture, DisplayTarget{display.id, display.frame, display.backingScale});
        ASSERT_TRUE(result.has_value()) << "the scan did not finish";
        ASSERT_FALSE(result->error.has_value()) << describe(*result->error).toStdString();
        hits = result->hits;
    }

    HelperWindow::Mark markOf(int window, int line) const {
        for (const auto& m : windows[size_t(window)]->marks())
            if (m.line == line) return m;
        return {};
    }

    // The best IoU of any hit with the drawn secret.
    double bestIoU(const HelperWindow::Mark& mark) const {
        const Rect drawn = coords.toDesign(mark.rect);
        double best = 0;
        for (const SensitiveHit& h : hits) best = std::max(best, iou(h.screenRect, drawn));
        return best;
    }

    // The hit closest to the drawn secret, when its IoU with the drawn text is at least 0.5 and
    // it leaves no ink of the secret outside; otherwise a description of the miss.
    std::optional<std::string> missOf(int window, const HelperWindow::Mark& mark) const {
        const Rect drawn = coords.toDesign(mark.rect);
        const Rect ink = coords.toDesign(mark.ink);
        const SensitiveHit* best = nullptr;
        for (const SensitiveHit& h : hits)
            if (!best || iou(h.screenRect, drawn) > iou(best->screenRect, drawn)) best = &h;
        if (best && iou(best->screenRect, drawn) >= 0.5 && best->screenRect.contains(ink)) return std::nullopt;
        QString why = QStringLiteral("%1 line %2 \"%3\": ").arg(kStyles[window].name).arg(mark.line).arg(plain(kLines[mark.line]));
        if (!best || iou(best->screenRect, drawn) == 0) return (why + QStringLiteral("not found")).toStdString();
        const Rect& h = best->screenRect;
        why += QStringLiteral("IoU %1, ink %2,%3 %4x%5, hit %6,%7 %8x%9")
                   .arg(iou(h, drawn), 0, 'f', 2)
                   .arg(ink.minX()).arg(ink.minY()).arg(ink.width()).arg(ink.height())
                   .arg(h.minX()).arg(h.minY()).arg(h.width()).arg(h.height());
        return why.toStdString();
    }

    std::unique_ptr<X11Screens> screens;
    RootCoordinates coords;
    std::shared_ptr<X11ScreenCapture> capture;
    std::vector<std::unique_ptr<HelperWindow>> windows;
    std::unique_ptr<QWidget> ours;
    HelperWindow otherCover;
    std::vector<SensitiveHit> hits;
};

}  // namespace qv::x11test
