#pragma once

// The fault peer's HTTP interface: the engine's own routes (helper/server) with its faults layered on
// through their seams: Planning Center's demo data, a generation request read without Planning
// Center, jobs that write a small set of their own (StandinBuild), canned template and Live set
// analyses and playback sessions, the scenario's refusals and stream faults, and its own routes.

#include "helper/server/EngineServer.h"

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
    // The user's state folder for this helper, where jobs are written to jobsJournalFileName after
    // every event: a stand-in started again over the same folder reports them and goes on with the
    // unfinished ones. Never the program's own folder, which an installed app cannot write and
    // every user of a build folder shares. Empty: jobs live only as long as the interface (tests
    // serving it in-process).
    std::filesystem::path stateDir;
};

// Registers every route of the engine's HTTP interface except GET /status, which the program serves
// itself because readiness is its own concern (its job members come from the returned control).
helper::EngineServerControl registerEngineApi(httplib::Server& server, std::shared_ptr<EngineStandinContext> context);

// The scenario file's name, looked for in the data folder and re-read when it changes. Its keys:
//   "refuse": {"<route>": {"status": 422, "code": "...", "message": "...", "failure_reason": "...",
//              "details": {...}}}  routes: service_types, plans, plan_songs, generate, cancel,
//              ct_preflight, attached_als_analyze, playback_readiness, playback_sessions, events
//   "auth_fail_once": true          the first authenticated request is refused with invalid_token
//   "partial_stems": true           generations find stems for only some songs
//   "partial_stems_confirmation": true  POST /generate without "allow_partial_stems": true is
//                                   refused with "partial_stems_confirmation_required", naming the
//                                   songs without stems (every second song) as "skipped_song_<n>"
//   "malformed_events": true        jobs emit an unreadable event (stream and standard output)
//   "stream_close_after_events": n  event streams end after n events while the job goes on
//   "stream_withhold_final_event": true  event streams wait for the job to end, then end without
//                                   its final event (GET /status still has it)
//   "stream_keep_alive_after_end": true  as the one above, but the stream stays open afterwards,
//                                   sending keep-alives for as long as the reader stays
//   "malformed_after_completion": true  a completed job's stream goes on after its completion: a
//                                   frame named "completed" with an empty type, one that is not
//                                   JSON, one that is not UTF-8 and a failure of the same job
//   "fail_job": {"code": "...", "message": "..."}   generations fail after their first song
//   "song_structure_questions": [...]  a POST /generate without "song_structure_answers" starts a
//                                   job that fails at once ("ct_song_structure_answers_required")
//                                   holding these questions (the engine's JSON) and the set's
//                                   "song_structure_question_set_fingerprint" (default "ssq-standin");
//                                   a job with answers logs them as "Song-structure answers: id=choice"
//   "status_delay_ms": n            how long GET /status should take (see below)
//   "step_delay_ms": n              delay between job steps
// A test may also replace the scenario with POST /__standin/scenario (the same JSON), and read the
// bodies of every POST /generate received so far with GET /__standin/requests ({"generate": [...]}).
// A POST /generate carrying the "idempotency_key" of a job already started answers with that job.
inline constexpr const char* scenarioFileName = "engine-standin-scenario.json";
// Its own journal's name, so that a fault peer never goes on with a real engine's jobs nor the reverse.
inline constexpr const char* jobsJournalFileName = "engine-standin-jobs.jsonl";
inline constexpr const char* demoDataFileName = "planning_center_demo.json";

// The scenario's "status_delay_ms", for the program's own GET /status.
std::chrono::milliseconds scenarioStatusDelay(const EngineStandinContext& context);

} // namespace cvl::standin
