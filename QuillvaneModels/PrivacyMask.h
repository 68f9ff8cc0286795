#pragma once

// One privacy mask: who made it, where it sits (fixed on screen or pinned to a window), how it
// looks and, for an automatic mask, what was found under it. Masks live only while the
// application runs; the settings keep only the two RedactionStyle choices.

#include "QuillvaneModels/Geometry.h"
#include "QuillvaneModels/Json.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

enum class MaskSource { manual, autoOCR };

namespace MaskSources {
QString rawValue(MaskSource s);
std::optional<MaskSource> fromRawValue(const QString& raw);  // exact, case-sensitive
}  // namespace MaskSources

enum class RedactionStyle { frostedBlur, heavyPixelate, solidRedaction };

namespace RedactionStyles {
// Also the cycling order of a mask's style button.
inline constexpr std::array<RedactionStyle, 3> allCases = {RedactionStyle::frostedBlur, RedactionStyle::heavyPixelate,
                                                           RedactionStyle::solidRedaction};
QString rawValue(RedactionStyle s);  // also the id and the stored form
std::optional<RedactionStyle> fromRawValue(const QString& raw);
QString displayName(RedactionStyle s);  // localised at each call
QString symbolName(RedactionStyle s);
json::Result<RedactionStyle> decode(const QJsonValue& v, const QString& path = {});
}  // namespace RedactionStyles

class MaskAnchor {
public:
    struct ScreenFixed {
        Rect rect;  // global screen coordinates, origin bottom-left of the primary display
        friend bool operator==(const ScreenFixed&, const ScreenFixed&) = default;
    };
    struct WindowPinned {
        std::uint32_t windowID = 0;
        std::int32_t ownerPID = 0;
        // x from the window's left edge, y downwards from the window's top edge to the mask's
        // top edge; width and height as they are.
        Rect relativeRect;
        friend bool operator==(const WindowPinned&, const WindowPinned&) = default;
    };
    using Value = std::variant<ScreenFixed, WindowPinned>;

    MaskAnchor() = default;
    // From one case (or a Value).
    template <class T>
        requires(std::is_constructible_v<Value, T &&> && !std::is_same_v<std::remove_cvref_t<T>, MaskAnchor>)
    MaskAnchor(T&& v) : m_value(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)
    static MaskAnchor screenFixed(const Rect& rect) { return ScreenFixed{rect}; }
    static MaskAnchor windowPinned(std::uint32_t windowID, std::int32_t ownerPID, const Rect& relativeRect) {
        return WindowPinned{windowID, ownerPID, relativeRect};
    }

    const Value& value() const { return m_value; }
    bool isWindowPinned() const { return m_value.index() == 1; }
    const ScreenFixed* asScreenFixed() const { return std::get_if<ScreenFixed>(&m_value); }
    const WindowPinned* asWindowPinned() const { return std::get_if<WindowPinned>(&m_value); }

    static json::Result<MaskAnchor> decode(const QJsonValue& v, const QString& path = {});
    QJsonValue encode() const;

    // Rectangles compare in standardised form (Rect's equality).
    friend bool operator==(const MaskAnchor&, const MaskAnchor&) = default;

private:
    Value m_value;
};
std::size_t hashValue(const MaskAnchor& a);

struct PrivacyMask {
    QUuid id;
    MaskSource source = MaskSource::manual;
    MaskAnchor anchor;
    RedactionStyle style = RedactionStyle::frostedBlur;
    std::optional<SensitiveCategory> category;  // automatic masks only
    // Fingerprint of the covered text; merged findings carry theirs joined with "+".
    std::optional<QString> fingerprint;

    static json::Result<PrivacyMask> decode(const QJsonValue& v, const QString& path = {});
    QJsonObject encode() const;

    friend bool operator==(const PrivacyMask&, const PrivacyMask&) = default;
};
std::size_t hashValue(const PrivacyMask& m);

}  // namespace qv

template <> struct std::hash<qv::MaskAnchor> {
    std::size_t operator()(const qv::MaskAnchor& a) const noexcept { return qv::hashValue(a); }
};
template <> struct std::hash<qv::PrivacyMask> {
    std::size_t operator()(const qv::PrivacyMask& m) const noexcept { return qv::hashValue(m); }
};
