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

private:
    Point m_position;
    HeldModifiers m_modifiers;
};

}  // namespace qv::platform
