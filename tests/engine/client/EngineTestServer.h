// A loopback HTTP server for the engine client tests: it records every request and answers with
// the handler the test registers, so a test sees exactly what the client sent.
#pragma once

#include "common/LoopbackHttpServer.h"
#include "common/TrustThisProcessAsEngine.h"

#include <httplib.h>

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace cvl::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;

    [[nodiscard]] std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    [[nodiscard]] bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

class EngineTestServer {
public:
    EngineTestServer()
    {
        // Recorded before the answer is written, so a test that got its answer sees the request.
        m_http.server().set_post_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) { record(request); });
    }

    httplib::Server& server() { return m_http.server(); }

    // Binds a free port on 127.0.0.1 and serves on a thread of its own.
    int start() { return m_http.start(); }
    void stop() { m_http.stop(); }
    [[nodiscard]] int port() const { return m_http.port(); }
    // A policy that trusts this process, which serves the routes: hand it to the clients of this server.
    [[nodiscard]] std::shared_ptr<EnginePeerPolicy> peers() const { return m_ours.peers; }

    [[nodiscard]] std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    PeersTrustingThisProcess m_ours;

    void record(const httplib::Request& request)
    {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        for (const auto& [name, value] : request.params) {
            recorded.query.emplace(name, value);
        }
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            recorded.headers[lower] = value;
        }
        recorded.body = request.body;
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(recorded));
    }

    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    // Last, so that it stops serving before the record it writes to goes.
    LoopbackHttpServer m_http;
};

// A port nothing listens on: bound and released at once.
inline int closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace cvl::test
