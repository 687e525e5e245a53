// Jobs written down as they go: an engine launched again after it was killed mid-job reports the job
// under the same identifier, goes on without reporting again the songs it had reported, and builds the
// whole set; one asked to stop fails its unfinished jobs instead. The journal and the jobs kept in
// memory stay bounded however many builds an engine serves.

#include "helper/common/StemFixtures.h"

#include "helper/generation/CollectorFileSystem.h"
#include "helper/generation/ProjectBuilder.h"
#include "helper/generation/StemCollector.h"
#include "helper/jobs/EngineJobs.h"
#include "helper/liveset/LiveSetReader.h"
#include "protocol/EngineStreamEventEnvelope.h"
#include "support/json/JsonDecoder.h"
#include "support/json/Rfc3339.h"

#include "common/Latch.h"

#include <gtest/gtest.h>

#include <future>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <csignal>
#include <cstdlib>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeWav;

namespace {

std::vector<QJsonObject> allEvents(EngineJob& job)
{
    bool ended = false;
    std::vector<QJsonObject> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        out.clear();
        for (const EngineJob::Event& event : job.eventsFrom(0, std::chrono::milliseconds(200), ended)) {
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(event.data)).object());
        }
    }
    return out;
}

class EngineJobsJournal : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(state.isValid() && stems.isValid() && output.isValid()); }

    BuildPlan twoSongs()
    {
        BuildPlan spec;
        spec.source = u"manual"_s;
        spec.projectName = u"Sunday"_s;
        spec.outputDir = output.path();
        for (const QString& title : { u"Way Maker"_s, u"Oceans"_s }) {
            SongSpec song;
            song.title = title;
            song.bpm = 70;
            song.stemFiles = { writeWav(QDir(stems.path()).filePath(title + u"/Drums.wav"_s), 10) };
            spec.songs.push_back(song);
        }
        return spec;
    }

    // The job `id` of the journal, cut short after its first song, goes on to its end when an engine
    // is launched over it: the first song is not reported again, both are in the set, and a later
    // relaunch reports the job as it ended.
    void expectResumedToTheEnd(const QString& id)
    {
        EngineJobs jobs({}, journal());
        const std::shared_ptr<EngineJob> job = jobs.find(id);
        ASSERT_NE(job, nullptr);
        const std::vector<QJsonObject> events = allEvents(*job);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().value(u"type"_s).toString(), u"job.completed"_s);
        int firstSongReports = 0;
        qint64 sequence = 0;
        for (const QJsonObject& event : events) {
            firstSongReports += event.value(u"message"_s).toString() == u"Matching stems: song 1 of 2"_s ? 1 : 0;
            EXPECT_GT(event.value(u"sequence"_s).toInteger(), sequence);
            sequence = event.value(u"sequence"_s).toInteger();
        }
        EXPECT_EQ(firstSongReports, 1);
        // Both songs are in the set, the one reported before the loss too.
        const QString set = events.back().value(u"data"_s).toObject().value(u"output_path"_s).toString();
        const LiveSetReading reading = LiveSetReader::readFile(set);
        ASSERT_EQ(reading.tracks.size(), 1u);
        EXPECT_EQ(reading.tracks[0].clips.size(), 2u);
        const QJsonObject result = events.back().value(u"data"_s).toObject().value(u"result"_s).toObject();
        EXPECT_EQ(result.value(u"cues_summary"_s)
                      .toObject()
                      .value(u"stems_summary"_s)
                      .toObject()
                      .value(u"songs_matched"_s)
                      .toInt(),
            2);

        // A relaunch after it finished reports it as it ended and builds nothing again.
        jobs.stop();
        EngineJobs again({}, journal());
        ASSERT_NE(again.find(id), nullptr);
        EXPECT_EQ(again.find(id)->status(), u"completed"_s);
        EXPECT_EQ(again.statusFields()
                      .value(u"jobs"_s)
                      .toArray()
                      .first()
                      .toObject()
                      .value(u"last_event"_s)
                      .toObject()
                      .value(u"type"_s)
                      .toString(),
            u"job.completed"_s);
    }

    QByteArray journalText() const
    {
        QFile file(QString::fromStdString(journal().string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::filesystem::path journal() const { return std::filesystem::path(state.path().toStdString()) / "jobs.jsonl"; }

    QTemporaryDir state;
    QTemporaryDir stems;
    QTemporaryDir output;
};

TEST_F(EngineJobsJournal, AJobCutShortGoesOnWhenTheEngineComesBack)
{
    // What a killed engine left: the job started and its first song reported.
    {
        EngineJob job(u"job-7"_s, twoSongs(), u"2026-12-15T09:00:00.000Z"_s);
        ASSERT_TRUE(job.moveTo(JobStatus::running));
        job.append(
            { "job.progress",
                R"({"sequence":3,"job_id":"job-7","type":"job.progress","message":"Matching stems: song 1 of 2","state":"running","data":{}})" },
            QJsonDocument::fromJson(
                R"({"sequence":3,"job_id":"job-7","type":"job.progress","message":"Matching stems: song 1 of 2","state":"running","data":{}})")
                .object());
        job.songDone(true);
        QFile file(QString::fromStdString(journal().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(job.journalJson()).toJson(QJsonDocument::Compact) + '\n');
    }

    expectResumedToTheEnd(u"job-7"_s);
}

// Users upgrading with a job in flight: the journal of the previous version held the whole job,
// build plan included, in every line.
TEST_F(EngineJobsJournal, AJobCutShortUnderTheEarlierJournalGoesOn)
{
    const QJsonObject spec = twoSongs().toJson();
    const QJsonObject progress = QJsonDocument::fromJson(
        R"({"sequence":3,"job_id":"job-7","type":"job.progress","message":"Matching stems: song 1 of 2","state":"running","data":{}})")
                                     .object();
    const QJsonObject started { { u"job_id"_s, u"job-7"_s }, { u"spec"_s, spec }, { u"status"_s, u"queued"_s },
        { u"ended"_s, false }, { u"created_at"_s, u"2026-12-15T09:00:00.000Z"_s },
        { u"updated_at"_s, u"2026-12-15T09:00:00.000Z"_s }, { u"last_event"_s, QJsonObject() }, { u"songs_done"_s, 0 },
        { u"songs_matched"_s, 0 } };
    QJsonObject afterFirstSong = started;
    afterFirstSong.insert(u"status"_s, u"running"_s);
    afterFirstSong.insert(u"last_event"_s, progress);
    afterFirstSong.insert(u"songs_done"_s, 1);
    afterFirstSong.insert(u"songs_matched"_s, 1);
    afterFirstSong.insert(u"event"_s,
        QJsonObject { { u"name"_s, u"job.progress"_s },
            { u"data"_s, QString::fromUtf8(QJsonDocument(progress).toJson(QJsonDocument::Compact)) } });
    afterFirstSong.insert(u"event_count"_s, 1);
    {
        QFile file(QString::fromStdString(journal().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QJsonObject& record : { started, afterFirstSong }) {
            file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
        }
    }
    expectResumedToTheEnd(u"job-7"_s);
}

// The journal as this engine appends it while a job runs (the build plan once, then a line per event) is
// what a relaunch resumes from.
TEST_F(EngineJobsJournal, AJobCutShortAfterItsFirstSongGoesOnFromTheAppendedJournal)
{
    std::promise<void> firstSongReported;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QByteArray cutShort;
    {
        EngineJobs jobs({}, journal(), [&](JobSteps& steps) {
            steps.reporter.progress(u"Matching stems: song 1 of 2"_s, {});
            steps.reporter.songDone(true);
            steps.reporter.log(u"Matched stems for Way Maker"_s, {});
            firstSongReported.set_value();
            released.wait();
            return BuildOutcome { BuildOutcome::Kind::stopped };
        });
        jobs.start(twoSongs());
        firstSongReported.get_future().wait();
        // What an engine killed here leaves.
        cutShort = journalText();
        release.set_value();
    }
    EXPECT_EQ(cutShort.count("\"spec\""), 1) << cutShort.toStdString();
    EXPECT_GE(cutShort.count('\n'), 4);
    QFile file(QString::fromStdString(journal().string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(cutShort);
    file.close();
    expectResumedToTheEnd(u"job-1"_s);
}

// An exception out of a job's work (a bad_alloc, a fault of this code) fails that job with a code
// the app shows; the engine and its next job go on.
TEST_F(EngineJobsJournal, AnExceptionInAJobsWorkFailsOnlyThatJob)
{
    int builds = 0;
    EngineJobs jobs({}, journal(), [&builds](JobSteps&) -> BuildOutcome {
        if (++builds == 1) {
            throw std::bad_alloc();
        }
        return BuildOutcome { BuildOutcome::Kind::completed, u"/tmp/Sunday Project/Sunday.als"_s };
    });
    const std::vector<QJsonObject> failed = allEvents(*jobs.start(twoSongs()));
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed.back().value(u"type"_s).toString(), u"job.failed"_s);
    EXPECT_EQ(failed.back().value(u"data"_s).toObject().value(u"code"_s).toString(), u"unhandled_exception"_s);
    const std::vector<QJsonObject> next = allEvents(*jobs.start(twoSongs()));
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back().value(u"type"_s).toString(), u"job.completed"_s);
}

// A job whose work ends the engine (a crash) is taken up again once by the next launch, as a job
// cut short by a kill is; when that launch dies in it too, the one after fails it, once, with a
// code the app shows, without running it, and it stays failed through later launches.
TEST_F(EngineJobsJournal, AJobThatEndsTheEngineFailsAfterOneResumeAndStaysFailed)
{
    const auto crashingEngine = [this](bool fresh) {
        EngineJobs jobs({}, journal(), [](JobSteps&) -> BuildOutcome { std::abort(); });
        if (fresh) {
            jobs.start(twoSongs());
        }
        // The work's abort ends this process; nothing else does.
        std::promise<void>().get_future().wait();
    };
    EXPECT_EXIT(crashingEngine(true), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(crashingEngine(false), ::testing::KilledBySignal(SIGABRT), "");

    bool ran = false;
    const auto work = [&ran](JobSteps&) {
        ran = true;
        return BuildOutcome { BuildOutcome::Kind::completed, u"/tmp/Sunday Project/Sunday.als"_s };
    };
    {
        EngineJobs jobs({}, journal(), work);
        const std::shared_ptr<EngineJob> job = jobs.find(u"job-1"_s);
        ASSERT_NE(job, nullptr);
        const std::vector<QJsonObject> events = allEvents(*job);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().value(u"type"_s).toString(), u"job.failed"_s);
        EXPECT_EQ(events.back().value(u"data"_s).toObject().value(u"code"_s).toString(), u"generation_failed"_s);
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                      [](const QJsonObject& event) { return event.value(u"type"_s) == u"job.failed"_s; }),
            1);
    }
    EngineJobs again({}, journal(), work);
    ASSERT_NE(again.find(u"job-1"_s), nullptr);
    EXPECT_EQ(again.find(u"job-1"_s)->status(), u"failed"_s);
    EXPECT_FALSE(ran);
}

// The journal is a file like any other: a job whose build plan no request could have made (no
// output folder, which would write into the engine's working folder) fails instead of going on,
// and identifiers the engine never gives are not taken up, nor counted on for the next job's.
TEST_F(EngineJobsJournal, AJournalEntryIsCheckedBeforeItIsBelieved)
{
    BuildPlan noFolder = twoSongs();
    noFolder.outputDir.clear();
    const auto started = [](const QString& id, const BuildPlan& spec) {
        return QJsonDocument(QJsonObject { { u"job_id"_s, id }, { u"spec"_s, spec.toJson() },
                                 { u"status"_s, u"running"_s }, { u"created_at"_s, u"2026-12-15T09:00:00.000Z"_s } })
                   .toJson(QJsonDocument::Compact)
            + '\n';
    };
    {
        QFile file(QString::fromStdString(journal().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(started(u"job-3"_s, noFolder));
        file.write(started(u"job-2147483647"_s, twoSongs()));
        file.write(started(u"job-9999999999999999999"_s, twoSongs()));
        file.write(started(u"../../job-4"_s, twoSongs()));
    }
    bool ran = false;
    EngineJobs jobs({}, journal(), [&ran](JobSteps&) {
        ran = true;
        return BuildOutcome { BuildOutcome::Kind::completed, u"/tmp/Sunday Project/Sunday.als"_s };
    });
    const std::shared_ptr<EngineJob> job = jobs.find(u"job-3"_s);
    ASSERT_NE(job, nullptr);
    const std::vector<QJsonObject> events = allEvents(*job);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value(u"type"_s).toString(), u"job.failed"_s);
    EXPECT_EQ(events.back().value(u"data"_s).toObject().value(u"code"_s).toString(), u"invalid_request"_s);
    EXPECT_EQ(jobs.find(u"job-2147483647"_s), nullptr);
    EXPECT_EQ(jobs.find(u"../../job-4"_s), nullptr);
    EXPECT_EQ(jobs.statusFields().value(u"jobs"_s).toArray().size(), 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(jobs.start(twoSongs())->id(), u"job-4"_s);
}

// An engine serving build after build keeps only the newest finished jobs, in memory and in the
// journal, and writes each job's build plan once rather than with every event.
TEST_F(EngineJobsJournal, TheJournalAndTheJobsKeptStayBoundedOverManyBuilds)
{
    BuildPlan spec;
    spec.source = u"manual"_s;
    spec.projectName = u"Sunday"_s;
    SongSpec song;
    song.title = u"Way Maker"_s;
    for (int stem = 0; stem < 240; ++stem) {
        song.stemFiles.push_back(u"/srv/stems/Song %1/Stem %2 with a long enough name.wav"_s.arg(stem / 8).arg(stem));
    }
    spec.songs.push_back(song);
    EngineJobs jobs({}, journal(), [](JobSteps& steps) {
        for (int step = 0; step < 10; ++step) {
            steps.reporter.progress(u"Wiring 240 stems into 12 audio tracks"_s, {});
        }
        return BuildOutcome { BuildOutcome::Kind::completed, u"/tmp/Sunday Project/Sunday.als"_s };
    });

    constexpr int builds = 3 * static_cast<int>(EngineJobs::keptFinishedJobs) + 5;
    // A job's lines grow by a byte or two as its id and times lengthen, so the bound is counted in
    // the costliest job any build added, not in the first one.
    qint64 oneJob = 0;
    qint64 largest = 0;
    qint64 previous = 0;
    for (int build = 1; build <= builds; ++build) {
        allEvents(*jobs.start(spec));
        const qint64 size = QFileInfo(QString::fromStdString(journal().string())).size();
        oneJob = std::max(oneJob, size - previous);
        largest = std::max(largest, size);
        previous = size;
    }
    jobs.stop();

    const QByteArray text = journalText();
    std::set<QString> inJournal;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty()) {
            inJournal.insert(QJsonDocument::fromJson(line).object().value(u"job_id"_s).toString());
        }
    }
    EXPECT_EQ(text.count("\"spec\""), static_cast<qsizetype>(inJournal.size()));
    EXPECT_LE(inJournal.size(), 2 * EngineJobs::keptFinishedJobs + 1);
    EXPECT_LE(largest, oneJob * static_cast<qint64>(2 * EngineJobs::keptFinishedJobs + 2));

    // The status lists the newest finished jobs only, and those are what a relaunch reports.
    const QJsonArray listed = jobs.statusFields().value(u"jobs"_s).toArray();
    ASSERT_EQ(listed.size(), static_cast<qsizetype>(EngineJobs::keptFinishedJobs));
    EXPECT_EQ(listed.first().toObject().value(u"job_id"_s).toString(), u"job-%1"_s.arg(builds));
    EXPECT_EQ(jobs.find(u"job-1"_s), nullptr);
    EngineJobs again({}, journal());
    EXPECT_EQ(again.statusFields().value(u"jobs"_s).toArray(), listed);
    ASSERT_NE(again.find(u"job-%1"_s.arg(builds)), nullptr);
    EXPECT_EQ(again.find(u"job-%1"_s.arg(builds))->status(), u"completed"_s);
}

TEST_F(EngineJobsJournal, AJournalDoesNotHoldTheRequestsTokens)
{
    EngineJobs jobs({}, journal());
    const std::shared_ptr<EngineJob> job = jobs.start(twoSongs());
    allEvents(*job);
    jobs.stop();
    QFile file(QString::fromStdString(journal().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("token"));
    EXPECT_TRUE(text.contains("job.completed"));
}

} // namespace

// The app reads a build's time from the stamp of its last event against the moment it took the job
// (to the millisecond): stamps cut to the second put the end up to a second early, so a build of
// under two seconds read "0s". Every event and the status carry the instant to the millisecond.
TEST_F(EngineJobsJournal, EventsAndTheStatusAreStampedToTheMillisecond)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EngineJobs jobs;
    const std::shared_ptr<EngineJob> job = jobs.start(twoSongs());
    const std::vector<QJsonObject> events = allEvents(*job);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().value(u"type"_s).toString(), u"job.completed"_s);
    std::vector<QString> stamps;
    for (const QJsonObject& event : events) {
        stamps.push_back(event.value(u"timestamp"_s).toString());
    }
    stamps.push_back(job->summaryJson().value(u"updated_at"_s).toString());
    for (const QString& text : stamps) {
        const std::optional<QDateTime> stamp = cvl::json::parseRfc3339(text, cvl::json::FractionRule::required);
        ASSERT_TRUE(stamp) << text.toStdString();
        EXPECT_GE(*stamp, before) << text.toStdString();
        EXPECT_LE(*stamp, after) << text.toStdString();
    }
}

