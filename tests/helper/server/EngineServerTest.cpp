// The engine's HTTP interface served in-process, as the app reaches it: bearers checked with the
// sign-in service, a generation that builds a real set and reports each step on its event stream and
// standard output in the protocol's records, repeated submissions, and the refusals the app answers.

#include "common/LoopbackHttpServer.h"
#include "helper/common/StemFixtures.h"

#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"
#include "helper/server/EngineServer.h"

#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/EngineStreamEventEnvelope.h"
#include "protocol/templates/CTPreflightResponse.h"
#include "signin-standin/service/SigninStandin.h"
#include "support/json/JsonDecoder.h"

#include "common/Latch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <future>
#include <chrono>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeWav;

namespace {

struct Event {
    std::string name;
    QJsonObject data;
};

class EngineServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stems.isValid() && output.isValid());
        signIn.registerRoutes(signInServer.server());
        signInServer.start();
        token = signInToken();
        ASSERT_FALSE(token.empty());
        startEngine({ { "CORVALUNE_SUPABASE_URL", "http://127.0.0.1:" + std::to_string(signInServer.port()) },
            { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey } });
    }

    void startEngine(std::map<std::string, std::string> environment)
    {
        engine = std::make_unique<cvl::test::LoopbackHttpServer>();
        auto context = std::make_shared<EngineServerContext>();
        context->environment = std::move(environment);
        context->clock = [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(clockAhead.load()); };
        context->writeStdoutLine = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            stdoutLines.push_back(line);
        };
        context->seams = seams;
        context->planningCenter = planningCenter;
        control = registerEngineRoutes(engine->server(), context);
        engine->start();
    }

    void TearDown() override
    {
        if (control.stopJobs) {
            control.stopJobs();
        }
        engine.reset();
        signIn.shutdown();
    }

    std::string signInToken()
    {
        httplib::Client client("127.0.0.1", signInServer.port());
        const auto answer = client.Post("/auth/v1/token?grant_type=password",
            { { "apikey", cvl::standin::SigninStandinOptions {}.apiKey } },
            R"({"email":"demo@corvalune.test","password":"corvalune-demo"})", "application/json");
        if (!answer || answer->status != 200) {
            return {};
        }
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
            .object()
            .value(u"access_token"_s)
            .toString()
            .toStdString();
    }

    httplib::Result post(const std::string& path, const QJsonObject& body, const std::string& bearer)
    {
        httplib::Client client("127.0.0.1", engine->port());
        httplib::Headers headers;
        if (!bearer.empty()) {
            headers.emplace("Authorization", "Bearer " + bearer);
        }
        return client.Post(path, headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
            "application/json");
    }

    // The job's event stream, read to its end as the app's event stream reader reads it.
    std::vector<Event> follow(const QString& jobID)
    {
        httplib::Client client("127.0.0.1", engine->port());
        client.set_read_timeout(20);
        std::string text;
        client.Get((u"/events/"_s + jobID).toStdString(), { { "Authorization", "Bearer " + token } },
            [&text](const char* data, size_t length) {
                text.append(data, length);
                return true;
            });
        std::vector<Event> events;
        for (const QString& frame : QString::fromStdString(text).split(u"\n\n"_s, Qt::SkipEmptyParts)) {
            Event event;
            for (const QString& line : frame.split(u'\n')) {
                if (line.startsWith(u"event: "_s)) {
                    event.name = line.mid(7).toStdString();
                } else if (line.startsWith(u"data: "_s)) {
                    event.data = QJsonDocument::fromJson(line.mid(6).toUtf8()).object();
                }
            }
            if (!event.name.empty()) {
                events.push_back(std::move(event));
            }
        }
        return events;
    }

    QJsonObject manual(QString name, std::vector<std::pair<QString, QStringList>> songs)
    {
        EngineManualGenerationRequest request;
        request.token = QString::fromStdString(token);
        request.projectName = std::move(name);
        request.outputDir = output.path();
        request.stemsDir = stems.path();
        request.targetAbletonVersion = u"live_12"_s;
        for (auto& [title, files] : songs) {
            ManualSongPayload song;
            song.title = title;
            song.bpm = 72;
            song.timeSignature = u"4/4"_s;
            for (const QString& file : files) {
                writeWav(QDir(stems.path()).filePath(title + u"/"_s + file), 20);
            }
            request.songs.push_back(song);
        }
        return request.toJson();
    }

    QTemporaryDir stems;
    QTemporaryDir output;
    cvl::standin::SigninStandin signIn;
    cvl::test::LoopbackHttpServer signInServer;
    std::unique_ptr<cvl::test::LoopbackHttpServer> engine;
    EngineServerControl control;
    EngineServerContext::Seams seams;
    PlanningCenterAccess planningCenter;
    std::string token;
    std::mutex mutex;
    std::vector<std::string> stdoutLines;
    // How far the engine's clock is ahead of the steady clock, in seconds.
    std::atomic<long long> clockAhead { 0 };
};

