#pragma once

// A private connection to the X server named by DISPLAY, with what the platform layer keeps
// asking: the root window, its depth and visual, monitors (RandR), the work area (EWMH) and
// whether a window id belongs to a given connection. No X11 headers here.

#include "Platform/X11/X11Coordinates.h"

#include <QList>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace qv::platform::x11 {

// The id range an X connection allocates its windows from.
struct ResourceRange {
    std::uint32_t base = 0;
    std::uint32_t mask = 0;
    bool contains(std::uint32_t id) const { return mask != 0 && (id & ~mask) == base; }
    friend bool operator==(const ResourceRange&, const ResourceRange&) = default;
};

class Connection {
public:
    // Null when no X server answers (DISPLAY unset or unreachable).
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return m_conn; }
    int fileDescriptor() const;
    std::uint32_t root() const { return m_root; }
    std::uint8_t rootDepth() const { return m_rootDepth; }
    std::uint32_t rootVisual() const { return m_rootVisual; }
    int screenNumber() const { return m_screenNumber; }
    ResourceRange resources() const;
    bool hasRandr() const { return m_randrMinor >= 5; }

    // The root window's current size in pixels (it changes with RandR).
    QRect rootRect() const;
    // RandR 1.5 monitors; with no RandR 1.5, one monitor for the whole root (id 1).
    QList<RootMonitor> monitors() const;
    // _NET_WORKAREA of the current desktop, when the window manager publishes one.
    std::optional<QRect> workArea() const;
    std::uint32_t atom(const char* name) const;

private:
    Connection() = default;
    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_rootDepth = 0;
    std::uint32_t m_rootVisual = 0;
    int m_randrMinor = -1;
    int m_screenNumber = 0;
};

// The resource range of Qt's own X connection, when the application runs on Qt's xcb platform.
// Call on the main thread.
std::optional<ResourceRange> qtConnectionResources();

}  // namespace qv::platform::x11
