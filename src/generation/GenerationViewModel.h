#pragma once

// The generation flow as the screens see it: one per process, main thread only. It composes the
// parts that do the work, each keeping its own state:
// - GenerationFolderAccess: the folders an attempt holds open and the engine's sandbox tokens;
// - GenerationSubmitter: the one road of a plan request and a hand-entered set to the engine;
// - JobFollower: following the accepted job (event stream, watchdog, status reconciliation);
// - HelperLossRecovery: carrying a generation on when the helper is lost;
// - GenerationOutcome: what a generation leaves on record (analytics, history).
// The view model itself keeps what the screens show (the published values below), the user's
// answers to the engine's questions (partial stems, stem-match review, a custom template's
// questions), cancelling, the helper's process events and its start and restart.

#include "generation/AcceptedJobContext.h"
#include "generation/GenerationDiagnostics.h"
#include "generation/GenerationFolderAccess.h"
#include "generation/GenerationOutcome.h"
#include "generation/GenerationPathAccess.h"
#include "generation/GenerationRecords.h"
#include "generation/GenerationSubmitter.h"
#include "generation/HelperLossRecovery.h"
#include "generation/JobFollower.h"
#include "generation/TemplateSetupGate.h"

#include "model/ManualSong.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineJobEvent.h"
#include "protocol/EngineJobSummary.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/EngineProcessEvent.h"
#include "protocol/GenerationJob.h"
#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTSetupGateAnswers.h"
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"

#include "support/async/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AdditionalStemsLibrariesManager;
class CorvaluneAppState;
class EngineProcessManaging;
class FileAccessAuthorizing;
class OutputPathAccessing;
class TemplateBookmarkManager;
class TypedEngineClienting;

namespace cvl {
class Clock;
}

struct GenerationViewModelEnvironment {
    // Required: where the generations' events go, and the defaults whose switch allows them.
    std::optional<AnalyticsRecorder> analytics;
    // The engine's request client; when empty, a TypedEngineClient for the app state's engine port
    // that trusts no process and carries no credential (the composition root hands one that goes by
    // the app's peers and carries the signed-in user's access).
    std::shared_ptr<TypedEngineClienting> typedClient;
    // Starts the helper and tells its launch (engine epoch) and process.
    std::shared_ptr<EngineProcessManaging> engineProcessManager;
    // The folder managers (not owned; they outlive the view model). The output folder's is the
    // only one every generation needs.
    OutputPathAccessing* outputPathManager = nullptr;
    TemplateBookmarkManager* templateBookmarkManager = nullptr;
    OutputPathAccessing* stemsPathManager = nullptr;
    FileAccessAuthorizing* fileAccessManager = nullptr;
    AdditionalStemsLibrariesManager* additionalLibrariesManager = nullptr;
    // Monotonic time that keeps counting through suspend, for the watchdog and the reconciliation;
    // the system clock when empty.
    cvl::Clock* clock = nullptr;
    std::chrono::milliseconds statusReconciliationInterval { std::chrono::seconds(1) };
    // Tests shorten it; the failure message keeps its fixed "45 minutes".
    std::chrono::milliseconds generationWatchdogDuration { std::chrono::seconds(2700) };
    // Wall time for log lines and synthetic events; the system clock when empty.
    std::function<QDateTime()> now;
    // Told after the generation's folder access and tokens were released (tests count releases).
    std::function<void()> releaseGenerationAccess;
    // A built project found on disk for a job whose status says completed; the view model's own
    // probe when empty.
    std::function<std::optional<QString>(const EngineJobSummary&, const GenerationJob&)> findGeneratedProjectPath;
    // The signed-in user's access token for a hand-entered set list's request; none when empty.
    std::function<std::optional<QString>()> accessTokenProvider;
    // The warm template preflight of a Live set (none while it is being checked or when the check
    // failed): its questions gate a build inside the user's template. No gate when empty.
    TemplateSetupGate::PreflightLookup templatePreflight;
    // The file that keeps the template answers across launches; in memory only when empty.
    QString templateAnswersFile;
    // The folder of the helper's log files and the home folder; the application's when empty.
    QString logsDirectory;
    QString homeDirectory;
};

class GenerationViewModel : public QObject {
    Q_OBJECT

public:
    explicit GenerationViewModel(
        CorvaluneAppState& appState, GenerationViewModelEnvironment environment = {}, QObject* parent = nullptr);
    ~GenerationViewModel() override;

    // ---- The parts ----
    [[nodiscard]] GenerationFolderAccess& folderAccess() { return m_access; }
    [[nodiscard]] GenerationSubmitter& submitter() { return m_submitter; }
    [[nodiscard]] JobFollower& jobFollower() { return m_follower; }
    [[nodiscard]] HelperLossRecovery& recovery() { return m_recovery; }
    [[nodiscard]] GenerationOutcome& outcome() { return m_outcome; }

