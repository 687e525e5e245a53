// The helper's process events with their engine epochs, and starting and restarting the engine.

#include "FakeEngineClient.h"
#include "FakeProcessManager.h"
#include "GenerationTestSupport.h"

#include "engine/host/EngineProcessError.h"

#include "common/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace cvl::test;
using Lifecycle = EngineStatus::EngineLifecycleState;

namespace {

// Drives the view model with hand-made process events and checks how job, engine lifecycle,
// warnings and log change. Set-up puts the fake manager at engine epoch 2 and accepts a job, so a
// test starts with a job that is followed but still queued, and one that needs an idle engine must
// clear it first. Events go through deliver, which wraps them with an epoch and runs the handler
// as a task. Failures inside a start, restart or recovery are injected through the fake manager's
// fields instead, and its call counters show which path was taken.
class EngineLifecycle : public FakeEngineFixture {
protected:
    void SetUp() override
    {
        GenerationFixture::SetUp();
        manager->epoch = 2;
        useFakeEngine();
        acceptJob();
        logsBefore = state->engine().latestLogs().size();
    }

    void deliver(qint64 epoch, EngineProcessEvent event)
    {
        runTask(model->handleProcessEvent(EngineProcessEventEnvelope { epoch, std::move(event) }));
    }

    static EngineStructuredErrorPayload failure(const QString& code)
    {
        return EngineStructuredErrorPayload::make(code, u"Helper gone"_s);
    }
};

// Epoch 2 equals the current one, so both health events pass; only epoch 1 is below it and leaves
// the single warning. Epoch 3 is above it, so the event is handled and the model moves on to 3.
TEST_F(EngineLifecycle, EventsOfAnOlderLaunchAreDroppedAndTheEpochOnlyMovesForward)
{
    const auto health = [](const QString& summary) {
        EngineHealthCheckResult result;
        result.state = EngineHealthCheckResult::State::healthy;
        result.summary = summary;
        return EngineProcessEvent::health(result);
    };
    deliver(2, health(u"first"_s));
    deliver(2, health(u"second"_s));
    deliver(1, health(u"stale"_s));
    EXPECT_EQ(warnings(), QStringList { u"Dropped stale engine event from epoch 1; current epoch is 2."_s });
    deliver(3, EngineProcessEvent::terminated(EngineTerminationSummary { 1, u"exit"_s }));
    EXPECT_EQ(model->currentEngineEpoch(), 3);
    EXPECT_EQ(warnings().last(), u"Engine terminated (exit, code 1)."_s);
    EXPECT_EQ(job().status, GenerationJob::Status::queued) << "a termination alone fails nothing";
}

// The same error message is sent twice. With a job followed it only adds a warning; once no job is
// left and the engine is starting, it fails the engine and its code becomes the latest error.
TEST_F(EngineLifecycle, AHelperErrorFailsTheStartOnlyWhileStartingWithoutAFollowedJob)
{
    EngineProcessWireMessage message;
    message.type = u"error"_s;
    message.error = failure(u"port_in_use"_s);

    deliver(2, EngineProcessEvent::structuredMessage(message));
    EXPECT_NE(state->engine().engineLifecycle(), Lifecycle::failed) << "a job is followed";
    EXPECT_EQ(warnings().size(), 1);

    // The state's current job and the follower's job are held apart, so both have to go before the
    // model counts as having no job.
    state->clearCurrentJob();
    model->jobFollower().forgetJob();
    state->engine().markEngineStarting(std::nullopt);
    deliver(2, EngineProcessEvent::structuredMessage(message));
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);
    EXPECT_EQ(state->engine().latestError()->code, u"port_in_use"_s);
}