// An event is written to the journal before a stream or the status can hand it out: an engine
// killed right after a reader took a song's line would otherwise build the song again when
// relaunched and send the line a second time under a new number.
TEST(EngineJobJournal, AnEventIsWrittenDownBeforeAnyReaderCanTakeIt)
{
    EngineJob job(u"job-1"_s, {}, u"2026-12-15T10:00:00Z"_s);
    const QJsonObject envelope { { u"sequence"_s, 7 }, { u"job_id"_s, u"job-1"_s }, { u"type"_s, u"job.log"_s },
        { u"message"_s, u"Matched stems for Way Maker"_s } };
    std::future<std::size_t> reader;
    QJsonObject written;
    job.append({ "job.log", "{}" }, envelope, [&](const QJsonObject& record) {
        written = record;
        // A reader asking while the record is being written waits for it.
        reader = std::async(std::launch::async, [&job] {
            bool ended = false;
            return job.eventsFrom(0, std::chrono::seconds(5), ended).size();
        });
        EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << "a reader took the event before it was written down";
    });
    EXPECT_EQ(written.value(u"last_event"_s).toObject().value(u"sequence"_s).toInteger(), 7);
    EXPECT_EQ(written.value(u"event_count"_s).toInteger(), 1);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.get(), std::size_t(1));
}

