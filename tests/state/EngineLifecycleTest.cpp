/*
 * Tests how the engine's status moves between its states, what it records on the way and what of
 * that reaches the current job. Most tests drive EngineStatus through a full app state, whose
 * clock gives a fixed wall time, so that the job, the logs and the diagnostics snapshot can be
 * compared together. DiagnosticsSnapshot is also tested by itself. The last test builds
 * EngineStatus with hand-made hooks, which shows the order in which it updates itself and calls
 * out.
 */
#include "AppStateTestSupport.h"

#include "analytics/QADiagnosticsLog.h"

#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using Lifecycle = EngineStatus::EngineLifecycleState;

namespace {

class EngineLifecycle : public cvl::test::AppStateFixture {
protected:
    // Does not report a refused step: the engine would stay where it was and log a warning. Give
    // it a path that the transition matrix allows.
    void moveTo(CorvaluneAppState& state, std::initializer_list<Lifecycle> path)
    {
        for (Lifecycle step : path) {
            state.engine().transitionEngine(step);
        }
    }

    // Fills in the version and the build alone, so the remaining fields of the response keep their
    // defaults.
    static EngineStatusResponse status(const QString& version, std::optional<QString> build)
    {
        EngineStatusResponse response;
        response.engine.version = version;
        response.engine.buildNumber = std::move(build);
        return response;
    }
};

TEST_F(EngineLifecycle, TransitionMatrix)
{
    using L = Lifecycle;
    // The rows and columns of the table below follow this order, so a new state has to be added in
    // both places and to the loop bounds.
    const L all[] = { L::idle, L::starting, L::ready, L::running, L::completed, L::failed };
    // Rows: from; columns: to, in the order of `all`.
    const bool allowed[6][6] = {
        /* idle      */ { true, true, true, false, false, true },
        /* starting  */ { false, true, true, true, false, true },
        /* ready     */ { false, true, true, true, false, true },
        /* running   */ { false, false, true, true, true, true },
        /* completed */ { false, true, true, true, true, false },
        /* failed    */ { false, true, true, false, false, true },
    };
    for (int from = 0; from < 6; ++from) {
        for (int to = 0; to < 6; ++to) {
            // Read as allowed[from][to]. For example allowed[4][5] is false: a completed engine
            // cannot fail directly and has to leave that state first, for instance by starting
            // again.
            EXPECT_EQ(EngineStatus::canTransition(all[from], all[to]), allowed[from][to])
                << EngineStatus::rawValue(all[from]).toStdString() << " -> "
                << EngineStatus::rawValue(all[to]).toStdString();
        }
    }
    EXPECT_EQ(EngineStatus::engineLifecycleStateFromRawValue(u"completed"), L::completed);
    // Raw values are matched with their case, and an unknown one gives no value instead of a
    // default state.
    EXPECT_EQ(EngineStatus::engineLifecycleStateFromRawValue(u"Ready"), std::nullopt);
}

TEST_F(EngineLifecycle, RefusedMoveStaysAndLeavesOneWarning)
{
    auto state = makeState();
    QSignalSpy lifecycle(&state->engine(), &EngineStatus::engineLifecycleChanged);
    // The idle row of the matrix has no way to running, so this move must be refused.
    state->engine().transitionEngine(Lifecycle::running);

    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::idle);
    EXPECT_EQ(lifecycle.count(), 0);
    // The assertion guards the call to first() below, which needs a list that is not empty.
    ASSERT_EQ(state->engine().latestLogs().size(), 1);
    const EngineLogEntry& entry = state->engine().latestLogs().first();
    EXPECT_EQ(entry.message, u"Invalid engine state transition idle -> running — ignoring."_s);
    EXPECT_EQ(entry.source, EngineLogSource::system);
    EXPECT_EQ(entry.level, EngineLogLevel::warning);
    EXPECT_EQ(entry.jobID, std::nullopt);
    // The entry is stamped with the fixture's wall time, not the machine's.
    EXPECT_EQ(entry.timestamp, wallTime);
    // The snapshot carries its own copy of the log. The two are equal while the list is short; the
    // snapshot's copy has a lower cap.
    EXPECT_EQ(state->engine().diagnostics().latestLogs, state->engine().latestLogs());

