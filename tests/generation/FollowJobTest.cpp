/*
 * Drives the view model's job follower over a fake engine client and a virtual clock, from the
 * opening of an event stream to the end of the job. A test scripts the status reply first, then
 * follows, then feeds the stream by hand. The job can end by a terminal event, by what the
 * engine's status says once the stream has closed, or by the watchdog. Following runs alongside
 * the test, so results are awaited with spinUntil before they are checked.
 */
#include "FakeEngineClient.h"
#include "GenerationTestSupport.h"

#include "common/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace cvl::test;
using Status = GenerationJob::Status;

namespace {

class FollowJob : public GenerationFixture {
protected:
    void SetUp() override
    {
        // The base set-up is needed for its state and queued job; the view model it makes has
        // neither client nor clock and is replaced below.
        GenerationFixture::SetUp();
        client = std::make_shared<FakeEngineClient>();
        GenerationViewModelEnvironment environment;
        environment.analytics = recorder();
        environment.now = [this] { return wallTime; };
        environment.releaseGenerationAccess = [this] { ++releases; };
        environment.typedClient = client;
        environment.clock = &clock;
        model = std::make_unique<GenerationViewModel>(*state, std::move(environment));
        // The first acceptance went to the view model just replaced. Without a second one the new
        // follower has no active job, and follow() would dereference an empty optional.
        acceptJob();
    }

    void statusSays(const QString& status, std::optional<QString> outputPath = std::nullopt)
    {
        // Captured by value, because the reply is asked for long after this call has returned, and
        // many times over.
        client->status = [status, outputPath] {
            EngineStatusResponse reply;
            EngineJobSummary summary;
            summary.jobID = u"J"_s;
            summary.status = status;
            // The summary has no path set here; an output path reaches the follower only inside
            // the last event.
            if (outputPath) {
                EngineStreamEventEnvelope last;
                last.jobID = u"J"_s;
                last.type = u"job.step"_s;
                last.data.outputPath = outputPath;
                summary.lastEvent = last;
            }
            reply.jobs.push_back(summary);
            return reply;
        };
    }

    // Needs an accepted job. It returns once the stream is open, so that a test may use
    // streams.front() at once.
    void follow()
    {
        model->jobFollower().follow(*model->jobFollower().activeJob());
        ASSERT_TRUE(spinUntil([&] { return !client->streams.empty(); }));
    }

    // No sleeper left on the virtual clock means that the follow's timed waits are over, not
    // merely that the job has ended.
    bool followEnded() const { return clock.pendingSleepers() == 0; }

