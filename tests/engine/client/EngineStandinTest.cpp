// The stand-in engine's HTTP interface, served in-process and exercised through the engine client:
// every route, the jobs that write Live sets, the bearer check and the scenario faults.

#include "EngineTestServer.h"
#include "FakeEngineAccess.h"

#include "common/TestSupport.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/TypedEngineClient.h"
#include "helper/generation/GenerationRequest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using cvl::test::EngineTestServer;
using cvl::test::FakeEngineAccess;
using ClientError = TypedEngineClient::ClientError;

namespace {

// Reads until next() yields an empty optional, which is how the channel says the stream is over,
// so back() of the result is the last event the stream delivered. The channel is taken by value:
// the coroutine owns it for as long as it is suspended.
QCoro::Task<std::vector<EngineJobEvent>> drain(cvl::AsyncChannel<EngineJobEvent> channel)
{
    std::vector<EngineJobEvent> events;
    while (auto event = co_await channel.next()) {
        events.push_back(std::move(*event));
    }
    co_return events;
}

// Scans to the end instead of stopping at the first hit, so the latest event of that kind wins;
// nullptr means there was none. The pointer leads into the caller's vector, which must outlive it
// and stay unchanged.
const EngineJobEvent* lastOfKind(const std::vector<EngineJobEvent>& events, EngineJobEvent::Kind kind)
{
    const EngineJobEvent* found = nullptr;
    for (const EngineJobEvent& event : events) {
        if (event.kind() == kind) {
            found = &event;
        }
    }
    return found;
}

// Title and sections are the parts the tests vary; the rest is fixed and valid. An empty section
// list is fine, and the number of sections decides how many locators the written set has.
ManualSongPayload song(const QString& title, QStringList sections)
{
    ManualSongPayload payload;
    payload.title = title;
    payload.key = u"G"_s;
    payload.bpm = 72;
    payload.length = 240;
    payload.timeSignature = u"4/4"_s;
    for (const QString& section : sections) {
        payload.sections.push_back(section);
    }
    return payload;
}

class EngineStandin : public ::testing::Test {
protected:
    // The context is filled before the routes are registered with it and the server starts, and
    // the client comes after start() because the port is not known earlier. A failed assertion
    // here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid() && outputDir.isValid());
        context->executableDir = dataDir.path().toStdString();
        // Keeps jobs short. Tests that need a job to be still running raise the delay through the
        // scenario's step_delay_ms.
        context->stepDelay = std::chrono::milliseconds(1);
        // Lines can arrive while the test body is reading the list, so writer and readers take the
        // same mutex. The lambda holds the fixture's address, not a share in it.
        context->writeStdoutLine = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            stdoutLines.push_back(line);
        };
        // Empty unless a derived fixture filled it, which it must do before it calls this SetUp.
        context->environment = environment;
        cvl::standin::registerEngineApi(server.server(), context);
        server.start();
        // With no sign-in service in the environment a made-up token is enough;
        // EngineStandinSignIn covers the case where a service decides.
        access->stored = FakeEngineAccess::session(u"any-token"_s);
        client = std::make_unique<TypedEngineClient>(server.port(), access, server.peers());
    }

    // Each post replaces the scenario before it rather than adding to it: ScenarioFaults sets
    // stream_close_after_events and then fail_job, and the second job's stream is again followed
    // to its end. Jobs should be started after this call returns, so that they run under the new
    // scenario.
    void setScenario(const char* json)
    {
        httplib::Client http("127.0.0.1", server.port());
        const auto answer = http.Post("/__standin/scenario", json, "application/json");
        ASSERT_TRUE(answer && answer->status == 200);
    }

    // A song's stems folder with one audio file in it.
    QString stemsFolder(const QString& song)
    {
        const QString folder = QDir(stemsDir.path()).filePath(u"Worship/"_s + song);
        // mkpath also succeeds when the folder exists, so a test may ask for the same song twice.
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile stem(QDir(folder).filePath(u"Keys.wav"_s));
        EXPECT_TRUE(stem.open(QIODevice::WriteOnly));
        return folder;
    }

    // Two songs with three sections between them, the numbers the analysis and stems checks count
    // on. All of a test's requests share one output folder, so a second generation needs another
    // name unless the test wants project_exists.
    EngineManualGenerationRequest manual(QString name = u"Sunday Set"_s)
    {
        EngineManualGenerationRequest request;
        request.token = u"any-token"_s;
        request.source = u"manual"_s;
        request.projectName = std::move(name);
        request.outputDir = outputDir.path();
        request.songs = { song(u"Way Maker"_s, { u"Verse"_s, u"Chorus"_s }), song(u"Cornerstone"_s, { u"Verse"_s }) };
        return request;
    }

    std::vector<EngineJobEvent> generateAndFollow(EngineManualGenerationRequest request)
    {
        const EngineGenerationAcceptedResponse accepted
            = cvl::test::runTask(client->generateManual(std::move(request)));
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(accepted.status, u"queued"_s);
        return cvl::test::runTask(drain(client->jobEvents(accepted.jobID)));
    }

    QTemporaryDir dataDir;
    QTemporaryDir outputDir;
    QTemporaryDir stemsDir;
    std::map<std::string, std::string> environment;
    std::shared_ptr<cvl::standin::EngineStandinContext> context
        = std::make_shared<cvl::standin::EngineStandinContext>();
    // Before the server: a job still running when the test ends is ended by the server's going, and
    // writes that end here, so these must outlive it.
    std::mutex mutex;
    // Guarded by mutex. Lines from all jobs of a test pile up here, so a test that runs several
    // jobs has to search it rather than rely on positions.
    std::vector<std::string> stdoutLines;
    EngineTestServer server;
    std::shared_ptr<FakeEngineAccess> access = std::make_shared<FakeEngineAccess>();
    // Declared last, so the client goes before the server it talks to.
    std::unique_ptr<TypedEngineClient> client;
};

} // namespace

