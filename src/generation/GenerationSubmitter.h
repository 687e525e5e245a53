#pragma once

// The one road by which a generation request reaches the engine, for a plan and for a hand-entered
// set alike. The request keeps the idempotency key of its first attempt (a new one only when it
// has none), the helper is made sure to run, the request is posted, and the answer is taken up:
// - accepted: the job begins in the app state (once: a replay's answer for the job already shown
//   only attaches it again), the progress screen shows it and the job is followed;
// - the engine asks whether to go on without the songs it found no stems for: the user is asked;
// - the helper was lost: the recovery decides (it may post the submission once more);
// - anything else ends the attempt (its folder access and job record go) and is reported to the
//   user and the app state in the words of its kind.
//
// The two requests differ in their fields, their log lines and their job record; those are the
// only places the submission looks at which one it carries. (One coroutine over a variant rather
// than a coroutine template over both requests: g++ 12 miscompiles the latter.)

#include "generation/AcceptedJobContext.h"
#include "generation/GenerationRecords.h"

#include "engine/client/TypedEngineClientError.h"
#include "protocol/EngineGenerationAcceptedResponse.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

class CorvaluneAppState;
class EngineProcessManaging;
class FileAccessAuthorizing;
class GenerationOutcome;
class JobFollower;
class TypedEngineClienting;

class GenerationSubmitter : public QObject {
    Q_OBJECT

public:
    // What the view model does for a submission.
    struct Hooks {
        // Shows a one-line message; none takes it away.
        std::function<void(std::optional<QString>)> showAlert;
        std::function<void(bool restoreAccess)> presentSongAudioAccessPrompt;
        std::function<void()> releaseGenerationAccess;
        // The engine asks whether to go on without some songs' stems: the submission waits for
        // the user's answer.
        std::function<void(const Submission& submission, const EngineStructuredErrorPayload& question)>
            askAboutPartialStems;
        // The engine accepted the submission; its job is about to be followed.
        std::function<void(const Submission& submission)> accepted;
        // The helper was lost while the submission was out.
        std::function<QCoro::Task<>(
            std::exception_ptr error, Submission submission, std::optional<SubmissionTransportContext> transport)>
            helperLost;
    };

    struct Settings {
        std::shared_ptr<TypedEngineClienting> client;
        std::shared_ptr<EngineProcessManaging> engineProcessManager;
        FileAccessAuthorizing* fileAccessManager = nullptr;
        std::function<QDateTime()> now;
    };

    GenerationSubmitter(
        CorvaluneAppState& appState, Settings settings, JobFollower& follower, GenerationOutcome& outcome, Hooks hooks);

    // True from the start of a submission until it has returned, on every path.
    [[nodiscard]] bool isSubmitting() const { return m_isSubmitting; }

    // Never throws; every outcome lands in the app state, the follower and the hooks.
    QCoro::Task<> submit(Submission submission);
    // How a replay went: the post's failure, none when the engine accepted it.
    struct ReplayOutcome {
        std::exception_ptr failure;
    };
    // Posts a submission once more (the helper came back after it was lost) and takes up its
    // acceptance; the failure is logged.
    QCoro::Task<ReplayOutcome> replay(Submission submission);
    // The helper that came back answered the replay with a failure of its own (Planning Center did
    // not answer or refused the key, the stems were not found, ...): the submission ends as if its
    // first post had got that answer. False, and nothing done, for any other failure.
    QCoro::Task<bool> reportEngineAnswerToReplay(std::exception_ptr failure, Submission submission);
    // Takes up the engine's acceptance: the job record (unless the job is already the one shown),
    // the progress screen and the following of the job.
    AcceptedJobContext accept(const EngineGenerationAcceptedResponse& accepted, const Submission& submission);

    // ---- Failures (also of a cancel request) ----
    QCoro::Task<> handleEngineClientError(TypedEngineClientError error);
    QCoro::Task<> handleCancelClientError(TypedEngineClientError error);
    // A request that failed without the engine's own answer, judged by a fresh health check.
    QCoro::Task<> handleGenerationRequestFailure(
        std::exception_ptr error, QString fallbackCode, std::optional<SubmissionTransportContext> transport);
    // Whether the song-audio prompt offers to restore an earlier grant.
    [[nodiscard]] bool shouldRestoreFileAccess(const EngineStructuredErrorPayload& failure) const;

    // ---- The two requests ----
    // The plan-shaped request the job record of a hand-entered set holds.
    [[nodiscard]] static EngineGenerationRequest makeJobRequestFromManual(
        const EngineManualGenerationRequest& request, const QString& projectName);
    // The request the job record holds and the title the progress screen shows.
    [[nodiscard]] static EngineGenerationRequest jobRecordRequest(const Submission& submission);
    [[nodiscard]] static QString title(const Submission& submission);
    [[nodiscard]] static PartialStemsConfirmationState makePartialStemsConfirmation(
        const EngineStructuredErrorPayload& payload);
    [[nodiscard]] static QStringList skippedSongTitles(const std::map<QString, QString>& details);

Q_SIGNALS:
    void isSubmittingChanged();

private:
    struct FailureKind {
        std::optional<TypedEngineClientError> clientError;
        bool helperLost = false;
        // The engine's question whether to go on without the songs it found no stems for.
        [[nodiscard]] const EngineStructuredErrorPayload* partialStemsQuestion() const;
    };
    [[nodiscard]] static FailureKind classify(const std::exception_ptr& failure);

    void setSubmitting(bool submitting);
    QCoro::Task<EngineGenerationAcceptedResponse> post(const Submission& submission);
    [[nodiscard]] SubmissionTransportContext transportContext(const Submission& submission) const;
    void logSubmission(const Submission& submission) const;
    void logEngineReady(const Submission& submission) const;
    void logSending(const Submission& submission, const SubmissionTransportContext& transport) const;
    QCoro::Task<> handleFailure(
        std::exception_ptr failure, Submission submission, std::optional<SubmissionTransportContext> transport);
    // Ends a submission that failed for good: its folder access and job record go.
    void abandon();
    // The job shown as queued or running is `jobID`'s (an accepted answer repeated by a replay).
    [[nodiscard]] bool isFollowingJob(const QString& jobID) const;
    void appendHttpLog(const QString& message, EngineLogLevel level);

    CorvaluneAppState& m_appState;
    Settings m_settings;
    JobFollower& m_follower;
    GenerationOutcome& m_outcome;
    Hooks m_hooks;
    bool m_isSubmitting = false;
};
