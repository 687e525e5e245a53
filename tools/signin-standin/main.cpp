// corvalune-signin-standin: serves the stand-in sign-in service (below /auth/v1) and the account
// interface (below /api) on 127.0.0.1 until it receives SIGINT or SIGTERM.
#include "signin-standin/service/SigninStandin.h"
#include "standin-common/StandinProgram.h"

#include <httplib.h>

#include <string>

namespace {

// The text is kept by hand beside the option chain in main: nothing links the two, so a new option
// needs an entry in both places. It is a raw string, so its line breaks and indentation reach the
// terminal as they stand here.
const char* const usage = R"(usage: corvalune-signin-standin --port N [options]

  --port N                      port on 127.0.0.1; 0 picks a free one. The first line printed is
                                "listening 127.0.0.1:PORT"; a port another program holds is an
                                error ("could not listen on ...", exit status 1).
  --api-key KEY                 the public client key requests must carry in "apikey"
                                (default: corvalune-standin-anon-key)
  --access-token-ttl SECONDS    lifetime of access tokens (default 3600)
  --state-file PATH             keep users and sessions in this file across runs (written after
                                every change, readable by the user alone); without it they live
                                in memory only
  --error-shape current|legacy  failure replies as {code, error_code, msg} (default) or as
                                {error, error_description}
  --auto-confirm-off            sign-up grants no session; the account waits for its e-mail link
  --existing-user-empty-identities
                                sign-up for a known address answers a user with no identities
  --email-rate-limit            requests that send e-mail are refused with the e-mail rate limit
  --expired-link                every e-mail link has expired
  --empty-bodies                recovery, user updates and profile writes answer 204 with no body
  --html-502                    every route answers 502 with an HTML page
  --plain-500                   every route answers 500 with a plain-text body
  --request-rate-limit          every sign-in route is refused with the request rate limit
  --email-not-authorized        sign-up and recovery refuse every address as not allowed
  --signup-disabled             sign-up is switched off
  --slow-replies                every route waits before it answers (see --slow-reply-ms)
  --slow-reply-ms N             how long a slow reply waits (default 120000)
  --huge-bodies                 every route answers a 16 MiB JSON body
  --google-denied               Google sign-in returns an error to the app
  --google-token-hash           Google sign-in returns a token hash instead of tokens

Demo user: demo@corvalune.test / corvalune-demo
)";

} // namespace

// Turns the arguments into options first and builds the service only once all of them have been
// accepted. A wrong option therefore ends the program before a state file is read or a port is
// opened.
int main(int argc, char** argv)
{
    cvl::standin::SigninStandinOptions options;
    cvl::standin::StandinProgram program(argc, argv, usage);
    // Stays at -1 when --port is not given. That keeps a missing port apart from --port 0, which
    // asks for a free one; serve receives the value unchanged.
    long long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A reference into options, so each flag set below lands in the object later handed to the
        // service. Flags are independent and add up; which one wins when several are on is settled
        // by the order of checks in the service's route wrapper.
        auto& scenarios = options.scenarios;
        if (arg == "--port") {
            port = program.number(i);
        } else if (arg == "--state-file" && i + 1 < argc) {
            // The test for a following argument keeps argv[++i] inside the array. With
            // --state-file as the last argument the condition fails, no later branch matches
            // either, and the option ends up in program.unknown.
            options.stateFile = argv[++i];
        } else if (arg == "--api-key" && i + 1 < argc) {
            options.apiKey = argv[++i];
        } else if (arg == "--access-token-ttl") {
            options.accessTokenLifetime = std::chrono::seconds(program.number(i));
        } else if (arg == "--error-shape" && i + 1 < argc) {
            const std::string shape = argv[++i];
            // Only the two exact spellings pass. Without this check the comparison below would
            // quietly turn a misspelt value into the current shape.
            if (shape != "current" && shape != "legacy") {
                std::cerr << "--error-shape is current or legacy\n";
                return 2;
            }
            scenarios.errorShape
                = shape == "legacy" ? cvl::standin::SigninErrorShape::legacy : cvl::standin::SigninErrorShape::current;
        } else if (arg == "--auto-confirm-off") {
            scenarios.autoConfirmOff = true;
        } else if (arg == "--existing-user-empty-identities") {
            scenarios.existingUserEmptyIdentities = true;
        } else if (arg == "--email-rate-limit") {
            scenarios.emailRateLimit = true;
        } else if (arg == "--expired-link") {
            scenarios.expiredLink = true;
        } else if (arg == "--empty-bodies") {
            scenarios.emptyBodies = true;
        } else if (arg == "--html-502") {
            scenarios.html502 = true;
        } else if (arg == "--plain-500") {
            scenarios.plainText500 = true;
        } else if (arg == "--request-rate-limit") {
            scenarios.requestRateLimit = true;
        } else if (arg == "--email-not-authorized") {
            scenarios.emailNotAuthorized = true;
        } else if (arg == "--signup-disabled") {
            scenarios.signupDisabled = true;
        } else if (arg == "--slow-replies") {
            scenarios.slowReplies = true;
        } else if (arg == "--slow-reply-ms") {
            options.slowReplyDelay = std::chrono::milliseconds(program.number(i));
        } else if (arg == "--huge-bodies") {
            scenarios.hugeBodies = true;
        } else if (arg == "--google-denied") {
            scenarios.googleDenied = true;
        } else if (arg == "--google-token-hash") {
            scenarios.googleTokenHash = true;
        } else {
            // The first argument that no branch accepts ends the run with the status unknown
            // returns; arguments after it are not looked at.
            return program.unknown(arg);
        }
    }
    // The constructor takes the options by value, so changing the local object after this line has
    // no effect on the service. It also reads the state file and adds the demo user, before any
    // route exists.
    cvl::standin::SigninStandin standin(options);
    httplib::Server server;
    standin.registerRoutes(server);
    // The callback wakes replies that are waiting on purpose, such as a slow one with minutes
    // left, so that their handlers can return. It refers to standin, which outlives server because
    // it was declared first.
    return program.serve(server, port, [&standin] { standin.shutdown(); });
}
