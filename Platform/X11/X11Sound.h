#pragma once

// Event sounds through libcanberra (PulseAudio, PipeWire or ALSA, whichever the session has).

#include "Platform/Sound.h"

#include <QString>

#include <memory>

namespace qv::platform {

// Always returns a player; without a sound server it stays silent.
std::unique_ptr<Sound> makeCanberraSound();

// Removes the sound folders that earlier versions left in the temporary folder; returns how
// many went.
int removeOldSoundFolders(const QString& tempFolder);

}  // namespace qv::platform
