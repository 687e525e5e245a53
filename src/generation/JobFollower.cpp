/*
 * Turns what the engine streams, what its status answers say and what the follower itself
 * concludes into job events, and passes them through handleJobEvent, which checks them against the
 * active job before the app state sees them. accept must come before follow, since events of a job
 * that is not the active one are dropped. The shared state is the active job with its epochs and
 * the cancel mark; once the job is cleared, late work for it finds no match and changes nothing.
 */
#include "generation/JobFollower.h"

#include "generation/GenerationLog.h"

#include "engine/client/EngineClientInterfaces.h"
#include "state/CorvaluneAppState.h"

#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/FirstToFinish.h"
#include "support/async/PostTask.h"

#include "support/log/Logger.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger flowLog(u"GenerationFlow"_s);

// The sequence as log lines name it: "log" for a log line, "missing" for a failure without one.
QString sequenceLabel(const EngineJobEvent& event)
{
    if (event.kind() == EngineJobEvent::Kind::log) {
        return u"log"_s;
    }
    const auto sequence = event.sequence();
    return sequence ? QString::number(*sequence) : u"missing"_s;
}

bool isTerminal(GenerationJob::Status status)
{
    return status == GenerationJob::Status::completed || status == GenerationJob::Status::failed
        || status == GenerationJob::Status::cancelled;
}

// A blank path counts as none, so a chain of fallbacks goes on to its next source: " /a/b.als "
// gives "/a/b.als", while "   " gives none.
std::optional<QString> trimmedPath(const std::optional<QString>& path)
{
    if (!path) {
        return std::nullopt;
    }
    QString trimmed = path->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

EngineJobEvent failedFromEnvelope(const EngineStreamEventEnvelope& envelope)
{
    return EngineJobEvent::failed(EngineStructuredErrorPayload::fromStreamEvent(envelope, envelope.type));
}

} // namespace

JobFollower::JobFollower(CorvaluneAppState& appState, Settings settings, Hooks hooks)
    : m_appState(appState)
    , m_settings(std::move(settings))
    , m_hooks(std::move(hooks))
{
}

// A run may still be suspended when the follower goes. The cancel asks its children to end, and
// the QPointer held by the coroutines keeps them from using the destroyed object.
JobFollower::~JobFollower()
{
    if (m_followTask) {
        m_followTask->cancel();
    }
}

void JobFollower::appendWarningLog(const QString& message)
{
    appendGenerationLog(m_appState, m_settings.now(), EngineLogSource::system, EngineLogLevel::warning, message);
}

AcceptedJobContext JobFollower::accept(const QString& jobID, qint64 engineEpoch)
{
    // The counter only grows, so a job accepted again under the same identifier still gets a new
    // epoch: after 1 comes 2, and events started for 1 no longer match.
    ++m_newestJobEpoch;
    m_activeJob = AcceptedJobContext { jobID, m_newestJobEpoch, engineEpoch };
    m_cancelRequestedJobEpoch.reset();
    return *m_activeJob;
}

void JobFollower::follow(const AcceptedJobContext& job)
{
    // The earlier run ends on its cancelled token without failing its job, since followJob checks
    // the token before it treats the end as a closed stream.
    if (m_followTask) {
        m_followTask->cancel();
    }
    m_followTask = std::make_unique<cvl::CancellationSource>();
    auto run = [this, job, token = m_followTask->token()]() -> QCoro::Task<> {
        return followJob(job.jobID, job.jobEpoch, job.engineEpoch, token);
    };
    cvl::postTask(this, std::move(run));
}

// Does not cancel the run: the reconciliation child notices the missing job when it next wakes and
// ends the group, and the closing steps of followJob then find no match.
void JobFollower::forgetJob()
{
    m_activeJob.reset();
    m_cancelRequestedJobEpoch.reset();
}

void JobFollower::stopFollowing()
{
    if (m_followTask) {
        m_followTask->cancel();
        m_followTask.reset();
    }
    forgetJob();
}

std::optional<AcceptedJobContext> JobFollower::requestCancel()
{
    if (!m_activeJob || m_cancelRequestedJobEpoch == m_activeJob->jobEpoch) {
        return std::nullopt;
    }
    m_cancelRequestedJobEpoch = m_activeJob->jobEpoch;
    return m_activeJob;
}

