/*
 * Brings a build through the loss of the local helper, whether the engine had already accepted it
 * as a job or the submission was still on its way. Both entry points feed one recovery coroutine,
 * which stops following the job, gathers diagnostics, restarts the helper, and then either
 * reattaches to the job or replays the submission once. If neither works, the build ends as a
 * failed job with an alert. A single flag keeps two recoveries from running at once, and the
 * diagnostics record is filled in step by step and goes into the failure payload. The steps are
 * coroutines, so a guarded pointer is checked after awaits before members are touched again.
 */
#include "generation/HelperLossRecovery.h"

#include "generation/GenerationLog.h"
#include "generation/GenerationOutcome.h"
#include "generation/JobFollower.h"
#include "generation/RequestFailureMapping.h"

#include "services/L10n.h"

#include "analytics/Analytics.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/host/EngineProcessManaging.h"
#include "services/PathLogLabel.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// This is the architecture the app was compiled for, which can differ from that of the machine. An
// empty answer is recorded as x86_64.
QString buildArchitecture()
{
    const QString arch = QSysInfo::buildCpuArchitecture();
    return arch == u"x86_64"_s || arch.isEmpty() ? u"x86_64"_s : arch;
}

// The pattern is stricter than toLongLong alone, which would also take surrounding spaces. "-9"
// gives -9, while "unknown" or a number too large for 64 bits gives no value.
std::optional<qint64> signedDecimal(const QString& text)
{
    static const QRegularExpression number(u"^[+-]?[0-9]+$"_s);
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Counts stem sources, not files. Two roots, a single stems path and three songs of which one
// overrides its stem give 2 + 1 + 1 = 4.
qint64 stemPathCount(const EngineGenerationRequest& request)
{
    qint64 count = request.stemsRoots ? static_cast<qint64>(request.stemsRoots->size()) : 0;
    count += request.stemsPath ? 1 : 0;
    if (request.songs) {
        count += std::count_if(request.songs->begin(), request.songs->end(),
            [](const PCOSongOverride& song) { return song.stemOverride.has_value(); });
    }
    return count;
}

} // namespace

// The app state, follower, submitter and outcome are passed in by reference and used across
// awaits, so they must outlive this object. The showAlert and releaseGenerationAccess hooks are
// called without a test and must be set.
HelperLossRecovery::HelperLossRecovery(CorvaluneAppState& appState,
    std::shared_ptr<EngineProcessManaging> engineProcessManager, GenerationDiagnostics diagnostics,
    std::function<QDateTime()> now, JobFollower& follower, GenerationSubmitter& submitter, GenerationOutcome& outcome,
    Hooks hooks)
    : m_appState(appState)
    , m_engineProcessManager(std::move(engineProcessManager))
    , m_diagnostics(std::move(diagnostics))
    , m_now(std::move(now))
    , m_follower(follower)
    , m_submitter(submitter)
    , m_outcome(outcome)
    , m_hooks(std::move(hooks))
{
}

void HelperLossRecovery::appendSystemLog(const QString& message, EngineLogLevel level, std::optional<QString> jobID)
{
    appendGenerationLog(m_appState, m_now(), EngineLogSource::system, level, message, std::move(jobID));
}

// Answers no while a recovery runs, so a connection broken by the restart itself does not count as
// a new loss. A finished job has nothing left to recover.
bool HelperLossRecovery::isGenerationConnectionLoss(const EngineStructuredErrorPayload& failure) const
{
    if (m_isRecovering) {
        return false;
    }
    const auto& job = m_appState.currentJob();
    if (!job || job->isFinished()) {
        return false;
    }
    return isConnectionLossCode(failure.code);
}

bool HelperLossRecovery::isConnectionLossCode(const QString& code)
{
    // "engine_port_in_use": the job's connection found another program where our helper listened,
    // so our helper is gone from there. Nothing was sent to that program; the recovery starts the
    // helper on a free port and picks the job up there, where ending the job would leave the user
    // to quit a program that may not even be theirs.
    static const QStringList codes { u"engine_terminated"_s, u"local_helper_disconnect_during_generation"_s,
        u"generation_connection_lost"_s, u"manual_generation_connection_lost"_s, u"engine_port_in_use"_s };
    // Just the incoming code is lowered, so entries in the list must be written in lower case to
    // match.
    return codes.contains(code.toLower());
}