TEST_F(EngineStandin, ServesPlanningCenterDemoData)
{
    const auto types = cvl::test::runTask(client->fetchServiceTypes());
    ASSERT_GE(types.size(), 2U);
    EXPECT_EQ(types[0].id, u"st-sunday"_s);

    // The limit of 10 is above the number of demo plans, so only the filter shapes these three
    // answers: 2 upcoming and 1 past make the 3 of all.
    const auto upcoming = cvl::test::runTask(client->fetchPlans(u"st-sunday"_s, 10, EnginePlanFilter::upcoming));
    const auto past = cvl::test::runTask(client->fetchPlans(u"st-sunday"_s, 10, EnginePlanFilter::past));
    const auto all = cvl::test::runTask(client->fetchPlans(u"st-sunday"_s, 10, EnginePlanFilter::all));
    // A limit of 1 must keep the earliest upcoming plan, which shows that sorting comes before
    // cutting.
    const auto first = cvl::test::runTask(client->fetchPlans(u"st-sunday"_s, 1, EnginePlanFilter::upcoming));
    ASSERT_EQ(upcoming.size(), 2U);
    EXPECT_LT(upcoming[0].sortDate, upcoming[1].sortDate);
    EXPECT_EQ(past.size(), 1U);
    EXPECT_EQ(all.size(), 3U);
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].id, upcoming[0].id);

    const auto songs = cvl::test::runTask(client->fetchPlanSongs(u"st-sunday"_s, upcoming[0].id));
    ASSERT_EQ(songs.size(), 3U);
    EXPECT_EQ(songs[0].key, u"E"_s);
    EXPECT_TRUE(songs[0].pcoArrangementID.has_value());

    try {
        (void)cvl::test::runTask(client->fetchPlans(u"nope"_s, 10, EnginePlanFilter::all));
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "expected a refusal";
    } catch (const ClientError& error) {
        // Asserted first because payload() is dereferenced below, and a structured failure is the
        // kind that carries one.
        ASSERT_EQ(error.kind(), ClientError::Kind::structuredFailure);
        EXPECT_EQ(error.statusCode(), 404);
        EXPECT_EQ(error.payload()->code, u"service_type_not_found"_s);
    }

    // A null access leaves this client without a session to take a token from, while port and peer
    // policy stay the same, so the missing token is the only difference.
    TypedEngineClient signedOut(server.port(), nullptr, server.peers());
    try {
        (void)cvl::test::runTask(signedOut.fetchServiceTypes());
        FAIL() << "expected authenticationRequired";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.kind(), ClientError::Kind::authenticationRequired);
        EXPECT_EQ(error.message(), u"Missing bearer token."_s);
    }
}

