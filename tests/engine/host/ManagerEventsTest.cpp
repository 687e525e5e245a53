// The engine process manager with a scripted launcher, a scripted status probe and the virtual
// clock: the order of events, the epochs they carry, ends of the helper, restart and recovery.

#include "ManagerTestSupport.h"

#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace enginehost::test;

namespace {

class ManagerEvents : public ::testing::Test {
protected:
    cvl::VirtualClock clock;
    cvl::UserDefaults defaults { QString() };
    std::shared_ptr<ScriptedStatus> status = std::make_shared<ScriptedStatus>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    EngineProcessManager manager { u"127.0.0.1"_s, 8765, nullptr, defaults, status, launcher, clock };

    void SetUp() override { clock.setAutoAdvance(true); }

    EngineStatusResponse start()
    {
        status->answer({ u"refused"_s, u"refused"_s, u"refused"_s, statusWithPid(4242) });
        return cvl::test::runTask(manager.ensureRunning());
    }
};

} // namespace

TEST_F(ManagerEvents, FirstStartGoesThroughTheSyntheticLauncher)
{
    EventRecorder recorder(manager);
    const EngineStatusResponse ready = start();
    EXPECT_EQ(ready.engine.pid, 4242);
    ASSERT_TRUE(recorder.waitFor(u"1 ready"_s));
    EXPECT_EQ(recorder.descriptions(),
        (QStringList { u"0 health unhealthy"_s, u"1 health unhealthy"_s, u"1 starting -"_s,
            u"1 log Resolved no engine entry point; using the injected synthetic launcher."_s, u"1 health unhealthy"_s,
            u"1 health healthy"_s, u"1 ready"_s }));
    ASSERT_EQ(launcher->requests.size(), 1u);
    const auto& request = launcher->requests[0];
    EXPECT_EQ(request.executablePath, u"/dev/null"_s);
    EXPECT_EQ(request.currentDirectoryPath, u"/tmp"_s);
    EXPECT_TRUE(request.environment.empty());
    EXPECT_EQ(
        request.arguments, (QStringList { u"--port"_s, u"8765"_s, u"--parent-pid"_s, QString::number(::getpid()) }));
    EXPECT_EQ(manager.currentEngineEpoch(), 1);
    EXPECT_EQ(manager.lastKnownPID(), 4242);
    EXPECT_FALSE(manager.lastResolvedExecutablePath());

    // A healthy helper of its own is reused: a health check and `ready`, same epoch, no launch.
    recorder.clear();
    cvl::test::runTask(manager.ensureRunning());
    ASSERT_TRUE(recorder.waitFor(u"1 ready"_s));
    EXPECT_EQ(recorder.descriptions(), (QStringList { u"1 health healthy"_s, u"1 ready"_s }));
    EXPECT_EQ(launcher->requests.size(), 1u);
}

TEST_F(ManagerEvents, UnexpectedEndIsAFailureAndRestartUsesItsDescription)
{
    start();
    EventRecorder recorder(manager);
    launcher->requests[0].onOutput("last words\npartial", EngineLogSource::engineStderr);
    launcher->end(0, 9, u"uncaught_signal"_s);
    ASSERT_TRUE(recorder.waitFor(u"failed engine_terminated"_s));
    EXPECT_EQ(recorder.descriptions(),
        (QStringList { u"1 log last words"_s, u"1 terminated 9 uncaught_signal"_s, u"1 failed engine_terminated"_s }));
    ASSERT_TRUE(manager.latestFailure());
    EXPECT_EQ(manager.latestFailure()->details.at(u"termination_reason"_s), u"uncaught_signal"_s);
    EXPECT_EQ(manager.latestFailure()->details.at(u"termination_status"_s), u"9"_s);
    EXPECT_FALSE(manager.latestFailure()->exitCode);
    EXPECT_FALSE(manager.lastKnownPID());
    EXPECT_EQ(manager.lastTerminationSummary(), (EngineTerminationSummary { 9, u"uncaught_signal"_s }));
    EXPECT_FALSE(manager.isEngineProcessAlive());

    recorder.clear();
    status->answer({ statusWithPid(5151) });
    cvl::test::runTask(manager.restart());
    ASSERT_TRUE(recorder.waitFor(u"2 ready"_s));
    EXPECT_EQ(recorder.milestones(),
        (QStringList {
            u"1 restarting Engine terminated unexpectedly."_s, u"1 stopped"_s, u"2 starting -"_s, u"2 ready"_s }));
    EXPECT_FALSE(manager.latestFailure());
}