// Entry for a job the engine had accepted. It passes no replay, since posting the build again
// could start it twice; recovery can only reattach or fail the job.
QCoro::Task<> HelperLossRecovery::handleActiveJobConnectionLost(EngineStructuredErrorPayload failure)
{
    const auto& job = m_appState.currentJob();
    if (!job) {
        co_return;
    }
    SubmissionTransportContext context;
    context.mode = u"active_generation"_s;
    context.startedAt = job->startTime;
    context.requestTimeoutSeconds = 2700;
    context.songCount = job->requestPayload.songs ? static_cast<qint64>(job->requestPayload.songs->size()) : 0;
    context.stemPathCount = stemPathCount(job->requestPayload);
    context.enginePID = m_engineProcessManager ? m_engineProcessManager->lastKnownPID() : std::nullopt;
    context.outputFolder = job->requestPayload.outputPath;
    context.projectName = job->requestPayload.projectName;
    context.generationPhase = job->progress.lastEventType;
    // Made before it is awaited, so no temporary of the co_await expression is destroyed twice.
    auto recovery
        = recover(std::make_exception_ptr(failure), job->requestPayload, job->planTitle, context, true, std::nullopt);
    co_await std::move(recovery);
}

// Entry for a submission lost before a job was accepted. There is no job record to read, so
// request and title are derived from the submission, which also goes along as the replay.
QCoro::Task<> HelperLossRecovery::handleLostSubmission(
    std::exception_ptr error, Submission submission, std::optional<SubmissionTransportContext> transport)
{
    // Made before it is awaited, so no temporary of the co_await expression is destroyed twice.
    auto recovery = recover(error, GenerationSubmitter::jobRecordRequest(submission),
        GenerationSubmitter::title(submission), std::move(transport), false, submission);
    co_await std::move(recovery);
}

