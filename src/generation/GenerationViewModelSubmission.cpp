// Plan submission: the one road by which a plan request reaches the engine, and the acceptance
// that starts following the job.

#include "generation/GenerationViewModel.h"

#include "services/L10n.h"

#include "engine/client/EngineClientInterfaces.h"
#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientError.h"
#include "engine/host/EngineProcessManaging.h"
#include "services/FileAccessAuthorizing.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"
#include "analytics/Analytics.h"

#include "support/log/Logger.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Sends a plan request to the engine and deals with what comes back, sharing most steps with the
// manual submission. submitGeneration keys the request, makes sure the engine runs, posts, and
// then calls acceptGeneration or handleSubmissionFailure. Acceptance ends in attachAcceptedJob,
// which gives the job a new epoch and starts its event task. Failures are first classified, then
// either parked as a question, sent to helper recovery, or turned into a log entry and an alert.
// The lower half turns exceptions into stable codes, messages and diagnostics, and decides whether
// the engine itself is to be marked as failed.
const cvl::Logger submitLog(u"GenerationFlow"_s);

// Compared with the payload's code exactly, so it has to match the engine's spelling.
const QString partialStemsCode = u"partial_stems_confirmation_required"_s;

} // namespace

// The two submissions' transport context but for what names the request's own fields.
SubmissionTransportContext GenerationViewModel::makeTransportContext(
    const EngineGenerationRequestFields& request, bool namesStemsFolder, qint64 songCount, qint64 songFolders) const
{
    SubmissionTransportContext context;
    context.startedAt = now();
    context.requestTimeoutSeconds = submissionTimeoutSeconds;
    context.songCount = songCount;
    // Adds up the roots, one for the stems folder and one for each song folder: two roots, a stems
    // folder and three song folders give 2 + 1 + 3 = 6.
    context.stemPathCount
        = (request.stemsRoots ? static_cast<qint64>(request.stemsRoots->size()) : 0) + (namesStemsFolder ? 1 : 0)
        + songFolders;
    // Stays empty without an engine manager, or when the manager knows no PID.
    context.enginePID = m_environment.engineProcessManager ? m_environment.engineProcessManager->lastKnownPID()
                                                           : std::nullopt;
    return context;
}

// Plan requests may leave out songs altogether, in which case both the song count and the song
// folder count are 0.
SubmissionTransportContext GenerationViewModel::makeTransportContext(const EngineGenerationRequest& request) const
{
    const qint64 songCount = request.songs ? static_cast<qint64>(request.songs->size()) : 0;
    const qint64 songFolders = request.songs ? std::count_if(request.songs->begin(), request.songs->end(),
                                                   [](const auto& song) { return song.stemOverride.has_value(); })
                                             : 0;
    SubmissionTransportContext context
        = makeTransportContext(request, request.stemsPath.has_value(), songCount, songFolders);
    context.mode = u"pco_or_default"_s;
    context.outputFolder = request.outputPath;
    context.projectName = request.projectName;
    context.generationPhase = u"submit_generate"_s;
    return context;
}

// A random UUID in upper case without braces, 36 characters with its hyphens.
QString GenerationViewModel::newIdempotencyKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Also removes the alert of an earlier attempt, so that an old message is not read as the result
// of this one.
void GenerationViewModel::beginSubmission()
{
    setSubmittingGeneration(true);
    setTransientAlertMessage(std::nullopt);
}

// Uses the engine manager without a check, so requireEngineForSubmission must have passed before.
void GenerationViewModel::markEngineReadyForSubmission(const EngineStatusResponse& status)
{
    m_appState.markEngineReady(status, m_environment.engineProcessManager->lastResolvedExecutablePath());
}

// Throws instead of returning a flag, so that callers inside a try block need no separate branch
// for a missing engine.
void GenerationViewModel::requireEngineForSubmission() const
{
    if (!m_environment.engineProcessManager) {
        throw std::logic_error("the generation flow has no engine");
    }
}