    // The same state again is allowed and announced again.
    moveTo(*state, { Lifecycle::ready, Lifecycle::ready });
    // One signal for idle to ready and one for ready to ready. The log still holds just the first
    // warning, so neither move was refused.
    EXPECT_EQ(lifecycle.count(), 2);
    EXPECT_EQ(state->engine().latestLogs().size(), 1);
}

TEST_F(EngineLifecycle, ReadyKeepsKnownFactsAndPicksRunningForAnActiveJob)
{
    auto state = makeState();
    state->engine().markEngineStarting(u"/opt/helper"_s);
    EXPECT_EQ(state->engine().engineHealthState().status, EngineHealthCheckResult::State::checking);
    EXPECT_EQ(state->engine().engineHealthState().checkedAt, wallTime);
    // Together with the start above, this gives the snapshot a path, a version and a build, and
    // the failure that follows adds an error. The next ready call must keep the former and clear
    // the latter.
    state->engine().markEngineReady(status(u"1.4"_s, u"77"_s), std::nullopt);
    state->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"engine_terminated"_s, u"Gone"_s));
    ASSERT_TRUE(state->engine().latestError());

    // Taken after the failure, so the comparison below shows that a ready call without a health
    // result leaves the health state as it was.
    const EngineHealthState healthBefore = state->engine().engineHealthState();
    // Both arguments are empty, so whatever the snapshot shows afterwards was kept from earlier
    // calls.
    state->engine().markEngineReady(std::nullopt, std::nullopt);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
    EXPECT_EQ(state->engine().diagnostics().engineExecutablePath, u"/opt/helper"_s);
    EXPECT_EQ(state->engine().diagnostics().engineVersion, u"1.4"_s);
    EXPECT_EQ(state->engine().diagnostics().helperBuildNumber, u"77"_s);
    EXPECT_EQ(state->engine().diagnostics().latestFailureReason, std::nullopt);
    EXPECT_EQ(state->engine().latestError(), std::nullopt);
    EXPECT_EQ(state->engine().engineHealthState(), healthBefore);
    EXPECT_TRUE(state->engine().hasEverReachedReady());

    state->beginJob({}, u"Sunday"_s);
    // The engine goes through starting once more and gets the same empty ready call as before. The
    // active job is the difference, and it turns the result from ready into running.
    state->engine().markEngineStarting(std::nullopt);
    state->engine().markEngineReady(std::nullopt, std::nullopt);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::running);
}

TEST_F(EngineLifecycle, HealthCheckTouchesNeitherLifecycleNorError)
{
    auto state = makeState();
    state->beginJob({}, u"Sunday"_s);
    // Goes by way of starting, since idle cannot move to running directly.
    moveTo(*state, { Lifecycle::starting, Lifecycle::running });
    EngineHealthCheckResult result = EngineHealthCheckResult::unhealthy(u"No answer"_s, wallTime, 12.5);
    // A failed check is a reading and not a verdict: it updates the health state and the
    // snapshot's health text, while the engine goes on running without an error.
    state->engine().applyHealthCheck(result);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::running);
    EXPECT_EQ(state->engine().latestError(), std::nullopt);
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(state->engine().engineHealthState(),
        (EngineHealthState { EngineHealthCheckResult::State::unhealthy, u"No answer"_s, wallTime, 12.5 }));
    EXPECT_EQ(state->engine().diagnostics().healthCheckResult, u"No answer"_s);
}

