#pragma once

// The engine's HTTP interface on 127.0.0.1: Planning Center's service types, plans and songs,
// generation jobs with their event streams and cancellation, custom-template preflight, a song's own
// Live set analysed, and playback checks. Every route but the program's own GET /status asks for a
// bearer the sign-in service accepts.

#include "helper/generation/GenerationRequest.h"

#include <QJsonObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace httplib {
class Server;
}

namespace cvl::helper {

// The answers of the Planning Center routes (status and body), and a plan's songs for a generation.
struct PlanningCenterAccess {
    using Answer = std::pair<int, QJsonObject>;
    std::function<Answer()> serviceTypes;
    std::function<Answer(const QString& serviceTypeID, const QString& filter, const QString& count)> plans;
    std::function<Answer(const QString& serviceTypeID, const QString& planID)> planSongs;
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
};

// What the program needs of the interface's jobs besides the routes.
struct EngineServerControl {
    // The "active_job_id" and "jobs" members of GET /status.
    std::function<QJsonObject()> statusJobs;
    // Ends the unfinished jobs as failed ("engine_stopped"): an engine asked to stop takes no job into
    // its next launch. A killed one does (see stateDir).
    std::function<void()> stopJobs;
};

EngineServerControl registerEngineRoutes(httplib::Server& server, std::shared_ptr<EngineServerContext> context);

inline constexpr const char* jobsJournalFileName = "engine-jobs.jsonl";

} // namespace cvl::helper
