#pragma once

// The application's client of the engine helper's HTTP interface on 127.0.0.1. Every request is
// built the same way (JSON headers, the signed-in user's bearer token, a log line that never shows
// query values), and every answer becomes a decoded value or a `ClientError`. When the engine
// refuses a token with one of its authentication codes, the client refreshes the stored session
// once and repeats the request once; a refusal that reaches the caller names the sign-in it was
// for, so that only that sign-in is ended for it.
//
// Main thread only. A client may be dropped while its calls run: each call keeps what it needs
// (the sessions among it) alive until it ends, and nothing is cancelled by the drop.
//
// Three time-out profiles, each with an HTTP client of its own: `standard` (idle 10 s, whole
// exchange 120 s), `generation` (2700 s) and `stream` (one day, the job event stream only).

#include "engine/client/EngineAccessAuthorizing.h"
#include "engine/client/EngineClientInterfaces.h"
#include "engine/client/EngineHTTPClient.h"
#include "engine/client/TypedEngineClientError.h"
#include "protocol/EnginePlan.h"
#include "protocol/EnginePlanFilter.h"
#include "protocol/EnginePlanSong.h"
#include "protocol/EngineServiceType.h"

#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TypedEngineClient final : public TypedEngineClienting,
                                public EngineStatusChecking,
                                public PlaybackTransportClienting {
public:
    using ClientError = TypedEngineClientError;
    using ErrorResponse = TypedEngineClientErrorResponse;
    using TimeoutProfile = EngineHTTPClient::TimeoutProfile;

    struct ServiceTypesResponse {
        std::vector<EngineServiceType> serviceTypes;
        static ServiceTypesResponse fromJson(const cvl::json::Value& value);
    };
    struct PlansResponse {
        std::vector<EnginePlan> plans;
        static PlansResponse fromJson(const cvl::json::Value& value);
    };
    struct PlanSongsResponse {
        std::vector<EnginePlanSong> songs;
        static PlanSongsResponse fromJson(const cvl::json::Value& value);
    };

    // One request as it leaves the client, for diagnostics and tests: its label, the time-out
    // profile it goes out with and the request itself (its own time-out included).
    struct SentRequest {
        QString label;
        TimeoutProfile timeoutProfile;
        EngineHTTPRequest request;
    };
    using RequestTap = std::function<void(const SentRequest&)>;

    static constexpr int defaultPort = 8765;
    // Larger answers are refused as undecodable rather than held in memory.
    static constexpr qint64 maxReplyBytes = 64LL * 1024 * 1024;

    // A port outside 1 to 65535 is kept, and every request to it fails as an invalid response.
    // `peers`: where the helper of `port` listens now and who may answer there (null trusts no
    // process).
    TypedEngineClient(
        int port, std::shared_ptr<EngineAccessAuthorizing> access, std::shared_ptr<const EnginePeerPolicy> peers);
    ~TypedEngineClient() override;
    TypedEngineClient(const TypedEngineClient&) = delete;
    TypedEngineClient& operator=(const TypedEngineClient&) = delete;

    [[nodiscard]] int port() const;
    // http://127.0.0.1:<port> with an empty path.
    [[nodiscard]] QUrl baseURL() const;
    void setRequestTap(RequestTap tap);

    // Request conventions.
    void applyAuthorization(EngineHTTPRequest& request) const;
    [[nodiscard]] static QString redactedURLDescription(const std::optional<QUrl>& url);
    QCoro::Task<EngineHTTPClient::Result> send(
        EngineHTTPRequest request, QString label, std::optional<TimeoutProfile> timeoutProfile, bool allowRetry);
    // `signIn`: the sign-in the request was sent for, carried by an authenticationRequired.
    static void validateResponse(const QByteArray& body, const std::optional<EngineHTTPResponse>& response,
        const QString& label, const std::optional<SignInIdentity>& signIn = std::nullopt);
    [[nodiscard]] static std::optional<ErrorResponse> decodeErrorResponse(const QByteArray& body);
    [[nodiscard]] static bool isAuthFailure(const std::optional<ErrorResponse>& errorResponse);
    [[nodiscard]] static bool isAuthErrorCode(const std::optional<QString>& code);
    QCoro::Task<bool> refreshStoredSessionForRetry();

    // Whether a failed request means the local helper is gone, restarting or not listening.
    [[nodiscard]] static bool isLocalHelperConnectionError(const std::exception_ptr& error);

    // Engine operations.
    QCoro::Task<std::vector<EngineServiceType>> fetchServiceTypes();
    QCoro::Task<std::vector<EnginePlan>> fetchPlans(QString serviceTypeID, int count, EnginePlanFilter filter);
    QCoro::Task<std::vector<EnginePlanSong>> fetchPlanSongs(QString serviceTypeID, QString planID);
    QCoro::Task<EngineStatusResponse> fetchStatus() override;
    // A lost helper connection is thrown as EngineTransportFailure.
    QCoro::Task<EngineGenerationAcceptedResponse> generate(EngineGenerationRequest request) override;
    QCoro::Task<EngineGenerationAcceptedResponse> generateManual(EngineManualGenerationRequest request) override;
    QCoro::Task<EngineCancelResponse> cancel(QString jobID) override;
    QCoro::Task<CTPreflightResponse> ctPreflight(QString templateID, QString alsPath,
        std::optional<QString> selectedALSSandboxToken, std::optional<QString> accessToken) override;
    QCoro::Task<AttachedALSAnalysis> analyzeAttachedALS(QString alsPath, std::optional<QString> sandboxToken) override;
    QCoro::Task<PlaybackReadinessEndpointResponse> checkPlaybackReadiness(PlaybackReadinessRequest request) override;

    // Playback sessions.
    QCoro::Task<PlaybackSessionEndpointResponse> createPlaybackSession(PlaybackSessionCreateRequest request) override;
    QCoro::Task<PlaybackSessionEndpointResponse> sendPlaybackCommand(QString sessionID, QString command);
    QCoro::Task<PlaybackSessionEndpointResponse> prepare(QString sessionID) override;
    QCoro::Task<PlaybackSessionEndpointResponse> play(QString sessionID) override;
    QCoro::Task<PlaybackSessionEndpointResponse> pause(QString sessionID) override;
    QCoro::Task<PlaybackSessionEndpointResponse> stop(QString sessionID) override;
    QCoro::Task<PlaybackSessionEndpointResponse> fade(QString sessionID) override;
    QCoro::Task<PlaybackSessionEndpointResponse> fetchPlaybackSessionStatus(QString sessionID) override;
    QCoro::Task<PlaybackSessionEndpointResponse> closePlaybackSession(QString sessionID) override;

    // The job event stream: GET /events/<job>, read as server-sent events. Every failure arrives as
    // a `failed` event, then the channel ends.
    cvl::AsyncChannel<EngineJobEvent> jobEvents(QString jobID) override;

    class Core;

private:
    std::shared_ptr<Core> m_core;
};
