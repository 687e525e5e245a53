#include "engine-standin/api/EngineStandinApi.h"

#include "engine-standin/api/StandinBuild.h"
#include "engine-standin/api/StandinScenario.h"

#include "helper/liveset/LiveSetReader.h"
#include "media/AudioFiles.h"
#include "support/json/JsonDecoder.h"

#include <httplib.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <map>
#include <mutex>

namespace cvl::standin {

namespace {

using helper::bodyObject;
using helper::sendFailure;
using helper::sendJson;
using helper::stringMember;
using Json = QJsonObject;
// A Planning Center route's status and body, written here by hand: the peer's answers check the
// app's reading of them rather than agreeing with the engine's writing.
using Answer = std::pair<int, QJsonObject>;

QString text(const char* literal)
{
    return QString::fromUtf8(literal);
}

Answer errorAnswer(int status, const char* code, const QString& message)
{
    return { status, Json { { text("code"), text(code) }, { text("error"), message } } };
}

struct Plan {
    QJsonObject record;
    QDateTime sortDate;
};

// Planning Center's demo data, from the file in the data folder or the copy built into the library,
// served through the engine's Planning Center routes.
class DemoPlans {
public:
    explicit DemoPlans(const std::filesystem::path& dataDir)
    {
        QFile file(QString::fromStdString((dataDir / demoDataFileName).string()));
        if (!file.open(QIODevice::ReadOnly)) {
            file.setFileName(text(":/engine-standin/planning_center_demo.json"));
            if (!file.open(QIODevice::ReadOnly)) {
                return;
            }
        }
        m_demo = QJsonDocument::fromJson(file.readAll()).object();
    }

    std::optional<QJsonObject> serviceType(const QString& id) const
    {
        for (const QJsonValue& value : m_demo.value(text("service_types")).toArray()) {
            if (value.toObject().value(text("id")).toString() == id) {
                return value.toObject();
            }
        }
        return std::nullopt;
    }

    static Plan plan(const QJsonObject& record)
    {
        const QDate day = QDate::currentDate().addDays(record.value(text("offset_days")).toInt());
        return { record, QDateTime(day, QTime(9, 0), Qt::UTC) };
    }

    static QJsonObject planJson(const Plan& plan)
    {
        return { { text("id"), plan.record.value(text("id")) }, { text("title"), plan.record.value(text("title")) },
            { text("sort_date"), plan.sortDate.toString(Qt::ISODate) },
            { text("dates"), QLocale::c().toString(plan.sortDate.date(), text("MMMM d, yyyy")) } };
    }

    static QJsonObject songJson(const QJsonObject& song)
    {
        QJsonObject out { { text("title"), song.value(text("title")) }, { text("key"), song.value(text("key")) } };
        for (const char* key : { "bpm", "time_signature", "length", "sections", "pco_item_id", "service_item_id",
                 "pco_song_id", "pco_arrangement_id" }) {
            if (song.contains(text(key))) {
                out.insert(text(key), song.value(text(key)));
            }
        }
        return out;
    }

    std::optional<QJsonObject> findPlan(const QString& serviceTypeID, const QString& planID) const
    {
        const auto type = serviceType(serviceTypeID);
        if (!type) {
            return std::nullopt;
        }
        for (const QJsonValue& value : type->value(text("plans")).toArray()) {
            if (value.toObject().value(text("id")).toString() == planID) {
                return value.toObject();
            }
        }
        return std::nullopt;
    }

    // A plan's songs as the engine's request reading asks its Planning Center for them.
    helper::PlanContent planContent(const QString& serviceTypeID, const QString& planID) const
    {
        const auto found = findPlan(serviceTypeID, planID);
        if (!found) {
            throw helper::EngineFailure { 404, text("plan_not_found"), text("No plan with that identifier."), {} };
        }
        helper::PlanContent content;
        content.title = found->value(text("title")).toString();
        for (const QJsonValue& song : found->value(text("songs")).toArray()) {
            content.songs.push_back(cvl::json::decode<EnginePlanSong>(song));
        }
        return content;
    }