TEST_F(EngineLifecycle, FailureReachesAnActiveJobsOwnLogOnly)
{
    auto state = makeState();
    state->beginJob({}, u"Sunday"_s);
    const QString jobID = state->currentJob()->jobID;
    // Fills the job's log exactly to its cap of 400 with the lines "0" to "399", so the next line
    // has to push out the oldest.
    for (int i = 0; i < 400; ++i) {
        state->engine().appendLog(EngineLogEntry { QUuid::createUuid(), wallTime, jobID, EngineLogSource::engineStdout,
            EngineLogLevel::info, QString::number(i) });
    }
    const qsizetype appLogsBefore = state->engine().latestLogs().size();
    // The third argument is the technical detail. It ends up in brackets after the message, which
    // gives "Helper quit (signal 9)".
    const auto error = EngineStructuredErrorPayload::make(
        u"engine_terminated"_s, u"Helper quit"_s, u"signal 9"_s, { { u"helper_arch"_s, u"x86_64"_s } });
    state->engine().markEngineFailed(error);

    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);
    EXPECT_EQ(state->engine().latestError(), error);
    // Taken from the helper_arch entry in the error's details.
    EXPECT_EQ(state->engine().diagnostics().helperArchitecture, u"x86_64"_s);
    EXPECT_EQ(state->engine().diagnostics().latestFailureReason, u"Helper quit (signal 9)"_s);
    EXPECT_EQ(state->engine().diagnostics().latestFailureDetails, error.details);
    const GenerationJob& job = *state->currentJob();
    EXPECT_EQ(job.status, GenerationJob::Status::failed);
    ASSERT_EQ(job.logs.size(), 400);
    // The failure line came in at the end and "0" fell out at the front, so the log still has 400
    // lines and now begins with "1".
    EXPECT_EQ(job.logs.first().message, u"1"_s);
    EXPECT_EQ(job.logs.last().message, u"Helper quit (signal 9)"_s);
    EXPECT_EQ(job.logs.last().level, EngineLogLevel::error);
    EXPECT_EQ(state->engine().latestLogs().size(), appLogsBefore);

    // A finished job keeps its ending and gains nothing.
    const GenerationJob finished = job;
    // The job has already failed and no longer counts as active, so this second failure must
    // change neither its status nor its log. The copy above is needed for the comparison.
    state->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"other"_s, u"Again"_s));
    EXPECT_EQ(*state->currentJob(), finished);
}

TEST_F(EngineLifecycle, LogsKeepTheirCaps)
{
    auto state = makeState();
    // With 250 lines and a cap of 200, the lines "1" to "50" are dropped and "51" comes first. The
    // snapshot keeps the last 50, which are "201" to "250".
    for (int i = 1; i <= 250; ++i) {
        state->engine().appendLog(EngineLogEntry {
            QUuid::createUuid(), wallTime, std::nullopt, EngineLogSource::system, EngineLogLevel::info, QString::number(i) });
    }
    ASSERT_EQ(state->engine().latestLogs().size(), 200);
    EXPECT_EQ(state->engine().latestLogs().first().message, u"51"_s);
    EXPECT_EQ(state->engine().latestLogs().last().message, u"250"_s);
    ASSERT_EQ(state->engine().diagnostics().latestLogs.size(), 50);
    EXPECT_EQ(state->engine().diagnostics().latestLogs.first().message, u"201"_s);

    // 201 refused transitions: the first is dropped.
    auto fresh = makeState();
    for (int i = 0; i < 201; ++i) {
        // Idle cannot move to completed, so each round is refused, the state stays idle and one
        // more warning is written.
        fresh->engine().transitionEngine(Lifecycle::completed);
    }
    EXPECT_EQ(fresh->engine().latestLogs().size(), 200);
    EXPECT_EQ(fresh->engine().diagnostics().latestLogs.size(), 50);

    // A running job's own log keeps its newest 400; other jobs' and unnamed lines stay out.
    fresh->beginJob({}, u"Sunday"_s);
    const QString jobID = fresh->currentJob()->jobID;
    // One line over the job's cap: "1" is dropped and "2" to "401" remain.
    for (int i = 1; i <= 401; ++i) {
        fresh->engine().appendLog(EngineLogEntry {
            QUuid::createUuid(), wallTime, jobID, EngineLogSource::engineStdout, EngineLogLevel::info, QString::number(i) });
    }
    // Carries the id of another job, so it must not turn up in the current job's log.
    fresh->engine().appendLog(EngineLogEntry { QUuid::createUuid(), wallTime, u"other"_s, EngineLogSource::engineStdout,
        EngineLogLevel::info, u"foreign"_s });
    fresh->engine().appendLog(EngineLogEntry {
        QUuid::createUuid(), wallTime, std::nullopt, EngineLogSource::system, EngineLogLevel::info, u"unnamed"_s });
    ASSERT_EQ(fresh->currentJob()->logs.size(), 400);
    EXPECT_EQ(fresh->currentJob()->logs.first().message, u"2"_s);
    EXPECT_EQ(fresh->currentJob()->logs.last().message, u"401"_s);
    // A line without a job id is kept out of the job's log but still reaches the engine's own.
    EXPECT_EQ(fresh->engine().latestLogs().last().message, u"unnamed"_s);
}

