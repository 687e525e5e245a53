/*
 * Checks how CorvaluneAppState folds engine job events into the current job, the engine's
 * lifecycle and the logs kept by both. Small builders make one event of each kind, and the fixture
 * hands out a state with a ready engine and a queued job known as J. Tests send events through
 * applyJobEvent, then read back its answer, the job, the engine and the log lines. Order matters:
 * a sequence number must be higher than the last one applied, and a job that has ended takes no
 * second ending. The last tests follow the job out to navigation and to the saved history.
 */
#include "AppStateTestSupport.h"

#include "services/HistoryStore.h"

using namespace Qt::StringLiterals;
using Lifecycle = EngineStatus::EngineLifecycleState;
using Status = GenerationJob::Status;

namespace {

// The label doubles as the text of the log line the event leaves behind, so tests that look at the
// log pass their own and the others take the default.
EngineJobEvent progress(const QString& jobID, std::optional<qint64> sequence, const QString& label = u"Working"_s)
{
    EngineProgressPayload payload;
    payload.jobID = jobID;
    payload.eventType = u"job.progress"_s;
    payload.label = label;
    payload.sequence = sequence;
    return EngineJobEvent::progress(payload);
}

// Without a sequence the event is not held to the order of numbers, so a refusal must then come
// from the job's own status.
EngineJobEvent completion(const QString& jobID, std::optional<qint64> sequence = std::nullopt)
{
    EngineCompletionPayload payload;
    payload.jobID = jobID;
    payload.message = u"Done"_s;
    payload.outputPath = u"/out/Sunday.als"_s;
    payload.sequence = sequence;
    return EngineJobEvent::completed(payload);
}

// The helper_version detail is what the diagnostics later report as the engine's version. An event
// with no job identifier counts for the current job, which the tests use to end J without naming
// it.
EngineJobEvent failure(std::optional<QString> jobID, const QString& code, std::optional<QString> reason = std::nullopt)
{
    auto error = EngineStructuredErrorPayload::make(code, u"Stopped"_s, std::move(reason),
        { { u"helper_version"_s, u"9.9"_s } }, std::nullopt, std::move(jobID), std::nullopt, std::nullopt);
    return EngineJobEvent::failed(error);
}

// The job identifier is optional: a line without one is still accepted while there is a current
// job, but stays out of that job's log.
EngineJobEvent logLine(std::optional<QString> jobID, const QString& message)
{
    return EngineJobEvent::log(EngineLogEntry {
        QUuid::createUuid(), QDateTime(), std::move(jobID), EngineLogSource::engineStdout, EngineLogLevel::info, message });
}

class JobTracking : public cvl::test::AppStateFixture {
protected:
    // A job named "J" on a ready engine.
    std::unique_ptr<CorvaluneAppState> stateWithJob()
    {
        auto state = makeState();
        // The engine is walked through starting to ready before the job begins, because lifecycle
        // moves are checked: from failed, for one, beginJob cannot take it to running.
        state->engine().markEngineStarting(std::nullopt);
        state->engine().markEngineReady(std::nullopt, std::nullopt);
        state->beginJob({}, u"Sunday"_s);
        // Replaces the provisional identifier, so that events naming J match this job. EXPECT is
        // used because ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(state->assignEngineJobID(u"J"_s));
        // Counted after the setup, so lines logged by the calls above do not disturb a test that
        // checks how far the log has grown.
        logsBefore = state->engine().latestLogs().size();
        return state;
    }

    qsizetype logsBefore = 0;
};

TEST_F(JobTracking, BeginJobStartsQueuedWithAProvisionalIdentifier)
{
    auto state = makeState();
    // The old error is planted so that the later checks prove beginJob clears it, both as the
    // latest error and as the diagnostics' failure reason, even though the lifecycle stays failed.
    state->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"x"_s, u"old"_s));
    state->beginJob({}, u"Sunday"_s);
    const GenerationJob& job = *state->currentJob();
    EXPECT_EQ(job.status, Status::queued);
    EXPECT_EQ(job.planTitle, u"Sunday"_s);
    EXPECT_EQ(job.startTime, wallTime);
    // 36 characters is a UUID without braces: 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(job.jobID.size(), 36);
    EXPECT_EQ(job.jobID, job.jobID.toLower());
    // The provisional identifier is a UUID separate from the job's own id. Both sides are in lower
    // case, so a mere difference in case cannot make this pass.
    EXPECT_NE(job.jobID, job.id.toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(job.progress, GenerationJob::Progress::initial());
    EXPECT_EQ(state->engine().latestError(), std::nullopt);
    EXPECT_EQ(state->engine().diagnostics().latestFailureReason, std::nullopt);
    // From failed the move to running is refused, and only logged.
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);
    EXPECT_TRUE(state->engine().latestLogs().last().message.startsWith(u"Invalid engine state transition failed -> running"_s));

    // A second job replaces the first without notice.
    const QUuid first = job.id;
    // job is a reference taken from the state, so the first id is copied out before this call
    // replaces the job.
    state->beginJob({}, u"Evening"_s);
    EXPECT_NE(state->currentJob()->id, first);
    EXPECT_EQ(state->currentJob()->planTitle, u"Evening"_s);
}

