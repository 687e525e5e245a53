// Jobs written down as they go: an engine launched again after it was killed mid-job reports the job
// under the same identifier, goes on without reporting again the songs it had reported, and builds the
// whole set; one asked to stop fails its unfinished jobs instead.

#include "helper/common/StemFixtures.h"

#include "helper/jobs/EngineJobs.h"
#include "helper/liveset/LiveSetReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>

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

    GenerationSpec twoSongs()
    {
        GenerationSpec spec;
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
        job.setStatus(u"running"_s);
        job.append({ "job.progress",
                       R"({"sequence":3,"job_id":"job-7","type":"job.progress","message":"Matching stems: song 1 of 2","state":"running","data":{}})" },
            QJsonDocument::fromJson(
                R"({"sequence":3,"job_id":"job-7","type":"job.progress","message":"Matching stems: song 1 of 2","state":"running","data":{}})")
                .object());
        job.songDone(true);
        QFile file(QString::fromStdString(journal().string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(job.journalJson(true)).toJson(QJsonDocument::Compact) + '\n');
    }

    std::vector<std::string> printed;
    EngineJobs jobs([&printed](const std::string& line) { printed.push_back(line); }, journal());
    const std::shared_ptr<EngineJob> job = jobs.find(u"job-7"_s);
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
    EXPECT_EQ(events.back()
                  .value(u"data"_s)
                  .toObject()
                  .value(u"result"_s)
                  .toObject()
                  .value(u"cues_summary"_s)
                  .toObject()
                  .value(u"stems_summary"_s)
                  .toObject()
                  .value(u"songs_matched"_s)
                  .toInt(),
        2);

    // A relaunch after it finished reports it as it ended and builds nothing again.
    jobs.stop();
    EngineJobs again({}, journal());
    ASSERT_NE(again.find(u"job-7"_s), nullptr);
    EXPECT_EQ(again.find(u"job-7"_s)->status(), u"completed"_s);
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
