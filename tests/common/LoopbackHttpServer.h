// A test's own web server: an httplib server on a free 127.0.0.1 port, served on a thread of its
// own until the object goes.
#pragma once

#include <httplib.h>

#include <stdexcept>
#include <thread>

namespace cvl::test {

class LoopbackHttpServer {
public:
    LoopbackHttpServer()
    {
        // One request per connection: a kept-alive connection holds stop() until the server's
        // idle time-out (seconds) runs out, and every test would pay it at tear-down.
        m_server.set_keep_alive_max_count(1);
    }
    ~LoopbackHttpServer() { stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Where the routes go, before start().
    httplib::Server& server() { return m_server; }

    // Binds a free port and serves on it. Returns once the accept loop runs: stop() before then
    // does nothing, and a quick test could never end the server.
    int start()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) {
            throw std::runtime_error("the test server could not bind a loopback port");
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
        return m_port;
    }
    void stop()
    {
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    [[nodiscard]] int port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace cvl::test
