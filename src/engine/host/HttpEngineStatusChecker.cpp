/*
 * Fetches the engine's status over HTTP for the health check. fetchStatus() builds the request,
 * sends it through the client this object owns, checks the HTTP status and decodes the body.
 * Transport, HTTP and decoding failures all leave as EngineStatusRequestError, whose text says
 * what went wrong.
 */
#include "engine/host/HttpEngineStatusChecker.h"

#include "engine/client/EngineHTTPClient.h"
#include "protocol/EngineJSONCoding.h"

#include "analytics/KnownSecrets.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A status is a few kilobytes; a larger answer is not one.
constexpr qint64 maxStatusBytes = 4 * 1024 * 1024;

} // namespace

// m_what holds the UTF-8 bytes so that what() can hand out a pointer that lives as long as the
// exception. It is built from m_description, which must therefore stay declared before it.
EngineStatusRequestError::EngineStatusRequestError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

HttpEngineStatusChecker::HttpEngineStatusChecker(
    QString host, int port, std::shared_ptr<const EnginePeerPolicy> peers, std::chrono::milliseconds timeout)
    : m_host(std::move(host))
    , m_port(port)
    , m_peers(std::move(peers))
    , m_timeout(timeout)
    , m_http(std::make_unique<EngineHTTPClient>(
          EngineHTTPClient::Timeouts { EngineHTTPClient::TimeoutProfile::standard, timeout, timeout }, m_peers))
{
}

HttpEngineStatusChecker::~HttpEngineStatusChecker() = default;

QCoro::Task<EngineStatusResponse> HttpEngineStatusChecker::fetchStatus()
{
    EngineHTTPRequest request;
    request.url.setScheme(u"http"_s);
    request.url.setHost(m_host);
    // A peer policy may route the configured port elsewhere; without one the port is used as it
    // is.
    request.url.setPort(m_peers ? m_peers->route(m_port) : m_port);
    request.url.setPath(u"/status"_s);
    request.setHeader("Accept", "application/json");
    request.timeout = m_timeout;
    EngineHTTPClient::Result result;
    try {
        result = co_await m_http->dataTask(std::move(request), maxStatusBytes);
    } catch (const EngineTransportError& error) {
        throw EngineStatusRequestError(error.description());
    }
    // Another program's answer never gets this far: the transport fails it as "engine_port_in_use".
    const int httpStatus = result.response ? result.response->statusCode : 0;
    // A result without a response counts as status 0 and so fails here too.
    if (httpStatus < 200 || httpStatus > 299) {
        throw EngineStatusRequestError(
            u"The engine answered the status request with HTTP status "_s + QString::number(httpStatus) + u"."_s);
    }
    try {
        co_return engineJSONDecoder.decode<EngineStatusResponse>(KnownSecrets::replacingSharedInDocument(result.body));
    } catch (const cvl::json::DecodingError& error) {
        throw EngineStatusRequestError(u"The engine's status could not be read: "_s + error.message());
    }
}
