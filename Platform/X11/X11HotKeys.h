#pragma once

// Hot keys on X11: passive key grabs on the root window over a private connection.

#include "Platform/HotKeys.h"

#include <memory>

namespace qv::platform {

// Null when no X server answers.
std::unique_ptr<HotKeys> makeX11HotKeys(QObject* parent = nullptr);

}  // namespace qv::platform
