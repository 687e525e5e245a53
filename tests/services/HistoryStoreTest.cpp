/*
 * Tests how a finished job becomes a history record and how the list of records is kept in a JSON
 * file. Records are built from fixed values, passed through the append, remove, save and load
 * functions, and compared with the returned list and with the file on disk. The fixture gives each
 * test its own folder and captured log. Damaged content is moved aside under a dated name, while a
 * file that cannot be opened stays where it is and blocks saving until a later load succeeds.
 */
#include "QtPrinters.h"

#include "protocol/GenerationJob.h"
#include "services/HistoryStore.h"
#include "support/log/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A fixed UTC time keeps the expected file text and the backup names independent of the clock and
// time zone of the machine.
const QDateTime completedAt(QDate(2025, 3, 1), QTime(18, 20, 5), Qt::UTC);
const QUuid jobId(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);

// The job has neither an output path nor a build result, so each case adds just the sources it
// wants to test.
GenerationJob completedJob()
{
    GenerationJob job;
    job.id = jobId;
    job.planTitle = u"Sunday Morning"_s;
    job.status = GenerationJob::Status::completed;
    return job;
}

EngineBuildResult buildResult()
{
    EngineBuildResult result;
    result.projectFolder = u"/music/Sunday Project"_s;
    result.outputALS = u"/music/Sunday Project/Sunday.als"_s;
    result.projectName = u"Sunday"_s;
    result.songCount = 5;
    result.targetAbletonVersion = u"12"_s;
    return result;
}

