// A build inside the user's own template waits for the answers its preflight asks for: the
// questions screen shows the preflight's track-role and song-structure questions, Continue sends
// the build with both answer envelopes, Cancel goes back with nothing sent, and answers given once
// are used again for an unchanged template and asked again for a changed one.

#include "FakeEngineClient.h"
#include "FakeProcessManager.h"
#include "GenerationTestSupport.h"

#include "engine/client/TypedEngineClientError.h"

#include "common/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace cvl::test;

namespace {

// Used both as the path a request selects and as the path in the preflight, so the tests can check
// that the model looks up the very set the build will use.
const QString templateSet = u"/Templates/Sunday/Sunday.als"_s;

// `roles` must not be empty, because the first one also becomes the best guess. The prompt is left
// unset, which makes the track name stand in for it where questions are listed.
CTSetupQuestion trackQuestion(const QString& ref, const QString& name, QStringList roles)
{
    CTSetupQuestion question;
    question.stableRef = ref;
    question.trackName = name;
    question.candidateRoles = { roles.begin(), roles.end() };
    question.currentBestGuessRole = roles.front();
    question.evidence = { u"Audio track"_s };
    return question;
}

// Makes a question with a single option, so `actionable` decides for the whole question: with
// false there is nothing the user could choose that can be carried out, and the gate leaves the
// question out.
CTSongStructureQuestion structureQuestion(const QString& id, bool actionable)
{
    CTSongStructureOption option;
    option.id = option.choice = option.label = u"locators"_s;
    option.executable = actionable;
    CTSongStructureQuestion question;
    question.id = question.stableRef = id;
    question.options = { option };
    return question;
}

// The preflight of one version of the template: its fingerprints name the version.
CTPreflightResponse preflightOf(const QString& version)
{
    CTPreflightResponse response;
    response.templateID = u"Sunday"_s;
    response.alsPath = templateSet;
    // A version changes all the fingerprints together: "v1" gives sha256:v1, qs-v1 and ss-v1.
    // Answers remembered for v1 therefore do not fit a preflight made with "v2", even though the
    // questions are the same.
    response.fingerprint = u"sha256:"_s + version;
    response.templateFingerprint = CTJSONValue(u"sha256:"_s + version);
    response.questionSetFingerprint = CTJSONValue(u"qs-"_s + version);
    response.questions = { trackQuestion(u"track:8"_s, u"Audio 5"_s, { u"stem_lane"_s, u"marker_source"_s }),
        trackQuestion(u"track:12"_s, u"Pads"_s, { u"inst_rack_branch"_s, u"synth_key"_s }) };
    // One question that can be settled and one that cannot, so a test can see that just the first
    // reaches the user.
    response.songStructureQuestions
        = { structureQuestion(u"song_structure_output"_s, true), structureQuestion(u"closed"_s, false) };
    response.songStructureQuestionSetFingerprint = CTJSONValue(u"ss-"_s + version);
    return response;
}

// Runs a real view model against a fake client and a preflight that the test controls. Replacing
// `preflight` between builds stands for a template that was changed, and clearing it for one that
// has not been checked.
class TemplateGate : public GenerationFixture {
protected:
    void SetUp() override
    {
        GenerationFixture::SetUp();
        // The base fixture starts with a current job, but these tests begin before any build has
        // been started.
        state->clearCurrentJob();
        // Must come before makeModel(), which copies this pointer into the environment. Later
        // models get the same client, so its list of sent requests goes on growing across
        // simulated restarts.
        client = std::make_shared<FakeEngineClient>();
        model = makeModel();
        state->navigation().setCurrentScreen(startScreen);
    }

