// Generations from submission to a project on disk, against the stand-in engine helper launched by
// the real engine process manager and spoken to over loopback HTTP: the plain runs, and the ways a
// run is interrupted (a question, a cancel, a stream that ends early, a helper that dies, a
// watchdog that gives up). The user is signed in at the stand-in sign-in service, and the helper
// checks every bearer with that service, so each request carries the session's own token.

#include "GenerationTestSupport.h"

#include "StandinServer.h"

#include "account/AuthClient.h"
#include "engine/client/AuthClientEngineAccess.h"
#include "engine/client/TypedEngineClient.h"
#include "engine/host/EngineProcessManager.h"
#include "engine/host/HttpEngineStatusChecker.h"
#include "engine/host/PosixLauncher.h"
#include "services/FolderAccessTokens.h"
#include "services/OutputPathAccessing.h"
#include "state/FriendlyMessage.h"

#include "support/async/SystemClock.h"
#include "support/settings/BundleInfo.h"

#include "testing/doubles/RecordingAnalyticsClient.h"

#include "common/FileTree.h"
#include "common/ForeignListener.h"
#include "common/LoopbackPort.h"
#include "common/TestSupport.h"

#include <httplib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <map>

using namespace Qt::StringLiterals;
using namespace cvl::test;
using Status = GenerationJob::Status;

namespace {

int freePort()
{
    return cvl::test::unusedLoopbackPort();
}

class OutputFolder final : public OutputPathAccessing {
public:
    explicit OutputFolder(QString path)
        : m_path(std::move(path))
    {
    }
    std::optional<QString> effectivePath() const override { return m_path; }
    std::optional<QString> beginAccess() override { return m_path; }
    std::optional<QString> readSandboxToken(FolderAccessTokens& folderTokens) override
    {
        return issue(folderTokens, false);
    }
    std::optional<QString> readWriteSandboxToken(FolderAccessTokens& folderTokens) override
    {
        return issue(folderTokens, true);
    }
    void endAccess() override { }

private:
    std::optional<QString> issue(FolderAccessTokens& folderTokens, bool write)
    {
        auto token = FolderAccessTokens::issueToken(
            m_path, write ? FolderAccessTokens::Access::readWrite : FolderAccessTokens::Access::read);
        if (token) {
            folderTokens.recordToken(m_path, *token);
        }
        return token;
    }
    QString m_path;
};

class EndToEnd : public AppStateFixture {
protected:
    void SetUp() override
    {
        const cvl::test::AppPrefix app { QDir(root.path()).filePath(u"app"_s) };
        ASSERT_TRUE(app.layOut());
        helperFolder = app.helpers();
        ASSERT_TRUE(copyTree(QStringLiteral(CORVALUNE_STANDIN_FOLDER), helperFolder));
        cvl::BundleInfo::setExecutableDirectoryOverride(app.bin());
        scenario(QJsonObject { { u"step_delay_ms"_s, 5 } });

        EngineProcessTimings timings;
        timings.startupTimeout = std::chrono::seconds(10);
        timings.startupPollInterval = std::chrono::milliseconds(20);
        manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, port, peers, defaults,
            std::make_shared<HttpEngineStatusChecker>(
                u"127.0.0.1"_s, port, peers, std::chrono::seconds(2)),
            std::make_shared<PosixLauncher>(), systemClock, timings);
        manager->setUserConfigLoader([] { return QMap<QString, QString> {}; });
        // The helper learns where to check bearers from its environment, as the app passes it on;
        // it keeps its jobs below this test's own home.
        manager->setProcessEnvironment(std::map<QString, QString> { { u"HOME"_s, root.path() },
            { u"PATH"_s, u"/usr/bin:/bin"_s }, { u"CORVALUNE_SUPABASE_URL"_s, signIn.baseURL() },
            { u"CORVALUNE_SUPABASE_ANON_KEY"_s,
                QString::fromStdString(cvl::standin::SigninStandinOptions {}.apiKey) } });