TEST_F(JobTracking, ReducerRefusesWithoutChangingAnything)
{
    // prepare brings job J to the point where event has to be refused; it runs on a fresh state
    // for each row.
    struct Case {
        const char* name;
        std::function<void(CorvaluneAppState&)> prepare;
        EngineJobEvent event;
    };
    // After 7, both 5 and another 7 are refused. The repeat is a completion following a progress
    // event, so the last number is held for the whole job and not for each kind of event. The
    // other three rows carry no sequence, which leaves the ended status as the reason for refusal.
    const Case cases[] = {
        { "older sequence", [](CorvaluneAppState& s) { s.applyJobEvent(progress(u"J"_s, 7)); }, progress(u"J"_s, 5) },
        { "repeated sequence", [](CorvaluneAppState& s) { s.applyJobEvent(progress(u"J"_s, 7)); },
            completion(u"J"_s, 7) },
        { "completion after cancel", [](CorvaluneAppState& s) { s.markJobCancelled(); }, completion(u"J"_s) },
        { "cancellation after completion", [](CorvaluneAppState& s) { s.applyJobEvent(completion(u"J"_s)); },
            failure(u"J"_s, u"job_cancelled"_s) },
        { "failure after failure", [](CorvaluneAppState& s) { s.applyJobEvent(failure(u"J"_s, u"boom"_s)); },
            failure(std::nullopt, u"boom_again"_s) },
    };
    for (const Case& c : cases) {
        auto state = stateWithJob();
        c.prepare(*state);
        // Copies are taken after prepare has run, so the comparisons below see just what the
        // refused event did.
        const GenerationJob job = *state->currentJob();
        const QList<EngineLogEntry> logs = state->engine().latestLogs();
        const Lifecycle lifecycle = state->engine().engineLifecycle();
        const auto error = state->engine().latestError();
        EXPECT_FALSE(state->applyJobEvent(c.event)) << c.name;
        EXPECT_EQ(*state->currentJob(), job) << c.name;
        // These refusals are silent, unlike an event for another job, which adds a warning to the
        // log.
        EXPECT_EQ(state->engine().latestLogs(), logs) << c.name;
        EXPECT_EQ(state->engine().engineLifecycle(), lifecycle) << c.name;
        EXPECT_EQ(state->engine().latestError(), error) << c.name;
    }
}

TEST_F(JobTracking, EventsForAnotherJobAreDroppedWithAWarning)
{
    auto state = stateWithJob();
    const GenerationJob job = *state->currentJob();
    EXPECT_FALSE(state->applyJobEvent(progress(u"E"_s, 1)));
    EXPECT_EQ(*state->currentJob(), job);
    // ASSERT stops the test here, since last() below needs a list that is not empty.
    ASSERT_EQ(state->engine().latestLogs().size(), logsBefore + 1);
    const EngineLogEntry& entry = state->engine().latestLogs().last();
    EXPECT_EQ(entry.message, u"Dropped job event for E while active job is J."_s);
    EXPECT_EQ(entry.source, EngineLogSource::system);
    EXPECT_EQ(entry.level, EngineLogLevel::warning);
    // The warning belongs to neither job: both identifiers stand in its text and its own field
    // stays empty.
    EXPECT_EQ(entry.jobID, std::nullopt);
}

TEST_F(JobTracking, WithoutAJobNothingIsAppliedOrLogged)
{
    auto state = makeState();
    // With a current job the same unnamed line would be accepted, so the refusal comes from the
    // missing job alone.
    EXPECT_FALSE(state->applyJobEvent(logLine(std::nullopt, u"hello"_s)));
    EXPECT_FALSE(state->applyJobEvent(progress(u"J"_s, 1)));
    EXPECT_TRUE(state->engine().latestLogs().isEmpty());
}

