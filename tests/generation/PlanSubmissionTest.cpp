/*
 * Submits generation requests through the model against a fake engine client and a fake process
 * manager, and checks the state each kind of answer leaves behind. The submitting tests first set
 * the fakes (an accepted job ID, an exception to throw, the helper's health), then call the
 * fixture's submit, which waits for the task, and last read the job, the logs, the latest error or
 * the account. The release count runs through these checks: it stays at 0 while a job or an open
 * question still needs the access, and is 1 once a submission has ended in failure.
 */
#include "FakeEngineClient.h"
#include "FakeProcessManager.h"
#include "GenerationTestSupport.h"

#include "engine/client/EngineTransportFailure.h"

#include "common/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace cvl::test;
using Status = GenerationJob::Status;

namespace {

class PlanSubmission : public FakeEngineFixture {
protected:
    // The current job is cleared so that a job found after a submission can only come from that
    // submission. The epoch is set before anything is submitted because an accepted job's context
    // carries it, as the 7 in { "job-1", 1, 7 }.
    void SetUp() override
    {
        GenerationFixture::SetUp();
        state->clearCurrentJob();
        manager->epoch = 7;
        useFakeEngine();
        logsBefore = state->engine().latestLogs().size();
    }

    // Takes the request by value, so setting the output path leaves the caller's copy alone. The
    // submitting flag has to be down again after every outcome, refusals included.
    void submit(EngineGenerationRequest request = {})
    {
        request.outputPath = u"/Projects"_s;
        runTask(model->submitGeneration(request, u"Sunday"_s));
        EXPECT_FALSE(model->isSubmittingGeneration());
    }
};

TEST_F(PlanSubmission, AcceptedJobIsShownAndFollowed)
{
    client->accept = u"job-1"_s;
    submit();
    ASSERT_EQ(client->generated.size(), 1u);
    const QString key = client->generated[0].idempotencyKey.value_or(QString());
    // 36 characters is a UUID written without braces: 32 hex digits and 4 hyphens. A missing key
    // was read as an empty string above, so it fails here instead of dereferencing an empty
    // optional.
    EXPECT_EQ(key.size(), 36);
    EXPECT_EQ(key, key.toUpper());
    ASSERT_TRUE(state->currentJob());
    EXPECT_EQ(job().jobID, u"job-1"_s);
    EXPECT_EQ(job().planTitle, u"Sunday"_s);
    EXPECT_EQ(job().requestPayload.idempotencyKey, key);
    EXPECT_EQ(model->jobFollower().activeJob(), (AcceptedJobContext { u"job-1"_s, 1, 7 }));
    EXPECT_EQ(model->jobFollower().newestJobEpoch(), 1);
    EXPECT_EQ(releases, 0);
    // The event stream may open only after the submission task has ended, so the test waits for it
    // before it reads the job IDs.
    ASSERT_TRUE(spinUntil([&] { return !client->streams.empty(); }));
    EXPECT_EQ(client->streamJobIDs, QStringList { u"job-1"_s });

    // The engine accepting the same job again (a replay) attaches it anew without a second record.
    const QUuid recordID = job().id;
    // The leading :: picks the global PlanSubmission type, since the fixture here has the same
    // name and would be found first.
    model->submitter().accept(EngineGenerationAcceptedResponse { u"job-1"_s, u"queued"_s, std::nullopt },
        ::PlanSubmission { client->generated[0], u"Sunday"_s });
    EXPECT_EQ(job().id, recordID);
    // Only the job epoch moves, from 1 to 2: the job ID and the helper's epoch 7 stay, and so does
    // the record's own ID.
    EXPECT_EQ(model->jobFollower().activeJob(), (AcceptedJobContext { u"job-1"_s, 2, 7 }));
}

TEST_F(PlanSubmission, IdempotencyKeyOfAResubmissionIsKept)
{
    client->accept = u"job-1"_s;
    // A key counts as given only if it holds more than blanks. Three spaces and no key at all both
    // lead to a new 36-character key.
    const std::vector<std::pair<std::optional<QString>, bool>> cases {
        { u"FIRST-KEY"_s, true },
        { u"   "_s, false },
        { std::nullopt, false },
    };
    for (const auto& [given, kept] : cases) {
        EngineGenerationRequest request;
        request.idempotencyKey = given;
        submit(request);
        // The client keeps the requests of the earlier rounds too, so the newest one is read from
        // the back.
        const QString sent = client->generated.back().idempotencyKey.value_or(QString());
        if (kept) {
            EXPECT_EQ(sent, *given);
        } else {
            EXPECT_EQ(sent.size(), 36);
        }
    }
}

TEST_F(PlanSubmission, PartialStemsAnswerAsksTheUser)
{
    // The message is split at its first blank line: the trimmed first paragraph becomes the title,
    // and the rest keeps its own blank line. Songs are ordered by the number that ends their key,
    // here -1, 0, 2, whatever order they are given in; "x" and an empty ending are no numbers, so
    // those entries are dropped.
    client->refuse = std::make_exception_ptr(TypedEngineClientError::structuredFailure(409,
        EngineStructuredErrorPayload::make(u"partial_stems_confirmation_required"_s,
            u" Missing stems \n\nSome songs have no stems.\n\nContinue anyway?"_s, std::nullopt,
            { { u"skipped_song_2"_s, u"Third"_s }, { u"skipped_song_0"_s, u"First"_s },
                { u"skipped_song_x"_s, u"Ignored"_s }, { u"skipped_song_"_s, u"Ignored"_s },
                { u"skipped_song_-1"_s, u"Before"_s } })));
    submit();
    ASSERT_TRUE(model->partialStemsConfirmation());
    EXPECT_EQ(model->partialStemsConfirmation()->title, u"Missing stems"_s);
    EXPECT_EQ(model->partialStemsConfirmation()->message, u"Some songs have no stems.\n\nContinue anyway?"_s);
    EXPECT_EQ(model->partialStemsConfirmation()->skippedSongs, (QStringList { u"Before"_s, u"First"_s, u"Third"_s }));
    ASSERT_TRUE(model->partialStemsSubmission());
    // get_if gives null when the waiting submission is of another kind, which the assertion
    // catches before the pointer is used.
    const auto* waiting = std::get_if<::PlanSubmission>(&*model->partialStemsSubmission());
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->request, client->generated[0]);
    EXPECT_EQ(waiting->planTitle, u"Sunday"_s);
    EXPECT_FALSE(state->currentJob());
    // The access is still held, because the user may yet choose to go on with this request.
    EXPECT_EQ(releases, 0);
}

