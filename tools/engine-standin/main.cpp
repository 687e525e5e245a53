// CorvaluneEngine as the fault-injecting peer: what the application's engine host relies on of the
// engine helper, without building anything itself, and the faults a real engine does not make on
// purpose. Tests copy its folder (build/test-helpers/libexec/corvalune) into a prefix of their own;
// it never ships. It listens on 127.0.0.1 at --port, answers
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
// It is the engine program (helper/server's EngineProgram, its routes, its reading of a generation
// request and its Live set layout and writer) with the faults layered on: its Planning Center and
// analyses are canned and its jobs build no stems (engine-standin/api), while its start-up and
// shutdown, status, events and journal go through the engine's own code and records.

#include "engine-standin/api/EngineStandinApi.h"
#include "standin-common/StandinHttp.h"

#include "helper/server/EngineProgram.h"
#include "helper/server/LoopbackListener.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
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
    const std::filesystem::path executableDir = std::filesystem::canonical("/proc/self/exe").parent_path();
    const auto scenario = readScenario(executableDir / "CorvaluneEngine.scenario");

    // The engine program's own life, with the scripted faults put in at its seams.
    cvl::helper::EngineProgram program;
    program.name = "CorvaluneEngine stand-in";
    program.stateLockName = "engine-standin-jobs.lock";
    program.ignoreTerminate = scenario.count("ignore_sigterm") && scenario.at("ignore_sigterm") == "1";
    // The engine's own listener, so the app meets the same refusals; the peer's scenario routes take
    // bodies as large as a generation request's.
    program.connectionLimits.defaultMaxBodyBytes = 8 * 1024 * 1024;
    program.beforeListening = [&scenario](const cvl::helper::EngineProgramStart& start) -> std::optional<int> {
        if (auto code = number(scenario, "exit_during_startup")) {
            start.err->write("CorvaluneEngine stand-in: exiting during start-up as scripted");
            return int(*code);
        }
        if (auto delay = number(scenario, "ready_delay_ms")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
        }
        return std::nullopt;
    };

    std::atomic<bool> answeredStatus { false };
    std::atomic<std::chrono::steady_clock::rep> firstStatusAt { 0 };
    program.serve = [&](cvl::helper::LoopbackServer& server, const cvl::helper::EngineProgramStart& start) {
        auto context = std::make_shared<cvl::standin::EngineStandinContext>();
        context->executableDir = executableDir;
        context->port = start.port;
        context->environment = start.environment;
        context->writeStdoutLine = [out = start.out](const std::string& line) { out->write(line); };
        context->writeStderrLine = [err = start.err](const std::string& line) { err->write(line); };
        context->stateDir = start.stateDir;

        const std::string buildNumber = scenario.count("build_number") ? scenario.at("build_number")
                                                                       : std::string(CORVALUNE_STANDIN_BUILD_NUMBER);
        const cvl::helper::EngineIdentity identity { QStringLiteral(CORVALUNE_STANDIN_VERSION),
            QString::fromStdString(buildNumber), QStringLiteral(CORVALUNE_STANDIN_ARCH),
            number(scenario, "report_pid").value_or(long(::getpid())), start.port };
        const long statusDelay = number(scenario, "status_delay_ms").value_or(0);

        const cvl::helper::EngineServerControl jobs = cvl::standin::registerEngineApi(server, context);
        server.Get(
            "/status", [&, jobs, context, identity, statusDelay](const httplib::Request&, httplib::Response& response) {
                if (!answeredStatus.exchange(true)) {
                    firstStatusAt = std::chrono::steady_clock::now().time_since_epoch().count();
                }
                // Either scenario file may slow the status down: this program's own, or the interface's.
                const auto delay
                    = std::max(std::chrono::milliseconds(statusDelay), cvl::standin::scenarioStatusDelay(*context));
                if (delay.count() > 0) {
                    std::this_thread::sleep_for(delay);
                }
                response.set_content(
                    cvl::helper::statusBody(identity, jobs.statusJobs()).toStdString(), "application/json");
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
        return jobs;
    };

    program.afterReady = [&scenario](const cvl::helper::EngineProgramStart& start) {
        if (auto lines = number(scenario, "flood_lines")) {
            std::thread([out = start.out, count = *lines] {
                for (long i = 0; i < count; ++i) {
                    if (i % 10 == 0) {
                        out->write(R"({"type":"job.progress","message":"Copying /home/user/Music/song )"
                            + std::to_string(i) + R"(.wav"})");
                    } else if (i % 10 == 5) {
                        out->write(R"(__CVL_EVENT__{"job_id":"job-1","type":"job.log","message":"line )"
                            + std::to_string(i) + R"(","data":{}})");
                    } else {
                        out->write(
                            "stand-in output line " + std::to_string(i) + " for user@example.com at /tmp/work/file");
                    }
                }
            }).detach();
        }
    };

    const auto crashAfter = number(scenario, "crash_after_ms");
    const int crashSignal = int(number(scenario, "crash_signal").value_or(SIGKILL));
    program.tick = [&] {
        const auto readyAt
            = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(firstStatusAt.load()));
        if (crashAfter && answeredStatus
            && std::chrono::steady_clock::now() - readyAt >= std::chrono::milliseconds(*crashAfter)) {
            ::kill(::getpid(), crashSignal);
        }
    };
    return cvl::helper::runEngineProgram(argc, argv, program);
}
