// The partial-stems question, the stem-match review, cancelling a running job and the manual
// submission's acceptance.

#include "FakeEngineClient.h"
#include "FakeProcessManager.h"
#include "GenerationTestSupport.h"

#include "engine/client/TypedEngineClientError.h"

#include "common/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace cvl::test;
using Status = GenerationJob::Status;

namespace {

// Drives the generation model against a fake engine client through the points where a run needs
// the user: skipped stems, a stem-match review and a cancel. The model holds a submission that
// needs an answer; confirming sends it again under the same idempotency key, while declining gives
// it up and adds one to `releases`. The fake also records the requests it refuses, so the tests
// can count and compare what was sent. Continuations run in the background and are waited for with
// spinUntil.
class Confirmations : public FakeEngineFixture {
protected:
    void SetUp() override
    {
        GenerationFixture::SetUp();
        state->clearCurrentJob();
        useFakeEngine();
        logsBefore = state->engine().latestLogs().size();
    }

    static std::exception_ptr partialStems()
    {
        // The model takes its title from the text before the blank line and the skipped songs from
        // the details, here the value under skipped_song_1.
        return std::make_exception_ptr(TypedEngineClientError::structuredFailure(409,
            EngineStructuredErrorPayload::make(u"partial_stems_confirmation_required"_s,
                u"Some songs have no stems.\n\nContinue without them?"_s, std::nullopt,
                { { u"skipped_song_1"_s, u"Amazing Grace"_s } })));
    }

    static EngineManualGenerationRequest manualRequest(bool withOverride)
    {
        EngineManualGenerationRequest request;
        request.outputDir = u"/Projects"_s;
        ManualSongPayload song;
        song.title = u"Song"_s;
        // The override is what makes includeStems true in the job request derived from this;
        // without one it is false.
        if (withOverride) {
            song.stemOverride = u"/Stems/Song"_s;
        }
        request.songs = { song };
        return request;
    }
};

TEST_F(Confirmations, ContinuingPartialStemsResubmitsWithTheSameKeyAndDismissalOnlyLogs)
{
    client->refuseNext = { partialStems() };
    EngineGenerationRequest request;
    request.outputPath = u"/Projects"_s;
    runTask(model->submitGeneration(request, u"Sunday"_s));
    ASSERT_TRUE(model->partialStemsConfirmation());
    EXPECT_EQ(model->partialStemsConfirmation()->title, u"Some songs have no stems."_s);
    EXPECT_EQ(model->partialStemsConfirmation()->skippedSongs, QStringList { u"Amazing Grace"_s });
    ASSERT_TRUE(model->isPlanWaitingForPartialStems());

    model->continuePartialStemsGeneration();
    EXPECT_TRUE(model->isContinuingPartialStemsGeneration());
    // No events have run since the continuation started, so this dismissal is certain to arrive
    // while it is still under way.
    model->dismissPartialStemsConfirmation();
    EXPECT_EQ(releases, 0) << "dismissal during a continuation keeps the attempt";
    // The second request being recorded does not yet mean its answer was handled, so the wait also
    // needs the continuation to be over.
    ASSERT_TRUE(spinUntil([&] { return client->generated.size() == 2 && !model->isContinuingPartialStemsGeneration(); }));
    EXPECT_EQ(client->generated[1].idempotencyKey, client->generated[0].idempotencyKey);
    EXPECT_EQ(client->generated[1].allowPartialStems, true);
    EXPECT_TRUE(model->jobFollower().activeJob());
}

TEST_F(Confirmations, DecliningPartialStemsReleasesAndClears)
{
    client->refuseNext = { partialStems() };
    runTask(model->submitManualGeneration(manualRequest(false), u"Set"_s));
    ASSERT_TRUE(model->partialStemsSubmission());
    EXPECT_TRUE(std::holds_alternative<ManualSubmission>(*model->partialStemsSubmission()));
    model->dismissPartialStemsConfirmation();
    EXPECT_FALSE(model->partialStemsSubmission());
    EXPECT_FALSE(model->partialStemsConfirmation());
    EXPECT_EQ(releases, 1);
    model->continuePartialStemsGeneration();
    // Gives a wrongly started continuation the chance to send; without it the count could be read
    // too early. The one recorded request is the refused one.
    QCoreApplication::processEvents();
    EXPECT_EQ(client->generatedManual.size(), 1u) << "nothing pending, nothing sent";
}

TEST_F(Confirmations, AManualSubmissionBeginsAJobWithItsOwnBuildResultOnce)
{
    client->accept = u"M1"_s;
    runTask(model->submitManualGeneration(manualRequest(true), u"Set"_s));
    ASSERT_TRUE(state->currentJob());
    EXPECT_EQ(job().jobID, u"M1"_s);
    EXPECT_EQ(job().requestPayload.serviceTypeID, u"manual"_s);
    EXPECT_TRUE(job().requestPayload.options.includeStems);
    // No engine event has been delivered: the project name and song count come from the submitted
    // request itself.
    ASSERT_TRUE(job().buildResult);
    EXPECT_EQ(job().buildResult->projectName, u"Set"_s);
    EXPECT_EQ(job().buildResult->songCount, 1);
    ASSERT_TRUE(model->lastManualRequest());
    EXPECT_EQ(model->lastManualRequest()->second, u"Set"_s);
    EXPECT_FALSE(GenerationSubmitter::makeJobRequestFromManual(manualRequest(false), u"Set"_s).options.includeStems);

    const QUuid recordID = job().id;
    // A second acceptance of M1 keeps the job record but counts as a new following, so the newest
    // epoch goes to 2.
    model->submitter().accept(EngineGenerationAcceptedResponse { u"M1"_s, u"queued"_s, std::nullopt },
        ManualSubmission { client->generatedManual[0], u"Set"_s });
    EXPECT_EQ(job().id, recordID) << "the same running job is only reattached";
    EXPECT_EQ(model->jobFollower().newestJobEpoch(), 2);
}

TEST_F(Confirmations, AMatchReviewIsHandedOverAndConfirmingResubmitsTheManualRequest)
{
    client->accept = u"M1"_s;
    runTask(model->submitManualGeneration(manualRequest(false), u"Set"_s));
    StemMatchResult result;
    result.strategy = u"auto"_s;
    result.matches = { StemMatchEntry {} };
    EngineProgressPayload progress;
    progress.jobID = u"M1"_s;
    progress.eventType = u"job.progress"_s;
    progress.sequence = 1;
    progress.data.matchResult = result;
    // A copy, because handling the event may change the follower's own context; the event is
    // passed with the job ID and epochs being followed.
    const AcceptedJobContext active = *model->jobFollower().activeJob();
    model->jobFollower().handleJobEvent(
        EngineJobEvent::progress(progress), active.jobID, active.jobEpoch, active.engineEpoch);
    ASSERT_TRUE(model->matchReviewConfirmation());
    EXPECT_EQ(model->matchReviewConfirmation()->id(), u"auto_1_Set"_s);
    ASSERT_TRUE(model->matchReviewSubmission());
    EXPECT_TRUE(std::holds_alternative<ManualSubmission>(*model->matchReviewSubmission()));

    model->confirmMatchReview({});
    EXPECT_FALSE(model->matchReviewConfirmation());
    EXPECT_TRUE(model->matchReviewAcknowledged());
    ASSERT_TRUE(spinUntil([&] { return client->generatedManual.size() == 2; }));
    EXPECT_EQ(client->generatedManual[1].idempotencyKey, client->generatedManual[0].idempotencyKey);
    EXPECT_TRUE(client->generatedManual[1].confirmedStemMatches.has_value());

    model->cancelMatchReviewIfPresented();
    EXPECT_EQ(releases, 0) << "nothing on screen, nothing cancelled";
}

TEST_F(Confirmations, CancelIsSentOncePerJobAndActsOnTheAnswer)
{
    client->accept = u"J1"_s;
    EngineGenerationRequest request;
    request.outputPath = u"/Projects"_s;
    runTask(model->submitGeneration(request, u"Sunday"_s));

    // An answer that is neither a failure nor a cancellation leaves the job followed and its epoch
    // marked, so the second call sends nothing.
    client->cancelStatus = u"something"_s;
    runTask(model->cancelGeneration());
    runTask(model->cancelGeneration());
    EXPECT_EQ(client->cancelled, QStringList { u"J1"_s }) << "the first answer keeps the request marked";

    // Clears the mark by hand, since otherwise the next cancel would not be sent.
    model->jobFollower().withdrawCancelRequest(model->jobFollower().activeJob()->jobEpoch);
    client->cancelStatus = u"failed"_s;
    runTask(model->cancelGeneration());
    EXPECT_FALSE(model->jobFollower().cancelRequestedJobEpoch()) << "a failed cancel may be sent again";

    client->cancelStatus = u"cancelled"_s;
    runTask(model->cancelGeneration());
    EXPECT_EQ(job().status, Status::cancelled);
    EXPECT_FALSE(model->jobFollower().activeJob());
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::modePicker);
    EXPECT_EQ(releases, 1);