// Follows the same order as the manual submission: key, flag, engine, transport context, post,
// accept. A change to the guards or to the order here usually has to be made there too.
QCoro::Task<> GenerationViewModel::submitGeneration(EngineGenerationRequest request, QString planTitle)
{
    QPointer<GenerationViewModel> self(this);
    const EngineGenerationRequest keyed = request.withIdempotencyKey(newIdempotencyKey());
    beginSubmission();
    submitLog.info(u"[partial-stems] submit"_s).field(u"allow_partial_stems"_s, keyed.allowPartialStems.value_or(false));

    std::optional<SubmissionTransportContext> transport;
    // Holds the exception until the try block is left, because its handling awaits and a catch
    // handler cannot.
    std::exception_ptr failure;
    try {
        requireEngineForSubmission();
        const EngineStatusResponse status = co_await m_environment.engineProcessManager->ensureRunning();
        if (!self) {
            co_return;
        }
        markEngineReadyForSubmission(status);
        // Set after the engine is ready and before the post, so a failed post carries its timing
        // and PID, and a failed startup carries no context.
        transport = makeTransportContext(keyed);
        submitLog.info(u"[generate-submit] sending POST /generate"_s)
            .field(u"timeoutSeconds"_s, submissionTimeoutSeconds)
            .field(u"stemPathCount"_s, transport->stemPathCount);
        const EngineGenerationAcceptedResponse accepted = co_await m_environment.typedClient->generate(keyed);
        if (!self) {
            co_return;
        }
        acceptGeneration(accepted, keyed, planTitle);
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers the path through the catch block, where the view model may have been destroyed during
    // the await that threw.
    if (!self) {
        co_return;
    }
    if (failure) {
        co_await handleSubmissionFailure(failure, keyed, planTitle, transport);
        if (!self) {
            co_return;
        }
    }
    // Reached after success and after a handled failure alike. The early returns skip it only when
    // the view model no longer exists.
    setSubmittingGeneration(false);
}

// Rethrows the stored exception to learn its type. An exception of another type leaves both fields
// unset, and the handlers then treat it as a general request failure.
GenerationViewModel::SubmissionFailure GenerationViewModel::classifySubmissionFailure(
    const std::exception_ptr& failure)
{
    SubmissionFailure kind;
    try {
        std::rethrow_exception(failure);
    } catch (const TypedEngineClientError& error) {
        kind.clientError = error;
    } catch (const EngineTransportFailure&) {
        kind.helperLost = true;
    } catch (...) {
    }
    return kind;
}

// Gives the payload only for the one structured failure that is really a question, otherwise null.
// The kind is tested first because the payload is read without a further check. The caller does
// not own the result and must not keep it longer than this object.
const EngineStructuredErrorPayload* GenerationViewModel::SubmissionFailure::partialStemsQuestion() const
{
    if (clientError && clientError->kind() == TypedEngineClientError::Kind::structuredFailure
        && clientError->payload()->code == partialStemsCode) {
        return &*clientError->payload();
    }
    return nullptr;
}

// Puts the question up and drops the job state of the attempt. Folder access is not released here,
// since the parked request may still be sent.
void GenerationViewModel::askAboutPartialStems(const EngineStructuredErrorPayload& question)
{
    setPartialStemsConfirmation(makePartialStemsConfirmation(question));
    m_appState.clearCurrentJob();
    activeAcceptedJob.reset();
    cancelRequestedJobEpoch.reset();
}

// Ends an attempt that will not be repeated. Clearing the accepted job and the cancel epoch along
// with the current job keeps later code from acting on a job that is gone.
void GenerationViewModel::abandonSubmission()
{
    // Nothing else would end this attempt's folder access.
    releaseGenerationAccess();
    m_appState.clearCurrentJob();
    activeAcceptedJob.reset();
    cancelRequestedJobEpoch.reset();
}

// A typed client error already says what went wrong. Other exceptions go to the general handler,
// which checks the engine's health and uses the fallback code.
QCoro::Task<> GenerationViewModel::reportSubmissionFailure(std::exception_ptr failure,
    std::optional<TypedEngineClientError> clientError, QString fallbackCode,
    std::optional<SubmissionTransportContext> transport)
{
    if (clientError) {
        co_await handleEngineClientError(*clientError);
    } else {
        co_await handleGenerationRequestFailure(failure, fallbackCode, transport);
    }
}

QCoro::Task<> GenerationViewModel::handleSubmissionFailure(std::exception_ptr failure,
    EngineGenerationRequest request, QString planTitle, std::optional<SubmissionTransportContext> transport)
{
    const SubmissionFailure kind = classifySubmissionFailure(failure);
    // Checked before the other outcomes, because this failure is also a client error and would
    // otherwise be reported as one.
    if (const EngineStructuredErrorPayload* question = kind.partialStemsQuestion()) {
        submitLog.info(u"[partial-stems] confirmation_required"_s)
            .field(u"allow_partial_stems"_s, request.allowPartialStems.value_or(false));
        // Stored before the question is shown, so the answer has a request to act on.
        pendingPartialStemsGeneration = PendingPartialStemsGeneration { request, planTitle };
        askAboutPartialStems(*question);
        co_return;
    }
    if (kind.helperLost) {
        // The recovery of a lost helper decides whether the access stays open.
        // Made before it is awaited: g++ 12 destroys temporaries of a co_await full-expression twice
        // (docs/async.md), which freed the request's texts while the failed job still held them.
        ReplayableSubmission replay { PlanSubmission { request, planTitle } };
        auto recovery = handleLocalHelperDisconnect(failure, request, planTitle, transport, false, std::move(replay));
        co_await std::move(recovery);
        co_return;
    }
    // Comes before the report, so folder access and job state are already settled while the report
    // awaits the health check.
    abandonSubmission();
    auto report = reportSubmissionFailure(failure, kind.clientError, u"generate_request_failed"_s, transport);
    co_await std::move(report);
}

// Clears both the plan and the manual pending request, because either kind of acceptance makes an
// open question obsolete.
void GenerationViewModel::clearPartialStemsQuestion()
{
    setPartialStemsConfirmation(std::nullopt);
    pendingPartialStemsGeneration.reset();
    pendingManualPartialStemsGeneration.reset();
}

// True only while the job is queued or running. An ended job with the same ID does not count, so
// accepting that ID again begins a new job.
bool GenerationViewModel::isFollowingJob(const QString& jobID) const
{
    const auto& job = m_appState.currentJob();
    return job && job->jobID == jobID
        && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running);
}

