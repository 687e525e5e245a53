// A clock for tests: its time moves only when the test says so, so a 45-minute wait takes no real
// time. Main thread only.
//
// - advance(d): moves time forward by d and wakes, in deadline order (ties in the order the sleeps
//   began), every sleep that falls due; each sleeper sees now() equal to its own deadline and runs,
//   inside advance(), up to its next suspension. Sleeps that begin during the advance and fall due
//   within it are woken too.
// - auto-advance: whenever sleeps are pending and the event queue has settled (everything posted so
//   far, and what that posted in turn, has run), time jumps straight to the earliest deadline.
//   It does not wait for worker threads or real timers; a test that mixes those with virtual sleeps
//   should advance by hand.
//
// A sleep whose deadline lies past the clock's range (Duration::max()) never falls due: no advance
// wakes it and auto-advance does not jump towards it; it ends only by cancellation.
//
// Destroying the clock ends its pending sleeps with CancellationError.
#pragma once

#include "support/async/Clock.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace cvl {

class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(TimePoint start = TimePoint{});
    ~VirtualClock() override;

    TimePoint now() const override;
    QCoro::Task<> sleepFor(Duration duration, CancellationToken token) override;

    void advance(Duration duration);
    void setAutoAdvance(bool enabled);
    bool autoAdvance() const;

    std::size_t pendingSleepers() const;            // those without a deadline included
    std::optional<TimePoint> nextDeadline() const;  // the earliest one that can fall due

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace cvl
