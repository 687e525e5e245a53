// Engine lifecycle and health, logs and diagnostics, and the current generation job of
// CorvaluneAppState.

#include "state/CorvaluneAppState.h"

#include "services/HistoryStore.h"
#include "services/L10n.h"
#include "analytics/QADiagnosticsLog.h"

#include "support/json/RawValueTable.h"

using namespace Qt::StringLiterals;

namespace {

using Lifecycle = CorvaluneAppState::EngineLifecycleState;

constexpr cvl::json::RawValueTable<Lifecycle, 6> lifecycleTexts { {
    { Lifecycle::idle, u"idle" },
    { Lifecycle::starting, u"starting" },
    { Lifecycle::ready, u"ready" },
    { Lifecycle::running, u"running" },
    { Lifecycle::completed, u"completed" },
    { Lifecycle::failed, u"failed" },
} };

bool isActive(const GenerationJob& job)
{
    return job.status == GenerationJob::Status::queued || job.status == GenerationJob::Status::running;
}

EngineLogEntry logEntry(const QDateTime& timestamp, std::optional<QString> jobID, EngineLogSource source,
    EngineLogLevel level, QString message)
{
    return EngineLogEntry { QUuid::createUuid(), timestamp, std::move(jobID), source, level, std::move(message) };
}

} // namespace

// ---- Engine lifecycle and health ----

bool CorvaluneAppState::canTransition(EngineLifecycleState from, EngineLifecycleState to)
{
    using S = EngineLifecycleState;
    if (from == to) {
        return true;
    }
    switch (from) {
    case S::idle:
        return to == S::starting || to == S::ready || to == S::failed;
    case S::starting:
        return to == S::ready || to == S::running || to == S::failed;
    case S::ready:
        return to == S::starting || to == S::running || to == S::failed;
    case S::running:
        return to == S::ready || to == S::completed || to == S::failed;
    case S::completed:
        return to == S::starting || to == S::ready || to == S::running;
    case S::failed:
        return to == S::starting || to == S::ready;
    }
    return false;
}

QString CorvaluneAppState::rawValue(EngineLifecycleState state)
{
    return cvl::json::rawValueIn(lifecycleTexts, state);
}

std::optional<CorvaluneAppState::EngineLifecycleState> CorvaluneAppState::engineLifecycleStateFromRawValue(
    QStringView text)
{
    return cvl::json::caseIn(lifecycleTexts, text);
}

void CorvaluneAppState::transitionEngine(EngineLifecycleState state)
{
    const EngineLifecycleState current = m_engineLifecycle;
    if (!canTransition(current, state)) {
        appendSystemLog(EngineLogLevel::warning,
            u"Invalid engine state transition "_s + rawValue(current) + u" -> "_s + rawValue(state)
                + u" — ignoring."_s);
        return;
    }
    // A move to the same state is published again: observers take it as a fresh report.
    m_engineLifecycle = state;
    Q_EMIT engineLifecycleChanged();
}

void CorvaluneAppState::markEngineStarting(const std::optional<QString>& executablePath)
{
    transitionEngine(EngineLifecycleState::starting);
    setLatestError(std::nullopt);
    m_diagnostics.engineExecutablePath = executablePath;
    publishDiagnostics();
    setLatestFailureReason(std::nullopt);
    setEngineHealthState(EngineHealthState {
        EngineHealthCheckResult::State::checking, L10n::string(u"app.health.waiting"_s), now(), std::nullopt });
}

void CorvaluneAppState::markEngineReady(
    const std::optional<EngineStatusResponse>& status, const std::optional<QString>& executablePath)
{
    if (executablePath) {
        m_diagnostics.engineExecutablePath = executablePath;
    }
    m_diagnostics.applyStatus(status);
    publishDiagnostics();
    setLatestError(std::nullopt);
    setLatestFailureReason(std::nullopt);
    m_hasEverReachedReady = true;
    const bool jobActive = m_currentJob && isActive(*m_currentJob);
    transitionEngine(jobActive ? EngineLifecycleState::running : EngineLifecycleState::ready);
}