// Cancel answers for what can still be undone: up to the commit point (the set's rename into place)
// the job stops, undoes its work and ends cancelled, "cancelling" meanwhile; past it the answer is
// that the job completed, and it does.
TEST_F(EngineJobsJournal, CancelAnswersForWhatCanStillBeUndone)
{
    for (const bool beforeCommit : { true, false }) {
        SCOPED_TRACE(beforeCommit ? "cancelled before the commit point" : "cancelled after it");
        cvl::test::Latch working;
        cvl::test::Latch cancelAnswered;
        cvl::test::Latch committed;
        std::optional<bool> commitAnswer;
        EngineJobs jobs({}, {}, [&](JobSteps& steps) -> BuildOutcome {
            steps.reporter.progress(u"Writing Sunday.als"_s, { { u"stage"_s, u"writing"_s } });
            if (!beforeCommit) {
                commitAnswer = steps.reporter.commit();
                committed.open();
            }
            working.open();
            cancelAnswered.wait();
            if (beforeCommit) {
                commitAnswer = steps.reporter.commit();
            }
            return *commitAnswer ? BuildOutcome { BuildOutcome::Kind::completed, u"/tmp/Sunday.als"_s }
                                 : BuildOutcome { BuildOutcome::Kind::stopped };
        });
        const std::shared_ptr<EngineJob> job = jobs.start(twoSongs());
        working.wait();
        const QString answer = job->cancel();
        EXPECT_EQ(answer, beforeCommit ? u"cancelled"_s : u"completed"_s);
        EXPECT_EQ(job->status(), beforeCommit ? u"cancelling"_s : u"running"_s);
        cancelAnswered.open();
        const std::vector<QJsonObject> events = allEvents(*job);
        ASSERT_FALSE(events.empty());
        ASSERT_TRUE(commitAnswer);
        EXPECT_EQ(*commitAnswer, !beforeCommit);
        EXPECT_EQ(events.back().value(u"type"_s).toString(), beforeCommit ? u"job.cancelled"_s : u"job.completed"_s);
        EXPECT_EQ(job->cancel(), beforeCommit ? u"cancelled"_s : u"completed"_s) << "a finished job answers as it ended";
    }
}

