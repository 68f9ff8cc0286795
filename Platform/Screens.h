#pragma once

// The displays of the desktop, in design coordinates: points, origin at the bottom left of the
// primary display, y up. Lives on the main thread; `changed()` fires when the list really differs
// (a display added or removed, moved, resized, rescaled, or its work area changed).

#include "QuillvaneModels/Geometry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::platform {

struct DisplayInfo {
    // Stable while the display stays connected: the RandR output id of the monitor (or, for a
    // monitor without an output, the atom of its name).
    std::uint32_t id = 0;
    Rect frame;         // the whole display
    Rect visibleFrame;  // the display less panels and docks (the window manager's work area)
    double backingScale = 1;  // pixels per point
    QString name;             // "HDMI-1", for logs and pickers
    bool isPrimary = false;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

class Screens : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Screens() override = default;

    // Every display, the primary first, then in the order the system lists them.
    virtual QList<DisplayInfo> displays() const = 0;

    std::optional<DisplayInfo> display(std::uint32_t id) const;
    std::optional<DisplayInfo> primary() const;
    // The display whose frame contains the point, else none.
    std::optional<DisplayInfo> displayAt(Point p) const;

signals:
    void changed();
};

}  // namespace qv::platform