        signIn.configure(signInSettings);
        storedSession.emplace();
        session = runTask(AuthClient(signInSettings)
                              .signInWithPassword(QString::fromUtf8(cvl::standin::SigninStandin::demoEmail),
                                  QString::fromUtf8(cvl::standin::SigninStandin::demoPassword)));
        AuthClient::saveStoredSession(session);

        state = makeState();
        output = std::make_unique<OutputFolder>(outputDir.path());
        makeModel();
    }

    void makeModel(std::chrono::milliseconds watchdog = std::chrono::seconds(2700),
        std::chrono::milliseconds reconciliation = std::chrono::milliseconds(200))
    {
        GenerationViewModelEnvironment environment;
        environment.analytics = AnalyticsRecorder(analytics, analyticsSwitch);
        engineClient
            = std::make_shared<TypedEngineClient>(port, std::make_shared<AuthClientEngineAccess>(signInSettings), peers);
        environment.typedClient = engineClient;
        environment.engineProcessManager
            = std::shared_ptr<EngineProcessManaging>(std::shared_ptr<EngineProcessManaging> {}, manager.get());
        environment.outputPathManager = output.get();
        environment.clock = &systemClock;
        environment.statusReconciliationInterval = reconciliation;
        environment.accessTokenProvider = [] { return AuthClient::currentAccessToken(); };
        environment.generationWatchdogDuration = watchdog;
        model = std::make_unique<GenerationViewModel>(*state, std::move(environment));
        model->startProcessEventsTask();
    }

    void TearDown() override
    {
        model.reset();
        if (manager) {
            manager->stopOnApplicationTermination();
            spinUntil([&] { return !manager->managedProcessPID(); }, 3000);
        }
        cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
    }

