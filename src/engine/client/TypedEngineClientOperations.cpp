// The engine operations: Planning Center lists, status, generation, cancellation, template
// preflight, attached-set analysis, playback readiness and the playback sessions.

#include "engine/client/TypedEngineClient.h"
#include "analytics/KnownSecrets.h"
#include "engine/client/TypedEngineClientCore.h"
#include "protocol/EngineJSONCoding.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Operation = TypedEngineClient::Core::Operation;

namespace {

// Used for the bodies assembled by hand in this file; requests with a type of their own go through
// engineJSONEncoder. Cancelling job 7 gives {"job_id":"7"}, without spaces or line breaks.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A body that does not fit T ends in an exception, which reaches whoever awaits the operation.
// Only the readiness check and sendPlaybackRequest catch it, and only for replies outside 200 to
// 299.
template <typename T> T decodeReply(const QByteArray& body)
{
    return engineJSONDecoder.decode<T>(body);
}

} // namespace

// The list arrives wrapped, as in {"service_types":[...]}. The wrapper type exists only so that
// fetchServiceTypes can decode the document and hand out the bare vector; the plans and songs
// wrappers work alike.
TypedEngineClient::ServiceTypesResponse TypedEngineClient::ServiceTypesResponse::fromJson(const cvl::json::Value& value)
{
    return { value.toObject().get<std::vector<EngineServiceType>>(u"service_types"_s) };
}

TypedEngineClient::PlansResponse TypedEngineClient::PlansResponse::fromJson(const cvl::json::Value& value)
{
    return { value.toObject().get<std::vector<EnginePlan>>(u"plans"_s) };
}

TypedEngineClient::PlanSongsResponse TypedEngineClient::PlanSongsResponse::fromJson(const cvl::json::Value& value)
{
    return { value.toObject().get<std::vector<EnginePlanSong>>(u"songs"_s) };
}

// Typical shape of the simple calls: describe the request, await Core::perform, decode the body.
// No member is read after the await, so the rest of the coroutine depends on its own locals alone.
QCoro::Task<std::vector<EngineServiceType>> TypedEngineClient::fetchServiceTypes()
{
    Operation operation { .method = "GET", .pathSegments = { u"service_types"_s }, .label = u"GET /service_types"_s };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<ServiceTypesResponse>(body).serviceTypes;
}

// For service type 12 and a count of 25 the segments are service_types, 12, plans, and count=25
// travels as a query item beside the filter. The label repeats the path but not the query.
// Parameters are taken by value because a coroutine's reference parameters can dangle once it
// suspends.
QCoro::Task<std::vector<EnginePlan>> TypedEngineClient::fetchPlans(
    QString serviceTypeID, int count, EnginePlanFilter filter)
{
    Operation operation { .method = "GET",
        .pathSegments = { u"service_types"_s, serviceTypeID, u"plans"_s },
        .queryItems = { { u"count"_s, QString::number(count) }, { u"filter"_s, rawValue(filter) } },
        .label = u"GET /service_types/"_s + serviceTypeID + u"/plans"_s };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<PlansResponse>(body).plans;
}

// Both identifiers are separate path segments and also part of the label, so service type 12 and
// plan 34 are labelled GET /service_types/12/plans/34/songs.
QCoro::Task<std::vector<EnginePlanSong>> TypedEngineClient::fetchPlanSongs(QString serviceTypeID, QString planID)
{
    Operation operation { .method = "GET",
        .pathSegments = { u"service_types"_s, serviceTypeID, u"plans"_s, planID, u"songs"_s },
        .label = u"GET /service_types/"_s + serviceTypeID + u"/plans/"_s + planID + u"/songs"_s };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<PlanSongsResponse>(body).songs;
}

QCoro::Task<EngineStatusResponse> TypedEngineClient::fetchStatus()
{
    // The bearer and retry flags are switched off, and this is the one operation here that sets
    // direct.
    Operation operation { .method = "GET",
        .pathSegments = { u"status"_s },
        .bearer = false,
        .retry = false,
        .label = u"GET /status"_s,
        .direct = true };
    // The replacement works on the whole raw document before decoding, so every text in the
    // decoded status has already passed through it. Decoding first would mean treating each field
    // separately.
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    // The status carries each job's last event, whose texts are shown as the job's own.
    co_return decodeReply<EngineStatusResponse>(KnownSecrets::replacingSharedInDocument(body));
}

QCoro::Task<EngineGenerationAcceptedResponse> TypedEngineClient::generate(EngineGenerationRequest request)
{
    // Encoded first: a request that cannot be written fails before anything is logged or sent.
    QByteArray encoded = engineJSONEncoder.encode(request);
    // 2700 s is 45 minutes, set together with the generation timeout profile. The encoded bytes
    // are moved into the operation, so `encoded` must not be used below this point.
    Operation operation { .method = "POST",
        .pathSegments = { u"generate"_s },
        .body = std::move(encoded),
        .timeoutProfile = TimeoutProfile::generation,
        .timeout = 2700s,
        .label = u"POST /generate"_s,
        .wrapLostConnection = true };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<EngineGenerationAcceptedResponse>(body);
}

