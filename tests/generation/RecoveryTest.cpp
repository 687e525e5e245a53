// Losing the helper: a submission replayed once after the helper came back, a followed job that can
// no longer be reattached, the failures a recovery ends in, and the lost-helper payload and record.

#include "FakeEngineClient.h"
#include "FakeProcessManager.h"
#include "GenerationTestSupport.h"

#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientError.h"

#include "common/TestSupport.h"

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace cvl::test;
using Lifecycle = EngineStatus::EngineLifecycleState;
using Status = GenerationJob::Status;

namespace {

// The outer transport failure is what marks the helper as lost; the inner error is only its cause.
// A bare runtime_error ends as an ordinary failed request instead.
std::exception_ptr connectionLost()
{
    return std::make_exception_ptr(EngineTransportFailure::localHelperConnectionLost(
        std::make_exception_ptr(std::runtime_error("connection reset by peer"))));
}

class Recovery : public FakeEngineFixture {
protected:
    void SetUp() override
    {
        GenerationFixture::SetUp();
        manager->epoch = 7;
        useFakeEngine();
        acceptJob();
        // Taken last, so that log lines written while the job was being set up are not found by
        // logged().
        logsBefore = state->engine().latestLogs().size();
    }

    // Drops the job accepted in SetUp first, both its record and its following, so that what the
    // test finds afterwards belongs to this submission. Neither the submitting nor the recovering
    // flag may stay up, whether the replay worked or not.
    void submit()
    {
        state->clearCurrentJob();
        model->jobFollower().forgetJob();
        EngineGenerationRequest request;
        request.outputPath = u"/Projects"_s;
        runTask(model->submitGeneration(request, u"Sunday"_s));
        EXPECT_FALSE(model->isSubmittingGeneration());
        EXPECT_FALSE(model->recovery().isRecovering());
    }

    // Returns nullopt for a missing key, so a test can tell a detail that was never recorded from
    // one recorded as empty.
    std::optional<QString> detail(const QString& key) const
    {
        const auto& details = state->engine().diagnostics().latestFailureDetails;
        const auto found = details.find(key);
        return found == details.end() ? std::nullopt : std::optional(found->second);
    }

    // Finds the first entry since logsBefore that starts with the prefix. A prefix is enough
    // because some messages go on with the text of an error.
    std::optional<EngineLogEntry> logged(const QString& prefix) const
    {
        const auto& logs = state->engine().latestLogs();
        for (qsizetype i = logsBefore; i < logs.size(); ++i) {
            if (logs[i].message.startsWith(prefix)) {
                return logs[i];
            }
        }
        return std::nullopt;
    }
};

TEST_F(Recovery, ALostSubmissionIsReplayedOnceWithItsKey)
{
    // Used up by the first post, so the second one, the replay, meets the accepted job below.
    client->refuseNext = { connectionLost() };
    client->accept = u"job-2"_s;
    submit();

    EXPECT_EQ(manager->recoverCalls, 1);
    ASSERT_EQ(client->generated.size(), 2u);
    EXPECT_TRUE(client->generated[0].idempotencyKey);
    // The replay must carry the same key, so that an engine that had already taken the first post
    // can recognise the second as the same submission.
    EXPECT_EQ(client->generated[1].idempotencyKey, client->generated[0].idempotencyKey);
    ASSERT_TRUE(state->currentJob());
    EXPECT_EQ(job().jobID, u"job-2"_s);
    EXPECT_EQ(job().status, Status::queued);
    // The job epoch is one above that of the job from SetUp, and the helper epoch has gone from 7
    // to 8 with the recovery, which ties the job to the helper that came back.
    EXPECT_EQ(model->jobFollower().activeJob(), (AcceptedJobContext { u"job-2"_s, jobEpoch + 1, 8 }));
    EXPECT_TRUE(model->transientAlertMessageText().isEmpty());
    EXPECT_EQ(releases, 0);
    const auto replayed = logged(u"Local helper recovered; replayed generation submission once."_s);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->jobID, u"job-2"_s);
    // The helper loss is on record although the generation goes on.
    EXPECT_EQ(state->engine().diagnostics().latestFailureDetails.at(u"failure_kind"_s),
        u"local_helper_disconnect_during_generation"_s);
    EXPECT_EQ(detail(u"recovery_action"_s), u"replay_submission_once"_s);
    EXPECT_EQ(detail(u"recovery_action_succeeded"_s), u"true"_s);
    EXPECT_EQ(detail(u"mode"_s), u"pco_or_default"_s);
}