// The helper prints each event of a job on its output too: the followed job's steps reach the log
// once, from its stream, while the output's events of another job, or of none, still do.
TEST_F(EngineLifecycle, TheHelpersOutputCopyOfTheFollowedJobsEventsIsNotLoggedTwice)
{
    const auto said = [&](const QString& jobID, const QString& label) {
        EngineProcessWireMessage message;
        message.type = u"job.progress"_s;
        message.progress = *progressEvent(jobID, 2, label).progressPayload();
        deliver(2, EngineProcessEvent::structuredMessage(message));
    };
    const auto logged = [&] {
        QStringList out;
        // Starting at logsBefore keeps the entries written during set-up out of the comparison.
        for (qsizetype i = logsBefore; i < state->engine().latestLogs().size(); ++i) {
            out.append(u"%1 %2"_s.arg(rawValue(state->engine().latestLogs()[i].source), state->engine().latestLogs()[i].message));
        }
        return out;
    };
    // The output copy comes before the stream's event here, so the copy must be recognised by its
    // job ID and not by an earlier log entry with the same text.
    said(u"J"_s, u"Matching stems"_s);
    handle(progressEvent(u"J"_s, 2, u"Matching stems"_s));
    said(u"K"_s, u"Another job's step"_s);
    EngineProcessWireMessage done;
    done.type = u"job.completed"_s;
    done.completion = *completionEvent(u"J"_s, 3).completionPayload();
    // The completion of J on the output must leave no entry either, which is why the expected list
    // ends with K's step.
    deliver(2, EngineProcessEvent::structuredMessage(done));
    EXPECT_EQ(logged(),
        (QStringList { u"event_stream Matching stems"_s, u"system Another job's step"_s }));
}

TEST_F(EngineLifecycle, AnEngineFailureWithoutARunningJobStopsFollowingAndFailsTheEngine)
{
    state->clearCurrentJob();
    // Clearing the state's job leaves the follower on J, so a cancel can still be requested. This
    // gives the failure both an active job and a pending cancel to clear.
    ASSERT_TRUE(model->jobFollower().requestCancel());
    deliver(2, EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::failed(failure(u"engine_terminated"_s))));
    EXPECT_FALSE(model->jobFollower().activeJob());
    EXPECT_FALSE(model->jobFollower().cancelRequestedJobEpoch());
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);
    EXPECT_EQ(manager->recoverCalls, 0);
}

TEST_F(EngineLifecycle, AnEngineFailureDuringARunningJobGoesToTheRecovery)
{
    // A progress event moves the queued job to running, which is what sends the failure to the
    // recovery instead of failing the engine.
    state->applyJobEvent(progressEvent(u"J"_s, 1));
    // The code is in upper case here and in lower case in the other tests; the recovery has to
    // start either way.
    deliver(2, EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::failed(failure(u"ENGINE_TERMINATED"_s))));
    EXPECT_EQ(manager->recoverCalls, 1);
    EXPECT_EQ(job().status, GenerationJob::Status::running) << "reattached, not failed";
    // Reattaching keeps job J but raises its job epoch by one and ties it to engine epoch 3, the
    // one after the failed launch's 2.
    EXPECT_EQ(model->jobFollower().activeJob(), (AcceptedJobContext { u"J"_s, jobEpoch + 1, 3 }));
}

