#pragma once

// Session events that a test sends.

#include "Platform/SystemEvents.h"

namespace qv::platform {

class FakeSystemEvents final : public SystemEvents {
    Q_OBJECT
public:
    using SystemEvents::SystemEvents;
    void switchWorkspace() { emit workspaceChanged(); }
    void wake() { emit didWake(); }
};

}  // namespace qv::platform