TEST_F(EngineServer, AGenerationBuildsTheSetAndReportsEachStepInTheProtocolsRecords)
{
    const auto accepted = post("/generate",
        manual(u"Sunday"_s, { { u"Way Maker"_s, { u"Drums.wav"_s, u"Bass.wav"_s } }, { u"Oceans"_s, { u"Click.wav"_s } } }),
        token);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->status, 202) << accepted->body;
    const QString jobID = QJsonDocument::fromJson(QByteArray::fromStdString(accepted->body)).object().value(u"job_id"_s).toString();

    const std::vector<Event> events = follow(jobID);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().name, "job.started");
    EXPECT_EQ(events.back().name, "job.completed");
    qint64 sequence = 0;
    for (const Event& event : events) {
        // Each event reads as the app's record, in order.
        const auto envelope = cvl::json::decode<EngineStreamEventEnvelope>(QJsonValue(event.data));
        EXPECT_EQ(envelope.jobID, jobID);
        EXPECT_EQ(envelope.type.toStdString(), event.name);
        ASSERT_TRUE(envelope.sequence.has_value());
        EXPECT_GT(*envelope.sequence, sequence);
        sequence = *envelope.sequence;
    }
    const auto completed = cvl::json::decode<EngineStreamEventEnvelope>(QJsonValue(events.back().data));
    ASSERT_TRUE(completed.data.result.has_value());
    const EngineBuildResult& result = *completed.data.result;
    EXPECT_EQ(result.tracksWired(), 3);
    EXPECT_EQ(result.stemsSummary().at(u"songs_matched"_s).intValue(), 2);
    EXPECT_EQ(result.targetAbletonVersion, u"live_12"_s);
    ASSERT_TRUE(result.outputALS.has_value());
    const LiveSetReading set = LiveSetReader::readFile(*result.outputALS);
    EXPECT_EQ(set.tracks.size(), 3u);

    // Every event went to standard output as well, before the stream could hand it out.
    std::lock_guard lock(mutex);
    const auto printed = std::count_if(stdoutLines.begin(), stdoutLines.end(),
        [](const std::string& line) { return line.rfind("__CVL_EVENT__", 0) == 0; });
    EXPECT_EQ(printed, static_cast<long>(events.size()));
}

TEST_F(EngineServer, ARepeatedSubmissionGetsTheFirstJob)
{
    QJsonObject body = manual(u"Sunday"_s, { { u"Way Maker"_s, { u"Drums.wav"_s } } });
    body.insert(u"idempotency_key"_s, u"F2C1E0A4-0000-4000-8000-000000000001"_s);
    const auto first = post("/generate", body, token);
    const auto again = post("/generate", body, token);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(again->body)).object().value(u"job_id"_s),
        QJsonDocument::fromJson(QByteArray::fromStdString(first->body)).object().value(u"job_id"_s));
    follow(QJsonDocument::fromJson(QByteArray::fromStdString(first->body)).object().value(u"job_id"_s).toString());
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { u"Sunday Project"_s });
}

// The same idempotency key on another request got the first job back as if it were the second's. A
// replay carrying fresh credentials (the bearer copy, folder grants) is the same request.
TEST_F(EngineServer, AnIdempotencyKeyReusedForAnotherRequestIsAConflict)
{
    QJsonObject body = manual(u"Sunday"_s, { { u"Way Maker"_s, { u"Drums.wav"_s } } });
    body.insert(u"idempotency_key"_s, u"F2C1E0A4-0000-4000-8000-000000000002"_s);
    const auto first = post("/generate", body, token);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 202);
    const QString jobID
        = QJsonDocument::fromJson(QByteArray::fromStdString(first->body)).object().value(u"job_id"_s).toString();

    QJsonObject other = body;
    other.insert(u"project_name"_s, u"Evening"_s);
    const auto conflict = post("/generate", other, token);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->status, 409);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(conflict->body)).object().value(u"code"_s).toString(),
        u"idempotency_key_reused"_s);

    QJsonObject replay = body;
    replay.insert(u"token"_s, u"a-refreshed-copy"_s);
    replay.insert(u"output_dir_sandbox_token"_s, u"a-fresh-grant"_s);
    const auto again = post("/generate", replay, token);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 202);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(again->body)).object().value(u"job_id"_s).toString(), jobID);
    follow(jobID);
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { u"Sunday Project"_s });
}

