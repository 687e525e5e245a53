// The engine's listening socket: its connections send small writes at once, so a build's events
// reach the app as they are made instead of waiting for the app's delayed acknowledgements; another
// user's program is refused before anything it sends is read, however it borrows an address or
// floods the port, and this user's requests are read within bounds of size and time.

#include "helper/server/LoopbackListener.h"
#include "helper/server/OtherUserClient.h"

#include "common/ForeignListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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
    LoopbackServer server;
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

namespace {

using cvl::test::OtherUserClient;
using namespace std::chrono_literals;

const uid_t nobody = cvl::test::ForeignListener::nobody;

std::string statusRequest(const char* connection = "close")
{
    return std::string("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: ") + connection + "\r\n\r\n";
}

std::string post(
    const std::string& path, size_t contentLength, const std::string& body = {}, const std::string& connection = "close")
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " + connection
        + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n" + body;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A listener with the engine's refusals and short bounds, its routes counting what reached them.
class GuardedListener : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConnectionLimits limits;
        limits.maxHeadBytes = 4096;
        limits.headTime = 400ms;
        limits.bodyTime = 400ms;
        limits.defaultMaxBodyBytes = 1024;
        server = std::make_unique<LoopbackServer>(limits);
        server->limitBody("POST", "/large", 64 * 1024);
        server->Get("/status", [this](const httplib::Request&, httplib::Response& response) {
            ++answered;
            response.set_content(R"({"pid":4242,"jobs":[]})", "application/json");
        });
        for (const char* path : { "/echo", "/large" }) {
            server->Post(path, [this](const httplib::Request& request, httplib::Response& response) {
                ++answered;
                response.set_content("read " + std::to_string(request.body.size()), "text/plain");
            });
        }
        port = quint16(bindLoopback(*server, 0));
        ASSERT_GT(port, 0);
        listener = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running()) {
            std::this_thread::yield();
        }
    }

    void TearDown() override
    {
        server->stop();
        listener.join();
    }

    std::string ask(const OtherUserClient::Script& script)
    {
        OtherUserClient client(port, script);
        return client.answer();
    }

    std::unique_ptr<LoopbackServer> server;
    std::thread listener;
    quint16 port = 0;
    std::atomic<int> answered { 0 };
};

// A connection of ours the app keeps open (the event stream of a build): its client end's port.
int openOwnConnection(quint16 port, int& localPort)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    sockaddr_in own {};
    socklen_t length = sizeof own;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&own), &length);
    localPort = ntohs(own.sin_port);
    return socket;
}

} // namespace