TEST(DiagnosticsSnapshotTest, StatusCopiesOnlyWhatItHas)
{
    DiagnosticsSnapshot snapshot;
    snapshot.helperBuildNumber = u"10"_s;
    snapshot.helperLockID = u"lock"_s;
    // No status at all leaves the snapshot untouched.
    snapshot.applyStatus(std::nullopt);
    EXPECT_EQ(snapshot.engineVersion, std::nullopt);

    EngineStatusResponse status;
    status.engine.version = u"2.0"_s;
    // This status has a version but no build or lock id; the values set earlier must survive and
    // not be overwritten with nothing.
    snapshot.applyStatus(status);
    EXPECT_EQ(snapshot.engineVersion, u"2.0"_s);
    EXPECT_EQ(snapshot.helperBuildNumber, u"10"_s);
    EXPECT_EQ(snapshot.helperLockID, u"lock"_s);
}

TEST(DiagnosticsSnapshotTest, FailureDetailsUseExactKeysAndSkipEmptyValues)
{
    struct Case {
        const char* name;
        std::map<QString, QString> details;
        // Applies the expected changes to a copy of the starting snapshot. Whole snapshots are
        // compared afterwards, so a field that changed without being named here fails the case.
        std::function<void(DiagnosticsSnapshot&)> expect;
    };
    // The translation flag is the exception to skipping empty values: an empty flag sets false,
    // while an empty host_arch leaves "arm64" in place. Case is ignored in the flag's value, so
    // "TRUE" counts as true, but not in the keys, so HOST_ARCH is passed over.
    const Case cases[] = {
        { "translation flag in capitals, empty host",
            { { u"rosetta_translated"_s, u"TRUE"_s }, { u"host_arch"_s, QString() } },
            [](DiagnosticsSnapshot& s) {
                s.isRunningTranslated = true;
            } },
        { "empty translation flag means false", { { u"rosetta_translated"_s, QString() } },
            [](DiagnosticsSnapshot& s) { s.isRunningTranslated = false; } },
        { "key in capitals is not read", { { u"HOST_ARCH"_s, u"x86_64"_s } }, [](DiagnosticsSnapshot&) {} },
        { "every helper fact",
            { { u"app_arch"_s, u"x86_64"_s }, { u"helper_arch"_s, u"arm64"_s }, { u"helper_version"_s, u"3"_s },
                { u"helper_build_number"_s, u"9"_s }, { u"helper_python_version"_s, u"3.12"_s },
                { u"helper_lock_id"_s, u"L"_s }, { u"helper_executable_path"_s, u"/x"_s } },
            [](DiagnosticsSnapshot& s) {
                s.appArchitecture = u"x86_64"_s;
                s.helperArchitecture = u"arm64"_s;
                s.engineVersion = u"3"_s;
                s.helperBuildNumber = u"9"_s;
                s.helperPythonVersion = u"3.12"_s;
                s.helperLockID = u"L"_s;
                s.engineExecutablePath = u"/x"_s;
            } },
    };
    for (const Case& c : cases) {
        DiagnosticsSnapshot start;
        // The starting values are chosen to make mistakes visible: the architectures are filled,
        // so a wrong overwrite shows, and the flag is true, so false has to be written.
        start.hostArchitecture = u"arm64"_s;
        start.appArchitecture = u"arm64"_s;
        start.isRunningTranslated = true;
        DiagnosticsSnapshot actual = start;
        EngineStructuredErrorPayload error;
        error.details = c.details;
        actual.applyFailureDetails(error);
        DiagnosticsSnapshot expected = start;
        c.expect(expected);
        EXPECT_EQ(actual, expected) << c.name;
    }
}

