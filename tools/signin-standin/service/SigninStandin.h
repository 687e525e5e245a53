#pragma once

// The stand-in sign-in service and account interface: what the app's sign-in client talks to on a
// developer machine and in tests. Users live in memory (a demo user is always there), and in a state
// file when one is given; tokens are JWT-shaped and known only to this service; a refresh token
// works once and is refused after it has been rotated. Scenario switches bring out the replies a real service gives in its less
// common states, in both error shapes such services send.
//
// Its JSON replies are written by hand, field by field, so that they check the client instead of
// agreeing with it. Everything here is thread-safe: the HTTP server answers from a pool of threads.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace cvl::standin {

// The error shape of failure replies.
enum class SigninErrorShape {
    // {"code": 400, "error_code": "invalid_credentials", "msg": "Invalid login credentials"}
    current,
    // {"error": "invalid_grant", "error_description": "Invalid login credentials"}
    legacy,
};

struct SigninScenarios {
    SigninErrorShape errorShape = SigninErrorShape::current;
    // Sign-up grants no session; the account waits for its confirmation link.
    bool autoConfirmOff = false;
    // A sign-up for an address that already has an account answers 200 with a user whose
    // "identities" is empty (what a service with confirmation on does to hide who has an account).
    bool existingUserEmptyIdentities = false;
    // Every request that would send an e-mail is refused with the e-mail rate limit.
    bool emailRateLimit = false;
    // Every e-mail link has expired by the time it is used.
    bool expiredLink = false;
    // Replies without content (recovery, user update, profile write) are 204 with an empty body.
    bool emptyBodies = false;
    // Every route answers 502 with an HTML page, as a proxy in front of a dead service does.
    bool html502 = false;
    // Every route answers 500 with a plain-text body, as a crashed service behind a bare server does.
    bool plainText500 = false;
    // Every sign-in service route is refused with the general request rate limit (429).
    bool requestRateLimit = false;
    // Sign-up and recovery refuse every address: the service only sends e-mail to allowed ones.
    bool emailNotAuthorized = false;
    // Sign-up is switched off for the service.
    bool signupDisabled = false;
    // Every route waits `slowReplyDelay` (or until shutdown) before it answers.
    bool slowReplies = false;
    // Every route answers 200 with a JSON body of about 16 MiB.
    bool hugeBodies = false;
    // Google sign-in returns to the app with an error instead of tokens.
    bool googleDenied = false;
    // Google sign-in returns a token hash (to be verified) instead of tokens.
    bool googleTokenHash = false;
};

struct SigninStandinOptions {
    // The public client key every auth request must carry in "apikey".
    std::string apiKey = "corvalune-standin-anon-key";
    SigninScenarios scenarios;
    std::chrono::milliseconds slowReplyDelay = std::chrono::seconds(120);
    std::chrono::seconds accessTokenLifetime = std::chrono::hours(1);
    // A file the users and their sessions are kept in across runs (read at construction, written
    // after every request that changed them), so that a returning user's session still holds, as
    // it would with the real service. Empty: everything lives in memory only.
    std::string stateFile;
};

// One request as the stand-in received it (for tests that check what the client sends).
struct RecordedSigninRequest {
    std::string method;
    std::string path;
    // The request target's query, as sent ("grant_type=password").
    std::string query;
    std::multimap<std::string, std::string> headers; // names lower-cased
    std::string body;

    [[nodiscard]] std::optional<std::string> header(const std::string& lowerCaseName) const;
};

class SigninStandin {
public:
    // The user that is always there.
    static constexpr const char* demoEmail = "demo@corvalune.test";
    static constexpr const char* demoPassword = "corvalune-demo";
    static constexpr const char* demoFullName = "Demo User";
    // The account Google sign-in signs in.
    static constexpr const char* googleEmail = "google.user@corvalune.test";

    explicit SigninStandin(SigninStandinOptions options = {});
    ~SigninStandin();
    SigninStandin(const SigninStandin&) = delete;
    SigninStandin& operator=(const SigninStandin&) = delete;

    // Registers every route on `server`; the stand-in must outlive the server's handlers.
    void registerRoutes(httplib::Server& server);

    // Wakes every reply held back by `slowReplies`; call before stopping the server.
    void shutdown();

    void setScenarios(const SigninScenarios& scenarios);
    [[nodiscard]] SigninScenarios scenarios() const;

    // Test hooks, for tests that serve the stand-in in-process.
    [[nodiscard]] std::vector<RecordedSigninRequest> requests() const;
    [[nodiscard]] std::size_t requestCount(const std::string& path) const;
    void clearRequests();
    // The token hash of the last e-mail link sent to the address ("signup", "recovery",
    // "magiclink"), as the link in that e-mail would carry it.
    [[nodiscard]] std::optional<std::string> lastEmailLinkToken(const std::string& email) const;
    // Adds a user (confirmed unless stated) and returns its id.
    std::string addUser(
        const std::string& email, const std::string& password, const std::string& fullName, bool confirmed = true);
    // Sets, or with nothing removes, the account profile's full name of the user with that e-mail;
    // `withProfile` false removes the profile altogether (the account interface then answers 404).
    void setProfile(const std::string& email, bool withProfile, std::optional<std::string> fullName);
    [[nodiscard]] std::optional<std::string> profileFullName(const std::string& email) const;
    // Every access token issued so far is expired from now on.
    void expireAccessTokens();
    // The reply to the next request for `path` to arrive is worked out as usual (the service has acted), then
    // held back until releaseHeldReplies() or shutdown (the client has not heard yet).
    void holdNextReply(const std::string& path);
    [[nodiscard]] std::size_t heldReplyCount() const;
    void releaseHeldReplies();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace cvl::standin
