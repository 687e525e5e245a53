/*
 * One mutex guards the waiting samples, the expected count and the two end flags; append and
 * finish wake a listener blocked in take. Samples pile up in one vector that take empties whole,
 * so a slower listener gets larger batches. The reader must call finish, or take waits forever
 * once the samples run out.
 */
#include "helper/guide/GuideSampleFeed.h"

#include <algorithm>
#include <utility>

namespace cvl::helper {

GuideSampleFeed::GuideSampleFeed(std::vector<int16_t> samples)
    : m_waiting(std::move(samples))
    , m_finished(true)
{
}

// Has to come before the first take, which otherwise adopts the waiting vector with whatever
// capacity it has.
void GuideSampleFeed::expect(size_t count)
{
    const std::lock_guard guard(m_lock);
    m_expected = count;
}

void GuideSampleFeed::append(const int16_t* samples, size_t count)
{
    if (count == 0) {
        return;
    }
    {
        const std::lock_guard guard(m_lock);
        m_waiting.insert(m_waiting.end(), samples, samples + count);
    }
    m_arrived.notify_one();
}

void GuideSampleFeed::finish(bool failed)
{
    {
        const std::lock_guard guard(m_lock);
        m_finished = true;
        m_failed = failed;
    }
    m_arrived.notify_one();
}

bool GuideSampleFeed::take(std::vector<int16_t>& into, std::vector<int16_t>& outgrown)
{
    std::unique_lock guard(m_lock);
    m_arrived.wait(guard, [this] { return !m_waiting.empty() || m_finished; });
    // Empty here means finished: samples still waiting at the end, even after a failure, are
    // delivered before the first false.
    if (m_waiting.empty()) {
        return false;
    }
    // A guide handed over whole is moved, not copied.
    if (into.empty() && m_expected == 0) {
        into.swap(m_waiting);
        m_waiting.clear();
        return true;
    }
    const size_t needed = into.size() + m_waiting.size();
    if (needed > into.capacity()) {
        std::vector<int16_t> larger;
        // With 1000 expected, a capacity of 1000, 900 held and 200 arriving, 1100 do not fit and
        // room for 2000 is reserved.
        larger.reserve(std::max({ needed, m_expected, 2 * into.capacity() }));
        larger.assign(into.begin(), into.end());
        // Moved, the old buffer stays where it is.
        outgrown = std::exchange(into, std::move(larger));
    }
    into.insert(into.end(), m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    return true;
}

bool GuideSampleFeed::drained() const
{
    const std::lock_guard guard(m_lock);
    return m_finished && m_waiting.empty();
}

bool GuideSampleFeed::failed() const
{
    const std::lock_guard guard(m_lock);
    return m_failed;
}

} // namespace cvl::helper
