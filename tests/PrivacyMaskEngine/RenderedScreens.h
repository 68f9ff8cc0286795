#pragma once

// Rendered desktop pictures for change-gate tests: a 1920 x 1080 screen of 13 px text in a
// light or a dark theme, with the small changes that matter (one new line of text, a blinking
// text cursor, a clock ticking), reduced exactly as the live guard reduces a display: the
// full-size capture averaged down to a fingerprint.

#include "PrivacyMaskEngine/FrameFingerprint.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace qv::testing {

enum class Theme { light, dark };

struct ScreenScene {
    Theme theme = Theme::light;
    bool newLine = false;        // one more line of ordinary UI text
    int newLineY = 520;          // its baseline, in pixels from the top
    int newLineX = 240;
    QString newLineText = QStringLiteral("Deploy key for staging: AKIAQ7X2M4N8P1R5T9VB (rotate every 90 days)");
    bool cursorVisible = false;  // a 2 px text cursor after the last line of the editor
    QString clock = QStringLiteral("07:21");
};

inline QImage renderScreen(const ScreenScene& s) {
    const bool dark = s.theme == Theme::dark;
    const QColor background = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xff, 0xff, 0xff);
    const QColor ink = dark ? QColor(0xd4, 0xd4, 0xd4) : QColor(0x1f, 0x1f, 0x1f);
    const QColor bar = dark ? QColor(0x2d, 0x2d, 0x30) : QColor(0xec, 0xec, 0xec);

    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);

    // Top bar with a clock.
    p.fillRect(0, 0, 1920, 28, bar);
    p.setPen(ink);
    p.drawText(1840, 19, s.clock);
    p.drawText(16, 19, QStringLiteral("Activities    Editor    Terminal"));

    // A side bar and an editor with still text.
    p.fillRect(0, 28, 220, 1052, bar);
    for (int i = 0; i < 20; ++i) p.drawText(16, 60 + i * 22, QStringLiteral("project-file-%1.cpp").arg(i));
    for (int i = 0; i < 16; ++i)
        p.drawText(240, 60 + i * 20,
                   QStringLiteral("    const auto value%1 = compute(input, options, %2); // keep in sync").arg(i).arg(i * 7));
    if (s.cursorVisible) p.fillRect(240 + 420, 60 + 15 * 20 - 12, 2, 15, ink);
    if (s.newLine) p.drawText(s.newLineX, s.newLineY, s.newLineText);
    p.end();
    return image;
}

// What the live guard compares: the full-size capture reduced to the 32 x 18 grid.
inline FrameFingerprint fingerprintOf(const ScreenScene& s) { return *FrameFingerprint::fromImage(renderScreen(s)); }

}  // namespace qv::testing
