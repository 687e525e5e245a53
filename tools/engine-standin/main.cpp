// CorvaluneEngine as the fault-injecting peer: what the application's engine host relies on of the
// engine helper, without building anything itself, and the faults a real engine does not make on
// purpose. Tests copy its bundle (build/test-helpers/CorvaluneEngine.app) into an app directory of
// their own; it never ships. It listens on 127.0.0.1 at --port, answers
// GET /status with its own process identifier and the interface's jobs, serves the engine interface of
// engine-standin/api, writes its notes on standard output in the helper line protocol, and ends
// on SIGTERM or when the process given by --parent-pid is gone.
//
// A scenario file beside the executable ("CorvaluneEngine.scenario", lines of key=value) scripts
// the faults the host must survive:
//   exit_during_startup=<code>  exit with that code before listening
//   ready_delay_ms=<ms>         wait before listening
//   crash_after_ms=<ms>         die by signal crash_signal (default 9) that long after the first
//                               status answer (so the host has seen it ready)
//   ignore_sigterm=1            keep running when asked to terminate
//   status_delay_ms=<ms>        answer each GET /status that much later
//   build_number=<text>         the build number the status reports
//   report_pid=<n>              the process identifier the status reports (default: its own)
//   flood_lines=<n>             once ready, write that many output lines as fast as it can
//
// Its jobs are journalled in the user's state folder (engine-standin/api): the folder the app
// names in CORVALUNE_ENGINE_STATE_DIR, else $XDG_STATE_HOME/Corvalune/engine (~/.local/state/...).
// Launched again after it was killed, it goes on with the unfinished ones; asked to stop, it fails
// them first. One stand-in at a time keeps a journal in a folder; another one started over the same
// folder keeps its jobs in memory only.
//
// The engine interface's own faults (refusals, failing jobs, a slow status...) come from its JSON
// scenario file beside the executable (engine-standin/api); GET /status honours its
// "status_delay_ms" as well.
//
// It is the engine program (helper/server's EngineProcess and routes) with the faults layered on:
// its jobs, Planning Center and analyses are canned (engine-standin/api), while its status, events
// and journal go through the engine's own code and records.

#include "engine-standin/api/EngineStandinApi.h"
#include "standin-common/StandinHttp.h"

#include "helper/server/EngineProcess.h"
#include "helper/server/LoopbackListener.h"

#include <httplib.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#ifndef CORVALUNE_STANDIN_VERSION
#define CORVALUNE_STANDIN_VERSION "0.0.0"
#endif
#ifndef CORVALUNE_STANDIN_BUILD_NUMBER
#define CORVALUNE_STANDIN_BUILD_NUMBER "0"
#endif
#ifndef CORVALUNE_STANDIN_ARCH
#define CORVALUNE_STANDIN_ARCH "x86_64"
#endif

