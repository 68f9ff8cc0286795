#include "Platform/Timers.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

namespace qv::platform {

namespace {

class QtTimer final : public Timer {
public:
    explicit QtTimer(std::function<void()> callback) : m_callback(std::move(callback)) {
        m_timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A copy: the callback may replace itself or destroy this timer.
            const std::function<void()> callback = m_callback;
            if (callback) callback();
        });
    }
    void start(double intervalSeconds, bool repeating) override {
        m_interval = std::max(0.0, intervalSeconds);
        m_timer.setSingleShot(!repeating);
        m_timer.setTimerType(m_precise ? Qt::PreciseTimer : Qt::CoarseTimer);
        m_timer.start(int(std::lround(m_interval * 1000)));
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    double intervalSeconds() const override { return m_interval; }
    bool isRepeating() const override { return !m_timer.isSingleShot(); }
    void setPrecise(bool precise) override { m_precise = precise; }
    void setCallback(std::function<void()> callback) override { m_callback = std::move(callback); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
    double m_interval = 0;
    bool m_precise = false;
};

class QtTimers final : public Timers {
public:
    QtTimers() { m_clock.start(); }
    double now() const override { return double(m_clock.nsecsElapsed()) / 1e9; }
    std::unique_ptr<Timer> create(std::function<void()> callback) override {
        return std::make_unique<QtTimer>(std::move(callback));
    }
    void singleShot(double seconds, std::function<void()> callback) override {
        QTimer::singleShot(int(std::lround(std::max(0.0, seconds) * 1000)), Qt::CoarseTimer,
                           [callback = std::move(callback)] {
                               if (callback) callback();
                           });
    }

private:
    QElapsedTimer m_clock;
};

}  // namespace

std::unique_ptr<Timers> makeQtTimers() { return std::make_unique<QtTimers>(); }

}  // namespace qv::platform
