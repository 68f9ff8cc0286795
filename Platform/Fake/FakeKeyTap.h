#pragma once

// A key tap that tests drive: they say whether it can start and press keys by hand.

#include "Platform/KeyTap.h"

namespace qv::platform {

class FakeKeyTap final : public KeyTap {
    Q_OBJECT
public:
    using KeyTap::KeyTap;

    bool hasInputMonitoring() const override { return m_available; }
    bool start() override;
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    bool isScreenLocked() const override { return m_locked; }
    double pressAge() const override { return m_pressAge; }

    void setAvailable(bool available) { m_available = available; }
    void setScreenLocked(bool locked);
    int startCount() const { return m_starts; }
    // How long ago the presses delivered from now on were pressed.
    void setPressAge(double seconds) { m_pressAge = seconds; }
    // Delivers a key press as the real tap would (nothing unless running and unlocked).
    void press(const TranslatedKey& key);

private:
    bool m_available = true;
    bool m_running = false;
    bool m_locked = false;
    int m_starts = 0;
    double m_pressAge = 0;
};

}  // namespace qv::platform
