#pragma once

// A process manager whose helper is always "running" unless the test scripts a start-up failure.

#include "engine/host/EngineProcessManaging.h"

#include <exception>
#include <optional>

namespace cvl::test {

class FakeProcessManager final : public EngineProcessManaging {
public:
    qint64 epoch = 1;
    std::optional<qint32> pid = 4242;
    std::exception_ptr startFailure;
    EngineHealthCheckResult health;
    bool alive = true;
    int ensureRunningCalls = 0;

    qint64 currentEngineEpoch() const override { return epoch; }
    std::optional<QString> lastResolvedExecutablePath() const override { return QStringLiteral("/opt/engine"); }
    std::optional<qint32> lastKnownPID() const override { return pid; }
    std::optional<EngineTerminationSummary> lastTerminationSummary() const override { return std::nullopt; }
    cvl::AsyncChannel<EngineProcessEventEnvelope> processEvents() override { return {}; }
    QCoro::Task<EngineStatusResponse> ensureRunning() override
    {
        ++ensureRunningCalls;
        if (startFailure) {
            std::rethrow_exception(startFailure);
        }
        co_return EngineStatusResponse {};
    }
    QCoro::Task<EngineHealthCheckResult> checkHealth() override { co_return health; }
    QCoro::Task<> restart() override { co_return; }
    QCoro::Task<bool> recover(QString) override { co_return true; }
    bool isEngineProcessAlive() const override { return alive; }
};

} // namespace cvl::test