void JobFollower::withdrawCancelRequest(qint64 jobEpoch)
{
    // A withdrawal that comes late for job epoch 3 must not clear the mark set for epoch 4.
    if (m_cancelRequestedJobEpoch == jobEpoch) {
        m_cancelRequestedJobEpoch.reset();
    }
}

bool JobFollower::isFollowedJobStillRunning(qint64 jobEpoch) const
{
    if (!m_activeJob || m_activeJob->jobEpoch != jobEpoch) {
        return false;
    }
    const auto& job = m_appState.currentJob();
    return job && !isTerminal(job->status);
}

QCoro::Task<> JobFollower::followJob(QString jobID, qint64 jobEpoch, qint64 engineEpoch, cvl::CancellationToken token)
{
    // The follower may be destroyed during any co_await, so self is checked before members are
    // used again. The clock and the durations are copied out so that the children need no member
    // for them.
    QPointer<JobFollower> self(this);
    cvl::Clock* clock = m_settings.clock;
    const auto watchdogDuration = m_settings.watchdogDuration;
    const auto interval = m_settings.statusReconciliationInterval;
    // Lives in this coroutine's frame and is used by reference in the stream child, so it has to
    // outlive that child.
    cvl::AsyncChannel<EngineJobEvent> events = m_settings.client->jobEvents(jobID);

    auto streamChild
        = [self, &events, jobID, jobEpoch, engineEpoch](cvl::CancellationToken childToken) -> QCoro::Task<> {
        while (self) {
            std::optional<EngineJobEvent> event;
            try {
                event = co_await events.next(childToken);
            } catch (const cvl::CancellationError&) {
                co_return;
            }
            if (!event || childToken.isCancelled() || !self) {
                co_return;
            }
            self->handleJobEvent(*event, jobID, jobEpoch, engineEpoch);
        }
    };
    // A single sleep counted from the start of the following: progress does not extend it, and
    // calling follow again starts a full duration anew.
    auto watchdogChild = [self, clock, watchdogDuration, jobID, jobEpoch, engineEpoch](
                             cvl::CancellationToken childToken) -> QCoro::Task<> {
        try {
            co_await clock->sleepFor(watchdogDuration, childToken);
        } catch (const cvl::CancellationError&) {
            co_return;
        }
        if (childToken.isCancelled() || !self) {
            co_return;
        }
        self->handleGenerationTimeout(jobID, jobEpoch, engineEpoch);
    };
    // Sleeps first and waits for each answer before sleeping again, so the passes of one run do
    // not overlap; at the default interval the first request goes out after one second.
    auto reconciliationChild
        = [self, clock, interval, jobID, jobEpoch, engineEpoch](cvl::CancellationToken childToken) -> QCoro::Task<> {
        while (self && !childToken.isCancelled()) {
            try {
                co_await clock->sleepFor(interval, childToken);
            } catch (const cvl::CancellationError&) {
                co_return;
            }
            // Returning here also ends the stream and the watchdog, which is how a run closes once
            // the job has finished or been forgotten.
            if (childToken.isCancelled() || !self || !self->isFollowedJobStillRunning(jobEpoch)) {
                co_return;
            }
            co_await self->reconcileJobStatus(jobID, jobEpoch, engineEpoch);
        }
    };

    try {
        co_await cvl::firstToFinish(
            token, std::move(streamChild), std::move(watchdogChild), std::move(reconciliationChild));
    } catch (const cvl::CancellationError&) {
        co_return;
    } catch (...) {
        // The children report nothing; whatever escapes one only ends the group.
    }
    // A cancelled run was stopped or replaced; going on could fail a job that a newer run is
    // following.
    if (!self || token.isCancelled()) {
        co_return;
    }
    // The stream may close before it has brought a terminal event. This pass can still get the end
    // from the engine; once that is applied the job is forgotten and handleEventStreamClosed finds
    // no match.
    co_await reconcileJobStatus(jobID, jobEpoch, engineEpoch);
    if (!self) {
        co_return;
    }
    handleEventStreamClosed(jobID, jobEpoch, engineEpoch);
}

