#pragma once

// An xcb reply (or any malloc'd xcb result: an event, an error) that frees itself, and readers of
// property replies. Every reply of the platform is held in one.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace qv::platform::x11 {

template <typename T>
struct Reply {
    T* p = nullptr;
    Reply() = default;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    Reply(Reply&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept {
        if (this != &other) {
            std::free(p);
            p = std::exchange(other.p, nullptr);
        }
        return *this;
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

using PropertyReply = Reply<xcb_get_property_reply_t>;

// The 32-bit items of a property (none when it is missing or of another format).
inline std::vector<std::uint32_t> words(const xcb_get_property_reply_t* r) {
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    return std::vector<std::uint32_t>(v, v + xcb_get_property_value_length(r) / 4);
}
inline std::vector<std::uint32_t> words(const PropertyReply& r) { return words(r.p); }

inline std::optional<std::uint32_t> firstWord(const PropertyReply& r) {
    if (!r || r->format != 32 || xcb_get_property_value_length(r.p) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
}

// Whether a list property (atoms, windows) holds the value; never for 0.
inline bool holds(const std::vector<std::uint32_t>& items, std::uint32_t value) {
    return value != 0 && std::find(items.begin(), items.end(), value) != items.end();
}
inline bool holds(const PropertyReply& r, std::uint32_t value) { return holds(words(r), value); }

}  // namespace qv::platform::x11