// Another user's program that reads /proc/net/tcp, binds 127.0.0.2 on the port of one of our open
// connections and connects was taken for ours: the check matched the client's port only. The whole
// connection is matched now, and a peer address other than 127.0.0.1 is refused whoever it is.
TEST_F(GuardedListener, RefusesAProgramBorrowingThePortOfOneOfOurConnections)
{
    if (!cvl::test::ForeignListener::canChangeUser()) {
        GTEST_SKIP() << "becoming another user needs root";
    }
    int ownPort = 0;
    const int own = openOwnConnection(port, ownPort);
    ASSERT_GE(own, 0);
    const in_addr_t otherLoopback = 0x7F000002; // 127.0.0.2
    const struct {
        const char* name;
        uid_t uid;
        in_addr_t address;
        quint16 borrowedPort;
    } cases[] = {
        { "another user on 127.0.0.2, our connection's port", nobody, otherLoopback, quint16(ownPort) },
        { "another user on 127.0.0.1", nobody, 0, 0 },
        { "this user on 127.0.0.2", ::geteuid(), otherLoopback, 0 },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        OtherUserClient::Script script;
        script.uid = entry.uid;
        script.request = statusRequest();
        script.bindAddress = entry.address;
        script.bindPort = entry.borrowedPort;
        const std::string answer = ask(script);
        EXPECT_TRUE(startsWith(answer, "HTTP/1.1 403")) << answer;
        EXPECT_NE(answer.find("peer_not_allowed"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("4242"), std::string::npos) << answer;
    }
    EXPECT_EQ(answered, 0);
    ::close(own);

    OtherUserClient::Script ours;
    ours.request = statusRequest();
    const std::string answer = ask(ours);
    EXPECT_TRUE(startsWith(answer, "HTTP/1.1 200")) << answer;
    EXPECT_EQ(answered, 1);
}

// A stranger is answered before it sends a byte: nothing of its request is waited for or read.
// Before, the check ran once cpp-httplib had read the whole request, its head without a bound.
TEST_F(GuardedListener, RefusesAStrangerBeforeReadingAnything)
{
    if (!cvl::test::ForeignListener::canChangeUser()) {
        GTEST_SKIP() << "becoming another user needs root";
    }
    for (const std::string& request : { std::string(), std::string(64 * 1024, 'X') }) {
        OtherUserClient::Script script;
        script.uid = nobody;
        script.request = request;
        script.answerSeconds = 3;
        const std::string answer = ask(script);
        EXPECT_TRUE(startsWith(answer, "HTTP/1.1 403")) << answer;
        EXPECT_NE(answer.find("peer_not_allowed"), std::string::npos) << answer;
    }
}

// Sixteen slow connections of a stranger, each a byte of a request and then nothing, held every
// worker until its read timed out; this user's status waited behind them.
TEST_F(GuardedListener, AStrangersSlowConnectionsLeaveTheWorkersToTheUser)
{
    if (!cvl::test::ForeignListener::canChangeUser()) {
        GTEST_SKIP() << "becoming another user needs root";
    }
    std::vector<std::unique_ptr<OtherUserClient>> strangers;
    for (int i = 0; i < 16; ++i) {
        OtherUserClient::Script script;
        script.uid = nobody;
        script.request = statusRequest();
        script.byteGap = 2s;
        strangers.push_back(std::make_unique<OtherUserClient>(port, script));
    }
    for (const auto& stranger : strangers) {
        ASSERT_TRUE(stranger->waitUntilSent());
    }
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(2);
    const auto status = client.Get("/status");
    ASSERT_TRUE(status) << httplib::to_string(status.error());
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(answered, 1);
}

// This user's own programs are read within bounds too: a head larger than the listener reads, a
// head or body too slow (however steadily it trickles), a body beyond its route's bound, each ends
// its connection with an answer; nothing of a refused body is waited for.
TEST_F(GuardedListener, ReadsOwnRequestsWithinBounds)
{
    const std::string endlessHeader = "GET /status HTTP/1.1\r\nX-Filler: " + std::string(8 * 1024, 'a');
    const std::string stalledHead = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const struct {
        const char* name;
        std::string request;
        std::chrono::milliseconds byteGap;
        const char* answer;
    } cases[] = {
        { "head too large", endlessHeader, 0ms, "HTTP/1.1 431" },
        { "head stalled", stalledHead, 0ms, "HTTP/1.1 408" },
        { "head trickled", statusRequest(), 60ms, "HTTP/1.1 408" },
        { "body beyond the default bound", post("/echo", size_t(1) << 30), 0ms, "HTTP/1.1 413" },
        { "body beyond its route's bound", post("/large", 65 * 1024), 0ms, "HTTP/1.1 413" },
        { "body within its route's bound", post("/large", 32 * 1024, std::string(32 * 1024, 'b')), 0ms,
            "HTTP/1.1 200" },
        { "body stalled", post("/echo", 100, "short"), 0ms, "HTTP/1.1 400" },
        { "head and body at a bound's edge", post("/echo", 1024, std::string(1024, 'c')), 0ms, "HTTP/1.1 200" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        OtherUserClient::Script script;
        script.request = entry.request;
        script.byteGap = entry.byteGap;
        script.answerSeconds = 5;
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = ask(script);
        EXPECT_TRUE(startsWith(answer, entry.answer)) << answer.substr(0, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
}

// Requests sent one after another on a kept-alive connection, in one write, are each answered.
TEST_F(GuardedListener, AnswersEachOfSeveralRequestsSentAtOnce)
{
    OtherUserClient::Script script;
    script.request = statusRequest("keep-alive") + post("/echo", 5, "hello", "keep-alive") + statusRequest();
    const std::string answer = ask(script);
    EXPECT_EQ(answer.find("HTTP/1.1 200"), 0u) << answer;
    EXPECT_NE(answer.find("read 5"), std::string::npos) << answer;
    size_t answers = 0;
    for (size_t at = answer.find("HTTP/1.1 200"); at != std::string::npos; at = answer.find("HTTP/1.1 200", at + 1)) {
        ++answers;
    }
    EXPECT_EQ(answers, 3u) << answer;
}