// A bearer the sign-in service stopped accepting (signed out, revoked) passed for as long as the
// engine ran: an accepted one is believed for a bounded while only, then asked about again. While
// the service cannot be reached it still passes (a build in a venue without internet), a bearer
// never accepted does not.
TEST_F(EngineServer, ABearerTheSignInServiceNoLongerAcceptsStopsPassing)
{
    const auto cancel = [this](const std::string& bearer) {
        return post("/cancel", { { u"job_id"_s, u"job-none"_s } }, bearer);
    };
    auto answer = cancel(token);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    signIn.expireAccessTokens();
    answer = cancel(token);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404) << "within its life an accepted bearer is not asked about again";

    clockAhead = std::chrono::duration_cast<std::chrono::seconds>(acceptedBearerLife).count() + 1;
    signIn.setScenarios({ .html502 = true });
    answer = cancel(token);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404) << "a service that cannot answer refused nothing";
    answer = cancel("never-accepted");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);

    signIn.setScenarios({});
    for (int again = 0; again < 2; ++again) {
        answer = cancel(token);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401);
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object().value(u"code"_s).toString(),
            u"invalid_token"_s);
    }
}

TEST_F(EngineServer, SongsWithoutStemsAreAskedAboutBeforeAnythingIsBuilt)
{
    QJsonObject body = manual(u"Sunday"_s, { { u"Way Maker"_s, { u"Drums.wav"_s } }, { u"Cornerstone"_s, {} } });
    const auto asked = post("/generate", body, token);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 422);
    const QJsonObject refusal = QJsonDocument::fromJson(QByteArray::fromStdString(asked->body)).object();
    EXPECT_EQ(refusal.value(u"code"_s).toString(), u"partial_stems_confirmation_required"_s);
    EXPECT_EQ(refusal.value(u"details"_s).toObject().value(u"skipped_song_1"_s).toString(), u"Cornerstone"_s);
    EXPECT_TRUE(QDir(output.path()).isEmpty());

    body.insert(u"allow_partial_stems"_s, true);
    const auto allowed = post("/generate", body, token);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 202);
}

TEST_F(EngineServer, OnlyABearerTheSignInServiceAcceptsIsServed)
{
    const QJsonObject body = manual(u"Sunday"_s, { { u"Way Maker"_s, { u"Drums.wav"_s } } });
    struct Case {
        const char* name;
        std::string bearer;
        std::string code;
    };
    for (const Case& c : { Case { "none", "", "missing_token" }, Case { "made up", "not-a-token", "invalid_token" } }) {
        const auto answer = post("/generate", body, c.bearer);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, 401) << c.name;
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object().value(u"code"_s).toString().toStdString(),
            c.code)
            << c.name;
    }
    // An engine that has no sign-in service to ask serves nobody.
    control.stopJobs();
    startEngine({});
    const auto answer = post("/generate", body, token);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

