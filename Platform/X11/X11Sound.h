#pragma once

// Event sounds through libcanberra (PulseAudio, PipeWire or ALSA, whichever the session has).

#include "Platform/Sound.h"

#include <QString>

#include <memory>

namespace qv::platform {

// Always returns a player; without a sound server it stays silent.
std::unique_ptr<Sound> makeCanberraSound();

}  // namespace qv::platform
