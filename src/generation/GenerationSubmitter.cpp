/*
 * Sends a plan's or a hand-entered set's generation to the engine, then either follows the
 * accepted job or works out what a failure means for the user. submit() gets the engine running,
 * posts, and hands the answer to accept() or the exception to handleFailure(); replay() posts
 * again and returns a failure to its caller. A submission gets its idempotency key before it is
 * sent, and the keyed copy travels on from there. The paths share the app state's current job, the
 * follower's job and the folder access behind the hooks, which have to be settled together when an
 * attempt ends.
 */
#include "generation/GenerationSubmitter.h"

#include "generation/GenerationDiagnostics.h"
#include "generation/GenerationLog.h"
#include "generation/GenerationOutcome.h"
#include "generation/JobFollower.h"
#include "generation/RequestFailureMapping.h"

#include "services/L10n.h"

#include "analytics/Analytics.h"
#include "engine/client/EngineClientInterfaces.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/host/EngineProcessManaging.h"
#include "services/FileAccessAuthorizing.h"
#include "services/PathLogLabel.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"

#include "support/log/Logger.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger submitLog(u"GenerationFlow"_s);

// With this code the engine asks a question instead of reporting an end: handleFailure() turns it
// into a confirmation, not an alert.
const QString partialStemsCode = u"partial_stems_confirmation_required"_s;

// In seconds. It is quoted in log lines and failure details; post() hands the client no timeout,
// so a change here alters what is reported.
constexpr double submissionTimeoutSeconds = 2700;

QString newIdempotencyKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A new key applies only to a request without one, so a resubmission keeps its first attempt's.
Submission withIdempotencyKey(const Submission& submission, const QString& key)
{
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        return PlanSubmission { plan->request.withIdempotencyKey(key), plan->planTitle };
    }
    const auto& manual = std::get<ManualSubmission>(submission);
    return ManualSubmission { manual.request.withIdempotencyKey(key), manual.projectName };
}

// A template, so that one count serves the song lists of both request types. It counts the songs
// that name a stem folder of their own.
template <typename Songs> qint64 songFolderCount(const Songs& songs)
{
    return std::count_if(songs.begin(), songs.end(), [](const auto& song) { return song.stemOverride.has_value(); });
}

} // namespace

GenerationSubmitter::GenerationSubmitter(
    CorvaluneAppState& appState, Settings settings, JobFollower& follower, GenerationOutcome& outcome, Hooks hooks)
    : m_appState(appState)
    , m_settings(std::move(settings))
    , m_follower(follower)
    , m_outcome(outcome)
    , m_hooks(std::move(hooks))
{
}

void GenerationSubmitter::setSubmitting(bool submitting)
{
    // The signal goes out on a real change only, so setting the same value twice stays silent.
    if (m_isSubmitting != submitting) {
        m_isSubmitting = submitting;
        Q_EMIT isSubmittingChanged();
    }
}

// ---- The two requests ----

QString GenerationSubmitter::title(const Submission& submission)
{
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        return plan->planTitle;
    }
    return std::get<ManualSubmission>(submission).projectName;
}

// The app state keeps its jobs as plan requests. A plan's request is taken as it stands, a
// hand-entered set's is translated field by field.
EngineGenerationRequest GenerationSubmitter::jobRecordRequest(const Submission& submission)
{
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        return plan->request;
    }
    const auto& manual = std::get<ManualSubmission>(submission);
    return makeJobRequestFromManual(manual.request, manual.projectName);
}

