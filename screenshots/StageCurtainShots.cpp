// shot-links: StageCurtainEngine
// The stage curtain in each of its looks (current wallpaper, frosted wallpaper, solid colour and
// the four studio gradients) and the notification-corner panel, alone and grown over one and two
// notification banners (where dunst puts them by default). The desktop picture is drawn here
// (a landscape of our own), saved as a file and loaded through the wallpaper resolver, as the
// curtain does.
#include "ShotSupport.h"

#include "QuillvaneModels/CurtainStyle.h"
#include "QuillvaneModels/L10n.h"
#include "StageCurtainEngine/CurtainBackdropView.h"
#include "StageCurtainEngine/NotificationCornerBlocker.h"
#include "StageCurtainEngine/WallpaperResolver.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTemporaryDir>

namespace {

// A quiet evening landscape: sky, sun, two ranges of hills and a lake.
QImage landscape(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.62);
    sky.setColorAt(0, QColor(0x1d, 0x3b, 0x6e));
    sky.setColorAt(0.6, QColor(0xe0, 0x8a, 0x6b));
    sky.setColorAt(1, QColor(0xf6, 0xc9, 0x8a));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(w * 0.68, h * 0.5), h * 0.16);
    sun.setColorAt(0, QColor(255, 244, 214));
    sun.setColorAt(0.5, QColor(255, 226, 170, 200));
    sun.setColorAt(1, QColor(255, 226, 170, 0));
    p.fillRect(image.rect(), sun);
    auto hills = [&](double base, double amplitude, double phase, const QColor& colour) {
        QPainterPath path(QPointF(0, h));
        for (int x = 0; x <= 64; ++x) {
            const double fx = x / 64.0;
            path.lineTo(fx * w, h * base - amplitude * h * (0.5 + 0.5 * std::sin(fx * 7.0 + phase)) *
                                                 (0.6 + 0.4 * std::cos(fx * 3.1 + phase * 2)));
        }
        path.lineTo(w, h);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    hills(0.64, 0.14, 0.4, QColor(0x6b, 0x4f, 0x6e));
    hills(0.70, 0.10, 2.1, QColor(0x3f, 0x34, 0x55));
    QLinearGradient lake(0, h * 0.72, 0, h);
    lake.setColorAt(0, QColor(0x7d, 0x6a, 0x8a));
    lake.setColorAt(1, QColor(0x1b, 0x22, 0x3d));
    p.fillRect(QRectF(0, h * 0.72, w, h * 0.28), lake);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qv::CoreL10n::setLanguageOverride(QStringLiteral("en"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QTemporaryDir tmp;
    const QString picturePath = QDir(tmp.path()).filePath(QStringLiteral("evening.png"));
    if (!landscape(QSize(3200, 2000)).save(picturePath)) return 1;

    const QSize viewSize(960, 600);
    bool ok = true;
    // The wallpaper looks at each scale: the resolver decodes the picture for the pixel size.
    for (const bool frosted : {false, true}) {
        for (const int scale : {1, 2}) {
            const auto picture = qv::WallpaperResolver::loadImage(picturePath, 960.0 * scale);
            if (!picture) return 1;
            qv::CurtainBackdropView view;
            view.resize(viewSize);
            view.showWallpaper(qv::WallpaperImage{*picture, qv::ContentsGravity::resizeAspectFill, std::nullopt}, frosted);
            ok &= qv::shots::save(qv::shots::render(view, scale), out,
                                  frosted ? QStringLiteral("curtain-frosted-wallpaper")
                                          : QStringLiteral("curtain-current-wallpaper"),
                                  scale);
        }
    }
    {
        qv::CurtainBackdropView view;
        view.resize(viewSize);
        view.showSolidColor(QStringLiteral("#1E2A38"));
        ok &= qv::shots::saveBoth(view, out, QStringLiteral("curtain-solid-color"));
    }
    for (int index = 0; index < 4; ++index) {
        qv::CurtainBackdropView view;
        view.resize(viewSize);
        view.showGradient(index);
        ok &= qv::shots::saveBoth(
            view, out,
            QStringLiteral("curtain-studio-%1").arg(qv::StudioBackdrops::rawValue(qv::StudioBackdrops::allCases[index])));
    }
    for (const char* language : {"en", "zh-Hans"}) {
        qv::CoreL10n::setLanguageOverride(QString::fromLatin1(language));
        qv::CornerBlockerView panel;
        panel.resize(int(qv::NotificationCornerBlocker::width), int(qv::NotificationCornerBlocker::height));
        ok &= qv::shots::saveBoth(panel, out,
                                  QStringLiteral("notification-corner%1")
                                      .arg(QLatin1String(language) == QLatin1String("en") ? QString()
                                                                                          : QStringLiteral("-zh-Hans")));
    }
    // The panel over banners: the top-right corner of a 1920 x 1080 display with the landscape,
    // banners where dunst shows them (10 from the right, 50 from the top, 300 wide; the second
    // stacked under the first) and the panel, grown as it grows over them, on top.
    qv::CoreL10n::setLanguageOverride(QStringLiteral("en"));
    qv::platform::DisplayInfo display;
    display.frame = qv::Rect(0, 0, 1920, 1080);
    display.visibleFrame = display.frame;
    const QSize corner(560, 340);
    const auto toCorner = [&](const qv::Rect& r) {  // design rectangle -> image of the corner
        return QRectF(r.minX() - (1920 - corner.width()), 1080 - r.maxY(), r.width(), r.height());
    };
    const QList<QList<qv::Rect>> cases = {
        {qv::Rect(1610, 1080 - 50 - 140, 300, 140)},
        {qv::Rect(1610, 1080 - 50 - 90, 300, 90), qv::Rect(1610, 1080 - 50 - 90 - 8 - 90, 300, 90)},
    };
    const QImage desk = landscape(QSize(1920, 1080)).copy(QRect(1920 - corner.width(), 0, corner.width(), corner.height()));
    for (int i = 0; i < cases.size(); ++i) {
        const qv::Rect cover = qv::NotificationCornerBlocker::coverFor(display, cases[i]);
        qv::CornerBlockerView panel;
        panel.resize(int(cover.width()), int(cover.height()));
        for (const int scale : {1, 2}) {
            QImage image(corner * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            QPainter p(&image);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(corner)), desk);
            for (const qv::Rect& banner : cases[i]) p.fillRect(toCorner(banner), QColor(0x28, 0x55, 0x77));
            const QImage plate = qv::shots::render(panel, scale);
            // The panel's window shape cuts its rounded corners; render() paints the whole rectangle.
            QPainterPath outline;
            outline.addRoundedRect(toCorner(cover), 16, 16);
            p.setClipPath(outline);
            p.drawImage(toCorner(cover), plate);
            p.end();
            ok &= qv::shots::save(image, out, QStringLiteral("notification-corner-over-%1-banner%2")
                                                  .arg(i + 1).arg(i == 0 ? QString() : QStringLiteral("s")), scale);
        }
    }
    return ok ? 0 : 1;
}
