#include "helper/server/EngineServer.h"

#include "protocol/EngineFailureCodes.h"

#include "helper/analysis/AttachedSetAnalysis.h"
#include "helper/analysis/TemplatePreflight.h"
#include "helper/generation/GenerationRequest.h"
#include "helper/jobs/EngineJobs.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"
#include "helper/playback/PlaybackReadiness.h"
#include "helper/playback/PlaybackSessions.h"
#include "helper/server/EngineProcess.h"
#include "helper/server/LoopbackListener.h"

#include "protocol/EngineStatusResponse.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"
#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <set>
#include <variant>

using namespace Qt::StringLiterals;

namespace cvl::helper {

namespace {

// The interface's own refusals are read as {"code", "error"}.
constexpr FailureForm interface = FailureForm::interface;

EngineFailure jobNotFound()
{
    return { 404, u"job_not_found"_s, u"No job with that identifier."_s, {} };
}

class Engine {
public:
    explicit Engine(std::shared_ptr<EngineServerContext> context)
        : m_context(std::move(context))
        , m_jobs(m_context->writeStdoutLine,
              m_context->stateDir.empty() ? std::filesystem::path()
                                          : m_context->stateDir
                      / (m_context->seams.journalFileName.empty() ? std::string(jobsJournalFileName)
                                                                  : m_context->seams.journalFileName),
              m_context->seams.jobWork)
    {
        m_jobs.onKeyWait = m_context->seams.keyWait;
    }

    // ---- Guards ------------------------------------------------------------------------------

    // A bearer the sign-in service accepts. Without a sign-in service to ask, none is: the engine's
    // routes act on the user's folders and Planning Center account and are never open to whoever
    // reaches the port.
    bool authorized(const httplib::Request& request, httplib::Response& response)
    {
        const std::string header = request.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        std::string token = header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : std::string();
        if (token.find_first_not_of(" \t") == std::string::npos) {
            sendFailure(response, { 401, u"missing_token"_s, u"Missing bearer token."_s, {} }, interface);
            return false;
        }
        const auto signInAccepts = [this, &token] { return tokenAccepted(token); };
        const auto& accept = m_context->seams.acceptBearer;
        if (!(accept ? accept(token, signInAccepts) : signInAccepts())) {
            sendFailure(
                response, { 401, u"invalid_token"_s, u"The access token was not accepted."_s, {} }, interface);
            return false;
        }
        return true;
    }

    // A peer built on these routes answering the request itself (EngineServerContext::Seams).
    bool intercepted(const char* route, const httplib::Request& request, httplib::Response& response)
    {
        const auto& intercept = m_context->seams.intercept;
        return intercept && intercept(route, request, response);
    }

    bool tokenAccepted(const std::string& token)
    {
        const auto url = m_context->environment.find("CORVALUNE_SUPABASE_URL");
        if (url == m_context->environment.end() || url->second.empty()) {
            return false;
        }
        const auto now = this->now();
        bool acceptedBefore = false;
        {
            std::lock_guard lock(m_mutex);
            const auto known = m_acceptedTokens.find(token);
            if (known != m_acceptedTokens.end() && now < known->second) {
                return true;
            }
            acceptedBefore = known != m_acceptedTokens.end();
        }
        const QUrl service(QString::fromStdString(url->second));
        const bool secure = service.scheme() == u"https"_s;
        if ((!secure && service.scheme() != u"http"_s) || service.host().isEmpty()) {
            return false;
        }
        // The certificate of an https service is checked against the system's authorities.
        httplib::Client client((service.scheme() + u"://"_s + service.host() + QLatin1Char(':')
            + QString::number(service.port(secure ? 443 : 80)))
                                   .toStdString());
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        QString path = service.path();
        while (path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        const auto key = m_context->environment.find("CORVALUNE_SUPABASE_ANON_KEY");
        httplib::Headers headers { { "Authorization", "Bearer " + token } };
        if (key != m_context->environment.end()) {
            headers.emplace("apikey", key->second);
        }
        const auto answer = client.Get((path + u"/auth/v1/user"_s).toStdString(), headers);
        std::lock_guard lock(m_mutex);
        if (!answer || answer->status >= 500) {
            // A service that cannot be reached refuses nothing: a bearer it accepted before still
            // passes (a build in a venue without internet), and is asked about again next time.
            return acceptedBefore && m_acceptedTokens.count(token) > 0;
        }
        if (answer->status != 200) {
            m_acceptedTokens.erase(token);
            return false;
        }
        m_acceptedTokens[token] = now + acceptedBearerLife;
        while (m_acceptedTokens.size() > acceptedBearersKept) {
            m_acceptedTokens.erase(std::min_element(m_acceptedTokens.begin(), m_acceptedTokens.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; }));
        }
        return true;
    }