EngineGenerationRequest GenerationSubmitter::makeJobRequestFromManual(
    const EngineManualGenerationRequest& request, const QString& projectName)
{
    EngineGenerationRequest job;
    job.token = request.token;
    // A hand-entered set has no service type or plan, so both ids carry the same fixed word in
    // their place.
    job.serviceTypeID = u"manual"_s;
    job.planID = u"manual"_s;
    job.outputPath = request.outputDir;
    job.outputPathSandboxToken = request.outputDirSandboxToken;
    job.stemsPath = request.stemsDir;
    job.stemsRoots = request.stemsRoots;
    job.projectName = projectName;
    job.targetAbletonVersion = request.targetAbletonVersion;
    // Stems count as included when there is a common stems folder or at least one song with its
    // own: no folder but one such song still gives true.
    job.options.includeStems = request.stemsDir.has_value() || songFolderCount(request.songs) > 0;
    job.includeDynamicSections = false;
    job.transposeSemitones = request.transposeSemitones;
    job.locatorMode = request.locatorMode;
    job.guideLanguage = request.guideLanguage;
    job.stemsSandboxToken = request.stemsDirSandboxToken;
    job.stemsRootsSandboxTokens = request.stemsRootsSandboxTokens;
    job.templateStrategy = request.templateStrategy;
    job.selectedALSPath = request.selectedALSPath;
    job.customTemplateProjectDir = request.customTemplateProjectDir;
    job.selectedALSSandboxToken = request.selectedALSSandboxToken;
    job.templateProjectDirSandboxToken = request.templateProjectDirSandboxToken;
    job.confirmedStemMatches = request.confirmedStemMatches;
    // The record carries the key the request was sent with, so the two can be matched.
    job.idempotencyKey = request.idempotencyKey;
    return job;
}

// Not a coroutine itself: it passes on the client's task. The callers hold the submission in their
// own coroutine frame until that task has been awaited.
QCoro::Task<EngineGenerationAcceptedResponse> GenerationSubmitter::post(const Submission& submission)
{
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        return m_settings.client->generate(plan->request);
    }
    return m_settings.client->generateManual(std::get<ManualSubmission>(submission).request);
}

// Needs an engine process manager, which submit() has checked before it calls this.
SubmissionTransportContext GenerationSubmitter::transportContext(const Submission& submission) const
{
    SubmissionTransportContext context;
    context.startedAt = m_settings.now();
    context.requestTimeoutSeconds = submissionTimeoutSeconds;
    context.enginePID = m_settings.engineProcessManager->lastKnownPID();
    const auto stemPaths = [](const EngineGenerationRequestFields& request, bool namesStemsFolder, qint64 songFolders) {
        // Adds up the folders the request names: two roots, a stems folder and one song with its
        // own folder give 2 + 1 + 1 = 4. Missing roots count as 0.
        return (request.stemsRoots ? static_cast<qint64>(request.stemsRoots->size()) : 0) + (namesStemsFolder ? 1 : 0)
            + songFolders;
    };
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        const EngineGenerationRequest& request = plan->request;
        context.songCount = request.songs ? static_cast<qint64>(request.songs->size()) : 0;
        context.stemPathCount
            = stemPaths(request, request.stemsPath.has_value(), request.songs ? songFolderCount(*request.songs) : 0);
        context.mode = u"pco_or_default"_s;
        context.outputFolder = request.outputPath;
        context.projectName = request.projectName;
        context.generationPhase = u"submit_generate"_s;
        return context;
    }
    const auto& manual = std::get<ManualSubmission>(submission);
    const EngineManualGenerationRequest& request = manual.request;
    context.songCount = static_cast<qint64>(request.songs.size());
    context.stemPathCount = stemPaths(request, request.stemsDir.has_value(), songFolderCount(request.songs));
    context.mode = u"manual_no_pco"_s;
    context.outputFolder = request.outputDir;
    context.projectName = manual.projectName;
    context.generationPhase = u"submit_generate_manual"_s;
    return context;
}

void GenerationSubmitter::logSubmission(const Submission& submission) const
{
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        submitLog.info(u"[partial-stems] submit"_s)
            .field(u"allow_partial_stems"_s, plan->request.allowPartialStems.value_or(false));
        return;
    }
    const auto& manual = std::get<ManualSubmission>(submission);
    // The project name is the user's own text, so it goes into a private field, while the counts
    // are plain ones.
    submitLog.info(u"[manual-submit]"_s)
        .privateField(u"projectName"_s, manual.projectName)
        .field(u"songCount"_s, static_cast<qint64>(manual.request.songs.size()))
        .field(u"selectedFolderCount"_s, songFolderCount(manual.request.songs));
}

void GenerationSubmitter::logEngineReady(const Submission& submission) const
{
    if (!std::holds_alternative<ManualSubmission>(submission)) {
        return;
    }
    const auto executable = m_settings.engineProcessManager->lastResolvedExecutablePath();
    const auto pid = m_settings.engineProcessManager->lastKnownPID();
    // A missing path and the literal path "unknown" are logged alike; a real path is reduced to
    // its label first.
    submitLog.info(u"[manual-submit] engine ready"_s)
        .field(
            u"helperPathLabel"_s, !executable || *executable == u"unknown"_s ? u"unknown"_s : logPathLabel(*executable))
        .field(u"PID"_s, pid ? QString::number(*pid) : u"unknown"_s);
}