// Every event names the job's stage, progress the figures its step promises, and a failure whose
// details hold figures (a full disk's "bytes_free") is published in the form the app reads
// (details as text), where it once ended the engine.
TEST_F(EngineJobsJournal, EveryEventIsPublishedWithItsStageAndFigures)
{
    EngineJobs jobs({}, {}, [](JobSteps& steps) -> BuildOutcome {
        steps.reporter.progress(u"Wiring the stems into the project folder: 1 of 2"_s,
            { { u"stage"_s, u"collecting"_s }, { u"stems_carried"_s, 1 }, { u"stems_total"_s, 2 },
                { u"bytes_carried"_s, qint64(5) << 32 }, { u"bytes_total"_s, qint64(10) << 32 } });
        steps.reporter.log(u"Carried"_s, {});
        BuildOutcome outcome;
        outcome.failure = jobFailure(u"insufficient_disk_space"_s, u"No room."_s,
            { { u"output_path"_s, u"/out"_s }, { u"bytes_free"_s, qint64(2) << 20 }, { u"bytes_needed"_s, 1.5 },
                { u"checked"_s, true }, { u"paths"_s, QJsonArray { u"a"_s } } });
        return outcome;
    });
    const std::shared_ptr<EngineJob> job = jobs.start(twoSongs());
    const std::vector<QJsonObject> events = allEvents(*job);
    ASSERT_EQ(events.size(), 4u);
    QStringList stages;
    for (const QJsonObject& event : events) {
        stages.append(event.value(u"data"_s).toObject().value(u"stage"_s).toString());
        // The app reads each as the protocol's record.
        EXPECT_NO_THROW(cvl::json::decode<EngineStreamEventEnvelope>(QJsonValue(event)));
    }
    EXPECT_EQ(stages, (QStringList { u"inspecting"_s, u"collecting"_s, u"collecting"_s, u"failed"_s }));
    const QJsonObject carried = events[1].value(u"data"_s).toObject();
    EXPECT_EQ(carried.value(u"stems_carried"_s).toInteger(), 1);
    EXPECT_EQ(carried.value(u"stems_total"_s).toInteger(), 2);
    EXPECT_EQ(carried.value(u"bytes_carried"_s).toInteger(), qint64(5) << 32);
    EXPECT_EQ(carried.value(u"bytes_total"_s).toInteger(), qint64(10) << 32);
    const QJsonObject details = events.back().value(u"data"_s).toObject().value(u"details"_s).toObject();
    EXPECT_EQ(details.value(u"bytes_free"_s).toString(), u"2097152"_s);
    EXPECT_EQ(details.value(u"bytes_needed"_s).toString(), u"1.5"_s);
    EXPECT_EQ(details.value(u"checked"_s).toString(), u"true"_s);
    EXPECT_EQ(details.value(u"paths"_s).toString(), u"[\"a\"]"_s);
    EXPECT_EQ(details.value(u"output_path"_s).toString(), u"/out"_s);
    EXPECT_EQ(job->summaryJson().value(u"stage"_s).toString(), u"failed"_s);
}

