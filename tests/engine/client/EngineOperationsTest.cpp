// Every engine operation against a recording server: method, path, query, body keys, bearer,
// session and time-out, log label; then the answers each operation reads in its own way.

#include "EngineTestServer.h"
#include "FakeEngineAccess.h"

#include "common/TestSupport.h"
#include "engine/client/TypedEngineClient.h"
#include "support/json/DecodingError.h"
#include "support/log/LogCapture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using cvl::test::EngineTestServer;
using cvl::test::FakeEngineAccess;
using ClientError = TypedEngineClient::ClientError;
using TimeoutProfile = TypedEngineClient::TimeoutProfile;

namespace {

// A valid answer for every route, so each operation decodes what it asked for.
std::string cannedReply(const std::string& path)
{
    if (path == "/service_types") {
        return R"({"service_types":[{"id":"st 1","name":"Sunday"}]})";
    }
    // Matched by suffix because the path carries an id. The songs route also contains "/plans" but
    // ends in "/songs", so it falls through to the next test.
    if (path.ends_with("/plans")) {
        return R"({"plans":[{"id":"p 2","title":"Easter","sort_date":"2026-04-05T09:00:00Z","dates":"April 5"}]})";
    }
    if (path.ends_with("/songs")) {
        return R"({"songs":[{"title":"Way Maker","key":"E"}]})";
    }
    if (path == "/status") {
        return R"({"state":"idle","engine":{"name":"CorvaluneEngine","version":"1.0","pid":7,"host":"127.0.0.1","port":1},"jobs":[]})";
    }
    // Plan-based and manual generation post to the same path and therefore share this answer.
    if (path == "/generate") {
        return R"({"job_id":"j1","status":"queued","events_url":"/events/j1"})";
    }
    if (path == "/cancel") {
        return R"({"job_id":"j1","status":"cancelled"})";
    }
    if (path == "/ct/preflight") {
        return R"({"template_id":"t1","als_path":"/t.als","fingerprint":"f","counts":{"auto_apply":1,"ask_user":0,"total":1}})";
    }
    if (path == "/attached_als/analyze") {
        return R"({"source_path":"/a.als","track_count":4,"locator_count":2,"audio_clip_count":3,"midi_clip_count":0,)"
               R"("detected_sections":[],"detected_roles":{},"safety_warnings":[],"safe_to_arrange":true,"safe_to_route":false,"unsupported_reasons":[]})";
    }
    if (path == "/playback/readiness") {
        return R"({"ok":true,"data":{"readiness":{"status":"pass"}}})";
    }
    // The session routes all end up here, and so does any path not listed above. A wrong path
    // therefore still gets a 200, and it is the comparison with the recorded path that catches it.
    return R"({"ok":true,"data":{"session":{"session_id":"s 1","status":"ready"}}})";
}

// The defaults let a test give just a status and a body, as in { 404, "..." }, and still answer as
// JSON. The content type is spelled out only where a reply must not look like JSON.
struct Override {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// Connects a real client to a local HTTP server that answers with a per-path override if a test
// has set one, and with the canned reply otherwise. Tests check both ends: server.requests() shows
// what arrived over the wire, while sentRequests shows what the client attached to a request but
// never transmits, such as its label and time-out. GoogleTest builds a new fixture for each test,
// so overrides and recorded requests do not carry over.
class EngineOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            // The server runs this handler on its own threads while the test thread may be
            // changing the map through answer(), so both take the same mutex.
            std::lock_guard lock(mutex);
            const auto found = overrides.find(request.path);
            if (found != overrides.end()) {
                response.status = found->second.status;
                response.set_content(found->second.body, found->second.contentType.c_str());
                return;
            }
            response.set_content(cannedReply(request.path), "application/json");
        };
        // The same catch-all handler serves the three methods the client uses. The routes are in
        // place before start(), so no request can arrive ahead of them.
        server.server().Get(".*", handler);
        server.server().Post(".*", handler);
        server.server().Delete(".*", handler);
        server.start();
        // This token is what the bearer column of the operations table expects in the
        // authorization header.
        access->stored = FakeEngineAccess::session(u"user-token"_s);
        client = std::make_unique<TypedEngineClient>(server.port(), access, server.peers());
        // The tap exposes the label, time-out profile and time-out, which the server cannot
        // observe.
        client->setRequestTap([this](const TypedEngineClient::SentRequest& sent) { sentRequests.push_back(sent); });
    }

    // Sets the reply for a path from the next request on, until it is set again. The key is the
    // decoded path without query or method, so an id with a space is written "s 1", not "s%201".
    void answer(const std::string& path, Override override)
    {
        std::lock_guard lock(mutex);
        overrides[path] = std::move(override);
    }

    // Returns the top-level keys only. A body that is not a JSON object gives an empty set rather
    // than an error, so a malformed body shows up as missing keys.
    static std::set<std::string> bodyKeys(const std::string& body)
    {
        std::set<std::string> keys;
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
        for (const QString& key : object.keys()) {
            keys.insert(key.toStdString());
        }
        return keys;
    }

    EngineTestServer server;
    std::mutex mutex;
    std::map<std::string, Override> overrides;
    // Shared with the client, so a test can replace or clear the stored session after SetUp and
    // the client's next call works with the change.
    std::shared_ptr<FakeEngineAccess> access = std::make_shared<FakeEngineAccess>();
    std::unique_ptr<TypedEngineClient> client;
    std::vector<TypedEngineClient::SentRequest> sentRequests;
};