TEST_F(JobTracking, ProgressThenCompletion)
{
    auto state = stateWithJob();
    EXPECT_TRUE(state->applyJobEvent(logLine(std::nullopt, u"unnamed"_s)));
    EXPECT_TRUE(state->currentJob()->logs.isEmpty());

    EXPECT_TRUE(state->applyJobEvent(progress(u"J"_s, 1, u"Placing stems"_s)));
    EXPECT_EQ(state->currentJob()->status, Status::running);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::running);
    // The progress line names the running job, so it lands in both logs.
    ASSERT_EQ(state->currentJob()->logs.size(), 1);
    EXPECT_EQ(state->currentJob()->logs.first().message, u"Placing stems"_s);
    EXPECT_EQ(state->currentJob()->logs.first().source, EngineLogSource::eventStream);
    EXPECT_EQ(state->engine().latestLogs().last().message, u"Placing stems"_s);

    // Sequence 2 follows 1 and is applied. The message "Done" goes to the engine's log, while the
    // job's own log stays at the one progress line.
    EXPECT_TRUE(state->applyJobEvent(completion(u"J"_s, 2)));
    EXPECT_EQ(state->currentJob()->status, Status::completed);
    EXPECT_EQ(state->currentJob()->outputPath, u"/out/Sunday.als"_s);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::completed);
    EXPECT_EQ(state->engine().latestLogs().last().message, u"Done"_s);
    EXPECT_EQ(state->currentJob()->logs.size(), 1);

    // Log events still reach the application log while the finished job is current.
    EXPECT_TRUE(state->applyJobEvent(logLine(u"J"_s, u"late line"_s)));
    EXPECT_EQ(state->engine().latestLogs().last().message, u"late line"_s);
    EXPECT_EQ(state->currentJob()->logs.size(), 1);
    // A finished job keeps its identifier: the call answers false and J stands.
    EXPECT_FALSE(state->assignEngineJobID(u"K"_s));
    EXPECT_EQ(state->currentJob()->jobID, u"J"_s);
}

TEST_F(JobTracking, CancellationInAnyLetterCase)
{
    // Three ways to recognise a cancellation: by the code in capitals, by the reason when the code
    // says something else, and by a longer code that contains the word, here without a job
    // identifier.
    const EngineJobEvent cancellations[] = {
        failure(u"J"_s, u"JOB_CANCELLED"_s),
        failure(u"J"_s, u"stopped"_s, u"Cancelled"_s),
        failure(std::nullopt, u"user_cancelled_build"_s),
    };
    for (const EngineJobEvent& event : cancellations) {
        auto state = stateWithJob();
        state->applyJobEvent(progress(u"J"_s, 3));
        // Plants a failure reason, so that its absence below shows the cancellation cleared it and
        // not that there never was one.
        state->engine().recordFailureDiagnostics(EngineStructuredErrorPayload::make(u"x"_s, u"noise"_s));
        const qsizetype jobLogs = state->currentJob()->logs.size();

        EXPECT_TRUE(state->applyJobEvent(event));
        const GenerationJob& job = *state->currentJob();
        EXPECT_EQ(job.status, Status::cancelled);
        EXPECT_EQ(job.progress.label, u"Generation cancelled."_s);
        EXPECT_EQ(job.progress.lastEventType, u"job.cancelled"_s);
        EXPECT_EQ(job.progress.updatedAt, wallTime);
        // The cancelling event has no sequence, so the 3 from the progress event is kept.
        EXPECT_EQ(job.lastSequence, 3);
        EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
        EXPECT_EQ(state->engine().latestError(), std::nullopt);
        EXPECT_EQ(state->engine().diagnostics().latestFailureReason, std::nullopt);
        EXPECT_EQ(state->engine().latestLogs().last().level, EngineLogLevel::warning);
        EXPECT_EQ(job.logs.size(), jobLogs);
    }
}

// A build the engine reports failed is the job's outcome: the engine answered and is ready for the
// next one, so nothing says it is in trouble; the diagnostics and the log keep the failure.
TEST_F(JobTracking, ABuildFailureIsTheJobsAndLeavesTheEngineReady)
{
    auto state = stateWithJob();
    state->applyJobEvent(progress(u"J"_s, 1));
    EXPECT_TRUE(state->applyJobEvent(failure(u"J"_s, u"generation_failed"_s, u"disk"_s)));
    EXPECT_EQ(state->currentJob()->status, Status::failed);
    EXPECT_EQ(state->currentJob()->structuredError->code, u"generation_failed"_s);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
    EXPECT_FALSE(state->engine().latestError());
    EXPECT_EQ(state->engine().diagnostics().engineVersion, u"9.9"_s);
    // The message "Stopped" and the reason "disk" are joined as "Stopped (disk)"; the version
    // above comes from the detail that failure() puts in.
    EXPECT_EQ(state->engine().diagnostics().latestFailureReason, u"Stopped (disk)"_s);
    EXPECT_EQ(state->engine().latestLogs().last().level, EngineLogLevel::error);
    // The one line is from the progress event; the failure goes to the engine's log without a copy
    // here.
    EXPECT_EQ(state->currentJob()->logs.size(), 1);
}