// Posts to the same endpoint as generate, with another request type; the label alone tells the two
// operations apart. The timeout, profile and lost-connection flag are repeated here, so a change
// to one method usually belongs in both.
QCoro::Task<EngineGenerationAcceptedResponse> TypedEngineClient::generateManual(EngineManualGenerationRequest request)
{
    // Encoding comes before the operation is built, as in generate, so an encoding failure leaves
    // nothing sent.
    QByteArray encoded = engineJSONEncoder.encode(request);
    Operation operation { .method = "POST",
        .pathSegments = { u"generate"_s },
        .body = std::move(encoded),
        .timeoutProfile = TimeoutProfile::generation,
        .timeout = 2700s,
        .label = u"POST /generate (manual)"_s,
        .wrapLostConnection = true };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<EngineGenerationAcceptedResponse>(body);
}

// The job is named in the body and not in the path or the label. The timeout is left at the
// operation's default, unlike the 45 minutes of the generation it stops.
QCoro::Task<EngineCancelResponse> TypedEngineClient::cancel(QString jobID)
{
    Operation operation { .method = "POST",
        .pathSegments = { u"cancel"_s },
        .body = compact(QJsonObject { { u"job_id"_s, jobID } }),
        .label = u"POST /cancel"_s };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<EngineCancelResponse>(body);
}

// The token is taken from the argument if there is one, else from the stored session, else it
// stays empty and is sent that way. An argument that holds an empty string still counts as given
// and keeps the stored session from being consulted.
QCoro::Task<CTPreflightResponse> TypedEngineClient::ctPreflight(QString templateID, QString alsPath,
    std::optional<QString> selectedALSSandboxToken, std::optional<QString> accessToken)
{
    QString token;
    if (accessToken) {
        token = *accessToken;
    } else if (auto stored = m_core->storedSession()) {
        // As stored: the engine checks the token itself and gets it unchanged.
        token = stored->accessToken;
    }
    QJsonObject object { { u"token"_s, token }, { u"template_id"_s, templateID }, { u"als_path"_s, alsPath } };
    // Without a sandbox token the key is left out entirely, not sent as null. A token that is
    // present but empty is still sent.
    if (selectedALSSandboxToken) {
        object.insert(u"selected_als_sandbox_token"_s, *selectedALSSandboxToken);
    }
    Operation operation { .method = "POST",
        .pathSegments = { u"ct"_s, u"preflight"_s },
        .body = compact(object),
        .timeout = 30s,
        .label = u"POST /ct/preflight"_s };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<CTPreflightResponse>(body);
}

// Built like ctPreflight but without a session token or template. The sandbox token has another
// key here, attached_als_sandbox_token, so the two bodies are not interchangeable.
QCoro::Task<AttachedALSAnalysis> TypedEngineClient::analyzeAttachedALS(
    QString alsPath, std::optional<QString> sandboxToken)
{
    QJsonObject object { { u"als_path"_s, alsPath } };
    if (sandboxToken) {
        object.insert(u"attached_als_sandbox_token"_s, *sandboxToken);
    }
    Operation operation { .method = "POST",
        .pathSegments = { u"attached_als"_s, u"analyze"_s },
        .body = compact(object),
        .timeout = 30s,
        .label = u"POST /attached_als/analyze"_s };
    const QByteArray body = co_await Core::perform(m_core, std::move(operation));
    co_return decodeReply<AttachedALSAnalysis>(body);
}

// Calls prepare and send itself instead of Core::perform, because the status and body are judged
// here: a reply outside 200 to 299 may still be returned as a value. Callers therefore have to
// look at the envelope's own success flag and cannot take a normal return as success.
QCoro::Task<PlaybackReadinessEndpointResponse> TypedEngineClient::checkPlaybackReadiness(
    PlaybackReadinessRequest request)
{
    QByteArray encoded = engineJSONEncoder.encode(request);
    // Allows 300 s, or 5 minutes, under the generation profile, with bearer and retry off.
    Operation operation { .method = "POST",
        .pathSegments = { u"playback"_s, u"readiness"_s },
        .body = std::move(encoded),
        .bearer = false,
        .retry = false,
        .timeoutProfile = TimeoutProfile::generation,
        .timeout = 300s,
        .label = u"POST /playback/readiness"_s };
    // This local pointer lives in the coroutine frame and keeps the Core alive during the await,
    // even if the client is destroyed meanwhile.
    const std::shared_ptr<Core> core = m_core;
    // The operation is not moved here, since its label and timeout profile are still read below.
    const EngineHTTPRequest prepared = core->prepare(operation);
    const EngineHTTPClient::Result result
        = co_await Core::send(core, prepared, operation.label, operation.timeoutProfile, false);
    // Has to come first, as the status code is read through this pointer.
    if (!result.response) {
        throw ClientError::invalidResponse();
    }
    const int status = result.response->statusCode;
    // Within 200 to 299 a body that cannot be decoded is an error for the caller. Outside that
    // range the same failure is swallowed, so that the status can be reported instead.
    if (status >= 200 && status <= 299) {
        co_return decodeReply<PlaybackReadinessEndpointResponse>(result.body);
    }
    // The envelope carries its own success flag and error, whatever the status.
    try {
        co_return decodeReply<PlaybackReadinessEndpointResponse>(result.body);
    } catch (const cvl::json::DecodingError&) {
    }
    // Reached only by a failed status whose body is no envelope, such as a 503 with an HTML page.
    // Should validateResponse return without throwing, the next line still ends the coroutine with
    // an error.
    validateResponse(result.body, result.response, operation.label);
    throw ClientError::invalidResponse();
}

