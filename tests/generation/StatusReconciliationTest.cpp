/*
 * Checks how the job follower turns a polled job summary into a job event, and what applying it
 * does to the job, its log and the warnings. Some tests ask makeReconciliationEvent for the event
 * and inspect it without applying it, while others send the summary through applyStatusSummary and
 * then read the job. Streamed events go in through handle(), so the order of handle() and apply()
 * decides whether the stream or the status brings something first. Both paths share the fixture's
 * job and epochs, and calling SetUp() again inside a test starts over with a fresh job.
 */
#include "GenerationTestSupport.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace cvl::test;
using Kind = EngineJobEvent::Kind;
using Status = GenerationJob::Status;

namespace {

class StatusReconciliation : public GenerationFixture {
protected:
    // The status goes in exactly as given, because its letter case affects the resulting texts.
    // Without `last` the follower has only the status word to build an event from.
    static EngineJobSummary summary(const QString& status, std::optional<EngineStreamEventEnvelope> last = std::nullopt)
    {
        EngineJobSummary s;
        s.jobID = u"J"_s;
        s.status = status;
        s.lastEvent = std::move(last);
        return s;
    }

    // The fixed message shows where a label came from: "from engine" means the follower took the
    // engine's text, anything else that it wrote or kept its own.
    static EngineStreamEventEnvelope envelope(const QString& type, qint64 sequence, std::optional<QString> state = {})
    {
        EngineStreamEventEnvelope e;
        e.sequence = sequence;
        e.jobID = u"J"_s;
        e.type = type;
        e.message = u"from engine"_s;
        e.state = std::move(state);
        return e;
    }

