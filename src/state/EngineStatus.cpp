/*
 * Holds the engine's state and turns each report about it into field updates and signals. Reports
 * pass through small writers: those for the error, health and failure reason emit only on a real
 * change, while publishDiagnostics and an allowed lifecycle move emit every time. Log lines and
 * engine failures are also passed to the current job through the environment's hooks. Methods that
 * change the lifecycle along with other fields differ in order, which decides what observers see
 * at each signal.
 */
#include "state/EngineStatus.h"

#include "analytics/QADiagnosticsLog.h"
#include "services/L10n.h"

#include "support/json/RawValueTable.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

using Lifecycle = EngineStatus::EngineLifecycleState;

constexpr cvl::json::RawValueTable<Lifecycle, 6> lifecycleTexts { {
    { Lifecycle::idle, u"idle" },
    { Lifecycle::starting, u"starting" },
    { Lifecycle::ready, u"ready" },
    { Lifecycle::running, u"running" },
    { Lifecycle::completed, u"completed" },
    { Lifecycle::failed, u"failed" },
} };

} // namespace

EngineStatus::EngineStatus(int enginePort, DiagnosticsSnapshot diagnostics, Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_enginePort(enginePort)
    , m_diagnostics(std::move(diagnostics))
{
    // Checks the member because the parameter has been moved from. Q_ASSERT vanishes in release
    // builds, where calling an empty hook would throw std::bad_function_call.
    Q_ASSERT(
        m_environment.now && m_environment.jobActive && m_environment.offerLogToJob && m_environment.failActiveJob);
    m_engineHealthState.summary = L10n::string(u"app.health.not_run"_s);
    m_diagnostics.healthCheckResult = L10n::string(u"app.health.not_run"_s);
}

std::optional<QString> EngineStatus::latestErrorDescription() const
{
    if (!m_latestError) {
        return std::nullopt;
    }
    return m_latestError->errorDescription();
}

// ---- Lifecycle and health ----

bool EngineStatus::canTransition(EngineLifecycleState from, EngineLifecycleState to)
{
    using S = EngineLifecycleState;
    if (from == to) {
        return true;
    }
    // Idle and failed engines cannot go straight to running; they must pass through starting or
    // ready first.
    switch (from) {
    case S::idle:
        return to == S::starting || to == S::ready || to == S::failed;
    case S::starting:
        return to == S::ready || to == S::running || to == S::failed;
    case S::ready:
        return to == S::starting || to == S::running || to == S::failed;
    case S::running:
        return to == S::ready || to == S::completed || to == S::failed;
    case S::completed:
        return to == S::starting || to == S::ready || to == S::running;
    case S::failed:
        return to == S::starting || to == S::ready;
    }
    return false;
}

QString EngineStatus::rawValue(EngineLifecycleState state)
{
    return cvl::json::rawValueIn(lifecycleTexts, state);
}

std::optional<EngineStatus::EngineLifecycleState> EngineStatus::engineLifecycleStateFromRawValue(QStringView text)
{
    return cvl::json::caseIn(lifecycleTexts, text);
}

void EngineStatus::transitionEngine(EngineLifecycleState state)
{
    const EngineLifecycleState current = m_engineLifecycle;
    if (!canTransition(current, state)) {
        // The caller is not told of the refusal and carries on with its other updates.
        appendSystemLog(EngineLogLevel::warning,
            u"Invalid engine state transition "_s + rawValue(current) + u" -> "_s + rawValue(state)
                + u" — ignoring."_s);
        return;
    }
    // A move to the same state is published again: observers take it as a fresh report.
    m_engineLifecycle = state;
    Q_EMIT engineLifecycleChanged();
}

void EngineStatus::markEngineStarting(const std::optional<QString>& executablePath)
{
    transitionEngine(EngineLifecycleState::starting);
    setLatestError(std::nullopt);
    // Overwrites the path even with none, unlike markEngineReady, which keeps the known path when
    // it gets none.
    m_diagnostics.engineExecutablePath = executablePath;
    publishDiagnostics();
    setLatestFailureReason(std::nullopt);
    setEngineHealthState(EngineHealthState { EngineHealthCheckResult::State::checking,
        L10n::string(u"app.health.waiting"_s), m_environment.now(), std::nullopt });
}

void EngineStatus::markEngineReady(
    const std::optional<EngineStatusResponse>& status, const std::optional<QString>& executablePath)
{
    if (executablePath) {
        m_diagnostics.engineExecutablePath = executablePath;
    }
    m_diagnostics.applyStatus(status);
    publishDiagnostics();
    setLatestError(std::nullopt);
    setLatestFailureReason(std::nullopt);
    // Set before the move, so observers of the lifecycle signal already see the flag, the new
    // facts and no error. Nothing in this class resets it.
    m_hasEverReachedReady = true;
    transitionEngine(m_environment.jobActive() ? EngineLifecycleState::running : EngineLifecycleState::ready);
}

void EngineStatus::applyHealthCheck(const EngineHealthCheckResult& result)
{
    // A check updates health and diagnostics only; even an unhealthy result leaves the lifecycle
    // as it is.
    setEngineHealthState(
        EngineHealthState { result.state, result.summary, result.checkedAt, result.responseTimeMilliseconds });
    m_diagnostics.healthCheckResult = result.summary;
    m_diagnostics.applyStatus(result.statusPayload);
    publishDiagnostics();
}

void EngineStatus::markEngineFailed(const EngineStructuredErrorPayload& error)
{
    recordJobFailure(error);
    // Runs last, so the hook finds the error and diagnostics already recorded.
    m_environment.failActiveJob(error);
}

void EngineStatus::recordJobFailure(const EngineStructuredErrorPayload& error)
{
    setLatestError(error);
    applyFailureDiagnostics(error);
    transitionEngine(EngineLifecycleState::failed);
}

void EngineStatus::clearFailureState()
{
    // The failure's details stay in the diagnostics; only the error and the reason are cleared.
    setLatestError(std::nullopt);
    setLatestFailureReason(std::nullopt);
}

// ---- Logs and diagnostics ----

void EngineStatus::appendLog(EngineLogEntry entry)
{
    m_latestLogs.append(entry);
    // Drops the oldest lines from the front: with 201 lines, one goes.
    if (m_latestLogs.size() > maxLatestLogs) {
        m_latestLogs.remove(0, m_latestLogs.size() - maxLatestLogs);
    }
    Q_EMIT latestLogsChanged();
    // With 120 lines the slice starts at 70 and holds the newest 50; with 30, the maximum turns
    // -20 into 0 and all are taken.
    m_diagnostics.latestLogs = m_latestLogs.sliced(std::max<qsizetype>(0, m_latestLogs.size() - maxDiagnosticsLogs));
    publishDiagnostics();
    m_environment.offerLogToJob(entry);
}

void EngineStatus::appendSystemLog(EngineLogLevel level, QString message)
{
    appendLog(EngineLogEntry {
        QUuid::createUuid(), m_environment.now(), std::nullopt, EngineLogSource::system, level, std::move(message) });
}

// Leaves the latest error and the lifecycle alone, so the reason shown may belong to a different
// failure than latestError.
void EngineStatus::recordFailureDiagnostics(const EngineStructuredErrorPayload& error)
{
    QADiagnosticsLog::recordStructuredFailure(error);
    applyFailureDiagnostics(error);
}

// ---- Field writers ----

void EngineStatus::applyFailureDiagnostics(const EngineStructuredErrorPayload& error)
{
    m_diagnostics.applyFailureDetails(error);
    m_diagnostics.latestFailureReason = error.errorDescription();
    // Replaced as a whole, so no detail of an earlier failure lingers, whereas the facts merged
    // above keep values this error lacks.
    m_diagnostics.latestFailureDetails = error.details;
    publishDiagnostics();
}

void EngineStatus::setLatestError(std::optional<EngineStructuredErrorPayload> error)
{
    // Equal errors emit nothing, so clearing an already empty error is silent.
    if (m_latestError == error) {
        return;
    }
    m_latestError = std::move(error);
    Q_EMIT latestErrorChanged();
}

void EngineStatus::setEngineHealthState(EngineHealthState state)
{
    if (m_engineHealthState == state) {
        return;
    }
    m_engineHealthState = std::move(state);
    Q_EMIT engineHealthStateChanged();
}

void EngineStatus::setLatestFailureReason(std::optional<QString> reason)
{
    // Compared here because publishDiagnostics emits without checking for a change.
    if (m_diagnostics.latestFailureReason == reason) {
        return;
    }
    m_diagnostics.latestFailureReason = std::move(reason);
    publishDiagnostics();
}

void EngineStatus::publishDiagnostics()
{
    Q_EMIT diagnosticsChanged();
}
