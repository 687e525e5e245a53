#include "generation/GenerationViewModel.h"

#include "engine/client/EngineClientInterfaces.h"
#include "engine/client/TypedEngineClient.h"
#include "engine/host/EngineProcessManaging.h"
#include "state/CorvaluneAppState.h"

#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/FirstToFinish.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"

#include "support/log/Logger.h"
#include "support/text/PortableFileName.h"

#include <QPointer>
#include <QUuid>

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

cvl::Clock& systemClock()
{
    static cvl::SystemClock clock;
    return clock;
}

} // namespace

GenerationViewModel::GenerationViewModel(
    CorvaluneAppState& appState, GenerationViewModelEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_environment(std::move(environment))
    , m_diagnostics(m_environment.logsDirectory, m_environment.outputPathManager)
    , m_outcome(appState, m_environment.templateBookmarkManager, [this] { return now(); }, m_environment.homeDirectory)
    , m_access(GenerationFolderAccess::Managers { m_environment.outputPathManager, m_environment.stemsPathManager,
          m_environment.fileAccessManager, m_environment.additionalLibrariesManager,
          m_environment.templateBookmarkManager })
{
    if (!m_environment.typedClient) {
        m_environment.typedClient = std::make_shared<TypedEngineClient>(appState.enginePort());
    }
    if (!m_environment.clock) {
        m_environment.clock = &systemClock();
    }
    if (m_environment.engineProcessManager) {
        currentEngineEpoch = m_environment.engineProcessManager->currentEngineEpoch();
    }
}

GenerationViewModel::~GenerationViewModel()
{
    if (m_processEventsTask) {
        m_processEventsTask->cancel();
    }
    cancelJobEventsTask();
}

QDateTime GenerationViewModel::now() const
{
    return m_environment.now ? m_environment.now() : QDateTime::currentDateTimeUtc();
}

void GenerationViewModel::appendWarningLog(const QString& message)
{
    m_appState.appendLog(EngineLogEntry { QUuid::createUuid(), now(), std::nullopt, EngineLogSource::system,
        EngineLogLevel::warning, message });
}

void GenerationViewModel::cancelJobEventsTask()
{
    if (m_jobEventsTask) {
        m_jobEventsTask->cancel();
        m_jobEventsTask.reset();
    }
}

void GenerationViewModel::startJobEventsTask(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    cancelJobEventsTask();
    m_jobEventsTask = std::make_unique<cvl::CancellationSource>();
    auto follow = [this, jobID, jobEpoch, engineEpoch, token = m_jobEventsTask->token()]() -> QCoro::Task<> {
        return followJob(jobID, jobEpoch, engineEpoch, token);
    };
    cvl::postTask(this, std::move(follow));
}

bool GenerationViewModel::isFollowedJobStillRunning(qint64 jobEpoch) const
{
    if (!activeAcceptedJob || activeAcceptedJob->jobEpoch != jobEpoch) {
        return false;
    }
    const auto& job = m_appState.currentJob();
    return job && !isTerminal(job->status);
}

QCoro::Task<> GenerationViewModel::followJob(
    QString jobID, qint64 jobEpoch, qint64 engineEpoch, cvl::CancellationToken token)
{
    QPointer<GenerationViewModel> self(this);
    cvl::Clock* clock = m_environment.clock;
    const auto watchdogDuration = m_environment.generationWatchdogDuration;
    const auto interval = m_environment.statusReconciliationInterval;
    cvl::AsyncChannel<EngineJobEvent> events = m_environment.typedClient->jobEvents(jobID);

    auto streamChild = [self, &events, jobID, jobEpoch, engineEpoch](cvl::CancellationToken childToken)
        -> QCoro::Task<> {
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
    auto reconciliationChild = [self, clock, interval, jobID, jobEpoch, engineEpoch](
                                   cvl::CancellationToken childToken) -> QCoro::Task<> {
        while (self && !childToken.isCancelled()) {
            try {
                co_await clock->sleepFor(interval, childToken);
            } catch (const cvl::CancellationError&) {
                co_return;
            }
            if (childToken.isCancelled() || !self || !self->isFollowedJobStillRunning(jobEpoch)) {
                co_return;
            }
            co_await self->reconcileJobStatus(jobID, jobEpoch, engineEpoch);
        }
    };

    try {
        co_await cvl::firstToFinish(token, std::move(streamChild), std::move(watchdogChild), std::move(reconciliationChild));
    } catch (const cvl::CancellationError&) {
        co_return;
    } catch (...) {
        // The children report nothing; whatever escapes one only ends the group.
    }
    if (!self || token.isCancelled()) {
        co_return;
    }
    co_await reconcileJobStatus(jobID, jobEpoch, engineEpoch);
    if (!self) {
        co_return;
    }
    handleEventStreamClosed(jobID, jobEpoch, engineEpoch);
}

QCoro::Task<> GenerationViewModel::reconcileJobStatus(QString jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    QPointer<GenerationViewModel> self(this);
    const std::shared_ptr<TypedEngineClienting> client = m_environment.typedClient;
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

void GenerationViewModel::handleGenerationTimeout(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    if (!activeAcceptedJob || activeAcceptedJob->jobEpoch != jobEpoch || cancelRequestedJobEpoch == jobEpoch) {
        return;
    }
    const auto& job = m_appState.currentJob();
    if (!job || isTerminal(job->status)) {
        return;
    }
    const QString code = u"stream_timeout"_s;
    const QString message = u"Generation timed out after 45 minutes with no completion event."_s;
    handleJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload { code, message, std::nullopt,
                       EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, {}), std::nullopt,
                       jobID, std::nullopt, now(), std::nullopt, std::nullopt }),
        jobID, jobEpoch, engineEpoch);
    releaseGenerationAccess();
}

