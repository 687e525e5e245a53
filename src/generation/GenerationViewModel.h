#pragma once

// The generation flow's controller: it takes a prepared plan request or a hand-entered set list,
// opens the folders and issues the engine's sandbox tokens, submits the job, follows it to its end
// (event stream, watchdog, status reconciliation), asks the user for the confirmations the engine
// requests, records the outcome and recovers from a lost helper. One per process, main thread only.
//
// It owns which job is being followed: every event, watchdog firing, status answer and cancel
// answer carries the job identifier, job epoch and engine epoch it was started for and does nothing
// once they no longer match `activeAcceptedJob`.

#include "generation/AcceptedJobContext.h"
#include "generation/GenerationDiagnostics.h"
#include "generation/GenerationFolderAccess.h"
#include "generation/GenerationOutcome.h"
#include "generation/GenerationPathAccess.h"
#include "generation/GenerationRecords.h"

#include "engine/client/TypedEngineClientError.h"
#include "protocol/EngineGenerationAcceptedResponse.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/EngineHealthCheckResult.h"
#include "protocol/EngineJobEvent.h"
#include "protocol/EngineJobSummary.h"
#include "protocol/EngineProcessEvent.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/GenerationJob.h"
#include "model/ManualSong.h"
#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTSetupGateAnswers.h"
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"

#include "support/async/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>

class AdditionalStemsLibrariesManager;
class CorvaluneAppState;
class EngineProcessManaging;
class FileAccessAuthorizing;
class OutputPathAccessing;
class SandboxExtensionBridge;
class TemplateBookmarkManager;
class TypedEngineClienting;

namespace cvl {
class Clock;
}

struct GenerationViewModelEnvironment {
    // The engine's request client; a TypedEngineClient for the app state's engine port when empty.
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
    // The folder of the helper's log files and the home folder; the application's when empty.
    QString logsDirectory;
    QString homeDirectory;
};

class GenerationViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSubmittingGeneration READ isSubmittingGeneration NOTIFY isSubmittingGenerationChanged)
    // Empty when there is nothing to show; writing an empty text dismisses the alert.
    Q_PROPERTY(QString transientAlertMessage READ transientAlertMessageText WRITE setTransientAlertMessageText NOTIFY
            transientAlertMessageChanged)
    // null, or { title, message, skippedSongs }; writing null dismisses the sheet (see
    // dismissPartialStemsConfirmation for what the dismissal does).
    Q_PROPERTY(QVariant partialStemsConfirmation READ partialStemsConfirmationValue WRITE
            setPartialStemsConfirmationValue NOTIFY partialStemsConfirmationChanged)
    // null, or { id, planTitle, matchResult } with the match result as the engine wrote it.
    Q_PROPERTY(QVariant matchReviewConfirmation READ matchReviewConfirmationValue WRITE setMatchReviewConfirmationValue
            NOTIFY matchReviewConfirmationChanged)
    // null, or { title, message, primaryButtonTitle, secondaryButtonTitle }.
    Q_PROPERTY(QVariant fileAccessPrompt READ fileAccessPromptValue WRITE setFileAccessPromptValue NOTIFY
            fileAccessPromptChanged)

