/*
 * Serves the engine's HTTP routes with demo data, canned results and scripted faults, and leaves
 * to the engine whatever it does not claim. A request goes first to the intercept seam, where the
 * peer may refuse or answer it and then the demo plans may; a false result hands it on to the
 * engine's own handling. One scenario object is shared by the peer, the generation reading, the
 * bearer check and the job work. The demo data is loaded once and only read afterwards, while
 * playback sessions and recorded requests change under a single mutex. Registration order matters:
 * the seams are filled before the engine's routes are registered, and the peer receives its
 * control from that registration.
 */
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

using namespace Qt::StringLiterals;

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

// The text goes under "error" here, whereas StandinPeer::refused puts it under "message"; the two
// shapes are not interchangeable for a reader.
Answer errorAnswer(int status, const char* code, const QString& message)
{
    return { status, Json { { u"code"_s, QString::fromUtf8(code) }, { u"error"_s, message } } };
}

// Pairs a demo record with its computed date, since the record itself holds only an offset in
// days.
struct Plan {
    QJsonObject record;
    QDateTime sortDate;
};

// Planning Center's demo data, from the file in the data folder or the copy built into the library,
// served through the engine's Planning Center routes.
class DemoPlans {
public:
    // A file in the data folder wins over the built-in copy. The choice depends on opening alone:
    // a file that opens but does not parse gives an empty object, with no second try at the
    // built-in copy. With an empty object the service type list is empty and each lookup by
    // identifier finds nothing.
    explicit DemoPlans(const std::filesystem::path& dataDir)
    {
        QFile file(QString::fromStdString((dataDir / demoDataFileName).string()));
        if (!file.open(QIODevice::ReadOnly)) {
            file.setFileName(u":/engine-standin/planning_center_demo.json"_s);
            if (!file.open(QIODevice::ReadOnly)) {
                return;
            }
        }
        m_demo = QJsonDocument::fromJson(file.readAll()).object();
    }

    // Scans in file order, so the first of two equal identifiers wins. Identifiers must be JSON
    // strings, because toString() turns a number into an empty string that matches no real
    // identifier.
    std::optional<QJsonObject> serviceType(const QString& id) const
    {
        for (const QJsonValue& value : m_demo.value(u"service_types"_s).toArray()) {
            if (value.toObject().value(u"id"_s).toString() == id) {
                return value.toObject();
            }
        }
        return std::nullopt;
    }

    // Dates move with the day of the request, so the demo data never goes stale. With today at 1
    // March, an offset_days of 7 gives 8 March 09:00 UTC and -7 gives a date in the past; a
    // missing offset counts as 0, today.
    static Plan plan(const QJsonObject& record)
    {
        const QDate day = QDate::currentDate().addDays(record.value(u"offset_days"_s).toInt());
        return { record, QDateTime(day, QTime(9, 0), Qt::UTC) };
    }

    // The C locale keeps the month name English whatever the machine's language. A plan on 8 March
    // 2030 gets "2030-03-08T09:00:00Z" as sort_date and "March 8, 2030" as dates.
    static QJsonObject planJson(const Plan& plan)
    {
        return { { u"id"_s, plan.record.value(u"id"_s) }, { u"title"_s, plan.record.value(u"title"_s) },
            { u"sort_date"_s, plan.sortDate.toString(Qt::ISODate) },
            { u"dates"_s, QLocale::c().toString(plan.sortDate.date(), u"MMMM d, yyyy"_s) } };
    }

    // The listed members are copied only when the record has them, so a reader meets an absent
    // member as absent and an explicit null as null.
    static QJsonObject songJson(const QJsonObject& song)
    {
        QJsonObject out { { u"title"_s, song.value(u"title"_s) }, { u"key"_s, song.value(u"key"_s) } };
        for (const char* key : { "bpm", "time_signature", "length", "sections", "pco_item_id", "service_item_id",
                 "pco_song_id", "pco_arrangement_id" }) {
            if (song.contains(QString::fromUtf8(key))) {
                out.insert(QString::fromUtf8(key), song.value(QString::fromUtf8(key)));
            }
        }
        return out;
    }