// The body token "t" differs on purpose from the session's "user-token": the operations table
// expects the latter in the header, so the two sources cannot be confused. The ids contain spaces,
// as in the canned replies.
EngineGenerationRequest planRequest()
{
    EngineGenerationRequest request;
    request.token = u"t"_s;
    request.serviceTypeID = u"st 1"_s;
    request.planID = u"p 2"_s;
    request.outputPath = u"/music/out"_s;
    return request;
}

// Leaves the song list empty; the operations table still expects a "songs" key in the body.
EngineManualGenerationRequest manualRequest()
{
    EngineManualGenerationRequest request;
    request.token = u"t"_s;
    request.source = u"manual"_s;
    request.projectName = u"Sunday"_s;
    request.outputDir = u"/music/out"_s;
    return request;
}

} // namespace

TEST_F(EngineOperations, EachOperationSendsItsRowOfTheTable)
{
    using Call = std::function<void(TypedEngineClient&)>;
    // One row of expectations. A bodyKeys set holding just "{}" is a marker, not a key name: it
    // means the body must be exactly an empty JSON object.
    struct Case {
        QString label;
        Call call;
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> query;
        std::set<std::string> bodyKeys; // empty: no body
        bool bearer;
        TimeoutProfile timeoutProfile;
        std::chrono::milliseconds timeout;
    };
    // Takes any task type and drops its result, so operations with different return types fit the
    // same Call signature.
    const auto run = [](auto task) { cvl::test::runTask(std::move(task)); };
    const std::set<std::string> none;
    // The profile and the time-out are separate columns because one does not determine the other:
    // readiness has the generation profile with 300 s, while generate has it with 2700 s. Labels
    // also differ in kind. The service type and plan routes show the real ids, whereas the
    // playback routes keep the {session_id} placeholder although the path holds "s 1".
    const std::vector<Case> cases {
        { u"GET /service_types"_s, [&](TypedEngineClient& c) { run(c.fetchServiceTypes()); }, "GET", "/service_types",
            {}, none, true, TimeoutProfile::standard, 60s },
        { u"GET /service_types/st 1/plans"_s,
            [&](TypedEngineClient& c) { run(c.fetchPlans(u"st 1"_s, 100, EnginePlanFilter::upcoming)); }, "GET",
            "/service_types/st 1/plans", { { "count", "100" }, { "filter", "future" } }, none, true,
            TimeoutProfile::standard, 60s },
        { u"GET /service_types/st 1/plans/p 2/songs"_s,
            [&](TypedEngineClient& c) { run(c.fetchPlanSongs(u"st 1"_s, u"p 2"_s)); }, "GET",
            "/service_types/st 1/plans/p 2/songs", {}, none, true, TimeoutProfile::standard, 60s },
        { u"GET /status"_s, [&](TypedEngineClient& c) { run(c.fetchStatus()); }, "GET", "/status", {}, none, false,
            TimeoutProfile::standard, 60s },
        { u"POST /generate"_s, [&](TypedEngineClient& c) { run(c.generate(planRequest())); }, "POST", "/generate", {},
            { "token", "service_type_id", "plan_id", "output_path", "options", "include_dynamic_sections" }, true,
            TimeoutProfile::generation, 2700s },
        { u"POST /generate (manual)"_s, [&](TypedEngineClient& c) { run(c.generateManual(manualRequest())); }, "POST",
            "/generate", {}, { "token", "source", "songs", "project_name", "output_dir" }, true,
            TimeoutProfile::generation, 2700s },
        { u"POST /cancel"_s, [&](TypedEngineClient& c) { run(c.cancel(u"j1"_s)); }, "POST", "/cancel", {}, { "job_id" },
            true, TimeoutProfile::standard, 60s },
        { u"POST /ct/preflight"_s,
            [&](TypedEngineClient& c) { run(c.ctPreflight(u"t1"_s, u"/t.als"_s, u"sbx"_s, u"tok"_s)); }, "POST",
            "/ct/preflight", {}, { "token", "template_id", "als_path", "selected_als_sandbox_token" }, true,
            TimeoutProfile::standard, 30s },
        { u"POST /attached_als/analyze"_s,
            [&](TypedEngineClient& c) { run(c.analyzeAttachedALS(u"/a.als"_s, u"sbx"_s)); }, "POST",
            "/attached_als/analyze", {}, { "als_path", "attached_als_sandbox_token" }, true, TimeoutProfile::standard,
            30s },
        { u"POST /playback/readiness"_s,
            [&](TypedEngineClient& c) { run(c.checkPlaybackReadiness(PlaybackReadinessRequest {})); }, "POST",
            "/playback/readiness", {}, { "stems_path" }, false, TimeoutProfile::generation, 300s },
        { u"POST /playback/sessions"_s,
            [&](TypedEngineClient& c) { run(c.createPlaybackSession(PlaybackSessionCreateRequest {})); }, "POST",
            "/playback/sessions", {}, { "stems_path", "driver", "master_gain_db" }, false, TimeoutProfile::standard,
            120s },
        { u"POST /playback/sessions/{session_id}/prepare"_s, [&](TypedEngineClient& c) { run(c.prepare(u"s 1"_s)); },
            "POST", "/playback/sessions/s 1/prepare", {}, { "{}" }, false, TimeoutProfile::standard, 120s },
        { u"POST /playback/sessions/{session_id}/play"_s, [&](TypedEngineClient& c) { run(c.play(u"s 1"_s)); }, "POST",
            "/playback/sessions/s 1/play", {}, { "{}" }, false, TimeoutProfile::standard, 120s },
        { u"POST /playback/sessions/{session_id}/pause"_s, [&](TypedEngineClient& c) { run(c.pause(u"s 1"_s)); },
            "POST", "/playback/sessions/s 1/pause", {}, { "{}" }, false, TimeoutProfile::standard, 120s },
        { u"POST /playback/sessions/{session_id}/stop"_s, [&](TypedEngineClient& c) { run(c.stop(u"s 1"_s)); }, "POST",
            "/playback/sessions/s 1/stop", {}, { "{}" }, false, TimeoutProfile::standard, 120s },
        { u"POST /playback/sessions/{session_id}/fade"_s, [&](TypedEngineClient& c) { run(c.fade(u"s 1"_s)); }, "POST",
            "/playback/sessions/s 1/fade", {}, { "{}" }, false, TimeoutProfile::standard, 120s },
        { u"GET /playback/sessions/{session_id}/status"_s,
            [&](TypedEngineClient& c) { run(c.fetchPlaybackSessionStatus(u"s 1"_s)); }, "GET",
            "/playback/sessions/s 1/status", {}, none, false, TimeoutProfile::standard, 120s },
        { u"DELETE /playback/sessions/{session_id}"_s,
            [&](TypedEngineClient& c) { run(c.closePlaybackSession(u"s 1"_s)); }, "DELETE", "/playback/sessions/s 1",
            {}, none, false, TimeoutProfile::standard, 120s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // The server's list grows over the whole test, so each row is measured against its length
        // beforehand. The tap's list is cleared and the log capture is new for each row instead.
        const size_t before = server.requests().size();
        sentRequests.clear();
        cvl::LogCapture logs;
        // A failed ASSERT ends the whole test, not just this row; the checks below would otherwise
        // read a request that was never recorded.
        ASSERT_NO_THROW(c.call(*client));

        // Held as a local copy, so the reference to its last element stays valid for the rest of
        // the row.
        const auto requests = server.requests();
        // Exactly one more request: a retry or an extra call made by the client would fail here.
        ASSERT_EQ(requests.size(), before + 1);
        const cvl::test::RecordedRequest& recorded = requests.back();
        EXPECT_EQ(recorded.method, c.method);
        EXPECT_EQ(recorded.path, c.path);
        EXPECT_EQ(recorded.query, c.query);
        EXPECT_EQ(recorded.header("accept"), "application/json");
        // An operation without a body must not announce a content type either.
        if (c.bodyKeys.empty()) {
            EXPECT_TRUE(recorded.body.empty());
            EXPECT_FALSE(recorded.hasHeader("content-type"));
        } else if (c.bodyKeys == std::set<std::string> { "{}" }) {
            EXPECT_EQ(recorded.body, "{}");
            EXPECT_EQ(recorded.header("content-type"), "application/json");
        } else {
            const auto keys = bodyKeys(recorded.body);
            // Checks that the listed keys are present; additional keys in the body do not fail the
            // row.
            for (const std::string& key : c.bodyKeys) {
                EXPECT_TRUE(keys.count(key)) << key;
            }
            EXPECT_EQ(recorded.header("content-type"), "application/json");
        }
        // For operations without a bearer the expected header value is the empty string, even
        // though a session is stored and could have been used.
        EXPECT_EQ(recorded.header("authorization"), c.bearer ? "Bearer user-token" : "");

        ASSERT_EQ(sentRequests.size(), 1U);
        EXPECT_EQ(sentRequests[0].label, c.label);
        EXPECT_EQ(sentRequests[0].timeoutProfile, c.timeoutProfile);
        EXPECT_EQ(sentRequests[0].request.timeout, c.timeout);

        // Only the first captured line is examined, and it must be the request line: it opens with
        // the label and closes with whether the call was authenticated. The ASSERT that follows
        // guards first(), which must not be called on an empty list.
        const QStringList lines = logs.messages(u"TypedEngineClient"_s);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().startsWith(u"[http] "_s + c.label + u" url="_s)) << lines.first().toStdString();
        EXPECT_TRUE(lines.first().endsWith(c.bearer ? u"auth=true"_s : u"auth=false"_s)) << lines.first().toStdString();
    }
}

