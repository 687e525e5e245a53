#pragma once

// The engine client's HTTP layer: a small HTTP/1.1 client over one QTcpSocket per request. A
// client sends with one time-out profile; a transfer is one request in flight that a coroutine
// awaits piece by piece.
//
// Why not QNetworkAccessManager: the engine port is a number on a shared machine, and a request
// that carries the user's credential may only go over a connection whose server end is proven to
// be held by our own helper (EnginePeerTrust, with the helper named by the client's
// EnginePeerPolicy). That proof must be made on the very connection, after it is established and
// before its first byte is written. QNetworkAccessManager has no hook
// there, and it sends a request again on a new connection of its own when the first one closes
// before the answer, which hands the request to whoever took the port meanwhile. Here every request
// has one connection, made and checked here, and is never sent twice; no redirect is followed (an
// answer is an answer); no proxy, no cache, no compression.
//
// Time-outs: a request's own time-out is an idle limit (no byte sent or received for that long),
// and the profile's resource time-out caps the whole exchange. Either ends the exchange as the
// URL-loading time-out, not as a cancellation.

#include "engine/client/EngineHTTPResponseReader.h"
#include "engine/client/EnginePeerPolicy.h"
#include "engine/client/EngineTransportError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

// One request as the client builds it; copyable, so a retry starts from a copy of the first.
struct EngineHTTPRequest {
    QUrl url;
    QByteArray method = "GET";
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout { std::chrono::seconds(60) };

    // Replaces a header of the same name (names compare without regard to case).
    void setHeader(const QByteArray& name, const QByteArray& value);
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
    [[nodiscard]] const QList<std::pair<QByteArray, QByteArray>>& headers() const { return m_headers; }

private:
    QList<std::pair<QByteArray, QByteArray>> m_headers;
};

class EngineHTTPTransfer;

class EngineHTTPClient {
public:
    enum class TimeoutProfile { standard, generation, stream };

    struct Timeouts {
        TimeoutProfile profile = TimeoutProfile::standard;
        std::chrono::milliseconds requestTimeout { std::chrono::seconds(10) };
        std::chrono::milliseconds resourceTimeout { std::chrono::seconds(120) };
    };

    static Timeouts standardTimeouts();
    static Timeouts generationTimeouts();
    static Timeouts streamTimeouts();

    // `peers`: who may hold a connection's far end; none trusts no process.
    EngineHTTPClient(Timeouts timeouts, std::shared_ptr<const EnginePeerPolicy> peers);
    ~EngineHTTPClient();
    EngineHTTPClient(const EngineHTTPClient&) = delete;
    EngineHTTPClient& operator=(const EngineHTTPClient&) = delete;

    [[nodiscard]] const Timeouts& timeouts() const { return m_timeouts; }

    // Starts the request now (main thread).
    [[nodiscard]] std::unique_ptr<EngineHTTPTransfer> start(const EngineHTTPRequest& request);

    // The whole exchange: the body (at most `maxBodyBytes`) and the head. Throws
    // EngineTransportError when no HTTP answer came, the "engine_port_in_use"
    // EngineStructuredErrorPayload when the connection could not be proven to reach our helper, and
    // a decoding error when the body is larger than allowed.
    struct Result {
        QByteArray body;
        std::optional<EngineHTTPResponse> response;
    };
    QCoro::Task<Result> dataTask(EngineHTTPRequest request, qint64 maxBodyBytes);

private:
    Timeouts m_timeouts;
    std::shared_ptr<const EnginePeerPolicy> m_peers;
};

// One request in flight. Await `waitForActivity()` for news (head, bytes or the end), read what
// arrived with `readAvailable()`. Destroying it aborts the request.
class EngineHTTPTransfer : public QObject {
public:
    EngineHTTPTransfer(EngineHTTPRequest request, std::chrono::milliseconds resourceTimeout,
        std::shared_ptr<const EnginePeerPolicy> peers);
    ~EngineHTTPTransfer() override;

    // Resumes once something happened since the last read, or at once when it already has.
    QCoro::Task<> waitForActivity();

    [[nodiscard]] bool isFinished() const { return m_stage == Stage::finished; }
    // The head, once it arrived; never present for a transfer that failed before it.
    [[nodiscard]] std::optional<EngineHTTPResponse> response() const { return m_response; }
    [[nodiscard]] QByteArray readAvailable();
    // Once finished: why no whole HTTP answer came (an EngineTransportError, or the
    // "engine_port_in_use" EngineStructuredErrorPayload of a peer that is not our helper), or null.
    [[nodiscard]] std::exception_ptr failure() const { return m_failure; }
    void abort();

    class ActivityAwaiter;

private:
    enum class Stage { connecting, verifying, sending, head, body, finished };

    void connectToPeer();
    void onConnected();
    void onVerified(bool ours);
    void send();
    void onReadable();
    void onEndOfInput();
    // Takes what the reader made of the bytes so far.
    void parse();
    void fail(std::exception_ptr failure);
    // Stops the timers and drops the socket; a failure set before it is what the request ends with.
    void finish();
    void touch();
    void wake();

    EngineHTTPRequest m_request;
    std::shared_ptr<const EnginePeerPolicy> m_peers;
    EngineHTTPResponseReader m_reader;
    QTcpSocket* m_socket = nullptr;
    quint16 m_port = 0;
    Stage m_stage = Stage::connecting;
    QByteArray m_body;
    std::optional<EngineHTTPResponse> m_response;
    std::exception_ptr m_failure;
    quint64 m_verification = 0;
    QTimer m_idleTimer;
    QTimer m_resourceTimer;
    bool m_activity = false;
    std::coroutine_handle<> m_waiter;
};
