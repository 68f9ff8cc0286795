#include "GhostNotesEngine/NotesIcons.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

static void initNotesIcons() { Q_INIT_RESOURCE(notes_icons); }

namespace qv::NotesIcons {
namespace {

struct Icon {
    std::unique_ptr<QSvgRenderer> shape;
    std::unique_ptr<QSvgRenderer> cut;  // absent without a "cut" group
};

const Icon* load(const QString& name) {
    static QHash<QString, std::shared_ptr<Icon>> cache;
    static bool initialised = false;
    if (!initialised) {
        initNotesIcons();
        initialised = true;
    }
    if (auto it = cache.find(name); it != cache.end()) return it->get();
    auto icon = std::make_shared<Icon>();
    QFile file(QStringLiteral(":/notes-icons/%1.svg").arg(name));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray svg = file.readAll();
        QByteArray shapeOnly = svg;
        shapeOnly.replace("<g id=\"cut\"", "<g id=\"cut\" display=\"none\"");
        icon->shape = std::make_unique<QSvgRenderer>(shapeOnly);
        if (svg.contains("<g id=\"cut\"")) {
            QByteArray cutOnly = svg;
            cutOnly.replace("<g id=\"shape\"", "<g id=\"shape\" display=\"none\"");
            icon->cut = std::make_unique<QSvgRenderer>(cutOnly);
        }
    }
    cache.insert(name, icon);
    return icon.get();
}

}  // namespace

bool exists(const QString& name) {
    const Icon* icon = load(name);
    return icon->shape && icon->shape->isValid();
}

QPixmap pixmap(const QString& name, double side, const QColor& colour, double devicePixelRatio) {
    const int px = std::max(1, int(std::lround(side * devicePixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const Icon* icon = load(name);
    if (icon->shape && icon->shape->isValid()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        icon->shape->render(&p, QRectF(0, 0, px, px));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), colour);
        if (icon->cut && icon->cut->isValid()) {
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            icon->cut->render(&p, QRectF(0, 0, px, px));
        }
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

void paint(QPainter& painter, const QString& name, const QRectF& target, const QColor& colour) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double side = std::min(target.width(), target.height());
    const QPixmap pm = pixmap(name, side, colour, ratio);
    const QPointF topLeft(target.center().x() - side / 2, target.center().y() - side / 2);
    painter.drawPixmap(topLeft, pm);
}

}  // namespace qv::NotesIcons