TEST_F(EngineOperations, ListsComeOutOfTheirReplies)
{
    const auto plans = cvl::test::runTask(client->fetchPlans(u"st 1"_s, 100, EnginePlanFilter::past));
    ASSERT_EQ(plans.size(), 1U);
    EXPECT_EQ(plans[0].title, u"Easter"_s);
    // The enum names are not the wire values throughout: past is sent as "past", but the
    // operations table shows upcoming sent as "future".
    EXPECT_EQ(server.requests().back().query.find("filter")->second, "past");

    cvl::LogCapture logs;
    (void)cvl::test::runTask(client->fetchPlans(u"st 1"_s, 5, EnginePlanFilter::all));
    // The log names the query parameters but leaves out their values, and the id is
    // percent-encoded in the URL though not in the label. QString::arg replaces the
    // lowest-numbered marker, so %1 receives the port and the "%20" of the encoded space survives.
    // A second arg() call would take that "%20" for a marker.
    EXPECT_EQ(logs.messages(u"TypedEngineClient"_s).first(),
        u"[http] GET /service_types/st 1/plans url=\"http://127.0.0.1:%1/service_types/st%201/plans?query_names=count,filter\" auth=true"_s
            .arg(server.port()));

    // A missing list key is a decoding failure, not an empty list.
    answer("/service_types", { 200, R"({"types":[]})" });
    EXPECT_THROW(cvl::test::runTask(client->fetchServiceTypes()), cvl::json::DecodingError);
}