    std::chrono::steady_clock::time_point now() const
    {
        return m_context->clock ? m_context->clock() : std::chrono::steady_clock::now();
    }

    // ---- Planning Center ---------------------------------------------------------------------

    void sendAnswer(httplib::Response& response, const OrFailure<QJsonObject>& answer)
    {
        if (const auto* failure = std::get_if<EngineFailure>(&answer)) {
            sendFailure(response, *failure, FailureForm::structured);
        } else {
            sendJson(response, 200, std::get<QJsonObject>(answer));
        }
    }

    void serviceTypes(const httplib::Request& request, httplib::Response& response)
    {
        sendAnswer(response, m_context->planningCenter.serviceTypes());
    }

    void plans(const httplib::Request& request, httplib::Response& response)
    {
        sendAnswer(response,
            m_context->planningCenter.plans(QString::fromStdString(request.matches[1]),
                QString::fromStdString(request.get_param_value("filter")),
                QString::fromStdString(request.get_param_value("count"))));
    }

    void planSongs(const httplib::Request& request, httplib::Response& response)
    {
        sendAnswer(response,
            m_context->planningCenter.planSongs(
                QString::fromStdString(request.matches[1]), QString::fromStdString(request.matches[2])));
    }

    // ---- Generation --------------------------------------------------------------------------

    void generate(const httplib::Request& request, httplib::Response& response)
    {
        const auto accepted = [&response](const std::shared_ptr<EngineJob>& job, const QString& status) {
            sendJson(response, 202,
                { { u"job_id"_s, job->id() }, { u"status"_s, status },
                    { u"events_url"_s, u"/events/"_s + job->id() } });
        };
        // A repeated submission (a replay after a lost connection) gets the job the first one
        // started, before anything is looked up again; the same key on another request is a
        // mistake the app must hear of, not the first job passed off as the second's.
        // A stopping engine says so at once rather than taking a job it would fail on its way out.
        // A job that fetched the plan for a request refused is told why and forgotten.
        std::shared_ptr<EngineJob> fetched;
        const auto refuse = [&](const EngineFailure& refusal) {
            if (fetched) {
                m_jobs.endFetching(fetched, refusal);
            }
            sendFailure(response, refusal, FailureForm::request);
        };
        const auto refuseWhileStopping = [&] {
            if (!m_jobs.stopping() && !stopSignalled()) {
                return false;
            }
            refuse({ 503, QString::fromUtf16(engineFailureCode::engineStopping),
                u"The engine is stopping and takes no new generation. Try again once it has started again."_s, {} });
            return true;
        };
        if (refuseWhileStopping()) {
            return;
        }
        // The key is taken as the request is accepted, before anything is fetched for it: a second
        // request with it while Planning Center answers the first waits for the first's job.
        const std::optional<QJsonObject> object = bodyObject(request);
        const QString digest = object ? requestDigest(*object) : QString();
        EngineJobs::KeyTaken key;
        if (object) {
            key = m_jobs.takeIdempotencyKey(stringMember(*object, "idempotency_key"), digest);
            if (key.otherRequest) {
                sendFailure(response,
                    { 409, QString::fromUtf16(engineFailureCode::idempotencyKeyReused),
                        u"This idempotency key was already used for another generation request."_s, {} },
                    interface);
                return;
            }
            if (key.earlier) {
                accepted(key.earlier, key.earlier->status());
                return;
            }
        }
        const QByteArray body = QByteArray::fromStdString(request.body);
        const auto& readSeam = m_context->seams.readGeneration;
        // A plan's request is a job from the moment its plan is fetched: listed in its "fetching"
        // stage, followed and cancelled like any other.
        const auto fetchPlan = [&](const QString& serviceTypeID, const QString& planID) {
            fetched = m_jobs.beginFetching(planBeingFetched(object.value_or(QJsonObject()), serviceTypeID, planID));
            return m_context->planningCenter.planContent(serviceTypeID, planID);
        };
        auto reading = readSeam ? readSeam(body) : readGenerationRequest(body, fetchPlan);
        // Cancelled while its plan was fetched: the job ends there, having made nothing.
        if (fetched && fetched->cancelRequested()) {
            m_jobs.endFetching(fetched, {});
            accepted(fetched, fetched->status());
            return;
        }
        if (const auto* refusal = std::get_if<EngineFailure>(&reading)) {
            refuse(*refusal);
            return;
        }
        GenerationRequestReading& read = std::get<GenerationRequestReading>(reading);
        if (!read.allowPartialStems && !readSeam) {
            if (const std::optional<EngineFailure> refusal = partialStemsRefusal(read.spec)) {
                refuse(*refusal);
                return;
            }
        }
        // A new job is queued as far as this answer goes, whether or not its thread has begun: the
        // answer does not depend on which of the two came first.
        if (refuseWhileStopping()) {
            return;
        }
        const std::shared_ptr<EngineJob> job
            = m_jobs.start(std::move(read.spec), digest, std::move(key.hold), fetched);
        if (!job) {
            refuseWhileStopping();
            return;
        }
        accepted(job, u"queued"_s);
    }

