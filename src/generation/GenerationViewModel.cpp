#include "generation/GenerationViewModel.h"
#include "generation/UnusedProjectName.h"

#include "services/L10n.h"

#include "engine/client/TypedEngineClient.h"
#include "engine/host/EngineProcessManaging.h"
#include "state/CorvaluneAppState.h"

#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"

#include "support/text/PortableFileName.h"
#include "templates/TemplateBookmarkManager.h"

#include <QJsonObject>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

cvl::Clock& systemClock()
{
    static cvl::SystemClock clock;
    return clock;
}

bool isActive(const std::optional<GenerationJob>& job)
{
    return job && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running);
}

} // namespace

GenerationViewModelEnvironment GenerationViewModel::resolved(
    GenerationViewModelEnvironment environment, const CorvaluneAppState& appState)
{
    Q_ASSERT(environment.analytics.has_value());
    if (!environment.typedClient) {
        environment.typedClient
            = std::make_shared<TypedEngineClient>(appState.engine().enginePort(), nullptr, nullptr);
    }
    if (!environment.clock) {
        environment.clock = &systemClock();
    }
    if (!environment.now) {
        environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!environment.findGeneratedProjectPath) {
        environment.findGeneratedProjectPath
            = [diagnostics = GenerationDiagnostics(environment.logsDirectory, environment.outputPathManager)](
                  const EngineJobSummary& summary, const GenerationJob& job) {
                  return diagnostics.findGeneratedProjectPath(summary, job);
              };
    }
    return environment;
}

