#pragma once

// Settings of the presenter toolkit: spotlight, click ripples and keystroke display.

#include "QuillvaneModels/ClosedRange.h"
#include "QuillvaneModels/Json.h"

#include <cstddef>

namespace qv {

struct SpotlightConfig {
    double radius = 110;       // points, within radiusRange
    double dimOpacity = 0.58;  // within dimRange
    bool holdToActivate = false;
    bool keystrokeModifiersOnly = true;  // show shortcuts and special keys, not plain typing
    double rippleSize = 44;              // points, no range

    static constexpr ClosedRange radiusRange{50, 320};
    static constexpr ClosedRange dimRange{0.35, 0.75};

    // Absent or null keys take their defaults; a value of the wrong type fails. Nothing is
    // clamped here.
    static json::Result<SpotlightConfig> decode(const QJsonValue& v, const QString& path = {});
    QJsonObject encode() const;

    friend bool operator==(const SpotlightConfig&, const SpotlightConfig&) = default;
};
std::size_t hashValue(const SpotlightConfig& c);

}  // namespace qv

template <> struct std::hash<qv::SpotlightConfig> {
    std::size_t operator()(const qv::SpotlightConfig& c) const noexcept { return qv::hashValue(c); }
};
