#pragma once

// An engine client whose job event streams the test feeds and whose status reply it scripts.

#include "engine/client/EngineClientInterfaces.h"

#include <QStringList>

#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

namespace cvl::test {

class FakeEngineClient final : public TypedEngineClienting {
public:
    // One per opened stream, in opening order.
    std::vector<cvl::AsyncChannel<EngineJobEvent>::Sender> streams;
    QStringList streamJobIDs;
    // Answers every status request; throws when empty (the engine cannot be reached).
    std::function<EngineStatusResponse()> status;
    int statusRequests = 0;
    // The job identifier of an accepted submission, or the failure a submission gets.
    QString accept = QStringLiteral("J");
    std::exception_ptr refuse;
    std::vector<EngineGenerationRequest> generated;
    std::vector<EngineManualGenerationRequest> generatedManual;
    // The failures of the next submissions, in order, before `refuse` applies.
    std::vector<std::exception_ptr> refuseNext;
    // The answer to POST /cancel, or its failure.
    QString cancelStatus = QStringLiteral("cancelled");
    std::exception_ptr cancelFailure;
    QStringList cancelled;
    // Runs while the cancel request is in flight (events that arrive before its answer).
    std::function<void()> whileCancelling;

    QCoro::Task<EngineStatusResponse> fetchStatus() override
    {
        ++statusRequests;
        if (!status) {
            throw std::runtime_error("engine unreachable");
        }
        co_return status();
    }
    cvl::AsyncChannel<EngineJobEvent> jobEvents(QString jobID) override
    {
        cvl::AsyncChannel<EngineJobEvent> channel;
        streams.push_back(channel.sender());
        streamJobIDs.append(jobID);
        return channel;
    }

    QCoro::Task<EngineGenerationAcceptedResponse> generate(EngineGenerationRequest request) override
    {
        generated.push_back(request);
        co_return answer();
    }
    QCoro::Task<EngineGenerationAcceptedResponse> generateManual(EngineManualGenerationRequest request) override
    {
        generatedManual.push_back(request);
        co_return answer();
    }
    QCoro::Task<EngineCancelResponse> cancel(QString jobID) override
    {
        cancelled.append(jobID);
        if (whileCancelling) {
            whileCancelling();
        }
        if (cancelFailure) {
            std::rethrow_exception(cancelFailure);
        }
        co_return EngineCancelResponse { jobID, cancelStatus };
    }
    QCoro::Task<AttachedALSAnalysis> analyzeAttachedALS(QString, std::optional<QString>) override
    {
        throw unexpected();
    }
    QCoro::Task<CTPreflightResponse> ctPreflight(
        QString, QString, std::optional<QString>, std::optional<QString>) override
    {
        throw unexpected();
    }
    QCoro::Task<PlaybackReadinessEndpointResponse> checkPlaybackReadiness(PlaybackReadinessRequest) override
    {
        throw unexpected();
    }

private:
    EngineGenerationAcceptedResponse answer()
    {
        if (!refuseNext.empty()) {
            const std::exception_ptr failure = refuseNext.front();
            refuseNext.erase(refuseNext.begin());
            std::rethrow_exception(failure);
        }
        if (refuse) {
            std::rethrow_exception(refuse);
        }
        return EngineGenerationAcceptedResponse { accept, QStringLiteral("queued"), std::nullopt };
    }
    static std::logic_error unexpected() { return std::logic_error("not scripted"); }
};

} // namespace cvl::test
