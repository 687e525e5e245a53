#pragma once

// How the rest of the application holds the engine process manager.

#include "protocol/EngineHealthCheckResult.h"
#include "protocol/EngineProcessEvent.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include "support/async/AsyncChannel.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class EngineProcessManaging {
public:
    virtual ~EngineProcessManaging() = default;

    [[nodiscard]] virtual qint64 currentEngineEpoch() const = 0;
    [[nodiscard]] virtual std::optional<QString> lastResolvedExecutablePath() const = 0;
    [[nodiscard]] virtual std::optional<qint32> lastKnownPID() const = 0;
    [[nodiscard]] virtual std::optional<EngineTerminationSummary> lastTerminationSummary() const = 0;

    // A new subscription: every event published from now on, in order, with its epoch.
    virtual cvl::AsyncChannel<EngineProcessEventEnvelope> processEvents() = 0;
    // Returns once the engine answers its status and is the manager's own running helper.
    virtual QCoro::Task<EngineStatusResponse> ensureRunning() = 0;
    // Never fails: an unreachable engine gives an unhealthy result.
    virtual QCoro::Task<EngineHealthCheckResult> checkHealth() = 0;
    virtual QCoro::Task<> restart() = 0;
    // True when afterwards the manager's own helper answers; false leaves the reason in
    // `latestFailure` (for instance "engine_port_in_use" when another program holds the port).
    virtual QCoro::Task<bool> recover(QString reason) = 0;
    // Why the last start, restart or recovery failed, or the helper's unexpected end.
    [[nodiscard]] virtual std::optional<EngineStructuredErrorPayload> latestFailure() const = 0;
    [[nodiscard]] virtual bool isEngineProcessAlive() const = 0;
};
