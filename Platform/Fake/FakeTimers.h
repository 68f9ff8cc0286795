#pragma once

// Timers on fake time: nothing fires until the test calls advance(), which fires every timer due
// within the step in the order they fall due (equal times in the order they were started), each
// at its own moment: now() and the tied ManualClock read that moment inside the callback.
// Callbacks may stop, start, create or destroy timers, also the one firing.

#include "Platform/Timers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {
class ManualClock;
}

namespace qv::platform {

class FakeTimers final : public Timers {
public:
    // With a clock, advance() moves it along with fake time.
    explicit FakeTimers(ManualClock* clock = nullptr);
    ~FakeTimers() override;

    std::unique_ptr<Timer> create(std::function<void()> callback) override;
    void singleShot(double seconds, std::function<void()> callback) override;

    // Moves fake time forward by `seconds`, firing what falls due.
    void advance(double seconds);
    // Fake seconds since creation.
    double now() const override;
    // Timers running now (one-shot delays included).
    int activeCount() const;
    // Seconds until the next timer fires; negative when none runs.
    double nextDue() const;

private:
    struct Core;
    class FakeTimer;
    std::shared_ptr<Core> m_core;
    std::vector<std::unique_ptr<Timer>> m_oneShots;
};

}  // namespace qv::platform