TEST_F(Recovery, ALostSubmissionThatCannotGoOnFailsAsAJobOfItsOwn)
{
    struct Case {
        const char* name;
        bool recovers;
        std::vector<std::exception_ptr> refusals;
        size_t posts;
        QString code;
        QString alert;
        Lifecycle lifecycle;
        // No value means that the detail is not checked for this case.
        std::optional<QString> actionSucceeded;
    };
    const std::vector<Case> cases {
        { "helper not back: nothing replayed", false, { connectionLost() }, 1,
            u"local_helper_disconnect_recovery_failed"_s,
            u"Helper recovery failed. Please open diagnostics or restart Corvalune."_s, Lifecycle::failed,
            std::nullopt },
        // A second lost connection during the replay starts no second recovery.
        { "replay refused", true, { connectionLost(), connectionLost() }, 2,
            u"local_helper_disconnect_during_generation"_s, u"Helper recovered. You can retry generation now."_s,
            Lifecycle::ready, u"false"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is not set up again between cases, so the counters are reset by hand.
        // logsBefore moves on too, or a log line of an earlier case could be taken for one of this
        // case.
        client->generated.clear();
        client->refuseNext = c.refusals;
        manager->recovers = c.recovers;
        manager->recoverCalls = 0;
        releases = 0;
        logsBefore = state->engine().latestLogs().size();
        submit();

        EXPECT_EQ(manager->recoverCalls, 1);
        EXPECT_EQ(client->generated.size(), c.posts);
        ASSERT_TRUE(state->currentJob());
        EXPECT_EQ(job().planTitle, u"Sunday"_s);
        EXPECT_EQ(job().status, Status::failed);
        ASSERT_TRUE(job().structuredError);
        EXPECT_EQ(job().structuredError->code, c.code);
        // The failed job is a record made for the user to see. The engine accepted nothing, so
        // there is neither a job ID nor a sequence to report.
        EXPECT_FALSE(job().structuredError->jobID) << "no job was accepted";
        EXPECT_FALSE(job().structuredError->sequence);
        EXPECT_EQ(state->navigation().currentScreen(), Screen::progress(u"Sunday"_s));
        EXPECT_EQ(model->transientAlertMessageText(), c.alert);
        EXPECT_EQ(state->engine().engineLifecycle(), c.lifecycle);
        EXPECT_EQ(releases, 1);
        if (c.actionSucceeded) {
            EXPECT_EQ(detail(u"recovery_action_succeeded"_s), c.actionSucceeded);
        }
        // The line about a failed replay is expected only where a replay was posted: two posts in
        // the second case, one post and no such line in the first.
        EXPECT_EQ(logged(u"Local helper recovered, but replaying the generation submission failed: "_s).has_value(),
            c.posts == 2);
    }
}

// The helper died while it waited on Planning Center for the plan; the one that came back answers
// the replay that Planning Center did not answer in time. That is the build's end, in Planning
// Center's words, where it ended as a lost helper that was recovered; the loss stays on record.
TEST_F(Recovery, AReplayTheNewHelperRefusesEndsWithTheHelpersOwnAnswer)
{
    // The first post loses the connection and the replay gets a structured answer. Unlike a second
    // lost connection, that answer leaves no failed job behind, only an alert.
    client->refuseNext = { connectionLost(),
        std::make_exception_ptr(TypedEngineClientError::structuredFailure(504,
            EngineStructuredErrorPayload::make(u"pco_request_timeout"_s,
                u"Planning Center did not answer in time. Try again in a moment."_s, std::nullopt,
                { { u"pco_status"_s, u"0"_s } }))) };
    submit();

    EXPECT_EQ(manager->recoverCalls, 1);
    EXPECT_EQ(client->generated.size(), 2u);
    EXPECT_FALSE(state->currentJob()) << "no job was started";
    // The alert is worded for this error code and is not the message in the payload.
    EXPECT_EQ(model->transientAlertMessageText(), u"Planning Center is slow to answer right now. Try again in a moment."_s);
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(detail(u"recovery_action"_s), u"replay_submission_once"_s);
    // The helper itself came back, hence the ready engine above; what failed is the replay.
    EXPECT_EQ(detail(u"recovery_action_succeeded"_s), u"false"_s);
    EXPECT_FALSE(model->recovery().isRecovering());
}

TEST_F(Recovery, AJobThatEndedDuringTheRecoveryIsNotReattached)
{
    state->applyJobEvent(progressEvent(u"J"_s, 1));
    // The completion arrives in the middle of the recovery, with sequence 2 after the progress
    // event's 1. By the time the helper is back there is no running job left to reattach.
    manager->whileRecovering = [&] { state->applyJobEvent(completionEvent(u"J"_s, 2)); };
    runTask(model->recovery().handleActiveJobConnectionLost(
        EngineStructuredErrorPayload::make(u"engine_terminated"_s, u"gone"_s)));

    EXPECT_FALSE(model->jobFollower().activeJob());
    EXPECT_EQ(job().status, Status::completed) << "the engine's own end stands";
    EXPECT_EQ(model->transientAlertMessageText(), u"Helper recovered. You can retry generation now."_s);
    EXPECT_EQ(detail(u"recovery_action"_s), u"reattach_existing_job"_s);
    // The skipped reattachment is recorded as not succeeded, although the job itself completed.
    EXPECT_EQ(detail(u"recovery_action_succeeded"_s), u"false"_s);
    EXPECT_FALSE(logged(u"Local helper recovered; reattaching"_s));
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::ready);
}

