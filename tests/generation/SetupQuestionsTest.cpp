// A custom template's held song-structure questions: which job failures park the generation on the
// questions screen, and what answering and cancelling do with the parked generation.

#include "FakeEngineClient.h"
#include "FakeProcessManager.h"
#include "GenerationTestSupport.h"

#include "common/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace cvl::test;

namespace {

// The defaults give an option the user can pick: executable and not terminal. A blank choice gets
// a fixed ID, so that only the choice is blank and not the ID as well.
CTSongStructureOption option(const QString& choice, bool executable = true, bool terminal = false)
{
    CTSongStructureOption result;
    result.id = choice.trimmed().isEmpty() ? u"blank"_s : choice;
    result.choice = choice;
    result.label = choice;
    result.executable = executable;
    result.terminal = terminal;
    return result;
}

CTSongStructureQuestion question(const QString& id, std::vector<CTSongStructureOption> options)
{
    CTSongStructureQuestion result;
    result.id = id;
    result.stableRef = u"song:"_s + id;
    result.prompt = u"Which section comes first?"_s;
    result.options = std::move(options);
    return result;
}

// With the defaults only the questions decide whether the failure can be parked: the fingerprint
// is usable and the job is "J", the one the fixture follows. A test replaces just the part it
// wants to spoil.
EngineStructuredErrorPayload heldQuestions(std::optional<std::vector<CTSongStructureQuestion>> questions,
    std::optional<CTJSONValue> fingerprint = CTJSONValue(u"qs-1"_s), std::optional<QString> jobID = u"J"_s)
{
    return EngineStructuredErrorPayload::make(u"ct_song_structure_questions_required"_s, u"Answers needed"_s,
        std::nullopt, {}, std::nullopt, std::move(jobID), 3, std::nullopt, std::move(questions),
        std::move(fingerprint));
}

class SetupQuestions : public FakeEngineFixture {
protected:
    void SetUp() override
    {
        GenerationFixture::SetUp();
        useFakeEngine();
        beginJob(std::nullopt);
    }

    // A followed plan job "J" whose request carries a key and, when given, a template.
    void beginJob(std::optional<QString> templateID)
    {
        // Clearing first lets a test call this again for a new job. The record has to exist before
        // it can take the engine's ID, and the ID is set before the job is accepted and followed.
        state->clearCurrentJob();
        EngineGenerationRequest request;
        request.outputPath = u"/Projects"_s;
        request.idempotencyKey = u"KEY-1"_s;
        request.ctTemplateID = std::move(templateID);
        state->beginJob(request, u"Sunday"_s);
        // A failed ASSERT in a helper leaves only the helper, so the test itself would run on.
        ASSERT_TRUE(state->assignEngineJobID(u"J"_s));
        acceptJob();
    }

    // Answers "q1" with "verse_first", which matches the question below.
    static CTSetupGateAnswers answers()
    {
        return CTSetupGateAnswers { {}, { CTSongStructureAnswer { u"q1"_s, u"verse_first"_s } } };
    }

