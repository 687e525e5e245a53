#pragma once

// The engine's HTTP interface on 127.0.0.1: Planning Center's service types, plans and songs,
// generation jobs with their event streams and cancellation, custom-template preflight, a song's own
// Live set analysed, and playback checks. Every route but the playback ones and the program's own
// GET /status asks for a bearer the sign-in service accepts; the listener (LoopbackListener) answers
// this user's programs only.

#include "helper/failure/EngineFailure.h"
#include "helper/generation/GenerationRequest.h"
#include "helper/jobs/EngineJobs.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace cvl::helper {

// The answers of the Planning Center routes (the body, or the failure they answer with), and a plan's
// songs for a generation.
struct PlanningCenterAccess {
    std::function<OrFailure<QJsonObject>()> serviceTypes;
    std::function<OrFailure<QJsonObject>(const QString& serviceTypeID, const QString& filter, const QString& count)>
        plans;
    std::function<OrFailure<QJsonObject>(const QString& serviceTypeID, const QString& planID)> planSongs;
    PlanLookup planContent;
};

struct EngineServerContext {
    // The environment the engine was started with: the sign-in service's address and key, Planning
    // Center's credentials.
    std::map<std::string, std::string> environment;
    // One whole line to standard output, thread-safe; none when served in-process by a test.
    std::function<void(const std::string& line)> writeStdoutLine;
    // The user's state folder, where jobs are journalled (jobsJournalFileName); empty: jobs live only
    // as long as the interface.
    std::filesystem::path stateDir;
    PlanningCenterAccess planningCenter;
    // The clock an accepted bearer ages by (empty: the steady clock); tests move their own.
    std::function<std::chrono::steady_clock::time_point()> clock;

    // What a peer built on these routes changes of them: the tests' fault peer, which scripts the
    // faults a real engine does not make. The program sets none of them.
    struct Seams {
        // Asked on every route once its bearer is accepted, with the route's name (service_types,
        // plans, plan_songs, generate, cancel, events, ct_preflight, attached_als_analyze,
        // playback_readiness, playback_sessions); true when it answered the request itself.
        std::function<bool(const std::string& route, const httplib::Request&, httplib::Response&)> intercept;
        // Whether a bearer is accepted, given the sign-in service's verdict on it (asked on call).
        std::function<bool(const std::string& token, const std::function<bool()>& signInAccepts)> acceptBearer;
        // The reading of POST /generate's body; its refusals are answered as the engine's own. A
        // reading it returns is started as it is, its partial stems already settled.
        std::function<OrFailure<GenerationRequestReading>(const QByteArray& body)> readGeneration;
        // The work of every job (EngineJobs).
        JobWork jobWork;
        // A template preflight's answer for a Live set that is there (may throw LiveSetError), and
        // the analysis of a song's own Live set, in place of the engine's reading of the set.
        std::function<QJsonObject(const QString& alsPath, const QString& templateID)> templatePreflight;
        std::function<QJsonObject(const QString& alsPath)> attachedSetAnalysis;
        // The journal's name in stateDir (jobsJournalFileName when none).
        std::string journalFileName;
        // Called as a generation request starts to wait for the one that holds its idempotency key.
        std::function<void()> keyWait;
    } seams;
};

// What the program needs of the interface's jobs besides the routes.
struct EngineServerControl {
    // The "active_job_id" and "jobs" members of GET /status.
    std::function<QJsonObject()> statusJobs;
    // Ends the unfinished jobs as failed ("engine_stopped"): an engine asked to stop takes no job into
    // its next launch. A killed one does (see stateDir).
    std::function<void()> stopJobs;
    // A job by its identifier; none when there is no such job.
    std::function<std::shared_ptr<EngineJob>(const QString& id)> job;
};

EngineServerControl registerEngineRoutes(httplib::Server& server, std::shared_ptr<EngineServerContext> context);

class LoopbackServer;
// The largest body each of the engine's routes reads: a generation request with its songs and
// confirmed stem matches, a playback check's folders; any other route's is the listener's default.
void limitEngineRequestBodies(LoopbackServer& server);

// How long a bearer the sign-in service accepted passes without asking it again, and how many are
// remembered: a token the service stops accepting (signed out, revoked) stops passing soon after.
// While the service cannot be reached (no answer, or a server error) a bearer it accepted before
// still passes; one it refuses is forgotten.
inline constexpr std::chrono::seconds acceptedBearerLife { 60 };
inline constexpr size_t acceptedBearersKept = 32;

inline constexpr const char* jobsJournalFileName = "engine-jobs.jsonl";

// What the engine says about itself in GET /status.
struct EngineIdentity {
    QString version;
    QString buildNumber;
    QString architecture;
    qint64 pid = 0;
    int port = 0;
};
// The status reply through the protocol's own record, with `jobs` from EngineServerControl. A job
// summary the journal kept in a shape the record cannot take is left out rather than making the
// whole reply unreadable.
QByteArray statusBody(const EngineIdentity& engine, const QJsonObject& jobs);

// The job's events as a server-sent event stream, replayed from its first and followed until the job
// ends (or `maxEvents` went out); keep-alives while it is idle notice a reader that left.
void streamJobEvents(
    httplib::Response& response, std::shared_ptr<EngineJob> job, size_t maxEvents = std::numeric_limits<size_t>::max());

// The JSON answers and readings every route makes.
void sendJson(httplib::Response& response, int status, const QJsonObject& body);
// The failure's status, and its body in `form` (failureBody).
void sendFailure(httplib::Response& response, const EngineFailure& failure, FailureForm form);
// The body as a JSON object; nothing when it is not one.
std::optional<QJsonObject> bodyObject(const httplib::Request& request);
QString stringMember(const QJsonObject& object, const char* key);

} // namespace cvl::helper