QCoro::Task<> JobFollower::reconcileJobStatus(QString jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    QPointer<JobFollower> self(this);
    const std::shared_ptr<TypedEngineClienting> client = m_settings.client;
    if (!client) {
        co_return;
    }
    std::optional<EngineStatusResponse> status;
    try {
        status = co_await client->fetchStatus();
    } catch (...) {
        // A status that cannot be had now is asked for again on the next pass.
        co_return;
    }
    if (!self) {
        co_return;
    }
    for (const EngineJobSummary& summary : status->jobs) {
        if (summary.jobID == jobID) {
            applyStatusSummary(summary, jobID, jobEpoch, engineEpoch);
            co_return;
        }
    }
}

void JobFollower::failFollowedJob(
    const QString& code, const QString& message, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    // Goes through handleJobEvent so that the failure can be taken over like one from the engine.
    // It has no sequence, which the check there demands only of progress and completed events.
    handleJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload { code, message, std::nullopt,
                       EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, {}), std::nullopt,
                       jobID, std::nullopt, m_settings.now(), std::nullopt, std::nullopt }),
        jobID, jobEpoch, engineEpoch);
}

void JobFollower::handleGenerationTimeout(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    if (!m_activeJob || m_activeJob->jobEpoch != jobEpoch || m_cancelRequestedJobEpoch == jobEpoch) {
        return;
    }
    const auto& job = m_appState.currentJob();
    if (!job || isTerminal(job->status)) {
        return;
    }
    failFollowedJob(u"stream_timeout"_s, u"Generation timed out after 45 minutes with no completion event."_s, jobID,
        jobEpoch, engineEpoch);
    // handleJobEvent releases the access itself when the failure is applied, so the hook can run
    // twice for one time-out; this call covers a failure that was taken over or not applied.
    m_hooks.releaseGenerationAccess();
}

void JobFollower::handleEventStreamClosed(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    if (!m_activeJob || m_activeJob->jobEpoch != jobEpoch) {
        return;
    }
    // Comes before the status check, so that a job already finished gives up its access as well.
    m_hooks.releaseGenerationAccess();
    const auto& job = m_appState.currentJob();
    if (!job || isTerminal(job->status)) {
        return;
    }
    failFollowedJob(u"event_stream_closed"_s, u"Lost the engine event stream before generation completed."_s, jobID,
        jobEpoch, engineEpoch);
}

void JobFollower::handleJobEvent(
    const EngineJobEvent& event, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch, EventOrigin origin)
{
    if (!m_activeJob || *m_activeJob != AcceptedJobContext { jobID, jobEpoch, engineEpoch }) {
        appendWarningLog(u"Dropped stale job event for epoch %1."_s.arg(jobEpoch));
        return;
    }
    const EngineJobEvent filled = event.withJobID(jobID);
    const QString eventJobID = filled.jobID().value_or(QString());
    if (eventJobID != jobID) {
        appendWarningLog(u"Dropped SSE event for unexpected job %1; active job is %2."_s.arg(eventJobID, jobID));
        return;
    }
    const auto kind = filled.kind();
    if ((kind == EngineJobEvent::Kind::progress || kind == EngineJobEvent::Kind::completed) && !filled.sequence()) {
        appendWarningLog(u"Dropped SSE event for %1 without a sequence."_s.arg(jobID));
        return;
    }
    // Completed and failed events still pass after a cancel request, since one of them has to end
    // the job.
    if (m_cancelRequestedJobEpoch == jobEpoch
        && (kind == EngineJobEvent::Kind::progress || kind == EngineJobEvent::Kind::log)) {
        appendWarningLog(u"Dropped nonterminal SSE event for %1 after local cancel request."_s.arg(jobID));
        return;
    }
    // Asked before the event is applied, because an applied failure ends the job. When the hook
    // takes it over, this method neither forgets the job nor releases the access.
    if (const EngineStructuredErrorPayload* failure = filled.failure()) {
        if (m_hooks.takeOverFailure(*failure, jobID)) {
            return;
        }
    }
    if (origin == EventOrigin::statusSnapshot) {
        const auto& job = m_appState.currentJob();
        const EngineProgressPayload* snapshot = filled.progressPayload();
        if (!job || !snapshot || job->jobID != jobID) {
            return;
        }
        if (job->status == GenerationJob::Status::running && job->progress.lastEventType == snapshot->eventType
            && job->progress.label == snapshot->label) {
            return; // nothing new to show; repeating it every second would only fill the log
        }
        EngineProgressPayload unsequenced = *snapshot;
        // The sequence was needed only to pass the check above. With 7 as the last one applied the
        // snapshot holds 8, and keeping it would make the engine's own event 8 look like a
        // duplicate.
        unsequenced.sequence.reset();
        m_appState.applyJobEvent(EngineJobEvent::progress(std::move(unsequenced)));
        return;
    }
    if (!m_appState.applyJobEvent(filled)) {
        // The status check every second repeats the engine's last event, which the stream has
        // normally brought already: that is nothing new, and a warning for each would fill the log.
        if (origin == EventOrigin::reconciliation) {
            return;
        }
        const QString label = sequenceLabel(filled);
        appendWarningLog(u"Dropped stale or duplicate SSE event for %1 at sequence %2."_s.arg(jobID, label));
        return;
    }
    m_hooks.applied(filled);
    if (kind == EngineJobEvent::Kind::completed || kind == EngineJobEvent::Kind::failed) {
        forgetJob();
        m_hooks.releaseGenerationAccess();
    }
}

