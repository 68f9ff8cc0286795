#pragma once

// Timers for the engines' polls and delays (the 0.1 s peek, the 1/15 s follow, the 0.2 s prune,
// one-shot delays). The callback always runs on the main thread from the event loop, never inside
// start(). The real timers are Qt's; the fake ones fire when a test advances fake time.

#include <QObject>

#include <functional>
#include <memory>

namespace qv::platform {

class Timer {
public:
    virtual ~Timer() = default;

    // (Re)starts the timer: first fire after `intervalSeconds`, then every `intervalSeconds` while
    // repeating. A running timer restarts from now.
    virtual void start(double intervalSeconds, bool repeating = true) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual double intervalSeconds() const = 0;
    virtual bool isRepeating() const = 0;
    // Millisecond accuracy instead of the default coarse (±5 %) one. Takes effect at the next start.
    virtual void setPrecise(bool precise) = 0;
    // The callback may stop, restart or destroy its own timer.
    virtual void setCallback(std::function<void()> callback) = 0;
};

class Timers {
public:
    virtual ~Timers() = default;
    // A stopped timer with the callback.
    virtual std::unique_ptr<Timer> create(std::function<void()> callback) = 0;
    // Runs the callback once after the delay. Guard what it captures (QPointer or a weak flag).
    virtual void singleShot(double seconds, std::function<void()> callback) = 0;
    // Seconds on a clock that only moves forward (fake time for the fake timers): what a timer's
    // callback reads to know how late it runs.
    virtual double now() const = 0;
};

// Qt's timers.
std::unique_ptr<Timers> makeQtTimers();

}  // namespace qv::platform