void GenerationViewModel::handleEventStreamClosed(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    if (!activeAcceptedJob || activeAcceptedJob->jobEpoch != jobEpoch) {
        return;
    }
    releaseGenerationAccess();
    const auto& job = m_appState.currentJob();
    if (!job || isTerminal(job->status)) {
        return;
    }
    const QString code = u"event_stream_closed"_s;
    const QString message = u"Lost the engine event stream before generation completed."_s;
    handleJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload { code, message, std::nullopt,
                       EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, {}), std::nullopt,
                       jobID, std::nullopt, now(), std::nullopt, std::nullopt }),
        jobID, jobEpoch, engineEpoch);
}

void GenerationViewModel::handleJobEvent(
    const EngineJobEvent& event, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch, EventOrigin origin)
{
    if (!activeAcceptedJob || *activeAcceptedJob != AcceptedJobContext { jobID, jobEpoch, engineEpoch }) {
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
    if (cancelRequestedJobEpoch == jobEpoch
        && (kind == EngineJobEvent::Kind::progress || kind == EngineJobEvent::Kind::log)) {
        appendWarningLog(u"Dropped nonterminal SSE event for %1 after local cancel request."_s.arg(jobID));
        return;
    }
    if (const EngineStructuredErrorPayload* failure = filled.failure()) {
        if (beginSetupQuestionsKickoff(*failure, jobID)) {
            return;
        }
        if (failure->code == u"engine_port_in_use"_s && !isRecoveringLocalHelperAfterDisconnect) {
            interruptJobForTakenPort(*failure);
            return;
        }
        if (isGenerationConnectionLoss(*failure)) {
            QPointer<GenerationViewModel> self(this);
            cvl::postTask(this, [self, failure = *failure]() -> QCoro::Task<> {
                if (self) {
                    co_await self->handleActiveJobConnectionLost(failure);
                }
            });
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
        unsequenced.sequence.reset();
        m_appState.applyJobEvent(EngineJobEvent::progress(std::move(unsequenced)));
        return;
    }
    if (!m_appState.applyJobEvent(filled)) {
        const QString label = sequenceLabel(filled);
        if (origin == EventOrigin::reconciliation && !m_reconciliationDuplicatesWarned.insert({ jobID, label }).second) {
            return;
        }
        appendWarningLog(u"Dropped stale or duplicate SSE event for %1 at sequence %2."_s.arg(jobID, label));
        return;
    }
    applyJobEventFollowUps(filled);
    if (kind == EngineJobEvent::Kind::completed || kind == EngineJobEvent::Kind::failed) {
        activeAcceptedJob.reset();
        cancelRequestedJobEpoch.reset();
        m_reconciliationDuplicatesWarned.clear();
        releaseGenerationAccess();
    }
}

void GenerationViewModel::applyStatusSummary(
    const EngineJobSummary& summary, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch)
{
    if (!activeAcceptedJob || *activeAcceptedJob != AcceptedJobContext { jobID, jobEpoch, engineEpoch }) {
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

std::optional<EngineJobEvent> GenerationViewModel::makeReconciliationEvent(
    const EngineJobSummary& summary, const GenerationJob& currentJob) const
{
    auto made = reconciliationEvent(summary, currentJob);
    return made ? std::optional(std::move(made->event)) : std::nullopt;
}

std::optional<GenerationViewModel::ReconciliationEvent> GenerationViewModel::reconciliationEvent(
    const EngineJobSummary& summary, const GenerationJob& currentJob) const
{
    const QString status = summary.status.toLower();
    const bool terminalStatus = status == u"completed"_s || status == u"failed"_s || status == u"cancelled"_s;
    const qint64 nextSequence = currentJob.lastSequence.value_or(0) + 1;
    const QDateTime snapshotTime = summary.updatedAt.value_or(now());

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
        if (type.contains(u"failed"_s) || type.contains(u"error"_s) || type.contains(u"cancelled"_s)) {
            return ReconciliationEvent { failedFromEnvelope(last) };
        }
        if (!terminalStatus) {
            if (type == u"job.log"_s) {
                return ReconciliationEvent { EngineJobEvent::progress(
                    EngineProgressPayload { last.jobID, u"job.status_snapshot"_s, summary.status, last.message,
                        std::nullopt, std::nullopt, last.sequence, last.data, last.timestamp }) };
            }
            return ReconciliationEvent { EngineJobEvent::progress(EngineProgressPayload { last.jobID, last.type,
                last.state, last.message, std::nullopt, std::nullopt, last.sequence, last.data, last.timestamp }) };
        }
    }

    if (status == u"completed"_s) {
        auto completion = makeSyntheticCompletion(summary, currentJob, nextSequence, snapshotTime);
        return completion ? std::optional(ReconciliationEvent { std::move(*completion) }) : std::nullopt;
    }
    if (status == u"failed"_s || status == u"cancelled"_s) {
        const QString code = u"job."_s + status;
        const QString message
            = summary.status == u"cancelled"_s ? u"Generation cancelled."_s : u"Generation failed."_s;
        return ReconciliationEvent { EngineJobEvent::failed(EngineStructuredErrorPayload { code, message, summary.status,
            EngineStructuredErrorPayload::normalizedDetails(code, message, summary.status, {}), summary.exitCode,
            summary.jobID, nextSequence, snapshotTime, std::nullopt, std::nullopt }) };
    }
    if (status == u"queued"_s || status == u"running"_s || status == u"cancelling"_s) {
        return ReconciliationEvent { EngineJobEvent::progress(EngineProgressPayload { summary.jobID,
                                         u"job."_s + status, summary.status,
                                         summary.status == u"queued"_s ? u"Job queued."_s
                                                                       : u"Generating Ableton project."_s,
                                         std::nullopt, std::nullopt, nextSequence, EngineEventData {}, snapshotTime }),
            true };
    }
    return std::nullopt;
}

std::optional<EngineJobEvent> GenerationViewModel::makeSyntheticCompletion(const EngineJobSummary& summary,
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
        outputPath = trimmedPath(m_environment.findGeneratedProjectPath
                ? m_environment.findGeneratedProjectPath(summary, currentJob)
                : m_diagnostics.findGeneratedProjectPath(summary, currentJob));
    }
    if (!outputPath) {
        flowLog.info(u"Deferring synthetic completion for job=%1 because no generated output path is hydrated yet."_s.arg(
            summary.jobID));
        return std::nullopt;
    }
    return EngineJobEvent::completed(EngineCompletionPayload { summary.jobID, u"Generation completed."_s, *outputPath,
        currentJob.buildResult, nextSequence, snapshotTime });
}

void GenerationViewModel::applyJobEventFollowUps(const EngineJobEvent& event)
{
    switch (event.kind()) {
    case EngineJobEvent::Kind::log:
        return;
    case EngineJobEvent::Kind::progress:
        if (const EngineProgressPayload* progress = event.progressPayload()) {
            handMatchReviewOver(*progress);
        }
        return;
    case EngineJobEvent::Kind::completed:
        if (const EngineCompletionPayload* completion = event.completionPayload()) {
            m_outcome.recordCompletion(*completion);
        }
        return;
    case EngineJobEvent::Kind::failed:
        if (const EngineStructuredErrorPayload* failure = event.failure()) {
            m_outcome.recordFailure(*failure);
        }
        return;
    }
}

void GenerationViewModel::handMatchReviewOver(const EngineProgressPayload& progress)
{
    if (!progress.data.matchResult || matchReviewAcknowledged) {
        return;
    }
    const auto& job = m_appState.currentJob();
    const QString planTitle = job ? job->planTitle : QString();
    if (!lastManualRequest) {
        if (job) {
            pendingMatchedGeneration = PendingMatchedGeneration { job->requestPayload, job->planTitle };
        }
    } else {
        pendingManualMatchedGeneration = PendingManualMatchedGeneration { lastManualRequest->first,
            lastManualRequest->second };
    }
    setMatchReviewConfirmation(MatchReviewConfirmationState { *progress.data.matchResult, planTitle });
}

std::optional<QString> GenerationViewModel::composeProjectName(const QString& first, const QString& second)
{
    QString a = first.trimmed();
    const QString b = second.trimmed();
    if (!a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0) {
        a.clear();
    }
    if (a.isEmpty() && b.isEmpty()) {
        return std::nullopt;
    }
    QStringList parts;
    if (!a.isEmpty()) {
        parts.append(a);
    }
    if (!b.isEmpty()) {
        parts.append(b);
    }
    // The engine names the project's folder and Live set after it, and the project is opened where
    // Live runs, so it must be a name every system takes.
    return cvl::text::portableFileName(parts.join(u' '), 120);
}
