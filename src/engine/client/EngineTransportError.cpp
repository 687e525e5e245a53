/*
 * Gives a request that ended without an HTTP answer its domain, code and wording, from the values
 * Qt reports. TypedEngineClient::isLocalHelperConnectionError reads the result: the code for
 * urlLoading errors, and the description when the code does not settle it.
 */
#include "engine/client/EngineTransportError.h"

using namespace Qt::StringLiterals;

// The members are initialized in the order they are declared, so m_what has to be made from
// m_description: the parameter has been moved from by then.
EngineTransportError::EngineTransportError(Domain domain, int code, QString description)
    : m_domain(domain)
    , m_code(code)
    , m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

EngineTransportError EngineTransportError::fromNetworkError(
    QNetworkReply::NetworkError error, const QString& qtDescription, bool timedOutByClient)
{
    // Tested before Qt's code, which would otherwise give `cancelled`, a code the connection-loss
    // test does not count as a lost connection.
    if (timedOutByClient) {
        return { Domain::urlLoading, timedOut, u"The request timed out."_s };
    }
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return { Domain::urlLoading, cannotConnectToHost, u"Could not connect to the server."_s };
    case QNetworkReply::RemoteHostClosedError:
        return { Domain::urlLoading, networkConnectionLost, u"The network connection was lost."_s };
    case QNetworkReply::HostNotFoundError:
        return { Domain::urlLoading, cannotFindHost, u"A server with the specified hostname could not be found."_s };
    case QNetworkReply::TimeoutError:
        return { Domain::urlLoading, timedOut, u"The request timed out."_s };
    case QNetworkReply::OperationCanceledError:
        return { Domain::urlLoading, cancelled, u"cancelled"_s };
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return { Domain::urlLoading, notConnectedToInternet, u"The Internet connection appears to be offline."_s };
    default:
        // Qt's own wording keeps whatever it knows ("socket", "connection reset", ...), which the
        // connection-loss test still reads.
        return { Domain::other, static_cast<int>(error),
            qtDescription.isEmpty() ? u"Network error."_s : qtDescription };
    }
}
