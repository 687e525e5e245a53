#include "engine-standin/api/EngineStandinApi.h"

#include "engine-standin/api/StandinJobs.h"
#include "engine-standin/api/StandinLiveSet.h"
#include "engine-standin/api/StandinScenario.h"

#include <httplib.h>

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

namespace cvl::standin {

namespace {

using Json = QJsonObject;

QString text(const char* literal)
{
    return QString::fromUtf8(literal);
}

void sendJson(httplib::Response& response, int status, const QJsonObject& body)
{
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void sendError(httplib::Response& response, int status, const char* code, const QString& message)
{
    sendJson(response, status, Json { { text("code"), text(code) }, { text("error"), message } });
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
    return object.value(text(key)).toString();
}

// Planning Center demo data, from the file in the data folder or the copy built into the library.
QJsonObject loadDemoData(const std::filesystem::path& dataDir)
{
    QFile file(QString::fromStdString((dataDir / demoDataFileName).string()));
    if (!file.open(QIODevice::ReadOnly)) {
        file.setFileName(text(":/engine-standin/planning_center_demo.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

struct Plan {
    QJsonObject record;
    QDateTime sortDate;
};

class StandinEngine {
public:
    explicit StandinEngine(std::shared_ptr<EngineStandinContext> context)
        : m_context(std::move(context))
        , m_dataDir(m_context->dataDir.empty() ? m_context->executableDir : m_context->dataDir)
        , m_scenario(std::make_shared<StandinScenario>(m_dataDir / scenarioFileName))
        , m_jobs(m_context, m_scenario,
              m_context->stateDir.empty() ? std::filesystem::path() : m_context->stateDir / jobsJournalFileName)
        , m_demo(loadDemoData(m_dataDir))
    {
    }

    // ---- Guards ------------------------------------------------------------------------------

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

    // A bearer the sign-in stand-in issued, when one is configured; any non-empty bearer otherwise.
    bool authorized(const httplib::Request& request, httplib::Response& response)
    {
        const std::string header = request.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        std::string token = header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : std::string();
        if (token.find_first_not_of(" \t") == std::string::npos) {
            sendError(response, 401, "missing_token", text("Missing bearer token."));
            return false;
        }
        if (m_scenario->takeAuthFailure() || !tokenAccepted(token)) {
            sendError(response, 401, "invalid_token", text("The access token was not accepted."));
            return false;
        }
        return true;
    }

    bool tokenAccepted(const std::string& token)
    {
        const auto url = m_context->environment.find("CORVALUNE_SUPABASE_URL");
        if (url == m_context->environment.end() || url->second.empty()) {
            return true;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_acceptedTokens.count(token)) {
                return true;
            }
        }
        const QUrl service(QString::fromStdString(url->second));
        if (service.scheme() != text("http") || service.host().isEmpty()) {
            return false;
        }
        httplib::Client client(service.host().toStdString(), service.port(80));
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
        const auto answer = client.Get((path + text("/auth/v1/user")).toStdString(), headers);
        if (!answer || answer->status != 200) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_acceptedTokens.insert(token);
        return true;
    }

    // ---- Planning Center ---------------------------------------------------------------------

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

    void serviceTypes(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("service_types", response)) {
            return;
        }
        QJsonArray types;
        for (const QJsonValue& value : m_demo.value(text("service_types")).toArray()) {
            types.append(Json { { text("id"), value.toObject().value(text("id")) },
                { text("name"), value.toObject().value(text("name")) } });
        }
        sendJson(response, 200, { { text("service_types"), types } });
    }

    void plans(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("plans", response)) {
            return;
        }
        const auto type = serviceType(QString::fromStdString(request.matches[1]));
        if (!type) {
            sendError(response, 404, "service_type_not_found", text("No service type with that identifier."));
            return;
        }
        const QString filter = QString::fromStdString(request.get_param_value("filter"));
        if (!filter.isEmpty() && filter != text("future") && filter != text("past") && filter != text("all")) {
            sendError(response, 400, "invalid_filter", text("The filter must be future, past or all."));
            return;
        }
        bool countOK = false;
        int count = QString::fromStdString(request.get_param_value("count")).toInt(&countOK);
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
        sendJson(response, 200, { { text("plans"), out } });
    }

    void planSongs(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("plan_songs", response)) {
            return;
        }
        const auto found
            = findPlan(QString::fromStdString(request.matches[1]), QString::fromStdString(request.matches[2]));
        if (!found) {
            sendError(response, 404, "plan_not_found", text("No plan with that identifier."));
            return;
        }
        QJsonArray songs;
        for (const QJsonValue& song : found->value(text("songs")).toArray()) {
            songs.append(songJson(song.toObject()));
        }
        sendJson(response, 200, { { text("songs"), songs } });
    }

    // ---- Generation --------------------------------------------------------------------------

    static StandinSong song(const QJsonObject& object)
    {
        StandinSong song { object.value(text("title")).toString(), object.value(text("key")).toString(),
            object.value(text("bpm")).toDouble(120), {}, {} };
        for (const QJsonValue& section : object.value(text("sections")).toArray()) {
            song.sections.append(section.toString());
        }
        return song;
    }

    // A folder named after the song (ignoring case) anywhere in the libraries the request lets the
    // engine search; empty when there is none.
    static QString libraryFolderFor(const QString& title, const QStringList& libraries)
    {
        for (const QString& library : libraries) {
            QDirIterator folders(library, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (folders.hasNext()) {
                const QString folder = folders.next();
                if (QFileInfo(folder).fileName().compare(title.trimmed(), Qt::CaseInsensitive) == 0) {
                    return folder;
                }
            }
        }
        return {};
    }

    // The stems of each song: the folder the request chose for it, else one the engine finds in the
    // libraries. A plan built without stems takes none.
    static void chooseStemsFolders(const QJsonObject& body, StandinJobSpec& spec)
    {
        const bool plan = spec.source == text("plan");
        if (plan && !body.value(text("options")).toObject().value(text("include_stems")).toBool(false)) {
            return;
        }
        QStringList libraries;
        const QString library = stringMember(body, plan ? "stems_path" : "stems_dir");
        if (!library.isEmpty()) {
            libraries.append(library);
        }
        for (const QJsonValue& root : body.value(text("stems_roots")).toArray()) {
            if (!libraries.contains(root.toString())) {
                libraries.append(root.toString());
            }
        }
        const QJsonArray chosen = body.value(text("songs")).toArray();
        for (size_t index = 0; index < spec.songs.size(); ++index) {
            StandinSong& song = spec.songs[index];
            QString folder;
            if (plan) {
                // A plan's songs are named by their place in the plan.
                for (const QJsonValue& value : chosen) {
                    const QJsonObject entry = value.toObject();
                    if (entry.value(text("index")).toInteger(-1) == static_cast<qint64>(index)) {
                        folder = stringMember(entry, "stem_override");
                    }
                }
            } else if (index < static_cast<size_t>(chosen.size())) {
                folder = stringMember(chosen.at(static_cast<qsizetype>(index)).toObject(), "stem_override");
            }
            song.stemsFolder = folder.isEmpty() ? libraryFolderFor(song.title, libraries) : folder;
        }
    }

    void generate(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("generate", response)) {
            return;
        }
        const std::optional<QJsonObject> body = bodyObject(request);
        if (!body) {
            sendError(response, 400, "invalid_request", text("The request body is not a JSON object."));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_generateRequests.append(*body);
        }
        StandinJobSpec spec;
        spec.idempotencyKey = stringMember(*body, "idempotency_key");
        // A repeated submission (a replay after a lost connection) gets the job the first one started.
        if (const std::shared_ptr<StandinJob> earlier = m_jobs.findByIdempotencyKey(spec.idempotencyKey)) {
            sendJson(response, 202,
                { { text("job_id"), earlier->id() }, { text("status"), earlier->status() },
                    { text("events_url"), text("/events/") + earlier->id() } });
            return;
        }
        if (body->contains(text("plan_id"))) {
            spec.source = text("plan");
            spec.serviceTypeID = stringMember(*body, "service_type_id");
            spec.planID = stringMember(*body, "plan_id");
            spec.outputDir = stringMember(*body, "output_path");
            const auto found = findPlan(spec.serviceTypeID, spec.planID);
            if (!found) {
                sendError(response, 404, "plan_not_found", text("No plan with that identifier."));
                return;
            }
            spec.projectName = body->value(text("project_name")).toString(found->value(text("title")).toString());
            for (const QJsonValue& value : found->value(text("songs")).toArray()) {
                spec.songs.push_back(song(value.toObject()));
            }
        } else {
            spec.source = text("manual");
            spec.projectName = stringMember(*body, "project_name");
            spec.outputDir = stringMember(*body, "output_dir");
            for (const QJsonValue& value : body->value(text("songs")).toArray()) {
                spec.songs.push_back(song(value.toObject()));
            }
        }
        chooseStemsFolders(*body, spec);
        if (spec.outputDir.isEmpty() || !QDir::isAbsolutePath(spec.outputDir)) {
            sendError(response, 422, "output_folder_invalid", text("The output folder must be an absolute path."));
            return;
        }
        if (m_scenario->flag(text("partial_stems_confirmation"))
            && !body->value(text("allow_partial_stems")).toBool(false) && spec.songs.size() > 1) {
            refusePartialStems(spec, response);
            return;
        }
        askSongStructureQuestions(*body, spec);
        const std::shared_ptr<StandinJob> job = m_jobs.start(std::move(spec));
        sendJson(response, 202,
            { { text("job_id"), job->id() }, { text("status"), text("queued") },
                { text("events_url"), text("/events/") + job->id() } });
    }

    // Every second song has no stems; the engine asks before building a project without them.
    static void refusePartialStems(const StandinJobSpec& spec, httplib::Response& response)
    {
        QJsonObject details;
        int skipped = 0;
        for (size_t index = 1; index < spec.songs.size(); index += 2) {
            details.insert(text("skipped_song_") + QString::number(++skipped), spec.songs[index].title);
        }
        sendJson(response, 422,
            { { text("code"), text("partial_stems_confirmation_required") },
                { text("message"),
                    text("Some songs have no stems.\n\nNo stems were found for %1 of %2 songs. Continue without them?")
                        .arg(skipped)
                        .arg(spec.songs.size()) },
                { text("details"), details } });
    }

    void receivedRequests(const httplib::Request&, httplib::Response& response)
    {
        std::lock_guard lock(m_mutex);
        sendJson(response, 200, { { text("generate"), m_generateRequests } });
    }

    StandinJobs& jobs() { return m_jobs; }

    // With the scenario's questions, a request without answers is held for them; one with answers
    // has them noted in its job's log.
    void askSongStructureQuestions(const QJsonObject& body, StandinJobSpec& spec)
    {
        const QJsonArray answers
            = body.value(text("song_structure_answers")).toObject().value(text("answers")).toArray();
        for (const QJsonValue& answer : answers) {
            spec.songStructureAnswers.append(
                stringMember(answer.toObject(), "id") + QLatin1Char('=') + stringMember(answer.toObject(), "choice"));
        }
        const QJsonObject scenario = m_scenario->current();
        const QJsonArray questions = scenario.value(text("song_structure_questions")).toArray();
        if (!questions.isEmpty() && spec.songStructureAnswers.isEmpty()) {
            spec.heldSongStructureQuestions = questions;
            spec.heldQuestionSetFingerprint
                = scenario.value(text("song_structure_question_set_fingerprint")).toString(text("ssq-standin"));
        }
    }

    void cancel(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("cancel", response)) {
            return;
        }
        const std::optional<QJsonObject> body = bodyObject(request);
        const std::shared_ptr<StandinJob> job = body ? m_jobs.find(stringMember(*body, "job_id")) : nullptr;
        if (!job) {
            sendError(response, 404, "job_not_found", text("No job with that identifier."));
            return;
        }
        const QString status = job->status();
        const bool finished = status == text("completed") || status == text("failed") || status == text("cancelled");
        if (!finished) {
            job->requestCancel();
        }
        sendJson(response, 200,
            { { text("job_id"), job->id() }, { text("status"), finished ? status : text("cancelled") } });
    }

    void events(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("events", response)) {
            return;
        }
        const std::shared_ptr<StandinJob> job = m_jobs.find(QString::fromStdString(request.matches[1]));
        if (!job) {
            sendError(response, 404, "job_not_found", text("No job with that identifier."));
            return;
        }
        const int limit = m_scenario->number(text("stream_close_after_events"), -1);
        const bool withholdFinal = m_scenario->flag(text("stream_withhold_final_event"));
        // A faulty helper whose stream outlives its job: the rest without the final event, then
        // keep-alives for as long as the reader stays.
        struct FinalHold {
            bool withhold = false;
            bool keepAlive = false;
            bool flushed = false;
        };
        auto hold = std::make_shared<FinalHold>(
            FinalHold { withholdFinal, m_scenario->flag(text("stream_keep_alive_after_end")) });
        auto next = std::make_shared<size_t>(0);
        response.set_header("Cache-Control", "no-cache");
        response.set_chunked_content_provider("text/event-stream", [job, next, limit, hold](size_t,
                                                                       httplib::DataSink& sink) {
            bool ended = false;
            std::vector<StandinJob::Event> events = job->eventsFrom(*next, std::chrono::milliseconds(250), ended);
            if (hold->withhold || hold->keepAlive) {
                if (!ended || hold->flushed) {
                    const std::string ping = ": keep-alive\n";
                    return sink.is_writable() && sink.write(ping.data(), ping.size());
                }
                if (!events.empty()) {
                    events.pop_back();
                }
                std::string frames;
                for (const StandinJob::Event& event : events) {
                    frames += "event: " + event.name + "\ndata: " + event.data + "\n\n";
                }
                if (!frames.empty() && !sink.write(frames.data(), frames.size())) {
                    return false;
                }
                if (hold->keepAlive) {
                    hold->flushed = true;
                    return true;
                }
                sink.done();
                return true;
            }
            // Whatever is ready goes out in one write: one chunk for many events.
            std::string frames;
            bool limitReached = false;
            for (const StandinJob::Event& event : events) {
                if (limit >= 0 && static_cast<int>(*next) >= limit) {
                    limitReached = true;
                    break;
                }
                frames += "event: " + event.name + "\ndata: " + event.data + "\n\n";
                ++*next;
            }
            if (!frames.empty() && !sink.write(frames.data(), frames.size())) {
                return false;
            }
            if (limitReached) {
                sink.done();
                return true;
            }
            if (ended && events.empty()) {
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

    // ---- Templates and Live sets -------------------------------------------------------------

    void ctPreflight(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("ct_preflight", response)) {
            return;
        }
        const std::optional<QJsonObject> body = bodyObject(request);
        if (!body) {
            sendError(response, 400, "invalid_request", text("The request body is not a JSON object."));
            return;
        }
        if (stringMember(*body, "token").trimmed().isEmpty()) {
            sendError(response, 401, "ct_preflight_auth_required", text("Sign in to check a custom template."));
            return;
        }
        const QString alsPath = stringMember(*body, "als_path");
        const QFileInfo info(alsPath);
        if (!info.isFile()) {
            sendError(response, 404, "ct_preflight_als_not_found", text("The template's Live set was not found."));
            return;
        }
        const QString fingerprint = QString::number(qHash(alsPath) ^ static_cast<size_t>(info.size()), 16);
        const QJsonObject question { { text("stable_ref"), text("track:guide") }, { text("track_name"), text("Guide") },
            { text("candidate_roles"), QJsonArray { text("marker_source"), text("stem_lane") } },
            { text("evidence"), QJsonArray { text("Track holds spoken cues") } },
            { text("why_uncertain"), text("The track could be a stem or the cue source.") } };
        sendJson(response, 200,
            { { text("template_id"), stringMember(*body, "template_id") }, { text("als_path"), alsPath },
                { text("fingerprint"), fingerprint },
                { text("template_fingerprint"), Json { { text("als"), fingerprint } } },
                { text("question_set_fingerprint"), text("qs-") + fingerprint },
                { text("questions"), QJsonArray { question } }, { text("song_structure_questions"), QJsonArray {} },
                { text("counts"),
                    Json { { text("auto_apply"), 5 }, { text("ask_user"), 1 }, { text("total"), 6 } } } });
    }

    void analyzeAttachedALS(const httplib::Request& request, httplib::Response& response)
    {
        if (!authorized(request, response) || refused("attached_als_analyze", response)) {
            return;
        }
        const std::optional<QJsonObject> body = bodyObject(request);
        const QString alsPath = body ? stringMember(*body, "als_path") : QString();
        if (!QFileInfo(alsPath).isFile()) {
            sendError(response, 404, "attached_als_not_found", text("The Live set was not found."));
            return;
        }
        const std::optional<LiveSetSummary> summary = readLiveSet(alsPath.toStdString());
        QJsonArray sections;
        double beat = 0;
        if (summary) {
            for (const QString& name : summary->locatorNames) {
                sections.append(
                    Json { { text("name"), name }, { text("start_beat"), beat }, { text("source"), text("locator") } });
                beat += 32;
            }
        }
        QJsonObject analysis { { text("schema_version"), text("1") }, { text("ok"), summary.has_value() },
            { text("source_path"), alsPath },
            { text("track_count"), summary ? summary->audioTracks + summary->midiTracks : 0 },
            { text("locator_count"), static_cast<int>(sections.size()) }, { text("audio_clip_count"), 0 },
            { text("midi_clip_count"), 0 }, { text("detected_sections"), sections },
            { text("detected_roles"), Json {} }, { text("safety_warnings"), QJsonArray {} },
            { text("safe_to_arrange"), summary.has_value() }, { text("safe_to_route"), summary.has_value() },
            { text("unsupported_reasons"), summary ? QJsonArray {} : QJsonArray { text("not_a_live_set") } } };
        if (summary) {
            analysis.insert(text("ableton_version"), summary->creator);
            analysis.insert(text("detected_section_source"), text("locators"));
        }
        sendJson(response, 200, analysis);
    }

    // ---- Playback ----------------------------------------------------------------------------

    void readiness(const httplib::Request& request, httplib::Response& response)
    {
        if (refused("playback_readiness", response)) {
            return;
        }
        const std::optional<QJsonObject> body = bodyObject(request);
        const QDir stems(body ? stringMember(*body, "stems_path") : QString());
        const QStringList audio = stems.exists() && !stems.path().isEmpty()
            ? stems.entryList(
                { text("*.wav"), text("*.aif"), text("*.aiff"), text("*.mp3"), text("*.flac") }, QDir::Files)
            : QStringList();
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

    void createSession(const httplib::Request& request, httplib::Response& response)
    {
        if (refused("playback_sessions", response)) {
            return;
        }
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
        if (refused("playback_sessions", response)) {
            return;
        }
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
        if (refused("playback_sessions", response)) {
            return;
        }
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
        if (refused("playback_sessions", response)) {
            return;
        }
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
            sendError(response, 400, "invalid_request", text("The scenario must be a JSON object."));
            return;
        }
        m_scenario->replace(*body);
        sendJson(response, 200, { { text("ok"), true } });
    }

    std::shared_ptr<StandinScenario> scenario() const { return m_scenario; }

private:
    std::shared_ptr<EngineStandinContext> m_context;
    std::filesystem::path m_dataDir;
    std::shared_ptr<StandinScenario> m_scenario;
    StandinJobs m_jobs;
    QJsonObject m_demo;
    std::mutex m_mutex;
    std::set<std::string> m_acceptedTokens;
    std::map<QString, QJsonObject> m_sessions;
    QJsonArray m_generateRequests;
    int m_nextSession = 0;
};

} // namespace

EngineStandinJobsControl registerEngineApi(httplib::Server& server, std::shared_ptr<EngineStandinContext> context)
{
    const auto engine = std::make_shared<StandinEngine>(std::move(context));
    const auto route = [engine](void (StandinEngine::*handler)(const httplib::Request&, httplib::Response&)) {
        return [engine, handler](const httplib::Request& request, httplib::Response& response) {
            (engine.get()->*handler)(request, response);
        };
    };
    server.Get("/service_types", route(&StandinEngine::serviceTypes));
    server.Get(R"(/service_types/([^/]+)/plans)", route(&StandinEngine::plans));
    server.Get(R"(/service_types/([^/]+)/plans/([^/]+)/songs)", route(&StandinEngine::planSongs));
    server.Post("/generate", route(&StandinEngine::generate));
    server.Post("/cancel", route(&StandinEngine::cancel));
    server.Get(R"(/events/(.+))", route(&StandinEngine::events));
    server.Post("/ct/preflight", route(&StandinEngine::ctPreflight));
    server.Post("/attached_als/analyze", route(&StandinEngine::analyzeAttachedALS));
    server.Post("/playback/readiness", route(&StandinEngine::readiness));
    server.Post("/playback/sessions", route(&StandinEngine::createSession));
    server.Post(R"(/playback/sessions/([^/]+)/(prepare|play|pause|stop|fade))", route(&StandinEngine::sessionCommand));
    server.Get(R"(/playback/sessions/([^/]+)/status)", route(&StandinEngine::sessionStatus));
    server.Delete(R"(/playback/sessions/([^/]+))", route(&StandinEngine::closeSession));
    server.Post("/__standin/scenario", route(&StandinEngine::replaceScenario));
    server.Get("/__standin/requests", route(&StandinEngine::receivedRequests));
    return { [engine] {
                const std::string fields
                    = QJsonDocument(engine->jobs().statusFields()).toJson(QJsonDocument::Compact).toStdString();
                return fields.substr(1, fields.size() - 2);
            },
        [engine] { engine->jobs().stop(); } };
}

std::chrono::milliseconds scenarioStatusDelay(const EngineStandinContext& context)
{
    StandinScenario scenario((context.dataDir.empty() ? context.executableDir : context.dataDir) / scenarioFileName);
    return std::chrono::milliseconds(std::max(0, scenario.number(QStringLiteral("status_delay_ms"), 0)));
}

} // namespace cvl::standin
