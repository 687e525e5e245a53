/*
 * Hands job events straight to the follower's handler, with no stream or client between, and
 * checks which ones change the job. A dropped event shows as one warning and an untouched job; an
 * accepted one moves the status and the last sequence on. The checks concern the epochs, the
 * active job, the job identifier, the sequence and a pending cancel request. A terminal event also
 * ends the following and releases folder access, so whatever comes later finds no active job.
 */
#include "GenerationTestSupport.h"

#include "analytics/KnownSecrets.h"
#include "engine/client/EngineJobEventDecoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using namespace cvl::test;
using Status = GenerationJob::Status;

namespace {

class JobEventHandling : public GenerationFixture { };

// One event that must be dropped, with the state that makes it unwelcome and the exact warning it
// leaves.
struct DropCase {
    const char* name;
    // Runs on the follower after set-up and before the event; empty when the freshly accepted job
    // will do.
    std::function<void(JobFollower&)> arrange;
    EngineJobEvent event;
    // How far the event's job and engine epochs lie behind the followed job's.
    qint64 olderJob;
    qint64 olderLaunch;
    QString warning;
};

TEST_F(JobEventHandling, DropsEventsThatNoLongerBelongToTheFollowedJob)
{
    // The number is the job epoch the event came with, not the followed one, and it is named even
    // when only the engine epoch is behind. The rows are built once, so their texts rely on each
    // later set-up arriving at the same job epoch.
    const QString stale = u"Dropped stale job event for epoch %1."_s;
    const std::vector<DropCase> cases {
        { "older job epoch", {}, progressEvent(u"J"_s, 1), 1, 0, stale.arg(jobEpoch - 1) },
        { "no active job", [](JobFollower& f) { f.forgetJob(); }, progressEvent(u"J"_s, 1), 0, 0, stale.arg(jobEpoch) },
        { "older engine launch", {}, progressEvent(u"J"_s, 1), 0, 1, stale.arg(jobEpoch) },
        { "another job", {}, progressEvent(u"K"_s, 1), 0, 0,
            u"Dropped SSE event for unexpected job K; active job is J."_s },
        { "case differs", {}, failedEvent(u"j"_s, 1), 0, 0,
            u"Dropped SSE event for unexpected job j; active job is J."_s },
        { "progress without sequence", {}, progressEvent(u""_s, std::nullopt), 0, 0,
            u"Dropped SSE event for J without a sequence."_s },
        { "completion without sequence", {}, completionEvent(u"J"_s, std::nullopt), 0, 0,
            u"Dropped SSE event for J without a sequence."_s },
        { "progress after cancel", [](JobFollower& f) { f.requestCancel(); }, progressEvent(u"J"_s, 1), 0, 0,
            u"Dropped nonterminal SSE event for J after local cancel request."_s },
        { "log after cancel", [](JobFollower& f) { f.requestCancel(); }, logEvent(std::nullopt), 0, 0,
            u"Dropped nonterminal SSE event for J after local cancel request."_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the row with a queued job, no releases and a new log baseline, so that warnings()
        // returns this row's line alone.
        SetUp();
        if (c.arrange) {
            c.arrange(model->jobFollower());
        }
        // With an older launch of 1, for example, the event comes from engine epoch 2 - 1 = 1
        // while the job was accepted on 2.
        model->jobFollower().handleJobEvent(c.event, u"J"_s, jobEpoch - c.olderJob, engineEpoch - c.olderLaunch);
        EXPECT_EQ(warnings(), QStringList { c.warning });
        EXPECT_EQ(job().status, Status::queued);
        // A dropped event must not leave its sequence behind, or a valid event with the same
        // number would later be refused as a duplicate.
        EXPECT_EQ(job().lastSequence, std::nullopt);
        EXPECT_EQ(releases, 0);
    }
}

TEST_F(JobEventHandling, DuplicateAndStaleSequencesAreDroppedWithTheirLabel)
{
    handle(progressEvent(u""_s, 5));
    EXPECT_EQ(job().status, Status::running);
    EXPECT_EQ(job().lastSequence, 5);

    // A sequence must be higher than the last one taken: after 5, both 5 and 3 are refused.
    handle(progressEvent(u"J"_s, 5));
    handle(progressEvent(u"J"_s, 3));
    EXPECT_EQ(warnings(),
        (QStringList { u"Dropped stale or duplicate SSE event for J at sequence 5."_s,
            u"Dropped stale or duplicate SSE event for J at sequence 3."_s }));

    // After the job has ended, a failure without a sequence names it "missing" and a log line "log".
    handle(completionEvent(u"J"_s, 6));
    // The completion ended the following. Without a new acceptance the failure would be dropped
    // for its epoch and never reach the sequence check.
    acceptJob();
    // Moves the baseline past the two warnings already checked, which warnings() would otherwise
    // return again.
    logsBefore = state->engine().latestLogs().size();
    handle(failedEvent(std::nullopt, std::nullopt));
    EXPECT_EQ(warnings(), QStringList { u"Dropped stale or duplicate SSE event for J at sequence missing."_s });
    EXPECT_EQ(job().status, Status::completed);
}

TEST_F(JobEventHandling, SecretsInTheHelpersJobLogLinesReachNoLog)
{
    // A job.log line of the helper is redacted as its output lines are: the app's own secrets (an
    // opaque session token no pattern knows) and a Basic credential in the shapes programs print.
    const QString token = u"sess-7Qp2Kx9Vb4Tz"_s;
    const QString credential = u"dXNlcjpwYXNz"_s;
    auto secrets = std::make_shared<KnownSecrets>();
    secrets->set({ token });
    KnownSecrets::setShared(secrets);
    // The shared secrets are process-wide; the guard clears them even when an assertion leaves the
    // test early, so later tests do not redact by them.
    const auto unshare = qScopeGuard([] { KnownSecrets::setShared(nullptr); });

    const QStringList written { u"retrying with "_s + token,
        u"sent headers {'Authorization': 'Basic "_s + credential + u"', 'Accept': '*'}"_s,
        u"config {\"auth\": \"Basic "_s + credential + u"\", \"timeout\": 5}"_s };
    QByteArray body;
    for (const QString& message : written) {
        const QJsonObject envelope { { u"job_id"_s, u"J"_s }, { u"type"_s, u"job.log"_s }, { u"message"_s, message },
            { u"data"_s, QJsonObject {} } };
        // Compact JSON stays on one line, as a data field ends at the line break; the blank line
        // closes the event.
        body += "event: job.log\ndata: " + QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "\n\n";
    }
    EngineJobEventReader reader;
    const std::vector<EngineJobEvent> events = reader.feed(body);
    // A line lost in decoding would otherwise only show up as a confusing log mismatch.
    ASSERT_EQ(events.size(), std::size_t(written.size()));
    for (const EngineJobEvent& event : events) {
        handle(event);
    }

    // The known secret and the credential get different markers. The word "Basic" goes with the
    // credential, while the quotes around it stay.
    const QStringList expected { u"retrying with <redacted-secret>"_s,
        u"sent headers {'Authorization': '<redacted-token>', 'Accept': '*'}"_s,
        u"config {\"auth\": \"<redacted-token>\", \"timeout\": 5}"_s };
    // Takes just the last three messages, since set-up may have logged before them; the lower
    // bound of 0 keeps the index valid for a shorter log.
    auto lastMessages = [&](const QList<EngineLogEntry>& logs) {
        QStringList out;
        for (qsizetype i = std::max<qsizetype>(0, logs.size() - expected.size()); i < logs.size(); ++i) {
            out << logs[i].message;
        }
        return out.join(u'\n').toStdString();
    };
    const std::string shown = expected.join(u'\n').toStdString();
    EXPECT_EQ(lastMessages(state->engine().latestLogs()), shown) << "the activity log";
    EXPECT_EQ(lastMessages(state->engine().diagnostics().latestLogs), shown) << "the diagnostics";
    EXPECT_EQ(lastMessages(job().logs), shown) << "the job's own log";
}

TEST_F(JobEventHandling, CancelRequestStillLetsTheEndThrough)
{
    ASSERT_TRUE(model->jobFollower().requestCancel());
    // The sequence may skip numbers, 2 being the first here. The code makes the job end as
    // cancelled instead of failed.
    handle(failedEvent(u"J"_s, 2, u"job.cancelled"_s));
    EXPECT_TRUE(warnings().isEmpty());
    EXPECT_EQ(job().status, Status::cancelled);
    EXPECT_EQ(model->jobFollower().activeJob(), std::nullopt);
    // The pending request is cleared along with the job it belonged to.
    EXPECT_EQ(model->jobFollower().cancelRequestedJobEpoch(), std::nullopt);
    EXPECT_EQ(releases, 1);
}

TEST_F(JobEventHandling, TerminalEventEndsFollowingAndReleasesAccessOnce)
{
    // A log line needs neither job identifier nor sequence to be accepted.
    handle(logEvent(std::nullopt));
    handle(progressEvent(u"J"_s, 1));
    EXPECT_EQ(releases, 0);
    handle(completionEvent(u"J"_s, 2));
    EXPECT_EQ(job().status, Status::completed);
    EXPECT_EQ(job().outputPath, u"/out/Sunday.als"_s);
    EXPECT_EQ(model->jobFollower().activeJob(), std::nullopt);
    EXPECT_EQ(releases, 1);

    // A late event of the same job now finds no active job.
    handle(failedEvent(u"J"_s, 3));
    EXPECT_EQ(warnings(), QStringList { u"Dropped stale job event for epoch %1."_s.arg(jobEpoch) });
    EXPECT_EQ(job().status, Status::completed);
    EXPECT_EQ(releases, 1);
}

} // namespace
