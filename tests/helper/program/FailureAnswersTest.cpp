// Every way the engine program answers a failure, as the app reads it off the wire: the status and
// the body byte for byte, on each route, and the data of a job's failure event. The app decodes each
// route's failure in the form it has always had ({"code","error"} for the interface's own refusals,
// {"code","message"} for a request the engine cannot build, the protocol's structured error record for
// Planning Center, the playback envelope for the playback routes), so none of it may move.

#include "EngineProgramLaunch.h"
#include "common/LoopbackHttpServer.h"
#include "common/LoopbackPort.h"

#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "signin-standin/service/SigninStandin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>

#include <string>

using namespace Qt::StringLiterals;

namespace {

// Planning Center as the engine meets it failing: the service types refused (401), a service type
// this account may not read (403), one rate-limited beyond any wait (429), one whose server fails
// (500), and a plan without songs.
void planningCenterRoutes(httplib::Server& server)
{
    server.Get(R"(/services/v2/(.*))", [](const httplib::Request& request, httplib::Response& response) {
        const std::string path = request.matches[1];
        const auto has = [&path](const char* part) { return path.find(part) != std::string::npos; };
        if (has("service_types/denied/")) {
            response.status = 403;
        } else if (has("service_types/busy/")) {
            response.status = 429;
            response.set_header("Retry-After", "86400");
        } else if (has("service_types/broken/")) {
            response.status = 500;
        } else if (has("service_types/empty/")) {
            response.set_content(R"({"data":[],"included":[],"meta":{}})", "application/vnd.api+json");
        } else {
            response.status = 401;
        }
    });
}

class FailureAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid() && folder.isValid());
        signIn.registerRoutes(signInServer.server());
        signInServer.start();
        planningCenterRoutes(planningCenter.server());
        planningCenter.start();
        port = cvl::test::unusedLoopbackPort();
        pid = cvl::test::spawnEngine(port, state.path(),
            { { "CORVALUNE_SUPABASE_URL", "http://127.0.0.1:" + std::to_string(signInServer.port()) },
                { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey },
                { "CORVALUNE_PLANNING_CENTER_API_BASE", "http://127.0.0.1:" + std::to_string(planningCenter.port()) },
                { "PCO_APP_ID", "app-id" }, { "PCO_SECRET", "app-secret" } });
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(cvl::test::awaitEngineStatus(port));
        httplib::Client client("127.0.0.1", signInServer.port());
        const auto answer = client.Post("/auth/v1/token?grant_type=password",
            { { "apikey", cvl::standin::SigninStandinOptions {}.apiKey } },
            R"({"email":"demo@corvalune.test","password":"corvalune-demo"})", "application/json");
        ASSERT_TRUE(answer && answer->status == 200);
        token = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
                    .object()
                    .value(u"access_token"_s)
                    .toString()
                    .toStdString();
    }

    void TearDown() override
    {
        cvl::test::endEngine(pid);
        signIn.shutdown();
    }

    httplib::Result ask(const std::string& method, const std::string& path, const std::string& body, bool bearer)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(20);
        httplib::Headers headers;
        if (bearer) {
            headers.emplace("Authorization", "Bearer " + token);
        }
        if (method == "GET") {
            return client.Get(path, headers);
        }
        if (method == "DELETE") {
            return client.Delete(path, headers);
        }
        return client.Post(path, headers, body, "application/json");
    }

    // A hand-entered set list of one song, whose stems are looked for in `stemsDir`.
    std::string manual(const QString& name, const QString& outputDir, const QString& stemsDir, bool allowPartial,
        const QString& idempotencyKey = {})
    {
        EngineManualGenerationRequest request;
        request.token = QString::fromStdString(token);
        request.projectName = name;
        request.outputDir = outputDir;
        request.stemsDir = stemsDir;
        request.targetAbletonVersion = u"live_12"_s;
        ManualSongPayload song;
        song.title = u"Way Maker"_s;
        song.bpm = 68;
        request.songs.push_back(song);
        if (allowPartial) {
            request.allowPartialStems = true;
        }
        if (!idempotencyKey.isEmpty()) {
            request.idempotencyKey = idempotencyKey;
        }
        return QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact).toStdString();
    }

    // A service plan's set, its songs from Planning Center.
    std::string plan(const QString& serviceType, const QString& outputPath)
    {
        EngineGenerationRequest request;
        request.token = QString::fromStdString(token);
        request.serviceTypeID = serviceType;
        request.planID = u"1"_s;
        request.outputPath = outputPath;
        return QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact).toStdString();
    }

    std::string path(const char* name) const
    {
        return QDir(folder.path()).filePath(QString::fromUtf8(name)).toStdString();
    }

    // A playback check of `stems`, as the app asks for one.
    static std::string readiness(const std::string& stems, const std::string& more = {})
    {
        return R"({"stems_path":")" + stems + R"(","auto_create_manifest":true,"routing_mode":"stereo",)"
            + R"("run_headroom_sweep":false,"probe_window_ms":1000,"probe_interval_seconds":30,)"
            + R"("probe_section_starts":true,"fail_on_clipping":false,"allow_path_output":false,)" + more
            + R"("view_model":true})";
    }

    // A preview session of `stems`, as the app asks for one.
    static std::string session(const std::string& stems)
    {
        return R"({"stems_path":")" + stems + R"(","auto_create_manifest":true,"routing_mode":"stereo",)"
            + R"("driver":"fake","master_gain_db":-30,"allow_path_output":false})";
    }

    // `text` with this test's folder named "<folder>".
    std::string placed(const std::string& text) const
    {
        return QString::fromStdString(text).replace(folder.path(), u"<folder>"_s).toStdString();
    }

    QTemporaryDir state;
    QTemporaryDir folder;
    cvl::standin::SigninStandin signIn;
    cvl::test::LoopbackHttpServer signInServer;
    cvl::test::LoopbackHttpServer planningCenter;
    quint16 port = 0;
    pid_t pid = -1;
    std::string token;
};

