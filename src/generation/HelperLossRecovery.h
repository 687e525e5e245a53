#pragma once

// When the connection to the helper breaks during a generation, the helper is restarted and the
// generation carried on: the accepted job is followed again, or the submission that was out is
// posted once more. Only when neither works is the generation failed, with a record of what the
// application could see (the helper's log tails, a partly written project, the health before and
// after) for the diagnostics panel. One recovery at a time: a second disconnect reported meanwhile
// is only logged.

#include "generation/GenerationDiagnostics.h"
#include "generation/GenerationRecords.h"
#include "generation/GenerationSubmitter.h"

#include "protocol/EngineHealthCheckResult.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class CorvaluneAppState;
class EngineProcessManaging;
class GenerationOutcome;
class JobFollower;

class HelperLossRecovery : public QObject {
public:
    // What the view model does when a recovery ends.
    struct Hooks {
        // Shows a one-line message; none takes it away.
        std::function<void(std::optional<QString>)> showAlert;
        std::function<void()> releaseGenerationAccess;
    };

    HelperLossRecovery(CorvaluneAppState& appState, std::shared_ptr<EngineProcessManaging> engineProcessManager,
        GenerationDiagnostics diagnostics, std::function<QDateTime()> now, JobFollower& follower,
        GenerationSubmitter& submitter, GenerationOutcome& outcome, Hooks hooks);

    // A recovery is under way: it owns the job and the engine's state until it ends.
    [[nodiscard]] bool isRecovering() const { return m_isRecovering; }
    // The failure means the helper was lost during a generation that is still under way, and no
    // recovery is under way yet.
    [[nodiscard]] bool isGenerationConnectionLoss(const EngineStructuredErrorPayload& failure) const;
    // One of the failure codes that mean the helper connection was lost (any letter case).
    [[nodiscard]] static bool isConnectionLossCode(const QString& code);

    // The followed job's helper was lost.
    QCoro::Task<> handleActiveJobConnectionLost(EngineStructuredErrorPayload failure);
    // The helper was lost while `submission` was out, before the engine accepted it.
    QCoro::Task<> handleLostSubmission(
        std::exception_ptr error, Submission submission, std::optional<SubmissionTransportContext> transport);

    // What the application could see of the loss, each value scrubbed and cut to its last 4,000
    // characters.
    QCoro::Task<std::map<QString, QString>> collectLostHelperDiagnostics(std::exception_ptr error,
        EngineGenerationRequest request, std::optional<SubmissionTransportContext> transport,
        EngineHealthCheckResult healthBefore);
    [[nodiscard]] EngineStructuredErrorPayload lostHelperFailurePayload(
        bool recovered, const std::map<QString, QString>& details, bool includeJob) const;
    // The job's end when the helper could not come back because another program holds its port.
    [[nodiscard]] EngineStructuredErrorPayload portTakenFailurePayload(
        const std::map<QString, QString>& details, bool includeJob) const;

private:
    QCoro::Task<> recover(std::exception_ptr error, EngineGenerationRequest request, QString title,
        std::optional<SubmissionTransportContext> transport, bool jobAccepted, std::optional<Submission> replay);
    bool reattachToActiveJob(const QString& jobID, const EngineStructuredErrorPayload& payload);
    void appendSystemLog(const QString& message, EngineLogLevel level, std::optional<QString> jobID = std::nullopt);

    CorvaluneAppState& m_appState;
    std::shared_ptr<EngineProcessManaging> m_engineProcessManager;
    GenerationDiagnostics m_diagnostics;
    std::function<QDateTime()> m_now;
    JobFollower& m_follower;
    GenerationSubmitter& m_submitter;
    GenerationOutcome& m_outcome;
    Hooks m_hooks;
    bool m_isRecovering = false;
};
