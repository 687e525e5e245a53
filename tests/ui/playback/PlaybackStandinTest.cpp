// The playback readiness screen's view models against the stand-in engine's playback routes over
// loopback: a check of an empty and of a filled stems folder, a refused check, a whole transport
// session from create to dispose, a helper that does not answer, and the page's own clients going
// to the port the app moved its engine to.

#include "ui/playback/PlaybackReadinessView.h"

#include "common/ForeignListener.h"
#include "common/LoopbackPort.h"
#include "common/TestSupport.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/EngineTestServer.h"
#include "engine/client/FakeEngineAccess.h"
#include "engine/client/EngineAccessAuthorizing.h"
#include "engine/client/EngineConnections.h"
#include "engine/client/TypedEngineClient.h"
#include "state/CorvaluneAppState.h"
#include "support/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using cvl::test::EngineTestServer;
using cvl::test::FakeEngineAccess;
using ReadinessState = PlaybackReadinessViewModel::State;
using TransportState = PlaybackTransportViewModel::State;

namespace {

// Runs the engine's simulated playback routes on a loopback server and drives the readiness and
// transport view models against them over real HTTP. SetUp registers the routes, starts the server
// and only then builds the client, because the client needs the port of a running server. One
// typed client fills both slots of the view. Tests put files in a temporary stems folder, run a
// check or press a button, wait for the task to end and compare the state. The last two tests
// build views of their own, for a closed port and for a helper that moved.
class PlaybackAgainstStandin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // folder that was never created.
        ASSERT_TRUE(dataDir.isValid() && stems.isValid());
        context->executableDir = dataDir.path().toStdString();
        context->stepDelay = std::chrono::milliseconds(1);
        // The callback does nothing, so lines handed to it do not end up in the test output.
        context->writeStdoutLine = [](const std::string&) {};
        cvl::standin::registerEngineApi(server.server(), context);
        server.start();
        access->stored = FakeEngineAccess::session(u"any-token"_s);
        client = std::make_shared<TypedEngineClient>(server.port(), access, server.peers());
        view = std::make_unique<PlaybackReadinessView>(PlaybackReadinessView::Clients { client, client });
    }

    // Creates a zero-byte file, which is enough for the simulated engine to pass the folder.
    // Opening for writing truncates, so adding the same name again, as the page test does on each
    // round, changes nothing. The file closes when the function returns.
    void addStem(const QString& name)
    {
        QFile file(QDir(stems.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    void setScenario(const char* json)
    {
        httplib::Client http("127.0.0.1", server.port());
        // The result is empty when no HTTP answer came, so it is tested before its status is read.
        // Like every ASSERT in a helper, a failure ends only this helper, and the calling test
        // runs on.
        const auto answer = http.Post("/__standin/scenario", json, "application/json");
        ASSERT_TRUE(answer && answer->status == 200);
    }

    // Presses a transport button and waits for its operation to end.
    void press(const QString& button)
    {
        PlaybackTransportViewModel* transport = view->transportViewModel();
        // press() returns before the operation has begun, when isRunning() is still false. Waiting
        // for "not running" alone would therefore end at once, so the flag records that a running
        // state was seen first.
        bool started = false;
        auto connection = QObject::connect(transport, &PlaybackTransportViewModel::stateChanged, [&] {
            started = started || transport->isRunning();
        });
        transport->press(button);
        ASSERT_TRUE(cvl::test::spinUntil([&] { return started && !transport->isRunning(); }));
        // The slot refers to locals of this call, while the view model lives on and signals again
        // at the next press.
        QObject::disconnect(connection);
    }

    QTemporaryDir dataDir;
    QTemporaryDir stems;
    std::shared_ptr<cvl::standin::EngineStandinContext> context
        = std::make_shared<cvl::standin::EngineStandinContext>();
    // Declared before the client and the view, so it is destroyed after both of them.
    EngineTestServer server;
    std::shared_ptr<FakeEngineAccess> access = std::make_shared<FakeEngineAccess>();
    std::shared_ptr<TypedEngineClient> client;
    std::unique_ptr<PlaybackReadinessView> view;
};

TEST_F(PlaybackAgainstStandin, ReadinessCheck)
{
    PlaybackReadinessViewModel* readiness = view->viewModel();
    readiness->setStemsPath(stems.path());
    cvl::test::runTask(readiness->runCheck());
    // The folder exists but is empty. The engine's refusal becomes the error state, and no result
    // is kept.
    EXPECT_EQ(readiness->state(), ReadinessState::error(u"No audio stems were found in that folder."_s));
    EXPECT_FALSE(readiness->hasResult());

    // The same view model checks again, so this also shows that a pass replaces the earlier error
    // and clears its message.
    addStem(u"drums.wav"_s);
    cvl::test::runTask(readiness->runCheck());
    EXPECT_EQ(readiness->state(), ReadinessState::of(ReadinessState::Kind::pass));
    EXPECT_EQ(readiness->friendlyError(), std::nullopt);
    EXPECT_EQ(readiness->verdictLine(), u"The endpoint reported this bundle is ready."_s);

    // Makes the readiness route refuse with status 503. The expected state is the message from
    // this JSON, not a general text for the status.
    setScenario(R"({"refuse":{"playback_readiness":{"status":503,"code":"engine_busy","message":"The engine is busy"}}})");
    cvl::test::runTask(readiness->runCheck());
    EXPECT_EQ(readiness->state(), ReadinessState::error(u"The engine is busy"_s));
}

TEST_F(PlaybackAgainstStandin, TransportSessionFromCreateToDispose)
{
    addStem(u"click.wav"_s);
    PlaybackTransportViewModel* transport = view->transportViewModel();
    transport->setStemsPath(stems.path());
    press(u"create"_s);
    EXPECT_EQ(transport->state(), TransportState::of(TransportState::Kind::created));
    // The session and its identifier are optional, and the lines below dereference the session, so
    // the test has to stop here if either is absent.
    ASSERT_TRUE(transport->session() && transport->session()->sessionId);
    EXPECT_EQ(transport->session()->driver, u"silent_preview"_s);
    EXPECT_EQ(transport->session()->masterGainDb, -30.0);

    // The order matters: each button acts on the session as the previous one left it. Refresh
    // changes nothing, so it must report stopped again, and dispose comes last because commands
    // are refused after it.
    const std::pair<const char16_t*, TransportState::Kind> steps[] = {
        { u"prepare", TransportState::Kind::ready },
        { u"play", TransportState::Kind::playing },
        { u"pause", TransportState::Kind::paused },
        { u"fade", TransportState::Kind::fading },
        { u"stop", TransportState::Kind::stopped },
        { u"refresh", TransportState::Kind::stopped },
        { u"dispose", TransportState::Kind::disposed },
    };
    for (const auto& [button, state] : steps) {
        SCOPED_TRACE(QString::fromUtf16(button).toStdString());
        press(QString::fromUtf16(button));
        EXPECT_EQ(transport->state(), TransportState::of(state));
        EXPECT_EQ(transport->friendlyError(), std::nullopt);
    }
    // The view model still holds the disposed session, so its last position can be read. Commands
    // are off, but a new session may be created.
    EXPECT_EQ(transport->session()->positionMs, 1000);
    EXPECT_FALSE(transport->canSendCommands());
    EXPECT_TRUE(transport->canCreateSession());

    // The engine has forgotten the disposed session.
    auto refresh = [](PlaybackTransportViewModel& model) {
        return model.runSessionCommand(&PlaybackTransportViewModel::refreshStatus);
    };
    // Goes through perform() directly, although canSendCommands() is already false, so that the
    // request reaches the engine and is refused. The refusal sets the message but leaves the
    // stored session, still disposed, in place.
    cvl::test::runTask(transport->perform(u"Refreshing"_s, refresh));
    EXPECT_EQ(transport->friendlyError(), u"No playback session with that identifier."_s);
    EXPECT_EQ(transport->session()->status->kind(), PlaybackSessionStatus::Kind::disposed);
}

TEST_F(PlaybackAgainstStandin, HelperNotRunning)
{
    auto closed = std::make_shared<TypedEngineClient>(cvl::test::closedLoopbackPort(), access, nullptr);
    PlaybackReadinessView offline(PlaybackReadinessView::Clients { closed, closed });
    offline.viewModel()->setStemsPath(stems.path());
    cvl::test::runTask(offline.viewModel()->runCheck());
    // Both view models turn the failed connection into a text about the helper, but each has its
    // own wording, so the two expected strings differ.
    EXPECT_EQ(offline.viewModel()->friendlyError(),
        u"The local Corvalune helper is unavailable. Start or restart the app helper and try again."_s);
    offline.transportViewModel()->setStemsPath(stems.path());
    auto create = [](PlaybackTransportViewModel& model) { return model.createSession(); };
    cvl::test::runTask(offline.transportViewModel()->perform(u"Creating"_s, create));
    EXPECT_EQ(offline.transportViewModel()->friendlyError(),
        u"The local Corvalune helper is unavailable. Start the helper and try again."_s);
}

// The app moves its engine off its port when another program holds it; the screen the page makes
// must follow the app state's port (not the default one) to wherever the app's peer policy says the
// helper is, and the program on the app's own port hears nothing of it.
TEST_F(PlaybackAgainstStandin, PageClientsGoToTheAppsEnginePort)
{
    // On the default port, a page that ignored the app state's port would pass all the same.
    ASSERT_NE(server.port(), TypedEngineClient::defaultPort);
    EngineConnections connections(server.peers(), access);

    for (const bool moved : { false, true }) {
        SCOPED_TRACE(moved ? "the helper moved off the app's port, which another user's program holds" : "the helper's own port");
        int appPort = server.port();
        std::unique_ptr<cvl::test::ForeignListener> holder;
        // Declared outside the if, like the holder, so that both last until the end of this round,
        // while the pages send their requests.
        EnginePeerPolicy::Move move;
        if (moved) {
            cvl::test::ForeignListener::Options options;
            options.port = cvl::test::unusedLoopbackPort();
            // The holder runs as another user only where the process may change user. Elsewhere it
            // keeps the test's own user and the rest of the round is the same.
            if (cvl::test::ForeignListener::canChangeUser()) {
                options.uid = cvl::test::ForeignListener::nobody;
            }
            holder = std::make_unique<cvl::test::ForeignListener>(options);
            ASSERT_EQ(holder->outcome(), cvl::test::ForeignListener::Outcome::listening);
            appPort = options.port;
            move = server.peers()->move(appPort, server.port());
        }
        cvl::UserDefaults defaults { QString() };
        QTemporaryDir history;
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.historyFilePath = history.filePath(u"history.json"_s);
        CorvaluneAppState state(appPort, false, std::nullopt, false, environment);

        // The page hands the connections and the app state in either order.
        for (const bool connectionsFirst : { true, false }) {
            SCOPED_TRACE(connectionsFirst ? "connections first" : "app state first");
            // Built without clients: it can reach the engine only through what the two setters
            // bring, so both orders must end with working clients.
            PlaybackReadinessView page;
            if (connectionsFirst) {
                page.setEngineConnections(&connections);
                page.setAppModel(&state);
            } else {
                page.setAppModel(&state);
                page.setEngineConnections(&connections);
            }
            addStem(u"drums.wav"_s);
            page.viewModel()->setStemsPath(stems.path());
            cvl::test::runTask(page.viewModel()->runCheck());
            EXPECT_EQ(page.viewModel()->state(), ReadinessState::of(ReadinessState::Kind::pass));
            page.transportViewModel()->setStemsPath(stems.path());
            auto create = [](PlaybackTransportViewModel& model) { return model.createSession(); };
            cvl::test::runTask(page.transportViewModel()->perform(u"Creating"_s, create));
            EXPECT_EQ(page.transportViewModel()->state(), TransportState::of(TransportState::Kind::created));
        }
        if (holder) {
            // The holder sits on the very port the app state names, so a single request sent there
            // without following the move would show up here.
            EXPECT_TRUE(holder->received().isEmpty()) << holder->received().toStdString();
        }
    }
}

} // namespace