    // Passes the fixture's own epochs, so the summary counts as belonging to the current helper
    // launch and the followed job. A test of mismatched epochs has to call applyStatusSummary
    // itself.
    void apply(const EngineJobSummary& s) { model->jobFollower().applyStatusSummary(s, u"J"_s, jobEpoch, engineEpoch); }
};

TEST_F(StatusReconciliation, SummaryWithoutLastEventFollowsTheStatusWord)
{
    // Leaves the job at sequence 7. Building an event does not change the job, so each case below
    // that yields one expects 7 + 1 = 8.
    handle(progressEvent(u"J"_s, 7));
    const QDateTime updated = QDateTime::fromString(u"2026-03-01T10:00:00Z"_s, Qt::ISODate);

    struct Case {
        QString status;
        // No kind means that no event is expected. For progress the next two fields are the event
        // type and the label, for a failure the error code and the message.
        std::optional<Kind> kind;
        QString codeOrType;
        QString text;
    };
    // The word is matched without regard to case, but the text is not: "QUEUED" still becomes
    // job.queued, yet gets the general label instead of "Job queued.". An unknown word such as
    // "paused" yields no event.
    const std::vector<Case> cases {
        { u"running"_s, Kind::progress, u"job.running"_s, u"Generating Ableton project."_s },
        { u"queued"_s, Kind::progress, u"job.queued"_s, u"Job queued."_s },
        { u"QUEUED"_s, Kind::progress, u"job.queued"_s, u"Generating Ableton project."_s },
        { u"cancelling"_s, Kind::progress, u"job.cancelling"_s, u"Generating Ableton project."_s },
        { u"failed"_s, Kind::failed, u"job.failed"_s, u"Generation failed."_s },
        { u"cancelled"_s, Kind::failed, u"job.cancelled"_s, u"Generation cancelled."_s },
        // The message and the reason read the status as received.
        { u"CANCELLED"_s, Kind::failed, u"job.cancelled"_s, u"Generation failed."_s },
        { u"paused"_s, std::nullopt, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        EngineJobSummary s = summary(c.status);
        s.updatedAt = updated;
        s.exitCode = 3;
        const auto event = model->jobFollower().makeReconciliationEvent(s, job());
        ASSERT_EQ(event.has_value(), c.kind.has_value());
        if (!event) {
            continue;
        }
        // Has to stop the test on a mismatch, since the else branch dereferences failure()
        // unchecked. That holds because the table expects no kinds other than progress and failed.
        ASSERT_EQ(event->kind(), *c.kind);
        EXPECT_EQ(event->sequence(), 8);
        EXPECT_EQ(event->jobID(), u"J"_s);
        if (const auto* p = event->progressPayload()) {
            EXPECT_EQ(p->eventType, c.codeOrType);
            EXPECT_EQ(p->label, c.text);
            EXPECT_EQ(p->state, c.status);
            EXPECT_EQ(p->timestamp, updated);
            EXPECT_EQ(p->data, EngineEventData {});
        } else {
            const auto* f = event->failure();
            EXPECT_EQ(f->code, c.codeOrType);
            EXPECT_EQ(f->message, c.text);
            EXPECT_EQ(f->failureReason, c.status);
            EXPECT_EQ(f->exitCode, 3);
            EXPECT_EQ(f->timestamp, updated);
            EXPECT_EQ(f->details.at(u"raw_error_code"_s), c.codeOrType);
        }
    }
}

TEST_F(StatusReconciliation, LastEventRules)
{
    struct Case {
        const char* name;
        QString status;
        EngineStreamEventEnvelope last;
        Kind kind;
        QString typeOrCode;
        QString label;
    };
    // A last event that ends the job outranks the status word, so job.completed gives a completion
    // although the status still says running. A failure is recognised by the event's type or by
    // its state, even in capitals, and its code is then the event's type.
    const std::vector<Case> cases {
        { "completion even while running", u"running"_s, envelope(u"job.completed"_s, 9), Kind::completed, {}, {} },
        { "failed state", u"running"_s, envelope(u"job.progress"_s, 9, u"FAILED"_s), Kind::failed,
            u"job.progress"_s, {} },
        { "error type", u"running"_s, envelope(u"job.error"_s, 9), Kind::failed, u"job.error"_s, {} },
        { "cancelled type", u"cancelling"_s, envelope(u"job.cancelled"_s, 9), Kind::failed, u"job.cancelled"_s, {} },
        { "log line", u"running"_s, envelope(u"job.log"_s, 9), Kind::progress, u"job.status_snapshot"_s,
            u"from engine"_s },
        { "any other event", u"running"_s, envelope(u"job.step"_s, 9, u"running"_s), Kind::progress, u"job.step"_s,
            u"from engine"_s },
        // A terminal status with a plain last event goes by the status word.
        { "terminal status", u"failed"_s, envelope(u"job.step"_s, 9), Kind::failed, u"job.failed"_s, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = model->jobFollower().makeReconciliationEvent(summary(c.status, c.last), job());
        ASSERT_TRUE(event);
        ASSERT_EQ(event->kind(), c.kind);
        if (const auto* p = event->progressPayload()) {
            // A log line comes out as job.status_snapshot instead of job.log, with its text as the
            // label. Other plain events keep their own type.
            EXPECT_EQ(p->eventType, c.typeOrCode);
            EXPECT_EQ(p->label, c.label);
            // This is the envelope's own number. The job has handled no event, so a number made up
            // by the follower would be 1.
            EXPECT_EQ(p->sequence, 9);
        } else if (const auto* f = event->failure()) {
            EXPECT_EQ(f->code, c.typeOrCode);
        } else {
            EXPECT_EQ(event->completionPayload()->sequence, 9);
        }
    }
}

TEST_F(StatusReconciliation, SyntheticCompletionTakesTheFirstKnownOutputPath)
{
    EngineStreamEventEnvelope withPath = envelope(u"job.step"_s, 2);
    // The padding checks trimming: the path must come out without the leading spaces and the
    // newline.
    withPath.data.outputPath = u"  /from/event.als\n"_s;

    // Use it only with summaries that give a completion or no event, as the payload is
    // dereferenced unchecked. The job stays untouched between calls, so the sequence is 1 each
    // time.
    auto outputOf = [&](const EngineJobSummary& s) -> std::optional<QString> {
        const auto event = model->jobFollower().makeReconciliationEvent(s, job());
        if (!event) {
            return std::nullopt;
        }
        EXPECT_EQ(event->completionPayload()->message, u"Generation completed."_s);
        EXPECT_EQ(event->sequence(), 1);
        return event->completionPayload()->outputPath;
    };

    EXPECT_EQ(outputOf(summary(u"completed"_s, withPath)), u"/from/event.als"_s);

    // Nothing known anywhere: deferred, and a later pass tries again.
    EXPECT_EQ(outputOf(summary(u"completed"_s)), std::nullopt);
    foundOnDisk = u"/found/on/disk"_s;
    EXPECT_EQ(outputOf(summary(u"completed"_s)), u"/found/on/disk"_s);

    // The request's output folder comes before what is found on disk.
    outputFolder = u" /Projects/Sunday "_s;
    // The folder is set before this call so that the rebuilt job carries it. The disk result is
    // set as well, so both sources are known and their order shows.
    SetUp();
    foundOnDisk = u"/found/on/disk"_s;
    EXPECT_EQ(outputOf(summary(u"Completed"_s)), u"/Projects/Sunday"_s);
}

TEST_F(StatusReconciliation, SummaryIsCheckedAgainstTheFollowedAndCurrentJob)
{
    // Another launch of the helper or an ended follow: silently ignored.
    model->jobFollower().applyStatusSummary(summary(u"failed"_s), u"J"_s, jobEpoch, engineEpoch + 1);
    EXPECT_TRUE(warnings().isEmpty());

    // The follower now follows K while the state's current job is still J. K's summary therefore
    // passes the epoch check and is stopped by the comparison of jobs, which does warn.
    const AcceptedJobContext k = model->jobFollower().accept(u"K"_s, engineEpoch);
    EngineJobSummary other = summary(u"failed"_s);
    other.jobID = u"K"_s;
    model->jobFollower().applyStatusSummary(other, u"K"_s, k.jobEpoch, engineEpoch);
    state->clearCurrentJob();
    model->jobFollower().applyStatusSummary(other, u"K"_s, k.jobEpoch, engineEpoch);
    EXPECT_EQ(warnings(),
        (QStringList { u"Dropped status reconciliation for K while active job is J."_s,
            u"Dropped status reconciliation for K while active job is <none>."_s }));
}

// The status check repeats the engine's last event every second, which the stream has normally
// brought already: the activity log shows the step once and no warning about the repeat.
TEST_F(StatusReconciliation, ALastEventTheStreamBroughtAddsNothingToTheLog)
{
    handle(progressEvent(u"J"_s, 5, u"Loading stems"_s, u"job.step"_s));
    const qsizetype shown = state->engine().latestLogs().size();
    // 5 repeats the streamed number and 4 is older. The envelope's text is "from engine", so the
    // unchanged label below shows that the job was not updated either.
    for (const qint64 sequence : { 5, 5, 4 }) {
        apply(summary(u"running"_s, envelope(u"job.step"_s, sequence)));
    }
    EXPECT_EQ(state->engine().latestLogs().size(), shown);
    EXPECT_EQ(job().progress.label, u"Loading stems"_s);
}

TEST_F(StatusReconciliation, ALogLineIsShownOnceWhetherTheStreamOrTheStatusBringsItFirst)
{
    const QString line = u"Matched stems for Way Maker"_s;
    const auto streamed = [&](qint64 sequence) {
        // Each entry gets a new id, so the id cannot reveal a repeat. What the streamed line and
        // the status have in common is the sequence, 6.
        return EngineJobEvent::log(EngineLogEntry { QUuid::createUuid(), QDateTime(), u"J"_s,
                                       EngineLogSource::eventStream, EngineLogLevel::info, line },
            sequence);
    };
    EngineStreamEventEnvelope last = envelope(u"job.log"_s, 6);
    last.message = line;
    const auto shown = [&] {
        return std::count_if(job().logs.begin(), job().logs.end(),
            [&](const EngineLogEntry& entry) { return entry.message == line; });
    };

    // A slow step: the status is read again and again while the line is the engine's last event.
    handle(progressEvent(u"J"_s, 5, u"Building Way Maker"_s));
    handle(streamed(6));
    for (int pass = 0; pass < 3; ++pass) {
        apply(summary(u"running"_s, last));
    }
    EXPECT_EQ(shown(), 1);

    // The status can also be read before the stream's line arrives.
    SetUp();
    handle(progressEvent(u"J"_s, 5, u"Building Way Maker"_s));
    apply(summary(u"running"_s, last));
    handle(streamed(6));
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(job().progress.label, line);

    // A line the engine did not number is always shown.
    handle(EngineJobEvent::log(EngineLogEntry { QUuid::createUuid(), QDateTime(), u"J"_s,
        EngineLogSource::eventStream, EngineLogLevel::info, line }));
    // One line from the numbered pair plus this one: equal text alone does not make a line a
    // repeat.
    EXPECT_EQ(shown(), 2);
}

TEST_F(StatusReconciliation, StatusSnapshotDoesNotMakeTheEnginesNextEventStale)
{
    apply(summary(u"running"_s));
    EXPECT_EQ(job().status, Status::running);
    EXPECT_EQ(job().progress.label, u"Generating Ableton project."_s);
    // The snapshot event is numbered 1, but the job must not record that. The engine's own first
    // event may also be 1, and the completion below would then be dropped as stale.
    EXPECT_EQ(job().lastSequence, std::nullopt);
    const auto logsAfterFirst = state->engine().latestLogs().size();
    apply(summary(u"running"_s));
    EXPECT_EQ(state->engine().latestLogs().size(), logsAfterFirst);

    handle(completionEvent(u"J"_s, 1));
    EXPECT_EQ(job().status, Status::completed);
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(StatusReconciliation, CompletedStatusEndsTheJob)
{
    outputFolder = u"/Projects/Sunday"_s;
    SetUp();
    handle(progressEvent(u"J"_s, 3));
    apply(summary(u"completed"_s));
    EXPECT_EQ(job().status, Status::completed);
    EXPECT_EQ(job().outputPath, u"/Projects/Sunday"_s);
    // Unlike the progress snapshot, a completion made from the status word does leave its number
    // on the job: 3 + 1 = 4.
    EXPECT_EQ(job().lastSequence, 4);
    EXPECT_EQ(model->jobFollower().activeJob(), std::nullopt);
    EXPECT_EQ(releases, 1);
}

} // namespace