TEST_F(EngineServer, TemplatePreflightAndSongSetAnalysisReadTheFileTheyAreGiven)
{
    LiveSetDocument document;
    document.tracks = { { u"Click"_s, 1, {} }, { u"FX"_s, 2, {} } };
    const QString template_ = QDir(stems.path()).filePath(u"Template.als"_s);
    LiveSetWriter::writeFile(document, template_);
    const QString notes = QDir(stems.path()).filePath(u"Notes.als"_s);
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a set");
    file.close();
    const auto preflight = [this](const QString& als) {
        return post("/ct/preflight",
            { { u"token"_s, QString::fromStdString(token) }, { u"template_id"_s, u"Template"_s }, { u"als_path"_s, als } },
            token);
    };

    const auto answer = preflight(template_);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const auto response = cvl::json::decode<CTPreflightResponse>(QByteArray::fromStdString(answer->body));
    EXPECT_EQ(response.templateID, u"Template"_s);
    ASSERT_EQ(response.questions.size(), 1U);
    EXPECT_EQ(response.questions.front().trackName, u"FX"_s);
    EXPECT_EQ(response.counts, (CTPreflightCounts { 1, 1, 2 }));

    struct Refusal {
        QString als;
        int status;
        QString code;
    };
    for (const Refusal& refusal : { Refusal { notes, 422, u"ct_preflight_not_a_live_set"_s },
             Refusal { QDir(stems.path()).filePath(u"Gone.als"_s), 404, u"ct_preflight_als_not_found"_s } }) {
        const auto refused = preflight(refusal.als);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, refusal.status);
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(refused->body)).object().value(u"code"_s).toString(),
            refusal.code);
    }

    // A song's set that is no set is an analysis that says so, not a failed request.
    const auto analysis = post("/attached_als/analyze", { { u"als_path"_s, notes } }, token);
    ASSERT_TRUE(analysis);
    ASSERT_EQ(analysis->status, 200);
    const QJsonObject analysed = QJsonDocument::fromJson(QByteArray::fromStdString(analysis->body)).object();
    EXPECT_FALSE(analysed.value(u"ok"_s).toBool(true));
    EXPECT_EQ(analysed.value(u"unsupported_reasons"_s).toArray().first().toString(), u"The file is not an Ableton Live set."_s);
}

// Every route that reads a user's file answers a hostile one with an error for that file, and the
// engine goes on answering: a set nested deeper than any Live writes (a few hundred bytes), an M4A
// of 100,000 nested atoms, an AIFF claiming a 37 MHz rate and a WAV of countless empty chunks,
// through the template preflight, the song-set analysis, the readiness check and a build.
TEST_F(EngineServer, HostileFilesCostAnErrorForTheFileNeverTheEngine)
{
    const QString deepSet = QDir(stems.path()).filePath(u"Deep.als"_s);
    {
        QFile file(deepSet);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(liveSetGzip("<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12049\"><LiveSet>"
            + QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000) + "</LiveSet></Ableton>"));
    }
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto bigEndian32 = [](quint32 value) {
        const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
        return QByteArray(bytes, 4);
    };
    QByteArray atoms = bigEndian32(16) + "ftypM4A " + QByteArray(4, '\0');
    for (int level = 0; level < 100000; ++level) {
        atoms += bigEndian32(quint32(8 * (100000 - level))) + "moov";
    }
    const QByteArray comm = QByteArray::fromHex("00020000000a0010") + QByteArray::fromHex("40188d24d00000000000");
    QByteArray aiff = "FORMxxxxAIFFCOMM" + bigEndian32(18) + comm + "SSND" + bigEndian32(48) + QByteArray(48, '\0');
    aiff.replace(4, 4, bigEndian32(quint32(aiff.size() - 8)));
    QByteArray wav = "RIFFxxxxWAVE" + QByteArray("junk\0\0\0\0", 8).repeated(50000);
    wav.replace(4, 4, QByteArray::fromHex("00000000"));
    const QString song = QDir(stems.path()).filePath(u"Way Maker"_s);
    writeFile(QDir(song).filePath(u"Keys.m4a"_s), atoms);
    writeFile(QDir(song).filePath(u"Pad.aif"_s), aiff);
    writeFile(QDir(song).filePath(u"Strings.wav"_s), wav);

    // Served in this process: an engine that died would have taken the test with it; one that
    // starved would leave a request unanswered.
    const auto alive = [this] {
        httplib::Client client("127.0.0.1", engine->port());
        const auto answer = client.Post("/cancel", { { "Authorization", "Bearer " + token } }, "{}", "application/json");
        return answer && answer->status != 0;
    };

    const auto preflight = post("/ct/preflight",
        { { u"token"_s, QString::fromStdString(token) }, { u"template_id"_s, u"Deep"_s }, { u"als_path"_s, deepSet } },
        token);
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 422);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(preflight->body)).object().value(u"code"_s).toString(),
        u"ct_preflight_als_unreadable"_s);
    ASSERT_TRUE(alive());

    const auto analysis = post("/attached_als/analyze", { { u"als_path"_s, deepSet } }, token);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->status, 200);
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(analysis->body)).object().value(u"ok"_s).toBool(true));
    ASSERT_TRUE(alive());

    const auto readiness = post("/playback/readiness",
        { { u"stems_path"_s, song }, { u"auto_create_manifest"_s, true }, { u"routing_mode"_s, u"stereo"_s },
            { u"run_headroom_sweep"_s, true }, { u"probe_window_ms"_s, 1000 }, { u"probe_interval_seconds"_s, 30 },
            { u"probe_section_starts"_s, true }, { u"fail_on_clipping"_s, false }, { u"allow_path_output"_s, false },
            { u"view_model"_s, true } },
        {});
    ASSERT_TRUE(readiness);
    EXPECT_EQ(readiness->status, 200) << readiness->body;
    // Each hostile stem is named with its problem; the readable one is checked.
    for (const char* name : { "Keys.m4a", "Pad.aif", "Strings.wav" }) {
        EXPECT_NE(readiness->body.find(name), std::string::npos) << name;
    }
    ASSERT_TRUE(alive());

    // A build over those stems, and one inside the deep set as its template: each job ends with its
    // error or its set, and the engine builds the next.
    const auto build = [this](QJsonObject request) {
        const auto accepted = post("/generate", request, token);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(accepted ? accepted->status : 0, 202) << (accepted ? accepted->body : std::string());
        const std::vector<Event> events = follow(
            QJsonDocument::fromJson(QByteArray::fromStdString(accepted ? accepted->body : std::string()))
                .object()
                .value(u"job_id"_s)
                .toString());
        return events.empty() ? QJsonObject() : events.back().data;
    };
    QJsonObject stemsBuild = manual(u"Hostile Stems"_s, { { u"Way Maker"_s, { u"Drums.wav"_s } } });
    stemsBuild.insert(u"allow_partial_stems"_s, true);
    const QJsonObject stemsEnd = build(stemsBuild);
    EXPECT_EQ(stemsEnd.value(u"type"_s).toString(), u"job.completed"_s) << QJsonDocument(stemsEnd).toJson().toStdString();
    ASSERT_TRUE(alive());

    QJsonObject templateBuild = manual(u"Hostile Template"_s, { { u"Oceans"_s, { u"Click.wav"_s } } });
    templateBuild.insert(u"template_strategy"_s, u"matched_deep_merge"_s);
    templateBuild.insert(u"selected_als_path"_s, deepSet);
    const QJsonObject templateEnd = build(templateBuild);
    EXPECT_EQ(templateEnd.value(u"type"_s).toString(), u"job.failed"_s);
    EXPECT_EQ(templateEnd.value(u"data"_s).toObject().value(u"code"_s).toString(), u"template_file_unreadable"_s);
    EXPECT_TRUE(alive());
}

} // namespace