TEST_F(EngineStandin, GenerationWritesALiveSetAndReportsEachStep)
{
    const auto events = generateAndFollow(manual());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().progressPayload()->eventType, u"job.started"_s);
    const EngineJobEvent* completed = lastOfKind(events, EngineJobEvent::Kind::completed);
    ASSERT_NE(completed, nullptr);
    // Compares addresses: the completion must be the very last element, with nothing streamed
    // after it.
    EXPECT_EQ(&events.back(), completed);
    const QString setPath = completed->completionPayload()->outputPath;
    // The set lands in a project folder made from the name: "Sunday Set" gives "Sunday Set
    // Project/Sunday Set.als" under the output folder.
    EXPECT_EQ(setPath, QDir(outputDir.path()).filePath(u"Sunday Set Project/Sunday Set.als"_s));
    EXPECT_EQ(completed->completionPayload()->result->songCount, 2);

    QFile set(setPath);
    ASSERT_TRUE(set.open(QIODevice::ReadOnly));
    // Two bytes are enough, since every gzip stream opens with 1f 8b.
    const QByteArray head = set.read(2);
    EXPECT_EQ(head, QByteArray("\x1f\x8b", 2)) << "a Live set is gzip-compressed";

    {
        std::lock_guard lock(mutex);
        // Each event goes out twice, once on the stream and once as a line of standard output, so
        // the two counts must agree.
        ASSERT_EQ(stdoutLines.size(), events.size());
        for (const std::string& line : stdoutLines) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test; anything else gives npos.
            EXPECT_EQ(line.rfind("__CVL_EVENT__{", 0), 0U) << line;
        }
    }

    // The set analyses back: six tracks, one locator per section.
    const AttachedALSAnalysis analysis = cvl::test::runTask(client->analyzeAttachedALS(setPath, std::nullopt));
    EXPECT_EQ(analysis.ok, true);
    EXPECT_EQ(analysis.trackCount, 6);
    // Way Maker has Verse and Chorus and Cornerstone has Verse: 2 + 1 = 3.
    EXPECT_EQ(analysis.locatorCount, 3);
    EXPECT_TRUE(analysis.safeToArrange);

    const CTPreflightResponse preflight
        = cvl::test::runTask(client->ctPreflight(u"tpl-1"_s, setPath, std::nullopt, std::nullopt));
    EXPECT_EQ(preflight.templateID, u"tpl-1"_s);
    EXPECT_EQ(preflight.questions.size(), 1U);
    // The preflight counts the same six tracks the analysis found in this set.
    EXPECT_EQ(preflight.counts.total, 6);

    // A plan generation takes its songs from the demo data.
    EngineGenerationRequest plan;
    plan.token = u"any-token"_s;
    plan.serviceTypeID = u"st-youth"_s;
    plan.planID = u"plan-youth-next"_s;
    plan.outputPath = outputDir.path();
    const auto accepted = cvl::test::runTask(client->generate(plan));
    const auto planEvents = cvl::test::runTask(drain(client->jobEvents(accepted.jobID)));
    const EngineJobEvent* planDone = lastOfKind(planEvents, EngineJobEvent::Kind::completed);
    ASSERT_NE(planDone, nullptr);
    EXPECT_TRUE(QFile::exists(planDone->completionPayload()->outputPath));
    EXPECT_TRUE(planDone->completionPayload()->outputPath.endsWith(u"Fired Up.als"_s));

    EXPECT_THROW(cvl::test::runTask(client->analyzeAttachedALS(u"/nowhere.als"_s, std::nullopt)), ClientError);
}