    Answer serviceTypes() const
    {
        QJsonArray types;
        for (const QJsonValue& value : m_demo.value(text("service_types")).toArray()) {
            types.append(Json { { text("id"), value.toObject().value(text("id")) },
                { text("name"), value.toObject().value(text("name")) } });
        }
        return { 200, { { text("service_types"), types } } };
    }

    Answer plans(const QString& serviceTypeID, const QString& filter, const QString& countText) const
    {
        const auto type = serviceType(serviceTypeID);
        if (!type) {
            return errorAnswer(404, "service_type_not_found", text("No service type with that identifier."));
        }
        if (!filter.isEmpty() && filter != text("future") && filter != text("past") && filter != text("all")) {
            return errorAnswer(400, "invalid_filter", text("The filter must be future, past or all."));
        }
        bool countOK = false;
        int count = countText.toInt(&countOK);
        count = countOK ? std::clamp(count, 1, 100) : 25;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::vector<Plan> chosen;
        for (const QJsonValue& value : type->value(text("plans")).toArray()) {
            Plan candidate = plan(value.toObject());
            const bool upcoming = candidate.sortDate >= now;
            if (filter == text("all") || (filter == text("past") ? !upcoming : upcoming)) {
                chosen.push_back(std::move(candidate));
            }
        }
        std::sort(chosen.begin(), chosen.end(), [&](const Plan& a, const Plan& b) {
            return filter == text("past") ? a.sortDate > b.sortDate : a.sortDate < b.sortDate;
        });
        QJsonArray out;
        for (size_t i = 0; i < chosen.size() && static_cast<int>(i) < count; ++i) {
            out.append(planJson(chosen[i]));
        }
        return { 200, { { text("plans"), out } } };
    }

