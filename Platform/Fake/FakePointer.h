#pragma once

// A pointer whose position and held modifier keys the test sets.

#include "Platform/Pointer.h"

namespace qv::platform {

class FakePointer final : public Pointer {
    Q_OBJECT
public:
    using Pointer::Pointer;

    Point position() const override { return m_position; }
    HeldModifiers currentModifiers() const override { return m_modifiers; }

    void setPosition(Point p) { m_position = p; }
    void setModifiers(const HeldModifiers& m) { m_modifiers = m; }
    // A click at a point: the pointer moves there and the monitors hear it.
    void click(Point p, bool rightButton = false) {
        m_position = p;
        emit mouseDown(MouseDownEvent{p, rightButton});
    }
    // One scroll step with the modifiers held now.
    void scroll(double deltaY, bool precise = false) { emit scrolled(ScrollEvent{deltaY, precise, m_modifiers}); }

private:
    Point m_position;
    HeldModifiers m_modifiers;
};

}  // namespace qv::platform
