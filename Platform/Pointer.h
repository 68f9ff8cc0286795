#pragma once

// The mouse pointer and the modifier keys held right now. Main thread only. A QObject so that
// monitors of mouse-down and scroll events can be added as signals.

#include "Platform/KeyTranslation.h"
#include "QuillvaneModels/Geometry.h"

#include <QObject>

namespace qv::platform {

// A left or right button press anywhere on the desktop (our own windows included), where the
// pointer was at that moment. Other buttons are not reported.
struct MouseDownEvent {
    Point position;  // design coordinates
    bool rightButton = false;
    friend bool operator==(const MouseDownEvent&, const MouseDownEvent&) = default;
};

// One vertical scroll step anywhere on the desktop: positive away from the user (wheel up).
struct ScrollEvent {
    double deltaY = 0;
    // Fine-grained deltas (a touchpad's pixels) rather than wheel line steps.
    bool hasPreciseDeltas = false;
    HeldModifiers modifiers;
    friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};

class Pointer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Pointer() override = default;

    // The pointer in design coordinates (points, origin at the bottom left of the primary
    // display, y up).
    virtual Point position() const = 0;
    // Control, Alt, Shift and Super as held now (AltGr does not count as Alt).
    virtual HeldModifiers currentModifiers() const = 0;

signals:
    // Global, listen-only monitors: an implementation listens only while something is connected.
    // Clicks and scrolls are never changed or swallowed.
    void mouseDown(const qv::platform::MouseDownEvent& event);
    void scrolled(const qv::platform::ScrollEvent& event);
};

}  // namespace qv::platform
