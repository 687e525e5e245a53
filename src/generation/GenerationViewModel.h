#pragma once

// The generation flow's controller: it owns which job is being followed and decides which job
// events and status answers still belong to it before they reach the application state.

#include "generation/AcceptedJobContext.h"
#include "generation/GenerationRecords.h"

#include "engine/client/TypedEngineClientError.h"
#include "engine/protocol/EngineGenerationAcceptedResponse.h"
#include "engine/protocol/EngineJobEvent.h"
#include "engine/protocol/EngineJobSummary.h"
#include "engine/protocol/GenerationJob.h"

#include "support/async/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

class CorvaluneAppState;
class EngineProcessManaging;
class TypedEngineClienting;

namespace cvl {
class Clock;
}

struct GenerationViewModelEnvironment {
    // The engine's request client; following a job needs it.
    std::shared_ptr<TypedEngineClienting> typedClient;
    // Starts the helper and tells its launch (engine epoch) and process.
    std::shared_ptr<EngineProcessManaging> engineProcessManager;
    // Monotonic time that keeps counting through suspend, for the watchdog and the reconciliation.
    cvl::Clock* clock = nullptr;
    std::chrono::milliseconds statusReconciliationInterval { std::chrono::seconds(1) };
    // Tests shorten it; the failure message keeps its fixed "45 minutes".
    std::chrono::milliseconds generationWatchdogDuration { std::chrono::seconds(2700) };
    // Wall time for log lines and synthetic events; the system clock when empty.
    std::function<QDateTime()> now;
    // Releases the security-scoped folder access taken for the job; called after a terminal event.
    std::function<void()> releaseGenerationAccess;
    // A built project found on disk for a job whose status says completed; none when empty.
    std::function<std::optional<QString>(const EngineJobSummary&, const GenerationJob&)> findGeneratedProjectPath;
};

class GenerationViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSubmittingGeneration READ isSubmittingGeneration NOTIFY isSubmittingGenerationChanged)
    Q_PROPERTY(QString transientAlertMessage READ transientAlertMessageText NOTIFY transientAlertMessageChanged)

public:
    explicit GenerationViewModel(
        CorvaluneAppState& appState, GenerationViewModelEnvironment environment = {}, QObject* parent = nullptr);
    ~GenerationViewModel() override;

    std::optional<AcceptedJobContext> activeAcceptedJob;
    std::optional<qint64> cancelRequestedJobEpoch;
    qint64 nextJobEpoch = 0;
    bool matchReviewAcknowledged = false;
    std::optional<PartialStemsConfirmationState> partialStemsConfirmation;
    std::optional<PendingPartialStemsGeneration> pendingPartialStemsGeneration;
    std::optional<PendingManualPartialStemsGeneration> pendingManualPartialStemsGeneration;
    const QString authExpiredMessage = QStringLiteral(
        "Your session expired or is no longer valid. Sign in again to continue.");

    [[nodiscard]] bool isSubmittingGeneration() const { return m_isSubmittingGeneration; }
    [[nodiscard]] const std::optional<QString>& transientAlertMessage() const { return m_transientAlertMessage; }
    [[nodiscard]] QString transientAlertMessageText() const { return m_transientAlertMessage.value_or(QString()); }
    void setTransientAlertMessage(std::optional<QString> message);

    // Sends a prepared plan request (folder access and tokens already taken) and follows the job the
    // engine accepts. Never throws; every outcome lands in the fields and the application state.
    QCoro::Task<> submitGeneration(EngineGenerationRequest request, QString planTitle);
    void acceptGeneration(const EngineGenerationAcceptedResponse& accepted, const EngineGenerationRequest& request,
        const QString& planTitle);
    AcceptedJobContext attachAcceptedJob(const EngineGenerationAcceptedResponse& accepted, const QString& planTitle);
    [[nodiscard]] static PartialStemsConfirmationState makePartialStemsConfirmation(
        const EngineStructuredErrorPayload& payload);
    [[nodiscard]] static QStringList skippedSongTitles(const std::map<QString, QString>& details);

    QCoro::Task<> handleEngineClientError(TypedEngineClientError error);
    QCoro::Task<> handleGenerationRequestFailure(
        std::exception_ptr error, QString fallbackCode, std::optional<SubmissionTransportContext> transport);
    [[nodiscard]] static QString requestFailureCode(const std::exception_ptr& error, const QString& fallbackCode);
    [[nodiscard]] static QString requestFailureMessage(const std::exception_ptr& error, const QString& code);
    [[nodiscard]] static bool isSoftRequestFailureCode(const QString& code);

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

Q_SIGNALS:
    void isSubmittingGenerationChanged();
    void transientAlertMessageChanged();
    void partialStemsConfirmationChanged();

private:
    void setSubmittingGeneration(bool submitting);
    void setPartialStemsConfirmation(std::optional<PartialStemsConfirmationState> confirmation);
    [[nodiscard]] SubmissionTransportContext makeTransportContext(const EngineGenerationRequest& request) const;
    QCoro::Task<> handleSubmissionFailure(std::exception_ptr failure, EngineGenerationRequest request,
        QString planTitle, std::optional<SubmissionTransportContext> transport);
    QCoro::Task<> handleLocalHelperDisconnect(std::exception_ptr failure, EngineGenerationRequest request,
        QString planTitle, std::optional<SubmissionTransportContext> transport);
    void appendHttpLog(const QString& message, EngineLogLevel level);

    QCoro::Task<> followJob(QString jobID, qint64 jobEpoch, qint64 engineEpoch, cvl::CancellationToken token);
    [[nodiscard]] bool isFollowedJobStillRunning(qint64 jobEpoch) const;
    void releaseGenerationAccess();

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
    std::set<std::pair<QString, QString>> m_reconciliationDuplicatesWarned;
    std::unique_ptr<cvl::CancellationSource> m_jobEventsTask;
    bool m_isSubmittingGeneration = false;
    std::optional<QString> m_transientAlertMessage;
};