    // What a plan's request says of its job before the plan is fetched: the plan and the project's name.
    static BuildPlan planBeingFetched(const QJsonObject& body, const QString& serviceTypeID, const QString& planID)
    {
        BuildPlan plan;
        plan.source = u"plan"_s;
        plan.serviceTypeID = serviceTypeID;
        plan.planID = planID;
        plan.projectName = stringMember(body, "project_name");
        plan.outputDir = stringMember(body, "output_path");
        return plan;
    }

    // What a generation request asks for, without its credentials: the bearer copy and the folder
    // access grants, which a resubmission may carry anew for the same generation.
    static QString requestDigest(QJsonObject body)
    {
        for (const QString& name : body.keys()) {
            if (name == u"token"_s || name.endsWith(u"_sandbox_token"_s)
                || name.endsWith(u"_sandbox_tokens"_s)) {
                body.remove(name);
            }
        }
        return QString::fromLatin1(
            QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
                .toHex());
    }

    EngineJobs& jobs() { return m_jobs; }

    void cancel(const httplib::Request& request, httplib::Response& response)
    {
        const std::optional<QJsonObject> body = bodyObject(request);
        const std::shared_ptr<EngineJob> job = body ? m_jobs.find(stringMember(*body, "job_id")) : nullptr;
        if (!job) {
            sendFailure(response, jobNotFound(), interface);
            return;
        }
        // Answered for what can still be undone: "cancelled" up to the set's rename into place,
        // "completed" after it.
        sendJson(response, 200, { { u"job_id"_s, job->id() }, { u"status"_s, job->cancel() } });
    }

    void events(const httplib::Request& request, httplib::Response& response)
    {
        const std::shared_ptr<EngineJob> job = m_jobs.find(QString::fromStdString(request.matches[1]));
        if (!job) {
            sendFailure(response, jobNotFound(), interface);
            return;
        }
        streamJobEvents(response, job);
    }

    // ---- Templates and Live sets -------------------------------------------------------------

    void ctPreflight(const httplib::Request& request, httplib::Response& response)
    {
        const std::optional<QJsonObject> body = bodyObject(request);
        if (!body) {
            sendFailure(response, { 400, u"invalid_request"_s, u"The request body is not a JSON object."_s, {} },
                interface);
            return;
        }
        if (stringMember(*body, "token").trimmed().isEmpty()) {
            sendFailure(response,
                { 401, u"ct_preflight_auth_required"_s, u"Sign in to check a custom template."_s, {} },
                interface);
            return;
        }
        const QString alsPath = stringMember(*body, "als_path");
        if (!QFileInfo(alsPath).isFile()) {
            sendFailure(response,
                { 404, u"ct_preflight_als_not_found"_s, u"The template's Live set was not found."_s, {} },
                interface);
            return;
        }
        try {
            const QString templateID = stringMember(*body, "template_id");
            const auto& canned = m_context->seams.templatePreflight;
            sendJson(response, 200,
                canned ? canned(alsPath, templateID)
                       : templatePreflightResponse(analyzeTemplate(alsPath), templateID, alsPath).toJson());
        } catch (const LiveSetError& error) {
            // A template the engine cannot read is never built into: the user chooses another.
            const char* code = error.kind == LiveSetError::Kind::notALiveSet ? "ct_preflight_not_a_live_set"
                : error.kind == LiveSetError::Kind::unsupported              ? "ct_preflight_unsupported_set"
                                                                             : "ct_preflight_als_unreadable";
            sendFailure(response, { 422, QString::fromUtf8(code), QString::fromStdString(error.what()), {} }, interface);
        }
    }

