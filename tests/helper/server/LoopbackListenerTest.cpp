// The engine's listening socket: its connections send small writes at once, so a build's events
// reach the app as they are made instead of waiting for the app's delayed acknowledgements.

#include "helper/server/LoopbackListener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace cvl::helper;

namespace {

// TCP_NODELAY of this process's connected socket whose own end is 127.0.0.1:`port`.
std::optional<int> acceptedSocketNoDelay(int port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in own {};
        sockaddr_in peer {};
        socklen_t ownLength = sizeof own;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 || own.sin_family != AF_INET
            || ntohs(own.sin_port) != port || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            continue;
        }
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) == 0) {
            return noDelay;
        }
    }
    return std::nullopt;
}

} // namespace

TEST(LoopbackListener, ItsConnectionsSendWithoutWaitingForAcknowledgements)
{
    httplib::Server server;
    server.Get("/ping",
        [](const httplib::Request&, httplib::Response& response) { response.set_content("pong", "text/plain"); });
    const int port = bindLoopback(server, 0);
    ASSERT_GT(port, 0);
    // Bound already: the client's connection waits in the backlog until the listener takes it.
    std::thread listener([&server] { server.listen_after_bind(); });

    // A kept-alive connection stays open after its answer, so the server's end can be looked at.
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    const auto answer = client.Get("/ping");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(acceptedSocketNoDelay(port), std::optional<int>(1));

    client.stop();
    server.stop();
    listener.join();
}