// Both failures arrive while a recovery is in progress. The lost helper's end is reported as a
// duplicate, the failed relaunch with its own message, and neither may fail the job or the engine,
// since the recovery still decides the outcome.
TEST_F(EngineLifecycle, AnEngineFailureDuringARecoveryLeavesTheJobToTheRecovery)
{
    struct Case {
        const char* code;
        QString warning;
    };
    const std::vector<Case> cases {
        { "engine_terminated", u"Local helper recovery is already running; ignoring duplicate generation disconnect."_s },
        { "engine_startup_failed", u"Helper gone"_s },
    };
    state->applyJobEvent(progressEvent(u"J"_s, 1));
    // The stream's disconnect is being recovered when the lost helper's own end, and then a failed
    // relaunch, arrive as process events.
    manager->whileRecovering = [&] {
        // A failed ASSERT_TRUE leaves only this lambda, so the checks after the recovery still
        // run.
        ASSERT_TRUE(model->recovery().isRecovering());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            deliver(2,
                EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::failed(failure(QString::fromUtf8(c.code)))));
            EXPECT_EQ(warnings().last(), c.warning);
            EXPECT_EQ(job().status, GenerationJob::Status::running);
            EXPECT_NE(state->engine().engineLifecycle(), Lifecycle::failed);
        }
    };
    runTask(model->recovery().handleActiveJobConnectionLost(failure(u"local_helper_disconnect_during_generation"_s)));
    EXPECT_EQ(manager->recoverCalls, 1) << "no second recovery";
    EXPECT_EQ(job().status, GenerationJob::Status::running);
    EXPECT_EQ(model->jobFollower().activeJob(), (AcceptedJobContext { u"J"_s, jobEpoch + 1, 3 })) << "reattached";
}

TEST_F(EngineLifecycle, ReadyWithoutAStatusStillMarksTheEngineReady)
{
    state->clearCurrentJob();
    state->engine().markEngineStarting(std::nullopt);
    deliver(2, EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::ready(std::nullopt)));
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
}

TEST_F(EngineLifecycle, StartFailuresAreReportedWithTheStartUpCodes)
{
    state->clearCurrentJob();
    manager->startFailure = std::make_exception_ptr(EngineProcessError::missingEntryPoint());
    runTask(model->ensureEngineStarted());
    // This must be an ASSERT: latestError is dereferenced next, and there may be none if the
    // engine did not fail.
    ASSERT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);
    EXPECT_EQ(state->engine().latestError()->code, u"engine_helper_missing"_s);
    EXPECT_EQ(state->engine().latestError()->message, EngineProcessError::missingEntryPoint().errorDescription());

    const EngineStructuredErrorPayload own = failure(u"engine_port_in_use"_s);
    // A structured payload passes through unchanged, a process error is mapped to its own code,
    // and an exception of another type falls back to engine_startup_failed.
    EXPECT_EQ(GenerationViewModel::startupFailurePayload(std::make_exception_ptr(own)), own);
    EXPECT_EQ(GenerationViewModel::startupFailurePayload(
                  std::make_exception_ptr(EngineProcessError::helperSignatureInvalid(u"seal"_s)))
                  .code,
        u"engine_helper_signature_invalid"_s);
    EXPECT_EQ(GenerationViewModel::startupFailurePayload(std::make_exception_ptr(std::runtime_error("x"))).code,
        u"engine_startup_failed"_s);
}

TEST_F(EngineLifecycle, RestartIsRefusedDuringAGenerationAndFailsWithItsOwnCode)
{
    // The accepted job is only queued, yet it already blocks the restart, and the manager is not
    // called.
    runTask(model->restartEngine());
    EXPECT_EQ(model->transientAlertMessage(), u"Restart is blocked while a generation is active."_s);
    EXPECT_EQ(manager->restartCalls, 0);

    // The completion ends the job, so the next restart gets through to the manager.
    state->applyJobEvent(completionEvent(u"J"_s, 1));
    manager->restartFailure = std::make_exception_ptr(EngineProcessError::missingEntryPoint());
    state->engine().markEngineStarting(std::nullopt); // what the manager's "restarting" event does
    runTask(model->restartEngine());
    EXPECT_EQ(manager->restartCalls, 1);
    ASSERT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);
    // The same missing entry point gives engine_helper_missing on a start; on a restart the code
    // is engine_restart_failed.
    EXPECT_EQ(state->engine().latestError()->code, u"engine_restart_failed"_s);

    // Already failed: no second report.
    manager->restartFailure = std::make_exception_ptr(failure(u"other"_s));
    runTask(model->restartEngine());
    EXPECT_EQ(state->engine().latestError()->code, u"engine_restart_failed"_s);
}

} // namespace
