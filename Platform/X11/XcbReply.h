#pragma once

// An xcb reply (or any malloc'd xcb result) that frees itself.

#include <cstdlib>

namespace qv::platform::x11 {

template <typename T>
struct Reply {
    T* p = nullptr;
    Reply() = default;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

}  // namespace qv::platform::x11
