#include "support/async/SystemClock.h"
#include "testing/doubles/VirtualClock.h"
#include "support/async/PostTask.h"

#include "common/TestSupport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/timerfd.h>

#include <cerrno>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {
// While set, the boot-time timer cannot be had, as when the process has no descriptor left.
bool g_refuseTimerFd = false;
} // namespace

// Stands in for the C library's timerfd_create in this test program (the clock's library is linked
// in statically, so its call lands here). Refusing only this call, rather than taking every
// descriptor, keeps the rest of the program working, the sanitizers' own probes included.
extern "C" int timerfd_create(int clockid, int flags) noexcept
{
    if (g_refuseTimerFd) {
        errno = EMFILE;
        return -1;
    }
    using Create = int (*)(int, int);
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "timerfd_create"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(clockid, flags);
}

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

// "Sleep until cancelled" is written as a sleep of Duration::max(); no amount of time may end it.
TEST(AsyncClockTest, SleepsPastTheEndOfTimeEndOnlyByCancellation)
{
    SystemClock systemClock;
    VirtualClock virtualClock(Clock::TimePoint(10s));
    virtualClock.setAutoAdvance(true);
    for (Clock* clock : std::vector<Clock*>{&systemClock, &virtualClock}) {
        SCOPED_TRACE(clock == &systemClock ? "system clock" : "virtual clock");
        CancellationSource source;
        bool forever = false;
        bool untilEnd = false;
        auto forEver = sleepThenMark(*clock, Clock::Duration::max(), source.token(), forever);
        auto untilTheEnd = [&]() -> QCoro::Task<> {
            co_await clock->sleepUntil(Clock::TimePoint::max(), source.token());
            untilEnd = true;
        }();
        if (clock == &virtualClock) {
            virtualClock.advance(24h * 365 * 1000);
            virtualClock.advance(Clock::Duration::max());
            EXPECT_EQ(virtualClock.pendingSleepers(), 2u);
            EXPECT_EQ(virtualClock.nextDeadline(), std::nullopt);
        }
        EXPECT_FALSE(spinUntil([&] { return forEver.isReady() || untilTheEnd.isReady(); }, 50));
        source.cancel();
        EXPECT_THROW(runTask(std::move(forEver)), CancellationError);
        EXPECT_THROW(runTask(std::move(untilTheEnd)), CancellationError);
        EXPECT_FALSE(forever || untilEnd);
    }
    EXPECT_EQ(virtualClock.pendingSleepers(), 0u);
}

TEST(AsyncClockTest, DeadlineArithmeticSaturates)
{
    using D = Clock::Duration;
    using T = Clock::TimePoint;
    EXPECT_EQ(Clock::deadlineAfter(T(5s), D::max()), T::max());
    EXPECT_EQ(Clock::deadlineAfter(T(-5s), D::min()), T::min());
    EXPECT_EQ(Clock::deadlineAfter(T(5s), 2s), T(7s));
    EXPECT_EQ(Clock::remainingUntil(T(5s), T::max()), D::max());
    EXPECT_EQ(Clock::remainingUntil(T(5s), T::min()), D::min());
    EXPECT_EQ(Clock::remainingUntil(T(-5s), T(D::max() - 1ms)), D::max());
    EXPECT_EQ(Clock::remainingUntil(T(5s), T(2s)), -3s);
}

// Without a boot-time timer (no descriptor left, an old kernel) the clock falls back to a QTimer,
// whose interval is an int of milliseconds: a 30-day sleep must neither wrap to a negative interval
// (the timer then never starts, and the sleep never ends) nor end early.
TEST(AsyncClockTest, TimerFallbackHandlesWaitsLongerThanAnIntOfMilliseconds)
{
    QStringList warnings;
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type != QtDebugMsg && type != QtInfoMsg) {
                sink->append(message);
            }
        });

    SystemClock clock;
    CancellationSource source;
    bool longDone = false;
    bool shortDone = false;
    std::optional<QCoro::Task<>> longSleep;
    std::optional<QCoro::Task<>> shortSleep;
    g_refuseTimerFd = true;
    longSleep.emplace(sleepThenMark(clock, 24h * 30, source.token(), longDone));
    shortSleep.emplace(sleepThenMark(clock, 20ms, {}, shortDone));
    g_refuseTimerFd = false;
    EXPECT_TRUE(spinUntil([&] { return shortDone; }));
    EXPECT_FALSE(spinUntil([&] { return longDone; }, 50));
    source.cancel();
    EXPECT_THROW(runTask(std::move(*longSleep)), CancellationError);
    qInstallMessageHandler(previous);

    EXPECT_FALSE(longDone);
    // The fallback announces itself; nothing else may warn (a negative interval would).
    const auto fallbacks = warnings.removeIf(
        [](const QString& m) { return m.contains(QStringLiteral("falling back to QTimer")); });
    EXPECT_EQ(fallbacks, 2);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

} // namespace
} // namespace cvl