    void analyzeAttachedALS(const httplib::Request& request, httplib::Response& response)
    {
        const std::optional<QJsonObject> body = bodyObject(request);
        const QString alsPath = body ? stringMember(*body, "als_path") : QString();
        if (!QFileInfo(alsPath).isFile()) {
            sendFailure(
                response, { 404, u"attached_als_not_found"_s, u"The Live set was not found."_s, {} }, interface);
            return;
        }
        const auto& canned = m_context->seams.attachedSetAnalysis;
        sendJson(response, 200, canned ? canned(alsPath) : analyzeAttachedSet(alsPath));
    }

    // ---- Playback ----------------------------------------------------------------------------

    void readiness(const httplib::Request& request, httplib::Response& response)
    {
        const OrFailure<PlaybackReadinessData> answer
            = checkPlaybackReadiness(QByteArray::fromStdString(request.body), pulseAudioDeviceAvailable);
        if (const auto* failure = std::get_if<EngineFailure>(&answer)) {
            sendFailure(response, *failure, FailureForm::playback);
            return;
        }
        sendJson(response, 200,
            PlaybackReadinessEndpointResponse { true, std::get<PlaybackReadinessData>(answer), std::nullopt }.toJson());
    }

    // A session's state in the playback envelope; `status` 201 for a session just made.
    static void sendSession(
        httplib::Response& response, const OrFailure<PlaybackSessionState>& answer, int status = 200)
    {
        if (const auto* failure = std::get_if<EngineFailure>(&answer)) {
            sendFailure(response, *failure, FailureForm::playback);
            return;
        }
        sendJson(response, status,
            PlaybackSessionEndpointResponse {
                true, PlaybackSessionResponseData { std::get<PlaybackSessionState>(answer) }, std::nullopt }
                .toJson());
    }

    void createSession(const httplib::Request& request, httplib::Response& response)
    {
        sendSession(response, m_playback.create(QByteArray::fromStdString(request.body)), 201);
    }

    void sessionCommand(const httplib::Request& request, httplib::Response& response)
    {
        sendSession(response,
            m_playback.command(QString::fromStdString(request.matches[1]), QString::fromStdString(request.matches[2])));
    }

    void sessionStatus(const httplib::Request& request, httplib::Response& response)
    {
        sendSession(response, m_playback.status(QString::fromStdString(request.matches[1])));
    }

