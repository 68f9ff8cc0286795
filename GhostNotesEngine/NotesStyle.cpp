#include "GhostNotesEngine/NotesStyle.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace qv::NotesStyle {

QFont font(double pixelSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    f.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    f.setWeight(weight);
    return f;
}

QFont monospaceFont(double pixelSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(std::max(1, int(pixelSize + 0.5)));
    return f;
}

}  // namespace qv::NotesStyle
