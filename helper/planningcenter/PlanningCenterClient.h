#pragma once

// The engine's Planning Center client: it reads the user's service types, plans and plan songs from
// the Planning Center Services API (JSON:API over HTTPS, HTTP Basic with the application id and
// secret the app hands the engine at launch) and gives them as the protocol's records, or as the
// answers of the engine's own routes. Every call blocks its thread until Planning Center has
// answered or failed; the HTTP server calls it from its pool of threads.
//
// Failures carry the protocol's codes:
//   pco_credentials_rejected  Planning Center refused the id and secret (its 401), or none were given
//   pco_access_denied         the account may not read Services (its 403)
//   pco_connection_failed     Planning Center could not be reached (no connection, TLS refused, a
//                             base address that is not https)
//   pco_request_timeout       no answer within the request time-out
//   pco_request_failed        anything else: another status, an answer that cannot be read, a rate
//                             limit that outlasts what the client waits
// Each is an EngineFailure with the status the engine's route answers it with and, when Planning
// Center answered, its status in the details ("pco_status").
// A 429 is waited out as its Retry-After says and asked again, within the bounds of the config.
// The secret is sent in the Authorization header only: no answer, error text or detail holds it.

#include "helper/failure/EngineFailure.h"

#include "protocol/EnginePlan.h"
#include "protocol/EnginePlanFilter.h"
#include "protocol/EnginePlanSong.h"
#include "protocol/EngineServiceType.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cvl::helper {

struct PlanningCenterConfig {
    // The API's origin, optionally with a path prefix; requests go to <apiBase>/services/v2/...
    // Plain http is accepted for a loopback host only (the stand-in service): elsewhere the
    // credentials would cross the network in the clear.
    QString apiBase = defaultApiBase();
    QString appId;
    // Never printed, logged or put into an error text.
    QString secret;
    // For each request: connecting, and each wait for the next bytes of the answer.
    std::chrono::milliseconds timeout { 20000 };
    // The bounds of waiting out rate limits (429): tries of one request, and the wait in all over
    // one call. A Retry-After beyond what is left fails the call instead of waiting.
    int maxAttempts = 3;
    std::chrono::milliseconds maxRateLimitWait { 30000 };
    // How a Retry-After is waited out; empty means the calling thread sleeps. Tests record it.
    std::function<void(std::chrono::milliseconds)> wait;

    static QString defaultApiBase();
    // CORVALUNE_PLANNING_CENTER_API_BASE (default: Planning Center's own API), PCO_APP_ID and
    // PCO_SECRET, each trimmed of white space.
    static PlanningCenterConfig fromEnvironment(const std::map<std::string, std::string>& environment);
};

// The records, in the order the app shows them. Each throws EngineFailure.
std::vector<EngineServiceType> fetchServiceTypes(const PlanningCenterConfig& config);
// Upcoming plans soonest first, past plans newest first, all plans newest first; the first `count`.
std::vector<EnginePlan> fetchPlans(
    const PlanningCenterConfig& config, const QString& serviceTypeId, EnginePlanFilter filter, int count);
// The plan's items of type song, in the plan's order, with title, key, tempo, meter, length and
// sections from the song, the item and its arrangement, and the item, song and arrangement ids.
std::vector<EnginePlanSong> fetchPlanSongs(
    const PlanningCenterConfig& config, const QString& serviceTypeId, const QString& planId);

// The engine's routes: GET /service_types, /service_types/{id}/plans?filter=&count= and
// /service_types/{id}/plans/{id}/songs. Bodies {"service_types": [...]}, {"plans": [...]} and
// {"songs": [...]}, or the failure (written as the protocol's structured error record).
OrFailure<QJsonObject> serviceTypesAnswer(const PlanningCenterConfig& config);
// `filter` "future" (or empty), "past" or "all"; anything else is refused with 400 "invalid_filter".
// `count` a whole number, kept within 1..100; empty or unreadable means 25.
OrFailure<QJsonObject> plansAnswer(
    const PlanningCenterConfig& config, const QString& serviceTypeId, const QString& filter, const QString& count);
OrFailure<QJsonObject> planSongsAnswer(
    const PlanningCenterConfig& config, const QString& serviceTypeId, const QString& planId);

} // namespace cvl::helper