    // The stand-in engine reads its fault script from beside its executable.
    void scenario(const QJsonObject& script)
    {
        QFile file(QDir(helperFolder).filePath(u"engine-standin-scenario.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(script).toJson());
    }

    // The program's own fault script (lines of key=value), read when it starts.
    void programScenario(const char* lines)
    {
        QFile file(QDir(helperFolder).filePath(u"CorvaluneEngine.scenario"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
    }

    // The bodies of the POST /generate requests the running stand-in received.
    QJsonArray generateRequests() const
    {
        httplib::Client http("127.0.0.1", port);
        const auto answer = http.Get("/__standin/requests");
        if (!answer || answer->status != 200) {
            return {};
        }
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
            .object()
            .value(u"generate"_s)
            .toArray();
    }

    EngineGenerationRequest planRequest() const
    {
        EngineGenerationRequest request;
        request.token = session.accessToken;
        request.serviceTypeID = u"st-sunday"_s;
        request.planID = u"plan-sun-next"_s;
        request.outputPath = outputDir.path();
        request.projectName = u"Hope Restored"_s;
        return request;
    }

    void startEngine()
    {
        runTask(model->ensureEngineStarted());
        ASSERT_EQ(state->engine().engineLifecycle(), EngineStatus::EngineLifecycleState::ready)
            << state->engine().latestErrorDescription().value_or(QString()).toStdString();
    }

    // Submits the demo plan and waits until the engine has built its first song.
    void submitAndWaitForFirstSong()
    {
        runTask(model->submitGeneration(planRequest(), u"Hope Restored"_s));
        ASSERT_TRUE(state->currentJob());
        ASSERT_TRUE(spinUntil(
            [&] { return state->currentJob() && state->currentJob()->progress.label.startsWith(u"Building"_s); },
            10000));
    }

    // Starts a set list of one song, "Evening Set", and waits for its job to end.
    void buildEveningSet()
    {
        ManualSong song;
        song.title = u"Way Maker"_s;
        song.key = u"E"_s;
        song.bpm = 68;
        song.timeSignature = u"6/8"_s;
        runTask(model->startManualGeneration(u"Evening Set"_s, { song }, std::nullopt, {}, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(state->currentJob()) << model->transientAlertMessageText().toStdString();
        ASSERT_TRUE(spinUntil([&] { return finished(); }, 20000));
    }

    // What the engine host said, for a failure's message: a recovery that fails says why only there.
    std::string engineLog() const
    {
        QStringList lines;
        for (const EngineLogEntry& entry : state->engine().latestLogs()) {
            lines.append(entry.message);
        }
        return lines.join(u'\n').toStdString();
    }

    bool logged(const QString& message) const
    {
        return std::any_of(state->engine().latestLogs().begin(), state->engine().latestLogs().end(),
            [&](const EngineLogEntry& entry) { return entry.message == message; });
    }

    // How often each song's stems line is in the job's activity log, by song.
    std::map<QString, int> stemsLinesBySong() const
    {
        static const QRegularExpression stemsLine(u"^(?:Matched stems|No stems found) for (.+)$"_s);
        std::map<QString, int> counts;
        for (const EngineLogEntry& entry : state->currentJob()->logs) {
            if (const auto match = stemsLine.match(entry.message); match.hasMatch()) {
                ++counts[match.captured(1)];
            }
        }
        return counts;
    }

    bool finished() const
    {
        const auto& job = state->currentJob();
        return job && job->isFinished();
    }

    QStringList liveSets() const
    {
        QStringList found;
        QDirIterator it(outputDir.path(), { u"*.als"_s }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found.append(it.next());
        }
        return found;
    }

    StandinServer signIn;
    cvl::UserDefaults signInSettings { QString() };
    std::optional<AuthClient::StoredSessionTestScope> storedSession;
    StoredAuthSession session;
    QTemporaryDir root;
    QTemporaryDir outputDir;
    QString helperFolder;
    int port = freePort();
    cvl::SystemClock systemClock;
    // Where the helper the manager launched listens and that it is ours, for every client here.
    std::shared_ptr<EnginePeerPolicy> peers = std::make_shared<EnginePeerPolicy>();
    std::unique_ptr<EngineProcessManager> manager;
    // The generation's own client (a test taps its requests).
    std::shared_ptr<TypedEngineClient> engineClient;
    std::unique_ptr<CorvaluneAppState> state;
    std::unique_ptr<OutputFolder> output;
    cvl::RecordingAnalyticsClient analytics;
    cvl::UserDefaults analyticsSwitch { QString() };
    std::unique_ptr<GenerationViewModel> model;
};

TEST_F(EndToEnd, APlanGenerationEndsWithAProjectOnDiskAndAHistoryEntry)
{
    startEngine();
    runTask(model->submitGeneration(planRequest(), u"Hope Restored"_s));
    ASSERT_TRUE(state->currentJob());
    ASSERT_TRUE(spinUntil([&] { return finished(); }, 20000));
    const GenerationJob& job = *state->currentJob();
    ASSERT_EQ(job.status, Status::completed) << job.redactedDescription().toStdString();
    ASSERT_TRUE(job.outputPath);
    EXPECT_TRUE(QFileInfo::exists(*job.outputPath));
    EXPECT_EQ(liveSets().size(), 1);
    ASSERT_FALSE(state->history().isEmpty());
    EXPECT_EQ(state->history().first().projectName, u"Hope Restored"_s);
    EXPECT_FALSE(model->jobFollower().activeJob());

    // The engine got the signed-in session's token, and refuses a bearer the service never issued.
    const QJsonArray posted = generateRequests();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].toObject().value(u"token"_s).toString(), session.accessToken);
    httplib::Client http("127.0.0.1", port);
    const auto refused = http.Get("/service_types", { { "Authorization", "Bearer not-a-session-token" } });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

TEST_F(EndToEnd, AManualSetListEndsWithAProjectOnDisk)
{
    ASSERT_NO_FATAL_FAILURE(buildEveningSet());
    EXPECT_EQ(state->currentJob()->status, Status::completed);
    ASSERT_EQ(liveSets().size(), 1);
    EXPECT_TRUE(liveSets().first().endsWith(u"Evening Set Project/Evening Set.als"_s));
    EXPECT_EQ(state->history().first().projectName, u"Evening Set"_s);
}

TEST_F(EndToEnd, ASecondBuildOfASetListIsAProjectOfItsOwnBesideTheFirst)
{
    QStringList built;
    for (int build = 0; build < 2; ++build) {
        ASSERT_NO_FATAL_FAILURE(buildEveningSet());
        ASSERT_EQ(state->currentJob()->status, Status::completed)
            << state->currentJob()->redactedDescription().toStdString();
        built.append(state->currentJob()->outputPath.value_or(QString()));
    }
    const QDir output(outputDir.path());
    EXPECT_EQ(built,
        (QStringList { output.filePath(u"Evening Set Project/Evening Set.als"_s),
            output.filePath(u"Evening Set 2 Project/Evening Set 2.als"_s) }));
    EXPECT_EQ(liveSets().size(), 2);
    ASSERT_EQ(state->history().size(), 2);
    EXPECT_EQ(state->history()[0].projectName, u"Evening Set 2"_s);
    EXPECT_EQ(state->history()[0].outputALSPath, built[1]);
    EXPECT_EQ(state->history()[1].projectName, u"Evening Set"_s);
    EXPECT_EQ(state->history()[1].outputALSPath, built[0]);
}

TEST_F(EndToEnd, AStreamEndingEarlyIsCompletedFromTheStatus)
{
    scenario(QJsonObject { { u"step_delay_ms"_s, 5 }, { u"stream_withhold_final_event"_s, true } });
    startEngine();
    runTask(model->submitGeneration(planRequest(), u"Hope Restored"_s));
    ASSERT_TRUE(spinUntil([&] { return finished(); }, 20000));
    const GenerationJob& job = *state->currentJob();
    ASSERT_EQ(job.status, Status::completed) << job.redactedDescription().toStdString();
    ASSERT_TRUE(job.outputPath);
    EXPECT_TRUE(QFileInfo::exists(*job.outputPath));
    EXPECT_EQ(state->history().size(), 1);
}

TEST_F(EndToEnd, ASlowBuildShowsEachLineTheHelperSentOnce)
{
    // The status is read several times during each song, while a song's stems line is the
    // helper's last event.
    makeModel(std::chrono::seconds(2700), std::chrono::milliseconds(15));
    scenario(QJsonObject { { u"step_delay_ms"_s, 120 } });
    startEngine();
    runTask(model->submitGeneration(planRequest(), u"Hope Restored"_s));
    ASSERT_TRUE(spinUntil([&] { return finished(); }, 20000));
    ASSERT_EQ(state->currentJob()->status, Status::completed);
    const std::map<QString, int> expected { { u"Cornerstone"_s, 1 }, { u"Goodness of God"_s, 1 },
        { u"Way Maker"_s, 1 } };
    EXPECT_EQ(stemsLinesBySong(), expected);
}

TEST_F(EndToEnd, PartialStemsThenContinueResubmitsWithTheSameKey)
{
    scenario(QJsonObject { { u"step_delay_ms"_s, 5 }, { u"partial_stems"_s, true },
        { u"partial_stems_confirmation"_s, true } });
    startEngine();
    runTask(model->submitGeneration(planRequest(), u"Hope Restored"_s));
    ASSERT_TRUE(model->partialStemsConfirmation());
    EXPECT_EQ(model->partialStemsConfirmation()->skippedSongs.size(), 1);
    EXPECT_FALSE(state->currentJob());

    model->continuePartialStemsGeneration();
    ASSERT_TRUE(spinUntil([&] { return finished(); }, 20000));
    EXPECT_EQ(state->currentJob()->status, Status::completed);
    EXPECT_EQ(liveSets().size(), 1);

    const QJsonArray posted = generateRequests();
    ASSERT_EQ(posted.size(), 2);
    const QString key = posted[0].toObject().value(u"idempotency_key"_s).toString();
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(posted[1].toObject().value(u"idempotency_key"_s).toString(), key);
    EXPECT_FALSE(posted[0].toObject().value(u"allow_partial_stems"_s).toBool(false));
    EXPECT_TRUE(posted[1].toObject().value(u"allow_partial_stems"_s).toBool(false));
}

TEST_F(EndToEnd, CancelAnsweredCancelledReturnsToTheModePicker)
{
    scenario(QJsonObject { { u"step_delay_ms"_s, 400 } });
    startEngine();
    submitAndWaitForFirstSong();
    runTask(model->cancelGeneration());
    EXPECT_FALSE(model->jobFollower().activeJob());
    EXPECT_EQ(state->navigation().currentScreen(), Screen::modePicker());
    EXPECT_FALSE(state->currentJob()) << "the job ended cancelled, and the mode picker lets a finished job go";
    EXPECT_TRUE(liveSets().isEmpty());
}

TEST_F(EndToEnd, AShortenedWatchdogFailsTheJobWithStreamTimeout)
{
    makeModel(std::chrono::milliseconds(600));
    scenario(QJsonObject { { u"step_delay_ms"_s, 3000 } });
    startEngine();
    runTask(model->submitGeneration(planRequest(), u"Hope Restored"_s));
    ASSERT_TRUE(spinUntil([&] { return finished(); }, 10000));
    const GenerationJob& job = *state->currentJob();
    ASSERT_EQ(job.status, Status::failed);
    ASSERT_TRUE(job.structuredError);
    EXPECT_EQ(job.structuredError->code, u"stream_timeout"_s);
    EXPECT_FALSE(model->jobFollower().activeJob());
}

TEST_F(EndToEnd, AHelperKilledMidJobIsRelaunchedAndTheJobReattached)
{
    scenario(QJsonObject { { u"step_delay_ms"_s, 300 } });
    startEngine();
    submitAndWaitForFirstSong();
    const QString jobID = state->currentJob()->jobID;
    const auto pid = manager->managedProcessPID();
    ASSERT_TRUE(pid);
    ::kill(static_cast<pid_t>(*pid), SIGKILL);

    ASSERT_TRUE(spinUntil([&] { return finished(); }, 30000)) << model->transientAlertMessageText().toStdString();
    const GenerationJob& job = *state->currentJob();
    ASSERT_EQ(job.status, Status::completed) << job.redactedDescription().toStdString();
    EXPECT_EQ(job.jobID, jobID);
    EXPECT_NE(manager->managedProcessPID(), pid);
    EXPECT_EQ(liveSets().size(), 1);
    EXPECT_EQ(state->history().size(), 1);
    EXPECT_TRUE(model->transientAlertMessageText().isEmpty());
    EXPECT_TRUE(logged(u"Local helper recovered; reattaching to active generation."_s));
    // The relaunched helper's stream starts again from the job's first event; each line shows once.
    for (const auto& [song, count] : stemsLinesBySong()) {
        EXPECT_EQ(count, 1) << song.toStdString();
    }
    const auto& details = state->engine().diagnostics().latestFailureDetails;
    EXPECT_EQ(details.at(u"recovery_action"_s), u"reattach_existing_job"_s);
    EXPECT_EQ(details.at(u"recovery_action_succeeded"_s), u"true"_s);
    // The job was picked up from the user's state folder; the helper's own folder holds no state.
    EXPECT_TRUE(QFile::exists(root.filePath(u".local/state/Corvalune/engine/engine-standin-jobs.jsonl"_s)));
    EXPECT_FALSE(QFile::exists(QDir(helperFolder).filePath(u"engine-standin-jobs.jsonl"_s)));
}

TEST_F(EndToEnd, AHelperThatCannotBeRelaunchedFailsTheJobWithTheRecoveryAlert)
{
    scenario(QJsonObject { { u"step_delay_ms"_s, 300 } });
    startEngine();
    submitAndWaitForFirstSong();
    programScenario("exit_during_startup=3\n");
    const auto pid = manager->managedProcessPID();
    ASSERT_TRUE(pid);
    ::kill(static_cast<pid_t>(*pid), SIGKILL);

    ASSERT_TRUE(spinUntil([&] { return finished(); }, 30000));
    const GenerationJob& job = *state->currentJob();
    ASSERT_EQ(job.status, Status::failed);
    ASSERT_TRUE(job.structuredError);
    EXPECT_EQ(job.structuredError->code, u"local_helper_disconnect_recovery_failed"_s);
    EXPECT_EQ(model->transientAlertMessageText(),
        u"Helper recovery failed. Please open diagnostics or restart Corvalune."_s);
    EXPECT_EQ(state->engine().engineLifecycle(), EngineStatus::EngineLifecycleState::failed);
}

} // namespace

namespace {

using cvl::test::ForeignListener;

// Each case with another program of this user on the port, and of another user (uid nobody).
class EndToEndPortTaken : public EndToEnd, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !ForeignListener::canChangeUser()) {
            GTEST_SKIP() << "this process cannot change user";
        }
        EndToEnd::SetUp();
    }

    // That program, on `taken` as soon as it is free.
    static std::unique_ptr<ForeignListener> takePort(int taken)
    {
        ForeignListener::Options options;
        options.port = quint16(taken);
        if (GetParam()) {
            options.uid = ForeignListener::nobody;
        }
        return ForeignListener::takePort(options);
    }

    // The followed job `jobID` completes on a helper of ours, with nothing said to the user and
    // nothing sent to `foreign`, which is left running.
    void expectCompletedBeside(const QString& jobID, ForeignListener& foreign)
    {
        ASSERT_TRUE(spinUntil([&] { return finished(); }, 30000)) << model->transientAlertMessageText().toStdString();
        const GenerationJob& job = *state->currentJob();
        ASSERT_EQ(job.status, Status::completed) << job.redactedDescription().toStdString() << "\n" << engineLog();
        EXPECT_EQ(job.jobID, jobID);
        EXPECT_TRUE(model->transientAlertMessageText().isEmpty()) << model->transientAlertMessageText().toStdString();
        QCoreApplication::processEvents();
        EXPECT_TRUE(foreign.received().isEmpty()) << foreign.received().toStdString();
        EXPECT_TRUE(foreign.isRunning());
    }
};

// The helper dies mid-build and, before the app has noticed, another program (of this user, or of
// another user) takes the engine port and answers the status as a helper would. Nothing carrying
// the user's credential may reach it, and it is left running; the job is no dead end either: the
// helper is started again on a free port, the job is picked up there and completes.
TEST_P(EndToEndPortTaken, AHelperKilledMidJobWhileAnotherProgramTakesThePortGoesOnBesideIt)
{
    scenario(QJsonObject { { u"step_delay_ms"_s, 300 } });
    startEngine();
    submitAndWaitForFirstSong();
    const QString jobID = state->currentJob()->jobID;
    const auto pid = manager->managedProcessPID();
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGKILL), 0);
    const auto foreign = takePort(port);
    ASSERT_EQ(foreign->outcome(), ForeignListener::Outcome::listening) << foreign->bindError();

