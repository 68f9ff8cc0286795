// shot-links: SpotlightEngine Platform
// Screenshots of the presenter toolkit, each drawn over a sample desktop (a wallpaper and an
// editor window) the way the audience of a screen share sees it: the spotlight, a left and a right
// click ripple mid-animation, and the keystroke display with one and with two capsules.
#include "ShotSupport.h"

#include "SpotlightEngine/KeystrokeHUD.h"
#include "SpotlightEngine/PresenterOverlays.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <chrono>

using namespace qv;

namespace {

MonotonicTime at(double seconds) {
    return MonotonicTime(std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::duration<double>(seconds)));
}

// A desktop of `size` points: wallpaper, a top bar and an editor window with some code.
void paintDesktop(QPainter& p, QSize size) {
    QLinearGradient wall(0, 0, size.width(), size.height());
    wall.setColorAt(0, QColor(0x2d, 0x4a, 0x6e));
    wall.setColorAt(1, QColor(0x6a, 0x8f, 0x7b));
    p.fillRect(QRect(QPoint(0, 0), size), wall);
    p.fillRect(QRect(0, 0, size.width(), 28), QColor(24, 26, 30));
    p.setPen(QColor(220, 220, 220));
    QFont bar = QApplication::font();
    bar.setPixelSize(13);
    p.setFont(bar);
    p.drawText(QRect(12, 0, 300, 28), Qt::AlignVCenter, QStringLiteral("Activities    Editor"));
    p.drawText(QRect(size.width() - 112, 0, 100, 28), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("10:24"));

    const QRect win(size.width() / 10, 70, size.width() * 8 / 10, size.height() - 130);
    QPainterPath frame;
    frame.addRoundedRect(win, 8, 8);
    p.fillPath(frame, QColor(250, 250, 252));
    p.fillRect(QRect(win.left(), win.top(), win.width(), 34), QColor(232, 233, 236));
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRect(win.left(), win.top(), win.width(), 34), Qt::AlignCenter, QStringLiteral("deploy.py — Editor"));
    QFont code(QStringLiteral("DejaVu Sans Mono"));
    code.setPixelSize(15);
    p.setFont(code);
    const char* lines[] = {
        "import os",
        "from service import client",
        "",
        "def deploy(release):",
        "    \"\"\"Roll the release out to every region.\"\"\"",
        "    regions = client.regions(active=True)",
        "    for region in regions:",
        "        client.upload(region, release.bundle)",
        "        client.switch(region, release.version)",
        "    return len(regions)",
        "",
        "if __name__ == \"__main__\":",
        "    print(deploy(client.latest()))",
    };
    int y = win.top() + 60;
    int n = 1;
    for (const char* line : lines) {
        p.setPen(QColor(150, 150, 160));
        p.drawText(QPoint(win.left() + 16, y), QString::number(n++).rightJustified(2));
        p.setPen(QColor(30, 40, 60));
        p.drawText(QPoint(win.left() + 56, y), QString::fromUtf8(line));
        y += 26;
    }
}

const QSize kDesktop(1280, 800);

// The desktop with the overlay drawn at `origin`, cut to `crop` (all in points).
QImage composed(double ratio, QWidget& overlay, QPoint origin, QRect crop) {
    QImage image(crop.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-crop.topLeft());
    paintDesktop(p, kDesktop);
    p.drawImage(QPointF(origin), shots::render(overlay, ratio));
    p.end();
    return image;
}

bool saveComposed(QWidget& overlay, QPoint origin, QRect crop, const QString& dir, const QString& name) {
    return shots::save(composed(1, overlay, origin, crop), dir, name, 1) &&
           shots::save(composed(2, overlay, origin, crop), dir, name, 2);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    {  // The spotlight around the pointer over the editor.
        PresenterOverlayView view(nullptr, [] { return Point{560, 430}; }, {});
        view.setDesignFrame(Rect(0, 0, kDesktop.width(), kDesktop.height()));
        view.resize(kDesktop);
        view.spotlightVisible = true;
        view.updateSpotlightVisibility();
        ok = saveComposed(view, QPoint(0, 0), QRect(QPoint(0, 0), kDesktop), dir, QStringLiteral("presenter-spotlight")) && ok;
    }

    for (bool right : {false, true}) {  // A click on "deploy" in line 4, 0.1 s later.
        MonotonicTime now = at(10);
        PresenterOverlayView view(nullptr, [] { return Point{}; }, [&] { return now; });
        view.setDesignFrame(Rect(0, 0, kDesktop.width(), kDesktop.height()));
        view.resize(kDesktop);
        const QPoint click(250, 198);  // top-left points
        view.showRipple(right, Point{double(click.x()), double(kDesktop.height() - click.y())}, 44);
        now = at(10.1);
        ok = saveComposed(view, QPoint(0, 0), QRect(click - QPoint(160, 90), QSize(320, 180)), dir,
                          right ? QStringLiteral("presenter-ripple-right") : QStringLiteral("presenter-ripple-left")) &&
             ok;
    }

    struct Hud {
        const char* name;
        std::vector<std::pair<QString, int>> labels;
    } huds[] = {
        {"keystrokes-one", {{QStringLiteral("Ctrl+S"), 1}}},
        {"keystrokes-two", {{QStringLiteral("Ctrl+C"), 3}, {QStringLiteral("Ctrl+V"), 1}}},
    };
    for (const Hud& h : huds) {
        KeystrokeHUDModel model;
        KeystrokeHUDView view(&model);
        view.resize(KeystrokeHUDWindow::width, KeystrokeHUDWindow::height);
        KeystrokeHistory history(2, 1.4);
        double t = 0;
        for (const auto& [label, count] : h.labels) {
            for (int i = 0; i < count; ++i) history.push(label, at(t += 0.2));
            t += 1.0;  // the next label starts its own capsule
        }
        model.setEntries(history.entries);
        view.settle();
        // Where the window sits: bottom centre, 60 points up.
        const QPoint origin((kDesktop.width() - view.width()) / 2, kDesktop.height() - 60 - view.height());
        ok = saveComposed(view, origin, QRect(origin - QPoint(80, 60), view.size() + QSize(160, 120)), dir,
                          QString::fromLatin1(h.name)) &&
             ok;
    }
    return ok ? 0 : 1;
}
