// A guide's analysis kept in the cache: a second look at the same guide reads the entry instead of
// listening; an entry that is damaged or made up is a miss, never sections; a silent guide is named.
#include "GuideCorpus.h"
#include "helper/common/GuideListening.h"

#include "helper/guide/GuideAnalysis.h"
#include "helper/guide/GuideContentHash.h"
#include "helper/guide/GuideRecognizer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using namespace cvl::helper;
using namespace cvl::test;
using namespace Qt::Literals::StringLiterals;

namespace {

CorpusGuide shortGuide()
{
    return { u"short"_s, u"en"_s, u"en-us"_s, 165, 120, 4, 10,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Verse one"_s, u"Verse 1"_s }, { 9, u"Chorus"_s, u"Chorus"_s } }, 0.03,
        0.004, true, 5 };
}

// The file's last change, as the store sees it.
FileVersion versionOf(const QString& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return fileVersionOf(info);
}

// A copy of `path` of its own (the corpus's guides are shared), once the clock has moved past its
// last change: a version hashed in the same clock tick as its last write is not learned, since a
// second write in that tick would leave it looking the same.
QString settledCopy(const QString& path, const QString& folder)
{
    const QString copy = folder + u"/guide.wav"_s;
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) {
        return {};
    }
    const FileVersion version = versionOf(copy);
    timespec now {};
    do {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_sec < version.changedSeconds
        || (now.tv_sec == version.changedSeconds && now.tv_nsec <= version.changedNanoseconds));
    return copy;
}

std::vector<KnownContent> storeIn(const QString& cacheFolder)
{
    QFile file(cacheFolder + u'/' + QString::fromLatin1(contentHashStoreName));
    return file.open(QIODevice::ReadOnly) ? readContentHashStore(file.readAll()).value_or(std::vector<KnownContent> {})
                                          : std::vector<KnownContent> {};
}

void writeStore(const QString& cacheFolder, const QByteArray& bytes)
{
    QFile file(cacheFolder + u'/' + QString::fromLatin1(contentHashStoreName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class GuideAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        listenToGuidesWithTheEngine();
        if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()) {
            GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
        }
        guide = makeGuide(shortGuide());
        ASSERT_FALSE(guide.isEmpty());
    }
    QTemporaryDir cache;
    QString guide;
};

TEST_F(GuideAnalysisTest, TheSecondLookAtAGuideReadsItsEntry)
{
    const GuideAnalysis first = analyzeGuide(guide, GuideLanguage::english, cache.path());
    ASSERT_EQ(first.outcome, GuideAnalysis::Outcome::cues) << first.problem.toStdString();
    EXPECT_EQ(first.cache.status, u"stored"_s);
    EXPECT_FALSE(first.cache.hit);
    EXPECT_TRUE(first.cache.writeable);
    EXPECT_EQ(first.cache.key.size(), 64);
    EXPECT_TRUE(QFileInfo::exists(cache.filePath(first.cache.key + u".json"_s)));

    const GuideAnalysis second = analyzeGuide(guide, GuideLanguage::english, cache.path());
    EXPECT_EQ(second.cache.status, u"hit"_s);
    EXPECT_TRUE(second.cache.hit && second.cache.readable && second.cache.usedCachedSections);
    ASSERT_EQ(second.cues.size(), first.cues.size());
    for (size_t n = 0; n < first.cues.size(); ++n) {
        EXPECT_EQ(second.cues[n].meaning, first.cues[n].meaning);
        EXPECT_DOUBLE_EQ(second.cues[n].startSeconds, first.cues[n].startSeconds);
    }
    // What listening cost is the entry's, reported beside what the hit cost.
    EXPECT_DOUBLE_EQ(second.cache.runtimeAvailableSeconds, first.cache.runtimeAvailableSeconds);

    // Another language is another entry.
    EXPECT_NE(guideCacheKey(guide, GuideLanguage::spanish), first.cache.key);
}