    std::shared_ptr<FakeEngineClient> client;
};

TEST_F(FollowJob, StreamCarriesTheJobToItsEnd)
{
    statusSays(u"running"_s);
    follow();
    EXPECT_EQ(client->streamJobIDs, QStringList { u"J"_s });
    auto& stream = client->streams.front();
    // An event with an empty job identifier counts as the followed job's; the absence of warnings
    // below shows that it was taken.
    stream.send(progressEvent(u""_s, 1));
    stream.send(completionEvent(u"J"_s, 2));
    stream.finish();
    ASSERT_TRUE(spinUntil([&] { return followEnded() && job().status == Status::completed; }));
    EXPECT_EQ(model->jobFollower().activeJob(), std::nullopt);
    // The closure handling finds no active job: no second release, nothing failed.
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(FollowJob, StreamClosingEarlyIsSettledByTheEnginesStatus)
{
    struct Case {
        const char* name;
        QString status;
        std::optional<QString> outputPath;
        Status ends;
        QString code;
    };
    const std::vector<Case> cases {
        { "still running", u"running"_s, std::nullopt, Status::failed, u"event_stream_closed"_s },
        { "already completed", u"completed"_s, u"/out/Sunday.als"_s, Status::completed, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row needs a fresh job and client: a job that ended in the row before would satisfy
        // the wait at once, and streams.front() would be the old stream.
        SetUp();
        statusSays(c.status, c.outputPath);
        follow();
        client->streams.front().send(progressEvent(u"J"_s, 1));
        // Closed with no terminal event, so the scripted status decides: "running" ends in a
        // failure, "completed" in a completion with the path of its last event.
        client->streams.front().finish();
        ASSERT_TRUE(spinUntil([&] { return job().status == c.ends; }));
        EXPECT_EQ(model->jobFollower().activeJob(), std::nullopt);
        if (c.ends == Status::failed) {
            EXPECT_EQ(job().structuredError->code, c.code);
            EXPECT_EQ(job().structuredError->message, u"Lost the engine event stream before generation completed."_s);
        } else {
            EXPECT_EQ(job().outputPath, c.outputPath);
        }
        EXPECT_GE(releases, 1);
    }
}

TEST_F(FollowJob, WatchdogFailsAJobThatNeverEnds)
{
    statusSays(u"running"_s);
    follow();
    client->streams.front().send(progressEvent(u"J"_s, 1));
    ASSERT_TRUE(spinUntil([&] { return job().status == Status::running; }));
    // Read before time starts to run, so the difference is the whole wait: 45 minutes of 60
    // seconds make 2700.
    const auto start = clock.now();
    clock.setAutoAdvance(true);
    ASSERT_TRUE(spinUntil([&] { return job().status == Status::failed; }));
    EXPECT_EQ(clock.now() - start, 2700s);
    EXPECT_EQ(job().structuredError->code, u"stream_timeout"_s);
    EXPECT_EQ(job().structuredError->message, u"Generation timed out after 45 minutes with no completion event."_s);
    EXPECT_EQ(job().structuredError->details.at(u"raw_error_code"_s), u"stream_timeout"_s);
    // The reconciliation kept asking once a second meanwhile.
    EXPECT_GE(client->statusRequests, 2690);
    ASSERT_TRUE(spinUntil([&] { return followEnded(); }));
    // The engine's late events no longer reach the job.
    client->streams.front().send(completionEvent(u"J"_s, 2));
    // Handed over directly as well, since the stream alone might deliver nothing before the check
    // and prove little.
    handle(completionEvent(u"J"_s, 2));
    EXPECT_EQ(job().status, Status::failed);
}

TEST_F(FollowJob, WatchdogLeavesAJobBeingCancelledToTheStreamClosure)
{
    client->status = nullptr; // status unreachable throughout
    follow();
    client->streams.front().send(progressEvent(u"J"_s, 1));
    ASSERT_TRUE(spinUntil([&] { return job().status == Status::running; }));
    ASSERT_TRUE(model->jobFollower().requestCancel());
    clock.setAutoAdvance(true);
    ASSERT_TRUE(spinUntil([&] { return job().status == Status::failed; }));
    // The test never finishes the stream itself. This code tells the closure's ending from the
    // watchdog's, which would be "stream_timeout".
    EXPECT_EQ(job().structuredError->code, u"event_stream_closed"_s);
}

TEST_F(FollowJob, ANewerFollowStopsTheOlderOne)
{
    statusSays(u"running"_s);
    follow();
    const AcceptedJobContext newer = model->jobFollower().accept(u"J"_s, engineEpoch);
    EXPECT_EQ(newer.jobEpoch, jobEpoch + 1);
    model->jobFollower().follow(newer);
    ASSERT_TRUE(spinUntil([&] { return client->streams.size() == 2; }));
    // Sending earlier could still reach the older follow while it is being stopped.
    ASSERT_TRUE(spinUntil([&] { return client->streams.front().isTerminated(); }));
    client->streams.front().send(progressEvent(u"J"_s, 1));
    client->streams.front().finish();
    // Same sequence as the event sent to the older stream: had that one been taken, this would be
    // dropped as a duplicate and its label never appear.
    client->streams.back().send(progressEvent(u"J"_s, 1, u"Newer"_s));
    ASSERT_TRUE(spinUntil([&] { return job().progress.label == u"Newer"_s; }));
    // An event of the older epoch that reached the handler would be logged as stale, so silence
    // shows that it never got there.
    EXPECT_TRUE(warnings().isEmpty());
    EXPECT_EQ(job().status, Status::running);
}

} // namespace