    // A view model as a launch of the app makes it; with `answersFile` the answers outlive it.
    std::unique_ptr<GenerationViewModel> makeModel(const QString& answersFile = {})
    {
        GenerationViewModelEnvironment environment;
        environment.analytics = recorder();
        environment.now = [this] { return wallTime; };
        environment.releaseGenerationAccess = [this] { ++releases; };
        environment.typedClient = client;
        environment.engineProcessManager = std::make_shared<FakeProcessManager>();
        environment.clock = &clock;
        // Reads the member at the time of the call, so a test can change the preflight without
        // making a new model. The path is recorded to show what was looked up.
        environment.templatePreflight = [this](const QString& path) -> std::optional<CTPreflightResponse> {
            lookedUp.append(path);
            return preflight;
        };
        environment.templateAnswersFile = answersFile;
        return std::make_unique<GenerationViewModel>(*state, std::move(environment));
    }

    // Puts the app back on the start screen as if the last build were over. The state and the
    // follower each hold on to the job, so both have to let go of it.
    void backToStart()
    {
        state->clearCurrentJob();
        // The restart test destroys the model before calling this, so there may be no follower to
        // clear.
        if (model) {
            model->jobFollower().forgetJob();
        }
        state->navigation().setCurrentScreen(startScreen);
    }

    // The default strategy is one that builds inside the user's template and so meets the gate.
    // Passing "bundled_default" gives a request that goes past it.
    static EngineGenerationRequest planRequest(const QString& strategy = u"matched_deep_merge"_s)
    {
        EngineGenerationRequest request;
        request.outputPath = u"/Projects"_s;
        request.idempotencyKey = u"KEY-1"_s;
        request.templateStrategy = strategy;
        request.selectedALSPath = templateSet;
        request.ctTemplateID = u"Sunday"_s;
        return request;
    }

    // The user's answers: a role for each track (the stems for the lane, a named branch for the rack)
    // and the locators.
    static CTSetupGateAnswers userAnswers(std::optional<QString> branch = u"Pad Branch"_s)
    {
        // The references match the questions of preflightOf(). Only the rack role uses `branch`,
        // so passing a blank one spoils that answer and leaves the others usable.
        return CTSetupGateAnswers { { CTSetupAnswer { u"track:8"_s, u"stem_lane"_s, std::nullopt, u"synth"_s },
                                        CTSetupAnswer { u"track:12"_s, u"inst_rack_branch"_s, branch } },
            { CTSongStructureAnswer { u"song_structure_output"_s, u"locators"_s } } };
    }