    ASSERT_NO_FATAL_FAILURE(expectCompletedBeside(jobID, *foreign));
    EXPECT_EQ(liveSets().size(), 1);
    EXPECT_TRUE(logged(u"Local helper recovered; reattaching to active generation."_s));
    EXPECT_EQ(state->engine().diagnostics().latestFailureDetails.at(u"recovery_action"_s), u"reattach_existing_job"_s);
    // The helper that took the job over listens elsewhere, where the app's clients follow it.
    const auto moved = manager->managedProcessPID();
    ASSERT_TRUE(moved);
    EXPECT_NE(moved, pid);
    const EngineStatusResponse status = runTask(TypedEngineClient(port, nullptr, peers).fetchStatus());
    EXPECT_EQ(status.engine.pid, *moved);
    EXPECT_NE(status.engine.port, port);
    QCoreApplication::processEvents();
    EXPECT_FALSE(foreign->receivedCredential()) << foreign->received().toStdString();
    // Nor was the submission (its body carries the Planning Center token) replayed to it.
    EXPECT_FALSE(foreign->received().contains("POST ")) << foreign->received().toStdString();
    EXPECT_TRUE(foreign->isRunning());

    // Once the other program is gone, a restart brings the helper back to the app's port.
    foreign->stop();
    runTask(manager->restart());
    EXPECT_EQ(runTask(TypedEngineClient(port, nullptr, peers).fetchStatus()).engine.port, port);
}

