#pragma once

// The shell's symbols: our own SVGs (resources/icons/shell/), white shapes drawn in one colour.
// A symbol is named like the profile's `iconSymbol` ("shield.lefthalf.filled"); a name without
// a drawing of its own falls back to the half-filled shield.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace qv::ShellIcons {

// The shield green and the warning amber that the shell's views share.
QColor shieldGreen();
QColor shieldAmber();

bool exists(const QString& symbol);
// `side` points at the device pixel ratio, tinted with `colour`.
QPixmap pixmap(const QString& symbol, double side, const QColor& colour, double devicePixelRatio = 1.0);
// The tray icon: the shield outline in `offColour` while off (a mid grey that shows on light
// and dark panels alike), the half-filled shield in the
// shield green while on; sizes 16 to 64 pixels.
QIcon trayIcon(bool active, const QColor& offColour = QColor(0x8C, 0x8C, 0x8C));

}  // namespace qv::ShellIcons
