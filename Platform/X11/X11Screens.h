#pragma once

// Displays from RandR monitors and the EWMH work area, on a private X connection watched from
// the main thread's event loop.

#include "Platform/Screens.h"
#include "Platform/X11/X11Coordinates.h"

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace qv::platform {
namespace x11 { class Connection; }

class X11Screens final : public Screens {
    Q_OBJECT
public:
    // Null when no X server answers. Call on the main thread.
    static std::unique_ptr<X11Screens> create(QObject* parent = nullptr);
    ~X11Screens() override;

    QList<DisplayInfo> displays() const override { return m_displays; }
    RootCoordinates coordinates() const { return m_coords; }

    // Reads the displays again; emits changed() when they differ. Events call it by themselves.
    void refresh();

private:
    explicit X11Screens(std::unique_ptr<x11::Connection> conn, QObject* parent);
    void drainEvents();

    std::unique_ptr<x11::Connection> m_conn;
    QSocketNotifier* m_notifier = nullptr;
    QList<DisplayInfo> m_displays;
    RootCoordinates m_coords;
    double m_scale = 1;
    std::uint32_t m_workAreaAtom = 0;
    std::uint32_t m_desktopAtom = 0;
};

}  // namespace qv::platform