TEST(HistoryRecordFromJob, TakesTheFirstUsablePathsAndName)
{
    // A case alters a fresh completed job through arrange. An expected nullopt means that the job
    // yields no record at all.
    struct Case {
        const char* name;
        std::function<void(GenerationJob&)> arrange;
        std::optional<HistoryRecord> expected;
    };
    // This is the record expected from the complete build result. The other expectations are
    // either variations of it or written out in full.
    HistoryRecord full;
    full.id = jobId;
    full.projectName = u"Sunday"_s;
    full.projectFolderPath = u"/music/Sunday Project"_s;
    full.outputALSPath = u"/music/Sunday Project/Sunday.als"_s;
    full.songCount = 5;
    full.generatedAt = completedAt;
    full.abletonVersion = u"12"_s;

    // The change is applied to a copy, so full stays intact for the cases that follow.
    auto with = [&](std::function<void(HistoryRecord&)> change) {
        HistoryRecord record = full;
        change(record);
        return record;
    };
    // The project name comes from the build result, then from the job's output path, then from the
    // plan title. With "/out/Evening Project" as the only source, the trailing " Project" is
    // dropped and the name becomes "Evening".
    const Case cases[] = {
        { "complete build result", [](GenerationJob& j) { j.buildResult = buildResult(); }, full },
        { "not completed",
            [](GenerationJob& j) {
                // The build result is complete here, so the status alone is what prevents a
                // record.
                j.buildResult = buildResult();
                j.status = GenerationJob::Status::failed;
            },
            std::nullopt },
        { "no project folder and only blank output paths",
            [](GenerationJob& j) {
                // Blank, white space and null texts all count as no path, and a record needs at
                // least one usable path.
                j.outputPath = u"  "_s;
                j.buildResult = buildResult();
                j.buildResult->projectFolder = u" \n"_s;
                j.buildResult->outputALS = QString();
            },
            std::nullopt },
        { "no build result and no output path", [](GenerationJob&) {}, std::nullopt },
        { "blank job output path falls to the build result's Live set",
            [](GenerationJob& j) {
                j.outputPath = u"   "_s;
                j.buildResult = buildResult();
            },
            full },
        { "the job's output path wins and is kept untrimmed",
            [](GenerationJob& j) {
                // Trimming only decides whether the path is blank. The stored value keeps its
                // leading space.
                j.outputPath = u" /out/Mine.als"_s;
                j.buildResult = buildResult();
            },
            with([](HistoryRecord& r) { r.outputALSPath = u" /out/Mine.als"_s; }) },
        { "blank target version",
            [](GenerationJob& j) {
                j.buildResult = buildResult();
                j.buildResult->targetAbletonVersion = u" "_s;
            },
            with([](HistoryRecord& r) { r.abletonVersion = std::nullopt; }) },
        { "name from the output path when the build result has none",
            [](GenerationJob& j) { j.outputPath = u"/out/Evening Project"_s; },
            HistoryRecord { jobId, u"Evening"_s, std::nullopt, u"/out/Evening Project"_s, std::nullopt, completedAt,
                std::nullopt, 1 } },
        { "plan title when nothing names the project",
            [](GenerationJob& j) {
                // The build result still has the Live set path "Sunday.als", yet that does not
                // supply a name. Only the job's own output path would, and it is unset here, so
                // the plan title is used.
                j.buildResult = buildResult();
                j.buildResult->projectName = u"  "_s;
            },
            with([](HistoryRecord& r) { r.projectName = u"Sunday Morning"_s; }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationJob job = completedJob();
        c.arrange(job);
        EXPECT_EQ(HistoryRecord::fromCompletedJob(job, completedAt), c.expected);
    }
}

// The version 5 UUID is derived from the number, so record(n) gives an equal record on each call
// and can serve as the expected value later. Each record is also n seconds younger than
// completedAt.
HistoryRecord record(int n)
{
    HistoryRecord r;
    r.id = QUuid::createUuidV5(QUuid(), QString::number(n));
    r.projectName = u"Project %1"_s.arg(n);
    r.outputALSPath = u"/music/p%1.als"_s.arg(n);
    r.generatedAt = completedAt.addSecs(n);
    return r;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    cvl::LogCapture logs;
    // The Corvalune subfolder does not exist at first. Tests that save without calling writeRaw
    // therefore also rely on the store creating it.
    QString path() const { return dir.filePath(u"Corvalune/history.json"_s); }

    void writeRaw(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(u"Corvalune"_s)));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // An empty result stands for a file that cannot be opened as well as for an empty file.
    QByteArray readRaw() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Sorting by name puts the backup without a numeric suffix before those that extend its name.
    QStringList backups() const
    {
        return QDir(dir.filePath(u"Corvalune"_s)).entryList({ u"history.json.corrupt-*"_s }, QDir::Files, QDir::Name);
    }
    QStringList lines() const { return logs.messages(u"history-store"_s); }
};

TEST_F(HistoryStoreTest, AppendPutsTheNewestFirstAndKeepsFifty)
{
    QList<HistoryRecord> list;
    // Appending 0 to 49 in turn leaves 49 at the front and 0 at the back, with the list exactly at
    // its limit.
    for (int n = 0; n < 50; ++n) {
        list = appendHistoryRecord(record(n), list, path());
    }
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.first(), record(49));
    EXPECT_EQ(list.last(), record(0));

    list = appendHistoryRecord(record(50), list, path());
    EXPECT_EQ(list.size(), 50);
    EXPECT_EQ(list.first(), record(50));
    EXPECT_EQ(list.last(), record(1)) << "the last one in list order drops out";
    EXPECT_EQ(loadHistory(path()), list);

    // The same id again moves to the front with its new content; the length does not grow.
    HistoryRecord changed = record(10);
    // The list now holds records 50 down to 1, so the id of record 10 is already present. Its old
    // entry goes, the renamed one takes the front, and record 50 moves to index 1.
    changed.projectName = u"Renamed"_s;
    list = appendHistoryRecord(changed, list, path());
    EXPECT_EQ(list.size(), 50);
    EXPECT_EQ(list.first(), changed);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [&](const auto& r) { return r.id == changed.id; }), 1);
    EXPECT_EQ(list.at(1), record(50));
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(HistoryStoreTest, WritesTheRecordLayout)
{
    HistoryRecord full = record(1);
    // The first record fills every optional field, while record(2) leaves the folder, song count
    // and version unset to show the shorter layout.
    full.id = jobId;
    full.projectFolderPath = u"/music/p1"_s;
    full.songCount = 7;
    full.abletonVersion = u"11"_s;
    saveHistory({ full, record(2) }, path());

    const QJsonArray array = QJsonDocument::fromJson(readRaw()).array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array.at(0).toObject();
    EXPECT_EQ(first.value(u"id"_s).toString(), u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    // record(1) lies one second after completedAt, so 18:20:05 becomes 18:20:06.
    EXPECT_EQ(first.value(u"generatedAt"_s).toString(), u"2025-03-01T18:20:06Z"_s);
    EXPECT_EQ(first.value(u"songCount"_s).toInt(), 7);
    EXPECT_EQ(first.value(u"schemaVersion"_s).toInt(), 1);
    // QJsonObject returns its keys sorted, so this shows which keys exist but not their order in
    // the file. The raw bytes are searched below for that.
    EXPECT_EQ(first.keys(),
        (QStringList { u"abletonVersion"_s, u"generatedAt"_s, u"id"_s, u"outputALSPath"_s, u"projectFolderPath"_s,
            u"projectName"_s, u"schemaVersion"_s, u"songCount"_s }));
    // Absent fields are left out, not written as null.
    EXPECT_EQ(array.at(1).toObject().keys(),
        (QStringList { u"generatedAt"_s, u"id"_s, u"outputALSPath"_s, u"projectName"_s, u"schemaVersion"_s }));
    const QByteArray raw = readRaw();
    EXPECT_LT(raw.indexOf("abletonVersion"), raw.indexOf("schemaVersion")) << "keys in sorted order on disk";
    EXPECT_TRUE(raw.contains("\n    ")) << "pretty-printed";
}

TEST_F(HistoryStoreTest, ReadsWhatTheFileMayHold)
{
    // The input differs from what the store writes: a lowercase id, escaped slashes, nulls for
    // optional fields, an unknown key and a time with an offset. 20:20:05+02:00 is the same
    // instant as 18:20:05 UTC, and the foreign schema version 3 is kept.
    writeRaw(R"([
      {"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "projectName": "A", "generatedAt": "2025-03-01T20:20:05+02:00",
       "schemaVersion": 3, "projectFolderPath": null, "outputALSPath": "\/music\/a.als", "songCount": null,
       "abletonVersion": null, "somethingNew": [1, 2]}
    ])");
    const QList<HistoryRecord> list = loadHistory(path());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, jobId);
    EXPECT_EQ(list[0].generatedAt, completedAt);
    EXPECT_EQ(list[0].schemaVersion, 3);
    EXPECT_EQ(list[0].outputALSPath, u"/music/a.als"_s);
    EXPECT_EQ(list[0].projectFolderPath, std::nullopt);

    // An empty array is valid content, so it causes neither a backup nor a log line.
    writeRaw("[]");
    EXPECT_TRUE(loadHistory(path()).isEmpty());
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(lines().isEmpty());

    // A file written elsewhere with more than 50 records loads in full.
    QList<HistoryRecord> many;
    // The limit of 50 belongs to appending. Saving and loading leave a longer list as it is.
    for (int n = 0; n < 60; ++n) {
        many.append(record(n));
    }
    saveHistory(many, path());
    EXPECT_EQ(loadHistory(path()).size(), 60);
}

