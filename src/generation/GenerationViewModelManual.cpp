// A hand-entered set list: its start (checks, folder access and tokens, the request) and its
// submission, the twin of the plan submission.

#include "generation/GenerationViewModel.h"

#include "engine/client/EngineClientInterfaces.h"
#include "engine/host/EngineProcessManaging.h"
#include "services/L10n.h"
#include "services/PathLogLabel.h"
#include "state/CorvaluneAppState.h"
#include "analytics/Analytics.h"

#include "support/log/Logger.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Builds, posts and settles a generation for a hand-entered set. startManualGeneration opens
// folder access first, because the resulting tokens go into the request, then hands the request to
// submitManualGeneration. That waits for the engine, posts, and passes the reply to
// acceptManualGeneration or a caught exception to handleManualSubmissionFailure. Job state and
// helper recovery work with the plan form of a request, so makeJobRequestFromManual translates
// into it. An accepted request is kept in lastManualRequest, from which the song-structure
// questions can post it again.
const cvl::Logger manualLog(u"GenerationFlow"_s);

bool isActive(const std::optional<GenerationJob>& job)
{
    // A missing job counts as inactive, and so does one in a status other than queued or running,
    // so neither blocks a new start.
    return job && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running);
}

} // namespace

// Restates a manual request in the plan form that beginJob and the helper recovery take. The
// songs, the setup and song-structure answers and ctTemplateID are not carried over, so code that
// needs those has to read the manual request itself.
EngineGenerationRequest GenerationViewModel::makeJobRequestFromManual(
    const EngineManualGenerationRequest& request, const QString& projectName)
{
    EngineGenerationRequest job;
    job.token = request.token;
    job.serviceTypeID = u"manual"_s;
    job.planID = u"manual"_s;
    job.outputPath = request.outputDir;
    job.outputPathSandboxToken = request.outputDirSandboxToken;
    job.stemsPath = request.stemsDir;
    job.stemsRoots = request.stemsRoots;
    job.projectName = projectName;
    job.targetAbletonVersion = request.targetAbletonVersion;
    // One song with its own folder is enough: with no stemsDir and one stemOverride among five
    // songs, includeStems is still true.
    job.options.includeStems = request.stemsDir.has_value()
        || std::any_of(request.songs.begin(), request.songs.end(),
            [](const ManualSongPayload& song) { return song.stemOverride.has_value(); });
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
    job.idempotencyKey = request.idempotencyKey;
    return job;
}

// Fills in the shared transport context with what a manual request names differently. Songs with
// their own folder are counted here because each adds one to the stem path count.
SubmissionTransportContext GenerationViewModel::makeManualTransportContext(
    const EngineManualGenerationRequest& request, const QString& projectName) const
{
    const qint64 songFolders = std::count_if(
        request.songs.begin(), request.songs.end(), [](const auto& song) { return song.stemOverride.has_value(); });
    SubmissionTransportContext context = makeTransportContext(
        request, request.stemsDir.has_value(), static_cast<qint64>(request.songs.size()), songFolders);
    context.mode = u"manual_no_pco"_s;
    context.outputFolder = request.outputDir;
    context.projectName = projectName;
    context.generationPhase = u"submit_generate_manual"_s;
    return context;
}