namespace {

QString jobOf(const httplib::Result& answer)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object().value(u"job_id"_s).toString();
}

} // namespace

// The idempotency key is taken as a request is accepted, before anything is fetched for it: a second
// request with the key while the first's plan is still being fetched gets the first's job, and
// nothing is fetched or built twice.
TEST_F(EngineServer, OneKeyMakesOneJobWhileItsPlanIsStillFetched)
{
    cvl::test::Latch fetching;
    cvl::test::Latch secondArrived;
    cvl::test::Latch fetched;
    std::atomic<int> readings = 0;
    seams.readGeneration = [&](const QByteArray& body) {
        if (++readings == 1) {
            fetching.open();
            fetched.wait(); // Planning Center is slow
        } else {
            secondArrived.open();
        }
        return readGenerationRequest(body, {});
    };
    seams.keyWait = [&] { secondArrived.open(); };
    control.stopJobs();
    startEngine({ { "CORVALUNE_SUPABASE_URL", "http://127.0.0.1:" + std::to_string(signInServer.port()) },
        { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey } });
    QJsonObject body = manual(u"Sunday"_s, { { u"Way Maker"_s, { u"Drums.wav"_s } } });
    body.insert(u"idempotency_key"_s, u"F2C1E0A4-0000-4000-8000-000000000003"_s);
    auto first = std::async(std::launch::async, [&] { return post("/generate", body, token); });
    fetching.wait();
    auto second = std::async(std::launch::async, [&] { return post("/generate", body, token); });
    secondArrived.wait();
    fetched.open();
    const httplib::Result one = first.get();
    const httplib::Result two = second.get();
    ASSERT_TRUE(one && two);
    ASSERT_EQ(one->status, 202) << one->body;
    ASSERT_EQ(two->status, 202) << two->body;
    EXPECT_EQ(jobOf(two), jobOf(one));
    EXPECT_EQ(readings, 1);
    follow(jobOf(one));
    const QJsonArray jobs = control.statusJobs().value(u"jobs"_s).toArray();
    EXPECT_EQ(jobs.size(), 1);
}

