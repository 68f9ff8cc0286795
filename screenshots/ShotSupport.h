#pragma once

// Shared helpers for the screenshot makers: render a widget at 1x and 2x into
// "<dir>/<name>@1x.png" and "<dir>/<name>@2x.png".

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <cstdio>

namespace qv::shots {

// Renders the widget (shown or not) at the given device pixel ratio.
inline QImage render(QWidget& widget, double ratio) {
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// Writes one PNG; reports and returns false on failure.
inline bool save(const QImage& image, const QString& dir, const QString& name, int scale) {
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("%1@%2x.png").arg(name).arg(scale));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Renders and writes both scales.
inline bool saveBoth(QWidget& widget, const QString& dir, const QString& name) {
    return save(render(widget, 1), dir, name, 1) && save(render(widget, 2), dir, name, 2);
}

}  // namespace qv::shots
