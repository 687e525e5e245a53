#include "engine/client/EngineHTTPSession.h"

#include "support/json/DecodingError.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

void EngineHTTPRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append({ name, value });
}

std::optional<QByteArray> EngineHTTPRequest::header(const QByteArray& name) const
{
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

QByteArray EngineHTTPResponse::header(const QByteArray& name) const
{
    const auto found = headers.find(name.toLower());
    return found == headers.end() ? QByteArray() : found->second;
}

EngineHTTPSession::Profile EngineHTTPSession::standardProfile()
{
    return { Kind::standard, 10s, 120s, false };
}

EngineHTTPSession::Profile EngineHTTPSession::generationProfile()
{
    return { Kind::generation, 2700s, 2700s, true };
}

EngineHTTPSession::Profile EngineHTTPSession::streamProfile()
{
    return { Kind::stream, 86400s, 86400s, true };
}

EngineHTTPSession::EngineHTTPSession(Profile profile)
    : m_profile(profile)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setProxy(QNetworkProxy::NoProxy);
    m_manager->setAutoDeleteReplies(false);
}

EngineHTTPSession::~EngineHTTPSession() = default;

std::unique_ptr<EngineHTTPTransfer> EngineHTTPSession::start(const EngineHTTPRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers()) {
        networkRequest.setRawHeader(name, value);
    }
    if (m_profile.reloadIgnoringLocalCache) {
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    QNetworkReply* reply = request.body ? m_manager->sendCustomRequest(networkRequest, request.method, *request.body)
                                        : m_manager->sendCustomRequest(networkRequest, request.method);
    return std::make_unique<EngineHTTPTransfer>(reply, request.timeout, m_profile.resourceTimeout);
}

QCoro::Task<EngineHTTPSession::Result> EngineHTTPSession::dataTask(EngineHTTPRequest request, qint64 maxBodyBytes)
{
    const std::unique_ptr<EngineHTTPTransfer> transfer = start(request);
    Result result;
    while (true) {
        co_await transfer->waitForActivity();
        result.body += transfer->readAvailable();
        if (result.body.size() > maxBodyBytes) {
            transfer->abort();
            throw cvl::json::DecodingError(cvl::json::DecodingError::Kind::dataCorrupted, {},
                u"The engine's answer is larger than %1 bytes."_s.arg(maxBodyBytes));
        }
        if (transfer->isFinished()) {
            break;
        }
    }
    if (auto failure = transfer->failure()) {
        throw *failure;
    }
    result.response = transfer->response();
    co_return result;
}

class EngineHTTPTransfer::ActivityAwaiter {
public:
    explicit ActivityAwaiter(EngineHTTPTransfer* transfer)
        : m_transfer(transfer)
    {
    }
    bool await_ready() const noexcept { return m_transfer->m_activity || m_transfer->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_transfer->m_waiter = handle; }
    void await_resume() noexcept { m_transfer->m_activity = false; }

private:
    EngineHTTPTransfer* m_transfer;
};

EngineHTTPTransfer::EngineHTTPTransfer(
    QNetworkReply* reply, std::chrono::milliseconds idleTimeout, std::chrono::milliseconds resourceTimeout)
    : m_reply(reply)
{
    const auto onTimeout = [this] {
        if (m_reply && m_reply->isRunning()) {
            m_timedOut = true;
            m_reply->abort();
        }
    };
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeout);
    m_resourceTimer.setSingleShot(true);
    m_resourceTimer.setInterval(resourceTimeout);
    QObject::connect(&m_idleTimer, &QTimer::timeout, this, onTimeout);
    QObject::connect(&m_resourceTimer, &QTimer::timeout, this, onTimeout);
    const auto onProgress = [this] {
        m_idleTimer.start();
        wake();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, onProgress);
    QObject::connect(reply, &QNetworkReply::readyRead, this, onProgress);
    QObject::connect(reply, &QNetworkReply::uploadProgress, this, [this] { m_idleTimer.start(); });
    QObject::connect(reply, &QNetworkReply::finished, this, [this] {
        m_idleTimer.stop();
        m_resourceTimer.stop();
        wake();
    });
    m_idleTimer.start();
    m_resourceTimer.start();
}

EngineHTTPTransfer::~EngineHTTPTransfer()
{
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        if (m_reply->isRunning()) {
            m_reply->abort();
        }
        m_reply->deleteLater();
    }
}

void EngineHTTPTransfer::wake()
{
    m_activity = true;
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {})) {
        // Resumed from the event queue, never inside the reply's own signal: the coroutine may
        // abort or drop the reply next.
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<> EngineHTTPTransfer::waitForActivity()
{
    co_await ActivityAwaiter(this);
}

bool EngineHTTPTransfer::isFinished() const
{
    return !m_reply || m_reply->isFinished();
}

std::optional<EngineHTTPResponse> EngineHTTPTransfer::response() const
{
    if (!m_reply) {
        return std::nullopt;
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return std::nullopt;
    }
    EngineHTTPResponse response;
    response.statusCode = status.toInt();
    response.reasonPhrase = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto& [name, value] : m_reply->rawHeaderPairs()) {
        response.headers[name.toLower()] = value;
    }
    return response;
}

QByteArray EngineHTTPTransfer::readAvailable()
{
    return m_reply ? m_reply->readAll() : QByteArray();
}

std::optional<EngineTransportError> EngineHTTPTransfer::failure() const
{
    if (!m_reply) {
        return EngineTransportError(
            EngineTransportError::Domain::urlLoading, EngineTransportError::cancelled, u"cancelled"_s);
    }
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::NoError) {
        return std::nullopt;
    }
    // A failing status comes with one of Qt's content or server errors; that is still a whole
    // HTTP answer for the client to read.
    const int code = static_cast<int>(error);
    const bool httpStatusError = (code >= 201 && code <= 299) || code == QNetworkReply::ProtocolInvalidOperationError
        || (code >= 401 && code <= 499);
    if (httpStatusError && !m_timedOut && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return std::nullopt;
    }
    return EngineTransportError::fromNetworkError(error, m_reply->errorString(), m_timedOut);
}

void EngineHTTPTransfer::abort()
{
    if (m_reply && m_reply->isRunning()) {
        m_reply->abort();
    }
}