// ---- Playback sessions -----------------------------------------------------------------------

QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::Core::sendPlaybackRequest(std::shared_ptr<Core> core,
    QByteArray method, QStringList pathSegments, std::optional<QByteArray> body, QString label)
{
    // Creation, commands, status and closing of sessions all pass through here. The Core arrives
    // as a shared pointer by value and so lives as long as this coroutine, which lets the callers
    // return the task without awaiting it. The limit is 120 s, or 2 minutes.
    Operation operation { .method = std::move(method),
        .pathSegments = std::move(pathSegments),
        .body = std::move(body),
        .bearer = false,
        .retry = false,
        .timeout = 120s,
        .label = std::move(label) };
    const EngineHTTPRequest prepared = core->prepare(operation);
    const EngineHTTPClient::Result result
        = co_await Core::send(core, prepared, operation.label, operation.timeoutProfile, false);
    if (!result.response) {
        throw ClientError::invalidResponse();
    }
    const int status = result.response->statusCode;
    if (status >= 200 && status <= 299) {
        co_return decodeReply<PlaybackSessionEndpointResponse>(result.body);
    }
    // As in checkPlaybackReadiness, a 409 with a readable envelope is returned and not thrown;
    // only DecodingError is caught, so other exceptions pass on.
    try {
        co_return decodeReply<PlaybackSessionEndpointResponse>(result.body);
    } catch (const cvl::json::DecodingError&) {
    }
    validateResponse(result.body, result.response, operation.label);
    throw ClientError::invalidResponse();
}

// Not a coroutine itself: it returns the task of sendPlaybackRequest. An encoding failure is
// therefore thrown by the call itself and not when the task is awaited.
QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::createPlaybackSession(
    PlaybackSessionCreateRequest request)
{
    QByteArray encoded = engineJSONEncoder.encode(request);
    return Core::sendPlaybackRequest(
        m_core, "POST", { u"playback"_s, u"sessions"_s }, std::move(encoded), u"POST /playback/sessions"_s);
}

QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::sendPlaybackCommand(QString sessionID, QString command)
{
    // The label keeps the placeholder: session identifiers appear only in the logged URL.
    return Core::sendPlaybackRequest(m_core, "POST", { u"playback"_s, u"sessions"_s, sessionID, command },
        QByteArray("{}"), u"POST /playback/sessions/{session_id}/"_s + command);
}

// This method and the four after it only fix the last path segment. For session s1 the request is
// POST playback/sessions/s1/prepare with the body {}.
QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::prepare(QString sessionID)
{
    return sendPlaybackCommand(std::move(sessionID), u"prepare"_s);
}

QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::play(QString sessionID)
{
    return sendPlaybackCommand(std::move(sessionID), u"play"_s);
}

QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::pause(QString sessionID)
{
    return sendPlaybackCommand(std::move(sessionID), u"pause"_s);
}

QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::stop(QString sessionID)
{
    return sendPlaybackCommand(std::move(sessionID), u"stop"_s);
}

QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::fade(QString sessionID)
{
    return sendPlaybackCommand(std::move(sessionID), u"fade"_s);
}

// Does not use sendPlaybackCommand, which posts a body; this is a GET without one.
QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::fetchPlaybackSessionStatus(QString sessionID)
{
    return Core::sendPlaybackRequest(m_core, "GET", { u"playback"_s, u"sessions"_s, sessionID, u"status"_s },
        std::nullopt, u"GET /playback/sessions/{session_id}/status"_s);
}

// Addresses the session itself, with no segment after the identifier. The reply is read as the
// same envelope as for the other session calls, so an empty one does not pass even with a success
// status.
QCoro::Task<PlaybackSessionEndpointResponse> TypedEngineClient::closePlaybackSession(QString sessionID)
{
    return Core::sendPlaybackRequest(m_core, "DELETE", { u"playback"_s, u"sessions"_s, sessionID }, std::nullopt,
        u"DELETE /playback/sessions/{session_id}"_s);
}
