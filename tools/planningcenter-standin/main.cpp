// corvalune-planningcenter-standin: serves the stand-in Planning Center Services API (below
// /services/v2) on 127.0.0.1 until it receives SIGINT or SIGTERM.
#include "planningcenter-standin/service/PlanningCenterStandin.h"
#include "standin-common/StandinHttp.h"

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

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
  --stall                  every request waits before it answers (see --stall-ms)
  --stall-ms N             how long a stalled request waits (default 120000)

Point the engine at it with CORVALUNE_PLANNING_CENTER_API_BASE=http://127.0.0.1:PORT and connect
Planning Center in the app with the application id and secret above.
)";

bool parseNumber(const std::string& text, long long& out)
{
    try {
        std::size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size() && out >= 0;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    cvl::standin::PlanningCenterStandinOptions options = cvl::standin::PlanningCenterStandinOptions::demo();
    long long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](long long& out) {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], out)) {
                std::cerr << arg << " needs a whole number\n" << usage;
                std::exit(2);
            }
            ++i;
        };
        long long number = 0;
        auto& scenarios = options.scenarios;
        if (arg == "--port") {
            value(port);
        } else if (arg == "--app-id" && i + 1 < argc) {
            options.appId = argv[++i];
        } else if (arg == "--secret" && i + 1 < argc) {
            options.secret = argv[++i];
        } else if (arg == "--max-per-page") {
            value(number);
            options.maxPerPage = static_cast<int>(std::max(1LL, std::min(number, 100LL)));
        } else if (arg == "--reject-credentials") {
            scenarios.rejectCredentials = true;
        } else if (arg == "--deny-access") {
            scenarios.denyAccess = true;
        } else if (arg == "--rate-limit") {
            value(number);
            scenarios.rateLimitedRequests = static_cast<int>(std::min(number, 1000000LL));
        } else if (arg == "--retry-after") {
            value(number);
            scenarios.retryAfterSeconds = static_cast<int>(std::min(number, 86400LL));
        } else if (arg == "--stall") {
            scenarios.stallReplies = true;
        } else if (arg == "--stall-ms") {
            value(number);
            options.stallDelay = std::chrono::milliseconds(number);
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        } else {
            std::cerr << "unknown argument: " << arg << "\n" << usage;
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::cerr << "--port is required (0 picks a free port)\n" << usage;
        return 2;
    }

    // Signals are taken by one thread with sigwait, so stopping runs as ordinary code.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    cvl::standin::PlanningCenterStandin standin(std::move(options));
    httplib::Server server;
    standin.registerRoutes(server);

    const std::string host = "127.0.0.1";
    const int bound = cvl::standin::bindLoopback(server, static_cast<int>(port));
    if (bound <= 0) {
        std::cerr << "could not listen on " << host << ":" << port << "\n";
        return 1;
    }
    std::cout << "listening " << host << ":" << bound << std::endl;

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        standin.shutdown();
        server.stop();
    });
    stopper.detach();
    server.listen_after_bind();
    return 0;
}