TEST_F(EngineOperations, PreflightTokenComesFromTheArgumentOrTheStoredSession)
{
    // The surrounding spaces show that the stored token goes into the body untrimmed.
    access->stored = FakeEngineAccess::session(u" stored-token "_s);
    (void)cvl::test::runTask(client->ctPreflight(u"t1"_s, u"/t.als"_s, std::nullopt, std::nullopt));
    QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(server.requests().back().body)).object();
    EXPECT_EQ(body.value(u"token"_s).toString(), u" stored-token "_s);
    // An absent sandbox token leaves the key out altogether instead of sending null.
    EXPECT_FALSE(body.contains(u"selected_als_sandbox_token"_s));

    // Without a stored session the request is still sent, with no authorization header, and its
    // reply is decoded as usual. Missing credentials are not an error on the client side here.
    access->stored.reset();
    const CTPreflightResponse response
        = cvl::test::runTask(client->ctPreflight(u"t1"_s, u"/t.als"_s, std::nullopt, std::nullopt));
    body = QJsonDocument::fromJson(QByteArray::fromStdString(server.requests().back().body)).object();
    EXPECT_EQ(body.value(u"token"_s).toString(), QString());
    EXPECT_FALSE(server.requests().back().hasHeader("authorization"));
    EXPECT_EQ(response.counts.total, 1);

    (void)cvl::test::runTask(client->analyzeAttachedALS(u"/a.als"_s, std::nullopt));
    body = QJsonDocument::fromJson(QByteArray::fromStdString(server.requests().back().body)).object();
    // Compares the complete key list, so any unexpected extra key would fail, unlike the presence
    // check in the operations table.
    EXPECT_EQ(body.keys(), QStringList { u"als_path"_s });
}

