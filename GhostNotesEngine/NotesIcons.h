#pragma once

// The notes panel's icons: our own SVGs (resources/icons/notes/), drawn in one colour. White
// shapes are tinted with the colour asked for; a "cut" group in the file is punched out of the
// shape, so the card shows through (the check inside a filled square).

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;
class QRectF;

namespace qv::NotesIcons {

// Names of the files without ".svg": "pencil", "checkmark-square-fill", ...
// A pixmap of `side` points at the device pixel ratio, the icon tinted with `colour` (its alpha
// included). A missing icon gives a transparent pixmap.
QPixmap pixmap(const QString& name, double side, const QColor& colour, double devicePixelRatio);

// Draws the icon into `target` (points) of the painter's device.
void paint(QPainter& painter, const QString& name, const QRectF& target, const QColor& colour);

// Whether the icon exists (for tests of the resource list).
bool exists(const QString& name);

}  // namespace qv::NotesIcons
