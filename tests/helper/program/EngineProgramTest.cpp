// The engine program as the app launches it, reached over loopback as any program of this machine
// can: it answers only its own user's programs, on every route, and it has none of the test-only
// routes of the fault peer built on the same libraries.

#include "common/ForeignListener.h"
#include "common/LoopbackPort.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>

extern char** environ;

namespace {

class EngineProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        port = cvl::test::unusedLoopbackPort();
        const std::string portText = std::to_string(port);
        const std::string parent = std::to_string(::getpid());
        const std::string stateDir = "CORVALUNE_ENGINE_STATE_DIR=" + state.path().toStdString();
        std::vector<std::string> environment { stateDir };
        for (char** entry = environ; *entry; ++entry) {
            if (std::string(*entry).rfind("CORVALUNE_ENGINE_STATE_DIR=", 0) != 0) {
                environment.emplace_back(*entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> args { CORVALUNE_ENGINE_PROGRAM, "--port", portText, "--parent-pid", parent };
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        httplib::Client client("127.0.0.1", port);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!client.Get("/status") && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void TearDown() override
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // What a program of user `uid` reads back for `request`, written whole on a fresh connection.
    // The child makes system calls only: this process has threads.
    std::string askAs(uid_t uid, const std::string& request)
    {
        int answer[2];
        if (::pipe(answer) != 0) {
            return {};
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(answer[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
                ::_exit(2);
            }
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::_exit(3);
            }
            (void)::write(socket, request.data(), request.size());
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(socket, buffer, sizeof buffer)) > 0) {
                (void)::write(answer[1], buffer, static_cast<size_t>(n));
            }
            ::_exit(0);
        }
        ::close(answer[1]);
        std::string read;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(answer[0], buffer, sizeof buffer)) > 0) {
            read.append(buffer, static_cast<size_t>(n));
        }
        ::close(answer[0]);
        ::waitpid(child, nullptr, 0);
        return read;
    }

    QTemporaryDir state;
    quint16 port = 0;
    pid_t pid = -1;
};

// Every route, with or without a bearer: the status tells a pid and the jobs, the playback checks
// read any folder named to them. Another user's program learns nothing, and this user's is answered.
TEST_F(EngineProgram, AnswersOnlyItsOwnUsersPrograms)
{
    if (!cvl::test::ForeignListener::canChangeUser()) {
        GTEST_SKIP() << "becoming another user needs root";
    }
    const std::string readiness = R"({"stems_path":"/"})";
    const struct {
        const char* name;
        std::string request;
    } cases[] = {
        { "status", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" },
        { "playback readiness",
            "POST /playback/readiness HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
            "application/json\r\nContent-Length: "
                + std::to_string(readiness.size()) + "\r\n\r\n" + readiness },
        { "unknown route", "GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string foreign = askAs(cvl::test::ForeignListener::nobody, entry.request);
        EXPECT_EQ(foreign.rfind("HTTP/1.1 403", 0), 0u) << foreign;
        EXPECT_NE(foreign.find("peer_not_allowed"), std::string::npos) << foreign;
        EXPECT_EQ(foreign.find("\"pid\""), std::string::npos) << foreign;
        EXPECT_EQ(foreign.find("readiness"), std::string::npos) << foreign;
    }
    const std::string own = askAs(::getuid(), cases[0].request);
    EXPECT_EQ(own.rfind("HTTP/1.1 200", 0), 0u) << own;
    EXPECT_NE(own.find("\"pid\":" + std::to_string(pid)), std::string::npos) << own;
}

// The fault peer's routes (scenarios, the requests it saw, its environment with the user's
// credentials) are the tests' alone.
TEST_F(EngineProgram, HasNoTestOnlyRoute)
{
    httplib::Client client("127.0.0.1", port);
    const auto status = client.Get("/status");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->status, 200);
    for (const char* path : { "/standin/environment", "/__standin/requests" }) {
        const auto answer = client.Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
    }
    const auto scenario = client.Post("/__standin/scenario", R"({"fail_job":{"code":"x"}})", "application/json");
    ASSERT_TRUE(scenario);
    EXPECT_EQ(scenario->status, 404);
}

} // namespace