// The peer reads a generation request with the engine's own reading: a body the engine refuses, the
// peer refuses in the same words, so a change of the request's wire format reaches both.
TEST_F(EngineStandin, ReadsGenerationRequestsAsTheEngineDoes)
{
    const QByteArray output = outputDir.path().toUtf8();
    // One body for each way to be refused: not an object, no songs, an output folder that is not
    // absolute, and a title of the wrong type.
    const QByteArray bodies[] = {
        "[1, 2]",
        R"({"source": "manual", "project_name": "Empty", "output_dir": ")" + output + R"(", "songs": []})",
        R"({"source": "manual", "project_name": "Here", "output_dir": "relative/folder", "songs": [{"title": "Way Maker", "key": "G", "bpm": 72, "time_signature": "4/4", "sections": []}]})",
        R"({"source": "manual", "project_name": "Typed", "output_dir": ")" + output + R"(", "songs": [{"title": 7}]})",
    };
    // Sent with a plain HTTP client, because the typed client's request structs cannot express
    // bodies like these.
    httplib::Client http("127.0.0.1", server.port());
    const httplib::Headers bearer { { "Authorization", "Bearer any-token" } };
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        const auto engine = cvl::helper::readGenerationRequest(body, {});
        // A body the engine accepts would make the comparison below meaningless, so each row must
        // first be refused by the engine's own reader.
        ASSERT_TRUE(std::holds_alternative<cvl::helper::EngineFailure>(engine));
        const cvl::helper::EngineFailure& refusal = std::get<cvl::helper::EngineFailure>(engine);
        const auto answer = http.Post("/generate", bearer, body.toStdString(), "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, refusal.status);
        // Compared as parsed objects, so key order and white space do not count but every field
        // and value does.
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object(),
            QJsonDocument::fromJson(cvl::helper::failureBody(refusal, cvl::helper::FailureForm::request)).object());
    }
}

TEST_F(EngineStandin, AProjectAlreadyInTheOutputFolderIsNeverWrittenOver)
{
    const auto first = generateAndFollow(manual());
    ASSERT_EQ(first.back().kind(), EngineJobEvent::Kind::completed);
    const QString setPath = first.back().completionPayload()->outputPath;
    QFile set(setPath);
    // The set is replaced with text no generation would write; had it been left alone, a second
    // run that wrote the same content again could go unnoticed.
    ASSERT_TRUE(set.open(QIODevice::WriteOnly | QIODevice::Truncate));
    set.write("edited in Live");
    // Closing flushes the text to disk before the second job looks at the folder, and lets the
    // same QFile be opened again for reading.
    set.close();

    const auto second = generateAndFollow(manual());
    ASSERT_EQ(second.back().kind(), EngineJobEvent::Kind::failed);
    EXPECT_EQ(second.back().failure()->code, u"project_exists"_s);
    ASSERT_TRUE(set.open(QIODevice::ReadOnly));
    EXPECT_EQ(set.readAll(), QByteArray("edited in Live"));
}