void GenerationViewModel::acceptGeneration(
    const EngineGenerationAcceptedResponse& accepted, const EngineGenerationRequest& request, const QString& planTitle)
{
    clearPartialStemsQuestion();
    submitLog.info(u"[partial-stems] generation_proceeded"_s)
        .field(u"allow_partial_stems"_s, request.allowPartialStems.value_or(false))
        .field(u"job_id"_s, accepted.jobID);
    // A reply naming the job already being followed does not restart it or count a second start.
    // It is still attached again below.
    if (!isFollowingJob(accepted.jobID)) {
        m_appState.beginJob(request, planTitle);
        Analytics::capture(AnalyticsEvent::generationStarted);
    }
    attachAcceptedJob(accepted, planTitle);
}

// Makes the accepted job the one being followed, and is shared by plan and manual acceptance. The
// context is stored before the event task starts, so the task's first events already find it.
AcceptedJobContext GenerationViewModel::attachAcceptedJob(
    const EngineGenerationAcceptedResponse& accepted, const QString& planTitle)
{
    // Increases with each acceptance, so two attachments of the same job ID can still be told
    // apart by their epoch.
    ++nextJobEpoch;
    // Records which run of the engine accepted the job; 0 stands in when there is no manager.
    const qint64 engineEpoch
        = m_environment.engineProcessManager ? m_environment.engineProcessManager->currentEngineEpoch() : 0;
    AcceptedJobContext context { accepted.jobID, nextJobEpoch, engineEpoch };
    activeAcceptedJob = context;
    // A cancel requested for the previous epoch must not carry over to this one.
    cancelRequestedJobEpoch.reset();
    matchReviewAcknowledged = false;
    m_appState.assignEngineJobID(accepted.jobID);
    m_appState.showProgress(planTitle);
    startJobEventsTask(context.jobID, context.jobEpoch, context.engineEpoch);
    return context;
}