void GenerationSubmitter::logSending(const Submission& submission, const SubmissionTransportContext& transport) const
{
    if (const auto* manual = std::get_if<ManualSubmission>(&submission)) {
        submitLog.info(u"[manual-submit] sending POST /generate"_s)
            .field(u"outputDirLabel"_s, logPathLabel(manual->request.outputDir))
            .field(u"timeoutSeconds"_s, submissionTimeoutSeconds)
            .field(u"stemPathCount"_s, transport.stemPathCount);
        return;
    }
    submitLog.info(u"[generate-submit] sending POST /generate"_s)
        .field(u"timeoutSeconds"_s, submissionTimeoutSeconds)
        .field(u"stemPathCount"_s, transport.stemPathCount);
}

// ---- Submitting ----

QCoro::Task<> GenerationSubmitter::submit(Submission submission)
{
    // This object can be destroyed while the coroutine is suspended. After each await the pointer
    // is tested before any member is touched; a new await in here needs the same test.
    QPointer<GenerationSubmitter> self(this);
    // The key is fixed before anything is sent. From here on the keyed copy is used, so whatever
    // the failure path keeps for a later attempt already holds the key.
    const Submission keyed = withIdempotencyKey(submission, newIdempotencyKey());
    setSubmitting(true);
    // Clears the alert of an earlier attempt.
    m_hooks.showAlert(std::nullopt);
    logSubmission(keyed);

    std::optional<SubmissionTransportContext> transport;
    // C++ forbids co_await inside a catch handler, so the exception is stored here and handled
    // after the block.
    std::exception_ptr failure;
    try {
        if (!m_settings.engineProcessManager) {
            // Thrown inside the try, so a missing engine takes the same route as other failures:
            // it ends in handleFailure() with no transport context.
            throw std::logic_error("the generation flow has no engine");
        }
        const EngineStatusResponse status = co_await m_settings.engineProcessManager->ensureRunning();
        if (!self) {
            co_return;
        }
        logEngineReady(keyed);
        m_appState.engine().markEngineReady(status, m_settings.engineProcessManager->lastResolvedExecutablePath());
        // Taken once the engine is up, so the elapsed seconds leave out its start and the PID is
        // asked for after that start. A failure before this line leaves the context empty, and its
        // details then lack the seven transport keys.
        transport = transportContext(keyed);
        logSending(keyed, *transport);
        auto posted = post(keyed);
        const EngineGenerationAcceptedResponse accepted = co_await std::move(posted);
        if (!self) {
            co_return;
        }
        accept(accepted, keyed);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested again because the exception may have come out of an await during which the object
    // went away.
    if (!self) {
        co_return;
    }
    if (failure) {
        // Made before it is awaited: g++ 12 destroys temporaries of a co_await full-expression twice
        // (docs/async.md), which freed the request's texts while the failed job still held them.
        auto handled = handleFailure(failure, keyed, transport);
        co_await std::move(handled);
        if (!self) {
            co_return;
        }
    }
    // Comes last, so the flow still counts as submitting while a failure is handled, the awaited
    // recovery of a lost helper included.
    setSubmitting(false);
}

// Posts again without starting the engine, touching the submitting flag or handling the failure:
// what went wrong goes back in the outcome, for the caller to decide on. An outcome without an
// exception means the engine accepted the submission and accept() has run.
QCoro::Task<GenerationSubmitter::ReplayOutcome> GenerationSubmitter::replay(Submission submission)
{
    QPointer<GenerationSubmitter> self(this);
    // handleFailure() gives the recovery the keyed submission. When that one comes back here the
    // fresh key is not applied, and the engine sees the key of the first attempt again.
    const Submission keyed = withIdempotencyKey(submission, newIdempotencyKey());
    std::exception_ptr failure;
    try {
        auto posted = post(keyed);
        const EngineGenerationAcceptedResponse accepted = co_await std::move(posted);
        if (!self) {
            // The engine may have accepted the job, but nothing is left to follow it, so the
            // caller is told of a failure.
            co_return ReplayOutcome { std::make_exception_ptr(std::runtime_error("the generation flow went away")) };
        }
        accept(accepted, keyed);
    } catch (...) {
        failure = std::current_exception();
    }
    // A real failure is preferred to the made-up one, which covers only the object's
    // disappearance.
    if (!self) {
        co_return ReplayOutcome { failure ? failure
                                          : std::make_exception_ptr(std::runtime_error("the generation flow went away")) };
    }
    if (failure) {
        appendGenerationLog(m_appState, m_settings.now(), EngineLogSource::system, EngineLogLevel::warning,
            u"Local helper recovered, but replaying the generation submission failed: "_s
                + engineErrorDescription(failure));
        co_return ReplayOutcome { failure };
    }
    // accept() has handed the job to the follower by now, so its id is read back from there;
    // without an active job the line is logged with no id.
    const auto& followed = m_follower.activeJob();
    appendGenerationLog(m_appState, m_settings.now(), EngineLogSource::system, EngineLogLevel::info,
        u"Local helper recovered; replayed generation submission once."_s,
        followed ? std::optional(followed->jobID) : std::nullopt);
    co_return ReplayOutcome {};
}

// Returns true when the failure was dealt with here, false when the caller still has to. A replay
// answered with the partial-stems question, for instance, asks the user and gives true; a lost
// connection gives false with nothing shown.
QCoro::Task<bool> GenerationSubmitter::reportEngineAnswerToReplay(std::exception_ptr failure, Submission submission)
{
    const FailureKind kind = classify(failure);
    // Only the engine's own words: a lost connection again is the recovery's to end.
    if (kind.helperLost || !kind.clientError
        || kind.clientError->kind() != TypedEngineClientError::Kind::structuredFailure) {
        co_return false;
    }
    // There is no transport context for a replay, so none is passed. No member is touched after
    // the await, which is why this method needs no guard pointer.
    auto handled = handleFailure(failure, submission, std::nullopt);
    co_await std::move(handled);
    co_return true;
}

// A job with the same id that has already ended does not count, so accept() starts a new record
// for it.
bool GenerationSubmitter::isFollowingJob(const QString& jobID) const
{
    const auto& job = m_appState.currentJob();
    return job && job->jobID == jobID
        && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running);
}