TEST_F(EngineStandin, OnlySongsWhoseStemsWentIntoTheProjectCountAsMatched)
{
    // Gives matched and total songs of the last event. A job that did not end in a completion
    // gives -1 and -1, which no real count equals, so the comparison fails instead of
    // dereferencing nothing.
    const auto stemsSummary = [](const std::vector<EngineJobEvent>& events) -> std::pair<qint64, qint64> {
        if (events.empty() || !events.back().completionPayload() || !events.back().completionPayload()->result) {
            return { -1, -1 };
        }
        const EngineLooseJSONValue::Object summary = events.back().completionPayload()->result->stemsSummary();
        return { summary.at(u"songs_matched"_s).intValue().value_or(-1),
            summary.at(u"songs_total"_s).intValue().value_or(-1) };
    };
    // Keeps the messages in stream order, which lets the set list below check the order of the
    // matches as well.
    const auto logged = [](const std::vector<EngineJobEvent>& events) {
        QStringList lines;
        for (const EngineJobEvent& event : events) {
            if (event.logEntry()) {
                lines.append(event.logEntry()->message);
            }
        }
        return lines;
    };

    // A plan whose second song's stems were skipped: the app sends folders for the other two only.
    EngineGenerationRequest plan;
    plan.token = u"any-token"_s;
    plan.serviceTypeID = u"st-sunday"_s;
    plan.planID = u"plan-sun-next"_s;
    plan.outputPath = outputDir.path();
    plan.options.includeStems = true;
    std::vector<PCOSongOverride> chosen;
    // The index is the song's zero-based place in the plan. Leaving out index 1 is what marks
    // Goodness of God as skipped, so the summary must read 2 of 3: the total still counts the
    // plan's songs, not the folders sent.
    for (const auto& [index, title] : { std::pair { 0, u"Way Maker"_s }, std::pair { 2, u"Cornerstone"_s } }) {
        PCOSongOverride song;
        song.index = index;
        song.title = title;
        song.stemOverride = stemsFolder(title);
        chosen.push_back(song);
    }
    plan.songs = chosen;
    const auto accepted = cvl::test::runTask(client->generate(plan));
    auto events = cvl::test::runTask(drain(client->jobEvents(accepted.jobID)));
    EXPECT_EQ(stemsSummary(events), (std::pair<qint64, qint64>(2, 3)));
    EXPECT_TRUE(logged(events).contains(u"No stems found for Goodness of God"_s));
    EXPECT_EQ(events.back().completionPayload()->result->tracksWired(), 6);

    // A set list: one song's folder, one found in the library, one that is in neither; a folder
    // without audio gives nothing either.
    EngineManualGenerationRequest request = manual(u"Evening"_s);
    request.songs.push_back(song(u"Gratitude"_s, {}));
    request.songs.push_back(song(u"Firm Foundation"_s, {}));
    request.songs[0].stemOverride = stemsFolder(u"Way Maker"_s);
    // The path is dropped on purpose: this folder is to be found through stemsDir, not through an
    // override.
    stemsFolder(u"Cornerstone"_s);
    // Made directly, since stemsFolder would put an audio file in it.
    QDir(stemsDir.path()).mkpath(u"Worship/Firm Foundation"_s);
    request.stemsDir = stemsDir.path();
    events = generateAndFollow(request);
    // Way Maker matches by its own folder and Cornerstone through the library; Gratitude has no
    // folder and Firm Foundation an empty one, so 2 of 4.
    EXPECT_EQ(stemsSummary(events), (std::pair<qint64, qint64>(2, 4)));
    EXPECT_EQ(logged(events).filter(u"Matched stems for "_s),
        (QStringList { u"Matched stems for Way Maker"_s, u"Matched stems for Cornerstone"_s }));

    // Nothing to take stems from: no song matched and no track wired.
    events = generateAndFollow(manual(u"Bare"_s));
    // The library folders are still on disk, but this request names neither stemsDir nor an
    // override, so none of its 2 songs may match.
    EXPECT_EQ(stemsSummary(events), (std::pair<qint64, qint64>(0, 2)));
    EXPECT_EQ(events.back().completionPayload()->result->tracksWired(), 0);
    EXPECT_TRUE(events.back().completionPayload()->result->noSongsMatched());
}

TEST_F(EngineStandin, CancelStopsARunningJob)
{
    // With the fixture's 1 ms steps the job could finish before the cancel request arrives; 200 ms
    // a step leaves it running.
    setScenario(R"({"step_delay_ms": 200})");
    const auto accepted = cvl::test::runTask(client->generateManual(manual()));
    const EngineCancelResponse cancelled = cvl::test::runTask(client->cancel(accepted.jobID));
    EXPECT_EQ(cancelled.status, u"cancelled"_s);
    // The stream is opened only after the cancel, so the events must be kept and replayed to a
    // late reader, ending with the cancellation. That arrives as a failed event whose failure says
    // it was cancelled.
    const auto events = cvl::test::runTask(drain(client->jobEvents(accepted.jobID)));
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().kind(), EngineJobEvent::Kind::failed);
    EXPECT_TRUE(events.back().failure()->isCancelled());
    EXPECT_EQ(lastOfKind(events, EngineJobEvent::Kind::completed), nullptr);

    try {
        (void)cvl::test::runTask(client->cancel(u"job-unknown"_s));
        FAIL() << "expected a refusal";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.payload()->code, u"job_not_found"_s);
    }
}