TEST_F(ManagerEvents, AHelperEndingOnlyAfterARestartReplacedItLeavesTheNewHelperInPlace)
{
    // The first helper ignores every request to quit; the restart gives up on it and starts another.
    // Its status names a pid no process can have, as the restart also ends stale helpers by pid.
    const qint64 noSuchPid = 0x3FFFFFFF;
    status->answer({ u"refused"_s, statusWithPid(noSuchPid) });
    cvl::test::runTask(manager.ensureRunning());
    status->answer({ statusWithPid(5151) });
    cvl::test::runTask(manager.restart());
    ASSERT_EQ(launcher->handles.size(), 2u);
    EXPECT_GE(launcher->handles[0]->terminateCalls, 1);
    EventRecorder recorder(manager);
    launcher->end(0, 9, u"uncaught_signal"_s);
    ASSERT_TRUE(recorder.waitFor(u"1 stopped"_s));
    // Its late end is its own: the new helper stays the manager's...
    EXPECT_EQ(manager.processEngineEpoch(), 2);
    EXPECT_EQ(manager.lastKnownPID(), 5151);
    EXPECT_TRUE(manager.isEngineProcessAlive());
    // ...so that helper's own end is still noticed and reported.
    launcher->end(1, 9, u"uncaught_signal"_s);
    ASSERT_TRUE(recorder.waitFor(u"2 failed engine_terminated"_s));
    EXPECT_FALSE(manager.isEngineProcessAlive());
}

TEST_F(ManagerEvents, StartupTimeoutStopsTheHelperAsAnExpectedEnd)
{
    EventRecorder recorder(manager);
    status->answer({ u"refused"_s });
    try {
        cvl::test::runTask(manager.ensureRunning());
        FAIL() << "the start should time out";
    } catch (const EngineProcessError& error) {
        EXPECT_EQ(error.errorDescription(), u"Engine startup timed out after 45 seconds."_s);
    }
    EXPECT_TRUE(manager.suppressedTerminationEpochs().contains(1));
    EXPECT_EQ(launcher->handles[0]->terminateCalls, 1);
    // 45 s of 250 ms pauses: a status poll every pause.
    EXPECT_GE(status->calls, 180);
    launcher->end(0, 15, u"uncaught_signal"_s);
    ASSERT_TRUE(recorder.waitFor(u"1 stopped"_s));
    EXPECT_FALSE(recorder.descriptions().join(u'\n').contains(u"failed"_s));
    EXPECT_FALSE(manager.latestFailure());
}

namespace {

// How a start ended: the error's text, the payload's code, or "started".
QCoro::Task<QString> startOutcome(EngineProcessManager& manager)
{
    try {
        co_await manager.ensureRunning();
    } catch (const EngineProcessError& error) {
        co_return error.errorDescription();
    } catch (const EngineStructuredErrorPayload& payload) {
        co_return payload.code;
    }
    co_return u"started"_s;
}

} // namespace

// A helper that exits with 3 before answering. The next two tests start with every probe refused
// and the clock held, and act once the start-up wait sleeps between two probes, so the test decides
// what the wait finds when it wakes.
//
// The wait looks at the helper before the platform's report of its end is handled: the exit code.
TEST_F(ManagerEvents, ExitTheWaitNoticesFirstFailsWithTheExitCode)
{
    status->answer({ u"refused"_s });
    clock.setAutoAdvance(false);
    QString outcome;
    auto runner = [&]() -> QCoro::Task<> { outcome = co_await startOutcome(manager); };
    auto task = runner();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !launcher->requests.empty() && clock.pendingSleepers() > 0; }));
    launcher->handles[0]->running = false;
    launcher->handles[0]->status = 3;
    clock.setAutoAdvance(true);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !outcome.isEmpty(); }));
    EXPECT_EQ(outcome, u"Engine exited during startup with code 3."_s);
    EXPECT_EQ(launcher->requests.size(), 1u) << "the synthetic path never retries";
    launcher->requests[0].onTermination(3, u"exit"_s);
}

// The end is handled (and the helper forgotten) before the wait looks again: the termination.
TEST_F(ManagerEvents, ExitHandledBeforeTheWaitLooksFailsAsEngineTerminated)
{
    status->answer({ u"refused"_s });
    clock.setAutoAdvance(false);
    EventRecorder recorder(manager);
    QString outcome;
    auto runner = [&]() -> QCoro::Task<> { outcome = co_await startOutcome(manager); };
    auto task = runner();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !launcher->requests.empty() && clock.pendingSleepers() > 0; }));
    launcher->end(0, 3, u"exit"_s);
    ASSERT_TRUE(recorder.waitFor(u"1 failed engine_terminated"_s));
    EXPECT_TRUE(outcome.isEmpty()) << "the wait is still asleep";
    clock.setAutoAdvance(true);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !outcome.isEmpty(); }));
    EXPECT_EQ(outcome, u"engine_terminated"_s);
    EXPECT_EQ(manager.latestFailure()->details.at(u"termination_status"_s), u"3"_s);
    EXPECT_EQ(launcher->requests.size(), 1u) << "the synthetic path never retries";
}