// The key is SHA-256 over the guide's SHA-256, its language and the recogniser's version, however it
// is computed: entries kept by an earlier build stay found. A pipe has no key (and never holds a build).
TEST_F(GuideAnalysisTest, TheKeyIsTheSha256OfTheContentLanguageAndRecogniser)
{
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    key.addData((u"|es|"_s + recognizerVersion()).toUtf8());
    EXPECT_EQ(guideCacheKey(guide, GuideLanguage::spanish), QString::fromLatin1(key.result().toHex()));

    const QString pipe = cache.filePath(u"guide.wav"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(guideCacheKey(pipe, GuideLanguage::english), QString());
}

TEST_F(GuideAnalysisTest, ADamagedOrMadeUpEntryIsAMiss)
{
    const GuideAnalysis first = analyzeGuide(guide, GuideLanguage::english, cache.path());
    const QString entryPath = cache.filePath(first.cache.key + u".json"_s);
    QFile stored(entryPath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray good = stored.readAll();
    stored.close();
    const auto madeUp = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray bytes = good;
        return bytes.replace(from, to);
    };
    const std::vector<std::pair<const char*, QByteArray>> entries {
        { "not JSON", "\x01\x02 garbage" },
        { "cut short", good.left(good.size() / 2) },
        { "another key", madeUp(first.cache.key.toLatin1(), QByteArray(64, 'a')) },
        { "a name no cue has", madeUp("\"name\":\"Chorus\"", "\"name\":\"<script>\"") },
        { "a cue past the guide", madeUp("\"start\":", "\"start\":1e9,\"x\":") },
        { "too sure", madeUp("\"confidence\":1", "\"confidence\":7") },
        { "huge", QByteArray(400 * 1024, ' ') + good },
    };
    for (const auto& [what, bytes] : entries) {
        QFile entry(entryPath);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write(bytes);
        entry.close();
        const GuideAnalysis again = analyzeGuide(guide, GuideLanguage::english, cache.path());
        EXPECT_FALSE(again.cache.hit) << what;
        EXPECT_EQ(again.cache.status, u"stored"_s) << what;
        EXPECT_EQ(again.cues.size(), first.cues.size()) << what;
    }
}

// A doubtful cue may be unsure and may have no name (a number said alone); a sure cue may be neither,
// and a doubtful one still names nothing the language has no cue for.
TEST(GuideAnalysisJson, DoubtfulCuesMayBeUnsureOrUnnamedSureOnesNot)
{
    const auto analysis = [](const char* cues, const char* doubtful) {
        return QJsonDocument::fromJson(QByteArray(R"({"outcome":"cues","problem":"","audio_seconds":40,"cues":)") + cues
            + R"(,"doubtful":)" + doubtful + "}")
            .object();
    };
    const char* sure = R"([{"name":"Chorus","number":0,"start":3,"end":3.6,"confidence":0.9}])";
    const struct {
        const char* name;
        QJsonObject json;
        bool reads;
    } cases[] = {
        { "unsure and unnamed doubtful cues",
            analysis(sure, R"([{"name":"","number":0,"start":12.5,"end":13,"confidence":0.2},{"name":"Verse","number":2,"start":20,"end":20.8,"confidence":0.4}])"),
            true },
        { "an unsure sure cue", analysis(R"([{"name":"Chorus","number":0,"start":3,"end":3.6,"confidence":0.4}])", "[]"), false },
        { "an unnamed sure cue", analysis(R"([{"name":"","number":0,"start":3,"end":3.6,"confidence":0.9}])", "[]"), false },
        { "an unnamed doubtful cue with a number",
            analysis(sure, R"([{"name":"","number":2,"start":12.5,"end":13,"confidence":0.2}])"), false },
        { "a doubtful name no cue has", analysis(sure, R"([{"name":"Coro","number":0,"start":12.5,"end":13,"confidence":0.2}])"),
            false },
        { "a doubtful cue unsure below nothing",
            analysis(sure, R"([{"name":"","number":0,"start":12.5,"end":13,"confidence":-0.1}])"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GuideAnalysis> read = analysisFromJson(c.json, GuideLanguage::spanish);
        ASSERT_EQ(read.has_value(), c.reads);
        if (read) {
            EXPECT_EQ(analysisJson(*read), c.json);
            EXPECT_EQ(read->doubtful.size(), 2u);
            EXPECT_EQ(read->doubtful[0].meaning, CueMeaning {});
        }
    }
}

TEST_F(GuideAnalysisTest, ASilentGuideAndAnUnwritableCacheStillEndInAnAnswer)
{
    QTemporaryDir dir;
    const QString silent = writeWavSilence(dir.filePath(u"silent.wav"_s));
    const GuideAnalysis quiet = analyzeGuide(silent, GuideLanguage::english, cache.path());
    EXPECT_EQ(quiet.outcome, GuideAnalysis::Outcome::silent);
    EXPECT_TRUE(quiet.cues.empty());

    const QString notAFolder = dir.filePath(u"file"_s);
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const GuideAnalysis unkept = analyzeGuide(guide, GuideLanguage::english, notAFolder);
    EXPECT_EQ(unkept.outcome, GuideAnalysis::Outcome::cues);
    EXPECT_EQ(unkept.cache.status, u"unwritable"_s);
    EXPECT_FALSE(unkept.cache.writeable);

    const GuideAnalysis unreadable = analyzeGuide(dir.filePath(u"missing.wav"_s), GuideLanguage::english, cache.path());
    EXPECT_EQ(unreadable.outcome, GuideAnalysis::Outcome::failed);
    EXPECT_FALSE(unreadable.problem.isEmpty());
}

// A file only touched is hashed again, found to hold what it held, and not listened to again.
TEST_F(GuideAnalysisTest, AGuideOnlyTouchedIsNotListenedToAgain)
{
    QTemporaryDir dir;
    const QString copy = settledCopy(guide, dir.path());
    const GuideAnalysis first = analyzeGuide(copy, GuideLanguage::english, cache.path());
    ASSERT_EQ(first.cache.status, u"stored"_s);

    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), nullptr, 0), 0);
    const GuideAnalysis touched = analyzeGuide(copy, GuideLanguage::english, cache.path());
    EXPECT_TRUE(touched.cache.hit);
    EXPECT_EQ(touched.cache.key, first.cache.key);
}