    // Gives queued work several chances to run before a test asserts that nothing was sent.
    // Without it such a check could pass merely because the sending had not happened yet.
    void flush()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    std::shared_ptr<FakeEngineClient> client;
    // The lookup returns this value as it stands, and each test starts with v1 because the fixture
    // is built anew.
    std::optional<CTPreflightResponse> preflight = preflightOf(u"v1"_s);
    QStringList lookedUp;
    const Screen startScreen = Screen::generate(u"st"_s, u"plan-1"_s, u"Sunday"_s, u"May 4"_s);
};

TEST_F(TemplateGate, TheBuildWaitsForThePreflightsQuestionsAndContinueSendsTheAnswers)
{
    // The task finishes although the build is held back: the request is kept as a pending kickoff
    // and does not block the caller.
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    EXPECT_TRUE(client->generated.empty()) << "nothing goes before the answers";
    EXPECT_EQ(lookedUp, QStringList { templateSet });
    const CTPreflightResponse v1 = preflightOf(u"v1"_s);
    // The song-structure question no option of which can be carried out is not put to the user.
    EXPECT_EQ(state->navigation().currentScreen(),
        Screen::ctSetupQuestions(u"Sunday"_s, u"Sunday"_s, v1.questions, { v1.songStructureQuestions.front() }));
    ASSERT_TRUE(model->pendingSetupQuestionsKickoff());
    EXPECT_EQ(model->pendingSetupQuestionsKickoff()->returnScreen, startScreen);

    model->submitSetupQuestions(userAnswers());
    // submitSetupQuestions() is no task to run to its end, so the test has to wait for the request
    // to reach the client.
    ASSERT_TRUE(spinUntil([&] { return !client->generated.empty(); }));
    const EngineGenerationRequest sent = client->generated.front();
    // Each envelope ties its answers to the fingerprints of the preflight that asked. The track
    // answers carry those of the template and the question set, the song-structure answers have
    // one of their own.
    EXPECT_EQ(sent.setupAnswers,
        CTSetupAnswersEnvelope::make(v1.templateFingerprint, v1.questionSetFingerprint, userAnswers().setupAnswers));
    EXPECT_EQ(sent.songStructureAnswers,
        CTSongStructureAnswersEnvelope::make(v1.songStructureQuestionSetFingerprint, userAnswers().songStructureAnswers));
    // Waiting for answers must not turn the build into a new request, so the key is the one it was
    // submitted with.
    EXPECT_EQ(sent.idempotencyKey, u"KEY-1"_s);
    ASSERT_TRUE(spinUntil([&] { return state->currentJob().has_value(); }));
    EXPECT_EQ(state->navigation().currentScreen(), Screen::progress(u"Sunday"_s));

    // The same template again: the answers go without asking. A hand-entered set too.
    state->clearCurrentJob();
    model->jobFollower().forgetJob();
    state->navigation().setCurrentScreen(startScreen);
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    // Two, because the first build is still in the list. No waiting is needed here: with
    // remembered answers the submit task sends the request itself.
    ASSERT_EQ(client->generated.size(), 2u);
    EXPECT_EQ(client->generated.back().setupAnswers, sent.setupAnswers);
    EXPECT_EQ(client->generated.back().songStructureAnswers, sent.songStructureAnswers);
    EXPECT_FALSE(model->pendingSetupQuestionsKickoff());

    // A changed template (new fingerprints) asks again.
    state->clearCurrentJob();
    model->jobFollower().forgetJob();
    state->navigation().setCurrentScreen(startScreen);
    // The second version is tried through the manual path, which shows that the gate covers both
    // kinds of request and that answers given for v1 are not used for v2.
    preflight = preflightOf(u"v2"_s);
    EngineManualGenerationRequest manual;
    manual.projectName = u"Evening Set"_s;
    manual.outputDir = u"/Projects"_s;
    manual.templateStrategy = u"matched_deep_merge"_s;
    manual.selectedALSPath = templateSet;
    runTask(model->submitManualGeneration(manual, u"Evening Set"_s));
    EXPECT_TRUE(client->generatedManual.empty());
    ASSERT_TRUE(model->pendingSetupQuestionsKickoff());
    EXPECT_EQ(model->pendingSetupQuestionsKickoff()->planTitle, u"Evening Set"_s);
    EXPECT_EQ(model->pendingSetupQuestionsKickoff()->templateID, u"Sunday"_s) << "the preflight's, the set names none";
    model->submitSetupQuestions(userAnswers());
    ASSERT_TRUE(spinUntil([&] { return !client->generatedManual.empty(); }));
    EXPECT_EQ(client->generatedManual.front().setupAnswers->templateFingerprint, CTJSONValue(u"sha256:v2"_s));
}

// What the template check says before the build is what the gate will ask: the questions still to
// answer for this version of the template ("Where should stems go in this template?" among them),
// and none once they are answered.
TEST_F(TemplateGate, TheQuestionsAheadAreThoseTheBuildWillAsk)
{
    // The second track question stays without a prompt, so the expected list has "Pads" in its
    // place. The closed song-structure question is missing from the list, just as it is from the
    // screen.
    preflight->questions.front().prompt = u"What does Audio 5 carry?"_s;
    preflight->songStructureQuestions.front().prompt = u"Where should stems go in this template?"_s;
    EXPECT_EQ(model->templateQuestionsAhead(templateSet),
        (QStringList { u"What does Audio 5 carry?"_s, u"Pads"_s, u"Where should stems go in this template?"_s }));

    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    ASSERT_TRUE(model->pendingSetupQuestionsKickoff());
    model->submitSetupQuestions(userAnswers());
    ASSERT_TRUE(spinUntil([&] { return !client->generated.empty(); }));
    // The prompts are still set on the preflight. The list is empty because answers are now
    // remembered for the fingerprints of v1.
    EXPECT_EQ(model->templateQuestionsAhead(templateSet), QStringList()) << "answered for this version";

    preflight = preflightOf(u"v2"_s);
    preflight->songStructureQuestions.front().prompt = u"Where should stems go in this template?"_s;
    EXPECT_EQ(model->templateQuestionsAhead(templateSet),
        (QStringList { u"Audio 5"_s, u"Pads"_s, u"Where should stems go in this template?"_s }))
        << "a changed template asks again; a question without a prompt is named by its track";
    preflight.reset();
    EXPECT_EQ(model->templateQuestionsAhead(templateSet), QStringList()) << "not checked";
    EXPECT_EQ(model->templateQuestionsAhead(QString()), QStringList());
}

TEST_F(TemplateGate, CancelGoesBackToTheStartWithNothingSentAndUnusableAnswersKeepItWaiting)
{
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    ASSERT_TRUE(model->pendingSetupQuestionsKickoff());

    // The rack's role without a branch name makes no envelope: nothing goes, the screen stays.
    model->submitSetupQuestions(userAnswers(u"  "_s));
    EXPECT_EQ(model->transientAlertMessageText(), u"Couldn't prepare the Custom Template answers. Please retry."_s);
    EXPECT_TRUE(model->pendingSetupQuestionsKickoff());
    // The refusal leaves both the pending kickoff and the screen in place, so the user can correct
    // the answers and send them again.
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::ctSetupQuestions);

