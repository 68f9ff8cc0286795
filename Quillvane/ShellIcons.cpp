#include "Quillvane/ShellIcons.h"

#include "Quillvane/ShieldOverlays.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

static void initShellIcons() { Q_INIT_RESOURCE(shell_icons); }

namespace qv::ShellIcons {
namespace {

QString pathFor(const QString& symbol) {
    static const bool loaded = (initShellIcons(), true);
    (void)loaded;
    QString file = symbol;
    file.replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral(":/shell/%1.svg").arg(file);
}

}  // namespace

QColor shieldGreen() { return ShieldColor::green; }
QColor shieldAmber() { return ShieldColor::amber; }

bool exists(const QString& symbol) { return !symbol.isEmpty() && QFile::exists(pathFor(symbol)); }

QPixmap pixmap(const QString& symbol, double side, const QColor& colour, double dpr) {
    const QString path = exists(symbol) ? pathFor(symbol) : pathFor(QStringLiteral("shield.lefthalf.filled"));
    const int px = qMax(1, qRound(side * dpr));
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, px, px));
    // The drawing is white on clear: keep its coverage, take the colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

QIcon trayIcon(bool active, const QColor& offColour) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(active ? pixmap(QStringLiteral("shield.lefthalf.filled"), side, shieldGreen())
                              : pixmap(QStringLiteral("shield"), side, offColour));
    return icon;
}

}  // namespace qv::ShellIcons