// Reads titles from details keyed skipped_song_ plus a number and returns them in numeric order.
// The map sorts keys as text, so skipped_song_10 comes before skipped_song_2; sorting by the
// parsed number puts 2 ahead of 10.
QStringList GenerationViewModel::skippedSongTitles(const std::map<QString, QString>& details)
{
    static const QRegularExpression number(u"^[+-]?[0-9]+$"_s);
    std::vector<std::pair<qint64, QString>> entries;
    for (const auto& [key, value] : details) {
        if (!key.startsWith(u"skipped_song_"_s)) {
            continue;
        }
        // The prefix is 13 characters long, so this leaves what follows the last underscore. The
        // two have to change together.
        const QString rest = key.mid(13);
        if (!number.match(rest).hasMatch()) {
            continue;
        }
        bool ok = false;
        // A number too large for 64 bits passes the pattern but fails here, and its entry is left
        // out.
        const qint64 index = rest.toLongLong(&ok);
        if (ok) {
            entries.emplace_back(index, value);
        }
    }
    // Stable, so keys with equal numbers, such as 01 and 1, keep their map order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList titles;
    for (auto& entry : entries) {
        titles.append(std::move(entry.second));
    }
    return titles;
}

// Splits the engine's message at blank lines: the first paragraph becomes the title and the rest
// the body. "A", "B" and "C" as three paragraphs give title "A" and body "B", blank line, "C". A
// blank first paragraph gets the localized fallback title.
PartialStemsConfirmationState GenerationViewModel::makePartialStemsConfirmation(
    const EngineStructuredErrorPayload& payload)
{
    QStringList pieces = payload.message.split(u"\n\n"_s);
    QString title = pieces.isEmpty() ? QString() : pieces.first().trimmed();
    if (title.isEmpty()) {
        title = L10n::string(u"generate.partial_stems.fallback_title"_s);
    }
    if (!pieces.isEmpty()) {
        pieces.removeFirst();
    }
    const QString body = pieces.join(u"\n\n"_s).trimmed();
    // A message of one paragraph leaves no body, so the whole message is shown there and its text
    // appears as title and body both.
    return PartialStemsConfirmationState { title, body.isEmpty() ? payload.message : body,
        skippedSongTitles(payload.details) };
}

// Handles typed errors by kind. Refused sign-ins and structured failures have handling of their
// own, unreadable replies go through the general failure path, and an unexpected status is logged
// and shown as it is.
QCoro::Task<> GenerationViewModel::handleEngineClientError(TypedEngineClientError error)
{
    switch (error.kind()) {
    case TypedEngineClientError::Kind::authenticationRequired: {
        const QString notice = error.message().isEmpty() ? L10n::string(u"generate.alert.session_expired"_s) : error.message();
        m_outcome.reportRequestFailureAnalytics();
        // Only the sign-in the submission was made for is ended.
        m_appState.signOutRefusedSignIn(error.signIn(), std::optional<QString>(notice));
        break;
    }
    case TypedEngineClientError::Kind::structuredFailure: {
        // Dereferenced without a check, relying on structuredFailure errors to carry a payload.
        const EngineStructuredErrorPayload& payload = *error.payload();
        appendHttpLog(payload.errorDescription(), EngineLogLevel::error);
        m_outcome.logDiagnosticDetails(payload, EngineLogSource::http);
        m_outcome.reportFailureAnalytics(payload);
        m_outcome.recordTemplateFailure(payload);
        // Access problems get the prompt that lets the user fix them, in place of an alert that
        // only describes them.
        if (isFileAccessFailure(payload)) {
            presentSongAudioAccessPrompt(shouldRestoreFileAccess(payload));
        } else {
            setTransientAlertMessage(FriendlyMessage::fromEngineError(payload).body);
        }
        break;
    }
    case TypedEngineClientError::Kind::invalidEventPayload:
    case TypedEngineClientError::Kind::invalidResponse:
        // Wrapped as an exception again because the general handler takes one. No transport
        // context is at hand, so the diagnostics lack the timing fields.
        co_await handleGenerationRequestFailure(
            std::make_exception_ptr(error), u"engine_client_error"_s, std::nullopt);
        break;
    case TypedEngineClientError::Kind::unexpectedStatus:
        appendHttpLog(error.message(), EngineLogLevel::error);
        m_outcome.reportRequestFailureAnalytics();
        setTransientAlertMessage(error.message());
        break;
    }
}