// Arguments are taken by value because the coroutine suspends several times, and the current job
// they were copied from may be replaced meanwhile. With jobAccepted it tries to reattach, and with
// a replay it posts that once; whatever is left falls through to the failure path at the end.
QCoro::Task<> HelperLossRecovery::recover(std::exception_ptr error, EngineGenerationRequest request, QString title,
    std::optional<SubmissionTransportContext> transport, bool jobAccepted, std::optional<Submission> replay)
{
    if (m_isRecovering) {
        appendSystemLog(u"Local helper recovery is already running; ignoring duplicate generation disconnect."_s,
            EngineLogLevel::warning);
        co_return;
    }
    // Raised before the first await, so a second loss reported during the suspension is turned
    // away above. Each exit that still has a live object must lower it, or later losses would be
    // ignored.
    m_isRecovering = true;
    // Taken before following stops, so the job ID is still at hand for the reattach whatever the
    // stop clears.
    const std::optional<AcceptedJobContext> keptJob = m_follower.activeJob();
    m_follower.stopFollowing();

    QPointer<HelperLossRecovery> self(this);
    // The local shared pointer keeps the manager alive across the awaits, even if this object is
    // destroyed in between.
    std::shared_ptr<EngineProcessManaging> manager = m_engineProcessManager;
    EngineHealthCheckResult healthBefore;
    if (manager) {
        healthBefore = co_await manager->checkHealth();
    }
    if (!self) {
        co_return;
    }
    // Must run before the restart: the process ID, exit status and port it reads describe the lost
    // helper, and a new helper may replace them.
    std::map<QString, QString> record = co_await collectLostHelperDiagnostics(error, request, transport, healthBefore);
    if (!self) {
        co_return;
    }
    const bool recovered = manager ? co_await manager->recover(u"generation_transport_failure"_s) : false;
    if (!self) {
        co_return;
    }
    EngineHealthCheckResult healthAfter;
    if (manager) {
        healthAfter = co_await manager->checkHealth();
    }
    if (!self) {
        co_return;
    }
    record[u"recovery_succeeded"_s] = recovered ? u"true"_s : u"false"_s;
    // Replaces the health noted before the restart, so the final record shows the state the
    // recovery led to.
    record[u"last_health_status"_s]
        = rawValue(healthAfter.state) + u": "_s + GenerationDiagnostics::scrubbed(healthAfter.summary);
    record = GenerationDiagnostics::addDiagnosticSummaries(std::move(record));
    const auto executable = [&manager] { return manager ? manager->lastResolvedExecutablePath() : std::nullopt; };

    if (recovered) {
        m_appState.engine().markEngineReady(healthAfter.statusPayload, executable());
        if (jobAccepted && keptJob) {
            record[u"recovery_action"_s] = u"reattach_existing_job"_s;
            // Written as a success in advance because reattachToActiveJob records and logs the
            // payload built from this map. If it refuses, the value is set back to false below.
            record[u"recovery_action_succeeded"_s] = u"true"_s;
            if (reattachToActiveJob(keptJob->jobID, lostHelperFailurePayload(true, record, true))) {
                m_hooks.showAlert(std::nullopt);
                m_isRecovering = false;
                co_return;
            }
            record[u"recovery_action_succeeded"_s] = u"false"_s;
        }
        if (replay) {
            record[u"recovery_action"_s] = u"replay_submission_once"_s;
            auto replaying = m_submitter.replay(*replay);
            // The failure comes back as a value instead of being thrown, so a null pointer here
            // means the engine took the build.
            const std::exception_ptr replayFailure = (co_await std::move(replaying)).failure;
            if (!self) {
                co_return;
            }
            const bool replayed = !replayFailure;
            record[u"recovery_action_succeeded"_s] = replayed ? u"true"_s : u"false"_s;
            if (replayed) {
                // The build goes on, but a payload is still made so that the loss stays in the
                // diagnostics and the log.
                const EngineStructuredErrorPayload payload = lostHelperFailurePayload(true, record, jobAccepted);
                m_appState.engine().recordFailureDiagnostics(payload);
                m_outcome.logDiagnosticDetails(payload, EngineLogSource::system);
                m_hooks.showAlert(std::nullopt);
                m_isRecovering = false;
                co_return;
            }
            // The helper is back and said why it would not start the build (Planning Center did not
            // answer, for one, when the first helper died waiting on it): that is what the user is
            // told, as for a first post, not that the helper was lost. The loss stays on record.
            if (!jobAccepted) {
                const EngineStructuredErrorPayload payload = lostHelperFailurePayload(true, record, false);
                m_appState.engine().recordFailureDiagnostics(payload);
                m_outcome.logDiagnosticDetails(payload, EngineLogSource::system);
                // Recovery counts as finished while the engine's answer is reported. A true result
                // ends the matter; on false the flag is raised again, because the failure path
                // below is still part of this recovery.
                m_isRecovering = false;
                auto reporting = m_submitter.reportEngineAnswerToReplay(replayFailure, *replay);
                if (co_await std::move(reporting)) {
                    co_return;
                }
                if (!self) {
                    co_return;
                }
                m_isRecovering = true;
            }
        }
    }

    // Another program took the engine's port while the helper was gone: the job stops here, with
    // nothing sent to that program, in words that say what happened and that a retry works once
    // the port is free.
    const std::optional<EngineStructuredErrorPayload> startFailure
        = manager && !recovered ? manager->latestFailure() : std::nullopt;
    // The manager is asked for its latest failure just when the restart failed, so an older
    // failure cannot turn a successful restart into a port conflict.
    const bool portTaken = startFailure && startFailure->code == u"engine_port_in_use"_s;
    if (portTaken) {
        record[u"recovery_failure_code"_s] = startFailure->code;
    }
    const EngineStructuredErrorPayload payload = portTaken ? portTakenFailurePayload(record, jobAccepted)
                                                           : lostHelperFailurePayload(recovered, record, jobAccepted);
    // A lost submission has no job yet, so one is begun here. This has to come before the failed
    // event, which needs a current job to land on and a progress screen to show it.
    if (!jobAccepted) {
        m_appState.beginJob(request, title);
        m_appState.navigation().showProgress(title);
    }
    m_appState.applyJobEvent(EngineJobEvent::failed(payload));
    m_outcome.reportFailureAnalytics(payload);
    m_outcome.logDiagnosticDetails(payload, EngineLogSource::system);
    m_hooks.releaseGenerationAccess();
    // The build has failed but the helper is running, so the engine is marked ready and the
    // failure is kept as diagnostics. In the other two branches the engine itself is marked
    // failed.
    if (recovered) {
        m_appState.engine().markEngineReady(healthAfter.statusPayload, executable());
        m_appState.engine().recordFailureDiagnostics(payload);
        m_hooks.showAlert(L10n::string(u"generate.alert.helper_recovered"_s));
    } else if (portTaken) {
        // The engine's own state names the port and the program; the next start tries again.
        m_appState.engine().markEngineFailed(*startFailure);
        m_appState.engine().recordFailureDiagnostics(payload);
        m_hooks.showAlert(FriendlyMessage::fromEngineError(payload).body);
    } else {
        m_appState.engine().markEngineFailed(payload);
        m_hooks.showAlert(L10n::string(u"generate.alert.helper_recovery_failed"_s));
    }
    m_isRecovering = false;
}

