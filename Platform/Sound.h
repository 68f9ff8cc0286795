#pragma once

// Short event sounds by name ("Tink": the shield turning on or off). Playing never blocks and
// never fails loudly: without a sound server nothing is heard.

#include <QString>

#include <memory>

namespace qv::platform {

class Sound {
public:
    virtual ~Sound() = default;
    // Starts the named sound; an unknown name plays nothing.
    virtual void play(const QString& name) = 0;
};

// The sounds that ship with Quillvane (resources/sounds/<name>.wav): the file behind a name, or
// an empty text for an unknown name.
QString soundResource(const QString& name);

// Removes the sound folders that earlier versions left in the temporary folder; returns how
// many went.
int removeOldSoundFolders(const QString& tempFolder);

}  // namespace qv::platform