// An event whose data the protocol's record cannot hold (a result the app could not read) is still
// published, with its stage and without that data, rather than ending the engine with its job: the
// next job runs.
TEST_F(EngineJobsJournal, AnEventTheRecordCannotHoldIsPublishedWithoutItsData)
{
    EngineJobs jobs({}, {}, [](JobSteps& steps) -> BuildOutcome {
        if (steps.job.spec().projectName == u"Odd"_s) {
            return { BuildOutcome::Kind::completed, u"/tmp/Odd.als"_s, {}, {}, { { u"song_count"_s, u"three"_s } } };
        }
        return { BuildOutcome::Kind::completed, u"/tmp/Sunday.als"_s };
    });
    BuildPlan odd = twoSongs();
    odd.projectName = u"Odd"_s;
    const std::vector<QJsonObject> events = allEvents(*jobs.start(odd));
    ASSERT_FALSE(events.empty());
    const auto completed = cvl::json::decode<EngineStreamEventEnvelope>(QJsonValue(events.back()));
    EXPECT_EQ(completed.type, u"job.completed"_s);
    EXPECT_EQ(completed.data.stage, u"completed"_s);
    EXPECT_FALSE(completed.data.result.has_value());
    const std::vector<QJsonObject> next = allEvents(*jobs.start(twoSongs()));
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back().value(u"type"_s).toString(), u"job.completed"_s);
}

