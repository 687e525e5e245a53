#pragma once

// The stand-in Planning Center: the part of the Services API (v2, JSON:API) the engine reads, on a
// developer machine and in tests. It serves
//   GET /services/v2/service_types
//   GET /services/v2/service_types/{id}/plans        filter=future|past, order=sort_date|-sort_date
//                                                     (by id without it, as Planning Center does)
//   GET /services/v2/service_types/{id}/plans/{id}/items   include=song,arrangement,key
// each paged with per_page and offset and a links.next to the following page, behind HTTP Basic with
// one application id and secret. Switches bring out the refusals a real Planning Center gives
// (401, 403, 429 with Retry-After) and an answer that never comes.
//
// Its JSON is written by hand, field by field, so that it checks the engine's client instead of
// agreeing with it. Everything here is thread-safe: the HTTP server answers from a pool of threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace cvl::standin {

// One item of a plan; the song, arrangement and key fields matter for items of type "song".
struct PlanningCenterItem {
    std::string id;
    // "song", "header", "media" or "item".
    std::string itemType = "song";
    std::string title;
    // The key chosen for the item in this plan; empty is written as null.
    std::string keyName;
    int length = 0;
    // The related song; an empty id writes no song.
    std::string songId;
    std::string songTitle;
    // The related arrangement; an empty id writes none.
    std::string arrangementId;
    std::string arrangementName = "Default Arrangement";
    std::optional<double> bpm;
    // Empty is written as null.
    std::string meter;
    int arrangementLength = 0;
    std::vector<std::string> sequence;
    // The related key of the arrangement; an empty id writes none.
    std::string keyId;
    std::string startingKey;
};

struct PlanningCenterPlan {
    std::string id;
    std::string title;
    // The plan's date: this many days from today, at 09:00 UTC.
    int offsetDays = 0;
    std::vector<PlanningCenterItem> items;
};

struct PlanningCenterServiceType {
    std::string id;
    std::string name;
    std::vector<PlanningCenterPlan> plans;
};

struct PlanningCenterScenarios {
    // Every request is refused with 401, whatever its credentials (a revoked token).
    bool rejectCredentials = false;
    // Every request with the right credentials is refused with 403 (an account without Services).
    bool denyAccess = false;
    // The next this many requests with the right credentials are refused with 429.
    int rateLimitedRequests = 0;
    // The Retry-After of those refusals, in seconds.
    int retryAfterSeconds = 2;
    // Every request waits `stallDelay` (or until shutdown) before it answers.
    bool stallReplies = false;
};

struct PlanningCenterStandinOptions {
    std::string appId = "corvalune-demo-app";
    std::string secret = "corvalune-demo-secret";
    // The largest page; larger per_page values are cut to it (Planning Center's is 100).
    int maxPerPage = 100;
    std::vector<PlanningCenterServiceType> serviceTypes;
    PlanningCenterScenarios scenarios;
    std::chrono::milliseconds stallDelay = std::chrono::seconds(120);
    // A file whose words, while it exists, add refusals to every request: "reject-credentials",
    // "deny-access", "rate-limit" (each request refused with 429 and `retryAfterSeconds`). Lets a
    // person trying the app turn a refusal on after a plan has loaded, and off again.
    std::string scenarioFile;

    // The demo data: the demo plans of the stand-in engine, with headers and media between their
    // songs, and arrangements with tempo, meter and section sequence.
    static PlanningCenterStandinOptions demo();
};

class PlanningCenterStandin {
public:
    explicit PlanningCenterStandin(PlanningCenterStandinOptions options = PlanningCenterStandinOptions::demo());
    ~PlanningCenterStandin();
    PlanningCenterStandin(const PlanningCenterStandin&) = delete;
    PlanningCenterStandin& operator=(const PlanningCenterStandin&) = delete;

    // Registers every route on `server`; the stand-in must outlive the server's handlers.
    void registerRoutes(httplib::Server& server);

    // Wakes every reply held back by `stallReplies`; call before stopping the server.
    void shutdown();

    void setScenarios(const PlanningCenterScenarios& scenarios);
    [[nodiscard]] PlanningCenterScenarios scenarios() const;

    // Test hooks: the requests received so far, as "path?query" (credentials are not kept).
    [[nodiscard]] std::vector<std::string> requests() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace cvl::standin
