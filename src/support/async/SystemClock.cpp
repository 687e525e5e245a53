#include "support/async/SystemClock.h"

#include "support/async/detail/AsyncLog.h"
#include "support/async/detail/WakeSignal.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>
#include <optional>
#include <sys/timerfd.h>
#include <unistd.h>

namespace cvl {

namespace {

Clock::Duration boottimeNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::seconds(ts.tv_sec)
                                                       + std::chrono::nanoseconds(ts.tv_nsec));
}

// UndefinedBehaviorSanitizer checks the type of an object before a member call by reading its
// type data, and probes that memory through a pipe. The QTimer fallback below runs when no file
// descriptor is left, so there the probe fails and every such check reports a valid call; the
// fallback's functions are left out of that one check.
#define CVL_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))

// Calls `onExpired` once when CLOCK_BOOTTIME reaches the deadline. A QTimer would not do: its
// clock stops while the machine is suspended, so a sleep spanning a suspend would end late by the
// length of the suspend. A timerfd on CLOCK_BOOTTIME fires right after resume instead.
class BoottimeAlarm
{
public:
    BoottimeAlarm(Clock::TimePoint deadline, std::function<void()> onExpired)
        : m_deadline(deadline)
        , m_onExpired(std::move(onExpired))
    {
        m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd >= 0 && armTimerFd()) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                             [this] { onTimerFd(); });
            return;
        }
        // Out of descriptors or an old kernel: keep sleeping correctly while awake at least.
        qCWarning(detail::lcAsync, "boot-time timer unavailable (%s); falling back to QTimer",
                  std::strerror(errno));
        closeFd();
        startFallback();
    }

    ~BoottimeAlarm()
    {
        m_notifier.reset();
        closeFd();
    }

    BoottimeAlarm(const BoottimeAlarm&) = delete;
    BoottimeAlarm& operator=(const BoottimeAlarm&) = delete;

private:
    bool armTimerFd()
    {
        const auto sinceOrigin = m_deadline.time_since_epoch();
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(
            std::chrono::duration_cast<std::chrono::seconds>(sinceOrigin).count());
        spec.it_value.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(sinceOrigin % std::chrono::seconds(1))
                .count());
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) {
            spec.it_value.tv_nsec = 1; // an all-zero value would disarm the timer
        }
        return ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0;
    }

    void onTimerFd()
    {
        quint64 expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN) {
            return; // spurious wake-up, nothing expired yet
        }
        m_notifier->setEnabled(false);
        fire();
    }

    CVL_NO_VPTR_CHECK void startFallback()
    {
        m_fallback = std::make_unique<QTimer>();
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_fallback.get(), &QTimer::timeout, m_fallback.get(), [this] { onFallback(); });
        onFallback();
    }

    CVL_NO_VPTR_CHECK void onFallback()
    {
        // QTimer takes its interval as an int of milliseconds (about 24.8 days); a longer wait is
        // made of steps, each ending in a fresh look at the clock.
        constexpr Clock::Duration longestStep = std::chrono::hours(24);
        const auto remaining = Clock::remainingUntil(Clock::TimePoint(boottimeNow()), m_deadline);
        if (remaining > Clock::Duration::zero()) {
            // The int overload: QTimer's chrono overload is an inline wrapper compiled with the
            // checks this function leaves out.
            m_fallback->start(static_cast<int>(std::min(remaining, longestStep).count()));
            return;
        }
        fire();
    }

    void fire()
    {
        if (auto callback = std::exchange(m_onExpired, {})) {
            callback();
        }
    }

    void closeFd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    Clock::TimePoint m_deadline;
    std::function<void()> m_onExpired;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
};

} // namespace

SystemClock::TimePoint SystemClock::now() const
{
    return TimePoint(boottimeNow());
}

QCoro::Task<> SystemClock::sleepFor(Duration duration, CancellationToken token)
{
    token.throwIfCancelled();
    if (duration <= Duration::zero()) {
        co_return;
    }
    auto wake = std::make_shared<detail::WakeSignal>();
    const std::weak_ptr<detail::WakeSignal> weakWake = wake;
    {
        // Both wake-ups go through the event queue, so neither the alarm nor the canceller ever
        // runs the sleeper's continuation inside its own call. A deadline past the clock's range
        // needs no alarm: only cancellation ends that sleep.
        const TimePoint deadline = deadlineAfter(now(), duration);
        std::optional<BoottimeAlarm> alarm;
        if (deadline != TimePoint::max()) {
            alarm.emplace(deadline, [weakWake] { detail::WakeSignal::post(weakWake); });
        }
        const auto registration = token.onCancel([weakWake] { detail::WakeSignal::post(weakWake); });
        co_await *wake;
    }
    token.throwIfCancelled();
}

} // namespace cvl
