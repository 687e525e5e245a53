#pragma once

// What the app knows of the engine helper: its lifecycle and the moves allowed between its
// states, the latest health check, the diagnostics snapshot, the application log's newest lines
// and the latest failure. Part of CorvaluneAppState; lives on the main thread.
//
// The current generation job is the state's: the part asks it whether a job is under way (a
// ready engine is then running), offers it every log line and hands it an engine failure, through
// the hooks of its environment.

#include "state/DiagnosticsSnapshot.h"
#include "state/EngineHealthState.h"

#include "protocol/EngineHealthCheckResult.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class EngineStatus final : public QObject {
    Q_OBJECT
    Q_PROPERTY(EngineLifecycleState engineLifecycle READ engineLifecycle NOTIFY engineLifecycleChanged)
    // The latest engine or job failure as one line ("" when none).
    Q_PROPERTY(QString latestErrorDescription READ latestErrorDescriptionText NOTIFY latestErrorChanged)
    Q_PROPERTY(EngineHealthState engineHealthState READ engineHealthState NOTIFY engineHealthStateChanged)
    Q_PROPERTY(DiagnosticsSnapshot diagnostics READ diagnostics NOTIFY diagnosticsChanged)
    Q_PROPERTY(int enginePort READ enginePort CONSTANT)

public:
    enum class EngineLifecycleState { idle, starting, ready, running, completed, failed };
    Q_ENUM(EngineLifecycleState)

    using EngineHealthState = ::EngineHealthState;
    using DiagnosticsSnapshot = ::DiagnosticsSnapshot;

    // How the part reaches the wall clock and the current job; the owner supplies every member.
    struct Environment {
        // The wall time stamped on log lines and health states.
        std::function<QDateTime()> now;
        // A job is queued or running.
        std::function<bool()> jobActive;
        // Every line added to the application log, for the job it may belong to.
        std::function<void(const EngineLogEntry&)> offerLogToJob;
        // The engine failed while a job may be under way.
        std::function<void(const EngineStructuredErrorPayload&)> failActiveJob;
    };

    static constexpr qsizetype maxLatestLogs = 200;
    static constexpr qsizetype maxDiagnosticsLogs = 50;

    // `diagnostics` carries the application's own facts (version, architectures); the health
    // lines start as "not run".
    EngineStatus(int enginePort, DiagnosticsSnapshot diagnostics, Environment environment, QObject* parent = nullptr);

    [[nodiscard]] EngineLifecycleState engineLifecycle() const { return m_engineLifecycle; }
    [[nodiscard]] bool hasEverReachedReady() const { return m_hasEverReachedReady; }
    [[nodiscard]] const EngineHealthState& engineHealthState() const { return m_engineHealthState; }
    [[nodiscard]] const DiagnosticsSnapshot& diagnostics() const { return m_diagnostics; }
    [[nodiscard]] const QList<EngineLogEntry>& latestLogs() const { return m_latestLogs; }
    [[nodiscard]] const std::optional<EngineStructuredErrorPayload>& latestError() const { return m_latestError; }
    // The latest error's description; none without an error.
    [[nodiscard]] std::optional<QString> latestErrorDescription() const;
    [[nodiscard]] int enginePort() const { return m_enginePort; }

    // ---- Lifecycle and health ----
    [[nodiscard]] static bool canTransition(EngineLifecycleState from, EngineLifecycleState to);
    [[nodiscard]] static QString rawValue(EngineLifecycleState state);
    [[nodiscard]] static std::optional<EngineLifecycleState> engineLifecycleStateFromRawValue(QStringView text);
    // A refused move leaves a "system" warning line and changes nothing.
    void transitionEngine(EngineLifecycleState state);
    void markEngineStarting(const std::optional<QString>& executablePath);
    void markEngineReady(
        const std::optional<EngineStatusResponse>& status, const std::optional<QString>& executablePath);
    void applyHealthCheck(const EngineHealthCheckResult& result);
    // Also fails a job under way.
    void markEngineFailed(const EngineStructuredErrorPayload& error);
    // A job failed: its error becomes the latest, the diagnostics show it and the engine moves to
    // failed. The job itself is the caller's.
    void recordJobFailure(const EngineStructuredErrorPayload& error);
    // Forgets the latest error and failure reason (a new job, a cancelled one).
    void clearFailureState();

    // ---- Logs and diagnostics ----
    void appendLog(EngineLogEntry entry);
    void appendSystemLog(EngineLogLevel level, QString message);
    void recordFailureDiagnostics(const EngineStructuredErrorPayload& error);

Q_SIGNALS:
    void engineLifecycleChanged();
    void latestErrorChanged();
    void latestLogsChanged();
    void engineHealthStateChanged();
    void diagnosticsChanged();

private:
    void setLatestError(std::optional<EngineStructuredErrorPayload> error);
    void setEngineHealthState(EngineHealthState state);
    void setLatestFailureReason(std::optional<QString> reason);
    void applyFailureDiagnostics(const EngineStructuredErrorPayload& error);
    void publishDiagnostics();
    [[nodiscard]] QString latestErrorDescriptionText() const { return latestErrorDescription().value_or(QString()); }

    Environment m_environment;
    int m_enginePort = 0;
    EngineLifecycleState m_engineLifecycle = EngineLifecycleState::idle;
    bool m_hasEverReachedReady = false;
    EngineHealthState m_engineHealthState;
    DiagnosticsSnapshot m_diagnostics;
    QList<EngineLogEntry> m_latestLogs;
    std::optional<EngineStructuredErrorPayload> m_latestError;
};