    // One option that can be executed and does not end the generation makes the question usable,
    // even beside a terminal one.
    const CTSongStructureQuestion actionable = question(u"q1"_s, { option(u"verse_first"_s), option(u"stop"_s, true, true) });
};

TEST_F(SetupQuestions, FailuresWithoutUsableQuestionsAreAppliedAsFailures)
{
    const auto onlyOptions = [](std::vector<CTSongStructureOption> options) {
        return std::vector<CTSongStructureQuestion> { question(u"q"_s, std::move(options)) };
    };
    struct Case {
        const char* name;
        EngineStructuredErrorPayload failure;
    };
    // Each case breaks a single condition: there must be a question with an enabled, non-terminal,
    // non-blank option, a fingerprint that is neither missing, null, blank nor empty, and a
    // failure that belongs to the current job.
    const std::vector<Case> cases {
        { "no questions", heldQuestions(std::nullopt) },
        { "only terminal options", heldQuestions(onlyOptions({ option(u"stop"_s, true, true) })) },
        { "only disabled options", heldQuestions(onlyOptions({ option(u"verse"_s, false) })) },
        { "only blank choices", heldQuestions(onlyOptions({ option(u" \n"_s) })) },
        { "no fingerprint", heldQuestions(std::vector { actionable }, std::nullopt) },
        { "null fingerprint", heldQuestions(std::vector { actionable }, CTJSONValue::null()) },
        { "blank fingerprint", heldQuestions(std::vector { actionable }, CTJSONValue(u"  "_s)) },
        { "empty fingerprint object", heldQuestions(std::vector { actionable }, CTJSONValue::object({})) },
        { "another job", heldQuestions(std::vector { actionable }, CTJSONValue(u"qs-1"_s), u"other"_s) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beginJob(std::nullopt);
        // For "another job" the caller's ID agrees with the failure, both being "other", so the
        // refusal has to come from comparing with the current job "J".
        const QString followed = c.failure.jobID.value_or(u"J"_s);
        // False leaves the failure to the caller: nothing is parked, and the job is still shown
        // and followed.
        EXPECT_FALSE(model->beginSetupQuestionsKickoff(c.failure, followed));
        EXPECT_FALSE(model->pendingSetupQuestionsKickoff());
        ASSERT_TRUE(state->currentJob());
        EXPECT_TRUE(model->jobFollower().activeJob());
    }

    // Through the job's event stream the failure then fails the job as usual.
    handle(EngineJobEvent::failed(heldQuestions(onlyOptions({ option(u"stop"_s, true, true) }))));
    EXPECT_EQ(job().status, GenerationJob::Status::failed);
    EXPECT_NE(state->navigation().currentScreen().kind(), Screen::Kind::ctSetupQuestions);
}

TEST_F(SetupQuestions, AHeldPlanIsParkedAndTheAnswersPostTheSameRequestAgain)
{
    // Its only option is disabled, so this question is left off the screen, while the usable one
    // beside it is still asked.
    const CTSongStructureQuestion closed = question(u"q2"_s, { option(u"verse"_s, false) });
    handle(EngineJobEvent::failed(heldQuestions(std::vector { closed, actionable })));

    EXPECT_FALSE(state->currentJob()) << "the job is forgotten, not failed";
    EXPECT_FALSE(model->jobFollower().activeJob());
    EXPECT_EQ(releases, 0) << "the resubmission needs the access and tokens";
    EXPECT_EQ(state->navigation().currentScreen(),
        Screen::ctSetupQuestions(u"custom_template"_s, u"Sunday"_s, {}, std::vector { actionable }));
    ASSERT_TRUE(model->pendingSetupQuestionsKickoff());
    // The request named no template, so this general ID stands in for it.
    EXPECT_EQ(model->pendingSetupQuestionsKickoff()->templateID, u"custom_template"_s);
    EXPECT_EQ(model->pendingSetupQuestionsKickoff()->returnScreen, Screen::modePicker());

    model->submitSetupQuestions(answers());
    // The answers are posted from the event loop, and the new job's record may come later still,
    // hence the separate wait for it further down.
    ASSERT_TRUE(spinUntil([&] { return !client->generated.empty(); }));
    const EngineGenerationRequest& posted = client->generated.front();
    EXPECT_EQ(posted.idempotencyKey, u"KEY-1"_s);
    EXPECT_EQ(posted.outputPath, u"/Projects"_s);
    // The fingerprint from the failure goes back with the answers, which ties them to the
    // questions that were asked.
    EXPECT_EQ(posted.songStructureAnswers,
        CTSongStructureAnswersEnvelope::make(CTJSONValue(u"qs-1"_s), answers().songStructureAnswers));
    EXPECT_FALSE(model->pendingSetupQuestionsKickoff());
    ASSERT_TRUE(spinUntil([&] { return state->currentJob().has_value(); }));
    EXPECT_EQ(state->navigation().currentScreen(), Screen::progress(u"Sunday"_s));
}

TEST_F(SetupQuestions, AHandEnteredSetListResumesWithItsOwnRequest)
{
    // The plan job gets a template different from the set list's "ct-7", so that the check below
    // can tell which of the two was used.
    beginJob(u"plan-template"_s);
    EngineManualGenerationRequest manual;
    manual.projectName = u"Evening Set"_s;
    manual.outputDir = u"/Projects"_s;
    manual.ctTemplateID = u"ct-7"_s;
    manual.idempotencyKey = u"MANUAL-KEY"_s;
    // The set is accepted as the job shown ("J", a plan job's record with another template).
    runTask(model->submitManualGeneration(manual, u"Evening Set"_s));
    ASSERT_EQ(model->lastManualRequest()->first.ctTemplateID, u"ct-7"_s);

    ASSERT_TRUE(model->beginSetupQuestionsKickoff(heldQuestions(std::vector { actionable }), u"J"_s));
    EXPECT_EQ(model->pendingSetupQuestionsKickoff()->templateID, u"ct-7"_s) << "the set list's template comes first";

    model->submitSetupQuestions(answers());
    // The remembered request is already cleared when the call returns, before the second post has
    // been waited for.
    EXPECT_FALSE(model->lastManualRequest());
    // The first post is the original submission and the second the one with answers. The plan list
    // must stay empty, or the set would have been resumed as a plan.
    ASSERT_TRUE(spinUntil([&] { return client->generatedManual.size() == 2; }));
    EXPECT_TRUE(client->generated.empty());
    EXPECT_EQ(client->generatedManual.back().idempotencyKey, u"MANUAL-KEY"_s);
    EXPECT_EQ(client->generatedManual.back().projectName, u"Evening Set"_s);
    EXPECT_TRUE(client->generatedManual.back().songStructureAnswers);
}

TEST_F(SetupQuestions, UnusableAnswersKeepTheGenerationParkedUntilCancelled)
{
    ASSERT_TRUE(model->beginSetupQuestionsKickoff(heldQuestions(std::vector { actionable }), u"J"_s));
    // A second held failure (a new job meanwhile) replaces the parked record without running it.
    beginJob(u"ct-9"_s);
    // Replacing the parked record releases nothing, because the access is still needed by the
    // generation parked now.
    ASSERT_TRUE(model->beginSetupQuestionsKickoff(heldQuestions(std::vector { actionable }), u"J"_s));
    EXPECT_EQ(model->pendingSetupQuestionsKickoff()->templateID, u"ct-9"_s);
    EXPECT_EQ(releases, 0);

    // With no answers there is nothing to send, so the user gets an alert and keeps both the
    // questions screen and the parked generation.
    model->submitSetupQuestions(CTSetupGateAnswers {});
    EXPECT_EQ(model->transientAlertMessageText(), u"Couldn't prepare the Custom Template answers. Please retry."_s);
    EXPECT_TRUE(model->pendingSetupQuestionsKickoff()) << "Submit and Cancel still work";
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::ctSetupQuestions);

    model->cancelSetupQuestions();
    // One release in all, although two generations were parked in turn.
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(model->pendingSetupQuestionsKickoff());
    EXPECT_EQ(state->navigation().currentScreen(), Screen::modePicker());
    // Gives a post that was queued by mistake the chance to run; without this the empty lists
    // below would prove little.
    QCoreApplication::processEvents();
    EXPECT_TRUE(client->generated.empty());
    EXPECT_TRUE(client->generatedManual.empty());
}

} // namespace