    void closeSession(const httplib::Request& request, httplib::Response& response)
    {
        sendSession(response, m_playback.close(QString::fromStdString(request.matches[1])));
    }

private:
    std::shared_ptr<EngineServerContext> m_context;
    EngineJobs m_jobs;
    std::mutex m_mutex;
    // Each accepted bearer with the moment it must be asked about again.
    std::map<std::string, std::chrono::steady_clock::time_point> m_acceptedTokens;
    PlaybackSessions m_playback;
};

} // namespace

void sendJson(httplib::Response& response, int status, const QJsonObject& body)
{
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void sendFailure(httplib::Response& response, const EngineFailure& failure, FailureForm form)
{
    response.status = failure.status;
    response.set_content(failureBody(failure, form).toStdString(), "application/json");
}

std::optional<QJsonObject> bodyObject(const httplib::Request& request)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

QString stringMember(const QJsonObject& object, const char* key)
{
    return object.value(QString::fromUtf8(key)).toString();
}

void streamJobEvents(httplib::Response& response, std::shared_ptr<EngineJob> job, size_t maxEvents)
{
    auto next = std::make_shared<size_t>(0);
    response.set_header("Cache-Control", "no-cache");
    response.set_chunked_content_provider(
        "text/event-stream", [job = std::move(job), next, maxEvents](size_t, httplib::DataSink& sink) {
            bool ended = false;
            const std::vector<EngineJob::Event> events = job->eventsFrom(*next, std::chrono::milliseconds(250), ended);
            // Whatever is ready goes out in one write: one chunk for many events.
            std::string frames;
            for (const EngineJob::Event& event : events) {
                if (*next >= maxEvents) {
                    break;
                }
                frames += "event: " + event.name + "\ndata: " + event.data + "\n\n";
                ++*next;
            }
            if (!frames.empty() && !sink.write(frames.data(), frames.size())) {
                return false;
            }
            if ((ended && events.empty()) || *next >= maxEvents) {
                sink.done();
                return true;
            }
            if (events.empty()) {
                // Keeps an idle stream alive and notices a reader that left.
                const std::string ping = ": keep-alive\n";
                return sink.is_writable() && sink.write(ping.data(), ping.size());
            }
            return true;
        });
}

QByteArray statusBody(const EngineIdentity& engine, const QJsonObject& jobs)
{
    EngineStatusResponse status;
    status.state = u"ready"_s;
    status.engine.name = u"CorvaluneEngine"_s;
    status.engine.version = engine.version;
    status.engine.buildNumber = engine.buildNumber;
    status.engine.architecture = engine.architecture;
    status.engine.pid = engine.pid;
    status.engine.host = u"127.0.0.1"_s;
    status.engine.port = engine.port;
    const QJsonValue active = jobs.value(u"active_job_id"_s);
    if (active.isString()) {
        status.activeJobID = active.toString();
    }
    for (const QJsonValue& job : jobs.value(u"jobs"_s).toArray()) {
        try {
            status.jobs.push_back(cvl::json::decode<EngineJobSummary>(job));
        } catch (const cvl::json::DecodingError&) {
        }
    }
    status.timestamp = QDateTime::currentDateTimeUtc();
    if (const QJsonValue problem = jobs.value(u"journal_problem"_s); problem.isString()) {
        status.journalProblem = problem.toString();
    }
    return QJsonDocument(status.toJson()).toJson(QJsonDocument::Compact);
}

void limitEngineRequestBodies(LoopbackServer& server)
{
    server.limitBody("POST", "/generate", 8 * 1024 * 1024);
    server.limitBody("POST", "/playback/.*", 1024 * 1024);
}

EngineServerControl registerEngineRoutes(httplib::Server& server, std::shared_ptr<EngineServerContext> context)
{
    const auto engine = std::make_shared<Engine>(std::move(context));
    // Every route but the playback ones asks for a bearer first; then a peer built on these routes
    // may answer in the engine's place.
    enum class Bearer { required, none };
    const auto route = [engine](const char* name, Bearer bearer,
                           void (Engine::*handler)(const httplib::Request&, httplib::Response&)) {
        return [engine, name, bearer, handler](const httplib::Request& request, httplib::Response& response) {
            if (bearer == Bearer::required && !engine->authorized(request, response)) {
                return;
            }
            if (!engine->intercepted(name, request, response)) {
                (engine.get()->*handler)(request, response);
            }
        };
    };
    const Bearer bearer = Bearer::required;
    server.Get("/service_types", route("service_types", bearer, &Engine::serviceTypes));
    server.Get(R"(/service_types/([^/]+)/plans)", route("plans", bearer, &Engine::plans));
    server.Get(R"(/service_types/([^/]+)/plans/([^/]+)/songs)", route("plan_songs", bearer, &Engine::planSongs));
    server.Post("/generate", route("generate", bearer, &Engine::generate));
    server.Post("/cancel", route("cancel", bearer, &Engine::cancel));
    server.Get(R"(/events/(.+))", route("events", bearer, &Engine::events));
    server.Post("/ct/preflight", route("ct_preflight", bearer, &Engine::ctPreflight));
    server.Post("/attached_als/analyze", route("attached_als_analyze", bearer, &Engine::analyzeAttachedALS));
    server.Post("/playback/readiness", route("playback_readiness", Bearer::none, &Engine::readiness));
    server.Post("/playback/sessions", route("playback_sessions", Bearer::none, &Engine::createSession));
    server.Post(R"(/playback/sessions/([^/]+)/(prepare|play|pause|stop|fade))",
        route("playback_sessions", Bearer::none, &Engine::sessionCommand));
    server.Get(
        R"(/playback/sessions/([^/]+)/status)", route("playback_sessions", Bearer::none, &Engine::sessionStatus));
    server.Delete(R"(/playback/sessions/([^/]+))", route("playback_sessions", Bearer::none, &Engine::closeSession));
    return { [engine] { return engine->jobs().statusFields(); }, [engine] { engine->jobs().stop(); },
        [engine](const QString& id) { return engine->jobs().find(id); } };
}

} // namespace cvl::helper