// The order matters: the hook hears of the acceptance first, then the job record must exist before
// it gets the engine's id, and following starts last, when the record, the id and the progress
// screen are in place.
AcceptedJobContext GenerationSubmitter::accept(
    const EngineGenerationAcceptedResponse& accepted, const Submission& submission)
{
    m_hooks.accepted(submission);
    const auto* manual = std::get_if<ManualSubmission>(&submission);
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        submitLog.info(u"[partial-stems] generation_proceeded"_s)
            .field(u"allow_partial_stems"_s, plan->request.allowPartialStems.value_or(false))
            .field(u"job_id"_s, accepted.jobID);
    }
    const QString shownTitle = title(submission);
    // An answer naming a job that is already queued or running here keeps the existing record and
    // sends no second start event. This is the case when a replay is given the job of the first
    // attempt.
    if (!isFollowingJob(accepted.jobID)) {
        m_appState.beginJob(jobRecordRequest(submission), shownTitle);
        // `begun` is a copy, so the build result reaches the app state only through
        // replaceCurrentJob() below.
        if (auto begun = m_appState.currentJob(); begun && manual) {
            // A hand-entered set's record shows what is known before the engine's own result.
            EngineBuildResult result;
            result.projectName = manual->projectName;
            result.songCount = static_cast<qint64>(manual->request.songs.size());
            result.targetAbletonVersion = manual->request.targetAbletonVersion;
            begun->buildResult = result;
            m_appState.replaceCurrentJob(std::move(*begun));
        }
        m_outcome.analytics().capture(AnalyticsEvent::generationStarted);
    }
    // Read together with the acceptance, so the follower gets the job id and the epoch that belong
    // to the same moment; 0 stands in when there is no process manager.
    const qint64 engineEpoch
        = m_settings.engineProcessManager ? m_settings.engineProcessManager->currentEngineEpoch() : 0;
    const AcceptedJobContext context = m_follower.accept(accepted.jobID, engineEpoch);
    m_appState.assignEngineJobID(accepted.jobID);
    m_appState.navigation().showProgress(shownTitle);
    m_follower.follow(context);
    return context;
}

// ---- Failures ----