    Answer planSongs(const QString& serviceTypeID, const QString& planID) const
    {
        const auto found = findPlan(serviceTypeID, planID);
        if (!found) {
            return errorAnswer(404, "plan_not_found", text("No plan with that identifier."));
        }
        QJsonArray songs;
        for (const QJsonValue& song : found->value(text("songs")).toArray()) {
            songs.append(songJson(song.toObject()));
        }
        return { 200, { { text("songs"), songs } } };
    }

private:
    QJsonObject m_demo;
};

// A generation request read as the engine reads it, its plans the demo's. The scenario's
// "partial_stems_confirmation" refuses every second song's stems until the request allows that;
// otherwise songs without stems are built without them.
helper::OrFailure<helper::GenerationRequestReading> readGeneration(
    const QByteArray& request, const DemoPlans& demo, StandinScenario& scenario)
{
    auto reading = helper::readGenerationRequest(request, [&demo](const QString& serviceTypeID, const QString& planID) {
        return demo.planContent(serviceTypeID, planID);
    });
    auto* read = std::get_if<helper::GenerationRequestReading>(&reading);
    if (!read) {
        return reading;
    }
    const std::vector<helper::SongSpec>& songs = read->spec.songs;
    if (scenario.flag(text("partial_stems_confirmation")) && !read->allowPartialStems && songs.size() > 1) {
        QJsonObject details;
        int skipped = 0;
        for (size_t index = 1; index < songs.size(); index += 2) {
            details.insert(text("skipped_song_") + QString::number(++skipped), songs[index].title);
        }
        return helper::EngineFailure { 422, text("partial_stems_confirmation_required"),
            text("Some songs have no stems.\n\nNo stems were found for %1 of %2 songs. Continue without them?")
                .arg(skipped)
                .arg(songs.size()),
            details };
    }
    return reading;
}

// A custom template's canned preflight: one question, about its guide track.
QJsonObject cannedTemplatePreflight(const QString& alsPath, const QString& templateID)
{
    const QFileInfo info(alsPath);
    const QString fingerprint = QString::number(qHash(alsPath) ^ static_cast<size_t>(info.size()), 16);
    const QJsonObject question { { text("stable_ref"), text("track:guide") }, { text("track_name"), text("Guide") },
        { text("candidate_roles"), QJsonArray { text("marker_source"), text("stem_lane") } },
        { text("evidence"), QJsonArray { text("Track holds spoken cues") } },
        { text("why_uncertain"), text("The track could be a stem or the cue source.") } };
    return { { text("template_id"), templateID }, { text("als_path"), alsPath }, { text("fingerprint"), fingerprint },
        { text("template_fingerprint"), Json { { text("als"), fingerprint } } },
        { text("question_set_fingerprint"), text("qs-") + fingerprint }, { text("questions"), QJsonArray { question } },
        { text("song_structure_questions"), QJsonArray {} },
        { text("counts"), Json { { text("auto_apply"), 5 }, { text("ask_user"), 1 }, { text("total"), 6 } } } };
}

// A song's Live set read by the engine's reader: its tracks and locators.
QJsonObject cannedAttachedSetAnalysis(const QString& alsPath)
{
    std::optional<helper::LiveSetReading> set;
    try {
        set = helper::LiveSetReader::readFile(alsPath);
    } catch (const helper::LiveSetError&) {
    }
    QJsonArray sections;
    double beat = 0;
    int tracks = 0;
    if (set) {
        for (const helper::LiveSetLocator& locator : set->locators) {
            sections.append(Json {
                { text("name"), locator.name }, { text("start_beat"), beat }, { text("source"), text("locator") } });
            beat += 32;
        }
        for (const helper::LiveSetReading::Track& track : set->tracks) {
            const bool playing = track.kind == helper::LiveSetReading::Track::Kind::audio
                || track.kind == helper::LiveSetReading::Track::Kind::midi;
            tracks += playing ? 1 : 0;
        }
    }
    QJsonObject analysis { { text("schema_version"), text("1") }, { text("ok"), set.has_value() },
        { text("source_path"), alsPath }, { text("track_count"), tracks },
        { text("locator_count"), static_cast<int>(sections.size()) }, { text("audio_clip_count"), 0 },
        { text("midi_clip_count"), 0 }, { text("detected_sections"), sections }, { text("detected_roles"), Json {} },
        { text("safety_warnings"), QJsonArray {} }, { text("safe_to_arrange"), set.has_value() },
        { text("safe_to_route"), set.has_value() },
        { text("unsupported_reasons"), set ? QJsonArray {} : QJsonArray { text("not_a_live_set") } } };
    if (set) {
        analysis.insert(text("ableton_version"), set->creator);
        analysis.insert(text("detected_section_source"), text("locators"));
    }
    return analysis;
}

// What the fault peer answers in the engine's place: the scenario's refusals, its stream faults, the
// canned template and Live set analyses and playback sessions; and its own routes.
class StandinPeer {
public:
    explicit StandinPeer(std::shared_ptr<StandinScenario> scenario)
        : m_scenario(std::move(scenario))
    {
    }

    helper::EngineServerControl control;

    bool intercept(const std::string& route, const httplib::Request& request, httplib::Response& response)
    {
        if (refused(route.c_str(), response)) {
            return true;
        }
        if (route == "generate") {
            if (const std::optional<QJsonObject> body = bodyObject(request)) {
                std::lock_guard lock(m_mutex);
                m_generateRequests.append(*body);
            }
            return false;
        }
        if (route == "events") {
            return events(request, response);
        }
        static const std::map<std::string, void (StandinPeer::*)(const httplib::Request&, httplib::Response&)> canned {
            { "playback_readiness", &StandinPeer::readiness },
        };
        if (const auto found = canned.find(route); found != canned.end()) {
            (this->*found->second)(request, response);
            return true;
        }
        if (route == "playback_sessions") {
            playbackSession(request, response);
            return true;
        }
        return false;
    }

