#pragma once

// A status probe of its own: one plain "GET /status" to the engine on the loopback address, bounded
// in time, its body decoded with the engine's JSON decoder. It goes through the engine transport,
// so its answer is believed only from a connection proven to reach the helper this app launched.

#include "engine/client/EnginePeerPolicy.h"
#include "engine/client/EngineStatusChecking.h"

#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <string>

class EngineHTTPClient;

// A status request that did not give a status: its text is what the health check reports.
class EngineStatusRequestError : public std::exception {
public:
    explicit EngineStatusRequestError(QString description);
    [[nodiscard]] const QString& errorDescription() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

class HttpEngineStatusChecker final : public EngineStatusChecking {
public:
    // `peers`: where the helper of `port` listens now and who may answer there.
    HttpEngineStatusChecker(QString host, int port, std::shared_ptr<const EnginePeerPolicy> peers,
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~HttpEngineStatusChecker() override;

    QCoro::Task<EngineStatusResponse> fetchStatus() override;

private:
    QString m_host;
    int m_port;
    std::shared_ptr<const EnginePeerPolicy> m_peers;
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<EngineHTTPClient> m_http;
};
