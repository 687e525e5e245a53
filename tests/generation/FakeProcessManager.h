#pragma once

// A process manager whose helper is always "running" unless the test scripts a start-up failure.

#include "engine/host/EngineProcessManaging.h"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace cvl::test {

class FakeProcessManager final : public EngineProcessManaging {
public:
    qint64 epoch = 1;
    std::optional<qint32> pid = 4242;
    std::exception_ptr startFailure;
    EngineHealthCheckResult health;
    bool alive = true;
    int ensureRunningCalls = 0;
    std::exception_ptr restartFailure;
    int restartCalls = 0;
    // Whether recovery brings the helper back; the epoch moves on with a recovery either way.
    bool recovers = true;
    int recoverCalls = 0;
    // Runs while the helper is being recovered (what the old job's engine did meanwhile).
    std::function<void()> whileRecovering;
    std::optional<EngineTerminationSummary> termination;
    // What the manager reports after a recovery or start that failed.
    std::optional<EngineStructuredErrorPayload> failure;
    std::vector<cvl::AsyncChannel<EngineProcessEventEnvelope>::Sender> subscribers;

    qint64 currentEngineEpoch() const override { return epoch; }
    std::optional<QString> lastResolvedExecutablePath() const override { return QStringLiteral("/opt/engine"); }
    std::optional<qint32> lastKnownPID() const override { return pid; }
    std::optional<EngineTerminationSummary> lastTerminationSummary() const override { return termination; }
    cvl::AsyncChannel<EngineProcessEventEnvelope> processEvents() override
    {
        cvl::AsyncChannel<EngineProcessEventEnvelope> channel;
        subscribers.push_back(channel.sender());
        return channel;
    }
    QCoro::Task<EngineStatusResponse> ensureRunning() override
    {
        ++ensureRunningCalls;
        if (startFailure) {
            std::rethrow_exception(startFailure);
        }
        co_return EngineStatusResponse {};
    }
    QCoro::Task<EngineHealthCheckResult> checkHealth() override { co_return health; }
    QCoro::Task<> restart() override
    {
        ++restartCalls;
        if (restartFailure) {
            std::rethrow_exception(restartFailure);
        }
        co_return;
    }
    QCoro::Task<bool> recover(QString) override
    {
        ++recoverCalls;
        ++epoch;
        if (whileRecovering) {
            whileRecovering();
        }
        co_return recovers;
    }
    bool isEngineProcessAlive() const override { return alive; }
    std::optional<EngineStructuredErrorPayload> latestFailure() const override { return failure; }
};

} // namespace cvl::test