// Same size, the old modification time put back: only the change time tells the new content, and
// the guide is listened to again.
TEST_F(GuideAnalysisTest, AGuideChangedInPlaceIsListenedToAgain)
{
    QTemporaryDir dir;
    const QString copy = settledCopy(guide, dir.path());
    const GuideAnalysis first = analyzeGuide(copy, GuideLanguage::english, cache.path());
    ASSERT_EQ(first.cache.status, u"stored"_s);
    const FileVersion before = versionOf(copy);
    ASSERT_EQ(storeIn(cache.path()).size(), 1u) << "the guide's version was not learned";

    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(file.size() / 2));
    file.write(QByteArray(64 * 1024, '\0'));
    file.close();
    const timespec times[2] = { { 0, UTIME_OMIT }, { before.modifiedSeconds, before.modifiedNanoseconds } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
    const FileVersion after = versionOf(copy);
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.modifiedNanoseconds, before.modifiedNanoseconds);

    const GuideAnalysis again = analyzeGuide(copy, GuideLanguage::english, cache.path());
    EXPECT_FALSE(again.cache.hit);
    EXPECT_EQ(again.cache.status, u"stored"_s);
    EXPECT_NE(again.cache.key, first.cache.key);
}

// The store answers for the very version it learned and no other: another file with the same size
// and times on another device (or another inode, or any time a nanosecond off) is hashed for itself.
// Each forged record claims the guide holds what a silent file holds.
TEST_F(GuideAnalysisTest, TheStoreAnswersOnlyForTheVersionItLearned)
{
    QTemporaryDir dir;
    const QString copy = settledCopy(guide, dir.path());
    const GuideAnalysis first = analyzeGuide(copy, GuideLanguage::english, cache.path());
    const QString silent = writeWavSilence(dir.filePath(u"silent.wav"_s));
    const GuideAnalysis quiet = analyzeGuide(silent, GuideLanguage::english, cache.path());
    ASSERT_EQ(quiet.outcome, GuideAnalysis::Outcome::silent);
    QFile silentFile(silent);
    ASSERT_TRUE(silentFile.open(QIODevice::ReadOnly));
    const QByteArray silentHash = QCryptographicHash::hash(silentFile.readAll(), QCryptographicHash::Sha256);
    KnownContent forged { versionOf(copy), {} };
    std::copy(silentHash.begin(), silentHash.end(), forged.hash.begin());

    struct Case {
        const char* what;
        void (*change)(FileVersion&);
        bool same;
    };
    const std::vector<Case> cases {
        { "the same version", [](FileVersion&) {}, true },
        { "another device", [](FileVersion& v) { ++v.device; }, false },
        { "another inode", [](FileVersion& v) { ++v.inode; }, false },
        { "another size", [](FileVersion& v) { ++v.size; }, false },
        { "another modification time", [](FileVersion& v) { ++v.modifiedNanoseconds; }, false },
        { "another change time", [](FileVersion& v) { ++v.changedNanoseconds; }, false },
    };
    for (const auto& [what, change, same] : cases) {
        KnownContent record = forged;
        change(record.version);
        writeStore(cache.path(), contentHashStoreBytes({ record }));
        const GuideAnalysis again = analyzeGuide(copy, GuideLanguage::english, cache.path());
        EXPECT_TRUE(again.cache.hit) << what;
        // The same version is taken from the store without reading the guide: a warm build reads none.
        EXPECT_EQ(again.cache.key, same ? quiet.cache.key : first.cache.key) << what;
    }
}

