#pragma once

// Colour texts of solid-colour curtains: "#RRGGBB" to components in 0…1 and back. Pure
// functions, safe on any thread.

#include <QString>

#include <optional>

namespace qv::ColorHex {

struct Components {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const Components&, const Components&) = default;
};

// Trims white space and line breaks, drops one leading '#', and reads exactly six hexadecimal
// digits (either case). Absent for anything else.
std::optional<Components> components(const QString& text);

// An sRGB colour with alpha, components in 0…1. Views turn it into a QColor at the widget
// boundary (QColor::fromRgbF).
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The sRGB colour of the text with the given alpha (clamped to 0…1, NaN as 0); a dark grey
// (0.10, 0.11, 0.14) when the text is unreadable. Never fails.
Rgba cgColor(const QString& text, double alpha);

// "#RRGGBB" in upper case. Each component is clamped to 0…1 (NaN counts as 0) and scaled to a
// byte, halves rounded away from zero.
QString hex(double red, double green, double blue);

}  // namespace qv::ColorHex