// A stream that ends early leaves its job running; here the job is still running when the test ends, so
// the server's going ends it, and it writes that end on standard output (run under the sanitizers).
TEST_F(EngineStandin, AJobOutlivesItsStreamUntilTheEngineGoes)
{
    // The stream closes after the first event while the job has slow steps left, so drain returns
    // with that one event and no final one.
    setScenario(R"({"stream_close_after_events": 1, "step_delay_ms": 200})");
    const auto events = generateAndFollow(manual(u"Left Running"_s));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].progressPayload()->eventType, u"job.started"_s);
    // A local lock, released when the test body ends. The fixture's server goes later, so the
    // job's last line can still take the mutex.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(stdoutLines.empty());
    EXPECT_EQ(stdoutLines.back().find("job.completed"), std::string::npos);
}

TEST_F(EngineStandin, PlaybackReadinessAndSessions)
{
    QTemporaryDir stems;
    PlaybackReadinessRequest readiness;
    readiness.stemsPath = stems.path();
    const auto empty = cvl::test::runTask(client->checkPlaybackReadiness(readiness));
    // These playback refusals come back as an answer with ok false and an error code, not as a
    // thrown ClientError.
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error->code, u"STEMS_NOT_FOUND"_s);
    QFile wav(QDir(stems.path()).filePath(u"drums.wav"_s));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.close();
    EXPECT_TRUE(cvl::test::runTask(client->checkPlaybackReadiness(readiness)).ok);

    PlaybackSessionCreateRequest create;
    create.stemsPath = stems.path();
    const auto created = cvl::test::runTask(client->createPlaybackSession(create));
    ASSERT_TRUE(created.ok && created.data && created.data->session.sessionId);
    const QString id = *created.data->session.sessionId;

    // Holds the call and not its task: a QCoro task starts running as soon as it is made, so a
    // list of tasks would send every request at once instead of one after the other.
    struct Step {
        std::function<QCoro::Task<PlaybackSessionEndpointResponse>()> call;
        QString status;
    };
    // The order matters, as all steps act on one session. Reading the status after stop must still
    // say stopped, and closing comes last because the session cannot be found afterwards.
    const std::vector<Step> steps {
        { [&] { return client->prepare(id); }, u"ready"_s },
        { [&] { return client->play(id); }, u"playing"_s },
        { [&] { return client->pause(id); }, u"paused"_s },
        { [&] { return client->fade(id); }, u"fading"_s },
        { [&] { return client->stop(id); }, u"stopped"_s },
        { [&] { return client->fetchPlaybackSessionStatus(id); }, u"stopped"_s },
        { [&] { return client->closePlaybackSession(id); }, u"disposed"_s },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.status.toStdString());
        const auto answer = cvl::test::runTask(step.call());
        ASSERT_TRUE(answer.ok && answer.data && answer.data->session.status);
        EXPECT_EQ(answer.data->session.status->rawValue(), step.status);
    }
    const auto gone = cvl::test::runTask(client->fetchPlaybackSessionStatus(id));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error->code, u"SESSION_NOT_FOUND"_s);
}

