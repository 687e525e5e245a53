// The helper process as the generation flow sees it: its process events (with the engine epochs
// that keep a replaced helper's late reports away), and starting and restarting it on request.

#include "generation/GenerationViewModel.h"

#include "generation/GenerationLog.h"

#include "services/L10n.h"

#include "engine/host/EngineHostInfo.h"
#include "engine/host/EngineProcessError.h"
#include "engine/host/EngineProcessManaging.h"
#include "state/CorvaluneAppState.h"

#include "support/async/CancellationError.h"
#include "support/async/PostTask.h"
#include "support/log/Logger.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Takes process events from one channel and handles them in turn, each awaited before the next is
// read, turning them into engine state and log lines. The newest epoch seen is kept, and events
// from older ones are dropped. A lifecycle failure takes one of three routes: it is only logged
// while a recovery runs, starts the recovery if the generation lost its connection, or else ends
// the following and marks the engine failed. Starting and restarting run beside this loop and can
// meet the same failure, so they leave an engine already marked failed as it is.
const cvl::Logger engineLog(u"GenerationFlow"_s);

// Queued counts as active, so a job that has not begun yet blocks a restart too. No job at all is
// not active.
bool isActive(const std::optional<GenerationJob>& job)
{
    return job && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running);
}

} // namespace

void GenerationViewModel::appendSystemLog(const QString& message, EngineLogLevel level)
{
    appendGenerationLog(m_appState, now(), EngineLogSource::system, level, message);
}

void GenerationViewModel::startProcessEventsTask()
{
    // The cancellation source doubles as the mark that the loop exists, so a second call does not
    // subscribe again and log every event twice.
    if (m_processEventsTask || !m_environment.engineProcessManager) {
        return;
    }
    m_processEventsTask = std::make_unique<cvl::CancellationSource>();
    QPointer<GenerationViewModel> self(this);
    std::shared_ptr<EngineProcessManaging> manager = m_environment.engineProcessManager;
    // Subscribed now, so the events of a launch that starts before the task runs are not missed.
    auto channel = std::make_shared<cvl::AsyncChannel<EngineProcessEventEnvelope>>(manager->processEvents());
    // The task holds the channel and its own copy of the token, so neither depends on the view
    // model while the task waits.
    cvl::postTask(this, [self, channel, token = m_processEventsTask->token()]() -> QCoro::Task<> {
        while (self && !token.isCancelled()) {
            std::optional<EngineProcessEventEnvelope> envelope;
            try {
                envelope = co_await channel->next(token);
            } catch (const cvl::CancellationError&) {
                co_return;
            }
            // An empty result means no further events, and the view model may have gone during the
            // wait; either ends the loop.
            if (!envelope || !self) {
                co_return;
            }
            co_await self->handleProcessEvent(std::move(*envelope));
        }
    });
}