// The helper dies mid-build and is started again, and another program takes the port in the moment
// before the new helper has bound it. That helper cannot listen and ends; the build must end
// neither with it (its job is left for the helper after it) nor with "quit that program": the
// helper is started once more on a free port, where the job is picked up and completes.
TEST_P(EndToEndPortTaken, AProgramTakingThePortWhileTheHelperIsRelaunchedLeavesTheBuildToTheNextHelper)
{
    scenario(QJsonObject { { u"step_delay_ms"_s, 300 } });
    startEngine();
    submitAndWaitForFirstSong();
    const QString jobID = state->currentJob()->jobID;
    // Every helper started from now on waits before it binds: that moment is the test's.
    programScenario("ready_delay_ms=300\n");
    const auto pid = manager->managedProcessPID();
    ASSERT_TRUE(pid);
    ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] {
        const auto relaunched = manager->managedProcessPID();
        return relaunched && relaunched != pid;
    }, 10000));
    const auto foreign = takePort(port);
    ASSERT_EQ(foreign->outcome(), ForeignListener::Outcome::listening) << foreign->bindError();

    ASSERT_NO_FATAL_FAILURE(expectCompletedBeside(jobID, *foreign));
    EXPECT_EQ(liveSets().size(), 1);
}

// The helper dies just as the build opens a connection, and another program takes the port before
// that connection is made: the submission itself, or the job's event stream right after the engine
// accepted it. Neither may reach that program, and neither may end the build with "quit that
// program": the helper is started again on a free port and the build is sent, or picked up, there.
TEST_P(EndToEndPortTaken, ABuildWhoseNextConnectionFindsAnotherProgramOnThePortGoesOnBesideIt)
{
    struct Moment {
        const char* name;
        QString label;
        QString project;
    };
    const std::vector<Moment> moments {
        { "the submission", u"POST /generate"_s, u"Sent Again"_s },
        { "the job's event stream", u"GET /events/"_s, u"Picked Up"_s },
    };
    scenario(QJsonObject { { u"step_delay_ms"_s, 100 } });
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        startEngine();
        std::unique_ptr<ForeignListener> foreign;
        std::optional<qint32> killed;
        engineClient->setRequestTap([&](const TypedEngineClient::SentRequest& sent) {
            if (foreign || !sent.label.startsWith(moment.label)) {
                return;
            }
            killed = manager->managedProcessPID();
            ASSERT_TRUE(killed);
            ASSERT_EQ(::kill(static_cast<pid_t>(*killed), SIGKILL), 0);
            foreign = takePort(sent.request.url.port());
            ASSERT_EQ(foreign->outcome(), ForeignListener::Outcome::listening) << foreign->bindError();
        });
        EngineGenerationRequest request = planRequest();
        request.projectName = moment.project;
        runTask(model->submitGeneration(request, moment.project));
        // The job is followed from the event loop once the submission has returned, so its event
        // stream may be opened only after that.
        ASSERT_TRUE(spinUntil([&] { return foreign != nullptr; }, 10000));
        engineClient->setRequestTap({});
        ASSERT_TRUE(state->currentJob()) << model->transientAlertMessageText().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectCompletedBeside(state->currentJob()->jobID, *foreign));
        EXPECT_TRUE(state->currentJob()->outputPath.value_or(QString()).startsWith(outputDir.path()));
        EXPECT_NE(manager->managedProcessPID(), killed);
        foreign->stop();
    }
    EXPECT_EQ(liveSets().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(ListenerOwner, EndToEndPortTaken, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AnotherUser" : "ThisUser"; });

} // namespace