TEST_F(HistoryStoreTest, MissingFileIsAnEmptyHistoryWithoutALogLine)
{
    // Loading must not create the file either, which the last check confirms.
    EXPECT_TRUE(loadHistory(path()).isEmpty());
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(HistoryStoreTest, AnUnreadableFileIsMovedAside)
{
    // This is one valid record without its enclosing array. Most cases damage a single detail and
    // then wrap the result in brackets, so that detail alone makes the load fail.
    const QByteArray valid = R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "projectName": "A",
                                 "generatedAt": "2025-03-01T18:20:05Z", "schemaVersion": 1})";
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        { "an object instead of an array", valid },
        { "not JSON", "[{" },
        { "fractional seconds", QByteArray(valid).replace("18:20:05Z", "18:20:05.250Z").prepend('[').append(']') },
        { "a bad UUID", QByteArray(valid).replace("E621E1F8-", "E621E1F8").prepend('[').append(']') },
        { "a missing required key", QByteArray(valid).replace("\"projectName\": \"A\",", "").prepend('[').append(']') },
        { "a wrong type",
            QByteArray(valid).replace("\"schemaVersion\": 1", "\"schemaVersion\": \"1\"").prepend('[').append(']') },
    };
    // Backups pile up across the cases, so the expected number grows by one each time.
    int expectedBackups = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(c.content);
        // Clearing the log lets each case expect exactly its own line.
        logs.clear();
        // The time passed in names the backup, with the colons written as hyphens. Since it is the
        // same for each case, the names collide and later ones need a suffix such as "-2".
        EXPECT_TRUE(loadHistory(path(), completedAt).isEmpty());
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_EQ(backups().size(), ++expectedBackups);
        EXPECT_EQ(lines(), QStringList { u"history.json was unreadable; backed it up and started empty."_s });
    }
    // Every failure in the same second got a name of its own; the first has the plain one.
    EXPECT_EQ(backups().first(), u"history.json.corrupt-2025-03-01T18-20-05Z"_s);
    EXPECT_TRUE(backups().contains(u"history.json.corrupt-2025-03-01T18-20-05Z-2"_s));

    // The next save writes a fresh file.
    saveHistory({ record(1) }, path());
    EXPECT_EQ(loadHistory(path()), QList<HistoryRecord> { record(1) });
}