    model->cancelSetupQuestions();
    // Exactly one release in total, so the refused answers before it released nothing. Access has
    // to last while the build can still go ahead.
    EXPECT_EQ(releases, 1) << "the start's folder access and tokens are given back";
    EXPECT_EQ(state->navigation().currentScreen(), startScreen);
    EXPECT_FALSE(model->pendingSetupQuestionsKickoff());
    flush();
    EXPECT_TRUE(client->generated.empty());
    EXPECT_FALSE(state->currentJob());

    // Nothing was remembered from the refused answers or the cancel: the next build asks again.
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    EXPECT_TRUE(model->pendingSetupQuestionsKickoff());
}

TEST_F(TemplateGate, ABuildTheEngineRefusesAfterTheAnswersGoesBackToTheStartScreen)
{
    // Queues a refusal for the next request. The fake still records that request, which is why the
    // test can wait for it in `generated`.
    client->refuseNext.push_back(std::make_exception_ptr(TypedEngineClientError::structuredFailure(
        422, EngineStructuredErrorPayload::make(u"output_folder_missing"_s, u"The output folder is gone."_s))));
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    model->submitSetupQuestions(userAnswers());
    ASSERT_TRUE(spinUntil([&] { return !client->generated.empty(); }));
    // The refusal arrives after the request was recorded, so the way back to the start screen
    // needs a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return state->navigation().currentScreen() == startScreen; }))
        << "not left on answered questions with no way on";
    EXPECT_FALSE(model->transientAlertMessageText().isEmpty());
}