public:
    // A submission the helper-loss recovery may post once more.
    struct PlanSubmission {
        EngineGenerationRequest request;
        QString planTitle;
    };
    struct ManualSubmission {
        EngineManualGenerationRequest request;
        QString projectName;
    };
    using ReplayableSubmission = std::variant<PlanSubmission, ManualSubmission>;

    explicit GenerationViewModel(
        CorvaluneAppState& appState, GenerationViewModelEnvironment environment = {}, QObject* parent = nullptr);
    ~GenerationViewModel() override;

    std::optional<AcceptedJobContext> activeAcceptedJob;
    std::optional<qint64> cancelRequestedJobEpoch;
    qint64 nextJobEpoch = 0;
    qint64 currentEngineEpoch = 0;
    bool matchReviewAcknowledged = false;
    bool isContinuingPartialStemsGeneration = false;
    bool isRecoveringLocalHelperAfterDisconnect = false;
    std::optional<PendingPartialStemsGeneration> pendingPartialStemsGeneration;
    std::optional<PendingManualPartialStemsGeneration> pendingManualPartialStemsGeneration;
    std::optional<PendingMatchedGeneration> pendingMatchedGeneration;
    std::optional<PendingManualMatchedGeneration> pendingManualMatchedGeneration;
    std::optional<PendingSetupQuestionsKickoff> pendingSetupQuestionsKickoff;
    std::optional<std::pair<EngineManualGenerationRequest, QString>> lastManualRequest;

    // ---- Published values ----
    [[nodiscard]] bool isSubmittingGeneration() const { return m_isSubmittingGeneration; }
    [[nodiscard]] const std::optional<QString>& transientAlertMessage() const { return m_transientAlertMessage; }
    [[nodiscard]] QString transientAlertMessageText() const { return m_transientAlertMessage.value_or(QString()); }
    void setTransientAlertMessage(std::optional<QString> message);
    void setTransientAlertMessageText(const QString& message);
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

    [[nodiscard]] QVariant partialStemsConfirmationValue() const;
    void setPartialStemsConfirmationValue(const QVariant& value);
    [[nodiscard]] QVariant matchReviewConfirmationValue() const;
    void setMatchReviewConfirmationValue(const QVariant& value);
    [[nodiscard]] QVariant fileAccessPromptValue() const;
    void setFileAccessPromptValue(const QVariant& value);

    // Trimmed, de-duplicated (first dropped when it equals the second ignoring case), joined with a
    // blank and made a portable file name (cvl::text::portableFileName, at most 120 characters); none
    // when both are blank. The one way the project name the engine gets is formed.
    [[nodiscard]] static std::optional<QString> composeProjectName(const QString& first, const QString& second);
    Q_INVOKABLE QString composeProjectNameText(const QString& first, const QString& second) const
    {
        return composeProjectName(first, second).value_or(QString());
    }

    // ---- Plan submission ----
    // Sends a prepared plan request (folder access and tokens already taken) and follows the job the
    // engine accepts. Never throws; every outcome lands in the fields and the application state.
    QCoro::Task<> submitGeneration(EngineGenerationRequest request, QString planTitle);
    void acceptGeneration(const EngineGenerationAcceptedResponse& accepted, const EngineGenerationRequest& request,
        const QString& planTitle);
    AcceptedJobContext attachAcceptedJob(const EngineGenerationAcceptedResponse& accepted, const QString& planTitle);
    [[nodiscard]] static PartialStemsConfirmationState makePartialStemsConfirmation(
        const EngineStructuredErrorPayload& payload);
    [[nodiscard]] static QStringList skippedSongTitles(const std::map<QString, QString>& details);

    // ---- Manual submission and start ----
    QCoro::Task<> submitManualGeneration(EngineManualGenerationRequest request, QString projectName);
    AcceptedJobContext acceptManualGeneration(const EngineGenerationAcceptedResponse& accepted,
        const EngineManualGenerationRequest& request, const QString& projectName);
    // The plan-shaped request the job record of a manual submission holds.
    [[nodiscard]] static EngineGenerationRequest makeJobRequestFromManual(
        const EngineManualGenerationRequest& request, const QString& projectName);
    // Checks, opens the folders, issues the tokens and submits a hand-entered set list. Problems
    // reach the user through transientAlertMessage; never throws.
    QCoro::Task<> startManualGeneration(QString setName, std::vector<ManualSong> songs,
        std::optional<QString> stemsPath, std::vector<QString> stemsRoots, std::optional<QString> locatorMode,
        std::optional<QString> guideLanguage, std::optional<std::map<QString, qint64>> transposeSemitones,
        std::optional<CTSetupAnswersEnvelope> setupAnswers,
        std::optional<CTSongStructureAnswersEnvelope> songStructureAnswers);

    // ---- Confirmations and cancellation ----
    Q_INVOKABLE void continuePartialStemsGeneration();
    // The generation screen's Continue for a hand-entered set list's question.
    Q_INVOKABLE void continueManualPartialStemsGeneration();
    QCoro::Task<> continueManualPartialStemsSubmission(EngineManualGenerationRequest request, QString projectName);
    Q_INVOKABLE void cancelPartialStemsGeneration();
    Q_INVOKABLE void dismissPartialStemsConfirmation();
    void confirmMatchReview(std::vector<StemMatchEntry> decisions);
    // The decisions as the engine's JSON list of match entries.
    Q_INVOKABLE void confirmMatchReviewJson(const QVariantList& decisions);
    Q_INVOKABLE void cancelMatchReview();
    Q_INVOKABLE void cancelMatchReviewIfPresented();
    QCoro::Task<> cancelGeneration();
    Q_INVOKABLE void requestCancelGeneration();
    void failSetupAnswersPreflightClosed(const QString& reason);

    // ---- Engine process events, start-up and restart ----
    // Follows the helper's process events for the life of the view model; once.
    void startProcessEventsTask();
    QCoro::Task<> handleProcessEvent(EngineProcessEventEnvelope envelope);
    QCoro::Task<> ensureEngineStarted();
    QCoro::Task<> restartEngine();
    Q_INVOKABLE void requestEngineStart();
    Q_INVOKABLE void requestEngineRestart();
    [[nodiscard]] static EngineStructuredErrorPayload startupFailurePayload(const std::exception_ptr& error);

    // ---- Job events ----
    // Where a job event comes from: the status reconciliation repeats its duplicate warning only
    // once per job and sequence, or the 200-line log would fill with it.
    // A status snapshot (a progress event the reconciliation made up from the status word alone)
    // is applied without its sequence: taking one would make the engine's own next event look stale.
    enum class EventOrigin { stream, reconciliation, statusSnapshot };

    void handleJobEvent(const EngineJobEvent& event, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch,
        EventOrigin origin = EventOrigin::stream);
    void appendWarningLog(const QString& message);

    // Follows an accepted job until it ends: its event stream, the watchdog and the status
    // reconciliation side by side, the first to end stopping the others. Replaces any earlier follow.
    void startJobEventsTask(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    void cancelJobEventsTask();
    void handleGenerationTimeout(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    void handleEventStreamClosed(const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    QCoro::Task<> reconcileJobStatus(QString jobID, qint64 jobEpoch, qint64 engineEpoch);

    void applyStatusSummary(const EngineJobSummary& summary, const QString& jobID, qint64 jobEpoch, qint64 engineEpoch);
    [[nodiscard]] std::optional<EngineJobEvent> makeReconciliationEvent(
        const EngineJobSummary& summary, const GenerationJob& currentJob) const;

    // What a generation leaves on record: analytics, history, template notices, diagnostic lines.
    [[nodiscard]] GenerationOutcome& outcome() { return m_outcome; }

    // ---- Failures ----
    QCoro::Task<> handleEngineClientError(TypedEngineClientError error);
    QCoro::Task<> handleCancelClientError(TypedEngineClientError error);
    QCoro::Task<> handleGenerationRequestFailure(
        std::exception_ptr error, QString fallbackCode, std::optional<SubmissionTransportContext> transport);
    [[nodiscard]] bool shouldApplyStartupWireError(qint64 engineEpoch) const;
    [[nodiscard]] static std::optional<int> urlErrorCode(const std::exception_ptr& error);
    [[nodiscard]] static QString requestFailureCode(const std::exception_ptr& error, const QString& fallbackCode);
    [[nodiscard]] static QString requestFailureMessage(const std::exception_ptr& error, const QString& code);
    [[nodiscard]] static bool isSoftRequestFailureCode(const QString& code);
    [[nodiscard]] static bool isFileAccessFailure(const EngineStructuredErrorPayload& failure);
    [[nodiscard]] bool shouldRestoreFileAccess(const EngineStructuredErrorPayload& failure) const;

    // ---- Helper-loss recovery ----
    [[nodiscard]] bool isGenerationConnectionLoss(const EngineStructuredErrorPayload& failure) const;
    // One of the failure codes that mean the helper connection was lost (any letter case).
    [[nodiscard]] static bool isConnectionLossCode(const QString& code);
    QCoro::Task<> handleActiveJobConnectionLost(EngineStructuredErrorPayload failure);
    QCoro::Task<> handleLocalHelperDisconnect(std::exception_ptr error, EngineGenerationRequest request, QString title,
        std::optional<SubmissionTransportContext> transport, bool jobAccepted,
        std::optional<ReplayableSubmission> replay);
    QCoro::Task<std::map<QString, QString>> collectLostHelperDiagnostics(std::exception_ptr error,
        EngineGenerationRequest request, std::optional<SubmissionTransportContext> transport,
        EngineHealthCheckResult healthBefore);
    [[nodiscard]] EngineStructuredErrorPayload lostHelperFailurePayload(
        bool recovered, const std::map<QString, QString>& details, bool includeJob) const;
    // The job's end when the helper could not come back because another program holds its port.
    // The job's own connection (its event stream) could not be proven to reach our helper: the job
    // ends as interrupted by another program on the port, and nothing is tried again on its own.
    void interruptJobForTakenPort(const EngineStructuredErrorPayload& portFailure);
    [[nodiscard]] EngineStructuredErrorPayload portTakenFailurePayload(
        const std::map<QString, QString>& details, bool includeJob) const;
    bool reattachToActiveJob(const QString& jobID, const EngineStructuredErrorPayload& payload);
    QCoro::Task<bool> replaySubmissionOnce(ReplayableSubmission submission);

    // ---- Custom-template setup questions ----
    bool beginSetupQuestionsKickoff(const EngineStructuredErrorPayload& failure, const QString& jobID);
    void resumeAfterSetupQuestions(const CTSetupGateAnswers& answers, const CTJSONValue& fingerprint,
        std::optional<std::pair<EngineManualGenerationRequest, QString>> manualRequest,
        EngineGenerationRequest jobRequest, QString planTitle);
    void cleanUpAfterSetupQuestionsCancel();
    // The root view's two actions on the parked kickoff: take it out and resume or clean up.
    Q_INVOKABLE void cancelSetupQuestions();
    void submitSetupQuestions(const CTSetupGateAnswers& answers);

    // ---- Song-audio prompt and the attempt's folder access ----
    Q_INVOKABLE void presentSongAudioAccessPrompt(bool restoreAccess);
    // The folders the attempt holds open and the sandbox tokens issued for them.
    [[nodiscard]] GenerationFolderAccess& folderAccess() { return m_access; }
    // Ends the attempt's folder access and forgets its tokens; harmless when nothing is held.
    Q_INVOKABLE void releaseGenerationAccess();

Q_SIGNALS:
    void isSubmittingGenerationChanged();
    void transientAlertMessageChanged();
    void partialStemsConfirmationChanged();
    void matchReviewConfirmationChanged();
    void fileAccessPromptChanged();

private:
    void setSubmittingGeneration(bool submitting);
    // ---- The plan and set-list submissions' shared steps, each taken around the submission's own
    // co_await (a coroutine template over both requests is what g++ 12 miscompiles).
    static constexpr double submissionTimeoutSeconds = 2700;
    [[nodiscard]] static QString newIdempotencyKey();
    void beginSubmission();
    void requireEngineForSubmission() const;
    void markEngineReadyForSubmission(const EngineStatusResponse& status);
    [[nodiscard]] SubmissionTransportContext makeTransportContext(const EngineGenerationRequestFields& request,
        bool namesStemsFolder, qint64 songCount, qint64 songFolders) const;
    [[nodiscard]] SubmissionTransportContext makeTransportContext(const EngineGenerationRequest& request) const;
    [[nodiscard]] SubmissionTransportContext makeManualTransportContext(
        const EngineManualGenerationRequest& request, const QString& projectName) const;
    struct SubmissionFailure {
        std::optional<TypedEngineClientError> clientError;
        bool helperLost = false;
        // The engine's question whether to go on without the songs it found no stems for.
        [[nodiscard]] const EngineStructuredErrorPayload* partialStemsQuestion() const;
    };
    [[nodiscard]] static SubmissionFailure classifySubmissionFailure(const std::exception_ptr& failure);
    // Shows the engine's partial-stems question; the caller parks its own request first.
    void askAboutPartialStems(const EngineStructuredErrorPayload& question);
    // Ends a submission that failed for good: its folder access and job record go.
    void abandonSubmission();
    QCoro::Task<> reportSubmissionFailure(std::exception_ptr failure, std::optional<TypedEngineClientError> clientError,
        QString fallbackCode, std::optional<SubmissionTransportContext> transport);
    QCoro::Task<> handleSubmissionFailure(std::exception_ptr failure, EngineGenerationRequest request,
        QString planTitle, std::optional<SubmissionTransportContext> transport);
    QCoro::Task<> handleManualSubmissionFailure(std::exception_ptr failure, EngineManualGenerationRequest request,
        QString projectName, std::optional<SubmissionTransportContext> transport);
    void clearPartialStemsQuestion();
    // The job shown as queued or running is `jobID`'s (an accepted answer repeated by a replay).
    [[nodiscard]] bool isFollowingJob(const QString& jobID) const;
    void appendHttpLog(const QString& message, EngineLogLevel level);
    void appendSystemLog(const QString& message, EngineLogLevel level, std::optional<QString> jobID = std::nullopt);
    void applyJobEventFollowUps(const EngineJobEvent& event);
    void handMatchReviewOver(const EngineProgressPayload& progress);
    void handleEngineFailure(const EngineStructuredErrorPayload& failure);

    QCoro::Task<> followJob(QString jobID, qint64 jobEpoch, qint64 engineEpoch, cvl::CancellationToken token);
    [[nodiscard]] bool isFollowedJobStillRunning(qint64 jobEpoch) const;

    struct ReconciliationEvent {
        EngineJobEvent event;
        bool isStatusSnapshot = false;
    };
    [[nodiscard]] std::optional<ReconciliationEvent> reconciliationEvent(
        const EngineJobSummary& summary, const GenerationJob& currentJob) const;
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] std::optional<EngineJobEvent> makeSyntheticCompletion(
        const EngineJobSummary& summary, const GenerationJob& currentJob, qint64 nextSequence,
        const QDateTime& snapshotTime) const;

    CorvaluneAppState& m_appState;
    GenerationViewModelEnvironment m_environment;
    GenerationDiagnostics m_diagnostics;
    GenerationOutcome m_outcome;
    GenerationFolderAccess m_access;
    std::set<std::pair<QString, QString>> m_reconciliationDuplicatesWarned;
    std::unique_ptr<cvl::CancellationSource> m_jobEventsTask;
    std::unique_ptr<cvl::CancellationSource> m_processEventsTask;
    bool m_isSubmittingGeneration = false;
    bool m_resumeRefused = false;
    std::optional<QString> m_transientAlertMessage;
    std::optional<PartialStemsConfirmationState> m_partialStemsConfirmation;
    std::optional<MatchReviewConfirmationState> m_matchReviewConfirmation;
    std::optional<FileAccessPromptState> m_fileAccessPrompt;
};