TEST_F(EngineStandin, ScenarioFaults)
{
    setScenario(
        R"({"refuse":{"generate":{"status":422,"code":"stems_missing","message":"No stems","failure_reason":"empty folder"}}})");
    try {
        (void)cvl::test::runTask(client->generateManual(manual()));
        FAIL() << "expected a refusal";
    } catch (const ClientError& error) {
        ASSERT_EQ(error.kind(), ClientError::Kind::structuredFailure);
        EXPECT_EQ(error.payload()->code, u"stems_missing"_s);
        // The description joins the message and the failure reason: "No stems" and "empty folder"
        // give "No stems (empty folder)".
        EXPECT_EQ(error.errorDescription(), u"No stems (empty folder)"_s);
    }

    // 401 once, then success: one refresh, one repeat.
    setScenario(R"({"auth_fail_once": true})");
    // Set before the call, because FakeEngineAccess throws from refreshSession when it has no
    // refreshed session to hand out.
    access->refreshed = FakeEngineAccess::session(u"fresh-token"_s);
    EXPECT_FALSE(cvl::test::runTask(client->fetchServiceTypes()).empty());
    EXPECT_EQ(access->refreshCount, 1);

    setScenario(R"({"partial_stems": true})");
    EngineManualGenerationRequest partialRequest = manual(u"Partial"_s);
    // Both songs get a folder with audio, so the fault and not a missing folder accounts for what
    // the job reports.
    for (ManualSongPayload& payload : partialRequest.songs) {
        payload.stemOverride = stemsFolder(payload.title);
    }
    auto events = generateAndFollow(partialRequest);
    bool sawStderr = false;
    for (const EngineJobEvent& event : events) {
        // logEntry() is null for events that are not log lines, so it is tested before its source
        // is read.
        sawStderr = sawStderr || (event.logEntry() && event.logEntry()->source == EngineLogSource::engineStderr);
    }
    EXPECT_TRUE(sawStderr);
    ASSERT_EQ(events.back().kind(), EngineJobEvent::Kind::completed);
    // Refers into events, which is assigned anew for the next scenario, so it must not be used
    // beyond these checks.
    const EngineBuildResult& partial = *events.back().completionPayload()->result;
    EXPECT_EQ(partial.songsTotal(), 2);
    EXPECT_FALSE(partial.noSongsMatched());
    EXPECT_EQ(partial.tracksWired(), 6);

    // An unreadable event ends the job's stream as its failure.
    setScenario(R"({"malformed_events": true})");
    events = generateAndFollow(manual(u"Malformed"_s));
    ASSERT_FALSE(events.empty());
    ASSERT_NE(events.back().failure(), nullptr);
    EXPECT_EQ(events.back().failure()->code, u"event_parse_error"_s);
    {
        std::lock_guard lock(mutex);
        // The broken line goes out on standard output as it is, while the client turns the same
        // event into event_parse_error. Searched for because lines of the earlier jobs are in the
        // list too.
        EXPECT_NE(std::find(stdoutLines.begin(), stdoutLines.end(), "__CVL_EVENT__{not json"), stdoutLines.end());
    }

    setScenario(R"({"stream_close_after_events": 1})");
    events = generateAndFollow(manual(u"Short"_s));
    ASSERT_EQ(events.size(), 1U);
    // The early end adds no failure event of its own: the one event received is ordinary progress.
    EXPECT_EQ(events[0].kind(), EngineJobEvent::Kind::progress);

    setScenario(R"({"fail_job": {"code": "als_write_failed", "message": "Disk full"}})");
    events = generateAndFollow(manual(u"Failing"_s));
    ASSERT_EQ(events.back().kind(), EngineJobEvent::Kind::failed);
    EXPECT_EQ(events.back().failure()->code, u"als_write_failed"_s);
    EXPECT_EQ(events.back().failure()->message, u"Disk full"_s);

    // The program's own status route reads its delay from the scenario file.
    QFile file(QDir(dataDir.path()).filePath(QString::fromUtf8(cvl::standin::scenarioFileName)));
    // Written where the fixture pointed executableDir, and closed before the delay is read so that
    // the content is on disk.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"status_delay_ms": 1500})");
    file.close();
    EXPECT_EQ(cvl::standin::scenarioStatusDelay(*context), std::chrono::milliseconds(1500));
}

class EngineStandinSignIn : public EngineStandin {
protected:
    // The order is fixed: the sign-in service has to be started before its port can go into the
    // environment, and the environment has to be complete before the base SetUp hands it to the
    // context.
    void SetUp() override
    {
        signIn.server().Get("/auth/v1/user", [](const httplib::Request& request, httplib::Response& response) {
            const bool known = request.get_header_value("Authorization") == "Bearer issued-token"
                && request.get_header_value("apikey") == "anon-key";
            response.status = known ? 200 : 401;
            response.set_content(
                known ? R"({"id":"u1","email":"ada@example.com"})" : R"({"msg":"bad jwt"})", "application/json");
        });
        signIn.start();
        environment = { { "CORVALUNE_SUPABASE_URL", "http://127.0.0.1:" + std::to_string(signIn.port()) },
            { "CORVALUNE_SUPABASE_ANON_KEY", "anon-key" } };
        EngineStandin::SetUp();
    }

    EngineTestServer signIn;
};