// The counterpart for a failed cancel request. An authentication refusal only shows the notice and
// does not sign the user out, and a structured failure is logged and shown without the access
// prompt or the template record.
QCoro::Task<> GenerationViewModel::handleCancelClientError(TypedEngineClientError error)
{
    switch (error.kind()) {
    case TypedEngineClientError::Kind::authenticationRequired:
        setTransientAlertMessage(
            error.message().isEmpty() ? L10n::string(u"generate.alert.session_expired"_s) : error.message());
        break;
    case TypedEngineClientError::Kind::structuredFailure: {
        const EngineStructuredErrorPayload& payload = *error.payload();
        appendHttpLog(payload.errorDescription(), EngineLogLevel::error);
        setTransientAlertMessage(FriendlyMessage::fromEngineError(payload).body);
        break;
    }
    case TypedEngineClientError::Kind::invalidEventPayload:
    case TypedEngineClientError::Kind::invalidResponse:
        co_await handleGenerationRequestFailure(
            std::make_exception_ptr(error), u"cancel_request_failed"_s, std::nullopt);
        break;
    case TypedEngineClientError::Kind::unexpectedStatus:
        appendHttpLog(error.message(), EngineLogLevel::error);
        setTransientAlertMessage(error.message());
        break;
    }
}

void GenerationViewModel::appendHttpLog(const QString& message, EngineLogLevel level)
{
    m_appState.appendLog(
        EngineLogEntry { QUuid::createUuid(), now(), std::nullopt, EngineLogSource::http, level, message });
}

// Finds the URL loading code behind an exception, or nothing for null, for other domains and for
// unrelated types.
std::optional<int> GenerationViewModel::urlErrorCode(const std::exception_ptr& error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EngineTransportError& transport) {
        if (transport.domain() == EngineTransportError::Domain::urlLoading) {
            return transport.code();
        }
    } catch (const EngineTransportFailure& failure) {
        // A transport failure wraps its cause, so the search goes on inside it, through several
        // layers if need be.
        return urlErrorCode(failure.underlying());
    } catch (...) {
    }
    return std::nullopt;
}

// Refines the two submission codes when the cause is known: manual_generate_request_failed with a
// timeout becomes manual_generation_request_timed_out, and generate_request_failed with a dropped
// connection becomes generation_connection_lost. Other fallback codes come back unchanged.
QString GenerationViewModel::requestFailureCode(const std::exception_ptr& error, const QString& fallbackCode)
{
    QString prefix;
    if (fallbackCode == u"manual_generate_request_failed"_s) {
        prefix = u"manual_generation"_s;
    } else if (fallbackCode == u"generate_request_failed"_s) {
        prefix = u"generation"_s;
    } else {
        return fallbackCode;
    }
    const auto code = urlErrorCode(error);
    // An empty optional equals neither constant, so a failure without a URL code keeps its
    // fallback.
    if (code == EngineTransportError::timedOut) {
        return prefix + u"_request_timed_out"_s;
    }
    if (code == EngineTransportError::networkConnectionLost) {
        return prefix + u"_connection_lost"_s;
    }
    return fallbackCode;
}

// Expects the refined code from requestFailureCode. With the bare fallback code the user would see
// the raw error description instead of the two written messages.
QString GenerationViewModel::requestFailureMessage(const std::exception_ptr& error, const QString& code)
{
    if (code == u"generation_request_timed_out"_s || code == u"manual_generation_request_timed_out"_s) {
        return u"Generation is taking longer than expected. The local engine may still be working on this project."_s;
    }
    if (code == u"generation_connection_lost"_s || code == u"manual_generation_connection_lost"_s) {
        return u"The local engine connection was interrupted while Corvalune was generating this project."_s;
    }
    return engineErrorDescription(error);
}

// Lists the two submission fallbacks and the four codes derived from them. A code added to
// requestFailureCode has to be added here too, or a live helper may be marked as failed.
// engine_client_error and cancel_request_failed are not soft.
bool GenerationViewModel::isSoftRequestFailureCode(const QString& code)
{
    static const QStringList soft { u"generate_request_failed"_s, u"manual_generate_request_failed"_s,
        u"generation_request_timed_out"_s, u"manual_generation_request_timed_out"_s,
        u"generation_connection_lost"_s, u"manual_generation_connection_lost"_s };
    return soft.contains(code);
}

