#include "QuillvaneModels/ColorHex.h"

#include "QuillvaneModels/TextRules.h"

#include <algorithm>
#include <cmath>

namespace qv::ColorHex {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

int byteOf(double component) {
    // NaN compares false with everything: catch it before it reaches the integer conversion.
    if (std::isnan(component) || component <= 0) return 0;
    return static_cast<int>(std::round(std::min(component, 1.0) * 255.0));
}

}  // namespace

std::optional<Components> components(const QString& text) {
    QString digits = TextRules::trimmed(text);
    if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
    if (digits.size() != 6) return std::nullopt;
    unsigned value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return Components{((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0};
}

Rgba cgColor(const QString& text, double alpha) {
    const Components c = components(text).value_or(Components{0.10, 0.11, 0.14});
    return Rgba{c.red, c.green, c.blue, std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0)};
}

QString hex(double red, double green, double blue) {
    return QStringLiteral("#%1%2%3")
        .arg(byteOf(red), 2, 16, QLatin1Char('0'))
        .arg(byteOf(green), 2, 16, QLatin1Char('0'))
        .arg(byteOf(blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace qv::ColorHex
