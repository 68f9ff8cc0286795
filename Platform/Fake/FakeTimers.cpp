#include "Platform/Fake/FakeTimers.h"

#include "QuillvaneModels/Clock.h"

#include <algorithm>
#include <limits>

namespace qv::platform {

namespace {
// A repeating timer never fires more often than this, so advance() always ends.
constexpr double kShortestRepeat = 0.001;
constexpr double kEpsilon = 1e-9;
}  // namespace

struct FakeTimers::Core {
    std::vector<FakeTimer*> timers;
    ManualClock* clock = nullptr;
    double now = 0;
    std::uint64_t sequence = 0;
};

class FakeTimers::FakeTimer final : public Timer {
public:
    FakeTimer(std::shared_ptr<Core> core, std::function<void()> callback)
        : m_core(core), m_callback(std::move(callback)) {
        core->timers.push_back(this);
    }
    ~FakeTimer() override {
        if (auto core = m_core.lock()) std::erase(core->timers, this);
    }

    void start(double intervalSeconds, bool repeating) override {
        auto core = m_core.lock();
        if (!core) return;
        m_interval = std::max(0.0, intervalSeconds);
        m_repeating = repeating;
        m_active = true;
        m_due = core->now + m_interval;
        m_sequence = ++core->sequence;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    double intervalSeconds() const override { return m_interval; }
    bool isRepeating() const override { return m_repeating; }
    void setPrecise(bool) override {}  // fake time is exact
    void setCallback(std::function<void()> callback) override { m_callback = std::move(callback); }

    std::weak_ptr<Core> m_core;
    std::function<void()> m_callback;
    double m_interval = 0;
    double m_due = 0;
    std::uint64_t m_sequence = 0;
    bool m_repeating = true;
    bool m_active = false;
};

FakeTimers::FakeTimers(ManualClock* clock) : m_core(std::make_shared<Core>()) { m_core->clock = clock; }

FakeTimers::~FakeTimers() = default;

std::unique_ptr<Timer> FakeTimers::create(std::function<void()> callback) {
    return std::make_unique<FakeTimer>(m_core, std::move(callback));
}

void FakeTimers::singleShot(double seconds, std::function<void()> callback) {
    auto t = std::make_unique<FakeTimer>(m_core, std::move(callback));
    t->start(seconds, false);
    m_oneShots.push_back(std::move(t));
}

double FakeTimers::now() const { return m_core->now; }

int FakeTimers::activeCount() const {
    return int(std::count_if(m_core->timers.begin(), m_core->timers.end(), [](FakeTimer* t) { return t->m_active; }));
}

double FakeTimers::nextDue() const {
    double best = -1;
    for (FakeTimer* t : m_core->timers)
        if (t->m_active && (best < 0 || t->m_due - m_core->now < best)) best = std::max(0.0, t->m_due - m_core->now);
    return best;
}

void FakeTimers::advance(double seconds) {
    Core& core = *m_core;
    const double target = core.now + std::max(0.0, seconds);
    auto moveTo = [&core](double t) {
        if (t <= core.now) return;
        if (core.clock) core.clock->advance(t - core.now);
        core.now = t;
    };
    for (;;) {
        FakeTimer* next = nullptr;
        for (FakeTimer* t : core.timers) {
            if (!t->m_active || t->m_due > target + kEpsilon) continue;
            if (!next || t->m_due < next->m_due - kEpsilon ||
                (std::abs(t->m_due - next->m_due) <= kEpsilon && t->m_sequence < next->m_sequence))
                next = t;
        }
        if (!next) break;
        moveTo(next->m_due);
        if (next->m_repeating) {
            next->m_due += std::max(next->m_interval, kShortestRepeat);
            next->m_sequence = ++core.sequence;
        } else {
            next->m_active = false;
        }
        // A copy: the callback may replace itself or destroy its timer.
        const std::function<void()> callback = next->m_callback;
        if (callback) callback();
    }
    moveTo(target);
    std::erase_if(m_oneShots, [](const std::unique_ptr<Timer>& t) { return !t->isActive(); });
}

}  // namespace qv::platform
