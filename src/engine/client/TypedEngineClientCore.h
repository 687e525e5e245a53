#pragma once

// The state every call of a TypedEngineClient shares, held by shared pointer so that a call still
// running keeps it (and its HTTP clients) alive after the client itself is gone. Internal to the
// client's sources.

#include "engine/client/TypedEngineClient.h"

#include "support/log/Logger.h"

#include <QStringList>

#include <chrono>

class TypedEngineClient::Core {
public:
    Core(int port, std::shared_ptr<EngineAccessAuthorizing> access, std::shared_ptr<const EnginePeerPolicy> peers);

    // How one operation is sent: its place in the table of engine operations.
    struct Operation {
        QByteArray method;
        QStringList pathSegments;
        QList<std::pair<QString, QString>> queryItems;
        std::optional<QByteArray> body;
        bool bearer = true;
        bool retry = true;
        TimeoutProfile timeoutProfile = TimeoutProfile::standard;
        std::chrono::milliseconds timeout { std::chrono::seconds(60) };
        QString label;
        // The status probe goes straight out, without the refresh-and-retry path.
        bool direct = false;
        // Generation requests: a lost helper connection becomes EngineTransportFailure.
        bool wrapLostConnection = false;
    };

    [[nodiscard]] QUrl baseURL() const;
    [[nodiscard]] QUrl url(const QStringList& pathSegments) const;
    [[nodiscard]] EngineHTTPClient& http(TimeoutProfile profile) const;
    // Gives the stored session whose bearer the request now carries (none: no sign-in).
    std::optional<StoredAuthSession> applyAuthorization(EngineHTTPRequest& request) const;
    [[nodiscard]] std::optional<StoredAuthSession> storedSession() const;
    // Request conventions steps 1 to 7: the request ready to go, after its log line. `sentFor`, when
    // given, receives the session whose bearer it carries.
    [[nodiscard]] EngineHTTPRequest prepare(
        const Operation& operation, std::optional<StoredAuthSession>* sentFor = nullptr) const;

    // An answer and the sign-in the request that got it was sent for.
    struct Sent {
        EngineHTTPClient::Result result;
        std::optional<StoredAuthSession> sentFor;
    };
    void tap(const QString& label, TimeoutProfile timeoutProfile, const EngineHTTPRequest& request) const;

    static QCoro::Task<EngineHTTPClient::Result> transfer(
        std::shared_ptr<Core> core, EngineHTTPRequest request, QString label, TimeoutProfile timeoutProfile);
    static QCoro::Task<EngineHTTPClient::Result> send(
        std::shared_ptr<Core> core, EngineHTTPRequest request, QString label, TimeoutProfile timeoutProfile, bool allowRetry);
    // Sends `request`, made for `sentFor`. When the engine refuses the bearer and the retry is
    // allowed: the same sign-in is refreshed once and the request repeated once; a sign-in that
    // changed meanwhile gets the request once more (with a refresh of its own) when it is the same
    // user's, or any user's for a GET, which only reads; otherwise the refusal stands, for the
    // sign-in it was sent for.
    static QCoro::Task<Sent> sendFor(std::shared_ptr<Core> core, EngineHTTPRequest request,
        std::optional<StoredAuthSession> sentFor, QString label, TimeoutProfile timeoutProfile, bool allowRetry);
    static QCoro::Task<bool> refreshStoredSessionForRetry(std::shared_ptr<Core> core);
    // Sends and validates; gives the body of a 2xx answer.
    static QCoro::Task<QByteArray> perform(std::shared_ptr<Core> core, Operation operation);
    static QCoro::Task<PlaybackSessionEndpointResponse> sendPlaybackRequest(std::shared_ptr<Core> core,
        QByteArray method, QStringList pathSegments, std::optional<QByteArray> body, QString label);
    static QCoro::Task<> runJobEventStream(std::shared_ptr<Core> core, QString jobID, QString label,
        cvl::AsyncChannel<EngineJobEvent>::Sender events, cvl::CancellationToken token);

    static const cvl::Logger& log();

    int m_port;
    std::shared_ptr<EngineAccessAuthorizing> m_access;
    std::shared_ptr<const EnginePeerPolicy> m_peers;
    std::unique_ptr<EngineHTTPClient> m_standardHttp;
    std::unique_ptr<EngineHTTPClient> m_generationHttp;
    std::unique_ptr<EngineHTTPClient> m_streamHttp;
    RequestTap m_tap;
};