void JobFollower::applyStatusSummary(
    const EngineJobSummary& summary, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    // The status request was awaited, so the job may have ended or been replaced before the answer
    // came.
    if (!m_activeJob || *m_activeJob != AcceptedJobContext { jobID, jobEpoch, engineEpoch }) {
        return;
    }
    const auto& currentJob = m_appState.currentJob();
    if (!currentJob || currentJob->jobID != jobID) {
        appendWarningLog(u"Dropped status reconciliation for %1 while active job is %2."_s.arg(
            summary.jobID, currentJob ? currentJob->jobID : u"<none>"_s));
        return;
    }
    if (isTerminal(currentJob->status)) {
        return;
    }
    if (auto made = reconciliationEvent(summary, *currentJob)) {
        handleJobEvent(made->event, jobID, jobEpoch, engineEpoch,
            made->isStatusSnapshot ? EventOrigin::statusSnapshot : EventOrigin::reconciliation);
    }
}

std::optional<EngineJobEvent> JobFollower::makeReconciliationEvent(
    const EngineJobSummary& summary, const GenerationJob& currentJob) const
{
    auto made = reconciliationEvent(summary, currentJob);
    return made ? std::optional(std::move(made->event)) : std::nullopt;
}

// The engine's last event is preferred to the status word because it has its own sequence, message
// and data, and by that sequence a repeat of what the stream brought can be recognised. The status
// word decides when there is no last event, or when the status is terminal and that event is not.
std::optional<JobFollower::ReconciliationEvent> JobFollower::reconciliationEvent(
    const EngineJobSummary& summary, const GenerationJob& currentJob) const
{
    const QString status = summary.status.toLower();
    const bool terminalStatus = status == u"completed"_s || status == u"failed"_s || status == u"cancelled"_s;
    // For events made up without a sequence of their own: after 7 it gives 8, and with none
    // applied yet it gives 1, so the event ranks as newer.
    const qint64 nextSequence = currentJob.lastSequence.value_or(0) + 1;
    const QDateTime snapshotTime = summary.updatedAt.value_or(m_settings.now());

    if (summary.lastEvent) {
        const EngineStreamEventEnvelope& last = *summary.lastEvent;
        const QString type = last.type.toLower();
        const QString state = last.state.value_or(QString()).toLower();
        if (type == u"job.completed"_s) {
            return ReconciliationEvent { EngineJobEvent::completed(EngineCompletionPayload::fromStreamEvent(last)) };
        }
        if (last.state && (state == u"failed"_s || state == u"cancelled"_s)) {
            return ReconciliationEvent { failedFromEnvelope(last) };
        }
        // Matches the words anywhere in the type and before the status is looked at, so such an
        // event becomes a failure even while the status still says running.
        if (type.contains(u"failed"_s) || type.contains(u"error"_s) || type.contains(u"cancelled"_s)) {
            return ReconciliationEvent { failedFromEnvelope(last) };
        }
        // With a terminal status, a last event such as job.log must not be shown as progress; the
        // status word below ends the job instead.
        if (!terminalStatus) {
            // Despite its event type this is not marked as a status snapshot, so handleJobEvent
            // applies it with the log event's own sequence.
            if (type == u"job.log"_s) {
                return ReconciliationEvent { EngineJobEvent::progress(
                    EngineProgressPayload { last.jobID, u"job.status_snapshot"_s, summary.status, last.message,
                        std::nullopt, std::nullopt, last.sequence, last.data, last.timestamp }) };
            }
            return ReconciliationEvent { EngineJobEvent::progress(EngineProgressPayload { last.jobID, last.type,
                last.state, last.message, std::nullopt, std::nullopt, last.sequence, last.data, last.timestamp }) };
        }
    }

    // Without a path no event is made and the next pass tries again; if that happens on the last
    // pass of followJob, handleEventStreamClosed fails the job.
    if (status == u"completed"_s) {
        auto completion = makeSyntheticCompletion(summary, currentJob, nextSequence, snapshotTime);
        return completion ? std::optional(ReconciliationEvent { std::move(*completion) }) : std::nullopt;
    }
    if (status == u"failed"_s || status == u"cancelled"_s) {
        const QString code = u"job."_s + status;
        const QString message = summary.status == u"cancelled"_s ? u"Generation cancelled."_s : u"Generation failed."_s;
        return ReconciliationEvent { EngineJobEvent::failed(EngineStructuredErrorPayload { code, message,
            summary.status, EngineStructuredErrorPayload::normalizedDetails(code, message, summary.status, {}),
            summary.exitCode, summary.jobID, nextSequence, snapshotTime, std::nullopt, std::nullopt }) };
    }
    // The mark sends this through the snapshot branch of handleJobEvent. It still needs a
    // sequence, since progress without one is dropped before that branch.
    if (status == u"queued"_s || status == u"running"_s || status == u"cancelling"_s) {
        return ReconciliationEvent {
            EngineJobEvent::progress(EngineProgressPayload { summary.jobID, u"job."_s + status, summary.status,
                summary.status == u"queued"_s ? u"Job queued."_s : u"Generating Ableton project."_s, std::nullopt,
                std::nullopt, nextSequence, EngineEventData {}, snapshotTime }),
            true
        };
    }
    return std::nullopt;
}

