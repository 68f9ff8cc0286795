#pragma once

// Sounds in memory: tests read which ones were played.

#include "Platform/Sound.h"

#include <QStringList>

namespace qv::platform {

class FakeSound final : public Sound {
public:
    void play(const QString& name) override {
        if (!soundResource(name).isEmpty()) played.append(name);
    }
    QStringList played;
};

}  // namespace qv::platform
