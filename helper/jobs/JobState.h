#pragma once

// A job's state and the moves its lifecycle allows: queued, then fetching its plan (a job whose
// request names one), running, cancelling once a cancel was taken, and one of completed, failed or
// cancelled, after which it never moves again. The protocol's "status" names each in its own word;
// a job fetching its plan says "running" there, as it always has.

#include <QString>

#include <optional>

namespace cvl::helper {

enum class JobStatus { queued, fetching, running, cancelling, completed, failed, cancelled };

class JobState {
public:
    [[nodiscard]] JobStatus value() const { return m_value; }
    [[nodiscard]] bool finished() const { return isFinished(m_value); }
    // The protocol's word for the state.
    [[nodiscard]] QString wireName() const { return wireName(m_value); }

    // Moves to `next` when the lifecycle allows it from here (staying put always does); false, and no
    // change, otherwise.
    bool moveTo(JobStatus next);

    [[nodiscard]] static bool allowed(JobStatus from, JobStatus to);
    [[nodiscard]] static bool isFinished(JobStatus status);
    [[nodiscard]] static QString wireName(JobStatus status);
    // The state a protocol word names; none for a word that names none. "running" is running: a job
    // written down has its plan.
    [[nodiscard]] static std::optional<JobStatus> fromWire(const QString& word);
    // A job's state read back from what the engine wrote down before (not a move: where it was).
    [[nodiscard]] static JobState restored(JobStatus status);

private:
    JobStatus m_value = JobStatus::queued;
};

} // namespace cvl::helper