    // ---- Published values ----
    [[nodiscard]] bool isSubmittingGeneration() const { return m_submitter.isSubmitting(); }
    [[nodiscard]] const std::optional<QString>& transientAlertMessage() const { return m_transientAlertMessage; }
    [[nodiscard]] QString transientAlertMessageText() const { return m_transientAlertMessage.value_or(QString()); }
    // `offersOutputFolder`: the alert's fix is choosing another output folder, which the screen offers.
    void setTransientAlertMessage(std::optional<QString> message, bool offersOutputFolder = false);
    [[nodiscard]] bool transientAlertOffersOutputFolder() const { return m_transientAlertOffersOutputFolder; }
    [[nodiscard]] const std::optional<PartialStemsConfirmationState>& partialStemsConfirmation() const
    {
        return m_partialStemsConfirmation;
    }
    void setPartialStemsConfirmation(std::optional<PartialStemsConfirmationState> confirmation);
    [[nodiscard]] const std::optional<MatchReviewConfirmationState>& matchReviewConfirmation() const
    {
        return m_matchReviewConfirmation;
    }
    void setMatchReviewConfirmation(std::optional<MatchReviewConfirmationState> confirmation);
    [[nodiscard]] const std::optional<FileAccessPromptState>& fileAccessPrompt() const { return m_fileAccessPrompt; }
    void setFileAccessPrompt(std::optional<FileAccessPromptState> prompt);

    // Trimmed, de-duplicated (first dropped when it equals the second ignoring case), joined with a
    // blank and made the name the project's files take (cvl::generation::projectNameForFiles: at
    // most 120 characters, cut after a word); none when both are blank. The one way the project
    // name the engine gets is formed.
    [[nodiscard]] static std::optional<QString> composeProjectName(const QString& first, const QString& second);

    // What a build inside the Live set at `alsPath` will ask before it goes, as the template gate
    // would put it now: each question's prompt (a track's name when it has none), in order; empty
    // when it asks nothing (unchecked, nothing uncertain, or answered before for this version).
    [[nodiscard]] QStringList templateQuestionsAhead(const QString& alsPath) const;
    // The check of the Live set at `alsPath` with the answers a build would carry; none unchecked.
    [[nodiscard]] std::optional<TemplateSetupGate::Ahead> templateCheckAhead(const QString& alsPath) const
    {
        return m_setupGate.ahead(alsPath);
    }

    // ---- Starting a generation ----
    // Sends a prepared plan request (folder access and tokens already taken) and follows the job the
    // engine accepts. Never throws; every outcome lands in the published values and the app state.
    QCoro::Task<> submitGeneration(EngineGenerationRequest request, QString planTitle);
    QCoro::Task<> submitManualGeneration(EngineManualGenerationRequest request, QString projectName);
    // Checks, opens the folders, issues the tokens and submits a hand-entered set list. Problems
    // reach the user through transientAlertMessage; never throws.
    QCoro::Task<> startManualGeneration(QString setName, std::vector<ManualSong> songs,
        std::optional<QString> stemsPath, std::vector<QString> stemsRoots, std::optional<QString> locatorMode,
        std::optional<QString> guideLanguage, std::optional<std::map<QString, qint64>> transposeSemitones,
        std::optional<CTSetupAnswersEnvelope> setupAnswers,
        std::optional<CTSongStructureAnswersEnvelope> songStructureAnswers);

    // ---- The engine's questions and cancelling ----
    // The submission waiting for the user's answer to the partial-stems question.
    [[nodiscard]] const std::optional<Submission>& partialStemsSubmission() const { return m_partialStemsSubmission; }
    // The submission the match review's answer is sent again with.
    [[nodiscard]] const std::optional<Submission>& matchReviewSubmission() const { return m_matchReviewSubmission; }
    // A plan (not a hand-entered set) waits for the partial-stems answer.
    [[nodiscard]] bool isPlanWaitingForPartialStems() const
    {
        return m_partialStemsSubmission && std::holds_alternative<PlanSubmission>(*m_partialStemsSubmission);
    }
    // The hand-entered set of the job being followed, kept so a match review can resubmit it.
    [[nodiscard]] const std::optional<std::pair<EngineManualGenerationRequest, QString>>& lastManualRequest() const
    {
        return m_lastManualRequest;
    }
    // A resubmission the user allowed with partial stems is under way.
    [[nodiscard]] bool isContinuingPartialStemsGeneration() const { return m_isContinuingPartialStemsGeneration; }
    // The user has answered the current job's match review; its later match results are not shown.
    [[nodiscard]] bool matchReviewAcknowledged() const { return m_matchReviewAcknowledged; }

    void continuePartialStemsGeneration();
    // Takes the pending hand-entered set over for the generate screen's own continuation: marks a
    // continuation as under way, clears the pending value and the question, and returns the value
    // (none, changing nothing, when none is pending).
    std::optional<ManualSubmission> beginManualPartialStemsContinuation();
    // Submits the continued set and ends the continuation when the submission is over.
    QCoro::Task<> continueManualPartialStemsSubmission(EngineManualGenerationRequest request, QString projectName);
    void cancelPartialStemsGeneration();
    void dismissPartialStemsConfirmation();
    void confirmMatchReview(std::vector<StemMatchEntry> decisions);
    void cancelMatchReview();
    void cancelMatchReviewIfPresented();
    QCoro::Task<> cancelGeneration();
    void failSetupAnswersPreflightClosed(const QString& reason);

