#include "engine/host/HttpEngineStatusChecker.h"

#include "protocol/EngineJSONCoding.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

using namespace Qt::StringLiterals;

EngineStatusRequestError::EngineStatusRequestError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

HttpEngineStatusChecker::HttpEngineStatusChecker(QString host, int port, std::chrono::milliseconds timeout)
    : m_host(std::move(host))
    , m_port(port)
    , m_timeout(timeout)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
}

HttpEngineStatusChecker::~HttpEngineStatusChecker() = default;

QCoro::Task<EngineStatusResponse> HttpEngineStatusChecker::fetchStatus()
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(m_host);
    url.setPort(m_port);
    url.setPath(u"/status"_s);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // The engine is on this machine: a proxy from the environment must not see the request.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    m_network->setProxy(QNetworkProxy::NoProxy);

    QPointer<QNetworkReply> reply = m_network->get(request);
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply) {
        throw EngineStatusRequestError(u"The status request was abandoned."_s);
    }
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && httpStatus == 0) {
        throw EngineStatusRequestError(reply->errorString());
    }
    const QByteArray body = reply->readAll();
    if (httpStatus < 200 || httpStatus > 299) {
        throw EngineStatusRequestError(
            u"The engine answered the status request with HTTP status "_s + QString::number(httpStatus) + u"."_s);
    }
    try {
        co_return engineJSONDecoder.decode<EngineStatusResponse>(body);
    } catch (const cvl::json::DecodingError& error) {
        throw EngineStatusRequestError(u"The engine's status could not be read: "_s + error.message());
    }
}
