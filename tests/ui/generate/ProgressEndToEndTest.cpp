// A generation carried to its end on the stand-in engine and shown by the progress screen: the
// engine writes the Live set, the screen finds it inside the output folder and hands it to the
// desktop to reveal and to open.

#include "ProgressTestSupport.h"

#include "engine/client/EngineTestServer.h"
#include "engine/client/FakeEngineAccess.h"

#include "common/TestSupport.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/TypedEngineClient.h"
#include "generation/GenerationViewModel.h"
#include "testing/doubles/RecordingAnalyticsClient.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class ProgressEndToEnd : public cvl::test::ProgressFixture {
protected:
    void SetUp() override
    {
        // Comes first, because the state and clock used further down belong to the base fixture.
        ProgressFixture::SetUp();
        ASSERT_TRUE(dataDir.isValid() && outputDir.isValid());
        context->executableDir = dataDir.path().toStdString();
        // A short delay per step keeps a whole generation well inside the test's 10-second wait.
        context->stepDelay = std::chrono::milliseconds(1);
        context->writeStdoutLine = [](const std::string&) {};
        cvl::standin::registerEngineApi(server.server(), context);
        // The routes are registered before the server starts, and the client is built afterwards
        // because it needs the server's port.
        server.start();
        access->stored = cvl::test::FakeEngineAccess::session(u"any-token"_s);
        client = std::make_shared<TypedEngineClient>(server.port(), access, server.peers());
        GenerationViewModelEnvironment environment;
        environment.analytics = AnalyticsRecorder(analytics, analyticsSwitch);
        environment.typedClient = client;
        // The model gets a pointer to the clock and a lambda holding this, so it must not outlive
        // the fixture.
        environment.clock = &clock;
        environment.now = [this] { return wallTime; };
        model = std::make_unique<GenerationViewModel>(*state, std::move(environment));
        state->engine().markEngineStarting(std::nullopt);
        state->engine().markEngineReady(std::nullopt, std::nullopt);
    }

    void TearDown() override
    {
        // The model goes first, so that nothing is still following a job when the server stops.
        model.reset();
        server.stop();
    }

    // Runs a coroutine to its end from ordinary test code while qWaitFor keeps the event loop
    // turning. The lambda is a named local because its coroutine reads the captures through it
    // after each suspension. A timeout after 5 seconds is recorded as a failure but leaves only
    // this helper.
    template <typename F> void await(F&& flow)
    {
        bool done = false;
        auto body = [&]() -> QCoro::Task<> {
            co_await flow();
            done = true;
        };
        auto task = body();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    }

    QTemporaryDir dataDir;
    QTemporaryDir outputDir;
    std::shared_ptr<cvl::standin::EngineStandinContext> context
        = std::make_shared<cvl::standin::EngineStandinContext>();
    cvl::test::EngineTestServer server;
    std::shared_ptr<cvl::test::FakeEngineAccess> access = std::make_shared<cvl::test::FakeEngineAccess>();
    std::shared_ptr<TypedEngineClient> client;
    cvl::RecordingAnalyticsClient analytics;
    cvl::UserDefaults analyticsSwitch { QString() };
    std::unique_ptr<GenerationViewModel> model;
};

} // namespace

TEST_F(ProgressEndToEnd, AStartedGenerationEndsReadyToRevealAndOpen)
{
    EngineGenerationRequest plan;
    plan.token = u"any-token"_s;
    plan.serviceTypeID = u"st-youth"_s;
    plan.planID = u"plan-youth-next"_s;
    plan.outputPath = outputDir.path();
    plan.targetAbletonVersion = u"12"_s;
    // The job begins before the engine is asked, so the header already shows the building phase
    // without a job id.
    state->beginJob(plan, u"Youth Night"_s);
    state->navigation().showProgress(u"Youth Night"_s);
    view->setPlanTitle(u"Youth Night"_s);
    EXPECT_EQ(view->header()->phase(), ProgressHeaderCard::Phase::building);

    const EngineGenerationAcceptedResponse accepted = cvl::test::runTask(client->generate(plan));
    ASSERT_TRUE(state->assignEngineJobID(accepted.jobID));
    model->jobFollower().follow(model->jobFollower().accept(accepted.jobID, 1));
    // Inactive covers failure as well as success, so completion is checked separately and prints
    // the failure text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isActive(); }, 10000)) << view->status()->statusText().toStdString();

    ASSERT_TRUE(view->isCompleted()) << view->details()->detailsFailureText().toStdString();
    EXPECT_EQ(view->status()->statusText(), u"Project ready."_s);
    const std::optional<QString> output = view->projectOutputPath();
    // Ends the test when there is no path, since the lines below dereference it.
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->endsWith(u".als"_s));
    EXPECT_TRUE(QFile::exists(*output));
    EXPECT_FALSE(view->details()->activityLog().isEmpty());

    // The output folder the user granted is the one the engine wrote into.
    ProjectOpenResolutionSnapshot snapshot = view->opener()->makeOpenResolutionSnapshot();
    snapshot.fallbackOutputPath = outputDir.path();
    await([&] { return view->opener()->resolveAndRevealInFileManager(snapshot); });
    ASSERT_FALSE(desktop.calls.isEmpty());
    EXPECT_TRUE(desktop.calls.last().startsWith(u"select:"_s + *output)) << desktop.calls.last().toStdString();

    // Registered only now, because revealing needs no app. Its version matches the plan's target
    // of 12, and the recorded call must name it.
    desktop.registered = { cvl::test::app(u"Ableton Live 12 Suite"_s) };
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot); });
    EXPECT_EQ(desktop.calls.last(), u"open:"_s + *output + u" with Ableton Live 12 Suite"_s);
    desktop.pending();
    EXPECT_FALSE(view->opener()->openActionError());

    view->trigger(u"newProject"_s);
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::modePicker);
}