// Checks the engine before judging the failure, because a failed request alone does not show
// whether the engine is down. It then builds one payload for the log, the engine state and the
// alert.
QCoro::Task<> GenerationViewModel::handleGenerationRequestFailure(
    std::exception_ptr error, QString fallbackCode, std::optional<SubmissionTransportContext> transport)
{
    QPointer<GenerationViewModel> self(this);
    EngineHealthCheckResult health;
    bool processAlive = false;
    // Without a manager the health result keeps its initial value and the process counts as not
    // alive.
    if (auto* manager = m_environment.engineProcessManager.get()) {
        health = co_await manager->checkHealth();
        if (!self) {
            co_return;
        }
        processAlive = manager->isEngineProcessAlive();
    }
    const QString code = requestFailureCode(error, fallbackCode);
    std::map<QString, QString> details = transport ? transport->diagnosticsFields(now()) : std::map<QString, QString> {};
    // Scrubbed before it enters the details, as is the health summary below, since both are free
    // text that ends up in diagnostics.
    details[u"original_error"_s] = GenerationDiagnostics::scrubbed(engineErrorDescription(error));
    details[u"health_state"_s] = rawValue(health.state);
    details[u"health_summary"_s] = GenerationDiagnostics::scrubbed(health.summary);
    details[u"engine_process_alive"_s] = processAlive ? u"true"_s : u"false"_s;
    if (const auto url = urlErrorCode(error)) {
        details[u"url_error_code"_s] = QString::number(*url);
    }
    const QString message = requestFailureMessage(error, code);
    const EngineStructuredErrorPayload payload { code, message, std::nullopt,
        EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, details), std::nullopt,
        std::nullopt, std::nullopt, now(), std::nullopt, std::nullopt };
    m_outcome.reportRequestFailureAnalytics();

    // A healthy engine only gets a log entry. If it is not healthy but its process lives and the
    // code is soft, as with a timeout during a long build, a warning is logged and the engine
    // state is left alone. In the remaining cases the engine is marked as failed.
    if (health.state == EngineHealthCheckResult::State::healthy) {
        appendHttpLog(payload.errorDescription(), EngineLogLevel::error);
    } else if (isSoftRequestFailureCode(code) && processAlive) {
        appendHttpLog(payload.errorDescription()
                + u" Helper process is still alive; keeping engine state out of hard-offline."_s,
            EngineLogLevel::warning);
    } else {
        m_appState.markEngineFailed(payload);
    }
    setTransientAlertMessage(FriendlyMessage::fromEngineError(payload).body);
}

// Decides whether a failure is about reaching files, going by the code first, then the details,
// then the payload's own test.
bool GenerationViewModel::isFileAccessFailure(const EngineStructuredErrorPayload& failure)
{
    static const QStringList accessCodes { u"stems_permission_error"_s, u"stems_root_missing"_s,
        u"stems_folder_not_found"_s, u"global_stems_root_access_missing"_s, u"selected_folder_access_missing"_s,
        u"broad_file_access_missing"_s };
    const QString code = failure.rawErrorCode().toLower();
    // The substring tests also catch codes that are not listed. Listed ones such as
    // stems_root_missing contain neither substring and need their entry.
    if (accessCodes.contains(code) || code.contains(u"access_missing"_s) || code.contains(u"permission"_s)) {
        return true;
    }
    const auto kind = failure.details.find(u"access_failure_kind"_s);
    // A blank value counts as no kind given, so the key alone is not enough.
    if (kind != failure.details.end() && !kind->second.trimmed().isEmpty()) {
        return true;
    }
    return failure.isStemsFolderProblem();
}

// Chooses between restoring access and asking for it anew. Stored access, or access known to need
// a restore, settles it; otherwise the failure's own words are searched.
bool GenerationViewModel::shouldRestoreFileAccess(const EngineStructuredErrorPayload& failure) const
{
    if (const FileAccessAuthorizing* files = m_environment.fileAccessManager) {
        if (files->hasStoredAccess() || files->accessNeedsRestore()) {
            return true;
        }
    }
    QStringList parts { failure.rawErrorCode(), failure.code, failure.message, failure.failureReason.value_or(QString()) };
    for (const auto& [key, value] : failure.details) {
        // Keys are searched along with values, so a detail named stale_something counts even if
        // its value says nothing of the kind.
        parts << key << value;
    }
    const QString text = parts.join(u' ').toLower();
    return text.contains(u"stale"_s) || text.contains(u"restore"_s) || text.contains(u"revoked"_s);
}