void CorvaluneAppState::applyHealthCheck(const EngineHealthCheckResult& result)
{
    setEngineHealthState(
        EngineHealthState { result.state, result.summary, result.checkedAt, result.responseTimeMilliseconds });
    m_diagnostics.healthCheckResult = result.summary;
    m_diagnostics.applyStatus(result.statusPayload);
    publishDiagnostics();
}

void CorvaluneAppState::markEngineFailed(const EngineStructuredErrorPayload& error)
{
    setLatestError(error);
    m_diagnostics.applyFailureDetails(error);
    m_diagnostics.latestFailureReason = error.errorDescription();
    m_diagnostics.latestFailureDetails = error.details;
    publishDiagnostics();
    transitionEngine(EngineLifecycleState::failed);
    if (m_currentJob && isActive(*m_currentJob)) {
        const QDateTime timestamp = now();
        (void)m_currentJob->applyFailure(error, timestamp);
        // The job's own log only: the application log already shows the engine's failure.
        m_currentJob->appendLog(logEntry(timestamp, std::nullopt, EngineLogSource::system, EngineLogLevel::error,
                                    error.errorDescription()),
            maxJobLogs);
        publishCurrentJob();
    }
}

// ---- Logs and diagnostics ----

void CorvaluneAppState::appendLog(EngineLogEntry entry)
{
    m_latestLogs.append(entry);
    if (m_latestLogs.size() > maxLatestLogs) {
        m_latestLogs.remove(0, m_latestLogs.size() - maxLatestLogs);
    }
    Q_EMIT latestLogsChanged();
    m_diagnostics.latestLogs = m_latestLogs.sliced(std::max<qsizetype>(0, m_latestLogs.size() - maxDiagnosticsLogs));
    publishDiagnostics();
    if (m_currentJob && isActive(*m_currentJob) && entry.jobID && *entry.jobID == m_currentJob->jobID) {
        m_currentJob->appendLog(std::move(entry), maxJobLogs);
        publishCurrentJob();
    }
}

void CorvaluneAppState::appendSystemLog(EngineLogLevel level, QString message)
{
    appendLog(logEntry(now(), std::nullopt, EngineLogSource::system, level, std::move(message)));
}

void CorvaluneAppState::recordFailureDiagnostics(const EngineStructuredErrorPayload& error)
{
    QADiagnosticsLog::recordStructuredFailure(error);
    m_diagnostics.applyFailureDetails(error);
    m_diagnostics.latestFailureReason = error.errorDescription();
    m_diagnostics.latestFailureDetails = error.details;
    publishDiagnostics();
}

void CorvaluneAppState::clearFailureState()
{
    setLatestError(std::nullopt);
    setLatestFailureReason(std::nullopt);
}

// ---- Current generation job ----

void CorvaluneAppState::beginJob(EngineGenerationRequest request, QString planTitle)
{
    clearFailureState();
    GenerationJob job = GenerationJob::submitted(std::move(request), std::move(planTitle));
    job.startTime = now();
    setCurrentJob(std::move(job));
    transitionEngine(EngineLifecycleState::running);
}

bool CorvaluneAppState::assignEngineJobID(const QString& jobID)
{
    if (!m_currentJob || m_currentJob->isFinished()) {
        return false;
    }
    m_currentJob->jobID = jobID;
    m_currentJob->status = GenerationJob::Status::queued;
    publishCurrentJob();
    return true;
}

void CorvaluneAppState::startCustomTemplateBuild(CustomTemplateSelection selection)
{
    setPendingCustomTemplateSelection(std::move(selection));
    m_navigation->setCurrentScreen(Screen::progress(L10n::string(u"feature.custom_templates.title"_s)));
}

