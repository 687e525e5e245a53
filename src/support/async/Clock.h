// The injectable time source. Production code takes a `Clock&` and never reads time or sleeps any
// other way, so tests can swap in a `VirtualClock` and run long waits in no real time.
#pragma once

#include "support/async/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace cvl {

class Clock
{
public:
    using Duration = std::chrono::milliseconds;
    // A monotonic instant counted from the clock's own origin; only differences mean anything.
    using TimePoint = std::chrono::time_point<Clock, Duration>;

    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock();

    virtual TimePoint now() const = 0;

    // Suspends the calling coroutine for `duration` without blocking the thread. Throws
    // CancellationError when `token` is cancelled, before or during the wait; a wait cancelled
    // mid-way ends at once (on the next turn of the event loop), not at its deadline. A duration
    // of zero or less returns at once; one whose deadline lies past the clock's range
    // (Duration::max() among them) ends only by cancellation. Main thread only.
    virtual QCoro::Task<> sleepFor(Duration duration, CancellationToken token) = 0;

    // TimePoint::max() waits until cancelled.
    QCoro::Task<> sleepUntil(TimePoint deadline, CancellationToken token)
    {
        return sleepFor(remainingUntil(now(), deadline), std::move(token));
    }

    // `from + duration`, held at the end of the range instead of overflowing: TimePoint::max()
    // means never.
    static constexpr TimePoint deadlineAfter(TimePoint from, Duration duration) noexcept
    {
        Duration::rep sum = 0;
        if (__builtin_add_overflow(from.time_since_epoch().count(), duration.count(), &sum)) {
            return duration > Duration::zero() ? TimePoint::max() : TimePoint::min();
        }
        return TimePoint(Duration(sum));
    }

    // `deadline - from`, held at the end of the range instead of overflowing; a deadline of
    // TimePoint::max() stays Duration::max() (never).
    static constexpr Duration remainingUntil(TimePoint from, TimePoint deadline) noexcept
    {
        Duration::rep difference = 0;
        if (deadline == TimePoint::max()
            || __builtin_sub_overflow(deadline.time_since_epoch().count(), from.time_since_epoch().count(),
                                      &difference)) {
            return deadline > from ? Duration::max() : Duration::min();
        }
        return Duration(difference);
    }
};

// Same as `clock.sleepFor(...)`; reads well at call sites: co_await sleepFor(m_clock, 250ms, token).
inline QCoro::Task<> sleepFor(Clock& clock, Clock::Duration duration, CancellationToken token)
{
    return clock.sleepFor(duration, std::move(token));
}

} // namespace cvl