GenerationSubmitter::FailureKind GenerationSubmitter::classify(const std::exception_ptr& failure)
{
    // Sorts by rethrowing and catching by type. At most one of the two marks is set; an exception
    // of another type, or a bare payload with a different code, leaves both unset and is reported
    // as a general request failure.
    FailureKind kind;
    try {
        std::rethrow_exception(failure);
    } catch (const TypedEngineClientError& error) {
        // Copied, because the error is read long after this handler has ended.
        kind.clientError = error;
    } catch (const EngineTransportFailure&) {
        kind.helperLost = true;
    } catch (const EngineStructuredErrorPayload& payload) {
        // Another program answered where our helper listened: the submission was dropped unsent, so
        // the recovery may start the helper elsewhere and send it once there.
        kind.helperLost = payload.code == u"engine_port_in_use"_s;
    } catch (...) {
    }
    return kind;
}

// The pointer leads into this object's own error, so the FailureKind has to outlive its use. Null
// means the failure is something other than the question.
const EngineStructuredErrorPayload* GenerationSubmitter::FailureKind::partialStemsQuestion() const
{
    if (clientError && clientError->kind() == TypedEngineClientError::Kind::structuredFailure
        && clientError->payload()->code == partialStemsCode) {
        return &*clientError->payload();
    }
    return nullptr;
}

// Ends an attempt for good: folder access, current job and followed job go together. The
// partial-stems question and a lost helper do not come through here, since their submission may
// still be sent again.
void GenerationSubmitter::abandon()
{
    // Nothing else would end this attempt's folder access.
    m_hooks.releaseGenerationAccess();
    m_appState.clearCurrentJob();
    m_follower.forgetJob();
}

QCoro::Task<> GenerationSubmitter::handleFailure(
    std::exception_ptr failure, Submission submission, std::optional<SubmissionTransportContext> transport)
{
    // Stays in the coroutine frame for the whole method, which keeps `question` and the client
    // error below valid.
    const FailureKind kind = classify(failure);
    // Tested first, because the question is also a structured failure and would otherwise end the
    // attempt with an alert.
    if (const EngineStructuredErrorPayload* question = kind.partialStemsQuestion()) {
        if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
            submitLog.info(u"[partial-stems] confirmation_required"_s)
                .field(u"allow_partial_stems"_s, plan->request.allowPartialStems.value_or(false));
        }
        // Unlike abandon(), this leaves the folder access open: the submission now waits for the
        // user's answer. Only the job record and the followed job are dropped.
        m_hooks.askAboutPartialStems(submission, *question);
        m_appState.clearCurrentJob();
        m_follower.forgetJob();
        co_return;
    }
    if (kind.helperLost) {
        // The recovery of a lost helper decides whether the access stays open.
        auto recovery = m_hooks.helperLost(failure, submission, transport);
        co_await std::move(recovery);
        co_return;
    }
    abandon();
    if (kind.clientError) {
        auto report = handleEngineClientError(*kind.clientError);
        co_await std::move(report);
        co_return;
    }
    // Tells the two kinds of submission apart in the report; requestFailureCode() takes it along
    // with the error.
    const QString fallbackCode = std::holds_alternative<PlanSubmission>(submission)
        ? u"generate_request_failed"_s
        : u"manual_generate_request_failed"_s;
    auto report = handleGenerationRequestFailure(failure, fallbackCode, transport);
    co_await std::move(report);
}

// Collects the titles under "skipped_song_<number>" in numeric order. The map sorts its keys as
// text, which puts "skipped_song_10" before "skipped_song_2"; sorting by the parsed number puts 2
// first.
QStringList GenerationSubmitter::skippedSongTitles(const std::map<QString, QString>& details)
{
    static const QRegularExpression number(u"^[+-]?[0-9]+$"_s);
    std::vector<std::pair<qint64, QString>> entries;
    for (const auto& [key, value] : details) {
        if (!key.startsWith(u"skipped_song_"_s)) {
            continue;
        }
        // 13 is the length of "skipped_song_". A key such as "skipped_song_count" leaves "count",
        // fails the digit test and is passed over.
        const QString rest = key.mid(13);
        if (!number.match(rest).hasMatch()) {
            continue;
        }
        // Digits that do not fit 64 bits pass the pattern but fail here, and their entry is left
        // out.
        bool ok = false;
        const qint64 index = rest.toLongLong(&ok);
        if (ok) {
            entries.emplace_back(index, value);
        }
    }
    // Stable, so keys with equal numbers keep the map's order: "01" comes before "1".
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList titles;
    for (auto& entry : entries) {
        titles.append(std::move(entry.second));
    }
    return titles;
}