// While it lives, every new file descriptor of the process is refused (EMFILE).
class DescriptorsExhausted {
public:
    // dup returns the lowest free descriptor number, and closing it frees that number again.
    // Setting the soft limit to it leaves no number available, because a new descriptor must be
    // below the limit. If 0 to 5 are open, dup gives 6 and a limit of 6 allows nothing beyond 5.
    // Descriptors that are already open keep working.
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        // Copying the saved limits keeps the hard limit unchanged, so the destructor can raise the
        // soft limit again without special rights.
        rlimit low = m_saved;
        low.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~DescriptorsExhausted() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    // A copy would restore the saved limit when it is destroyed, possibly while the original
    // should still be holding it down.
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

private:
    rlimit m_saved {};
};

TEST_F(HistoryStoreTest, AFileThatCannotBeReadIsNeitherMovedNorOverwritten)
{
    saveHistory({ record(2), record(1) }, path());
    const QByteArray before = readRaw();

    QList<HistoryRecord> loaded;
    {
        // The inner scope ends right after the load. The checks below open files and directories
        // themselves, so the limit has to be lifted first.
        DescriptorsExhausted exhausted;
        loaded = loadHistory(path(), completedAt);
    }
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(readRaw(), before) << "a read failure says nothing about the content";
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().startsWith(u"history.json could not be read; left it in place and started empty."_s));

    // The next generation's record must not replace the history that could not be read.
    EXPECT_EQ(appendHistoryRecord(record(3), loaded, path()), QList<HistoryRecord> { record(3) });
    // loaded is still empty, so the answer is an empty list. Writing that out would erase both
    // stored records, which the next check rules out.
    EXPECT_EQ(removeHistoryRecord(record(2).id, loaded, path()), QList<HistoryRecord> {});
    EXPECT_EQ(readRaw(), before);

    // Once a load reads it again, saving goes on as usual.
    loaded = loadHistory(path(), completedAt);
    EXPECT_EQ(loaded, (QList<HistoryRecord> { record(2), record(1) }));
    EXPECT_EQ(loadHistory(path()), appendHistoryRecord(record(3), loaded, path()));
}

TEST_F(HistoryStoreTest, RemovingRewritesTheFileEvenWhenNothingMatched)
{
    // The compact form differs from the indented layout that the store writes, so a rewrite shows
    // in the bytes even when the records stay the same.
    writeRaw(QJsonDocument(QJsonArray { record(1).toJson(), record(2).toJson() }).toJson(QJsonDocument::Compact));
    const QList<HistoryRecord> list = loadHistory(path());
    const QByteArray compact = readRaw();

    // A fresh random id matches no record, so the list comes back unchanged while the file is
    // still written.
    EXPECT_EQ(removeHistoryRecord(QUuid::createUuid(), list, path()), list);
    EXPECT_NE(readRaw(), compact);
    EXPECT_EQ(loadHistory(path()), list);

    EXPECT_EQ(removeHistoryRecord(record(1).id, list, path()), QList<HistoryRecord> { record(2) });
    EXPECT_EQ(loadHistory(path()), QList<HistoryRecord> { record(2) });
}

TEST_F(HistoryStoreTest, AFailedWriteKeepsTheChangeInTheAnsweredList)
{
    // The folder cannot be made: a file stands where it should be.
    QFile blocker(dir.filePath(u"Corvalune"_s));
    // Opening for writing creates a regular file under the folder's name, so the directory for
    // history.json cannot be made.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The caller gets the new record in the list although nothing reached the disk, and the log
    // line is the sign of the failure.
    const QList<HistoryRecord> list = appendHistoryRecord(record(1), {}, path());
    EXPECT_EQ(list, QList<HistoryRecord> { record(1) });
    EXPECT_EQ(lines(), QStringList { u"history.json write failed; history will not persist this cycle."_s });
}

TEST(EitherTextNonEmpty, CountsEmptyButNotBlankAsMissing)
{
    // Null, absent and zero-length texts count as missing. There is no trimming here, unlike in
    // the path checks for a record, so a single space counts as text.
    EXPECT_FALSE(eitherTextNonEmpty(std::nullopt, std::nullopt));
    EXPECT_FALSE(eitherTextNonEmpty(QString(), u""_s));
    EXPECT_TRUE(eitherTextNonEmpty(std::nullopt, u" "_s));
    EXPECT_TRUE(eitherTextNonEmpty(u"a"_s, std::nullopt));
}

} // namespace
