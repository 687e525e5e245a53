#pragma once

// Following an accepted job to its end. Three children run side by side: the job's event stream,
// a watchdog that fails a job still running after 45 minutes, and a status reconciliation that
// asks the engine once a second and makes up the events the stream missed; the first to end stops
// the others, and a job the stream left running is failed as "event_stream_closed".
//
// It owns which job is followed: the job identifier, the job epoch it gave the job when it was
// accepted and the engine epoch (helper launch) that accepted it. Every event, watchdog firing and
// status answer carries the three values it was started for and is dropped, with a log line that
// begins "Dropped ", once they no longer match.

#include "generation/AcceptedJobContext.h"

#include "protocol/EngineJobEvent.h"
#include "protocol/EngineJobSummary.h"
#include "protocol/GenerationJob.h"

#include "support/async/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CorvaluneAppState;
class TypedEngineClienting;

namespace cvl {
class Clock;
}

class JobFollower : public QObject {
public:
    // Where a job event comes from. The status reconciliation repeats its duplicate warning only
    // once per job and sequence, or the 200-line log would fill with it. A status snapshot (a
    // progress event the reconciliation made up from the status word alone) is applied without
    // its sequence: taking one would make the engine's own next event look stale.
    enum class EventOrigin { stream, reconciliation, statusSnapshot };

    // What the view model does around the followed job's events.
    struct Hooks {
        // Offered every failed event of the followed job before it is applied; true when it was
        // taken over (a custom template's questions parked the generation, another program holds
        // the engine's port, or the lost helper is being recovered), and the failure is then not
        // applied.
        std::function<bool(const EngineStructuredErrorPayload& failure, const QString& jobID)> takeOverFailure;
        // Told every event the app state applied, before a terminal one ends the following.
        std::function<void(const EngineJobEvent& event)> applied;
        // Ends the attempt's folder access: after a terminal event, a time-out, a closed stream.
        std::function<void()> releaseGenerationAccess;
    };

    struct Settings {
        std::shared_ptr<TypedEngineClienting> client;
        // Monotonic time for the watchdog and the reconciliation.
        cvl::Clock* clock = nullptr;
        std::chrono::milliseconds statusReconciliationInterval { std::chrono::seconds(1) };
        // The failure message keeps its fixed "45 minutes" whatever this is.
        std::chrono::milliseconds watchdogDuration { std::chrono::seconds(2700) };
        // Wall time for log lines and made-up events.
        std::function<QDateTime()> now;
        // A built project found on disk for a job whose status says completed.
        std::function<std::optional<QString>(const EngineJobSummary&, const GenerationJob&)> findGeneratedProjectPath;
    };

    JobFollower(CorvaluneAppState& appState, Settings settings, Hooks hooks);
    ~JobFollower() override;

    // ---- Which job is followed ----
    [[nodiscard]] const std::optional<AcceptedJobContext>& activeJob() const { return m_activeJob; }
    [[nodiscard]] std::optional<qint64> cancelRequestedJobEpoch() const { return m_cancelRequestedJobEpoch; }
    // The job epoch of the newest accepted job; 0 before the first.
    [[nodiscard]] qint64 newestJobEpoch() const { return m_newestJobEpoch; }
    // Takes `jobID`, accepted by the helper launch `engineEpoch`, as the followed job under a new
    // job epoch, with no cancel request. Its events are followed once `follow` is called.
    AcceptedJobContext accept(const QString& jobID, qint64 engineEpoch);
    // Follows `job` until it ends, replacing any earlier following. Returns at once.
    void follow(const AcceptedJobContext& job);
    // No job is followed any more: what is still under way for it finds so and does nothing.
    void forgetJob();
    // Forgets the job and stops its following at once.
    void stopFollowing();
    // Marks that the user asked to cancel the followed job and returns it; none when no job is
    // followed or a cancel was already asked for it. Until withdrawn, its progress and log
    // events are dropped and the watchdog leaves it alone.
    std::optional<AcceptedJobContext> requestCancel();
    void withdrawCancelRequest(qint64 jobEpoch);

    // ---- What reaches the followed job ----
    void handleJobEvent(const EngineJobEvent& event, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch,
        EventOrigin origin = EventOrigin::stream);
    void handleGenerationTimeout(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    void handleEventStreamClosed(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    // One reconciliation pass: the engine's status for the job, applied as an event.
    QCoro::Task<> reconcileJobStatus(QString jobID, qint64 jobEpoch, qint64 engineEpoch);
    void applyStatusSummary(const EngineJobSummary& summary, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    [[nodiscard]] std::optional<EngineJobEvent> makeReconciliationEvent(
        const EngineJobSummary& summary, const GenerationJob& currentJob) const;

private:
    struct ReconciliationEvent {
        EngineJobEvent event;
        bool isStatusSnapshot = false;
    };

    QCoro::Task<> followJob(QString jobID, qint64 jobEpoch, qint64 engineEpoch, cvl::CancellationToken token);
    [[nodiscard]] bool isFollowedJobStillRunning(qint64 jobEpoch) const;
    void failFollowedJob(
        const QString& code, const QString& message, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    void appendWarningLog(const QString& message);
    [[nodiscard]] std::optional<ReconciliationEvent> reconciliationEvent(
        const EngineJobSummary& summary, const GenerationJob& currentJob) const;
    [[nodiscard]] std::optional<EngineJobEvent> makeSyntheticCompletion(const EngineJobSummary& summary,
        const GenerationJob& currentJob, qint64 nextSequence, const QDateTime& snapshotTime) const;

    CorvaluneAppState& m_appState;
    Settings m_settings;
    Hooks m_hooks;
    std::optional<AcceptedJobContext> m_activeJob;
    std::optional<qint64> m_cancelRequestedJobEpoch;
    qint64 m_newestJobEpoch = 0;
    std::unique_ptr<cvl::CancellationSource> m_followTask;
};
