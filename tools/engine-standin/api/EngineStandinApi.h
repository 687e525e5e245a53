#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace cvl::standin {

// What the stand-in program hands its HTTP interface: where it lives, what it was started with, and
// how to write a line to its standard output or error (both thread-safe, one whole line per call).
struct EngineStandinContext {
    std::filesystem::path executableDir;
    int port = 0;
    std::map<std::string, std::string> environment;
    std::function<void(const std::string& line)> writeStdoutLine;
    std::function<void(const std::string& line)> writeStderrLine;
    // Where the Planning Center demo data and the scenario file are looked for; empty means
    // `executableDir`. The demo data built into the library serves when no file is there.
    std::filesystem::path dataDir;
    // Delay between the steps of a generation job (the scenario's "step_delay_ms" overrides it).
    std::chrono::milliseconds stepDelay { 40 };
};

// Registers every route of the engine's HTTP interface except GET /status, which the program serves
// itself because readiness is its own concern.
void registerEngineApi(httplib::Server& server, std::shared_ptr<EngineStandinContext> context);

// The scenario file's name, looked for in the data folder and re-read when it changes. Its keys:
//   "refuse": {"<route>": {"status": 422, "code": "...", "message": "...", "failure_reason": "...",
//              "details": {...}}}  routes: service_types, plans, plan_songs, generate, cancel,
//              ct_preflight, attached_als_analyze, playback_readiness, playback_sessions, events
//   "auth_fail_once": true          the first authenticated request is refused with invalid_token
//   "partial_stems": true           generations find stems for only some songs
//   "malformed_events": true        jobs emit an unreadable event (stream and standard output)
//   "stream_close_after_events": n  event streams end after n events while the job goes on
//   "fail_job": {"code": "...", "message": "..."}   generations fail after their first song
//   "status_delay_ms": n            how long GET /status should take (see below)
//   "step_delay_ms": n              delay between job steps
// A test may also replace the scenario with POST /__standin/scenario (the same JSON).
inline constexpr const char* scenarioFileName = "engine-standin-scenario.json";
inline constexpr const char* demoDataFileName = "planning_center_demo.json";

// The scenario's "status_delay_ms", for the program's own GET /status.
std::chrono::milliseconds scenarioStatusDelay(const EngineStandinContext& context);

} // namespace cvl::standin