QCoro::Task<> GenerationViewModel::handleProcessEvent(EngineProcessEventEnvelope envelope)
{
    // With the current epoch at 3, an event from 2 is dropped with a warning and one from 3 is
    // handled. One from 4 is handled and makes 4 current, so later events from 3 are stale.
    if (envelope.engineEpoch < m_currentEngineEpoch) {
        appendSystemLog(u"Dropped stale engine event from epoch %1; current epoch is %2."_s.arg(envelope.engineEpoch)
                            .arg(m_currentEngineEpoch),
            EngineLogLevel::warning);
        co_return;
    }
    m_currentEngineEpoch = envelope.engineEpoch;
    // Refers into the envelope, which is taken by value and so lives in the coroutine's frame
    // across the awaits below.
    const EngineProcessEvent& event = envelope.event;
    const auto lastPath = [this] {
        return m_environment.engineProcessManager ? m_environment.engineProcessManager->lastResolvedExecutablePath()
                                                  : std::nullopt;
    };
    switch (event.kind()) {
    case EngineProcessEvent::Kind::health:
        m_appState.engine().applyHealthCheck(*event.healthResult());
        co_return;
    case EngineProcessEvent::Kind::log:
        m_appState.engine().appendLog(*event.logEntry());
        co_return;
    case EngineProcessEvent::Kind::structuredMessage: {
        const EngineProcessWireMessage& message = *event.wireMessage();
        // Tested before the job filter: an error printed while the engine is still starting means
        // the start failed. At other times an error is at most logged as a warning.
        if (shouldApplyStartupWireError(envelope.engineEpoch) && message.error) {
            m_appState.engine().markEngineFailed(*message.error);
            co_return;
        }
        // The helper prints each event of a job on its output as well as sending it on the job's
        // stream: for the job the app follows or has just followed to its end, the stream (or the
        // status check) brings it to the log, so the output's copy would show every step twice.
        const std::optional<AcceptedJobContext>& followed = m_follower.activeJob();
        const std::optional<GenerationJob>& current = m_appState.currentJob();
        const auto isFollowed = [&](const std::optional<QString>& jobID) {
            return jobID && !jobID->isEmpty()
                && ((followed && *jobID == followed->jobID) || (current && *jobID == current->jobID));
        };
        if ((message.progress && isFollowed(message.progress->jobID))
            || (message.completion && isFollowed(message.completion->jobID))
            || (message.error && isFollowed(message.error->jobID))) {
            co_return;
        }
        // One message gives at most one log line, from the first part present in this order; its
        // plain text is used only when the others are absent.
        if (message.progress) {
            appendSystemLog(message.progress->label, EngineLogLevel::info);
        } else if (message.completion) {
            appendSystemLog(message.completion->message, EngineLogLevel::info);
        } else if (message.error) {
            appendSystemLog(message.error->errorDescription(), EngineLogLevel::warning);
        } else if (message.message && !message.message->isEmpty()) {
            appendSystemLog(*message.message, EngineLogLevel::info);
        }
        co_return;
    }
    // Only logged. The engine is marked failed through the lifecycle's failed event, handled
    // further down.
    case EngineProcessEvent::Kind::terminated: {
        const EngineTerminationSummary& summary = *event.terminationSummary();
        appendSystemLog(u"Engine terminated (%1, code %2)."_s.arg(summary.reason).arg(summary.status),
            EngineLogLevel::warning);
        co_return;
    }
    case EngineProcessEvent::Kind::lifecycle:
        break;
    }
    const EngineProcessLifecycleEvent& lifecycle = *event.lifecycleEvent();
    switch (lifecycle.kind()) {
    case EngineProcessLifecycleEvent::Kind::starting:
        m_appState.engine().markEngineStarting(lifecycle.startingPayload()->executablePath);
        co_return;
    case EngineProcessLifecycleEvent::Kind::ready:
        m_appState.engine().markEngineReady(lifecycle.readyPayload()->status, lastPath());
        co_return;
    case EngineProcessLifecycleEvent::Kind::restarting:
        // The last resolved path stands in here, where the starting event brings its own.
        m_appState.engine().markEngineStarting(lastPath());
        co_return;
    case EngineProcessLifecycleEvent::Kind::stopped:
        co_return;
    case EngineProcessLifecycleEvent::Kind::failed:
        break;
    }
    // Only the failed kind gets past the switch, which is what allows the failure to be
    // dereferenced.
    const EngineStructuredErrorPayload failure = *lifecycle.failure();
    if (m_recovery.isRecovering()) {
        // The recovery under way owns the job and the engine lifecycle: it reattaches, replays or
        // fails the job and marks the engine ready or failed when it ends. Failing the job here
        // (the lost helper's own "engine_terminated" arrives while the stream's disconnect is
        // already being recovered, or a relaunch fails) would leave it nothing to reattach.
        appendSystemLog(HelperLossRecovery::isConnectionLossCode(failure.code)
                ? u"Local helper recovery is already running; ignoring duplicate generation disconnect."_s
                : failure.errorDescription(),
            EngineLogLevel::warning);
        co_return;
    }
    // Asked only after the test for a running recovery, so a second report of the same loss does
    // not start another. The event loop waits for this handler, so later process events are held
    // until it returns.
    if (m_recovery.isGenerationConnectionLoss(failure)) {
        co_await m_recovery.handleActiveJobConnectionLost(failure);
        co_return;
    }
    handleEngineFailure(failure);
}

// For failures that no recovery takes on. Following stops and access is released before the engine
// shows as failed.
void GenerationViewModel::handleEngineFailure(const EngineStructuredErrorPayload& failure)
{
    m_follower.stopFollowing();
    releaseGenerationAccess();
    m_appState.engine().markEngineFailed(failure);
}

