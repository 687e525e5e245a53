// The stand-in sign-in service served in-process on a free loopback port, and the settings that
// point a sign-in client at it.
#pragma once

#include "signin-standin/service/SigninStandin.h"

#include <QString>

#include <memory>

namespace cvl {
class UserDefaults;
}

namespace cvl::test {

class LoopbackHttpServer;

class StandinServer {
public:
    explicit StandinServer(cvl::standin::SigninStandinOptions options = {});
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    [[nodiscard]] cvl::standin::SigninStandin& standin() { return *m_standin; }
    [[nodiscard]] int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    [[nodiscard]] QString baseURL() const;
    // Writes the client's six settings (the account interface on the same server) into `defaults`.
    void configure(cvl::UserDefaults& defaults) const;

private:
    std::unique_ptr<cvl::standin::SigninStandin> m_standin;
    std::unique_ptr<LoopbackHttpServer> m_server;
    int m_port = 0;
};

// A loopback port with nobody listening on it.
int closedPort();

} // namespace cvl::test
