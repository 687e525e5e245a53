// The current generation job of CorvaluneAppState, and what it writes through the engine part.

#include "state/CorvaluneAppState.h"

#include "services/HistoryStore.h"
#include "services/L10n.h"

using namespace Qt::StringLiterals;

namespace {

// A job in another state takes no more log lines, engine failures or cancellation events.
bool isActive(const GenerationJob& job)
{
    return job.status == GenerationJob::Status::queued || job.status == GenerationJob::Status::running;
}

EngineLogEntry logEntry(const QDateTime& timestamp, std::optional<QString> jobID, EngineLogSource source,
    EngineLogLevel level, QString message)
{
    return EngineLogEntry { QUuid::createUuid(), timestamp, std::move(jobID), source, level, std::move(message) };
}

using Lifecycle = EngineStatus::EngineLifecycleState;

} // namespace

// ---- The engine part's hooks ----

bool CorvaluneAppState::isJobActive() const
{
    return m_currentJob && isActive(*m_currentJob);
}

void CorvaluneAppState::offerLogToJob(const EngineLogEntry& entry)
{
    // A line without a job ID, or with another job's ID, stays out of this job's log.
    if (isJobActive() && entry.jobID && *entry.jobID == m_currentJob->jobID) {
        m_currentJob->appendLog(entry, maxJobLogs);
        publishCurrentJob();
    }
}

void CorvaluneAppState::failActiveJob(const EngineStructuredErrorPayload& error)
{
    if (!isJobActive()) {
        return;
    }
    // One time is read for both the failure and its log line, so the two agree.
    const QDateTime timestamp = now();
    (void)m_currentJob->applyFailure(error, timestamp);
    // The job's own log only: the application log already shows the engine's failure.
    m_currentJob->appendLog(
        logEntry(timestamp, std::nullopt, EngineLogSource::system, EngineLogLevel::error, error.errorDescription()),
        maxJobLogs);
    // The job was changed in place, which emits nothing by itself; one signal after both changes
    // shows listeners the finished result.
    publishCurrentJob();
}

// ---- Current generation job ----

void CorvaluneAppState::beginJob(EngineGenerationRequest request, QString planTitle)
{
    // An earlier failure is cleared before the engine moves to running, and the job is set in
    // between, so code reacting to that move already finds the new job.
    m_engine->clearFailureState();
    GenerationJob job = GenerationJob::submitted(std::move(request), std::move(planTitle));
    job.startTime = now();
    setCurrentJob(std::move(job));
    m_engine->transitionEngine(Lifecycle::running);
}

bool CorvaluneAppState::assignEngineJobID(const QString& jobID)
{
    // A finished job keeps its ID and status, so a late answer from the engine cannot put it back
    // to queued.
    if (!m_currentJob || m_currentJob->isFinished()) {
        return false;
    }
    // From here on, events carrying this ID pass the check in applyJobEvent.
    m_currentJob->jobID = jobID;
    m_currentJob->status = GenerationJob::Status::queued;
    publishCurrentJob();
    return true;
}

void CorvaluneAppState::startCustomTemplateBuild(CustomTemplateSelection selection)
{
    // Set before the screen changes, so the progress screen finds the selection when it appears.
    setPendingCustomTemplateSelection(std::move(selection));
    m_navigation->setCurrentScreen(Screen::progress(L10n::string(u"feature.custom_templates.title"_s)));
}

