// The production clock. Its time keeps counting while the machine is suspended (CLOCK_BOOTTIME),
// and so do its sleeps: a sleep whose deadline passes during a suspend ends right after resume
// instead of waiting out its remaining time again.
#pragma once

#include "support/async/Clock.h"

namespace cvl {

class SystemClock final : public Clock
{
public:
    SystemClock() = default;

    TimePoint now() const override;
    // The pending sleeps do not depend on the clock object; it may be destroyed before they end.
    QCoro::Task<> sleepFor(Duration duration, CancellationToken token) override;
};

} // namespace cvl