// A state folder that fills up: the journal write that fails is said on standard output, in the
// status and on the job's stream, and the job goes on. The job's end was never written down, so a
// relaunch goes on with it, finds its own set in place and completes, rather than building it
// again or calling it someone else's project.
TEST_F(EngineJobsJournal, AJournalThatCannotBeWrittenIsSaidAndARelaunchDoesNotBuildAgain)
{
    std::atomic<bool> full = false;
    JournalStorage filling;
    filling.append = [&full](const std::filesystem::path& file, const QByteArray& bytes) {
        // The disk fills as the set is put in place: from the job's end on nothing is written.
        if (full || bytes.contains("job.completed")) {
            full = true;
            return ENOSPC;
        }
        QFile out(QString::fromStdString(file.string()));
        return out.open(QIODevice::Append) && out.write(bytes) == bytes.size() ? 0 : EIO;
    };
    filling.replace = [](const std::filesystem::path&, const QByteArray&) { return ENOSPC; };
    std::vector<std::string> lines;
    std::mutex linesMutex;
    QString id;
    QString setPath;
    {
        EngineJobs jobs(
            [&](const std::string& line) {
                std::lock_guard lock(linesMutex);
                lines.push_back(line);
            },
            journal(), {}, filling);
        const std::shared_ptr<EngineJob> job = jobs.start(twoSongs());
        id = job->id();
        const std::vector<QJsonObject> events = allEvents(*job);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().value(u"type"_s).toString(), u"job.completed"_s);
        setPath = events.back().value(u"data"_s).toObject().value(u"output_path"_s).toString();
        const QString problem = jobs.statusFields().value(u"journal_problem"_s).toString();
        EXPECT_TRUE(problem.contains(u"cannot write down"_s)) << problem.toStdString();
        std::lock_guard lock(linesMutex);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
            [](const std::string& line) { return line.find("cannot write down its jobs") != std::string::npos; }));
    }
    ASSERT_TRUE(QFileInfo(setPath).isFile());
    const QDateTime written = QFileInfo(setPath).lastModified();

    EngineJobs relaunched({}, journal());
    const std::shared_ptr<EngineJob> again = relaunched.find(id);
    ASSERT_NE(again, nullptr);
    const std::vector<QJsonObject> events = allEvents(*again);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value(u"type"_s).toString(), u"job.completed"_s)
        << events.back().value(u"message"_s).toString().toStdString();
    EXPECT_EQ(events.back().value(u"data"_s).toObject().value(u"output_path"_s).toString(), setPath);
    EXPECT_EQ(QFileInfo(setPath).lastModified(), written) << "the set was not written again";
    EXPECT_FALSE(relaunched.statusFields().contains(u"journal_problem"_s));
}

// A state folder full as a job starts loses the job's first line, the one with its build plan; once
// there is room again the next event writes the journal whole, so a relaunch still knows the job
// rather than missing it from the status.
TEST_F(EngineJobsJournal, AJournalThatLostLinesIsWrittenWholeOnceItCanBe)
{
    std::atomic<bool> full = true;
    JournalStorage filling;
    filling.append = [&full](const std::filesystem::path& file, const QByteArray& bytes) {
        if (full) {
            return ENOSPC;
        }
        QFile out(QString::fromStdString(file.string()));
        return out.open(QIODevice::Append) && out.write(bytes) == bytes.size() ? 0 : EIO;
    };
    QString id;
    {
        EngineJobs jobs({}, journal(),
            [&full](JobSteps& steps) -> BuildOutcome {
                full = false; // room again
                steps.reporter.progress(u"Writing Sunday.als"_s, { { u"stage"_s, u"writing"_s } });
                return { BuildOutcome::Kind::completed, u"/tmp/Sunday.als"_s };
            },
            filling);
        const std::shared_ptr<EngineJob> job = jobs.start(twoSongs());
        id = job->id();
        ASSERT_FALSE(allEvents(*job).empty());
        EXPECT_FALSE(jobs.statusFields().contains(u"journal_problem"_s));
    }
    EngineJobs relaunched({}, journal());
    const std::shared_ptr<EngineJob> again = relaunched.find(id);
    ASSERT_NE(again, nullptr) << journalText().toStdString();
    EXPECT_EQ(again->status(), u"completed"_s);
}

namespace {

// A disk that is full from one step of the build on: making a folder, the free space, the carry's
// record of what it carries, a copy, the set's own bytes, the set's rename into place.
class FullDisk : public CollectorFileSystem {
public:
    enum class From { folders, spaceCheck, carryRecord, copying, writingSet, commit };
    explicit FullDisk(From from)
        : m_from(from)
    {
    }
    std::optional<Space> space(const QByteArray& path) override
    {
        auto out = CollectorFileSystem::space(path);
        if (out && m_from == From::spaceCheck) {
            out->freeBytes = 2u << 20;
        }
        return out;
    }
    int clone(int, int) override { return EXDEV; }
    int link(const QByteArray&, const QByteArray&) override { return EXDEV; }
    ssize_t copyRange(int from, int to, size_t length) override
    {
        return m_from == From::copying ? -ENOSPC : CollectorFileSystem::copyRange(from, to, length);
    }
    ssize_t write(int to, const char* bytes, size_t length) override
    {
        const bool record = QFileInfo(u"/proc/self/fd/%1"_s.arg(to)).symLinkTarget().endsWith(
            QLatin1String(StemCollector::recordName));
        const bool full = m_from == From::carryRecord ? record : m_from == From::writingSet && !record;
        return full ? -ENOSPC : CollectorFileSystem::write(to, bytes, length);
    }
    int rename(const QByteArray& from, const QByteArray& to) override
    {
        return m_from == From::commit ? ENOSPC : CollectorFileSystem::rename(from, to);
    }
    int makeFolder(const QByteArray& path) override
    {
        return m_from == From::folders ? ENOSPC : CollectorFileSystem::makeFolder(path);
    }

private:
    From m_from;
};

} // namespace