    bool refused(const char* route, httplib::Response& response)
    {
        const std::optional<QJsonObject> refusal = m_scenario->refusal(text(route));
        if (!refusal) {
            return false;
        }
        Json body { { text("code"), refusal->value(text("code")).toString(text("engine_refused")) },
            { text("message"), refusal->value(text("message")).toString(text("The engine refused the request.")) } };
        for (const char* key : { "failure_reason", "details", "exit_code" }) {
            if (refusal->contains(text(key))) {
                body.insert(text(key), refusal->value(text(key)));
            }
        }
        sendJson(response, refusal->value(text("status")).toInt(422), body);
        return true;
    }

    // A stream with the scenario's faults; an ordinary one is the engine's.
    bool events(const httplib::Request& request, httplib::Response& response)
    {
        const std::shared_ptr<helper::EngineJob> job = control.job(QString::fromStdString(request.matches[1]));
        const int limit = m_scenario->number(text("stream_close_after_events"), -1);
        const bool withholdFinal = m_scenario->flag(text("stream_withhold_final_event"));
        const bool keepAlive = m_scenario->flag(text("stream_keep_alive_after_end"));
        if (!job || (limit < 0 && !withholdFinal && !keepAlive)) {
            return false;
        }
        if (!withholdFinal && !keepAlive) {
            helper::streamJobEvents(response, job, static_cast<size_t>(limit));
            return true;
        }
        // A faulty helper whose stream outlives its job: the rest without the final event, then
        // keep-alives for as long as the reader stays (or the end of the stream).
        auto flushed = std::make_shared<bool>(false);
        response.set_header("Cache-Control", "no-cache");
        response.set_chunked_content_provider(
            "text/event-stream", [job, keepAlive, flushed](size_t, httplib::DataSink& sink) {
                bool ended = false;
                std::vector<helper::EngineJob::Event> events = job->eventsFrom(0, std::chrono::milliseconds(250), ended);
                if (!ended || *flushed) {
                    const std::string ping = ": keep-alive\n";
                    return sink.is_writable() && sink.write(ping.data(), ping.size());
                }
                if (!events.empty()) {
                    events.pop_back();
                }
                std::string frames;
                for (const helper::EngineJob::Event& event : events) {
                    frames += "event: " + event.name + "\ndata: " + event.data + "\n\n";
                }
                if (!frames.empty() && !sink.write(frames.data(), frames.size())) {
                    return false;
                }
                if (keepAlive) {
                    *flushed = true;
                    return true;
                }
                sink.done();
                return true;
            });
        return true;
    }

    // ---- Playback ----------------------------------------------------------------------------

    void readiness(const httplib::Request& request, httplib::Response& response)
    {
        const std::optional<QJsonObject> body = bodyObject(request);
        const QDir stems(body ? stringMember(*body, "stems_path") : QString());
        QStringList audio = stems.exists() && !stems.path().isEmpty() ? stems.entryList(QDir::Files) : QStringList();
        audio.removeIf([](const QString& name) { return media::audioBaseName(name).isNull(); });
        if (audio.isEmpty()) {
            sendJson(response, 422,
                { { text("ok"), false },
                    { text("error"),
                        Json { { text("code"), text("STEMS_NOT_FOUND") },
                            { text("message"), text("No audio stems were found in that folder.") } } } });
            return;
        }
        sendJson(response, 200,
            { { text("ok"), true },
                { text("data"),
                    Json { { text("readiness"),
                        Json { { text("ok"), true }, { text("status"), text("pass") },
                            { text("issues"), QJsonArray {} }, { text("recommendations"), QJsonArray {} } } } } } });
    }

    QJsonObject sessionEnvelope(const QJsonObject& session)
    {
        return { { text("ok"), true }, { text("data"), Json { { text("session"), session } } } };
    }