// The structured error record stamps the moment it was made.
std::string withoutTimestamp(const std::string& body)
{
    static const QRegularExpression stamp(uR"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z")"_s);
    return QString::fromStdString(body).replace(stamp, u"\"timestamp\":\"<time>\""_s).toStdString();
}

TEST_F(FailureAnswers, EveryRouteAnswersItsFailuresAsItAlwaysHas)
{
    const std::string empty = path("empty");
    const std::string notASet = path("not-a-set.als");
    const std::string missing = path("missing");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(empty)));
    QFile garbage(QString::fromStdString(notASet));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a Live set at all");
    garbage.close();

    const std::string reused = manual(u"Kept"_s, QString::fromStdString(empty), {}, true, u"key-1"_s);
    ASSERT_TRUE(ask("POST", "/generate", reused, true));

    const struct {
        const char* name;
        const char* method;
        std::string path;
        std::string body;
        bool bearer;
        int status;
        std::string answer;
    } cases[] = {
        // The interface's own refusals.
        { "no bearer", "GET", "/service_types", "", false, 401,
            R"({"code":"missing_token","error":"Missing bearer token."})" },
        { "job not found to cancel", "POST", "/cancel", R"({"job_id":"nobody"})", true, 404,
            R"({"code":"job_not_found","error":"No job with that identifier."})" },
        { "job not found to follow", "GET", "/events/nobody", "", true, 404,
            R"({"code":"job_not_found","error":"No job with that identifier."})" },
        { "idempotency key reused", "POST", "/generate",
            manual(u"Another"_s, QString::fromStdString(empty), {}, true, u"key-1"_s), true, 409,
            R"({"code":"idempotency_key_reused","error":"This idempotency key was already used for another generation request."})" },
        { "preflight body not an object", "POST", "/ct/preflight", "[]", true, 400,
            R"({"code":"invalid_request","error":"The request body is not a JSON object."})" },
        { "preflight without token", "POST", "/ct/preflight", R"({"als_path":"/x.als"})", true, 401,
            R"({"code":"ct_preflight_auth_required","error":"Sign in to check a custom template."})" },
        { "preflight set missing", "POST", "/ct/preflight", R"({"token":"t","als_path":")" + missing + R"("})", true,
            404, R"({"code":"ct_preflight_als_not_found","error":"The template's Live set was not found."})" },
        { "preflight not a set", "POST", "/ct/preflight", R"({"token":"t","als_path":")" + notASet + R"("})", true, 422,
            R"({"code":"ct_preflight_not_a_live_set","error":"The file is not a Live set."})" },
        { "attached set missing", "POST", "/attached_als/analyze", R"({"als_path":")" + missing + R"("})", true, 404,
            R"({"code":"attached_als_not_found","error":"The Live set was not found."})" },
        // A generation the engine cannot build.
        { "generate body not an object", "POST", "/generate", "[1]", true, 400,
            R"({"code":"invalid_request","message":"The request body is not a JSON object."})" },
        { "generate unreadable", "POST", "/generate", R"({"songs":"none"})", true, 400,
            R"({"code":"invalid_request","message":"The request could not be read: No value associated with key \"token\"."})" },
        { "output folder relative", "POST", "/generate", manual(u"Set"_s, u"relative/out"_s, {}, true), true, 422,
            R"({"code":"output_folder_invalid","message":"The output folder must be an absolute path."})" },
        { "songs without stems", "POST", "/generate",
            manual(u"Set"_s, QString::fromStdString(empty), QString::fromStdString(empty), false), true, 422,
            R"({"code":"partial_stems_confirmation_required","details":{"skipped_song_1":"Way Maker"},"message":"Some songs have no stems.\n\nNo stems were found for 1 of 1 songs. Continue without them?"})" },
        { "plan refused by Planning Center", "POST", "/generate", plan(u"st"_s, QString::fromStdString(empty)), true,
            401,
            R"({"code":"pco_credentials_rejected","details":{"pco_status":"401"},"message":"Planning Center credentials were rejected. Check the application ID and secret in Settings."})" },
        // A plan rate-limited beyond any wait: its status and wait reach the app, so it can say when
        // to try again.
        { "plan rate-limited by Planning Center", "POST", "/generate", plan(u"busy"_s, QString::fromStdString(empty)),
            true, 503,
            R"({"code":"pco_request_failed","details":{"pco_status":"429","retry_after_seconds":"86400"},"message":"Planning Center is limiting requests right now. Try again in a minute."})" },
        { "plan without songs", "POST", "/generate", plan(u"empty"_s, QString::fromStdString(empty)), true, 422,
            R"({"code":"plan_has_no_songs","message":"This plan has no songs to build."})" },
        // Planning Center's failures, as the protocol's structured error record.
        { "service types refused", "GET", "/service_types", "", true, 401,
            R"({"code":"pco_credentials_rejected","details":{"pco_status":"401","raw_error_code":"pco_credentials_rejected"},"message":"Planning Center credentials were rejected. Check the application ID and secret in Settings.","timestamp":"<time>"})" },
        { "filter unknown", "GET", "/service_types/st/plans?filter=soon", "", true, 400,
            R"({"code":"invalid_filter","details":{"raw_error_code":"invalid_filter"},"message":"The filter must be future, past or all.","timestamp":"<time>"})" },
        { "plans denied", "GET", "/service_types/denied/plans", "", true, 403,
            R"({"code":"pco_access_denied","details":{"pco_status":"403","raw_error_code":"pco_access_denied"},"message":"Planning Center credentials were rejected: this account has no Services access.","timestamp":"<time>"})" },
        { "plans rate-limited", "GET", "/service_types/busy/plans", "", true, 503,
            R"({"code":"pco_request_failed","details":{"pco_status":"429","raw_error_code":"pco_request_failed","retry_after_seconds":"86400"},"message":"Planning Center is limiting requests right now. Try again in a minute.","timestamp":"<time>"})" },
        { "songs of a failing server", "GET", "/service_types/broken/plans/1/songs", "", true, 502,
            R"({"code":"pco_request_failed","details":{"pco_status":"500","raw_error_code":"pco_request_failed"},"message":"Planning Center could not answer the request (HTTP 500).","timestamp":"<time>"})" },
        // The playback routes' envelope.
        { "readiness unreadable", "POST", "/playback/readiness", "[]", false, 400,
            R"({"error":{"code":"INVALID_REQUEST","details":{},"message":"The playback readiness request could not be read."},"ok":false})" },
        { "readiness without folder", "POST", "/playback/readiness", readiness(" "), false, 400,
            R"({"error":{"code":"INVALID_REQUEST","details":{},"message":"Choose the stems folder to check."},"ok":false})" },
        { "readiness of a manifest", "POST", "/playback/readiness",
            readiness(empty, R"("auto_create_manifest":false,"manifest_path":"/m.json",)"), false, 422,
            R"({"error":{"code":"MANIFEST_NOT_SUPPORTED","details":{},"message":"A playback manifest file cannot be checked yet: turn off Advanced import mode to check the stems folder itself."},"ok":false})" },
        { "readiness folder missing", "POST", "/playback/readiness", readiness(missing), false, 404,
            R"({"error":{"code":"STEMS_FOLDER_NOT_FOUND","details":{},"message":"The stems folder was not found, or it cannot be read."},"ok":false})" },
        { "session unreadable", "POST", "/playback/sessions", "[]", false, 400,
            R"({"error":{"code":"INVALID_REQUEST","details":{},"message":"The playback session request could not be read."},"ok":false})" },
        { "session without folder", "POST", "/playback/sessions", session(" "), false, 400,
            R"({"error":{"code":"INVALID_REQUEST","details":{},"message":"Choose a stems folder to preview."},"ok":false})" },
        { "session folder missing", "POST", "/playback/sessions", session(missing), false, 404,
            R"({"error":{"code":"STEMS_FOLDER_NOT_FOUND","details":{},"message":"The stems folder was not found, or it cannot be read."},"ok":false})" },
        { "session of a folder without audio", "POST", "/playback/sessions", session(empty), false, 422,
            R"({"error":{"code":"PLAYBACK_NO_AUDIO","details":{},"message":"This folder holds no audio files to preview."},"ok":false})" },
        { "session command of none", "POST", "/playback/sessions/ps-9/play", "", false, 404,
            R"({"error":{"code":"SESSION_NOT_FOUND","details":{},"message":"No playback session with that identifier."},"ok":false})" },
        { "session status of none", "GET", "/playback/sessions/ps-9/status", "", false, 404,
            R"({"error":{"code":"SESSION_NOT_FOUND","details":{},"message":"No playback session with that identifier."},"ok":false})" },
        { "session close of none", "DELETE", "/playback/sessions/ps-9", "", false, 404,
            R"({"error":{"code":"SESSION_NOT_FOUND","details":{},"message":"No playback session with that identifier."},"ok":false})" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto answer = ask(entry.method, entry.path, entry.body, entry.bearer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, entry.status);
        EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(placed(withoutTimestamp(answer->body)), entry.answer);
    }
}