// Builds the record from the transport context first, falling back to the current job or the
// request. It returns an empty map if this object is gone after the file search, so the caller
// must check its own pointer before using the result.
QCoro::Task<std::map<QString, QString>> HelperLossRecovery::collectLostHelperDiagnostics(std::exception_ptr error,
    EngineGenerationRequest request, std::optional<SubmissionTransportContext> transport,
    EngineHealthCheckResult healthBefore)
{
    QPointer<HelperLossRecovery> self(this);
    // This reference into the app state is read only before the await below, since the current job
    // may change during it.
    const auto& job = m_appState.currentJob();
    std::optional<QString> outputFolder
        = transport && transport->outputFolder ? transport->outputFolder : std::optional(request.outputPath);
    std::optional<QString> projectName
        = transport && transport->projectName ? transport->projectName : request.projectName;
    const QDateTime startedAt = transport ? transport->startedAt : (job ? job->startTime : m_now());
    const QString phase
        = transport ? transport->generationPhase : (job ? job->progress.lastEventType : u"submit_generate"_s);
    const GenerationDiagnostics::FilesystemFindings files
        = co_await m_diagnostics.collectFilesystemFindings(outputFolder, projectName, startedAt);
    if (!self) {
        co_return {};
    }
    std::shared_ptr<EngineProcessManaging> manager = m_engineProcessManager;
    // The transport's fields go in first, so keys set below overwrite any of the same name.
    std::map<QString, QString> record
        = transport ? transport->diagnosticsFields(m_now()) : std::map<QString, QString> {};
    record[u"failure_kind"_s] = u"local_helper_disconnect_during_generation"_s;
    record[u"app_version"_s] = Analytics::appVersionString();
    record[u"build"_s] = Analytics::appBuildNumber();
    record[u"arch"_s] = buildArchitecture();
    std::optional<QString> helperArch;
    // The helper's own health reply is preferred. A dead helper sends none, so the last known
    // diagnostics come next, then "unknown".
    if (healthBefore.statusPayload) {
        helperArch = healthBefore.statusPayload->engine.architecture;
    }
    if (!helperArch) {
        helperArch = m_appState.engine().diagnostics().helperArchitecture;
    }
    record[u"helper_arch"_s] = helperArch.value_or(u"unknown"_s);
    // The process ID noted with the transport comes first, as it belongs to the attempt that
    // failed; the manager's last known one fills the gap.
    std::optional<qint32> pid = transport ? transport->enginePID : std::nullopt;
    if (!pid && manager) {
        pid = manager->lastKnownPID();
    }
    record[u"helper_pid_before_failure"_s] = pid ? QString::number(*pid) : u"unknown"_s;
    const auto termination = manager ? manager->lastTerminationSummary() : std::nullopt;
    // The text "unknown" is not a number, so lostHelperFailurePayload leaves the exit code unset
    // for it.
    record[u"helper_exit_code"_s] = termination ? QString::number(termination->status) : u"unknown"_s;
    record[u"last_health_status"_s]
        = rawValue(healthBefore.state) + u": "_s + GenerationDiagnostics::scrubbed(healthBefore.summary);
    record[u"port"_s] = QString::number(m_appState.engine().enginePort());
    record[u"generation_phase"_s] = phase;
    record[u"output_folder"_s] = logPathLabel(outputFolder.value_or(request.outputPath));
    record[u"partial_project_detected"_s] = files.partialProjectDetected ? u"true"_s : u"false"_s;
    record[u"original_error"_s] = GenerationDiagnostics::scrubbed(engineErrorDescription(error));
    record[u"python_traceback_tail"_s] = GenerationDiagnostics::tracebackTail(files.stderrTail);
    record[u"helper_stdout_tail"_s] = files.stdoutTail;
    record[u"helper_stderr_tail"_s] = files.stderrTail;
    if (const auto url = cvl::generation::urlErrorCode(error)) {
        record[u"url_error_code"_s] = QString::number(*url);
    }
    // Scrubbing comes before the cut, so a match is not split at the edge and missed. The end of a
    // long value is kept because the last lines of a traceback name the error: of 10000
    // characters, the last 4000 stay.
    for (auto& [key, value] : record) {
        value = GenerationDiagnostics::scrubbed(value);
        if (value.size() > 4000) {
            value = value.right(4000);
        }
    }
    co_return record;
}

