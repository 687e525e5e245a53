#include "support/async/SystemClock.h"
#include "support/async/VirtualClock.h"
#include "support/async/PostTask.h"

#include "common/TestSupport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace cvl {
namespace {

using test::runTask;
using test::spinUntil;

// Sleeps, then records where it woke; `finalStep` is set only when the sleep ended normally.
QCoro::Task<> sleepThenMark(Clock& clock, Clock::Duration duration, CancellationToken token, bool& finalStep)
{
    co_await sleepFor(clock, duration, token);
    finalStep = true;
}

TEST(AsyncClockTest, CancelledSleepWakesAtOnceAndThrows)
{
    SystemClock systemClock;
    VirtualClock virtualClock;
    for (Clock* clock : std::vector<Clock*>{&systemClock, &virtualClock}) {
        SCOPED_TRACE(clock == &systemClock ? "system clock" : "virtual clock");
        CancellationSource source;
        bool finalStep = false;
        QElapsedTimer real;
        real.start();
        const auto before = clock->now();
        auto task = sleepThenMark(*clock, 1h, source.token(), finalStep);
        QTimer::singleShot(0, [&] { source.cancel(); });
        EXPECT_THROW(runTask(std::move(task)), CancellationError);
        EXPECT_FALSE(finalStep);
        EXPECT_LT(real.elapsed(), 2000);
        EXPECT_LT(clock->now() - before, 1min);
    }
    EXPECT_EQ(virtualClock.pendingSleepers(), 0u);
}

TEST(AsyncClockTest, AlreadyCancelledTokenThrowsWithoutWaiting)
{
    SystemClock systemClock;
    VirtualClock virtualClock;
    CancellationSource source;
    source.cancel();
    for (Clock* clock : std::vector<Clock*>{&systemClock, &virtualClock}) {
        auto task = sleepFor(*clock, 1h, source.token());
        EXPECT_TRUE(task.isReady());
        EXPECT_THROW(runTask(std::move(task)), CancellationError);
    }
}

TEST(AsyncClockTest, SystemClockSleepsForRealTime)
{
    SystemClock clock;
    const auto before = clock.now();
    runTask(clock.sleepFor(15ms, {}));
    EXPECT_GE(clock.now() - before, 15ms);
    runTask(clock.sleepFor(0ms, {}));
}

TEST(AsyncClockTest, AdvanceWakesDueSleepersInDeadlineOrderAtTheirDeadline)
{
    VirtualClock clock;
    const auto start = clock.now();
    std::vector<std::pair<std::string, Clock::Duration>> woke;
    auto sleeper = [&](std::string name, Clock::Duration d) -> QCoro::Task<> {
        co_await clock.sleepFor(d, {});
        woke.emplace_back(name, clock.now() - start);
    };
    auto a = sleeper("a", 10s);
    auto b = sleeper("b", 5s);
    auto c = sleeper("c", 5s);
    EXPECT_EQ(clock.nextDeadline(), start + 5s);

    clock.advance(4s);
    EXPECT_TRUE(woke.empty());
    clock.advance(1s);
    EXPECT_EQ(woke, (decltype(woke){{"b", 5s}, {"c", 5s}}));
    clock.advance(100s);
    EXPECT_EQ(woke.back(), (std::pair<std::string, Clock::Duration>{"a", 10s}));
    EXPECT_EQ(clock.now() - start, 105s);
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

TEST(AsyncClockTest, SleepsStartedDuringAnAdvanceAreWokenWithinIt)
{
    VirtualClock clock;
    int ticks = 0;
    auto ticker = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 3; ++i) {
            co_await clock.sleepFor(1s, {});
            ++ticks;
        }
    };
    auto task = ticker();
    clock.advance(3s);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(task.isReady());
}

TEST(AsyncClockTest, AutoAdvanceCompletesAWatchdogLengthSleepWithoutRealWaiting)
{
    VirtualClock clock;
    clock.setAutoAdvance(true);
    const auto start = clock.now();
    QElapsedTimer real;
    real.start();
    runTask(clock.sleepFor(2700s, {}));
    EXPECT_EQ(clock.now() - start, 2700s);
    EXPECT_LT(real.elapsed(), 2000);
}

TEST(AsyncClockTest, AutoAdvanceLetsQueuedWorkStartItsSleepsFirst)
{
    VirtualClock clock;
    clock.setAutoAdvance(true);
    QObject context;
    std::vector<std::pair<std::string, Clock::Duration>> woke;
    auto sleeper = [&](std::string name, Clock::Duration d) -> QCoro::Task<> {
        const auto start = clock.now();
        co_await clock.sleepFor(d, {});
        woke.emplace_back(name, clock.now() - start);
    };
    auto longSleep = sleeper("long", 10s);
    // Posted after the long sleep began: it must still get to start before time jumps.
    postTask(&context, [&] { return sleeper("short", 5s); });
    ASSERT_TRUE(spinUntil([&] { return woke.size() == 2; }));
    EXPECT_EQ(woke, (decltype(woke){{"short", 5s}, {"long", 10s}}));
}

TEST(AsyncClockTest, DestroyingTheVirtualClockEndsItsSleepsWithCancellation)
{
    auto clock = std::make_unique<VirtualClock>();
    bool finalStep = false;
    auto task = sleepThenMark(*clock, 1h, {}, finalStep);
    clock.reset();
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_FALSE(finalStep);
}

} // namespace
} // namespace cvl