// The listener's refusals, before a route is reached, are written as the interface's own.
TEST_F(FailureAnswers, TheListenerRefusesInTheInterfacesForm)
{
    httplib::Client client("127.0.0.1", port);
    const auto tooLarge = client.Post(
        "/cancel", { { "Authorization", "Bearer " + token } }, std::string(70 * 1024, ' '), "application/json");
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);
    EXPECT_EQ(tooLarge->body,
        R"({"code":"request_body_too_large","error":"The request's body is larger than this route takes."})");
    const auto headTooLarge = client.Get("/status", { { "X-Filler", std::string(20 * 1024, 'x') } });
    ASSERT_TRUE(headTooLarge);
    EXPECT_EQ(headTooLarge->status, 431);
    EXPECT_EQ(headTooLarge->body,
        R"({"code":"request_head_too_large","error":"The request's head is larger than the engine reads."})");
}

// A build that fails tells it on its event stream: the failure's code, its details and the exit code
// in the event's data, its message as the event's.
TEST_F(FailureAnswers, AFailedBuildsEventCarriesItsCodeDetailsAndMessage)
{
    const QString output = QString::fromStdString(path("out"));
    ASSERT_TRUE(QDir().mkpath(output + u"/Kept Project"_s));
    QFile existing(output + u"/Kept Project/Kept.als"_s);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    const auto accepted = ask("POST", "/generate", manual(u"Kept"_s, output, {}, true), true);
    ASSERT_TRUE(accepted && accepted->status == 202) << (accepted ? accepted->body : std::string());
    const QString job
        = QJsonDocument::fromJson(QByteArray::fromStdString(accepted->body)).object().value(u"job_id"_s).toString();
    const auto stream = ask("GET", "/events/" + job.toStdString(), "", true);
    ASSERT_TRUE(stream);
    QJsonObject failed;
    for (const QString& frame : QString::fromStdString(stream->body).split(u"\n\n"_s, Qt::SkipEmptyParts)) {
        if (frame.startsWith(u"event: job.failed\n"_s)) {
            failed = QJsonDocument::fromJson(frame.section(u"data: "_s, 1).toUtf8()).object();
        }
    }
    ASSERT_FALSE(failed.isEmpty()) << stream->body;
    EXPECT_EQ(failed.value(u"message"_s).toString().toStdString(),
        "A project named \u201cKept\u201d is already in the output folder. It was left as it is.");
    EXPECT_EQ(placed(QJsonDocument(failed.value(u"data"_s).toObject()).toJson(QJsonDocument::Compact).toStdString()),
        R"({"code":"project_exists","details":{"output_path":"<folder>/out","project_folder":"<folder>/out/Kept Project"},"exit_code":1,"stage":"failed"})");
}

} // namespace