bool CorvaluneAppState::applyJobEvent(const EngineJobEvent& event)
{
    if (!m_currentJob) {
        return false;
    }
    // Refers into m_currentJob, so it must not be used after publishCurrentJob: a listener may
    // replace or clear the job.
    GenerationJob& job = *m_currentJob;
    // Only a differing ID is refused. With job "a" current, an event for "b" is logged and
    // dropped, while an event without an ID is applied to "a".
    if (const std::optional<QString> eventJobID = event.jobID(); eventJobID && *eventJobID != job.jobID) {
        m_engine->appendSystemLog(EngineLogLevel::warning,
            u"Dropped job event for "_s + *eventJobID + u" while active job is "_s + job.jobID + u"."_s);
        return false;
    }

    const QDateTime timestamp = now();
    // The job decides first in the branches below: if it refuses the event, the result is false
    // and neither the engine's log nor its lifecycle changes.
    switch (event.kind()) {
    case EngineJobEvent::Kind::log:
        // A line without a sequence number skips this check and is taken as it comes.
        if (const std::optional<qint64> sequence = event.sequence(); sequence && !job.admitLogLine(*sequence)) {
            return false;
        }
        m_engine->appendLog(*event.logEntry());
        return true;

    case EngineJobEvent::Kind::progress: {
        const EngineProgressPayload& payload = *event.progressPayload();
        if (!job.applyProgress(payload, timestamp)) {
            return false;
        }
        publishCurrentJob();
        m_engine->appendLog(
            logEntry(timestamp, payload.jobID, EngineLogSource::eventStream, EngineLogLevel::info, payload.label));
        m_engine->transitionEngine(Lifecycle::running);
        return true;
    }

    case EngineJobEvent::Kind::completed: {
        const EngineCompletionPayload& payload = *event.completionPayload();
        if (!job.applyCompletion(payload, timestamp)) {
            return false;
        }
        publishCurrentJob();
        m_engine->appendLog(
            logEntry(timestamp, payload.jobID, EngineLogSource::eventStream, EngineLogLevel::info, payload.message));
        m_engine->transitionEngine(Lifecycle::completed);
        return true;
    }

    case EngineJobEvent::Kind::failed: {
        const EngineStructuredErrorPayload& error = *event.failure();
        // A cancellation arrives as a failed event. If markJobCancelled has already run, the job
        // is no longer active, so the engine's later report is refused and not logged a second
        // time.
        if (error.isCancelled()) {
            if (!isActive(job)) {
                return false;
            }
            job.status = GenerationJob::Status::cancelled;
            job.progress.label = u"Generation cancelled."_s;
            job.progress.lastEventType = u"job.cancelled"_s;
            // The engine's own time is preferred; the local time fills in when the event has none.
            job.progress.updatedAt = error.timestamp.value_or(timestamp);
            publishCurrentJob();
            m_engine->appendLog(logEntry(timestamp, error.jobID, EngineLogSource::eventStream, EngineLogLevel::warning,
                error.errorDescription()));
            m_engine->clearFailureState();
            m_engine->transitionEngine(Lifecycle::ready);
            return true;
        }
        if (!job.applyFailure(error, timestamp)) {
            return false;
        }
        publishCurrentJob();
        m_engine->appendLog(logEntry(
            timestamp, error.jobID, EngineLogSource::eventStream, EngineLogLevel::error, error.errorDescription()));
        // A build that failed is the job's outcome, not trouble with the engine: the diagnostics keep
        // it, the engine is ready for the next build. A lost helper is marked failed by the recovery
        // that found it.
        m_engine->recordFailureDiagnostics(error);
        // Other lifecycle states are left as they are.
        if (m_engine->engineLifecycle() == Lifecycle::running) {
            m_engine->transitionEngine(Lifecycle::ready);
        }
        return true;
    }
    }
    // Reached only by an event kind that has no case above.
    return false;
}

bool CorvaluneAppState::markJobCancelled()
{
    // Tests for finished, not for active as the cancellation event does, so any unfinished job can
    // be cancelled here.
    if (!m_currentJob || m_currentJob->isFinished()) {
        return false;
    }
    m_currentJob->status = GenerationJob::Status::cancelled;
    m_currentJob->progress.label = u"Generation cancelled."_s;
    m_currentJob->progress.lastEventType = u"job.cancelled"_s;
    m_currentJob->progress.updatedAt = now();
    publishCurrentJob();
    m_engine->transitionEngine(Lifecycle::ready);
    m_engine->clearFailureState();
    return true;
}

void CorvaluneAppState::clearCurrentJob()
{
    setCurrentJob(std::nullopt);
    const Lifecycle lifecycle = m_engine->engineLifecycle();
    // A running or ready engine returns to ready even if its last health result was not healthy.
    // In other states, such as completed, a healthy result is required.
    if (m_engine->engineHealthState().status == EngineHealthCheckResult::State::healthy
        || lifecycle == Lifecycle::running || lifecycle == Lifecycle::ready) {
        m_engine->transitionEngine(Lifecycle::ready);
    }
}

void CorvaluneAppState::returnToModePicker()
{
    // An unfinished job is kept, so it can still receive its events after the user leaves its
    // screen.
    if (m_currentJob && m_currentJob->isFinished()) {
        setCurrentJob(std::nullopt);
    }
    if (m_engine->engineHealthState().status == EngineHealthCheckResult::State::healthy) {
        m_engine->transitionEngine(Lifecycle::ready);
    }
    m_navigation->setCurrentScreen(Screen::modePicker());
}

void CorvaluneAppState::returnToGenerateScreen(bool startBuild)
{
    if (m_currentJob && m_currentJob->isFinished()) {
        setCurrentJob(std::nullopt);
    }
    if (m_engine->engineHealthState().status == EngineHealthCheckResult::State::healthy) {
        m_engine->transitionEngine(Lifecycle::ready);
    }
    const std::optional<Screen>& back = m_navigation->lastGenerateScreen();
    // The request is made before the screen is shown, so it is already waiting there. Without a
    // remembered screen nothing is requested and the mode picker opens.
    if (startBuild && back) {
        m_navigation->requestBuildOn(*back);
    }
    m_navigation->setCurrentScreen(back.value_or(Screen::modePicker()));
}

void CorvaluneAppState::deleteHistoryRecord(const QUuid& id)
{
    // The helper returns the remaining records, and setHistory signals only if that list differs
    // from the current one.
    setHistory(removeHistoryRecord(id, m_history, m_historyFilePath));
}