namespace {

using cvl::standin::jsonEscaped;

std::string nowTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::map<std::string, std::string> readScenario(const std::filesystem::path& file)
{
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::optional<long> number(const std::map<std::string, std::string>& scenario, const std::string& key)
{
    const auto it = scenario.find(key);
    if (it == scenario.end()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    return end && *end == '\0' ? std::optional<long>(value) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = cvl::helper::readEngineArguments(argc, argv);
    if (!arguments) {
        return cvl::helper::usageExitStatus;
    }
    const int port = arguments->port;

    const std::filesystem::path executableDir = std::filesystem::canonical("/proc/self/exe").parent_path();
    const auto scenario = readScenario(executableDir / "CorvaluneEngine.scenario");
    // Qt's text and file classes want an application object; the peer runs no event loop.
    QCoreApplication application(argc, argv);
    auto out = std::make_shared<cvl::helper::LineWriter>(stdout);
    auto err = std::make_shared<cvl::helper::LineWriter>(stderr);
    cvl::helper::installStopSignals(scenario.count("ignore_sigterm") && scenario.at("ignore_sigterm") == "1");

    out->write("CorvaluneEngine stand-in starting on 127.0.0.1:" + std::to_string(port));
    if (auto code = number(scenario, "exit_during_startup")) {
        err->write("CorvaluneEngine stand-in: exiting during start-up as scripted");
        return int(*code);
    }
    if (auto delay = number(scenario, "ready_delay_ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
    }
    // The port before the jobs, as the engine takes them: one that cannot have it leaves the state
    // folder's unfinished jobs to the helper started after it.
    // The engine's own listener, so the app meets the same refusals; the peer's scenario routes take
    // bodies as large as a generation request's.
    cvl::helper::LoopbackServer server({ .defaultMaxBodyBytes = 8 * 1024 * 1024 });
    if (cvl::helper::bindLoopback(server, port) == 0) {
        err->write("CorvaluneEngine stand-in: cannot listen on 127.0.0.1:" + std::to_string(port) + ": "
            + std::strerror(errno));
        return 2;
    }

    auto context = std::make_shared<cvl::standin::EngineStandinContext>();
    context->executableDir = executableDir;
    context->port = port;
    context->environment = cvl::helper::processEnvironment();
    context->writeStdoutLine = [out](const std::string& line) { out->write(line); };
    context->writeStderrLine = [err](const std::string& line) { err->write(line); };
    if (const auto folder = cvl::helper::stateDirectory(context->environment); !folder.empty()) {
        std::string problem;
        if (cvl::helper::claimStateDirectory(folder, "engine-standin-jobs.lock", problem)) {
            context->stateDir = folder;
        } else {
            err->write("CorvaluneEngine stand-in: jobs are kept in memory only (" + problem + ")");
        }
    }

    const std::string buildNumber
        = scenario.count("build_number") ? scenario.at("build_number") : std::string(CORVALUNE_STANDIN_BUILD_NUMBER);
    const cvl::helper::EngineIdentity identity { QStringLiteral(CORVALUNE_STANDIN_VERSION),
        QString::fromStdString(buildNumber), QStringLiteral(CORVALUNE_STANDIN_ARCH),
        number(scenario, "report_pid").value_or(long(::getpid())), port };
    const long statusDelay = number(scenario, "status_delay_ms").value_or(0);

    const cvl::helper::EngineServerControl jobs = cvl::standin::registerEngineApi(server, context);
    cvl::helper::limitEngineRequestBodies(server);
    std::atomic<bool> answeredStatus { false };
    std::atomic<std::chrono::steady_clock::rep> firstStatusAt { 0 };
    server.Get("/status", [&](const httplib::Request&, httplib::Response& response) {
        if (!answeredStatus.exchange(true)) {
            firstStatusAt = std::chrono::steady_clock::now().time_since_epoch().count();
        }
        // Either scenario file may slow the status down: this program's own, or the interface's.
        const auto delay
            = std::max(std::chrono::milliseconds(statusDelay), cvl::standin::scenarioStatusDelay(*context));
        if (delay.count() > 0) {
            std::this_thread::sleep_for(delay);
        }
        response.set_content(cvl::helper::statusBody(identity, jobs.statusJobs()).toStdString(), "application/json");
    });
    // For the host's tests: the environment the helper was started with.
    server.Get("/standin/environment", [context](const httplib::Request&, httplib::Response& response) {
        std::string body = "{";
        bool first = true;
        for (const auto& [key, value] : context->environment) {
            body += (first ? "\"" : ",\"") + jsonEscaped(key) + "\":\"" + jsonEscaped(value) + "\"";
            first = false;
        }
        response.set_content(body + "}", "application/json");
    });

    std::thread listener([&server] { server.listen_after_bind(); });
    out->write(R"({"type":"engine.ready","channel":"engine.stdout","message":"Listening on 127.0.0.1:)"
        + std::to_string(port) + R"(","timestamp":")" + nowTimestamp() + R"("})");

    if (auto lines = number(scenario, "flood_lines")) {
        std::thread([out, count = *lines] {
            for (long i = 0; i < count; ++i) {
                if (i % 10 == 0) {
                    out->write(R"({"type":"job.progress","message":"Copying /home/user/Music/song )" + std::to_string(i)
                        + R"(.wav"})");
                } else if (i % 10 == 5) {
                    out->write(R"(__CVL_EVENT__{"job_id":"job-1","type":"job.log","message":"line )" + std::to_string(i)
                        + R"(","data":{}})");
                } else {
                    out->write("stand-in output line " + std::to_string(i) + " for user@example.com at /tmp/work/file");
                }
            }
        }).detach();
    }

    const auto crashAfter = number(scenario, "crash_after_ms");
    const int crashSignal = int(number(scenario, "crash_signal").value_or(SIGKILL));
    bool parentGone = false;
    cvl::helper::waitUntilAskedToStop(
        arguments->parentPid,
        [&] {
            const auto readyAt
                = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(firstStatusAt.load()));
            if (crashAfter && answeredStatus
                && std::chrono::steady_clock::now() - readyAt >= std::chrono::milliseconds(*crashAfter)) {
                ::kill(::getpid(), crashSignal);
            }
        },
        parentGone);
    if (parentGone) {
        err->write("CorvaluneEngine stand-in: parent process is gone, exiting");
    }
    out->write("CorvaluneEngine stand-in stopping");
    jobs.stopJobs();
    server.stop();
    // Keep-alive connections would hold the worker threads for seconds; a helper asked to end ends now.
    listener.detach();
    std::fflush(nullptr);
    std::_Exit(0);
}
