// corvalune-planningcenter-standin: serves the stand-in Planning Center Services API (below
// /services/v2) on 127.0.0.1 until it receives SIGINT or SIGTERM.
#include "planningcenter-standin/service/PlanningCenterStandin.h"
#include "standin-common/StandinProgram.h"

#include <httplib.h>

#include <string>

namespace {

// A raw string, so its line breaks and quotes are printed as they stand. The defaults quoted in it
// are only text: a default changed in the options or a limit changed in the parsing below has to
// be changed here as well.
const char* const usage = R"(usage: corvalune-planningcenter-standin --port N [options]

  --port N                 port on 127.0.0.1; 0 picks a free one. The first line printed is
                           "listening 127.0.0.1:PORT"; a port another program holds is an error
                           ("could not listen on ...", exit status 1).
  --app-id ID              the application id requests must carry (default corvalune-demo-app)
  --secret SECRET          the secret requests must carry (default corvalune-demo-secret)
  --max-per-page N         the largest page (default 100, as Planning Center's)
  --reject-credentials     every request is refused with 401
  --deny-access            every request with the right credentials is refused with 403
  --rate-limit N           the first N requests with the right credentials are refused with 429
  --retry-after SECONDS    the Retry-After of those refusals (default 2)
  --scenario-file PATH     while PATH exists, its words add refusals to every request:
                           "reject-credentials" (401), "deny-access" (403), "rate-limit" (429
                           with --retry-after); written and removed while the app runs
  --stall                  every request waits before it answers (see --stall-ms)
  --stall-ms N             how long a stalled request waits (default 120000)

Point the engine at it with CORVALUNE_PLANNING_CENTER_API_BASE=http://127.0.0.1:PORT and connect
Planning Center in the app with the application id and secret above.
)";

} // namespace

int main(int argc, char** argv)
{
    cvl::standin::PlanningCenterStandinOptions options = cvl::standin::PlanningCenterStandinOptions::demo();
    cvl::standin::StandinProgram program(argc, argv, usage);
    // Stays -1 when --port is not given, which keeps that case apart from 0, the request for a
    // free port.
    long long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto& scenarios = options.scenarios;
        if (arg == "--port") {
            port = program.number(i);
        } else if (arg == "--app-id" && i + 1 < argc) {
            // The bounds check in the condition keeps argv in range: --app-id as the last argument
            // matches no branch and ends up as an unknown argument.
            options.appId = argv[++i];
        } else if (arg == "--secret" && i + 1 < argc) {
            options.secret = argv[++i];
        } else if (arg == "--max-per-page") {
            // Held between 1 and 100: 0 becomes 1, 25 stays, 500 becomes 100.
            options.maxPerPage = static_cast<int>(std::max(1LL, std::min(program.number(i), 100LL)));
        } else if (arg == "--reject-credentials") {
            scenarios.rejectCredentials = true;
        } else if (arg == "--deny-access") {
            scenarios.denyAccess = true;
        } else if (arg == "--rate-limit") {
            // The cap is applied while the number is still a long long, so the cast to int cannot
            // overflow from above: 5000000 becomes 1000000.
            scenarios.rateLimitedRequests = static_cast<int>(std::min(program.number(i), 1000000LL));
        } else if (arg == "--retry-after") {
            // At most a day: 100000 becomes 86400.
            scenarios.retryAfterSeconds = static_cast<int>(std::min(program.number(i), 86400LL));
        } else if (arg == "--scenario-file" && i + 1 < argc) {
            options.scenarioFile = argv[++i];
        } else if (arg == "--stall") {
            scenarios.stallReplies = true;
        } else if (arg == "--stall-ms") {
            // Sets just the length of the wait; --stall is what turns the waiting on.
            options.stallDelay = std::chrono::milliseconds(program.number(i));
        } else {
            return program.unknown(arg);
        }
    }
    // Declared before the server, so it is destroyed after it, and it outlives the callback below,
    // which holds it by reference.
    cvl::standin::PlanningCenterStandin standin(std::move(options));
    httplib::Server server;
    standin.registerRoutes(server);
    return program.serve(server, port, [&standin] { standin.shutdown(); });
}