PartialStemsConfirmationState GenerationSubmitter::makePartialStemsConfirmation(
    const EngineStructuredErrorPayload& payload)
{
    // The first paragraph becomes the title and the rest the text: "No stems for two songs", a
    // blank line and "Build anyway?" give a heading and a one-line body. Further paragraphs are
    // joined again with their blank lines.
    QStringList pieces = payload.message.split(u"\n\n"_s);
    QString heading = pieces.isEmpty() ? QString() : pieces.first().trimmed();
    if (heading.isEmpty()) {
        heading = L10n::string(u"generate.partial_stems.fallback_title"_s);
    }
    if (!pieces.isEmpty()) {
        pieces.removeFirst();
    }
    const QString body = pieces.join(u"\n\n"_s).trimmed();
    // A message of a single paragraph leaves no body, so the whole message is used there too and
    // the dialog is not without text.
    return PartialStemsConfirmationState { heading, body.isEmpty() ? payload.message : body,
        skippedSongTitles(payload.details) };
}

// Runs after abandon(), so the attempt is already closed and what remains is to record the failure
// and tell the user. The error is taken by value because it must last across the await below.
QCoro::Task<> GenerationSubmitter::handleEngineClientError(TypedEngineClientError error)
{
    switch (error.kind()) {
    case TypedEngineClientError::Kind::authenticationRequired: {
        const QString notice
            = error.message().isEmpty() ? L10n::string(u"generate.alert.session_expired"_s) : error.message();
        m_outcome.reportRequestFailureAnalytics();
        // Only the sign-in the submission was made for is ended.
        m_appState.account().signOutRefusedSignIn(error.signIn(), std::optional<QString>(notice));
        break;
    }
    case TypedEngineClientError::Kind::structuredFailure: {
        const EngineStructuredErrorPayload& payload = *error.payload();
        // Log, diagnostic lines, analytics and the template's warning are written before the user
        // sees anything. A file access failure then opens the prompt for choosing a folder in
        // place of the alert.
        appendHttpLog(payload.errorDescription(), EngineLogLevel::error);
        m_outcome.logDiagnosticDetails(payload, EngineLogSource::http);
        m_outcome.reportFailureAnalytics(payload);
        m_outcome.recordTemplateFailure(payload);
        if (cvl::generation::isFileAccessFailure(payload)) {
            m_hooks.presentSongAudioAccessPrompt(shouldRestoreFileAccess(payload));
        } else {
            m_hooks.showAlert(FriendlyMessage::fromEngineError(payload).body);
        }
        break;
    }
    case TypedEngineClientError::Kind::invalidEventPayload:
    case TypedEngineClientError::Kind::invalidResponse:
        // An answer that could not be read says little about its cause, so it goes through the
        // general path, which also asks for the engine's health.
        co_await handleGenerationRequestFailure(std::make_exception_ptr(error), u"engine_client_error"_s, std::nullopt);
        break;
    case TypedEngineClientError::Kind::unexpectedStatus:
        appendHttpLog(error.message(), EngineLogLevel::error);
        m_outcome.reportRequestFailureAnalytics();
        m_hooks.showAlert(error.message());
        break;
    }
}

// For a cancel request that failed. Unlike handleEngineClientError(), it leaves the sign-in alone,
// and of its cases only the unreadable answer reports a request failure to analytics.
QCoro::Task<> GenerationSubmitter::handleCancelClientError(TypedEngineClientError error)
{
    switch (error.kind()) {
    case TypedEngineClientError::Kind::authenticationRequired:
        m_hooks.showAlert(
            error.message().isEmpty() ? L10n::string(u"generate.alert.session_expired"_s) : error.message());
        break;
    case TypedEngineClientError::Kind::structuredFailure: {
        const EngineStructuredErrorPayload& payload = *error.payload();
        appendHttpLog(payload.errorDescription(), EngineLogLevel::error);
        m_hooks.showAlert(FriendlyMessage::fromEngineError(payload).body);
        break;
    }
    case TypedEngineClientError::Kind::invalidEventPayload:
    case TypedEngineClientError::Kind::invalidResponse:
        co_await handleGenerationRequestFailure(
            std::make_exception_ptr(error), u"cancel_request_failed"_s, std::nullopt);
        break;
    case TypedEngineClientError::Kind::unexpectedStatus:
        appendHttpLog(error.message(), EngineLogLevel::error);
        m_hooks.showAlert(error.message());
        break;
    }
}