TEST_F(ManagerEvents, ReuseInsideStartTakesANewEpochWhileTheHelperKeepsItsOwn)
{
    start();
    EventRecorder recorder(manager);
    cvl::test::runTask(manager.startEngine());
    ASSERT_TRUE(recorder.waitFor(u"2 ready"_s));
    EXPECT_EQ(recorder.descriptions(),
        (QStringList {
            u"2 health healthy"_s, u"2 log Reusing engine already listening on 127.0.0.1:8765."_s, u"2 ready"_s }));
    recorder.clear();
    launcher->requests[0].onOutput("late line\n", EngineLogSource::engineStdout);
    launcher->end(0, 0, u"exit"_s);
    ASSERT_TRUE(recorder.waitFor(u"failed"_s));
    EXPECT_EQ(recorder.descriptions(),
        (QStringList { u"1 log late line"_s, u"1 terminated 0 exit"_s, u"1 failed engine_terminated"_s }));
}

TEST_F(ManagerEvents, SubscribersEachGetEveryLaterEvent)
{
    manager.emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::stopped()));
    auto first = std::make_unique<EventRecorder>(manager);
    EventRecorder second(manager);
    manager.emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::restarting(u"a"_s)));
    ASSERT_TRUE(second.waitFor(u"0 restarting a"_s));
    first.reset();
    manager.emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::restarting(u"b"_s)), 7);
    ASSERT_TRUE(second.waitFor(u"7 restarting b"_s));
    EXPECT_EQ(second.descriptions(), (QStringList { u"0 restarting a"_s, u"7 restarting b"_s }));
    EXPECT_TRUE(cvl::test::spinUntil([&] { return manager.subscriberCount() == 1; }));
}

TEST_F(ManagerEvents, OverlappingEnsureRunningShareOneStart)
{
    status->answer({ u"refused"_s, u"refused"_s, u"refused"_s, statusWithPid(77) });
    std::vector<EngineStatusResponse> answers;
    auto call = [this, &answers]() -> QCoro::Task<> { answers.push_back(co_await manager.ensureRunning()); };
    auto a = call();
    auto b = call();
    auto c = call();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return answers.size() == 3; }));
    // Each caller gets the whole status, not what the one before it left of a shared answer.
    const QJsonObject whole = statusWithPid(77).toJson();
    for (const EngineStatusResponse& answer : answers) {
        EXPECT_EQ(answer.toJson(), whole) << QJsonDocument(answer.toJson()).toJson().toStdString();
    }
    EXPECT_EQ(launcher->requests.size(), 1u);
    EXPECT_EQ(manager.currentEngineEpoch(), 1);
}

TEST_F(ManagerEvents, RecoveryOfAHealthyHelperOnlyReportsReady)
{
    start();
    EventRecorder recorder(manager);
    EXPECT_TRUE(cvl::test::runTask(manager.recover(u"generation_transport_failure"_s)));
    ASSERT_TRUE(recorder.waitFor(u"ready"_s));
    EXPECT_EQ(recorder.descriptions(),
        (QStringList {
            u"1 log [diagnostic] engine_recovery_started last_known_pid=4242 port=8765 reason=generation_transport_failure"_s,
            u"1 health healthy"_s, u"1 log [diagnostic] engine_recovery_skipped_already_healthy pid=4242"_s,
            u"1 ready"_s }));
    EXPECT_EQ(launcher->handles[0]->terminateCalls, 0);
}

TEST_F(ManagerEvents, ShutdownWithoutAHelperForgetsAndReportsStopped)
{
    EventRecorder recorder(manager);
    EXPECT_FALSE(manager.isEngineProcessAlive());
    manager.stopOnApplicationTermination();
    ASSERT_TRUE(recorder.waitFor(u"0 stopped"_s));
    EXPECT_FALSE(manager.isStoppingProcess());
}

TEST(ManagerLifetime, ASubscribersStreamEndsWhenTheManagerGoes)
{
    cvl::VirtualClock clock;
    cvl::UserDefaults defaults { QString() };
    auto manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, 8765, nullptr, defaults,
        std::make_shared<ScriptedStatus>(), std::make_shared<FakeLauncher>(), clock);
    cvl::AsyncChannel<EngineProcessEventEnvelope> events = manager->processEvents();
    bool ended = false;
    auto read = [](cvl::AsyncChannel<EngineProcessEventEnvelope>& channel, bool& ended) -> QCoro::Task<> {
        ended = !(co_await channel.next()).has_value();
    };
    auto reading = read(events, ended);
    manager.reset();
    // Without the end of the stream the read would wait for good.
    EXPECT_TRUE(cvl::test::spinUntil([&] { return ended; }));
}