    void sendSessionMissing(httplib::Response& response)
    {
        sendJson(response, 404,
            { { text("ok"), false },
                { text("error"),
                    Json { { text("code"), text("SESSION_NOT_FOUND") },
                        { text("message"), text("No playback session with that identifier.") } } } });
    }

    // The session routes: made by POST /playback/sessions, then a command, its status, or its end.
    void playbackSession(const httplib::Request& request, httplib::Response& response)
    {
        if (request.method == "POST" && request.matches.size() == 1) {
            createSession(request, response);
        } else if (request.method == "POST") {
            sessionCommand(request, response);
        } else if (request.method == "GET") {
            sessionStatus(request, response);
        } else {
            closeSession(request, response);
        }
    }

    void createSession(const httplib::Request& request, httplib::Response& response)
    {
        const std::optional<QJsonObject> body = bodyObject(request);
        if (!body || stringMember(*body, "stems_path").isEmpty()) {
            sendJson(response, 400,
                { { text("ok"), false },
                    { text("error"),
                        Json { { text("code"), text("INVALID_REQUEST") },
                            { text("message"), text("A stems folder is required.") } } } });
            return;
        }
        std::lock_guard lock(m_mutex);
        const QString id = text("ps-") + QString::number(++m_nextSession);
        QJsonObject session { { text("session_id"), id }, { text("status"), text("created") },
            // It never makes a sound, as the engine on a machine without a sound device.
            { text("driver"), text("silent_preview") },
            { text("current_song_title"), body->value(text("title")).toString() }, { text("position_ms"), 0 },
            { text("duration_ms"), 180000 },
            { text("routing_mode"), body->value(text("routing_mode")).toString(text("stereo")) },
            { text("master_gain_db"), body->value(text("master_gain_db")).toDouble(0) } };
        m_sessions[id] = session;
        sendJson(response, 201, sessionEnvelope(session));
    }

    void sessionCommand(const httplib::Request& request, httplib::Response& response)
    {
        static const std::map<std::string, const char*> statusAfter { { "prepare", "ready" }, { "play", "playing" },
            { "pause", "paused" }, { "stop", "stopped" }, { "fade", "fading" } };
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(QString::fromStdString(request.matches[1]));
        if (found == m_sessions.end()) {
            sendSessionMissing(response);
            return;
        }
        found->second.insert(text("status"), text(statusAfter.at(request.matches[2])));
        if (request.matches[2] == "play") {
            found->second.insert(text("position_ms"), found->second.value(text("position_ms")).toInt() + 1000);
        }
        sendJson(response, 200, sessionEnvelope(found->second));
    }

    void sessionStatus(const httplib::Request& request, httplib::Response& response)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(QString::fromStdString(request.matches[1]));
        if (found == m_sessions.end()) {
            sendSessionMissing(response);
            return;
        }
        sendJson(response, 200, sessionEnvelope(found->second));
    }

    void closeSession(const httplib::Request& request, httplib::Response& response)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(QString::fromStdString(request.matches[1]));
        if (found == m_sessions.end()) {
            sendSessionMissing(response);
            return;
        }
        QJsonObject session = found->second;
        session.insert(text("status"), text("disposed"));
        m_sessions.erase(found);
        sendJson(response, 200, sessionEnvelope(session));
    }

    void replaceScenario(const httplib::Request& request, httplib::Response& response)
    {
        const std::optional<QJsonObject> body = bodyObject(request);
        if (!body) {
            sendFailure(response, { 400, text("invalid_request"), text("The scenario must be a JSON object."), {} },
                helper::FailureForm::interface);
            return;
        }
        m_scenario->replace(*body);
        sendJson(response, 200, { { text("ok"), true } });
    }