// An engine that is stopping refuses a generation at once, in words the app shows, rather than
// accepting it and failing it on its way out.
TEST_F(EngineServer, AStoppingEngineRefusesNewJobsAtOnce)
{
    control.stopJobs();
    const auto refused = post("/generate", manual(u"Sunday"_s, { { u"Way Maker"_s, { u"Drums.wav"_s } } }), token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(refused->body)).object();
    EXPECT_EQ(answer.value(u"code"_s).toString(), u"engine_stopping"_s);
    EXPECT_FALSE(answer.value(u"message"_s).toString().isEmpty());
    EXPECT_TRUE(control.statusJobs().value(u"jobs"_s).toArray().isEmpty());
    EXPECT_TRUE(QDir(output.path()).isEmpty());
}

// A plan's request is a job from the moment its plan is fetched: while Planning Center answers (here
// a fake that holds its answer) the job is listed in its "fetching" stage and its events say so; a
// cancel then answers "cancelled", the job ends cancelled once the fetch returns, and nothing is
// built. A plan Planning Center refuses is the request's refusal, and leaves no job.
TEST_F(EngineServer, AJobFetchingItsPlanIsListedAndACancelThenLeavesNothing)
{
    cvl::test::Latch fetching;
    cvl::test::Latch answer;
    planningCenter.planContent = [&](const QString&, const QString& plan) {
        if (plan != u"p-1"_s) {
            throw EngineFailure { 404, u"pco_plan_not_found"_s, u"No plan with that identifier."_s, {} };
        }
        fetching.open();
        answer.wait(); // Planning Center is slow
        EnginePlanSong song;
        song.title = u"Way Maker"_s;
        song.bpm = 68;
        return PlanContent { u"Sunday"_s, { song } };
    };
    control.stopJobs();
    startEngine({ { "CORVALUNE_SUPABASE_URL", "http://127.0.0.1:" + std::to_string(signInServer.port()) },
        { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey } });
    EngineGenerationRequest request;
    request.token = QString::fromStdString(token);
    request.serviceTypeID = u"st-1"_s;
    request.planID = u"p-1"_s;
    request.outputPath = output.path();
    request.projectName = u"Sunday"_s;
    auto submitted = std::async(std::launch::async, [&] { return post("/generate", request.toJson(), token); });
    fetching.wait();

    const QJsonObject status = control.statusJobs();
    const QJsonObject listed = status.value(u"jobs"_s).toArray().first().toObject();
    const QString id = listed.value(u"job_id"_s).toString();
    EXPECT_EQ(status.value(u"active_job_id"_s).toString(), id);
    EXPECT_EQ(listed.value(u"stage"_s).toString(), u"fetching"_s);
    EXPECT_EQ(listed.value(u"status"_s).toString(), u"running"_s);
    EXPECT_EQ(listed.value(u"last_event"_s).toObject().value(u"data"_s).toObject().value(u"stage"_s).toString(),
        u"fetching"_s);
    const auto cancelled = post("/cancel", { { u"job_id"_s, id } }, token);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(cancelled->body)).object().value(u"status"_s).toString(),
        u"cancelled"_s);
    answer.open();

    const httplib::Result accepted = submitted.get();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 202) << accepted->body;
    EXPECT_EQ(jobOf(accepted), id);
    const std::vector<Event> events = follow(id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().data.value(u"data"_s).toObject().value(u"stage"_s).toString(), u"fetching"_s);
    EXPECT_EQ(events.back().name, "job.cancelled");
    EXPECT_EQ(events.back().data.value(u"data"_s).toObject().value(u"stage"_s).toString(), u"cancelled"_s);
    EXPECT_TRUE(QDir(output.path()).isEmpty()) << "nothing was built";

    // A plan Planning Center refuses: the request is refused in its words, and no job is left.
    request.planID = u"p-2"_s;
    const auto refused = post("/generate", request.toJson(), token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
    const QJsonArray jobs = control.statusJobs().value(u"jobs"_s).toArray();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().toObject().value(u"job_id"_s).toString(), id);
    EXPECT_EQ(jobs.first().toObject().value(u"status"_s).toString(), u"cancelled"_s);
}