GenerationViewModel::GenerationViewModel(
    CorvaluneAppState& appState, GenerationViewModelEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_environment(resolved(std::move(environment), appState))
    , m_outcome(appState, *m_environment.analytics, m_environment.templateBookmarkManager, m_environment.now,
          m_environment.homeDirectory)
    , m_access(GenerationFolderAccess::Managers { m_environment.outputPathManager, m_environment.stemsPathManager,
          m_environment.fileAccessManager, m_environment.additionalLibrariesManager,
          m_environment.templateBookmarkManager })
    , m_follower(appState,
          JobFollower::Settings { m_environment.typedClient, m_environment.clock,
              m_environment.statusReconciliationInterval, m_environment.generationWatchdogDuration, m_environment.now,
              m_environment.findGeneratedProjectPath },
          JobFollower::Hooks {
              .takeOverFailure = [this](const EngineStructuredErrorPayload& failure,
                                     const QString& jobID) { return takeOverJobFailure(failure, jobID); },
              .applied = [this](const EngineJobEvent& event) { applyJobEventFollowUps(event); },
              .releaseGenerationAccess = [this] { releaseGenerationAccess(); },
          })
    , m_submitter(appState,
          GenerationSubmitter::Settings { m_environment.typedClient, m_environment.engineProcessManager,
              m_environment.fileAccessManager, m_environment.now },
          m_follower, m_outcome,
          GenerationSubmitter::Hooks {
              .showAlert = [this](std::optional<QString> message) { setTransientAlertMessage(std::move(message)); },
              .presentSongAudioAccessPrompt = [this](bool restore) { presentSongAudioAccessPrompt(restore); },
              .releaseGenerationAccess = [this] { releaseGenerationAccess(); },
              .askAboutPartialStems
              = [this](const Submission& submission,
                    const EngineStructuredErrorPayload& question) { askAboutPartialStems(submission, question); },
              .accepted = [this](const Submission& submission) { submissionAccepted(submission); },
              .helperLost =
                  [this](std::exception_ptr error, Submission submission,
                      std::optional<SubmissionTransportContext> transport) {
                      return m_recovery.handleLostSubmission(
                          std::move(error), std::move(submission), std::move(transport));
                  },
          })
    , m_recovery(appState, m_environment.engineProcessManager,
          GenerationDiagnostics(m_environment.logsDirectory, m_environment.outputPathManager), m_environment.now,
          m_follower, m_submitter, m_outcome,
          HelperLossRecovery::Hooks {
              .showAlert = [this](std::optional<QString> message) { setTransientAlertMessage(std::move(message)); },
              .releaseGenerationAccess = [this] { releaseGenerationAccess(); },
          })
{
    connect(&m_submitter, &GenerationSubmitter::isSubmittingChanged, this,
        &GenerationViewModel::isSubmittingGenerationChanged);
    if (m_environment.engineProcessManager) {
        m_currentEngineEpoch = m_environment.engineProcessManager->currentEngineEpoch();
    }
    m_setupGate.setPreflightLookup(m_environment.templatePreflight);
    m_setupGate.setAnswersFile(m_environment.templateAnswersFile);
    // A build's warning about the template (a Live 12 set for a Live 11 build) held for that build's
    // Live: another target checks the template again, so the card never keeps a stale reason.
    if (m_environment.templateBookmarkManager != nullptr) {
        QPointer<TemplateBookmarkManager> templates(m_environment.templateBookmarkManager);
        connect(&appState, &CorvaluneAppState::abletonVersionChanged, this, [templates] {
            if (templates && templates->selection().isCustom()
                && templates->selection().validationState == TemplateValidationState::warn) {
                templates->recordValidation(
                    TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
            }
        });
    }
}

GenerationViewModel::~GenerationViewModel()
{
    if (m_processEventsTask) {
        m_processEventsTask->cancel();
    }
}

QDateTime GenerationViewModel::now() const
{
    return m_environment.now();
}

// ---- Published values ----

void GenerationViewModel::setTransientAlertMessage(std::optional<QString> message, bool offersOutputFolder)
{
    offersOutputFolder = offersOutputFolder && message.has_value();
    if (m_transientAlertMessage != message || m_transientAlertOffersOutputFolder != offersOutputFolder) {
        m_transientAlertMessage = std::move(message);
        m_transientAlertOffersOutputFolder = offersOutputFolder;
        Q_EMIT transientAlertMessageChanged();
    }
}

void GenerationViewModel::setPartialStemsConfirmation(std::optional<PartialStemsConfirmationState> confirmation)
{
    if (m_partialStemsConfirmation != confirmation) {
        m_partialStemsConfirmation = std::move(confirmation);
        Q_EMIT partialStemsConfirmationChanged();
    }
}

void GenerationViewModel::setMatchReviewConfirmation(std::optional<MatchReviewConfirmationState> confirmation)
{
    if (m_matchReviewConfirmation != confirmation) {
        m_matchReviewConfirmation = std::move(confirmation);
        Q_EMIT matchReviewConfirmationChanged();
    }
}

void GenerationViewModel::setFileAccessPrompt(std::optional<FileAccessPromptState> prompt)
{
    if (m_fileAccessPrompt != prompt) {
        m_fileAccessPrompt = std::move(prompt);
        Q_EMIT fileAccessPromptChanged();
    }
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
    // Live runs, so it must be a name every system takes; the screen shows it before the build.
    return cvl::generation::projectNameForFiles(parts.join(u' '));
}

// ---- Starting a generation ----

QCoro::Task<> GenerationViewModel::submitGeneration(EngineGenerationRequest request, QString planTitle)
{
    std::optional<Submission> admitted
        = passTemplateSetupGate(PlanSubmission { std::move(request), std::move(planTitle) });
    if (admitted) {
        co_await m_submitter.submit(std::move(*admitted));
    }
}

QCoro::Task<> GenerationViewModel::submitManualGeneration(EngineManualGenerationRequest request, QString projectName)
{
    std::optional<Submission> admitted
        = passTemplateSetupGate(ManualSubmission { std::move(request), std::move(projectName) });
    if (admitted) {
        co_await m_submitter.submit(std::move(*admitted));
    }
}

QCoro::Task<> GenerationViewModel::startManualGeneration(QString setName, std::vector<ManualSong> songs,
    std::optional<QString> stemsPath, std::vector<QString> stemsRoots, std::optional<QString> locatorMode,
    std::optional<QString> guideLanguage, std::optional<std::map<QString, qint64>> transposeSemitones,
    std::optional<CTSetupAnswersEnvelope> setupAnswers,
    std::optional<CTSongStructureAnswersEnvelope> songStructureAnswers)
{
    if (m_submitter.isSubmitting()) {
        co_return;
    }
    if (isPlanWaitingForPartialStems() || m_partialStemsConfirmation) {
        co_return;
    }
    if (isActive(m_appState.currentJob())) {
        setTransientAlertMessage(L10n::string(u"generate.alert.one_generation_at_a_time"_s));
        co_return;
    }
    const QString composedName = composeProjectName(setName, QString()).value_or(setName);
    auto opened = m_access.prepareManualSetAccess(stemsPath, stemsRoots.size());
    if (const auto* refusal = std::get_if<GenerationStartError>(&opened)) {
        releaseGenerationAccess();
        setTransientAlertMessage(refusal->message(), refusal->fault() == GenerationStartError::Fault::outputFolder);
        co_return;
    }
    const auto access = std::get<GenerationFolderAccess::ManualSetAccess>(std::move(opened));
    const QString projectName = cvl::generation::unusedProjectName(access.outputDir, composedName);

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
            payload.stemOverrideSandboxToken = m_access.manualSongFolderToken(*song.stemOverride, access.readRoots);
        }
        payloads.push_back(std::move(payload));
    }

    const TemplateRequestContext templateContext = m_access.makeTemplateRequestContext();
    EngineManualGenerationRequest request;
    request.token
        = m_environment.accessTokenProvider ? m_environment.accessTokenProvider().value_or(QString()) : QString();
    request.source = u"manual"_s;
    request.projectName = projectName;
    request.outputDir = access.outputDir;
    request.outputDirSandboxToken = access.outputDirSandboxToken;
    request.stemsDir = stemsPath;
    if (stemsPath) {
        request.stemsRoots = stemsRoots;
    }
    request.stemsRootsSandboxTokens = access.stemsRootsSandboxTokens;
    request.targetAbletonVersion = u"live_"_s + rawValue(m_appState.abletonVersion());
    request.songs = std::move(payloads);
    request.locatorMode = std::move(locatorMode);
    request.guideLanguage = std::move(guideLanguage);
    request.includeDynamicSections = false;
    if (transposeSemitones && !transposeSemitones->empty()) {
        request.transposeSemitones = std::move(transposeSemitones);
    }
    request.stemsDirSandboxToken = access.stemsDirSandboxToken;
    templateContext.applyTo(request);
    request.setupAnswers = std::move(setupAnswers);
    request.songStructureAnswers = std::move(songStructureAnswers);
    request.ctTemplateID = m_access.customTemplateIDForSubmission();
    co_await submitManualGeneration(std::move(request), projectName);
}