TEST_F(JobTracking, UserCancelAndClearing)
{
    auto state = stateWithJob();
    EXPECT_TRUE(state->markJobCancelled());
    EXPECT_EQ(state->currentJob()->status, Status::cancelled);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
    // The job has already ended, so a second cancel changes nothing and answers false.
    EXPECT_FALSE(state->markJobCancelled());

    // A failed engine with an unhealthy last check stays failed when the job is cleared.
    state->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"x"_s, u"y"_s));
    // Clearing the job looks at the last health check: this unhealthy one keeps the engine from
    // being called ready.
    state->engine().applyHealthCheck(EngineHealthCheckResult::unhealthy(u"down"_s, wallTime, 1));
    state->clearCurrentJob();
    EXPECT_FALSE(state->hasCurrentJob());
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);

    state->engine().applyHealthCheck(EngineHealthCheckResult::healthy({}, wallTime, 1));
    // No job is left to clear, yet the call still settles the engine: with a healthy last check it
    // goes from failed to ready.
    state->clearCurrentJob();
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
}

TEST_F(JobTracking, ScreenReturnsAfterAJob)
{
    auto state = stateWithJob();
    state->applyJobEvent(progress(u"J"_s, 1));
    // The healthy check is needed for the move from running to ready further down.
    state->engine().applyHealthCheck(EngineHealthCheckResult::healthy({}, wallTime, 1));

    // No remembered generation screen yet: the mode picker.
    state->navigation().setCurrentScreen(Screen::service());
    state->navigation().showProgress(u"Sunday"_s);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::progress(u"Sunday"_s));
    EXPECT_EQ(state->navigation().lastGenerateScreen(), std::nullopt);

    // A running job stays; a healthy engine moves to ready.
    state->returnToModePicker();
    EXPECT_TRUE(state->hasCurrentJob());
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
    EXPECT_EQ(state->navigation().currentScreen(), Screen::modePicker());

    const Screen generate = Screen::generate(u"st"_s, u"p1"_s, u"Sunday"_s, u"March 2"_s);
    state->navigation().setCurrentScreen(generate);
    state->navigation().showProgress(u"Sunday"_s);
    state->navigation().setCurrentScreen(Screen::service());
    // Showing progress from the service screen leaves the remembered generate screen in place, so
    // the way back still leads to it.
    state->navigation().showProgress(u"Other"_s);
    EXPECT_EQ(state->navigation().lastGenerateScreen(), generate);

    // The job is finished first: going back to the generate screen then drops it, whereas the
    // running job above was kept.
    state->applyJobEvent(completion(u"J"_s));
    state->returnToGenerateScreen();
    EXPECT_FALSE(state->hasCurrentJob());
    EXPECT_EQ(state->navigation().currentScreen(), generate);
    EXPECT_EQ(state->navigation().lastGenerateScreen(), generate);
}

TEST_F(JobTracking, DeletingAHistoryRecordSavesTheFile)
{
    const QString path = folder.filePath(u"history.json"_s);
    HistoryRecord keep;
    keep.id = QUuid::createUuid();
    keep.projectName = u"Keep"_s;
    keep.generatedAt = wallTime;
    // The copy differs from keep in its id and name; the id is what the deletion goes by.
    HistoryRecord drop = keep;
    drop.id = QUuid::createUuid();
    drop.projectName = u"Drop"_s;
    // Written before the state is made, so the two records counted below were read from this file.
    saveHistory({ keep, drop }, path);
    auto state = makeState();
    ASSERT_EQ(state->history().size(), 2);
    state->deleteHistoryRecord(drop.id);
    EXPECT_EQ(state->history().size(), 1);
    EXPECT_EQ(state->history().first().projectName, u"Keep"_s);
    // Reads the file again, since the list in memory alone would not show that the deletion was
    // saved.
    EXPECT_EQ(loadHistory(path).size(), 1);
}

} // namespace