    void receivedRequests(const httplib::Request&, httplib::Response& response)
    {
        std::lock_guard lock(m_mutex);
        sendJson(response, 200, { { text("generate"), m_generateRequests } });
    }

private:
    std::shared_ptr<StandinScenario> m_scenario;
    std::mutex m_mutex;
    std::map<QString, QJsonObject> m_sessions;
    QJsonArray m_generateRequests;
    int m_nextSession = 0;
};

} // namespace

helper::EngineServerControl registerEngineApi(httplib::Server& server, std::shared_ptr<EngineStandinContext> context)
{
    const std::filesystem::path dataDir = context->dataDir.empty() ? context->executableDir : context->dataDir;
    const auto scenario = std::make_shared<StandinScenario>(dataDir / scenarioFileName);
    const auto demo = std::make_shared<const DemoPlans>(dataDir);
    const auto peer = std::make_shared<StandinPeer>(scenario);

    auto engine = std::make_shared<helper::EngineServerContext>();
    engine->environment = context->environment;
    engine->writeStdoutLine = context->writeStdoutLine;
    engine->stateDir = context->stateDir;
    auto& seams = engine->seams;
    // The engine's routes hold the seams and the peer's own routes hold the peer, which holds the
    // engine's control: the seams reach the peer weakly, or neither would ever go. Planning Center's
    // routes, unless the scenario refuses them, answer from the demo data.
    seams.intercept = [weak = std::weak_ptr<StandinPeer>(peer), demo](
                          const std::string& route, const httplib::Request& request, httplib::Response& response) {
        const auto held = weak.lock();
        if (held && held->intercept(route, request, response)) {
            return true;
        }
        std::optional<Answer> answer;
        if (route == "service_types") {
            answer = demo->serviceTypes();
        } else if (route == "plans") {
            answer = demo->plans(QString::fromStdString(request.matches[1]),
                QString::fromStdString(request.get_param_value("filter")),
                QString::fromStdString(request.get_param_value("count")));
        } else if (route == "plan_songs") {
            answer = demo->planSongs(
                QString::fromStdString(request.matches[1]), QString::fromStdString(request.matches[2]));
        }
        if (answer) {
            sendJson(response, answer->first, answer->second);
        }
        return answer.has_value();
    };
    // A bearer the sign-in service accepts when one is configured; any non-empty bearer otherwise.
    // The scenario's "auth_fail_once" refuses the first.
    const bool signInConfigured = [&] {
        const auto url = context->environment.find("CORVALUNE_SUPABASE_URL");
        return url != context->environment.end() && !url->second.empty();
    }();
    seams.acceptBearer = [scenario, signInConfigured](const std::string&, const std::function<bool()>& signIn) {
        return !scenario->takeAuthFailure() && (!signInConfigured || signIn());
    };
    seams.readGeneration = [demo, scenario](const QByteArray& body) { return readGeneration(body, *demo, *scenario); };
    seams.jobWork = standinJobWork(scenario, context->stepDelay);
    seams.templatePreflight = cannedTemplatePreflight;
    seams.attachedSetAnalysis = cannedAttachedSetAnalysis;
    seams.journalFileName = jobsJournalFileName;

    peer->control = helper::registerEngineRoutes(server, engine);
    const auto own = [peer](void (StandinPeer::*handler)(const httplib::Request&, httplib::Response&)) {
        return [peer, handler](const httplib::Request& request, httplib::Response& response) {
            (peer.get()->*handler)(request, response);
        };
    };
    server.Post("/__standin/scenario", own(&StandinPeer::replaceScenario));
    server.Get("/__standin/requests", own(&StandinPeer::receivedRequests));
    return peer->control;
}

std::chrono::milliseconds scenarioStatusDelay(const EngineStandinContext& context)
{
    StandinScenario scenario((context.dataDir.empty() ? context.executableDir : context.dataDir) / scenarioFileName);
    return std::chrono::milliseconds(std::max(0, scenario.number(QStringLiteral("status_delay_ms"), 0)));
}

} // namespace cvl::standin