TEST_F(TemplateGate, AnswersOutliveARestartForAnUnchangedTemplateAndADamagedFileAsksAgain)
{
    QTemporaryDir home;
    // The `support` folder does not exist in the new temporary directory, so keeping the answers
    // includes creating it.
    const QString file = home.filePath(u"support/template-answers.json"_s);
    model = makeModel(file);
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    model->submitSetupQuestions(userAnswers());
    ASSERT_TRUE(spinUntil([&] { return !client->generated.empty(); }));
    const EngineGenerationRequest answered = client->generated.front();

    // The next launch sends the same answers without asking.
    model.reset();
    backToStart();
    model = makeModel(file);
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    EXPECT_FALSE(model->pendingSetupQuestionsKickoff());
    ASSERT_EQ(client->generated.size(), 2u);
    EXPECT_EQ(client->generated.back().setupAnswers, answered.setupAnswers);
    EXPECT_EQ(client->generated.back().songStructureAnswers, answered.songStructureAnswers);

    // A template changed between launches is asked about again.
    preflight = preflightOf(u"v2"_s);
    backToStart();
    model = makeModel(file);
    runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
    EXPECT_TRUE(model->pendingSetupQuestionsKickoff());
    // Cancelled without answering, so no answers for v2 are given before the damaged files are
    // tried.
    model->cancelSetupQuestions();

    // A damaged file is no answers: the launch asks, and the new answers replace the damage.
    for (const QByteArray& damage : { QByteArray("{\"version\":1,\"entries\":[{\"setup_answers\":7}]}"),
             QByteArray("\x00garbage"), QByteArray("{\"version\":99,\"entries\":[]}") }) {
        SCOPED_TRACE(damage.toStdString());
        // Back to the version that was answered before. If the model still found those answers it
        // would not ask, so the question below proves that the file's content was not used.
        preflight = preflightOf(u"v1"_s);
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(damage);
        // Closing writes the bytes out before the new model gets to read the file.
        damaged.close();
        backToStart();
        model = makeModel(file);
        runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
        ASSERT_TRUE(model->pendingSetupQuestionsKickoff());
        // The client's list keeps growing through the loop, so the wait compares with the count
        // before sending; a check for a non-empty list would pass at once.
        const auto sentBefore = client->generated.size();
        model->submitSetupQuestions(userAnswers());
        ASSERT_TRUE(spinUntil([&] { return client->generated.size() > sentBefore; }));
        // Another restart, this time to show that the new answers were written over the damage and
        // can be read back.
        model.reset();
        backToStart();
        model = makeModel(file);
        runTask(model->submitGeneration(planRequest(), u"Sunday"_s));
        EXPECT_FALSE(model->pendingSetupQuestionsKickoff());
        EXPECT_EQ(client->generated.back().setupAnswers, answered.setupAnswers);
    }
}

TEST_F(TemplateGate, RequestsThatNeedNoAnswersGoAtOnce)
{
    struct Case {
        const char* name;
        EngineGenerationRequest request;
        std::optional<CTPreflightResponse> preflight;
    };
    // No track questions, and a song-structure question without a usable option: the preflight
    // does ask something, but nothing the user could settle, so the build must not wait.
    CTPreflightResponse noQuestions = preflightOf(u"v1"_s);
    noQuestions.questions.clear();
    noQuestions.songStructureQuestions = { structureQuestion(u"closed"_s, false) };
    EngineGenerationRequest answered = planRequest();
    // These fingerprints differ from those of the v1 preflight on purpose of the check: answers a
    // request already carries go out as they are and are neither replaced nor asked for again.
    answered.setupAnswers = CTSetupAnswersEnvelope { CTJSONValue(u"fp"_s), CTJSONValue(u"qs"_s), {} };
    answered.songStructureAnswers = CTSongStructureAnswersEnvelope { CTJSONValue(u"ss"_s), {} };
    const std::vector<Case> cases {
        { "the bundled template", planRequest(u"bundled_default"_s), preflightOf(u"v1"_s) },
        { "a template whose check has not answered", planRequest(), std::nullopt },
        { "a template whose check asks nothing it can settle", planRequest(), noQuestions },
        { "a resubmission that carries its answers", answered, preflightOf(u"v1"_s) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that exactly one request is expected and front() is the one
        // just sent.
        client->generated.clear();
        state->clearCurrentJob();
        model->jobFollower().forgetJob();
        preflight = c.preflight;
        runTask(model->submitGeneration(c.request, u"Sunday"_s));
        ASSERT_EQ(client->generated.size(), 1u);
        // For the requests from planRequest() this means that no answers were added, for the
        // resubmission that its own envelope arrived unchanged.
        EXPECT_EQ(client->generated.front().setupAnswers, c.request.setupAnswers);
        EXPECT_FALSE(model->pendingSetupQuestionsKickoff());
    }
}

} // namespace