// The first source that is not blank wins: the engine's last event, then what the job already
// holds, then the path in its request, and a search for the project only when all of these are
// blank. With a blank outputALS and "/a/b.als" in data.outputPath, the latter is used.
std::optional<EngineJobEvent> JobFollower::makeSyntheticCompletion(const EngineJobSummary& summary,
    const GenerationJob& currentJob, qint64 nextSequence, const QDateTime& snapshotTime) const
{
    std::optional<QString> outputPath;
    if (summary.lastEvent) {
        const EngineEventData& data = summary.lastEvent->data;
        if (data.result) {
            outputPath = trimmedPath(data.result->outputALS);
        }
        if (!outputPath) {
            outputPath = trimmedPath(data.outputPath);
        }
    }
    if (!outputPath && currentJob.buildResult) {
        outputPath = trimmedPath(currentJob.buildResult->outputALS);
    }
    if (!outputPath) {
        outputPath = trimmedPath(currentJob.outputPath);
    }
    if (!outputPath) {
        outputPath = trimmedPath(currentJob.requestPayload.outputPath);
    }
    if (!outputPath) {
        outputPath = trimmedPath(m_settings.findGeneratedProjectPath(summary, currentJob));
    }
    if (!outputPath) {
        flowLog.info(
            u"Deferring synthetic completion for job=%1 because no generated output path is hydrated yet."_s.arg(
                summary.jobID));
        return std::nullopt;
    }
    return EngineJobEvent::completed(EngineCompletionPayload {
        summary.jobID, u"Generation completed."_s, *outputPath, currentJob.buildResult, nextSequence, snapshotTime });
}