// Once the engine is ready or a job is followed, a printed error no longer says that the start
// failed. The epoch test keeps out errors from a replaced helper.
bool GenerationViewModel::shouldApplyStartupWireError(qint64 engineEpoch) const
{
    return engineEpoch == m_currentEngineEpoch && !m_follower.activeJob()
        && m_appState.engine().engineLifecycle() == EngineStatus::EngineLifecycleState::starting;
}

QCoro::Task<> GenerationViewModel::ensureEngineStarted()
{
    QPointer<GenerationViewModel> self(this);
    // The local shared pointer keeps the manager alive across the await, even if the view model is
    // destroyed meanwhile.
    std::shared_ptr<EngineProcessManaging> manager = m_environment.engineProcessManager;
    if (!manager) {
        co_return;
    }
    // Set before the launch is awaited, because shouldApplyStartupWireError accepts errors only in
    // the starting state.
    m_appState.engine().markEngineStarting(manager->lastResolvedExecutablePath());
    std::exception_ptr failure;
    try {
        const EngineStatusResponse status = co_await manager->ensureRunning();
        if (self) {
            m_appState.engine().markEngineReady(status, manager->lastResolvedExecutablePath());
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A process event may have marked the engine failed during the await, and its error is kept
    // rather than overwritten. The pointer is tested first, as m_appState is reached through the
    // view model.
    if (!self || m_appState.engine().engineLifecycle() == EngineStatus::EngineLifecycleState::failed) {
        co_return;
    }
    const EngineStructuredErrorPayload payload = startupFailurePayload(failure);
    engineLog.error(u"[engine] start failed"_s).field(u"code"_s, payload.code);
    m_appState.engine().markEngineFailed(payload);
}

QCoro::Task<> GenerationViewModel::restartEngine()
{
    if (isActive(m_appState.currentJob())) {
        setTransientAlertMessage(L10n::string(u"generate.alert.restart_blocked"_s));
        co_return;
    }
    QPointer<GenerationViewModel> self(this);
    std::shared_ptr<EngineProcessManaging> manager = m_environment.engineProcessManager;
    if (!manager) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await manager->restart();
        // Success marks nothing here: handleProcessEvent shows the engine as starting and ready
        // when those lifecycle events arrive.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_appState.engine().engineLifecycle() == EngineStatus::EngineLifecycleState::failed) {
        co_return;
    }
    try {
        // Rethrown to sort it by type. A structured payload is shown unchanged, and anything else
        // is wrapped below under the general restart code.
        std::rethrow_exception(failure);
    } catch (const EngineStructuredErrorPayload& payload) {
        m_appState.engine().markEngineFailed(payload);
        co_return;
    } catch (...) {
    }
    const QString code = u"engine_restart_failed"_s;
    const QString message = EngineHostInfo::describeError(failure);
    m_appState.engine().markEngineFailed(EngineStructuredErrorPayload { code, message, std::nullopt,
        EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, {}), std::nullopt, std::nullopt,
        std::nullopt, now(), std::nullopt, std::nullopt });
}

// Reduces whatever the start threw to one payload. A structured payload passes through with its
// own code. A missing entry point becomes engine_helper_missing with the process error's
// description, while other process errors, apart from an invalid signature, keep
// engine_startup_failed.
EngineStructuredErrorPayload GenerationViewModel::startupFailurePayload(const std::exception_ptr& error)
{
    QString code = u"engine_startup_failed"_s;
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const EngineStructuredErrorPayload& payload) {
        return payload;
    } catch (const EngineProcessError& processError) {
        if (processError.errorCase() == EngineProcessError::Case::helperSignatureInvalid) {
            code = u"engine_helper_signature_invalid"_s;
        } else if (processError.errorCase() == EngineProcessError::Case::missingEntryPoint) {
            code = u"engine_helper_missing"_s;
        }
        message = processError.errorDescription();
    } catch (...) {
        message = EngineHostInfo::describeError(error);
    }
    return EngineStructuredErrorPayload { code, message, std::nullopt,
        EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, {}), std::nullopt, std::nullopt,
        std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt };
}
