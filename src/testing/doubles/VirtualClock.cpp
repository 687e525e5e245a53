#include "testing/doubles/VirtualClock.h"

#include "support/async/detail/WakeSignal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <map>
#include <utility>

namespace cvl {

namespace {

// Auto-advance waits for this many consecutive passes through the event queue without any sleep
// beginning or ending before it moves time. Each pass re-posts itself behind everything queued so
// far, so chains of posted work get to run (and start their own sleeps) first.
constexpr int kQuietPassesBeforeJump = 3;

struct Sleep
{
    detail::WakeSignal wake;
    bool elapsed = false;
};

} // namespace

struct VirtualClock::Impl : std::enable_shared_from_this<VirtualClock::Impl>
{
    using Key = std::pair<TimePoint, quint64>;

    TimePoint now;
    std::map<Key, std::shared_ptr<Sleep>> sleepers;
    quint64 nextOrder = 0;

    bool autoAdvance = false;
    bool checkPosted = false;
    quint64 activity = 0;
    quint64 activitySeen = 0;
    int quietPasses = 0;

    Key add(TimePoint deadline, std::shared_ptr<Sleep> sleep)
    {
        const Key key{deadline, nextOrder++};
        sleepers.emplace(key, std::move(sleep));
        noteActivity();
        return key;
    }

    void remove(const Key& key)
    {
        if (sleepers.erase(key) > 0) {
            noteActivity();
        }
    }

    // Sleeps whose deadline is TimePoint::max() never fall due; they end only by cancellation.
    bool hasDueableSleeper() const { return !sleepers.empty() && sleepers.begin()->first.first != TimePoint::max(); }

    void advanceTo(TimePoint target)
    {
        // A woken sleeper may destroy the clock; the state stays alive until this loop is done.
        const auto self = shared_from_this();
        while (hasDueableSleeper() && sleepers.begin()->first.first <= target) {
            auto node = sleepers.extract(sleepers.begin());
            now = std::max(now, node.key().first);
            noteActivity();
            node.mapped()->elapsed = true;
            node.mapped()->wake.wake();
        }
        now = std::max(now, target);
    }

    void noteActivity()
    {
        ++activity;
        scheduleCheck();
    }

    void scheduleCheck()
    {
        if (!autoAdvance || checkPosted || !hasDueableSleeper() || QCoreApplication::instance() == nullptr) {
            return;
        }
        checkPosted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (auto impl = weak.lock()) {
                    impl->check();
                }
            },
            Qt::QueuedConnection);
    }

    void check()
    {
        checkPosted = false;
        if (!autoAdvance || !hasDueableSleeper()) {
            return;
        }
        if (activity != activitySeen) {
            activitySeen = activity;
            quietPasses = 0;
        } else if (++quietPasses >= kQuietPassesBeforeJump) {
            quietPasses = 0;
            advanceTo(sleepers.begin()->first.first);
        }
        scheduleCheck();
    }
};

VirtualClock::VirtualClock(TimePoint start)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->now = start;
}

VirtualClock::~VirtualClock()
{
    m_impl->autoAdvance = false;
    // The sleepers find the clock gone and end with CancellationError.
    for (auto& [key, sleep] : m_impl->sleepers) {
        detail::WakeSignal::post(std::shared_ptr<detail::WakeSignal>(sleep, &sleep->wake));
    }
    m_impl->sleepers.clear();
}

VirtualClock::TimePoint VirtualClock::now() const
{
    return m_impl->now;
}

QCoro::Task<> VirtualClock::sleepFor(Duration duration, CancellationToken token)
{
    token.throwIfCancelled();
    if (duration <= Duration::zero()) {
        co_return;
    }
    auto sleep = std::make_shared<Sleep>();
    const std::weak_ptr<Impl> weakImpl = m_impl;
    const auto key = m_impl->add(deadlineAfter(m_impl->now, duration), sleep);
    {
        const auto registration = token.onCancel(
            [weakWake = std::weak_ptr<detail::WakeSignal>(
                 std::shared_ptr<detail::WakeSignal>(sleep, &sleep->wake))] {
                detail::WakeSignal::post(weakWake);
            });
        co_await sleep->wake;
    }
    // From here on the clock may be gone: only the weak handle is used.
    if (auto impl = weakImpl.lock()) {
        impl->remove(key);
    }
    token.throwIfCancelled();
    if (!sleep->elapsed) {
        throw CancellationError();
    }
}

void VirtualClock::advance(Duration duration)
{
    m_impl->advanceTo(deadlineAfter(m_impl->now, std::max(duration, Duration::zero())));
}

void VirtualClock::setAutoAdvance(bool enabled)
{
    m_impl->autoAdvance = enabled;
    m_impl->scheduleCheck();
}

bool VirtualClock::autoAdvance() const
{
    return m_impl->autoAdvance;
}

std::size_t VirtualClock::pendingSleepers() const
{
    return m_impl->sleepers.size();
}

std::optional<VirtualClock::TimePoint> VirtualClock::nextDeadline() const
{
    if (!m_impl->hasDueableSleeper()) {
        return std::nullopt;
    }
    return m_impl->sleepers.begin()->first.first;
}

} // namespace cvl