// Takes its arguments by value, since a coroutine can outlive the caller's objects across its
// awaits. The submitting flag set by beginSubmission stays on until the last line, which covers
// failure handling too, so a second start is turned away meanwhile.
QCoro::Task<> GenerationViewModel::submitManualGeneration(EngineManualGenerationRequest request, QString projectName)
{
    // The view model may be destroyed during an await. The pointer then turns null, and it has to
    // be checked after each await before a member is touched.
    QPointer<GenerationViewModel> self(this);
    // Each call makes a fresh key, so a request posted again with answers does not reuse the key
    // of its first attempt. From here on the keyed copy is the one sent, stored and reported.
    const EngineManualGenerationRequest keyed = request.withIdempotencyKey(newIdempotencyKey());
    beginSubmission();
    const auto selectedFolders = std::count_if(
        keyed.songs.begin(), keyed.songs.end(), [](const auto& song) { return song.stemOverride.has_value(); });
    manualLog.info(u"[manual-submit]"_s)
        .privateField(u"projectName"_s, projectName)
        .field(u"songCount"_s, static_cast<qint64>(keyed.songs.size()))
        .field(u"selectedFolderCount"_s, static_cast<qint64>(selectedFolders));

    // Stays empty until the engine is ready, so a failure during startup is reported without
    // transport details.
    std::optional<SubmissionTransportContext> transport;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and
    // handled after the try block.
    std::exception_ptr failure;
    try {
        // Inside the try on purpose: a missing engine manager throws and takes the same failure
        // path as a failed request.
        requireEngineForSubmission();
        const EngineStatusResponse status = co_await m_environment.engineProcessManager->ensureRunning();
        if (!self) {
            co_return;
        }
        const auto executable = m_environment.engineProcessManager->lastResolvedExecutablePath();
        const QString helperPathLabel
            = !executable || *executable == u"unknown"_s ? u"unknown"_s : logPathLabel(*executable);
        const auto pid = m_environment.engineProcessManager->lastKnownPID();
        manualLog.info(u"[manual-submit] engine ready"_s)
            .field(u"helperPathLabel"_s, helperPathLabel)
            .field(u"PID"_s, pid ? QString::number(*pid) : u"unknown"_s);
        markEngineReadyForSubmission(status);
        // Built after ensureRunning returns, so that the start time and the engine PID belong to
        // this request and to the process that receives it.
        transport = makeManualTransportContext(keyed, projectName);
        manualLog.info(u"[manual-submit] sending POST /generate"_s)
            .field(u"outputDirLabel"_s, logPathLabel(keyed.outputDir))
            .field(u"timeoutSeconds"_s, submissionTimeoutSeconds)
            .field(u"stemPathCount"_s, transport->stemPathCount);
        const EngineGenerationAcceptedResponse accepted = co_await m_environment.typedClient->generateManual(keyed);
        if (!self) {
            co_return;
        }
        acceptManualGeneration(accepted, keyed, projectName);
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed again here, because an exception from an await can also arrive after the view model
    // is gone.
    if (!self) {
        co_return;
    }
    if (failure) {
        co_await handleManualSubmissionFailure(failure, keyed, projectName, transport);
        if (!self) {
            co_return;
        }
    }
    setSubmittingGeneration(false);
}

// Sorts a failure into three outcomes: a partial-stems question parks the request for the user's
// answer, a lost helper goes to recovery, and the rest ends the attempt with a report. Only the
// last one releases the folder access here.
QCoro::Task<> GenerationViewModel::handleManualSubmissionFailure(std::exception_ptr failure,
    EngineManualGenerationRequest request, QString projectName, std::optional<SubmissionTransportContext> transport)
{
    const SubmissionFailure kind = classifySubmissionFailure(failure);
    if (const EngineStructuredErrorPayload* question = kind.partialStemsQuestion()) {
        // Stored together with its project name so that the same submission can be repeated once
        // the user has answered.
        pendingManualPartialStemsGeneration = PendingManualPartialStemsGeneration { request, projectName };
        askAboutPartialStems(*question);
        co_return;
    }
    if (kind.helperLost) {
        // Made before it is awaited (see the plan submission's failure handling).
        ReplayableSubmission replay { ManualSubmission { request, projectName } };
        // Recovery gets the request twice: in plan form for the job, and inside replay in its
        // manual form, which keeps the songs that the plan form lacks.
        auto recovery = handleLocalHelperDisconnect(failure, makeJobRequestFromManual(request, projectName),
            projectName, transport, false, std::move(replay));
        co_await std::move(recovery);
        co_return;
    }
    abandonSubmission();
    // The fallback code also selects the wording: requestFailureCode turns this one into the
    // manual_generation_ codes for a timeout or a lost connection.
    auto report = reportSubmissionFailure(failure, kind.clientError, u"manual_generate_request_failed"_s, transport);
    co_await std::move(report);
}

// Begins a job unless the accepted ID is already the current queued or running one, then follows
// it. Skipping beginJob in that case keeps the running job's state and avoids counting the start
// twice in analytics.
AcceptedJobContext GenerationViewModel::acceptManualGeneration(const EngineGenerationAcceptedResponse& accepted,
    const EngineManualGenerationRequest& request, const QString& projectName)
{
    clearPartialStemsQuestion();
    if (!isFollowingJob(accepted.jobID)) {
        m_appState.beginJob(makeJobRequestFromManual(request, projectName), projectName);
        // currentJob is copied, changed and put back. The early build result gives the job its
        // project name, song count and Live version before the engine has reported anything.
        if (auto begun = m_appState.currentJob()) {
            EngineBuildResult result;
            result.projectName = projectName;
            result.songCount = static_cast<qint64>(request.songs.size());
            result.targetAbletonVersion = request.targetAbletonVersion;
            begun->buildResult = result;
            m_appState.replaceCurrentJob(std::move(*begun));
        }
        lastManualRequest = std::make_pair(request, projectName);
        Analytics::capture(AnalyticsEvent::generationStarted);
    } else {
        // Remembered in this case as well, so that later questions repeat the request that was
        // accepted last.
        lastManualRequest = std::make_pair(request, projectName);
    }
    return attachAcceptedJob(accepted, projectName);
}

// Runs the checks that need no cleanup first, then opens folder access, then builds the request. A
// return added after prepareManualSetAccess has to release that access, as the refusal branch
// does.
QCoro::Task<> GenerationViewModel::startManualGeneration(QString setName, std::vector<ManualSong> songs,
    std::optional<QString> stemsPath, std::vector<QString> stemsRoots, std::optional<QString> locatorMode,
    std::optional<QString> guideLanguage, std::optional<std::map<QString, qint64>> transposeSemitones,
    std::optional<CTSetupAnswersEnvelope> setupAnswers,
    std::optional<CTSongStructureAnswersEnvelope> songStructureAnswers)
{
    if (m_isSubmittingGeneration) {
        co_return;
    }
    // An open partial-stems question must be settled first, since a new start would compete with
    // the parked request.
    if (pendingPartialStemsGeneration || m_partialStemsConfirmation) {
        co_return;
    }
    if (isActive(m_appState.currentJob())) {
        setTransientAlertMessage(L10n::string(u"generate.alert.one_generation_at_a_time"_s));
        co_return;
    }
    // When composeProjectName yields nothing, the set name is used as typed.
    const QString projectName = composeProjectName(setName, QString()).value_or(setName);
    auto opened = m_access.prepareManualSetAccess(stemsPath, stemsRoots.size());
    // A QString in the result is the refusal text to show. Access is released before returning,
    // because no submission follows that could end it.
    if (const QString* message = std::get_if<QString>(&opened)) {
        releaseGenerationAccess();
        setTransientAlertMessage(*message);
        co_return;
    }
    const auto access = std::get<GenerationFolderAccess::ManualSetAccess>(std::move(opened));

    std::vector<ManualSongPayload> payloads;
    payloads.reserve(songs.size());
    for (const ManualSong& song : songs) {
        ManualSongPayload payload;
        payload.title = song.title;
        payload.key = song.key;
        payload.bpm = song.bpm;
        payload.timeSignature = song.timeSignature;
        payload.length = 0;
        payload.stemOverride = song.stemOverride;
        payload.sourcePath = song.stemOverride;
        if (song.stemOverride) {
            // The token is looked up among the read roots just opened, so this has to come after
            // prepareManualSetAccess.
            payload.stemOverrideSandboxToken = m_access.manualSongFolderToken(*song.stemOverride, access.readRoots);
        }
        payloads.push_back(std::move(payload));
    }

    const TemplateRequestContext templateContext = m_access.makeTemplateRequestContext();
    EngineManualGenerationRequest request;
    // Without a provider, or when the provider has no token, the request still goes out with an
    // empty one, and the engine's reply decides what happens.
    request.token = m_environment.accessTokenProvider ? m_environment.accessTokenProvider().value_or(QString())
                                                      : QString();
    request.source = u"manual"_s;
    request.projectName = projectName;
    request.outputDir = access.outputDir;
    request.outputDirSandboxToken = access.outputDirSandboxToken;
    request.stemsDir = stemsPath;
    // Roots are sent only alongside a chosen stems folder. A set that relies on song folders alone
    // leaves them unset.
    if (stemsPath) {
        request.stemsRoots = stemsRoots;
    }
    request.stemsRootsSandboxTokens = access.stemsRootsSandboxTokens;
    request.targetAbletonVersion = u"live_"_s + rawValue(m_appState.abletonVersion());
    request.songs = std::move(payloads);
    request.locatorMode = std::move(locatorMode);
    request.guideLanguage = std::move(guideLanguage);
    request.includeDynamicSections = false;
    // An empty map is treated as no transposition and the field stays unset, while a map with one
    // entry is passed on whole.
    if (transposeSemitones && !transposeSemitones->empty()) {
        request.transposeSemitones = std::move(transposeSemitones);
    }
    request.stemsDirSandboxToken = access.stemsDirSandboxToken;
    request.templateStrategy = templateContext.templateStrategy;
    request.selectedALSPath = templateContext.selectedALSPath;
    request.customTemplateProjectDir = templateContext.customTemplateProjectDir;
    request.selectedALSSandboxToken = templateContext.selectedALSSandboxToken;
    request.templateProjectDirSandboxToken = templateContext.templateProjectDirSandboxToken;
    request.setupAnswers = std::move(setupAnswers);
    request.songStructureAnswers = std::move(songStructureAnswers);
    request.ctTemplateID = m_access.customTemplateIDForSubmission();
    co_await submitManualGeneration(std::move(request), projectName);
}