    // ---- A custom template's song-structure questions ----
    // A job failure that holds questions back parks the generation on the questions screen; true
    // when it did.
    bool beginSetupQuestionsKickoff(const EngineStructuredErrorPayload& failure, const QString& jobID);
    [[nodiscard]] const std::optional<PendingSetupQuestionsKickoff>& pendingSetupQuestionsKickoff() const
    {
        return m_pendingSetupQuestionsKickoff;
    }
    // A build inside the user's template whose preflight asks what the user has not answered for
    // this version of the template waits on the same questions screen, parked the same way.
    [[nodiscard]] TemplateSetupGate& templateSetupGate() { return m_setupGate; }
    // The root view's two actions on the parked kickoff: take it out and resume or clean up.
    void cancelSetupQuestions();
    void submitSetupQuestions(const CTSetupGateAnswers& answers);

    // ---- The helper's process events, start-up and restart ----
    // Follows the helper's process events for the life of the view model; once.
    void startProcessEventsTask();
    QCoro::Task<> handleProcessEvent(EngineProcessEventEnvelope envelope);
    // The newest engine epoch (helper launch) the process events told.
    [[nodiscard]] qint64 currentEngineEpoch() const { return m_currentEngineEpoch; }
    QCoro::Task<> ensureEngineStarted();
    QCoro::Task<> restartEngine();
    [[nodiscard]] static EngineStructuredErrorPayload startupFailurePayload(const std::exception_ptr& error);

    // ---- Song-audio prompt and the end of an attempt ----
    void presentSongAudioAccessPrompt(bool restoreAccess);
    // Ends the attempt's folder access and forgets its tokens; harmless when nothing is held.
    void releaseGenerationAccess();

Q_SIGNALS:
    void isSubmittingGenerationChanged();
    void transientAlertMessageChanged();
    void partialStemsConfirmationChanged();
    void matchReviewConfirmationChanged();
    void fileAccessPromptChanged();

private:
    // The environment with its defaults filled in: a client for the app state's port, the system
    // clock, the wall clock, and the on-disk probe for a built project.
    [[nodiscard]] static GenerationViewModelEnvironment resolved(
        GenerationViewModelEnvironment environment, const CorvaluneAppState& appState);
    [[nodiscard]] QDateTime now() const;
    void appendSystemLog(const QString& message, EngineLogLevel level);

    // ---- What the parts ask of the view model ----
    void askAboutPartialStems(const Submission& submission, const EngineStructuredErrorPayload& question);
    void submissionAccepted(const Submission& submission);
    // A failed event of the followed job that the custom template's questions, a port another
    // program holds or the recovery of a lost helper take over; true when taken.
    bool takeOverJobFailure(const EngineStructuredErrorPayload& failure, const QString& jobID);
    void applyJobEventFollowUps(const EngineJobEvent& event);
    void handMatchReviewOver(const EngineProgressPayload& progress);

    void clearPartialStemsQuestion();
    // The submission with remembered template answers attached, or none when it was parked on the
    // template's questions.
    std::optional<Submission> passTemplateSetupGate(Submission submission);
    void resumeAfterTemplateQuestions(const CTSetupGateAnswers& answers, const TemplateSetupGate::Questions& asked,
        Submission submission, Screen returnScreen);
    // Sends the submission waiting for the partial-stems answer again, allowed to go without stems.
    void continueWaitingSubmission();
    void resumeAfterSetupQuestions(const CTSetupGateAnswers& answers, const CTJSONValue& fingerprint,
        std::optional<std::pair<EngineManualGenerationRequest, QString>> manualRequest,
        EngineGenerationRequest jobRequest, QString planTitle);
    [[nodiscard]] bool shouldApplyStartupWireError(qint64 engineEpoch) const;
    void handleEngineFailure(const EngineStructuredErrorPayload& failure);

    CorvaluneAppState& m_appState;
    GenerationViewModelEnvironment m_environment;
    GenerationOutcome m_outcome;
    GenerationFolderAccess m_access;
    JobFollower m_follower;
    GenerationSubmitter m_submitter;
    HelperLossRecovery m_recovery;

    std::optional<QString> m_transientAlertMessage;
    bool m_transientAlertOffersOutputFolder = false;
    std::optional<PartialStemsConfirmationState> m_partialStemsConfirmation;
    std::optional<MatchReviewConfirmationState> m_matchReviewConfirmation;
    std::optional<FileAccessPromptState> m_fileAccessPrompt;

    std::optional<Submission> m_partialStemsSubmission;
    std::optional<Submission> m_matchReviewSubmission;
    std::optional<std::pair<EngineManualGenerationRequest, QString>> m_lastManualRequest;
    bool m_isContinuingPartialStemsGeneration = false;
    bool m_matchReviewAcknowledged = false;
    std::optional<PendingSetupQuestionsKickoff> m_pendingSetupQuestionsKickoff;
    TemplateSetupGate m_setupGate;
    bool m_resumeRefused = false;

    qint64 m_currentEngineEpoch = 0;
    std::unique_ptr<cvl::CancellationSource> m_processEventsTask;
};
