// The progress screen over the real generation view model through the adapter the root view
// gives it: the stem-match review, leaving the screen and cancelling reach the generation that is
// being followed (scripted engine client and helper).

#include "app/ProgressGenerationAdapter.h"

#include "generation/FakeEngineClient.h"
#include "generation/FakeProcessManager.h"
#include "generation/GenerationTestSupport.h"
#include "ui/generate/ProgressTestSupport.h"

#include "ui/generate/ProgressView.h"

#include "common/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace cvl::test;

namespace {

class ProgressGenerationAdapterTest : public FakeEngineFixture {
protected:
    void SetUp() override
    {
        GenerationFixture::SetUp();
        state->clearCurrentJob();
        useFakeEngine();
        adapter.setViewModel(model.get());
        view.setAppModel(state.get());
        view.setGeneration(&adapter);
        view.setDesktop(&desktop);
        view.setPlanTitle(u"Set"_s);
    }

    // A hand-entered set list the engine accepted as job "M1".
    void submit()
    {
        client->accept = u"M1"_s;
        EngineManualGenerationRequest request;
        request.outputDir = u"/Projects"_s;
        ManualSongPayload song;
        song.title = u"Song"_s;
        request.songs = { song };
        runTask(model->submitManualGeneration(request, u"Set"_s));
        ASSERT_TRUE(model->jobFollower().activeJob());
    }

    // The engine asks the user to confirm its stem matches.
    void proposeMatches()
    {
        StemMatchResult result;
        result.strategy = u"auto"_s;
        result.matches = { StemMatchEntry {} };
        EngineProgressPayload progress;
        progress.jobID = u"M1"_s;
        progress.eventType = u"job.progress"_s;
        progress.sequence = ++sequence;
        progress.data.matchResult = result;
        const AcceptedJobContext active = *model->jobFollower().activeJob();
        model->jobFollower().handleJobEvent(
            EngineJobEvent::progress(progress), active.jobID, active.jobEpoch, active.engineEpoch);
    }

    ProgressGenerationAdapter adapter;
    ProgressView view;
    FakeDesktop desktop;
    qint64 sequence = 0;
};

TEST_F(ProgressGenerationAdapterTest, TheStemMatchReviewReachesTheScreenAndItsAnswersReachTheGeneration)
{
    ASSERT_NO_FATAL_FAILURE(submit());
    proposeMatches();
    ASSERT_TRUE(view.matchReview()->isShowingMatchReview());
    EXPECT_EQ(view.matchReview()->matchReviewID(), model->matchReviewConfirmation()->id());
    EXPECT_EQ(view.matchReview()->matchReviewProposal().value<StemMatchResult>().strategy, u"auto"_s);

    // Confirming sends the build again with the confirmed matches.
    view.matchReview()->confirmMatchReview(QVariant::fromValue(std::vector<StemMatchEntry> { StemMatchEntry {} }));
    EXPECT_FALSE(view.matchReview()->isShowingMatchReview());
    EXPECT_FALSE(model->matchReviewConfirmation());
    ASSERT_TRUE(spinUntil([&] { return client->generatedManual.size() == 2; }));
    ASSERT_TRUE(client->generatedManual[1].confirmedStemMatches.has_value());
    EXPECT_EQ(client->generatedManual[1].confirmedStemMatches->size(), 1U);
    EXPECT_EQ(releases, 0);

    // Dismissing the next review abandons the build and its folder access.
    proposeMatches();
    ASSERT_TRUE(view.matchReview()->isShowingMatchReview());
    view.matchReview()->setShowingMatchReview(false);
    EXPECT_FALSE(view.matchReview()->isShowingMatchReview());
    EXPECT_FALSE(model->matchReviewConfirmation());
    EXPECT_EQ(releases, 1);
    view.matchReview()->matchReviewDismissed();
    EXPECT_EQ(releases, 1) << "nothing on screen, nothing cancelled again";
}

TEST_F(ProgressGenerationAdapterTest, LeavingTheScreenForgetsTheJobAndReleasesTheGenerationAccess)
{
    ASSERT_NO_FATAL_FAILURE(submit());
    ASSERT_TRUE(model->jobFollower().requestCancel());

    view.trigger(u"newProject"_s);
    EXPECT_FALSE(model->jobFollower().activeJob());
    EXPECT_FALSE(model->jobFollower().cancelRequestedJobEpoch());
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::modePicker);
}

TEST_F(ProgressGenerationAdapterTest, CancelAsksTheEngineOnceForTheFollowedJob)
{
    ASSERT_NO_FATAL_FAILURE(submit());
    view.trigger(u"cancel"_s);
    view.trigger(u"cancel"_s);
    ASSERT_TRUE(spinUntil([&] { return !model->jobFollower().activeJob(); }));
    ProgressFixture::drain();
    EXPECT_EQ(client->cancelled, QStringList { u"M1"_s });
    // The engine's answer ends the generation and takes the user back.
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::modePicker);
}

TEST_F(ProgressGenerationAdapterTest, WithoutAViewModelEveryActionDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(submit());
    proposeMatches();
    ASSERT_TRUE(view.matchReview()->isShowingMatchReview());

    // Design previews have no app: the screen shows no review and acts on no generation.
    adapter.setViewModel(nullptr);
    EXPECT_FALSE(view.matchReview()->isShowingMatchReview());
    view.trigger(u"cancel"_s);
    view.matchReview()->confirmMatchReview(QVariant::fromValue(std::vector<StemMatchEntry> {}));
    view.matchReview()->cancelMatchReview();
    view.trigger(u"back"_s);
    ProgressFixture::drain();
    EXPECT_TRUE(client->cancelled.isEmpty());
    EXPECT_EQ(client->generatedManual.size(), 1U);
    EXPECT_TRUE(model->matchReviewConfirmation());
    EXPECT_TRUE(model->jobFollower().activeJob());
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::modePicker) << "leaving still changes the screen";
}

} // namespace