    // Searches only within the given service type, so a plan identifier under the wrong type is
    // not found. An unknown type and an unknown plan both give nullopt, which is why callers
    // report either as a missing plan.
    std::optional<QJsonObject> findPlan(const QString& serviceTypeID, const QString& planID) const
    {
        const auto type = serviceType(serviceTypeID);
        if (!type) {
            return std::nullopt;
        }
        for (const QJsonValue& value : type->value(u"plans"_s).toArray()) {
            if (value.toObject().value(u"id"_s).toString() == planID) {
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
            // The same status, code and message as planSongs gives, but thrown, because the return
            // type has no place for a failure.
            throw helper::EngineFailure { 404, u"plan_not_found"_s, u"No plan with that identifier."_s, {} };
        }
        helper::PlanContent content;
        content.title = found->value(u"title"_s).toString();
        for (const QJsonValue& song : found->value(u"songs"_s).toArray()) {
            // Decodes the raw record rather than songJson's output, so the demo file's songs have
            // to fit EnginePlanSong as they stand.
            content.songs.push_back(cvl::json::decode<EnginePlanSong>(song));
        }
        return content;
    }

    // Copies only the identifier and name, which keeps the plans nested in each record out of the
    // answer.
    Answer serviceTypes() const
    {
        QJsonArray types;
        for (const QJsonValue& value : m_demo.value(u"service_types"_s).toArray()) {
            types.append(Json { { u"id"_s, value.toObject().value(u"id"_s) },
                { u"name"_s, value.toObject().value(u"name"_s) } });
        }
        return { 200, { { u"service_types"_s, types } } };
    }

    // The service type is checked before the filter, so an unknown type with a bad filter answers
    // 404, not 400.
    Answer plans(const QString& serviceTypeID, const QString& filter, const QString& countText) const
    {
        const auto type = serviceType(serviceTypeID);
        if (!type) {
            return errorAnswer(404, "service_type_not_found", u"No service type with that identifier."_s);
        }
        if (!filter.isEmpty() && filter != u"future"_s && filter != u"past"_s && filter != u"all"_s) {
            return errorAnswer(400, "invalid_filter", u"The filter must be future, past or all."_s);
        }
        // Missing or non-numeric text falls back to 25, while a number out of range is pulled to
        // the nearest bound: "0" gives 1, "500" gives 100 and "abc" gives 25.
        bool countOK = false;
        int count = countText.toInt(&countOK);
        count = countOK ? std::clamp(count, 1, 100) : 25;
        // Taken once, so that all the plans are compared with the same instant.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::vector<Plan> chosen;
        for (const QJsonValue& value : type->value(u"plans"_s).toArray()) {
            Plan candidate = plan(value.toObject());
            const bool upcoming = candidate.sortDate >= now;
            // An empty filter behaves as "future". The comparison includes the time of day: a plan
            // with offset 0 is upcoming at 08:00 UTC and past at 10:00 UTC, if the date is the
            // same in local time and UTC.
            if (filter == u"all"_s || (filter == u"past"_s ? !upcoming : upcoming)) {
                chosen.push_back(std::move(candidate));
            }
        }
        // Sorting has to come before the cut to count, so that the plans nearest today are kept.
        // For "past" with offsets -14 and -7 and a count of 1, the descending order leaves the
        // plan of -7. With "all" the order is ascending, so the cut keeps the oldest.
        std::sort(chosen.begin(), chosen.end(), [&](const Plan& a, const Plan& b) {
            return filter == u"past"_s ? a.sortDate > b.sortDate : a.sortDate < b.sortDate;
        });
        QJsonArray out;
        for (size_t i = 0; i < chosen.size() && static_cast<int>(i) < count; ++i) {
            out.append(planJson(chosen[i]));
        }
        return { 200, { { u"plans"_s, out } } };
    }

    // An unknown plan answers 404, but a known plan without songs answers 200 with an empty array.
    Answer planSongs(const QString& serviceTypeID, const QString& planID) const
    {
        const auto found = findPlan(serviceTypeID, planID);
        if (!found) {
            return errorAnswer(404, "plan_not_found", u"No plan with that identifier."_s);
        }
        QJsonArray songs;
        for (const QJsonValue& song : found->value(u"songs"_s).toArray()) {
            songs.append(songJson(song.toObject()));
        }
        return { 200, { { u"songs"_s, songs } } };
    }

private:
    // Written only in the constructor. The remaining methods are const and the object is shared as
    // const, so request handlers read it without a lock.
    QJsonObject m_demo;
};

// A generation request read as the engine reads it, its plans the demo's. The scenario's
// "partial_stems_confirmation" refuses every second song's stems until the request allows that;
// otherwise songs without stems are built without them.
helper::OrFailure<helper::GenerationRequestReading> readGeneration(
    const QByteArray& request, const DemoPlans& demo, StandinScenario& scenario)
{
    // The engine's reader calls back with the identifiers it finds in the request. The lambda
    // borrows demo by reference, so it must not be kept beyond this call.
    auto reading = helper::readGenerationRequest(request, [&demo](const QString& serviceTypeID, const QString& planID) {
        return demo.planContent(serviceTypeID, planID);
    });
    // A reading that already failed is returned unchanged, ahead of the scenario's own refusal.
    auto* read = std::get_if<helper::GenerationRequestReading>(&reading);
    if (!read) {
        return reading;
    }
    const std::vector<helper::SongSpec>& songs = read->spec.songs;
    // With fewer than two songs there is no second song to refuse, so the request goes through
    // even with the flag set.
    if (scenario.flag(u"partial_stems_confirmation"_s) && !read->allowPartialStems && songs.size() > 1) {
        QJsonObject details;
        int skipped = 0;
        // Visits the zero-based indexes 1, 3, 5 and so on, while the keys count from 1. For five
        // songs A to E the details are skipped_song_1 = B and skipped_song_2 = D, and the message
        // says 2 of 5.
        for (size_t index = 1; index < songs.size(); index += 2) {
            details.insert(u"skipped_song_"_s + QString::number(++skipped), songs[index].title);
        }
        return helper::EngineFailure { 422, u"partial_stems_confirmation_required"_s,
            u"Some songs have no stems.\n\nNo stems were found for %1 of %2 songs. Continue without them?"_s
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
    // Mixes the path's hash with the file's size, without reading the contents. A file that grows
    // from 100 to 101 bytes at the same path gets a new fingerprint; an edit that keeps the size
    // does not. A missing file counts as size 0 and still gets one.
    const QString fingerprint = QString::number(qHash(alsPath) ^ static_cast<size_t>(info.size()), 16);
    const QJsonObject question { { u"stable_ref"_s, u"track:guide"_s }, { u"track_name"_s, u"Guide"_s },
        { u"candidate_roles"_s, QJsonArray { u"marker_source"_s, u"stem_lane"_s } },
        { u"evidence"_s, QJsonArray { u"Track holds spoken cues"_s } },
        { u"why_uncertain"_s, u"The track could be a stem or the cue source."_s } };
    // The counts are fixed and have to agree with the questions: ask_user is 1 for the single
    // question above, and 5 + 1 gives the total of 6. The other fingerprints derive from the same
    // value, so they change together.
    return { { u"template_id"_s, templateID }, { u"als_path"_s, alsPath }, { u"fingerprint"_s, fingerprint },
        { u"template_fingerprint"_s, Json { { u"als"_s, fingerprint } } },
        { u"question_set_fingerprint"_s, u"qs-"_s + fingerprint }, { u"questions"_s, QJsonArray { question } },
        { u"song_structure_questions"_s, QJsonArray {} },
        { u"counts"_s, Json { { u"auto_apply"_s, 5 }, { u"ask_user"_s, 1 }, { u"total"_s, 6 } } } };
}

// A song's Live set read by the engine's reader: its tracks and locators.
QJsonObject cannedAttachedSetAnalysis(const QString& alsPath)
{
    // Stays empty when the reader throws LiveSetError, and that emptiness drives the flags and
    // reasons below. Other exceptions are not caught here.
    std::optional<helper::LiveSetReading> set;
    try {
        set = helper::LiveSetReader::readFile(alsPath);
    } catch (const helper::LiveSetError&) {
    }
    QJsonArray sections;
    double beat = 0;
    int tracks = 0;
    if (set) {
        // The start beats are invented at even steps of 32 in the reader's order, not taken from
        // the locators: three locators start at 0, 32 and 64.
        for (const helper::LiveSetLocator& locator : set->locators) {
            sections.append(Json {
                { u"name"_s, locator.name }, { u"start_beat"_s, beat }, { u"source"_s, u"locator"_s } });
            beat += 32;
        }
        for (const helper::LiveSetReading::Track& track : set->tracks) {
            // Only audio and MIDI tracks are counted, so track_count can be lower than the number
            // of tracks the reader returned.
            const bool playing = track.kind == helper::LiveSetReading::Track::Kind::audio
                || track.kind == helper::LiveSetReading::Track::Kind::midi;
            tracks += playing ? 1 : 0;
        }
    }
    // An unreadable set still yields a full analysis, with zero counts, false flags and the reason
    // not_a_live_set, rather than a failure. The clip counts are 0 for a readable set too.
    QJsonObject analysis { { u"schema_version"_s, u"1"_s }, { u"ok"_s, set.has_value() },
        { u"source_path"_s, alsPath }, { u"track_count"_s, tracks },
        { u"locator_count"_s, static_cast<int>(sections.size()) }, { u"audio_clip_count"_s, 0 },
        { u"midi_clip_count"_s, 0 }, { u"detected_sections"_s, sections }, { u"detected_roles"_s, Json {} },
        { u"safety_warnings"_s, QJsonArray {} }, { u"safe_to_arrange"_s, set.has_value() },
        { u"safe_to_route"_s, set.has_value() },
        { u"unsupported_reasons"_s, set ? QJsonArray {} : QJsonArray { u"not_a_live_set"_s } } };
    // These two members appear only for a set that was read, so their absence goes together with
    // ok being false.
    if (set) {
        analysis.insert(u"ableton_version"_s, set->creator);
        analysis.insert(u"detected_section_source"_s, u"locators"_s);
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

    // Assigned by registerEngineApi once the engine's routes are registered. events() finds jobs
    // through it, so it must be in place before requests are served.
    helper::EngineServerControl control;

    // True means the request has been dealt with here and the response must not be filled again;
    // false leaves it to the next handler. Refusals are tried first, so a refused generate is
    // never recorded among the received requests.
    bool intercept(const std::string& route, const httplib::Request& request, httplib::Response& response)
    {
        if (refused(route.c_str(), response)) {
            return true;
        }
        if (route == "generate") {
            // Records a copy and lets the request continue to the engine. A body that is not a
            // JSON object is not recorded but continues all the same.
            if (const std::optional<QJsonObject> body = bodyObject(request)) {
                std::lock_guard lock(m_mutex);
                m_generateRequests.append(*body);
            }
            return false;
        }
        if (route == "events") {
            return events(request, response);
        }
        // Holds member pointers rather than bound objects, so one static table serves whichever
        // peer is calling.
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

    // Fills whatever the scenario leaves out: a refusal holding only a code of "busy" answers
    // status 422 with that code and the standard message. The optional members are copied as they
    // are and stay absent when not given.
    bool refused(const char* route, httplib::Response& response)
    {
        const std::optional<QJsonObject> refusal = m_scenario->refusal(QString::fromUtf8(route));
        if (!refusal) {
            return false;
        }
        Json body { { u"code"_s, refusal->value(u"code"_s).toString(u"engine_refused"_s) },
            { u"message"_s, refusal->value(u"message"_s).toString(u"The engine refused the request."_s) } };
        for (const char* key : { "failure_reason", "details", "exit_code" }) {
            if (refusal->contains(QString::fromUtf8(key))) {
                body.insert(QString::fromUtf8(key), refusal->value(QString::fromUtf8(key)));
            }
        }
        sendJson(response, refusal->value(u"status"_s).toInt(422), body);
        return true;
    }

    // A stream with the scenario's faults; an ordinary one is the engine's.
    bool events(const httplib::Request& request, httplib::Response& response)
    {
        // The scenario is read once, as the stream opens; replacing it later does not change a
        // stream already running through the provider below.
        const std::shared_ptr<helper::EngineJob> job = control.job(QString::fromStdString(request.matches[1]));
        const int limit = m_scenario->number(u"stream_close_after_events"_s, -1);
        const bool withholdFinal = m_scenario->flag(u"stream_withhold_final_event"_s);
        const bool keepAlive = m_scenario->flag(u"stream_keep_alive_after_end"_s);
        // An unknown job is left to the engine to answer, as is a stream with no fault set. The
        // default of -1 means no limit, whereas 0 counts as one.
        if (!job || (limit < 0 && !withholdFinal && !keepAlive)) {
            return false;
        }
        // The event limit applies only when neither of the other two faults is set; with either of
        // them, stream_close_after_events is ignored.
        if (!withholdFinal && !keepAlive) {
            helper::streamJobEvents(response, job, static_cast<size_t>(limit));
            return true;
        }
        // A faulty helper whose stream outlives its job: the rest without the final event, then
        // keep-alives for as long as the reader stays (or the end of the stream).
        auto flushed = std::make_shared<bool>(false);
        response.set_header("Cache-Control", "no-cache");
        // The library calls the provider again and again until it returns false or the sink is
        // done. State that must survive between calls therefore sits behind the shared flushed
        // pointer, and the captured job pointer keeps the job alive for as long as the stream.
        response.set_chunked_content_provider(
            "text/event-stream", [job, keepAlive, flushed](size_t, httplib::DataSink& sink) {
                bool ended = false;
                // Asks from event 0 each time, because nothing is sent before the job has ended;
                // the events are then delivered in one go from the complete list.
                std::vector<helper::EngineJob::Event> events = job->eventsFrom(0, std::chrono::milliseconds(250), ended);
                if (!ended || *flushed) {
                    // A line starting with a colon is a comment in an event stream, so readers
                    // skip it. It is sent both while the job runs and after the flush, and a false
                    // result here ends the stream once the reader has gone.
                    const std::string ping = ": keep-alive\n";
                    return sink.is_writable() && sink.write(ping.data(), ping.size());
                }
                // Drops the job's final event: of three events, the first two are sent. The check
                // is needed because pop_back on an empty vector is undefined.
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
                // Returning true without calling done() holds the stream open, and the flag sends
                // later calls to the keep-alive branch instead of repeating the events.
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
        // A null base name marks a file as not audio. Files are judged by name alone and
        // subfolders are not searched, so a folder holding only text files answers
        // STEMS_NOT_FOUND.
        audio.removeIf([](const QString& name) { return media::audioBaseName(name).isNull(); });
        if (audio.isEmpty()) {
            sendJson(response, 422,
                { { u"ok"_s, false },
                    { u"error"_s,
                        Json { { u"code"_s, u"STEMS_NOT_FOUND"_s },
                            { u"message"_s, u"No audio stems were found in that folder."_s } } } });
            return;
        }
        // The outer ok speaks for the request and the inner one for the readiness result.
        sendJson(response, 200,
            { { u"ok"_s, true },
                { u"data"_s,
                    Json { { u"readiness"_s,
                        Json { { u"ok"_s, true }, { u"status"_s, u"pass"_s },
                            { u"issues"_s, QJsonArray {} }, { u"recommendations"_s, QJsonArray {} } } } } } });
    }

    QJsonObject sessionEnvelope(const QJsonObject& session)
    {
        return { { u"ok"_s, true }, { u"data"_s, Json { { u"session"_s, session } } } };
    }

    // Called with m_mutex held by the command, status and close handlers, so it must not lock that
    // mutex itself.
    void sendSessionMissing(httplib::Response& response)
    {
        sendJson(response, 404,
            { { u"ok"_s, false },
                { u"error"_s,
                    Json { { u"code"_s, u"SESSION_NOT_FOUND"_s },
                        { u"message"_s, u"No playback session with that identifier."_s } } } });
    }

    // The session routes: made by POST /playback/sessions, then a command, its status, or its end.
    void playbackSession(const httplib::Request& request, httplib::Response& response)
    {
        // One match means the pattern captured nothing, which is the creation route. A command's
        // match also carries the session identifier and the command name. Methods other than POST
        // and GET end the session.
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
                { { u"ok"_s, false },
                    { u"error"_s,
                        Json { { u"code"_s, u"INVALID_REQUEST"_s },
                            { u"message"_s, u"A stems folder is required."_s } } } });
            return;
        }
        std::lock_guard lock(m_mutex);
        // The counter only rises, giving ps-1, ps-2 and so on, so a closed session's identifier is
        // not given out again by this peer.
        const QString id = u"ps-"_s + QString::number(++m_nextSession);
        QJsonObject session { { u"session_id"_s, id }, { u"status"_s, u"created"_s },
            // It never makes a sound, as the engine on a machine without a sound device.
            { u"driver"_s, u"silent_preview"_s },
            { u"current_song_title"_s, body->value(u"title"_s).toString() }, { u"position_ms"_s, 0 },
            { u"duration_ms"_s, 180000 },
            { u"routing_mode"_s, body->value(u"routing_mode"_s).toString(u"stereo"_s) },
            { u"master_gain_db"_s, body->value(u"master_gain_db"_s).toDouble(0) } };
        m_sessions[id] = session;
        sendJson(response, 201, sessionEnvelope(session));
    }

    void sessionCommand(const httplib::Request& request, httplib::Response& response)
    {
        // The lookup below uses at(), which throws for an unknown key, so each command the route
        // pattern lets through needs an entry here.
        static const std::map<std::string, const char*> statusAfter { { "prepare", "ready" }, { "play", "playing" },
            { "pause", "paused" }, { "stop", "stopped" }, { "fade", "fading" } };
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(QString::fromStdString(request.matches[1]));
        if (found == m_sessions.end()) {
            sendSessionMissing(response);
            return;
        }
        // The present status is not consulted: each command is accepted in whatever state the
        // session is, and simply sets its own status.
        found->second.insert(u"status"_s, QString::fromUtf8(statusAfter.at(request.matches[2])));
        // No clock runs; the position moves only here, by one second for each play. Two plays go
        // from 0 to 1000 to 2000, and pause or stop leaves it there.
        if (request.matches[2] == "play") {
            found->second.insert(u"position_ms"_s, found->second.value(u"position_ms"_s).toInt() + 1000);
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
        // Copied before the erase, which destroys the stored object that found refers to. A second
        // close of the same session finds nothing and answers 404.
        QJsonObject session = found->second;
        session.insert(u"status"_s, u"disposed"_s);
        m_sessions.erase(found);
        sendJson(response, 200, sessionEnvelope(session));
    }

    // A body that is not a JSON object leaves the current scenario in force. Sessions and recorded
    // requests are kept when the scenario is replaced.
    void replaceScenario(const httplib::Request& request, httplib::Response& response)
    {
        const std::optional<QJsonObject> body = bodyObject(request);
        if (!body) {
            sendFailure(response, { 400, u"invalid_request"_s, u"The scenario must be a JSON object."_s, {} },
                helper::FailureForm::interface);
            return;
        }
        m_scenario->replace(*body);
        sendJson(response, 200, { { u"ok"_s, true } });
    }

    // Reading does not clear the list; it grows for the peer's lifetime, so a test sharing a peer
    // has to allow for earlier entries.
    void receivedRequests(const httplib::Request&, httplib::Response& response)
    {
        std::lock_guard lock(m_mutex);
        sendJson(response, 200, { { u"generate"_s, m_generateRequests } });
    }

private:
    std::shared_ptr<StandinScenario> m_scenario;
    // Guards the sessions, the recorded requests and the session counter, but not the scenario or
    // the control. It is not recursive, so helpers called under it must not take it again.
    std::mutex m_mutex;
    std::map<QString, QJsonObject> m_sessions;
    QJsonArray m_generateRequests;
    int m_nextSession = 0;
};

} // namespace

helper::EngineServerControl registerEngineApi(httplib::Server& server, std::shared_ptr<EngineStandinContext> context)
{
    // scenarioStatusDelay chooses the folder by the same rule; the two must stay alike, or they
    // would read different scenario files.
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
        // Holding the locked pointer keeps the peer alive for this call. If the peer is gone, its
        // refusals and canned answers go with it, but the demo routes still answer.
        const auto held = weak.lock();
        if (held && held->intercept(route, request, response)) {
            return true;
        }
        std::optional<Answer> answer;
        if (route == "service_types") {
            answer = demo->serviceTypes();
        } else if (route == "plans") {
            // An absent query parameter arrives as an empty string, which plans() takes as
            // upcoming plans and a count of 25.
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
        // A variable that is set but empty counts as not configured. This is decided once, at
        // registration.
        const auto url = context->environment.find("CORVALUNE_SUPABASE_URL");
        return url != context->environment.end() && !url->second.empty();
    }();
    // The order matters: the scenario's one-time refusal is taken first, and while it applies
    // signIn is not called. Without a configured service the bearer passes here without a sign-in.
    seams.acceptBearer = [scenario, signInConfigured](const std::string&, const std::function<bool()>& signIn) {
        return !scenario->takeAuthFailure() && (!signInConfigured || signIn());
    };
    seams.readGeneration = [demo, scenario](const QByteArray& body) { return readGeneration(body, *demo, *scenario); };
    seams.jobWork = standinJobWork(scenario, context->stepDelay);
    seams.templatePreflight = cannedTemplatePreflight;
    seams.attachedSetAnalysis = cannedAttachedSetAnalysis;
    seams.journalFileName = jobsJournalFileName;

    peer->control = helper::registerEngineRoutes(server, engine);
    // These handlers hold the peer strongly, and so keep it alive after registration returns.
    // Without that the weak pointer in the intercept seam would find nothing.
    const auto own = [peer](void (StandinPeer::*handler)(const httplib::Request&, httplib::Response&)) {
        return [peer, handler](const httplib::Request& request, httplib::Response& response) {
            (peer.get()->*handler)(request, response);
        };
    };
    server.Post("/__standin/scenario", own(&StandinPeer::replaceScenario));
    server.Get("/__standin/requests", own(&StandinPeer::receivedRequests));
    return peer->control;
}

// Builds its own scenario object from the file on each call, apart from the one the peer holds. A
// negative delay is raised to 0: -50 gives no delay and 300 gives 300 ms.
std::chrono::milliseconds scenarioStatusDelay(const EngineStandinContext& context)
{
    StandinScenario scenario((context.dataDir.empty() ? context.executableDir : context.dataDir) / scenarioFileName);
    return std::chrono::milliseconds(std::max(0, scenario.number(QStringLiteral("status_delay_ms"), 0)));
}

} // namespace cvl::standin