// The engine's own fault injection: a disk that fills at each stage of a build ends that job with
// "insufficient_disk_space", its event in the form the app reads and its words saying the disk is
// full, nothing of the job left in the output folder, and the engine goes on to build the next job.
// A state folder that fills is said on the job's stream with the same code, and the job goes on.
TEST_F(EngineJobsJournal, AFullDiskAtEachStageFailsOnlyThatJob)
{
    struct Case {
        const char* name;
        FullDisk::From from;
    };
    for (const Case& c : { Case { "making the project folder", FullDisk::From::folders },
             Case { "the space check", FullDisk::From::spaceCheck },
             Case { "the carry's record", FullDisk::From::carryRecord }, Case { "copying", FullDisk::From::copying },
             Case { "writing the set", FullDisk::From::writingSet },
             Case { "the set's rename into place", FullDisk::From::commit } }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        BuildPlan spec = twoSongs();
        spec.outputDir = out.filePath(u"Exports"_s);
        // Real bytes in the stems' bodies: a sparse file is copied as its holes, without a write.
        for (const SongSpec& song : spec.songs) {
            QFile stem(song.stemFiles.front());
            ASSERT_TRUE(stem.open(QIODevice::ReadWrite) && stem.seek(44));
            ASSERT_EQ(stem.write(QByteArray(stem.size() - 44, '\x11')), stem.size() - 44);
        }
        // The engine's own build, on the full disk while there is one, then on the real one.
        CollectorFileSystem* disk = nullptr;
        EngineJobs jobs({}, journal(), [&disk](JobSteps& steps) {
            return buildProject(steps.job.spec(), steps.reporter, 0, disk ? *disk : CollectorFileSystem::system());
        });
        {
            FullDisk full(c.from);
            disk = &full;
            const std::vector<QJsonObject> events = allEvents(*jobs.start(spec));
            ASSERT_FALSE(events.empty());
            const auto failed = cvl::json::decode<EngineStreamEventEnvelope>(QJsonValue(events.back()));
            EXPECT_EQ(failed.type, u"job.failed"_s);
            EXPECT_EQ(failed.data.code, u"insufficient_disk_space"_s);
            EXPECT_EQ(failed.data.stage, u"failed"_s);
            EXPECT_TRUE(failed.message.contains(u"full"_s) || failed.message.contains(u"free space"_s))
                << failed.message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(spec.outputDir)) << "nothing of the job is left";
            disk = nullptr;
        }
        const std::vector<QJsonObject> next = allEvents(*jobs.start(spec));
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next.back().value(u"type"_s).toString(), u"job.completed"_s);
    }

    SCOPED_TRACE("the state folder");
    JournalStorage full;
    full.append = [](const std::filesystem::path&, const QByteArray&) { return ENOSPC; };
    full.replace = full.append;
    EngineJobs jobs({}, journal(), {}, full);
    const std::vector<QJsonObject> events = allEvents(*jobs.start(twoSongs()));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value(u"type"_s).toString(), u"job.completed"_s);
    const auto said = std::find_if(events.begin(), events.end(), [](const QJsonObject& event) {
        return event.value(u"data"_s).toObject().value(u"code"_s).toString() == u"insufficient_disk_space"_s;
    });
    ASSERT_NE(said, events.end());
    EXPECT_EQ(said->value(u"type"_s).toString(), u"job.log"_s);
    EXPECT_TRUE(said->value(u"message"_s).toString().contains(u"is full"_s));
}

namespace {

// Where each launch of the engine is killed.
enum class KillAt { listening, carrying, writing, setInPlace };

// The file system a killed launch builds through: every stem copied (a kill can cut a copy short),
// and the process killed with SIGKILL in the middle of `killIn`'s copy (after the stems before it
// were carried whole; a relaunch reuses those and is killed in the same copy), just before the set's
// rename into place, or just after it.
class KillingDisk : public CollectorFileSystem {
public:
    KillingDisk(KillAt at, QString killIn)
        : m_at(at)
        , m_killIn(std::move(killIn))
    {
    }
    int clone(int, int) override { return EXDEV; }
    int link(const QByteArray&, const QByteArray&) override { return EXDEV; }
    ssize_t copyRange(int from, int to, size_t length) override
    {
        const ssize_t copied = CollectorFileSystem::copyRange(from, to, length);
        struct stat source { };
        struct stat victim { };
        if (m_at == KillAt::carrying && ::fstat(from, &source) == 0
            && ::stat(QFile::encodeName(m_killIn).constData(), &victim) == 0 && source.st_ino == victim.st_ino) {
            ::kill(::getpid(), SIGKILL);
        }
        return copied;
    }
    int rename(const QByteArray& from, const QByteArray& to) override
    {
        const bool set = to.endsWith(".als");
        if (set && m_at == KillAt::writing) {
            ::kill(::getpid(), SIGKILL);
        }
        const int error = CollectorFileSystem::rename(from, to);
        if (set && m_at == KillAt::setInPlace) {
            ::kill(::getpid(), SIGKILL);
        }
        return error;
    }

private:
    KillAt m_at;
    QString m_killIn;
};

// Every path below `folder`, hidden ones too.
QStringList everythingIn(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out.append(QDir(folder).relativeFilePath(it.next()));
    }
    out.sort();
    return out;
}

} // namespace