TEST_F(PlanSubmission, PartialStemsConfirmationTexts)
{
    struct Case {
        QString message;
        QString title;
        QString body;
    };
    // Without a blank line the whole message serves as both title and body. An empty title falls
    // back to a fixed sentence, and a blank body falls back to the whole message, untrimmed.
    const std::vector<Case> cases {
        { u"One line only"_s, u"One line only"_s, u"One line only"_s },
        { u"\n\nBody"_s, u"Corvalune couldn't find stems for some songs."_s, u"Body"_s },
        { u"Title\n\n  "_s, u"Title"_s, u"Title\n\n  "_s },
    };
    for (const auto& c : cases) {
        const auto state = GenerationSubmitter::makePartialStemsConfirmation(
            EngineStructuredErrorPayload::make(u"partial_stems_confirmation_required"_s, c.message));
        EXPECT_EQ(state.title, c.title) << c.message.toStdString();
        EXPECT_EQ(state.message, c.body) << c.message.toStdString();
        EXPECT_TRUE(state.skippedSongs.isEmpty());
    }
}

// The same exception is thrown in all three cases, so the outcome depends only on the health
// result and on whether the process lives. An unhealthy answer alone is not enough to fail the
// engine; the process must be gone as well.
TEST_F(PlanSubmission, FailedRequestIsJudgedByAFreshHealthCheck)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        EngineHealthCheckResult::State health;
        bool alive;
        bool engineFails;
        QString code;
        // Read only when the engine is not expected to fail, so the last case leaves it empty. The
        // code above is read only in the opposite case.
        QString logLine;
    };
    const auto plain = std::make_exception_ptr(std::runtime_error("socket closed"));
    const std::vector<Case> cases {
        { "healthy helper", plain, EngineHealthCheckResult::State::healthy, true, false,
            u"generate_request_failed"_s, u"socket closed"_s },
        { "soft code, process alive", plain, EngineHealthCheckResult::State::unhealthy, true, false,
            u"generate_request_failed"_s,
            u"socket closed Helper process is still alive; keeping engine state out of hard-offline."_s },
        { "process gone", plain, EngineHealthCheckResult::State::unhealthy, false, true,
            u"generate_request_failed"_s, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs again for each case, on top of the run the test framework makes, so that a failed
        // engine or a counted release from one case does not reach the next.
        SetUp();
        client->refuse = c.failure;
        manager->health.state = c.health;
        manager->alive = c.alive;
        const auto lifecycleBefore = state->engine().engineLifecycle();
        submit();
        EXPECT_EQ(releases, 1);
        EXPECT_FALSE(state->currentJob());
        EXPECT_TRUE(model->transientAlertMessage());
        if (c.engineFails) {
            EXPECT_EQ(state->engine().engineLifecycle(), EngineStatus::EngineLifecycleState::failed);
            ASSERT_TRUE(state->engine().latestError());
            EXPECT_EQ(state->engine().latestError()->code, c.code);
            EXPECT_EQ(state->engine().latestError()->details.at(u"engine_process_alive"_s), u"false"_s);
            EXPECT_EQ(state->engine().latestError()->details.at(u"song_count"_s), u"0"_s);
        } else {
            EXPECT_NE(state->engine().engineLifecycle(), EngineStatus::EngineLifecycleState::failed);
            (void)lifecycleBefore;
            // Looks at the last entry only, so a line logged after the failure would break this
            // check.
            EXPECT_EQ(state->engine().latestLogs().last().message, c.logLine);
        }
    }
}