// ---- What the parts ask of the view model ----

void GenerationViewModel::askAboutPartialStems(
    const Submission& submission, const EngineStructuredErrorPayload& question)
{
    m_partialStemsSubmission = submission;
    setPartialStemsConfirmation(GenerationSubmitter::makePartialStemsConfirmation(question));
}

void GenerationViewModel::submissionAccepted(const Submission& submission)
{
    clearPartialStemsQuestion();
    if (const auto* manual = std::get_if<ManualSubmission>(&submission)) {
        m_lastManualRequest = std::make_pair(manual->request, manual->projectName);
    }
    m_matchReviewAcknowledged = false;
}

void GenerationViewModel::clearPartialStemsQuestion()
{
    setPartialStemsConfirmation(std::nullopt);
    m_partialStemsSubmission.reset();
}

bool GenerationViewModel::takeOverJobFailure(const EngineStructuredErrorPayload& failure, const QString& jobID)
{
    if (beginSetupQuestionsKickoff(failure, jobID)) {
        return true;
    }
    if (!m_recovery.isGenerationConnectionLoss(failure)) {
        return false;
    }
    // The follow task is left to the recovery, which stops it before it first waits.
    QPointer<GenerationViewModel> self(this);
    cvl::postTask(this, [self, failure]() -> QCoro::Task<> {
        if (self) {
            co_await self->m_recovery.handleActiveJobConnectionLost(failure);
        }
    });
    return true;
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
    if (!progress.data.matchResult || m_matchReviewAcknowledged) {
        return;
    }
    const auto& job = m_appState.currentJob();
    const QString planTitle = job ? job->planTitle : QString();
    if (!m_lastManualRequest) {
        if (job) {
            m_matchReviewSubmission = PlanSubmission { job->requestPayload, job->planTitle };
        }
    } else {
        m_matchReviewSubmission = ManualSubmission { m_lastManualRequest->first, m_lastManualRequest->second };
    }
    setMatchReviewConfirmation(MatchReviewConfirmationState { *progress.data.matchResult, planTitle });
}

// ---- Song-audio prompt and the end of an attempt ----

void GenerationViewModel::presentSongAudioAccessPrompt(bool restoreAccess)
{
    Q_UNUSED(restoreAccess) // the texts are the same either way; the screen restores the grant
    setFileAccessPrompt(FileAccessPromptState { L10n::string(u"common.choose_folder"_s),
        FileAccessRequiredError::errorDescription(), L10n::string(u"generate.file_access.choose"_s),
        L10n::string(u"generate.file_access.continue_without_stems"_s) });
    setTransientAlertMessage(std::nullopt);
}

void GenerationViewModel::releaseGenerationAccess()
{
    m_access.release();
    m_lastManualRequest.reset();
    m_matchReviewAcknowledged = false;
    if (m_environment.releaseGenerationAccess) {
        m_environment.releaseGenerationAccess();
    }
}