TEST_F(Recovery, ThePayloadCountsOnFromTheJobAndReadsTheExitCode)
{
    // Builds the payload for a helper that came back, with or without the job. The exit code entry
    // is left out altogether when none is given, which is a different case from an empty text.
    const auto payload = [&](std::optional<QString> exitCode, bool includeJob) {
        std::map<QString, QString> details;
        if (exitCode) {
            details[u"helper_exit_code"_s] = *exitCode;
        }
        return model->recovery().lostHelperFailurePayload(true, details, includeJob);
    };
    EXPECT_EQ(payload(std::nullopt, true).sequence, 1) << "a job without a sequence counts as 0";
    EXPECT_EQ(payload(std::nullopt, true).jobID, u"J"_s);
    state->applyJobEvent(progressEvent(u"J"_s, 7));
    // The payload takes the number after the job's last one, so 7 gives 8, and it follows the
    // events already applied.
    EXPECT_EQ(payload(std::nullopt, true).sequence, 8);
    EXPECT_FALSE(payload(std::nullopt, false).sequence);
    EXPECT_FALSE(payload(std::nullopt, false).jobID);

    // The text must be a whole number as it stands: a sign is accepted, but "9 " with its trailing
    // blank is not. Anything unreadable gives no exit code, never 0, since 0 is a real one.
    const std::vector<std::pair<std::optional<QString>, std::optional<qint64>>> exitCodes {
        { u"unknown"_s, std::nullopt }, { u"-9"_s, -9 }, { u"+3"_s, 3 }, { u"0"_s, 0 }, { QString(), std::nullopt },
        { u"9 "_s, std::nullopt }, { std::nullopt, std::nullopt } };
    for (const auto& [text, expected] : exitCodes) {
        SCOPED_TRACE(text.value_or(u"(absent)"_s).toStdString());
        EXPECT_EQ(payload(text, false).exitCode, expected);
    }
    // A first argument of false stands for a helper that did not come back and selects the other
    // error code.
    EXPECT_EQ(model->recovery().lostHelperFailurePayload(false, {}, false).code,
        u"local_helper_disconnect_recovery_failed"_s);
}

TEST_F(Recovery, TheRecordKeepsTheEndOfLongValuesAndNamesThePhaseWithoutAContext)
{
    state->clearCurrentJob();
    EngineGenerationRequest request;
    request.outputPath = u"/Users/anna/Music/Corvalune"_s;
    // One length is over the limit of 4000 and one is exactly on it. Of 5000 characters the last
    // 4000 remain, 3997 times x and END; the text of 4000 is kept whole.
    for (const qsizetype length : { qsizetype(5000), qsizetype(4000) }) {
        SCOPED_TRACE(length);
        const QString description = QString(length - 3, u'x') + u"END"_s;
        const auto record = runTask(model->recovery().collectLostHelperDiagnostics(
            std::make_exception_ptr(std::runtime_error(description.toStdString())), request, std::nullopt, {}));
        EXPECT_EQ(record.at(u"original_error"_s), description.right(4000));
        EXPECT_EQ(record.at(u"generation_phase"_s), u"submit_generate"_s);
        // Only the last part of the path is recorded, so the user's folder name above it stays out
        // of the record.
        EXPECT_EQ(record.at(u"output_folder"_s), u"Corvalune"_s);
        EXPECT_EQ(record.at(u"helper_pid_before_failure"_s), u"4242"_s);
        // These entries describe a request under way and are absent when no context is passed. The
        // helper's process ID checked above does not depend on one.
        for (const char* transportKey : { "mode", "request_timeout_seconds", "song_count", "stem_path_count",
                 "elapsed_seconds", "engine_pid" }) {
            EXPECT_FALSE(record.contains(QString::fromUtf8(transportKey))) << transportKey;
        }
    }
}

} // namespace