TEST_F(PlanSubmission, EngineThatCannotStartReleasesAccessWithoutATransportContext)
{
    manager->startFailure = std::make_exception_ptr(std::runtime_error("no helper"));
    // The helper must also look dead: with a live process the failure would be treated as a soft
    // one, as in the test above, and the engine would not be marked as failed.
    manager->alive = false;
    manager->health.state = EngineHealthCheckResult::State::unhealthy;
    submit();
    EXPECT_TRUE(client->generated.empty());
    EXPECT_EQ(releases, 1);
    ASSERT_TRUE(state->engine().latestError());
    EXPECT_EQ(state->engine().latestError()->code, u"generate_request_failed"_s);
    // The request never reached the client, so the error has its usual code but no details about a
    // request on its way, such as the mode.
    EXPECT_EQ(state->engine().latestError()->details.count(u"mode"_s), 0u);
}

TEST_F(PlanSubmission, ExpiredSignInSignsOut)
{
    client->refuse = std::make_exception_ptr(TypedEngineClientError::authenticationRequired(QString()));
    submit();
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(state->currentJob());
    EXPECT_EQ(state->account().property("authNotice").toString(), u"Your session expired or is no longer valid. Sign in again to continue."_s);
}

// A submission refused for a sign-in that has ended meanwhile (another user signed in) signs the
// user signed in now not out.
TEST_F(PlanSubmission, ARefusalOfAnEndedSignInLeavesTheSignedInUserAlone)
{
    const StoredAuthSession now = session(u"user-2"_s, u"ben@example.com"_s, std::nullopt, u"access-2"_s);
    const StoredAuthSession earlier = session(u"user-1"_s, u"ana@example.com"_s);
    account->stored = now;
    state->account().applySessionIdentity(now);
    // The refusal names the sign-in it was made for. It is user-1's while user-2 is signed in, so
    // the submission fails and releases its access, but the stored session, the user and the
    // notice stay untouched.
    client->refuse = std::make_exception_ptr(
        TypedEngineClientError::authenticationRequired(QString(), SignInIdentity::of(earlier)));
    submit();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(account->stored, now);
    EXPECT_EQ(state->account().signedInUserID(), u"user-2"_s);
    EXPECT_FALSE(state->account().authNotice());
}

} // namespace