// The recovered flag picks both code and message. It tells whether the helper came back, not
// whether the build survived, so successful reattaches and replays use this payload too.
EngineStructuredErrorPayload HelperLossRecovery::lostHelperFailurePayload(
    bool recovered, const std::map<QString, QString>& details, bool includeJob) const
{
    const QString code
        = recovered ? u"local_helper_disconnect_during_generation"_s : u"local_helper_disconnect_recovery_failed"_s;
    const QString message = recovered
        ? u"Corvalune lost the local helper during generation. We recovered the helper."_s
        : u"Corvalune lost the local helper during generation and could not restart it automatically."_s;
    std::optional<qint64> exitCode;
    if (const auto found = details.find(u"helper_exit_code"_s); found != details.end()) {
        exitCode = signedDecimal(found->second);
    }
    std::optional<QString> jobID;
    std::optional<qint64> sequence;
    if (includeJob) {
        const auto& job = m_appState.currentJob();
        if (job) {
            jobID = job->jobID;
        }
        // Numbers the failure just after the last event seen: 41 gives 42, and a job without
        // events gives 1. Without includeJob, job ID and sequence both stay unset.
        sequence = (job ? job->lastSequence.value_or(0) : 0) + 1;
    }
    return EngineStructuredErrorPayload { code, message, std::nullopt,
        EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, details), exitCode, jobID,
        sequence, m_now(), std::nullopt, std::nullopt };
}

EngineStructuredErrorPayload HelperLossRecovery::portTakenFailurePayload(
    const std::map<QString, QString>& details, bool includeJob) const
{
    // Starts from the payload for a failed restart to keep its exit code, job ID, sequence and
    // time, then replaces the wording.
    EngineStructuredErrorPayload payload = lostHelperFailurePayload(false, details, includeJob);
    payload.code = u"local_helper_port_taken"_s;
    payload.message = u"The build was interrupted: the local helper stopped and another program is using the "
                      u"engine's port."_s;
    // Built again because the details made above were normalized with the old code and message.
    payload.details
        = EngineStructuredErrorPayload::normalizedDetails(payload.code, payload.message, std::nullopt, details);
    return payload;
}

// Returns false without changing anything unless the same job is still current and unfinished. The
// awaits before this call leave time for the job to end or be replaced.
bool HelperLossRecovery::reattachToActiveJob(const QString& jobID, const EngineStructuredErrorPayload& payload)
{
    const auto& job = m_appState.currentJob();
    if (!job || job->jobID != jobID || job->isFinished()) {
        return false;
    }
    // Read after the restart, so the job is followed under the epoch of the helper now running;
    // without a manager it is 0.
    const qint64 engineEpoch = m_engineProcessManager ? m_engineProcessManager->currentEngineEpoch() : 0;
    const AcceptedJobContext followed = m_follower.accept(jobID, engineEpoch);
    m_appState.engine().recordFailureDiagnostics(payload);
    m_outcome.logDiagnosticDetails(payload, EngineLogSource::system);
    appendSystemLog(u"Local helper recovered; reattaching to active generation."_s, EngineLogLevel::info, jobID);
    // Following starts last, once the loss has been recorded and logged, so events from the new
    // connection come after it.
    m_follower.follow(followed);
    return true;
}