TEST_F(EngineStandinSignIn, AcceptsOnlyTokensTheSignInServiceIssued)
{
    access->stored = FakeEngineAccess::session(u"issued-token"_s);
    EXPECT_FALSE(cvl::test::runTask(client->fetchServiceTypes()).empty());

    // No refresh token, and access->refreshed is unset, so the client has no way to replace the
    // refused token and the 401 must reach the caller.
    access->stored = FakeEngineAccess::session(u"forged-token"_s, std::nullopt);
    try {
        (void)cvl::test::runTask(client->fetchServiceTypes());
        FAIL() << "expected authenticationRequired";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.kind(), ClientError::Kind::authenticationRequired);
    }
}

// Does without the fixture because it needs two servers, one after the other, over the same
// context and state folder.
TEST(EngineStandinJournal, AppendsWhileJobsRunAndCompactsWhenStartedAgain)
{
    QTemporaryDir dataDir;
    QTemporaryDir outputDir;
    auto context = std::make_shared<cvl::standin::EngineStandinContext>();
    context->executableDir = dataDir.path().toStdString();
    context->stepDelay = std::chrono::milliseconds(1);
    // The fixture leaves this unset; here it names the folder in which the journal is expected.
    context->stateDir = dataDir.path().toStdString();
    auto access = std::make_shared<FakeEngineAccess>();
    access->stored = FakeEngineAccess::session(u"any-token"_s);
    const QString journal = QDir(dataDir.path()).filePath(QString::fromUtf8(cvl::standin::jobsJournalFileName));
    // Identifies the file itself rather than its content: appending keeps the inode, while writing
    // a new file and renaming it over the old one changes it. 0 stands for no file.
    auto inode = [&] {
        struct stat info { };
        return ::stat(journal.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    // Trimming removes the final line break, which would otherwise add an empty last element and
    // make the count one too high. A file that cannot be opened gives an empty list.
    auto lines = [&] {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split('\n') : QList<QByteArray> {};
    };
    // Callers pass a different name each time, since both jobs write into one output folder.
    auto run = [&](TypedEngineClient& client, const QString& name) {
        EngineManualGenerationRequest request;
        request.token = u"any-token"_s;
        request.source = u"manual"_s;
        request.projectName = name;
        request.outputDir = outputDir.path();
        request.songs = { song(u"Way Maker"_s, { u"Verse"_s }), song(u"Cornerstone"_s, { u"Verse"_s }) };
        const auto accepted = cvl::test::runTask(client.generateManual(std::move(request)));
        return cvl::test::runTask(drain(client.jobEvents(accepted.jobID)));
    };

    std::size_t eventCount = 0;
    {
        // The scope ends the first server, after its client, before the second one opens the same
        // journal.
        EngineTestServer server;
        cvl::standin::registerEngineApi(server.server(), context);
        server.start();
        TypedEngineClient client(server.port(), access, server.peers());
        eventCount = run(client, u"First"_s).size();
        const auto first = inode();
        // Without this, a journal that never appeared would compare 0 with 0 below and pass.
        ASSERT_NE(first, ino_t(0));
        run(client, u"Second"_s);
        // One line per change, added to the same file: a record costs the same however many came before.
        EXPECT_EQ(inode(), first) << "the journal is appended to, not written anew";
        // Both jobs run the same steps, so their events alone give twice eventCount lines, and
        // each job needs at least one more: with 10 events a job, more than 20 lines.
        EXPECT_GT(lines().size(), qsizetype(2 * eventCount));
    }

    // Started again: one line per job, and each job's stream replays to its completion.
    EngineTestServer again;
    cvl::standin::registerEngineApi(again.server(), context);
    again.start();
    // Read before any request is made, so the shortening has to come from registering and starting
    // alone.
    const auto compacted = lines();
    ASSERT_EQ(compacted.size(), 2);
    // The first job's single line must hold all of its events, so compacting loses none.
    EXPECT_EQ(
        QJsonDocument::fromJson(compacted[0]).object().value(u"events"_s).toArray().size(), qsizetype(eventCount));
    TypedEngineClient client(again.port(), access, again.peers());
    // The first job's id from the first server. The second never ran it, so what it streams comes
    // from the kept record.
    const auto replayed = cvl::test::runTask(drain(client.jobEvents(u"job-1"_s)));
    ASSERT_FALSE(replayed.empty());
    EXPECT_EQ(replayed.back().kind(), EngineJobEvent::Kind::completed);
}
