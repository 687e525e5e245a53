#pragma once

// A request to the engine helper that never got an HTTP answer, in the shape the connection-loss
// test reads: an error domain, a code and a description. Qt's network errors are mapped onto the
// URL-loading codes that name the same conditions (refused, lost, timed out, ...), so the rest of
// the application reasons about one vocabulary whatever the HTTP library says.

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <string>

class EngineTransportError : public std::exception {
public:
    enum class Domain { urlLoading, posix, other };

    // URL-loading codes.
    static constexpr int cancelled = -999;
    static constexpr int timedOut = -1001;
    static constexpr int cannotFindHost = -1003;
    static constexpr int cannotConnectToHost = -1004;
    static constexpr int networkConnectionLost = -1005;
    static constexpr int notConnectedToInternet = -1009;
    static constexpr int unknown = -1;

    EngineTransportError(Domain domain, int code, QString description);

    // `timedOutByClient` marks an abort that the client's own time-out caused: Qt reports it as a
    // cancellation, but it is a time-out.
    static EngineTransportError fromNetworkError(
        QNetworkReply::NetworkError error, const QString& qtDescription, bool timedOutByClient);

    [[nodiscard]] Domain domain() const { return m_domain; }
    [[nodiscard]] int code() const { return m_code; }
    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    Domain m_domain;
    int m_code;
    QString m_description;
    std::string m_what;
};
