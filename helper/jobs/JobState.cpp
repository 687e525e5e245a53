#include "helper/jobs/JobState.h"

#include <array>
#include <cstddef>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

bool JobState::isFinished(JobStatus status)
{
    return status == JobStatus::completed || status == JobStatus::failed || status == JobStatus::cancelled;
}

bool JobState::allowed(JobStatus from, JobStatus to)
{
    if (from == to) {
        return true;
    }
    if (isFinished(from)) {
        return false; // an ended job never moves again
    }
    if (from == JobStatus::cancelling) {
        // A cancel is undone work or, when the engine stopped first or the undoing failed, a failure;
        // completed only for a set put in place before the cancel could be answered (a job settled
        // after the engine was lost past its commit point).
        return isFinished(to);
    }
    // Never back to the queue, and a plan is fetched only before the build.
    return to != JobStatus::queued && (to != JobStatus::fetching || from == JobStatus::queued);
}

bool JobState::moveTo(JobStatus next)
{
    if (!allowed(m_value, next)) {
        return false;
    }
    m_value = next;
    return true;
}

QString JobState::wireName(JobStatus status)
{
    // In the order of JobStatus.
    static constexpr std::array<const char16_t*, 7> words { u"queued", u"running", u"running", u"cancelling",
        u"completed", u"failed", u"cancelled" };
    return QString::fromUtf16(words.at(static_cast<size_t>(status)));
}

std::optional<JobStatus> JobState::fromWire(const QString& word)
{
    for (const JobStatus status : { JobStatus::queued, JobStatus::running, JobStatus::cancelling,
             JobStatus::completed, JobStatus::failed, JobStatus::cancelled }) {
        if (word == wireName(status)) {
            return status;
        }
    }
    return std::nullopt;
}

JobState JobState::restored(JobStatus status)
{
    JobState state;
    state.m_value = status;
    return state;
}

} // namespace cvl::helper
