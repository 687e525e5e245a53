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
        if (refuse) {
            std::rethrow_exception(refuse);
        }
        co_return EngineGenerationAcceptedResponse { accept, QStringLiteral("queued"), std::nullopt };
    }
    QCoro::Task<EngineGenerationAcceptedResponse> generateManual(EngineManualGenerationRequest) override
    {
        throw unexpected();
    }
    QCoro::Task<EngineCancelResponse> cancel(QString) override { throw unexpected(); }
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
    static std::logic_error unexpected() { return std::logic_error("not scripted"); }
};

} // namespace cvl::test