// A job the engine dies in twice is not built a third time, yet it still ends true: killed twice at
// any stage and launched again, its set is either complete in place (and the job completed, saying
// where) or absent with nothing the job made left behind (and the job failed, saying so), so that
// building it again is not refused as a project already there.
TEST_F(EngineJobsJournal, AJobKilledTwiceAtAnyStageEndsWithItsSetCompleteOrAbsent)
{
    struct Case {
        const char* name;
        KillAt at;
    };
    for (const Case& c : { Case { "listening", KillAt::listening }, Case { "carrying", KillAt::carrying },
             Case { "writing", KillAt::writing }, Case { "after the set is in place", KillAt::setInPlace } }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir launches;
        QTemporaryDir out;
        ASSERT_TRUE(launches.isValid() && out.isValid());
        const std::filesystem::path jobsFile = std::filesystem::path(launches.path().toStdString()) / "jobs.jsonl";
        BuildPlan spec = twoSongs();
        spec.outputDir = out.path();
        // Real bytes in the stems' bodies: a sparse file is copied as its holes, without a write.
        for (const SongSpec& song : spec.songs) {
            QFile stem(song.stemFiles.front());
            ASSERT_TRUE(stem.open(QIODevice::ReadWrite) && stem.seek(44));
            ASSERT_EQ(stem.write(QByteArray(stem.size() - 44, '\x11')), stem.size() - 44);
        }
        if (c.at == KillAt::listening) {
            spec.songs[0].stemFiles.append(writeWav(QDir(stems.path()).filePath(u"Way Maker/Guide.wav"_s), 10));
        }
        const QString setPath = QDir(out.path()).filePath(u"Sunday Project/Sunday.als"_s);

        const auto killedLaunch = [&](bool fresh) {
            KillingDisk disk(c.at, spec.songs[1].stemFiles.front());
            EngineJobs jobs({}, jobsFile, [&](JobSteps& steps) {
                BuildReporter reporter = steps.reporter;
                // A relaunch that finds its set in place says so in the log: killed there again.
                const auto killOnceInPlace = [&c, &setPath] {
                    if (c.at == KillAt::setInPlace && QFileInfo::exists(setPath)) {
                        ::kill(::getpid(), SIGKILL);
                    }
                };
                reporter.progress = [&, inner = steps.reporter.progress](const QString& label, const QJsonObject& data) {
                    if (c.at == KillAt::listening && data.value(u"stage"_s).toString() == u"listening"_s) {
                        ::kill(::getpid(), SIGKILL);
                    }
                    killOnceInPlace();
                    inner(label, data);
                };
                reporter.log = [&, inner = steps.reporter.log](const QString& message, const QJsonObject& data) {
                    killOnceInPlace();
                    inner(message, data);
                };
                return buildProject(steps.job.spec(), reporter, steps.job.songsDoneAndMatched().first, disk);
            });
            const std::shared_ptr<EngineJob> job = fresh ? jobs.start(spec) : jobs.find(u"job-1"_s);
            if (job) {
                allEvents(*job);
            }
            std::_Exit(3); // not killed where it should have been
        };
        EXPECT_EXIT(killedLaunch(true), ::testing::KilledBySignal(SIGKILL), "");
        EXPECT_EXIT(killedLaunch(false), ::testing::KilledBySignal(SIGKILL), "");

        bool ran = false;
        EngineJobs third({}, jobsFile, [&ran](JobSteps&) {
            ran = true;
            return BuildOutcome { BuildOutcome::Kind::completed, u"/tmp/Sunday Project/Sunday.als"_s };
        });
        const std::shared_ptr<EngineJob> job = third.find(u"job-1"_s);
        ASSERT_NE(job, nullptr);
        const std::vector<QJsonObject> events = allEvents(*job);
        ASSERT_FALSE(events.empty());
        EXPECT_FALSE(ran) << "not built a third time";
        const QJsonObject end = events.back();
        const QJsonObject data = end.value(u"data"_s).toObject();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                      [](const QJsonObject& event) {
                          return event.value(u"type"_s) == u"job.completed"_s || event.value(u"type"_s) == u"job.failed"_s;
                      }),
            1);
        if (c.at == KillAt::setInPlace) {
            ASSERT_EQ(end.value(u"type"_s).toString().toStdString(), "job.completed")
                << end.value(u"message"_s).toString().toStdString();
            EXPECT_EQ(data.value(u"output_path"_s).toString().toStdString(), setPath.toStdString());
            const LiveSetReading set = LiveSetReader::readFile(setPath);
            ASSERT_EQ(set.tracks.size(), 1u);
            ASSERT_EQ(set.tracks[0].clips.size(), 2u);
            for (size_t n = 0; n < 2; ++n) {
                const QFileInfo carried(QDir(out.path()).filePath(u"Sunday Project/"_s + set.tracks[0].clips[n].relativePath));
                EXPECT_EQ(carried.size(), QFileInfo(spec.songs[n].stemFiles.front()).size()) << "carried whole";
            }
            for (const QString& path : everythingIn(out.path())) {
                EXPECT_FALSE(path.contains(QLatin1String(StemCollector::stagingPrefix))) << path.toStdString();
            }
            EXPECT_EQ(job->status(), u"completed"_s);
        } else {
            EXPECT_EQ(end.value(u"type"_s).toString().toStdString(), "job.failed");
            EXPECT_EQ(data.value(u"code"_s).toString().toStdString(), "generation_failed");
            EXPECT_TRUE(end.value(u"message"_s).toString().contains(u"nothing of it"_s, Qt::CaseInsensitive))
                << end.value(u"message"_s).toString().toStdString();
            const QStringList left = everythingIn(out.path());
            EXPECT_TRUE(left.isEmpty()) << "nothing of the job is left: " << left.join(u", "_s).toStdString();
            EXPECT_EQ(job->status(), u"failed"_s);
            // Built again on request, into the folder the lost job had used.
            BuildPlan without = spec;
            without.songs[0].stemFiles.resize(1); // no guide to listen to
            EngineJobs retry;
            const std::vector<QJsonObject> again = allEvents(*retry.start(without));
            ASSERT_FALSE(again.empty());
            EXPECT_EQ(again.back().value(u"type"_s).toString(), u"job.completed"_s)
                << again.back().value(u"message"_s).toString().toStdString();
        }
    }
}