bool CorvaluneAppState::applyJobEvent(const EngineJobEvent& event)
{
    if (!m_currentJob) {
        return false;
    }
    GenerationJob& job = *m_currentJob;
    if (const std::optional<QString> eventJobID = event.jobID(); eventJobID && *eventJobID != job.jobID) {
        appendSystemLog(EngineLogLevel::warning,
            u"Dropped job event for "_s + *eventJobID + u" while active job is "_s + job.jobID + u"."_s);
        return false;
    }

    const QDateTime timestamp = now();
    switch (event.kind()) {
    case EngineJobEvent::Kind::log:
        if (const std::optional<qint64> sequence = event.sequence(); sequence && !job.admitLogLine(*sequence)) {
            return false;
        }
        appendLog(*event.logEntry());
        return true;

    case EngineJobEvent::Kind::progress: {
        const EngineProgressPayload& payload = *event.progressPayload();
        if (!job.applyProgress(payload, timestamp)) {
            return false;
        }
        publishCurrentJob();
        appendLog(
            logEntry(timestamp, payload.jobID, EngineLogSource::eventStream, EngineLogLevel::info, payload.label));
        transitionEngine(EngineLifecycleState::running);
        return true;
    }

    case EngineJobEvent::Kind::completed: {
        const EngineCompletionPayload& payload = *event.completionPayload();
        if (!job.applyCompletion(payload, timestamp)) {
            return false;
        }
        publishCurrentJob();
        appendLog(
            logEntry(timestamp, payload.jobID, EngineLogSource::eventStream, EngineLogLevel::info, payload.message));
        transitionEngine(EngineLifecycleState::completed);
        return true;
    }

    case EngineJobEvent::Kind::failed: {
        const EngineStructuredErrorPayload& error = *event.failure();
        if (error.isCancelled()) {
            if (!isActive(job)) {
                return false;
            }
            job.status = GenerationJob::Status::cancelled;
            job.progress.label = u"Generation cancelled."_s;
            job.progress.lastEventType = u"job.cancelled"_s;
            job.progress.updatedAt = error.timestamp.value_or(timestamp);
            publishCurrentJob();
            appendLog(logEntry(timestamp, error.jobID, EngineLogSource::eventStream, EngineLogLevel::warning,
                error.errorDescription()));
            clearFailureState();
            transitionEngine(EngineLifecycleState::ready);
            return true;
        }
        if (!job.applyFailure(error, timestamp)) {
            return false;
        }
        publishCurrentJob();
        appendLog(logEntry(
            timestamp, error.jobID, EngineLogSource::eventStream, EngineLogLevel::error, error.errorDescription()));
        setLatestError(error);
        m_diagnostics.applyFailureDetails(error);
        m_diagnostics.latestFailureReason = error.errorDescription();
        m_diagnostics.latestFailureDetails = error.details;
        publishDiagnostics();
        transitionEngine(EngineLifecycleState::failed);
        return true;
    }
    }
    return false;
}

bool CorvaluneAppState::markJobCancelled()
{
    if (!m_currentJob || m_currentJob->isFinished()) {
        return false;
    }
    m_currentJob->status = GenerationJob::Status::cancelled;
    m_currentJob->progress.label = u"Generation cancelled."_s;
    m_currentJob->progress.lastEventType = u"job.cancelled"_s;
    m_currentJob->progress.updatedAt = now();
    publishCurrentJob();
    transitionEngine(EngineLifecycleState::ready);
    clearFailureState();
    return true;
}

void CorvaluneAppState::clearCurrentJob()
{
    setCurrentJob(std::nullopt);
    if (m_engineHealthState.status == EngineHealthCheckResult::State::healthy
        || m_engineLifecycle == EngineLifecycleState::running || m_engineLifecycle == EngineLifecycleState::ready) {
        transitionEngine(EngineLifecycleState::ready);
    }
}

void CorvaluneAppState::returnToModePicker()
{
    if (m_currentJob && m_currentJob->isFinished()) {
        setCurrentJob(std::nullopt);
    }
    if (m_engineHealthState.status == EngineHealthCheckResult::State::healthy) {
        transitionEngine(EngineLifecycleState::ready);
    }
    m_navigation->setCurrentScreen(Screen::modePicker());
}

void CorvaluneAppState::returnToGenerateScreen()
{
    if (m_currentJob && m_currentJob->isFinished()) {
        setCurrentJob(std::nullopt);
    }
    if (m_engineHealthState.status == EngineHealthCheckResult::State::healthy) {
        transitionEngine(EngineLifecycleState::ready);
    }
    m_navigation->setCurrentScreen(m_navigation->lastGenerateScreen().value_or(Screen::modePicker()));
}

void CorvaluneAppState::deleteHistoryRecord(const QUuid& id)
{
    setHistory(removeHistoryRecord(id, m_history, m_historyFilePath));
}
