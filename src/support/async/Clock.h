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
    // of zero or less returns at once. Main thread only.
    virtual QCoro::Task<> sleepFor(Duration duration, CancellationToken token) = 0;

    QCoro::Task<> sleepUntil(TimePoint deadline, CancellationToken token)
    {
        return sleepFor(deadline - now(), std::move(token));
    }
};

// Same as `clock.sleepFor(...)`; reads well at call sites: co_await sleepFor(m_clock, 250ms, token).
inline QCoro::Task<> sleepFor(Clock& clock, Clock::Duration duration, CancellationToken token)
{
    return clock.sleepFor(duration, std::move(token));
}

} // namespace cvl
