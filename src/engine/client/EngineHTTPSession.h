#pragma once

// The engine client's HTTP layer over QNetworkAccessManager: a session is one access manager with
// a time-out profile, a transfer is one request in flight that a coroutine awaits piece by piece.
//
// Time-outs: a request's own time-out is an idle limit (no byte sent or received for that long),
// and the session's resource time-out caps the whole exchange. The client aborts an exchange that
// runs over either and reports it as the URL-loading time-out, not as a cancellation. No proxy is
// ever used: the engine is on the loopback interface.

#include "engine/client/EngineTransportError.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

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

// The head of an HTTP answer.
struct EngineHTTPResponse {
    int statusCode = 0;
    QByteArray reasonPhrase;
    // Names in lower case.
    std::map<QByteArray, QByteArray> headers;

    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

class EngineHTTPTransfer;

class EngineHTTPSession {
public:
    enum class Kind { standard, generation, stream };

    struct Profile {
        Kind kind = Kind::standard;
        std::chrono::milliseconds requestTimeout { std::chrono::seconds(10) };
        std::chrono::milliseconds resourceTimeout { std::chrono::seconds(120) };
        // Never answer from a local cache (the generation and stream sessions).
        bool reloadIgnoringLocalCache = false;
    };

    static Profile standardProfile();
    static Profile generationProfile();
    static Profile streamProfile();

    explicit EngineHTTPSession(Profile profile);
    ~EngineHTTPSession();
    EngineHTTPSession(const EngineHTTPSession&) = delete;
    EngineHTTPSession& operator=(const EngineHTTPSession&) = delete;

    [[nodiscard]] const Profile& profile() const { return m_profile; }

    // Starts the request now (main thread).
    [[nodiscard]] std::unique_ptr<EngineHTTPTransfer> start(const EngineHTTPRequest& request);

    // The whole exchange: the body (at most `maxBodyBytes`) and the head. Throws
    // EngineTransportError when no HTTP answer came, and a decoding error when the body is larger
    // than allowed.
    struct Result {
        QByteArray body;
        std::optional<EngineHTTPResponse> response;
    };
    QCoro::Task<Result> dataTask(EngineHTTPRequest request, qint64 maxBodyBytes);

private:
    Profile m_profile;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

// One request in flight. Await `waitForActivity()` for news (head, bytes or the end), read what
// arrived with `readAvailable()`. Destroying it aborts the request.
class EngineHTTPTransfer : public QObject {
public:
    EngineHTTPTransfer(
        QNetworkReply* reply, std::chrono::milliseconds idleTimeout, std::chrono::milliseconds resourceTimeout);
    ~EngineHTTPTransfer() override;

    // Resumes once something happened since the last read, or at once when it already has.
    QCoro::Task<> waitForActivity();

    [[nodiscard]] bool isFinished() const;
    // The head, once it arrived; never present for a transfer that failed before it.
    [[nodiscard]] std::optional<EngineHTTPResponse> response() const;
    [[nodiscard]] QByteArray readAvailable();
    // Once finished: the transport failure, or none when the answer is a whole HTTP answer.
    [[nodiscard]] std::optional<EngineTransportError> failure() const;
    void abort();

    class ActivityAwaiter;

private:
    void wake();

    QPointer<QNetworkReply> m_reply;
    QTimer m_idleTimer;
    QTimer m_resourceTimer;
    bool m_timedOut = false;
    bool m_activity = false;
    std::coroutine_handle<> m_waiter;
};