// A hard link the engine made moves only the file's change time and link count: the store keeps
// knowing the file through it. Anything else moved between the status before and after (a write,
// another file under the name, a link or unlink by someone else too) and the store learns nothing.
TEST(GuideContentHashStore, TheEnginesOwnLinkKeepsTheFileKnownAndNothingElseDoes)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString file = dir.filePath(u"made.wav"_s);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(100000, 'g'));
    }
    const QString settled = settledCopy(file, dir.path());
    ASSERT_TRUE(fileContentHash(settled, cache.path()));
    ASSERT_EQ(storeIn(cache.path()).size(), 1u) << "the file's version was not learned";
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(settled).constData(), &before), 0);
    const QByteArray link = QFile::encodeName(dir.filePath(u"linked.wav"_s));
    ASSERT_EQ(::link(QFile::encodeName(settled).constData(), link.constData()), 0);
    struct stat after { };
    ASSERT_EQ(::lstat(link.constData(), &after), 0);

    struct Case {
        const char* what;
        void (*change)(struct stat&);
        bool learned;
    };
    const std::vector<Case> cases {
        { "only the engine's link", [](struct stat&) {}, true },
        { "written meanwhile", [](struct stat& s) { ++s.st_mtim.tv_nsec; }, false },
        { "another size", [](struct stat& s) { ++s.st_size; }, false },
        { "another file", [](struct stat& s) { ++s.st_ino; }, false },
        { "another device", [](struct stat& s) { ++s.st_dev; }, false },
        { "another link or unlink as well", [](struct stat& s) { ++s.st_nlink; }, false },
        { "no link at all", [](struct stat& s) { --s.st_nlink; }, false },
    };
    const std::vector<KnownContent> learned = storeIn(cache.path());
    for (const auto& [what, change, learns] : cases) {
        writeStore(cache.path(), contentHashStoreBytes(learned));
        struct stat moved = after;
        change(moved);
        const std::optional<LinkedVersion> linked = linkedVersion(before, moved);
        EXPECT_EQ(linked.has_value(), learns) << what;
        learnLinkedVersions(linked ? std::vector { *linked } : std::vector<LinkedVersion> {}, cache.path());
        ASSERT_EQ(storeIn(cache.path()).size(), 1u) << what;
        EXPECT_EQ(storeIn(cache.path()).front().version, fileVersionOf(learns ? after : before)) << what;
        // A version not learned through the link costs a sample of the file (its change time alone
        // moved), never a whole read.
        const uint64_t reads = contentHashReads();
        const uint64_t samples = contentSampleReads();
        EXPECT_EQ(fileContentHash(settled, cache.path()), learned.front().hash) << what;
        EXPECT_EQ(contentHashReads() - reads, 0u) << what;
        EXPECT_EQ(contentSampleReads() - samples, learns ? 0u : 1u) << what;
    }

    // A file the store never knew stays unknown: its link teaches nothing.
    writeStore(cache.path(), contentHashStoreBytes({}));
    learnLinkedVersions({ *linkedVersion(before, after) }, cache.path());
    EXPECT_TRUE(storeIn(cache.path()).empty());
}

// The store is a file the engine reads: one that is not exactly a store costs a hash, and is replaced.
TEST_F(GuideAnalysisTest, ADamagedStoreCostsAHashAgain)
{
    QTemporaryDir dir;
    const QString copy = settledCopy(guide, dir.path());
    const GuideAnalysis first = analyzeGuide(copy, GuideLanguage::english, cache.path());
    QFile stored(cache.path() + u'/' + QString::fromLatin1(contentHashStoreName));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray good = stored.readAll();
    ASSERT_TRUE(readContentHashStore(good));
    KnownContent record {};
    std::vector<KnownContent> tooMany(mostKnownContents + 1, record);
    const std::vector<std::pair<const char*, QByteArray>> stores {
        { "empty", {} },
        { "not a store", "\x01\x02 garbage" },
        { "another header", good.mid(1).prepend('X') },
        { "a record cut short", good.chopped(1) },
        { "too many records", contentHashStoreBytes(tooMany) },
    };
    for (const auto& [what, bytes] : stores) {
        EXPECT_FALSE(readContentHashStore(bytes)) << what;
        writeStore(cache.path(), bytes);
        const GuideAnalysis again = analyzeGuide(copy, GuideLanguage::english, cache.path());
        EXPECT_TRUE(again.cache.hit) << what;
        EXPECT_EQ(again.cache.key, first.cache.key) << what;
        EXPECT_EQ(storeIn(cache.path()).size(), 1u) << what;
    }
}

} // namespace