TEST_F(EngineOperations, EnvelopesComeBackWhateverTheStatus)
{
    // A 422 whose body is a proper envelope is returned as a value with ok set to false; it does
    // not throw. Callers have to look at ok and error, not just catch exceptions.
    answer("/playback/readiness", { 422, R"({"ok":false,"error":{"code":"STEMS_MISSING","message":"No stems"}})" });
    const auto readiness = cvl::test::runTask(client->checkPlaybackReadiness(PlaybackReadinessRequest {}));
    EXPECT_FALSE(readiness.ok);
    ASSERT_TRUE(readiness.error.has_value());
    EXPECT_EQ(readiness.error->code, u"STEMS_MISSING"_s);

    // Plain text cannot be read as an envelope, so the same operation now throws, and the message
    // joins the operation's label and the raw body.
    answer("/playback/readiness", { 500, "engine exploded", "text/plain" });
    try {
        (void)cvl::test::runTask(client->checkPlaybackReadiness(PlaybackReadinessRequest {}));
        // FAIL() records the failure and returns from the test without throwing, so the handler
        // below does not swallow it.
        FAIL() << "expected unexpectedStatus";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.kind(), ClientError::Kind::unexpectedStatus);
        EXPECT_EQ(error.message(), u"POST /playback/readiness: engine exploded"_s);
    }

    answer("/playback/sessions/s 1/pause",
        { 404, R"({"ok":false,"error":{"code":"SESSION_NOT_FOUND","message":"gone"}})" });
    const auto paused = cvl::test::runTask(client->pause(u"s 1"_s));
    EXPECT_FALSE(paused.ok);
    EXPECT_EQ(paused.error->code, u"SESSION_NOT_FOUND"_s);

    // With an empty body nothing follows the colon and space, and the label in the message keeps
    // the placeholder instead of the session id.
    answer("/playback/sessions/s 1", { 500, "" });
    try {
        (void)cvl::test::runTask(client->closePlaybackSession(u"s 1"_s));
        FAIL() << "expected unexpectedStatus";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.kind(), ClientError::Kind::unexpectedStatus);
        EXPECT_EQ(error.statusCode(), 500);
        EXPECT_EQ(error.message(), u"DELETE /playback/sessions/{session_id}: "_s);
    }

    // A success body that is not the envelope is the decoder's error.
    answer("/playback/sessions/s 1/status", { 200, R"({"data":{}})" });
    EXPECT_THROW(cvl::test::runTask(client->fetchPlaybackSessionStatus(u"s 1"_s)), cvl::json::DecodingError);
}

TEST_F(EngineOperations, StatusNeverRefreshesAndUnencodableBodiesNeverLeave)
{
    answer("/status", { 401, R"({"code":"invalid_token","message":"who are you"})" });
    // A refreshed session is made available so that an attempted refresh would have something to
    // return. The zero count below then shows that the status call did not ask for one after the
    // 401.
    access->refreshed = FakeEngineAccess::session(u"new"_s);
    try {
        (void)cvl::test::runTask(client->fetchStatus());
        FAIL() << "expected authenticationRequired";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.kind(), ClientError::Kind::authenticationRequired);
    }
    EXPECT_EQ(access->refreshCount, 0);

    // Taken after the status call, so the final comparison covers just the two calls whose bodies
    // cannot be encoded.
    const size_t before = server.requests().size();
    PlaybackSessionCreateRequest create;
    // JSON has no notation for NaN or infinity, so encoding has to fail rather than write a
    // substitute value.
    create.masterGainDb = std::numeric_limits<double>::quiet_NaN();
    cvl::LogCapture logs;
    EXPECT_THROW(cvl::test::runTask(client->createPlaybackSession(create)), cvl::json::EncodingError);
    EngineManualGenerationRequest manual = manualRequest();
    ManualSongPayload song;
    song.bpm = std::numeric_limits<double>::infinity();
    // push_back copies the song, so its bpm has to be set first. This puts the bad number inside
    // an element of the list, where the encoder must find it as well.
    manual.songs.push_back(song);
    EXPECT_THROW(cvl::test::runTask(client->generateManual(manual)), cvl::json::EncodingError);
    EXPECT_EQ(server.requests().size(), before);
    // No log line either: the body is encoded before the request is logged, so a request that
    // never leaves does not appear in the log.
    EXPECT_TRUE(logs.messages(u"TypedEngineClient"_s).isEmpty());
}
