#pragma once

// Colours and fonts of the notes panel, in one place. Sizes are points (Qt logical pixels).

#include <QColor>
#include <QFont>
#include <QString>

namespace qv::NotesStyle {

// Status colours: green for a good state, orange for a warning, gray for anything unknown.
inline QColor green() { return QColor(52, 199, 89); }
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor gray() { return QColor(142, 142, 147); }
// Headings: sRGB (0.45, 0.95, 0.75).
inline QColor headingColour() { return QColor::fromRgbF(0.45f, 0.95f, 0.75f); }
inline QColor linkColour() { return QColor::fromRgbF(0.50f, 0.76f, 1.0f); }
// The self-check marker: pure magenta.
inline QColor markerColour() { return QColor(255, 0, 255); }

inline QColor white(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}
inline QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// The system font at a size and weight.
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch font.
QFont monospaceFont(double pixelSize);

// Body text opacity: the panel opacity plus 0.3, at most 1.
inline double textOpacity(double panelOpacity) { return panelOpacity + 0.3 > 1 ? 1.0 : panelOpacity + 0.3; }

}  // namespace qv::NotesStyle
