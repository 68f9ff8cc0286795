// Timers on fake time, as the engines' unit tests drive them, and Qt's timers behind the same
// interface.
#include "Platform/Fake/FakeTimers.h"
#include "QuillvaneModels/Clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;
using namespace qv::platform;

namespace {

TEST(FakeTimers, FireInDueOrderAtTheirOwnMoment) {
    ManualClock clock(Date{1000});
    FakeTimers timers(&clock);
    std::vector<std::string> log;
    auto stamp = [&](const char* name) {
        return [&, name] {
            log.push_back(std::string(name) + "@" + std::to_string(int(std::lround(timers.now() * 1000))) + "/" +
                          std::to_string(int(std::lround((clock.now().secondsSinceReferenceDate - 1000) * 1000))));
        };
    };
    auto peek = timers.create(stamp("peek"));      // 0.1 s repeating
    auto follow = timers.create(stamp("follow"));  // 1/15 s repeating
    auto delay = timers.create(stamp("delay"));    // one 0.25 s delay
    peek->start(0.1);
    follow->start(1.0 / 15);
    delay->start(0.25, false);
    timers.advance(0.3);
    const std::vector<std::string> expected = {"follow@67/67", "peek@100/100", "follow@133/133",
                                               "peek@200/200", "follow@200/200", "delay@250/250",
                                               "follow@267/267", "peek@300/300"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(delay->isActive());
    EXPECT_TRUE(peek->isActive());
    EXPECT_DOUBLE_EQ(timers.now(), 0.3);
    EXPECT_NEAR(clock.now().secondsSinceReferenceDate, 1000.3, 1e-9);
}

TEST(FakeTimers, NothingFiresBeforeItIsDueOrAfterStop) {
    FakeTimers timers;
    int fired = 0;
    auto t = timers.create([&] { ++fired; });
    EXPECT_FALSE(t->isActive());
    timers.advance(5);
    EXPECT_EQ(fired, 0);  // never started
    t->start(0.2);
    timers.advance(0.19);
    EXPECT_EQ(fired, 0);
    timers.advance(0.01);
    EXPECT_EQ(fired, 1);
    t->start(0.2);  // a restart counts from now
    timers.advance(0.1);
    t->stop();
    timers.advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timers.activeCount(), 0);
    EXPECT_LT(timers.nextDue(), 0);
}

TEST(FakeTimers, CallbacksMayStopRestartAndDestroyTimers) {
    FakeTimers timers;
    int ticks = 0;
    std::unique_ptr<Timer> self;
    self = timers.create([&] {
        if (++ticks == 3) self.reset();  // destroys itself while firing
    });
    self->start(0.1);
    int chained = 0;
    std::unique_ptr<Timer> other = timers.create([&] { ++chained; });
    timers.singleShot(0.15, [&] { other->start(0.05, false); });  // arms another timer while firing
    timers.advance(1);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(chained, 1);  // due at 0.2, within the step
    EXPECT_EQ(timers.activeCount(), 0);
}

TEST(FakeTimers, SingleShotsRunOnceEvenWithAZeroDelay) {
    FakeTimers timers;
    std::vector<int> order;
    timers.singleShot(0.5, [&] { order.push_back(2); });
    timers.singleShot(0, [&] { order.push_back(1); });
    timers.singleShot(0.5, [&] { order.push_back(3); });  // equal times: in the order given
    EXPECT_TRUE(order.empty());  // nothing fires inside the call
    timers.advance(0);
    EXPECT_EQ(order, (std::vector<int>{1}));
    timers.advance(10);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(timers.activeCount(), 0);
}

TEST(FakeTimers, ARepeatingTimerWithoutIntervalStillEnds) {
    FakeTimers timers;
    int fired = 0;
    auto t = timers.create([&] { ++fired; });
    t->start(0);
    timers.advance(0.01);
    EXPECT_GT(fired, 0);
    EXPECT_LE(fired, 11);
}

TEST(FakeTimers, TimersOutliveTheirFactorySafely) {
    std::unique_ptr<Timer> t;
    {
        FakeTimers timers;
        t = timers.create([] {});
        t->start(1);
    }
    t->stop();
    t->start(1);  // nothing to arm on any more; must not crash
    EXPECT_FALSE(t->isActive());
}

bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

TEST(QtTimers, FireFromTheEventLoopNeverInsideStart) {
    auto timers = makeQtTimers();
    int repeats = 0, once = 0, delayed = 0;
    auto repeating = timers->create([&] { ++repeats; });
    auto single = timers->create([&] { ++once; });
    repeating->setPrecise(true);
    repeating->start(0.01);
    single->start(0, false);
    timers->singleShot(0, [&] { ++delayed; });
    EXPECT_EQ(once + delayed + repeats, 0);
    ASSERT_TRUE(waitFor([&] { return repeats >= 3 && once == 1 && delayed == 1; }));
    EXPECT_FALSE(single->isActive());
    EXPECT_TRUE(repeating->isActive());
    EXPECT_TRUE(repeating->isRepeating());
    repeating->stop();
    const int stoppedAt = repeats;
    QCoreApplication::processEvents();
    EXPECT_EQ(repeats, stoppedAt);
    EXPECT_EQ(once, 1);
}

}  // namespace