void GenerationSubmitter::appendHttpLog(const QString& message, EngineLogLevel level)
{
    appendGenerationLog(m_appState, m_settings.now(), EngineLogSource::http, level, message);
}

QCoro::Task<> GenerationSubmitter::handleGenerationRequestFailure(
    std::exception_ptr error, QString fallbackCode, std::optional<SubmissionTransportContext> transport)
{
    QPointer<GenerationSubmitter> self(this);
    // These defaults stand when there is no process manager: no health check is made and the
    // process counts as not alive.
    EngineHealthCheckResult health;
    bool processAlive = false;
    if (auto* manager = m_settings.engineProcessManager.get()) {
        // Awaited before the report is put together, because its result goes into the details and
        // decides below how hard the engine is judged.
        health = co_await manager->checkHealth();
        if (!self) {
            co_return;
        }
        processAlive = manager->isEngineProcessAlive();
    }
    const QString code = cvl::generation::requestFailureCode(error, fallbackCode);
    std::map<QString, QString> details
        = transport ? transport->diagnosticsFields(m_settings.now()) : std::map<QString, QString> {};
    // Set after the transport fields, so these keys win over equal ones. The error and summary
    // texts are scrubbed before they enter the details.
    details[u"original_error"_s] = GenerationDiagnostics::scrubbed(engineErrorDescription(error));
    details[u"health_state"_s] = rawValue(health.state);
    details[u"health_summary"_s] = GenerationDiagnostics::scrubbed(health.summary);
    details[u"engine_process_alive"_s] = processAlive ? u"true"_s : u"false"_s;
    if (const auto url = cvl::generation::urlErrorCode(error)) {
        details[u"url_error_code"_s] = QString::number(*url);
    }
    const QString message = cvl::generation::requestFailureMessage(error, code);
    // Gives a local failure the shape of an engine's own, so the log text and the friendly message
    // are made the same way for both.
    const EngineStructuredErrorPayload payload { code, message, std::nullopt,
        EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, details), std::nullopt,
        std::nullopt, std::nullopt, m_settings.now(), std::nullopt, std::nullopt };
    m_outcome.reportRequestFailureAnalytics();

    // Three outcomes: a healthy engine gets an error line only; an unhealthy one with a soft code
    // and a living process gets a warning and keeps its state; the rest mark the engine as failed.
    // The alert follows in all three.
    if (health.state == EngineHealthCheckResult::State::healthy) {
        appendHttpLog(payload.errorDescription(), EngineLogLevel::error);
    } else if (cvl::generation::isSoftRequestFailureCode(code) && processAlive) {
        appendHttpLog(
            payload.errorDescription() + u" Helper process is still alive; keeping engine state out of hard-offline."_s,
            EngineLogLevel::warning);
    } else {
        m_appState.engine().markEngineFailed(payload);
    }
    m_hooks.showAlert(FriendlyMessage::fromEngineError(payload).body);
}

// Decides whether the prompt speaks of restoring access or of choosing a folder. Stored access, or
// access that needs restoring, settles it at once; otherwise the failure's own words do.
bool GenerationSubmitter::shouldRestoreFileAccess(const EngineStructuredErrorPayload& failure) const
{
    if (const FileAccessAuthorizing* files = m_settings.fileAccessManager) {
        if (files->hasStoredAccess() || files->accessNeedsRestore()) {
            return true;
        }
    }
    QStringList parts { failure.rawErrorCode(), failure.code, failure.message,
        failure.failureReason.value_or(QString()) };
    for (const auto& [key, value] : failure.details) {
        parts << key << value;
    }
    // Codes, message, reason and the details' keys and values are searched as one lower-case text.
    // Parts of words count, so "Stale" and "restored" both give true.
    const QString text = parts.join(u' ').toLower();
    return text.contains(u"stale"_s) || text.contains(u"restore"_s) || text.contains(u"revoked"_s);
}
