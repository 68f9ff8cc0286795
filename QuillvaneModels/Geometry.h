#pragma once

// Points, sizes and rectangles in floating-point points. Equality is exact and compares the
// standardised form (negative sizes folded into the origin); the hash agrees with it and
// treats -0 and +0 alike.

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>

namespace qv {

namespace detail {
inline std::size_t hashDouble(double v) {
    if (v == 0.0) v = 0.0;  // -0 and +0 hash alike
    return std::hash<double>{}(v);
}
inline void hashCombine(std::size_t& seed, std::size_t v) {
    seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace detail

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    // The null rectangle: what an intersection of two disjoint rectangles gives.
    static Rect null() {
        const double inf = std::numeric_limits<double>::infinity();
        return Rect(inf, inf, 0, 0);
    }
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

    Rect standardized() const {
        Rect r = *this;
        if (r.size.width < 0) { r.origin.x += r.size.width; r.size.width = -r.size.width; }
        if (r.size.height < 0) { r.origin.y += r.size.height; r.size.height = -r.size.height; }
        return r;
    }

    double minX() const { return standardized().origin.x; }
    double minY() const { return standardized().origin.y; }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    double maxX() const { return minX() + width(); }
    double maxY() const { return minY() + height(); }
    double midX() const { return minX() + width() / 2; }
    double midY() const { return minY() + height() / 2; }
    bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

    // Half-open containment, as a window system hit test: min edges inside, max edges outside.
    bool contains(Point p) const {
        return !isNull() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool contains(const Rect& r) const {
        if (isNull() || r.isNull()) return false;
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }

    // Null when the rectangles do not overlap; rectangles that only touch give a zero-size result.
    Rect intersected(const Rect& o) const {
        if (isNull() || o.isNull()) return null();
        const double x0 = std::fmax(minX(), o.minX()), x1 = std::fmin(maxX(), o.maxX());
        const double y0 = std::fmax(minY(), o.minY()), y1 = std::fmin(maxY(), o.maxY());
        if (x1 < x0 || y1 < y0) return null();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    bool intersects(const Rect& o) const {
        const Rect i = intersected(o);
        return !i.isNull() && i.size.width > 0 && i.size.height > 0;
    }
    Rect united(const Rect& o) const {
        if (isNull()) return o.standardized();
        if (o.isNull()) return standardized();
        const double x0 = std::fmin(minX(), o.minX()), x1 = std::fmax(maxX(), o.maxX());
        const double y0 = std::fmin(minY(), o.minY()), y1 = std::fmax(maxY(), o.maxY());
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    // Grows by dx on the left and right and dy at the bottom and top (negative values shrink).
    Rect outset(double dx, double dy) const {
        if (isNull()) return *this;
        return Rect(minX() - dx, minY() - dy, width() + 2 * dx, height() + 2 * dy);
    }
    Rect translated(double dx, double dy) const {
        Rect r = standardized();
        r.origin.x += dx;
        r.origin.y += dy;
        return r;
    }

    friend bool operator==(const Rect& a, const Rect& b) {
        const Rect s = a.standardized(), t = b.standardized();
        return s.origin == t.origin && s.size == t.size;
    }
};

inline std::size_t hashValue(const Point& p) {
    std::size_t h = detail::hashDouble(p.x);
    detail::hashCombine(h, detail::hashDouble(p.y));
    return h;
}
inline std::size_t hashValue(const Size& s) {
    std::size_t h = detail::hashDouble(s.width);
    detail::hashCombine(h, detail::hashDouble(s.height));
    return h;
}
inline std::size_t hashValue(const Rect& r) {
    const Rect s = r.standardized();
    std::size_t h = hashValue(s.origin);
    detail::hashCombine(h, hashValue(s.size));
    return h;
}

}  // namespace qv

template <> struct std::hash<qv::Point> {
    std::size_t operator()(const qv::Point& p) const noexcept { return qv::hashValue(p); }
};
template <> struct std::hash<qv::Size> {
    std::size_t operator()(const qv::Size& s) const noexcept { return qv::hashValue(s); }
};
template <> struct std::hash<qv::Rect> {
    std::size_t operator()(const qv::Rect& r) const noexcept { return qv::hashValue(r); }
};
