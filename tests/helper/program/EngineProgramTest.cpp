// The engine program as the app launches it, reached over loopback as any program of this machine
// can: it answers only its own user's programs, on every route, and it has none of the test-only
// routes of the fault peer built on the same libraries.

#include "common/ForeignListener.h"
#include "common/LoopbackPort.h"
#include "helper/server/OtherUserClient.h"
#include "EngineProgramLaunch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using cvl::test::spawnEngine;

class EngineProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        port = cvl::test::unusedLoopbackPort();
        pid = spawnEngine(port, state.path());
        ASSERT_GT(pid, 0);
        cvl::test::awaitEngineStatus(port);
    }

    void TearDown() override { cvl::test::endEngine(pid); }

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

// The app holds a build's event stream open for the whole build: another user's program that finds
// that connection in /proc/net/tcp, binds 127.0.0.2 on its port and connects was answered as the app,
// the status with the pid and jobs, the playback check with the stems of a folder only this user can
// read. It is refused before anything it sends is read.
TEST_F(EngineProgram, RefusesAnotherUserBorrowingThePortOfTheAppsOpenConnection)
{
    if (!cvl::test::ForeignListener::canChangeUser()) {
        GTEST_SKIP() << "becoming another user needs root";
    }
    const std::string keptOpen = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int own = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in engine {};
    engine.sin_family = AF_INET;
    engine.sin_port = htons(port);
    engine.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(own, reinterpret_cast<sockaddr*>(&engine), sizeof engine), 0);
    ASSERT_EQ(::send(own, keptOpen.data(), keptOpen.size(), MSG_NOSIGNAL), ssize_t(keptOpen.size()));
    char first[256];
    ASSERT_GT(::recv(own, first, sizeof first, 0), 0);
    sockaddr_in ownEnd {};
    socklen_t length = sizeof ownEnd;
    ASSERT_EQ(::getsockname(own, reinterpret_cast<sockaddr*>(&ownEnd), &length), 0);

    const std::string readiness = R"({"stems_path":")" + state.path().toStdString() + R"("})";
    for (const std::string& request : { std::string("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
             "POST /playback/readiness HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
             "application/json\r\nContent-Length: "
                 + std::to_string(readiness.size()) + "\r\n\r\n" + readiness }) {
        cvl::test::OtherUserClient::Script script;
        script.uid = cvl::test::ForeignListener::nobody;
        script.request = request;
        script.bindAddress = 0x7F000002; // 127.0.0.2
        script.bindPort = ntohs(ownEnd.sin_port);
        cvl::test::OtherUserClient stranger(port, script);
        const std::string answer = stranger.answer();
        EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
        EXPECT_NE(answer.find("peer_not_allowed"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("\"pid\""), std::string::npos) << answer;
        EXPECT_EQ(answer.find("stems"), std::string::npos) << answer;
    }
    ::close(own);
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

// Another program took the port before the helper could (the app then starts the next helper on a
// free port): the helper ends at once and leaves the state folder's unfinished job as it found it,
// for that next helper to go on with. Taking the job up and failing it on the way out
// ("engine_stopped") lost the user's build.
TEST(EngineProgramWithoutItsPort, EndsLeavingTheUnfinishedJobsToTheNextHelper)
{
    QTemporaryDir state;
    QTemporaryDir output;
    const QByteArray journal = R"({"job_id":"job-7","status":"running","created_at":"2026-01-01T00:00:00Z",)"
                               R"("spec":{"source":"manual","project_name":"Kept","output_dir":")"
        + output.path().toUtf8() + R"(","songs":[{"title":"Way Maker","bpm":68}]}})" + "\n";
    QFile file(QDir(state.path()).filePath(u"engine-jobs.jsonl"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(journal);
    file.close();
    cvl::test::ForeignListener::Options options;
    options.port = cvl::test::unusedLoopbackPort();
    const cvl::test::ForeignListener holder(options);
    ASSERT_EQ(holder.outcome(), cvl::test::ForeignListener::Outcome::listening);

    const pid_t pid = spawnEngine(options.port, state.path());
    ASSERT_GT(pid, 0);
    // The port being taken, it ends by itself.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), journal.toStdString());
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

// An idle engine sleeps until it is told to end, and is told: by SIGTERM, whichever of its threads
// the signal reaches, and by its app ending however it ends (here an app it was told of that is not
// its parent process, so only the engine's own watch can see it go).
TEST(IdleEngineProgram, EndsWhenStoppedOrWhenItsAppIsGone)
{
    for (const bool appGoes : { false, true }) {
        QTemporaryDir state;
        const quint16 port = cvl::test::unusedLoopbackPort();
        pid_t app = -1;
        char sleeper[] = "/bin/sleep";
        char forever[] = "600";
        char* appArgs[] = { sleeper, forever, nullptr };
        ASSERT_EQ(::posix_spawn(&app, sleeper, nullptr, nullptr, appArgs, environ), 0);
        const pid_t engine = spawnEngine(port, state.path(), {}, app);
        ASSERT_GT(engine, 0);
        ASSERT_TRUE(cvl::test::awaitEngineStatus(port));
        if (appGoes) {
            ::kill(app, SIGKILL);
        } else {
            ::kill(engine, SIGTERM);
        }
        int status = -1;
        pid_t ended = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ended = ::waitpid(engine, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(ended, engine) << (appGoes ? "the app went" : "SIGTERM");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (appGoes ? "the app went" : "SIGTERM");
        cvl::test::endEngine(ended == engine ? -1 : engine);
        ::kill(app, SIGKILL);
        ::waitpid(app, nullptr, 0);
    }
}

} // namespace
