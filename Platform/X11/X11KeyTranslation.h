#pragma once

// Key translation over the X server's own keymap (the core keyboard's, through XKB).

#include "Platform/KeyTranslation.h"

#include <memory>

struct xcb_connection_t;

namespace qv::platform {

// A translator over the core keyboard's current keymap, or nothing when the server lacks XKB.
// The keymap is read once: build a new translator when the server reports a new keymap
// (XkbNewKeyboardNotify or XkbMapNotify); the active layout comes with each key press's state.
std::unique_ptr<KeyTranslator> keyTranslatorForConnection(xcb_connection_t* connection);

}  // namespace qv::platform
