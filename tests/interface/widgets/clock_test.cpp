// The timers' clock: timers fire at their deadlines on a clock moved by hand (in order, each at
// its own time, restarted and repeating ones included), and on the system clock through the
// event loop.
#include "interface/widgets/clock.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/manual_clock.h"
#include "support/ui_harness.h"

namespace {

// Records "name@time" for each timeout, the time read from the timer's clock.
struct Log {
    std::vector<std::string> fired;
    void watch(ClockTimer* t, const std::string& name)
    {
        QObject::connect(t, &ClockTimer::timeout,
                         [this, t, name] { fired.push_back(name + "@" + std::to_string(t->clock()->nowMs())); });
    }
    std::string take()
    {
        std::string s;
        for (const std::string& f : fired)
            s += (s.empty() ? "" : " ") + f;
        fired.clear();
        return s;
    }
};

}  // namespace

TEST(ClockTimer, FiresAtItsDeadlineOnAManualClock)
{
    ManualClock clock;
    ClockTimer t;
    t.setClock(&clock);
    t.setSingleShot(true);
    Log log;
    log.watch(&t, "t");
    EXPECT_EQ(t.remainingTime(), -1);
    t.start(500);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.remainingTime(), 500);
    clock.advance(499);
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(t.remainingTime(), 1);
    clock.advance(1);
    EXPECT_EQ(log.take(), "t@500");
    EXPECT_FALSE(t.isActive());
    clock.advance(5000);
    EXPECT_EQ(log.take(), "") << "a single shot fires once";

    // A restart counts from the restart; a stop cancels.
    t.start();
    clock.advance(300);
    t.start();
    clock.advance(499);
    EXPECT_EQ(log.take(), "");
    clock.advance(1);
    EXPECT_EQ(log.take(), "t@6300");
    t.start();
    t.stop();
    clock.advance(1000);
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(clock.pending(), 0);
}

TEST(ClockTimer, OneAdvanceFiresEveryDeadlineOnTheWayInOrder)
{
    ManualClock clock;
    ClockTimer ants, once, chained;
    for (ClockTimer* t : {&ants, &once, &chained})
        t->setClock(&clock);
    once.setSingleShot(true);
    chained.setSingleShot(true);
    Log log;
    log.watch(&ants, "ants");
    log.watch(&once, "once");
    log.watch(&chained, "chained");
    // A slot that starts another timer: it counts from the slot's own time.
    QObject::connect(&once, &ClockTimer::timeout, [&] { chained.start(150); });
    ants.start(200);  // repeating
    once.start(250);
    clock.advance(700);
    EXPECT_EQ(log.take(), "ants@200 once@250 ants@400 chained@400 ants@600");
    EXPECT_EQ(clock.nowMs(), 700);
    EXPECT_EQ(ants.remainingTime(), 100);
    // Ties fire in the order the timers were started.
    ants.stop();
    chained.start(100);
    once.start(100);
    clock.advance(100);
    EXPECT_EQ(log.take(), "chained@800 once@800");
}

TEST(ClockTimer, ChangingClocksAndEndingEitherSideFirstIsSafe)
{
    // A running timer moved to a manual clock starts again there.
    auto clock = std::make_unique<ManualClock>();
    auto t = std::make_unique<ClockTimer>();
    t->setSingleShot(true);
    Log log;
    log.watch(t.get(), "t");
    t->start(100);
    t->setClock(clock.get());
    EXPECT_TRUE(t->isActive());
    clock->advance(100);
    EXPECT_EQ(log.take(), "t@100");

    // A timer deleted while running is forgotten by its clock.
    t->start(100);
    t.reset();
    EXPECT_EQ(clock->pending(), 0);
    clock->advance(1000);

    // A clock that goes first hands its timers back to the system clock, stopped.
    t = std::make_unique<ClockTimer>();
    log.watch(t.get(), "t");
    t->setClock(clock.get());
    t->start(100);
    clock.reset();
    EXPECT_EQ(t->clock(), Clock::system());
    EXPECT_FALSE(t->isActive());
    t->setSingleShot(true);
    t->start(0);
    ASSERT_TRUE(uitest::waitFor([&] { return !log.fired.empty(); }));
}

TEST(ClockTimer, RunsOnTheSystemClockByDefault)
{
    ClockTimer repeating;
    EXPECT_EQ(repeating.clock(), Clock::system());
    int ticks = 0;
    QObject::connect(&repeating, &ClockTimer::timeout, [&] { ++ticks; });
    repeating.start(5);
    ASSERT_TRUE(uitest::waitFor([&] { return ticks >= 3; }));
    EXPECT_TRUE(repeating.isActive());
    repeating.stop();
    const int seen = ticks;
    const qint64 t0 = Clock::system()->nowMs();
    ASSERT_TRUE(uitest::waitFor([&] { return Clock::system()->nowMs() - t0 > 50; }));
    EXPECT_EQ(ticks, seen) << "ticked after stop";
}