    runTask(model->cancelGeneration());
    // Five calls, three sends: the repeat after the first answer and this last call without a job
    // sent nothing.
    EXPECT_EQ(client->cancelled.size(), 3) << "no active job, nothing sent";
}

TEST_F(Confirmations, ACancelAnswerActsWhileItsJobIsTheCurrentOne)
{
    struct Case {
        const char* name;
        // What happens between sending the cancel and its answer.
        std::function<void(const AcceptedJobContext&)> meanwhile;
        // True when the answer must lead to the mode picker with no job followed, false when the
        // followed job must stay and the mode picker must not appear.
        bool actsOnAnswer;
    };
    const std::vector<Case> cases {
        { "the job's own cancelled event ends the following first",
            [&](const AcceptedJobContext& sent) {
                // The following ends here, but the record is still the current job, so the answer
                // still acts.
                model->jobFollower().handleJobEvent(
                    failedEvent(sent.jobID, 9, u"cancelled"_s), sent.jobID, sent.jobEpoch, sent.engineEpoch);
            },
            true },
        { "another job is followed by then",
            [&](const AcceptedJobContext& sent) {
                // Both the follower and the current job move to J2; the late answer for J1 must
                // not end J2 or bring up the mode picker.
                model->jobFollower().accept(u"J2"_s, sent.engineEpoch);
                state->assignEngineJobID(u"J2"_s);
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client->accept = u"J1"_s;
        EngineGenerationRequest request;
        request.outputPath = u"/Projects"_s;
        runTask(model->submitGeneration(request, u"Sunday"_s));
        ASSERT_TRUE(model->jobFollower().activeJob());
        const AcceptedJobContext sent = *model->jobFollower().activeJob();
        // The callback refers to this pass's `sent`, so it is reset below before the pass ends.
        client->whileCancelling = [&] { c.meanwhile(sent); };
        runTask(model->cancelGeneration());
        EXPECT_EQ(state->navigation().currentScreen().kind() == Screen::Kind::modePicker, c.actsOnAnswer);
        EXPECT_EQ(!model->jobFollower().activeJob(), c.actsOnAnswer);
        client->whileCancelling = nullptr;
        // The first case leaves the mode picker on screen, which the second expects not to see;
        // the job record and follower are reset with it.
        state->returnToGenerateScreen();
        state->clearCurrentJob();
        model->jobFollower().forgetJob();
    }
}

} // namespace