TEST_F(EngineLifecycle, RecordingAFailureWritesOneQARecordAndTheSnapshotOnly)
{
    QTemporaryDir qaFolder;
    // Set before the state is made and removed after the failure is recorded, so the folder is in
    // force throughout and later tests in this process do not inherit it.
    qputenv("CORVALUNE_QA_DIAGNOSTICS_DIR", QFile::encodeName(qaFolder.path()));
    auto state = makeState();
    state->beginJob({}, u"Sunday"_s);
    // A copy, so that the job can be compared after the failure is recorded.
    const GenerationJob job = *state->currentJob();
    const Lifecycle lifecycle = state->engine().engineLifecycle();

    // Unlike markEngineFailed, this records the facts alone: the snapshot changes, but the engine
    // does not fail, no error is shown and the active job carries on.
    state->engine().recordFailureDiagnostics(EngineStructuredErrorPayload::make(
        u"stems_root_missing"_s, u"No folder"_s, std::nullopt, { { u"app_arch"_s, u"x86_64"_s } }));
    qunsetenv("CORVALUNE_QA_DIAGNOSTICS_DIR");

    EXPECT_EQ(state->engine().latestError(), std::nullopt);
    EXPECT_EQ(*state->currentJob(), job);
    EXPECT_EQ(state->engine().engineLifecycle(), lifecycle);
    EXPECT_EQ(state->engine().diagnostics().latestFailureReason, u"No folder"_s);
    EXPECT_EQ(state->engine().diagnostics().appArchitecture, u"x86_64"_s);
    QFile qaLog(qaFolder.filePath(QADiagnosticsLog::kFileName));
    ASSERT_TRUE(qaLog.open(QIODevice::ReadOnly));
    // Records are counted by their line ends, so one newline means one record.
    EXPECT_EQ(qaLog.readAll().count('\n'), 1);
}

// The part on its own: the job is reached only through the hooks, and only once the engine's own
// state already shows what happened.
TEST(EngineStatusPart, ReachesTheJobThroughItsHooksAfterItsOwnState)
{
    // Read by the hook at each call, so flipping it starts or ends a job as far as the engine can
    // tell.
    bool jobActive = false;
    QList<EngineLogEntry> offered;
    QList<std::pair<Lifecycle, std::optional<EngineStructuredErrorPayload>>> failures;
    // The failure hook has to look at the engine, which does not exist yet when the hook is
    // written. It captures this pointer by reference, and the pointer is filled in right after
    // construction, before any call that could fail a job.
    EngineStatus* status = nullptr;
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    EngineStatus engine(8765, DiagnosticsSnapshot {},
        EngineStatus::Environment {
            .now = [at] { return at; },
            .jobActive = [&jobActive] { return jobActive; },
            .offerLogToJob = [&offered](const EngineLogEntry& entry) { offered.append(entry); },
            .failActiveJob =
                [&failures, &status](const EngineStructuredErrorPayload&) {
                    // Stores what the engine shows at the moment of the call. Had the hook run
                    // before the engine updated itself, the old state and a missing error would be
                    // recorded here.
                    failures.append({ status->engineLifecycle(), status->latestError() });
                },
        });
    status = &engine;

    engine.markEngineStarting(std::nullopt);
    // The job becomes active between starting and ready, so the choice of running must be made
    // when the engine gets ready and not when it starts.
    jobActive = true;
    engine.markEngineReady(std::nullopt, std::nullopt);
    EXPECT_EQ(engine.engineLifecycle(), Lifecycle::running) << "a job under way makes a ready engine running";
    EXPECT_TRUE(engine.hasEverReachedReady());

    engine.appendSystemLog(EngineLogLevel::info, u"hello"_s);
    // A single offer also shows that the starting and ready calls above wrote no log lines of
    // their own.
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.constFirst().message, u"hello"_s);
    EXPECT_EQ(offered.constFirst().timestamp, at);
    // The engine keeps the very entry it offered, with the same id and time.
    EXPECT_EQ(engine.latestLogs(), offered);

    const auto failure = EngineStructuredErrorPayload::make(u"engine_terminated"_s, u"Gone."_s);
    // The engine fails here just as with markEngineFailed, but the hook stays silent although a
    // job is active. A caller that uses this must update the job itself, or the job would go on
    // looking active.
    engine.recordJobFailure(failure);
    EXPECT_TRUE(failures.isEmpty()) << "a job's own failure is the caller's to write into the job";
    EXPECT_EQ(engine.engineLifecycle(), Lifecycle::failed);

    // Leaves the failed state first, so that the state seen by the hook below comes from the new
    // failure and is not left over.
    engine.transitionEngine(Lifecycle::starting);
    engine.markEngineFailed(failure);
    ASSERT_EQ(failures.size(), 1);
    // The pair captured inside the hook already holds the failed state and the new error, which
    // proves the order: the engine first, then the job.
    EXPECT_EQ(failures.constFirst().first, Lifecycle::failed);
    EXPECT_EQ(failures.constFirst().second, failure);
    EXPECT_EQ(engine.enginePort(), 8765);
}

} // namespace
