// A job's state moves only as its lifecycle allows, and says on the wire what it always said.

#include "helper/jobs/EngineJobs.h"
#include "helper/jobs/JobState.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <map>
#include <set>
#include <utility>

using namespace Qt::StringLiterals;
using namespace cvl::helper;

TEST(JobState, OnlyTheLifecyclesMovesAreAllowed)
{
    using S = JobStatus;
    const std::vector<S> all { S::queued, S::fetching, S::running, S::cancelling, S::completed, S::failed,
        S::cancelled };
    // Every move the lifecycle makes; staying put aside, no other is allowed.
    const std::set<std::pair<S, S>> moves {
        { S::queued, S::fetching }, { S::queued, S::running }, { S::queued, S::cancelling },
        { S::queued, S::completed }, { S::queued, S::failed }, { S::queued, S::cancelled },
        { S::fetching, S::running }, { S::fetching, S::cancelling }, { S::fetching, S::completed },
        { S::fetching, S::failed }, { S::fetching, S::cancelled },
        { S::running, S::cancelling }, { S::running, S::completed }, { S::running, S::failed },
        { S::running, S::cancelled },
        { S::cancelling, S::completed }, { S::cancelling, S::failed }, { S::cancelling, S::cancelled },
    };
    for (const S from : all) {
        for (const S to : all) {
            const bool expected = from == to || moves.count({ from, to }) != 0;
            JobState state = JobState::restored(from);
            EXPECT_EQ(state.moveTo(to), expected) << JobState::wireName(from).toStdString() << " -> "
                                                  << JobState::wireName(to).toStdString();
            EXPECT_EQ(state.value(), expected ? to : from);
        }
    }
    // The protocol's words, as the status always said them: a job fetching its plan is "running".
    const std::map<S, QString> words { { S::queued, u"queued"_s }, { S::fetching, u"running"_s },
        { S::running, u"running"_s }, { S::cancelling, u"cancelling"_s }, { S::completed, u"completed"_s },
        { S::failed, u"failed"_s }, { S::cancelled, u"cancelled"_s } };
    for (const auto& [status, word] : words) {
        EXPECT_EQ(JobState::wireName(status), word);
        EXPECT_EQ(JobState::fromWire(word), status == S::fetching ? S::running : status);
    }
    EXPECT_EQ(JobState::fromWire(u"done"_s), std::nullopt);
}

// Whatever a job's events or a journal say afterwards, a job that ended stays as it ended, and a
// journal line naming no state of the lifecycle moves nothing.
TEST(JobState, AnEndedJobNeverMovesAgain)
{
    EngineJob job(u"job-1"_s, BuildPlan {}, u"2026-12-17T09:00:00.000Z"_s);
    ASSERT_TRUE(job.moveTo(JobStatus::running));
    const auto event = [&job](const char* state) {
        const QByteArray data = R"({"type":"job.progress","state":")" + QByteArray(state) + R"("})";
        job.append({ "job.progress", data.toStdString() }, QJsonDocument::fromJson(data).object());
    };
    event("failed");
    EXPECT_EQ(job.status(), u"failed"_s);
    event("running");
    EXPECT_FALSE(job.moveTo(JobStatus::completed));
    EXPECT_EQ(job.cancel(), u"failed"_s);
    job.applyJournalRecord(QJsonObject { { u"status"_s, u"running"_s } });
    job.applyJournalRecord(QJsonObject { { u"status"_s, u"nonsense"_s } });
    EXPECT_EQ(job.status(), u"failed"_s);
    EXPECT_EQ(job.summaryJson().value(u"stage"_s).toString(), u"failed"_s);
}
