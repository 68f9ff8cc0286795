#pragma once

// The mouse pointer and the modifier keys held right now. Main thread only. A QObject so that
// monitors of mouse-down and scroll events can be added as signals.

#include "Platform/KeyTranslation.h"
#include "QuillvaneModels/Geometry.h"

#include <QObject>

namespace qv::platform {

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
};

}  // namespace qv::platform
