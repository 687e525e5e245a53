// A project carries its stems: each song's files in Samples/Imported/<song>/ under names every
// system Live runs on can hold, the clips referring to them from the project folder, so the project
// moved to another folder or computer still finds them. A build that cannot carry them all leaves
// nothing of its own behind and says why.

#include "helper/common/GuideListening.h"
#include "helper/common/SoundFixtures.h"
#include "helper/common/StemFixtures.h"

#include "helper/audio/AudioInspector.h"
#include "helper/generation/ProjectBuilder.h"
#include "helper/generation/FilePlacer.h"
#include "helper/generation/ProjectClaim.h"
#include "helper/generation/StemCollector.h"
#include "helper/liveset/LiveSetReader.h"

#include "protocol/GenerationJob.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cerrno>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeTone;
using cvl::test::writeWav;

namespace {

SongSpec song(QString title, QStringList stems)
{
    SongSpec out;
    out.title = std::move(title);
    out.bpm = 120;
    out.stemFiles = std::move(stems);
    return out;
}

// Every file and folder below `root`, relative to it, sorted.
QStringList contents(const QString& root)
{
    QStringList out;
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out.append(QDir(root).relativeFilePath(it.next()));
    }
    out.sort();
    return out;
}

struct Built {
    BuildOutcome outcome;
    std::vector<std::pair<QString, QJsonObject>> progress;
};

// `stopAfter`: the build is told to stop once it reported carrying that many times. `disk`: the
// file system the build carries through.
Built run(const BuildPlan& spec, int stopAfter = -1, CollectorFileSystem& disk = CollectorFileSystem::system())
{
    Built out;
    int carryEvents = 0;
    BuildReporter reporter;
    reporter.shouldStop = [&] { return stopAfter >= 0 && carryEvents >= stopAfter; };
    reporter.progress = [&](const QString& label, const QJsonObject& data) {
        carryEvents += data.contains(u"stems_carried"_s) ? 1 : 0;
        out.progress.emplace_back(label, data);
    };
    out.outcome = buildProject(spec, reporter, 0, disk);
    return out;
}

// A disk that hands out the real calls, or reports little space, refuses reflinks and hard links
// (as across two file systems) and fails its n-th copy call.
class ScriptedDisk : public CollectorFileSystem {
public:
    std::optional<quint64> freeBytes;
    bool refuseLinks = true;
    int failCopyCall = -1; // 0-based
    int copyError = EIO;
    int copyCalls = 0;

    std::optional<Space> space(const QByteArray& path) override
    {
        auto out = CollectorFileSystem::space(path);
        if (out && freeBytes) {
            out->freeBytes = *freeBytes;
        }
        return out;
    }
    int clone(int from, int to) override { return refuseLinks ? EXDEV : CollectorFileSystem::clone(from, to); }
    int link(const QByteArray& from, const QByteArray& to) override
    {
        return refuseLinks ? EXDEV : CollectorFileSystem::link(from, to);
    }
    ssize_t copyRange(int from, int to, size_t length) override
    {
        if (copyCalls++ == failCopyCall) {
            return -copyError;
        }
        // Small steps, so a failure can fall in the middle of a file.
        return CollectorFileSystem::copyRange(from, to, std::min<size_t>(length, 256 * 1024));
    }
};

class CarriedStems : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stems.isValid() && output.isValid());
        cvl::test::decodeWithTheEngine();
    }

    // A WAV with real bytes in its body (a sparse one is copied as its holes).
    QString stem(const QString& relative, double seconds = 4)
    {
        const QString path = writeWav(QDir(stems.path()).filePath(relative), seconds);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadWrite)) {
            return {};
        }
        const QByteArray body(file.size() - 44, '\x11');
        return file.seek(44) && file.write(body) == body.size() ? path : QString();
    }

    // A stem that is a symbolic link (relative, as a library's often are) to `target`.
    QString linkTo(const QString& target, const QString& relative)
    {
        const QString path = QDir(stems.path()).filePath(relative);
        return QFile::link(QFileInfo(path).dir().relativeFilePath(target), path) ? path : QString();
    }

    // Titles and file names no Windows or Mac folder could take as they stand, two songs one
    // case-blind file system would give the same folder, and one song's two stems of one name.
    BuildPlan awkwardSet(const QString& outputDir)
    {
        BuildPlan spec;
        spec.source = u"manual"_s;
        spec.projectName = u"Sunday"_s;
        spec.outputDir = outputDir;
        spec.songs = {
            song(u"Way Maker"_s, { stem(u"Way Maker/Drums.wav"_s), stem(u"Way Maker/Bass.wav"_s) }),
            song(u"Holy: Forever?"_s, { stem(u"Holy/Drums.wav"_s) }),
            song(u"CON"_s, { linkTo(stem(u"Con/takes/Keys take 3.wav"_s), u"Con/Keys.wav"_s) }),
            song(u"Oceans"_s, { stem(u"Oceans A/Drums.wav"_s) }),
            song(u"oceans"_s, { stem(u"Oceans B/Drums.wav"_s) }),
            song(u"Gratitude."_s, { stem(u"Gratitude/Bass.wav"_s), stem(u"Gratitude/more/bass.wav"_s) }),
        };
        return spec;
    }

    QTemporaryDir stems;
    QTemporaryDir output;
};

} // namespace

TEST(StemNames, EveryNameIsOneWindowsAndMacOSCanHold)
{
    struct Case {
        QString wanted;
        QString expected;
    };
    const std::vector<Case> cases {
        { u"Bass.wav"_s, u"Bass.wav"_s },
        { u"Holy: Forever?"_s, u"Holy_ Forever_"_s },
        { u"a/b\\c|d<e>f*\"g\".wav"_s, u"a_b_c_d_e_f__g_.wav"_s },
        { u"Tab\there"_s, u"Tab_here"_s },
        { u"CON"_s, u"CON_"_s },
        { u"con.wav"_s, u"con_.wav"_s },
        { u"LPT1.aif"_s, u"LPT1_.aif"_s },
        { u"COM\u00B9"_s, u"COM\u00B9_"_s },
        { u"Console.wav"_s, u"Console.wav"_s },
        { u"Intro. "_s, u"Intro"_s },
        { u"Keys .wav"_s, u"Keys.wav"_s },
        { u"..hidden.wav"_s, u"hidden.wav"_s },
        { u" . "_s, u"Audio"_s },
        { u".wav"_s, u"wav"_s },
        { u"Cafe\u0301.wav"_s, u"Caf\u00E9.wav"_s }, // one form, as macOS and Windows compare names
        { QString(70, u'x') + u".wav"_s, QString(60, u'x') + u".wav"_s },
        // Cut between whole characters: the accent stays with its letter, the emoji whole.
        { QString(59, u'x') + u"e\u0301\u0301.wav"_s, QString(59, u'x') + u".wav"_s },
        { QString(59, u'x') + u"\U0001F600.wav"_s, QString(59, u'x') + u".wav"_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(portableFileName(c.wanted, 64, u"Audio"_s), c.expected) << c.wanted.toStdString();
    }
    EXPECT_EQ(portableFileName(u"Mr. Jones"_s, 48, u"Song"_s, false), u"Mr. Jones"_s);
}

TEST(StemNames, CollisionsAreResolvedTheSameWayEveryTime)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    // A name already in a project folder that was there before is not taken over.
    ASSERT_TRUE(QDir().mkpath(QDir(project.path()).filePath(u"Samples/Imported/Amazing Grace (2)"_s)));
    for (int round = 0; round < 2; ++round) {
        StemCollector collector(project.path());
        EXPECT_EQ(collector.reserveFolder(u"Amazing Grace"_s), u"Amazing Grace"_s);
        EXPECT_EQ(collector.reserveFolder(u"AMAZING GRACE"_s), u"AMAZING GRACE (3)"_s);
        EXPECT_EQ(collector.reserveFolder(u"Amazing Grace"_s), u"Amazing Grace (4)"_s);
        const QString folder = collector.reserveFolder(u"Song"_s);
        EXPECT_EQ(collector.reserveFile(folder, u"/lib/a/Bass.wav"_s), u"Samples/Imported/Song/Bass.wav"_s);
        EXPECT_EQ(collector.reserveFile(folder, u"/lib/b/bass.wav"_s), u"Samples/Imported/Song/bass (2).wav"_s);
        EXPECT_EQ(collector.reserveFile(folder, u"/lib/a/Bass.wav"_s), u"Samples/Imported/Song/Bass.wav"_s)
            << "one file is carried once";
        // The suffix still fits the length.
        const QString longName = collector.reserveFile(folder, u"/lib/c/"_s + QString(80, u'y') + u".wav"_s);
        const QString longTwin = collector.reserveFile(folder, u"/lib/d/"_s + QString(80, u'y') + u".wav"_s);
        EXPECT_EQ(QFileInfo(longName).fileName().size(), 64);
        EXPECT_EQ(QFileInfo(longTwin).fileName(), QString(56, u'y') + u" (2).wav"_s);
    }
}

class CarriedProject : public CarriedStems, public ::testing::WithParamInterface<bool> { };

// Built on the stems' own file system (linked) and on another (copied), moved to another folder
// with the stems' library gone, and read back: every clip finds its file through its relative path
// alone, and every folder and file name holds on Windows and macOS.
TEST_P(CarriedProject, MovedElsewhereEveryClipFindsItsSampleThroughItsRelativePathAlone)
{
    const bool otherFileSystem = GetParam();
    std::optional<QTemporaryDir> shm;
    QString outputDir = QDir(output.path()).filePath(u"Exports/This Week"_s); // made by the build
    if (otherFileSystem) {
        shm.emplace(u"/dev/shm/collect-test-XXXXXX"_s);
        struct stat a {
        }, b {};
        if (!shm->isValid() || ::stat(QFile::encodeName(shm->path()).constData(), &a) != 0
            || ::stat(QFile::encodeName(stems.path()).constData(), &b) != 0 || a.st_dev == b.st_dev) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
        outputDir = shm->path();
    }
    const BuildPlan spec = awkwardSet(outputDir);
    const Built built = run(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
    const QJsonObject carried = built.outcome.result.value(u"collected_samples"_s).toObject();
    EXPECT_EQ(carried.value(u"files"_s).toInt(), 8);
    if (otherFileSystem) {
        EXPECT_EQ(carried.value(u"copied"_s).toInt(), 8);
        EXPECT_GT(carried.value(u"bytes_copied"_s).toInteger(), 8 * 4 * 44100 * 4);
    } else {
        EXPECT_EQ(carried.value(u"hard_linked"_s).toInt() + carried.value(u"reflinked"_s).toInt(), 8);
    }
    // The copy keeps the stem's time, which the set records.
    EXPECT_EQ(QFileInfo(QDir(built.outcome.projectFolder).filePath(u"Samples/Imported/CON_/Keys.wav"_s)).lastModified(),
        QFileInfo(QDir(stems.path()).filePath(u"Con/takes/Keys take 3.wav"_s)).lastModified());

    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString moved = QDir(elsewhere.path()).filePath(u"Carried Sunday Project"_s);
    ASSERT_TRUE(QDir().rename(built.outcome.projectFolder, moved) || otherFileSystem);
    if (otherFileSystem && !QFileInfo(moved).isDir()) {
        // Across file systems a rename cannot move it: copy it over as a user would, then drop it.
        QDirIterator it(built.outcome.projectFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = QDir(moved).filePath(QDir(built.outcome.projectFolder).relativeFilePath(from));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
            ASSERT_TRUE(QFile::copy(from, to));
        }
        ASSERT_TRUE(QDir(built.outcome.projectFolder).removeRecursively());
    }
    ASSERT_TRUE(stems.remove());

    const LiveSetReading set = LiveSetReader::readFile(QDir(moved).filePath(u"Sunday.als"_s));
    QStringList found;
    int clips = 0;
    for (const LiveSetReading::Track& track : set.tracks) {
        for (const LiveSetReading::Clip& clip : track.clips) {
            ++clips;
            EXPECT_EQ(clip.relativePathType, 3) << clip.relativePath.toStdString();
            EXPECT_FALSE(QFileInfo::exists(clip.absolutePath)) << "found by the absolute path";
            const AudioFileInfo file = inspectAudioFile(QDir(moved).filePath(clip.relativePath));
            EXPECT_TRUE(file.readable) << clip.relativePath.toStdString();
            EXPECT_EQ(file.frames, clip.frames) << clip.relativePath.toStdString();
            found.append(clip.relativePath);
        }
    }
    EXPECT_EQ(clips, 8);
    found.sort();
    EXPECT_EQ(found,
        (QStringList { u"Samples/Imported/CON_/Keys.wav"_s, u"Samples/Imported/Gratitude/Bass.wav"_s,
            u"Samples/Imported/Gratitude/bass (2).wav"_s, u"Samples/Imported/Holy_ Forever_/Drums.wav"_s,
            u"Samples/Imported/Oceans/Drums.wav"_s, u"Samples/Imported/Way Maker/Bass.wav"_s,
            u"Samples/Imported/Way Maker/Drums.wav"_s, u"Samples/Imported/oceans (2)/Drums.wav"_s }));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CarriedProject, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "AcrossTwo" : "OnOne"; });

// Whatever stops the carrying (no room from the start, a disk that fills or fails in the middle of a
// file, the user's cancel), the build leaves no set and nothing of its own, keeps a project folder
// that was there before with what it held, and says why.
TEST_F(CarriedStems, AFailedCarryLeavesNoHalfProject)
{
    struct Case {
        const char* name;
        std::optional<quint64> freeBytes;
        int failCopyCall;
        int copyError;
        bool stop;
        QString code; // empty: stopped
    };
    const std::vector<Case> cases {
        { "no room", 1u << 20, -1, 0, false, u"insufficient_disk_space"_s },
        { "disk full midway", std::nullopt, 10, ENOSPC, false, u"insufficient_disk_space"_s },
        { "read error midway", std::nullopt, 10, EIO, false, u"samples_not_collected"_s },
        { "cancelled midway", std::nullopt, -1, 0, true, QString() },
    };
    for (const Case& c : cases) {
        for (const int before : { 0, 1, 2 }) {
            const bool folderWasThere = before == 1;
            const bool outputWasThere = before != 2;
            SCOPED_TRACE(std::string(c.name) + (folderWasThere ? ", project folder there before" : "")
                + (outputWasThere ? "" : ", output folder not there"));
            QTemporaryDir out;
            ASSERT_TRUE(out.isValid());
            const QString outputDir = outputWasThere ? out.path() : QDir(out.path()).filePath(u"Exports/New"_s);
            const QString projectFolder = QDir(outputDir).filePath(u"Sunday Project"_s);
            if (folderWasThere) {
                ASSERT_TRUE(QDir().mkpath(QDir(projectFolder).filePath(u"Samples"_s)));
                QFile notes(QDir(projectFolder).filePath(u"notes.txt"_s));
                ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("mine") == 4);
            }
            const QStringList contentsBefore = contents(out.path());
            ScriptedDisk disk;
            disk.freeBytes = c.freeBytes;
            disk.failCopyCall = c.failCopyCall;
            disk.copyError = c.copyError;
            const Built built = run(awkwardSet(outputDir), c.stop ? 4 : -1, disk);

            if (c.code.isEmpty()) {
                EXPECT_EQ(built.outcome.kind, BuildOutcome::Kind::stopped);
            } else {
                EXPECT_EQ(built.outcome.kind, BuildOutcome::Kind::failed);
                EXPECT_EQ(built.outcome.failure.code, c.code);
                EXPECT_FALSE(built.outcome.failure.message.isEmpty());
                EXPECT_EQ(built.outcome.failure.details.value(u"output_path"_s).toString(), outputDir);
            }
            if (c.failCopyCall >= 0) {
                EXPECT_GT(disk.copyCalls, c.failCopyCall) << "the failure came in the middle of the carrying";
                EXPECT_TRUE(built.outcome.failure.message.contains(u"Nothing was kept"_s));
            }
            if (c.freeBytes) {
                EXPECT_EQ(disk.copyCalls, 0) << "nothing was copied before the space was known";
                EXPECT_TRUE(built.outcome.failure.message.contains(u"needed"_s));
            }
            EXPECT_EQ(contents(out.path()), contentsBefore);
        }
    }
}

// A copy holds the same bytes, and a file with holes keeps its holes rather than growing on disk.
// Only the files a build watches (its guides, whose content hashes follow them through their
// links) are looked at around their link: the other stems cost no status call for it.
TEST(StemLinks, OnlyTheWatchedStemsAreLookedAtAroundTheirLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid() && QDir(dir.path()).mkdir(u"out"_s));
    const QString guide = writeWav(dir.filePath(u"Guide.wav"_s), 1);
    const QString drums = writeWav(dir.filePath(u"Drums.wav"_s), 1);
    // Hard links wherever the file system takes them: no reflink.
    struct LinkingDisk : CollectorFileSystem {
        int clone(int, int) override { return EOPNOTSUPP; }
    } disk;
    FilePlacer placer(disk);
    std::vector<std::string> told;
    placer.watchLinks({ guide }, [&](const QString& source, const struct stat& before, const struct stat& after) {
        told.push_back(source.toStdString());
        EXPECT_EQ(after.st_nlink, before.st_nlink + 1);
    });
    std::vector<QByteArray> made;
    for (const QString& source : { guide, drums }) {
        struct stat known { };
        ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &known), 0);
        const QByteArray destination = QFile::encodeName(dir.filePath(u"out/"_s + QFileInfo(source).fileName()));
        const FilePlacer::Outcome placed
            = placer.place({ source, destination, QFile::encodeName(dir.filePath(u"out"_s)), known }, made, {});
        ASSERT_EQ(placed.error, 0);
        if (placed.way != FilePlacer::Way::linked) {
            GTEST_SKIP() << "this file system takes no hard link";
        }
    }
    EXPECT_EQ(told, std::vector { guide.toStdString() });
}

TEST(StemCopy, TheCopyHoldsTheSameBytesAndKeepsItsHoles)
{
    QTemporaryDir library;
    QTemporaryDir project;
    ASSERT_TRUE(library.isValid() && project.isValid());
    const QString source = QDir(library.path()).filePath(u"Drums.wav"_s);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'h'));
        file.resize(16 << 20);
        file.seek((16 << 20) - 8192);
        file.write(QByteArray(8192, 't'));
    }
    ScriptedDisk disk; // no reflink, no hard link: a copy
    StemCollector collector(QDir(project.path()).filePath(u"P Project"_s), disk);
    const QString placed = collector.reserveFile(collector.reserveFolder(u"Song"_s), source);
    ASSERT_FALSE(collector.collect({}).has_value());
    EXPECT_EQ(collector.counts().copied, 1);
    const QString copy = QDir(project.path()).filePath(u"P Project/"_s + placed);
    QFile a(source);
    QFile b(copy);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll());
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_LT(info.st_blocks * 512, 1 << 20) << "the holes were written out";
}

// Each stem reaches a Live 11 set in a form Live 11 plays: as it is where it plays it, renamed where
// an AIFF-C file's extension is one Live does not read it under, decoded to a WAV where Live reads
// neither its format nor its channels, rate or samples; an M4A as it is, with a warning that it
// plays only on macOS. The set refers to the carried file, and its length and rate are the clip's.
TEST_F(CarriedStems, EachStemIsCarriedInAFormLivePlays)
{
    struct Case {
        const char* name;
        int format; // libsndfile's; 0 for the M4A fixture
        int rate;
        int channels;
        const char* carriedAs;
        const char* change; // in "carried_for_live"; null when it is not listed there
    };
    const Case cases[] = {
        { "Drums.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, "Drums.wav", nullptr },
        { "Bass.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, "Bass.flac", nullptr },
        { "Guitar.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, "Guitar.ogg", nullptr },
        { "Vocals.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, "Vocals.mp3", nullptr },
        { "Strings.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, "Strings.wav", nullptr },
        { "Pad.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, "Pad.wav", "decoded" },
        { "Keys.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 2, "Keys.aif", "renamed" },
        { "Room.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 6, "Room.wav", "decoded" },
        { "Air.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 384000, 2, "Air.wav", "decoded" },
        { "Synth.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, 1, "Synth.wav", "decoded" },
        { "Choir.m4a", 0, 44100, 2, "Choir.m4a", "none" },
    };
    QStringList files;
    for (const Case& test : cases) {
        const QString path = QDir(stems.path()).filePath(u"Song/"_s + QLatin1StringView(test.name));
        if (test.format == 0) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            ASSERT_TRUE(QFile::copy(cvl::test::fixturePath(u"audio/m4a-aac-44k-stereo.m4a"_s), path));
            files.append(path);
        } else {
            files.append(writeTone(path, test.format, test.rate, test.channels, 0.5));
            ASSERT_FALSE(files.back().isEmpty()) << test.name;
        }
    }
    BuildPlan spec;
    spec.source = u"manual"_s;
    spec.projectName = u"Sunday"_s;
    spec.outputDir = output.path();
    spec.target = LiveVersion::live11;
    spec.targetRelease = 11;
    spec.songs = { song(u"Way Maker"_s, files) };
    const Built built = run(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();

    const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
    std::map<QString, LiveSetReading::Clip> clips;
    for (const LiveSetReading::Track& track : set.tracks) {
        for (const LiveSetReading::Clip& clip : track.clips) {
            clips.emplace(QFileInfo(clip.relativePath).fileName(), clip);
        }
    }
    const QJsonObject carried = built.outcome.result.value(u"collected_samples"_s).toObject();
    std::map<QString, QString> changes;
    for (const QJsonValue& entry : carried.value(u"carried_for_live"_s).toArray()) {
        changes.emplace(QFileInfo(entry[u"stem_path"_s].toString()).fileName(), entry[u"change"_s].toString());
        EXPECT_FALSE(entry[u"reason"_s].toString().isEmpty());
    }
    for (const Case& test : cases) {
        const QString carriedAs = QLatin1StringView(test.carriedAs);
        const auto clip = clips.find(carriedAs);
        ASSERT_NE(clip, clips.end()) << test.name << " is not in the set as " << test.carriedAs;
        EXPECT_EQ(clip->second.relativePath, u"Samples/Imported/Way Maker/"_s + carriedAs);
        const AudioFileInfo file
            = inspectAudioFile(QDir(built.outcome.projectFolder).filePath(clip->second.relativePath));
        ASSERT_TRUE(file.readable) << test.name;
        EXPECT_EQ(file.frames, clip->second.frames) << test.name;
        EXPECT_EQ(file.sampleRate, clip->second.sampleRate) << test.name;
        EXPECT_LE(file.channels, 2) << test.name;
        EXPECT_LE(file.sampleRate, 192000) << test.name;
        const auto change = changes.find(QLatin1StringView(test.name));
        EXPECT_EQ(change == changes.end() ? QString() : change->second, QLatin1StringView(test.change)) << test.name;
    }
    EXPECT_EQ(carried.value(u"decoded"_s).toInt(), 4);
    const QJsonObject warnings
        = built.outcome.result[u"cues_summary"_s][u"generation_warnings"_s].toObject();
    const QJsonArray issues = warnings.value(u"issues"_s).toArray();
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0][u"reason"_s].toString(), u"macos_only_format"_s);
    EXPECT_TRUE(issues[0][u"stem_path"_s].toString().endsWith(u"Choir.m4a"_s));
    EXPECT_TRUE(warnings.value(u"message"_s).toString().contains(u"macOS"_s));
}

// A stem Live cannot play that cannot be decoded either (here its header and its decoded length
// disagree) is carried as it is and named in the warnings; the build goes on.
TEST_F(CarriedStems, AStemThatCannotBeDecodedGoesAsItIsWithAWarning)
{
    const QString pad = writeTone(QDir(stems.path()).filePath(u"Pad.opus"_s), SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 0.5);
    ASSERT_FALSE(pad.isEmpty());
    InspectedSong inspected;
    inspected.readable.push_back({ pad, StemRole::other, inspectAudioFile(pad) });
    inspected.readable.back().info.durationSeconds = 90;
    BuildPlan spec;
    spec.songs = { song(u"Way Maker"_s, { pad }) };
    StemCollector collector(QDir(output.path()).filePath(u"Sunday Project"_s));
    collector.reserveSongs(spec, { inspected }, { 12, 2 });
    ASSERT_FALSE(collector.collect({}).has_value());
    EXPECT_TRUE(QFileInfo::exists(QDir(output.path()).filePath(u"Sunday Project/Samples/Imported/Way Maker/Pad.opus"_s)));
    const QJsonArray issues = collector.playbackIssues();
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0][u"reason"_s].toString(), u"unplayable_stem"_s);
    EXPECT_EQ(issues[0][u"song"_s].toString(), u"Way Maker"_s);
}

// The decoder runs apart from the engine: one that crashes on a stem costs that stem alone. Crashed
// while planning, the stem goes as it is with its warning; crashed part way through the decoding,
// the WAV is whole, the rest of it silence, and the warning says so.
TEST_F(CarriedStems, ADecoderThatCrashesCostsThatStemAlone)
{
    const QString pad = writeTone(QDir(stems.path()).filePath(u"Pad.opus"_s), SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 2);
    ASSERT_FALSE(pad.isEmpty());
    const struct {
        const char* crashesWhile;
        const char* reason;
        const char* carriedAs;
    } cases[] = {
        { "plan", "unplayable_stem", "Pad.opus" },
        { "decode", "partly_decoded", "Pad.wav" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crashesWhile);
        // The engine's decoder, but for its first 5000 bytes only when it does the step that crashes.
        setLiveAudioDecoder({ u"/bin/sh"_s,
            { u"-c"_s,
                u"[ \"$2\" = %1 ] && { \"$0\" \"$@\" | head -c 5000; kill -SEGV $$; }; exec \"$0\" \"$@\""_s.arg(
                    QLatin1StringView(c.crashesWhile)),
                QStringLiteral(CORVALUNE_ENGINE_PROGRAM) } });
        QTemporaryDir project;
        InspectedSong inspected;
        inspected.readable.push_back({ pad, StemRole::other, inspectAudioFile(pad) });
        BuildPlan spec;
        spec.songs = { song(u"Way Maker"_s, { pad }) };
        StemCollector collector(QDir(project.path()).filePath(u"Sunday Project"_s));
        collector.reserveSongs(spec, { inspected }, { 12, 2 });
        ASSERT_FALSE(collector.collect({}).has_value());
        const QString carried
            = QDir(project.path()).filePath(u"Sunday Project/Samples/Imported/Way Maker/"_s + QLatin1StringView(c.carriedAs));
        ASSERT_TRUE(QFileInfo::exists(carried));
        const QJsonArray issues = collector.playbackIssues();
        ASSERT_EQ(issues.size(), 1);
        EXPECT_EQ(issues[0][u"reason"_s].toString(), QLatin1StringView(c.reason));
        EXPECT_TRUE(issues[0][u"message"_s].toString().contains(u"crashed"_s)) << issues[0][u"message"_s].toString().toStdString();
        if (QLatin1StringView(c.carriedAs) == u"Pad.wav"_s) {
            const AudioFileInfo wav = inspectAudioFile(carried);
            ASSERT_TRUE(wav.readable) << wav.problem.toStdString();
            EXPECT_NEAR(wav.durationSeconds, 2, 0.01);
        }
    }
    cvl::test::decodeWithTheEngine();
}

LiveSetElement valueElement(const char* name, const QString& value)
{
    return LiveSetElement { QString::fromLatin1(name), { { u"Value"_s, value } }, {}, {} };
}

// A sample reference as Live writes one, marked as Windows' path (Type 1).
LiveSetElement fileRefElement(const QString& type, const QString& relative, const QString& path)
{
    return LiveSetElement { u"FileRef"_s, {},
        { valueElement("RelativePathType", type), valueElement("RelativePath", relative), valueElement("Path", path),
            valueElement("Type", u"1"_s) },
        {} };
}

// A template's own samples go along: those in its project (type 3) and those it reached with "../"
// (type 1), referred to in the new project with type 3. Pack content, a missing file and the record
// of where an imported sample came from are not carried.
TEST(TemplateSamples, ATemplatesOwnSamplesAreCarriedLikeTheStems)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir top(root.path());
    const QString kick = writeWav(top.filePath(u"My Template Project/Samples/Imported/Kick.wav"_s), 1);
    const QString pad = writeWav(top.filePath(u"Shared/Pad.wav"_s), 1);
    ASSERT_FALSE(kick.isEmpty() || pad.isEmpty());
    const auto fileRef = fileRefElement;
    LiveSetElement set { u"Ableton"_s, {},
        { fileRef(u"3"_s, u"Samples/Imported/Kick.wav"_s, u"C:/Old/My Template Project/Samples/Imported/Kick.wav"_s),
            fileRef(u"1"_s, u"../Shared/Pad.wav"_s, u"C:/Old/Shared/Pad.wav"_s),
            fileRef(u"3"_s, u"Samples/Gone.wav"_s, u"C:/Old/My Template Project/Samples/Gone.wav"_s),
            fileRef(u"5"_s, u"Racks/Kit.adg"_s, u""_s),
            LiveSetElement { u"OriginalFileRef"_s, {}, { fileRef(u"1"_s, u"../Shared/Pad.wav"_s, u"C:/x"_s) }, {} } },
        {} };
    const LiveSetElement untouched = set;
    const QString project = top.filePath(u"Out/Sunday Project"_s);
    StemCollector collector(project);
    collector.carryTemplateSamples(set, top.filePath(u"My Template Project"_s), u"My Template.als"_s);

    const auto refAt = [&](size_t i) -> const LiveSetElement& { return set.children[i]; };
    EXPECT_EQ(refAt(0).value(u"RelativePathType"_s), u"3"_s);
    EXPECT_EQ(refAt(0).value(u"RelativePath"_s), u"Samples/Imported/My Template/Kick.wav"_s);
    EXPECT_EQ(refAt(0).value(u"Path"_s), project + u"/Samples/Imported/My Template/Kick.wav"_s);
    EXPECT_EQ(refAt(1).value(u"RelativePathType"_s), u"3"_s);
    EXPECT_EQ(refAt(1).value(u"RelativePath"_s), u"Samples/Imported/My Template/Pad.wav"_s);
    EXPECT_EQ(refAt(2).value(u"RelativePathType"_s), u"1"_s);
    EXPECT_EQ(refAt(2).value(u"RelativePath"_s), u"../../My Template Project/Samples/Gone.wav"_s);
    EXPECT_EQ(collector.missingTemplateSamples(), QStringList { u"Samples/Gone.wav"_s });
    EXPECT_EQ(writeLiveSetElementTree(LiveSetElement { u"x"_s, {}, { refAt(3), refAt(4) }, {} }),
        writeLiveSetElementTree(LiveSetElement { u"x"_s, {}, { untouched.children[3], untouched.children[4] }, {} }));

    ASSERT_FALSE(collector.collect({}).has_value());
    EXPECT_TRUE(QFileInfo(refAt(0).value(u"Path"_s)).isFile());
    EXPECT_TRUE(QFileInfo(refAt(1).value(u"Path"_s)).isFile());
}

// A sample is carried wherever the template refers to it: deep in a rack's sampler, in a session
// clip slot, the same file from two places carried once; the record of where an imported sample came
// from stays as it is wherever it lies.
TEST(TemplateSamples, ASampleDeepInARackOrAClipSlotIsCarriedToo)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir top(root.path());
    const QString snare = writeWav(top.filePath(u"Kit Project/Samples/Imported/Snare.wav"_s), 1);
    const QString loop = writeWav(top.filePath(u"Kit Project/Samples/Recorded/Loop.wav"_s), 1);
    ASSERT_FALSE(snare.isEmpty() || loop.isEmpty());
    const auto fileRef = [](const QString& relative) {
        return fileRefElement(u"3"_s, relative, u"C:/Old/Kit Project/"_s + relative);
    };
    // `inner` wrapped in elements named by `path`, outermost first.
    const auto nested = [](const char* path, LiveSetElement inner) {
        const QStringList names = QString::fromLatin1(path).split(u'/');
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            inner = LiveSetElement { *name, {}, { std::move(inner) }, {} };
        }
        return inner;
    };
    const char* rack = "LiveSet/Tracks/MidiTrack/DeviceChain/DeviceChain/Devices/InstrumentGroupDevice/Branches/"
                       "InstrumentBranch/DeviceChain/MidiToAudioDeviceChain/Devices/MultiSampler/Player/"
                       "MultiSampleMap/SampleParts/MultiSamplePart/SampleRef";
    const char* slot = "LiveSet/Tracks/AudioTrack/DeviceChain/MainSequencer/ClipSlotList/ClipSlot/ClipSlot/Value/"
                       "AudioClip";
    LiveSetElement set { u"Ableton"_s, {},
        { nested(rack, fileRef(u"Samples/Imported/Snare.wav"_s)),
            nested(slot,
                LiveSetElement { u"SampleRef"_s, {},
                    { fileRef(u"Samples/Recorded/Loop.wav"_s),
                        LiveSetElement { u"SourceContext"_s, {},
                            { nested("SourceContext/OriginalFileRef", fileRef(u"Samples/Recorded/Loop.wav"_s)) },
                            {} } },
                    {} }),
            nested("LiveSet/Tracks/AudioTrack/DeviceChain/Devices/OriginalSimpler/Player/MultiSampleMap/SampleParts/"
                   "MultiSamplePart/SampleRef",
                fileRef(u"Samples/Imported/Snare.wav"_s)) },
        {} };
    const QString project = top.filePath(u"Out/Sunday Project"_s);
    StemCollector collector(project);
    collector.carryTemplateSamples(set, top.filePath(u"Kit Project"_s), u"Kit.als"_s);

    std::vector<const LiveSetElement*> refs;
    set.visit([&](const LiveSetElement& node) {
        if (node.name == u"FileRef"_s) {
            refs.push_back(&node);
        }
    });
    ASSERT_EQ(refs.size(), 4u);
    const QStringList carried { u"Samples/Imported/Kit/Snare.wav"_s, u"Samples/Imported/Kit/Loop.wav"_s, QString(),
        u"Samples/Imported/Kit/Snare.wav"_s };
    for (size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(i);
        if (carried[qsizetype(i)].isEmpty()) { // under OriginalFileRef: untouched
            EXPECT_EQ(refs[i]->value(u"RelativePath"_s), u"Samples/Recorded/Loop.wav"_s);
            EXPECT_EQ(refs[i]->value(u"Type"_s), u"1"_s);
            continue;
        }
        EXPECT_EQ(refs[i]->value(u"RelativePathType"_s), u"3"_s);
        EXPECT_EQ(refs[i]->value(u"RelativePath"_s), carried[qsizetype(i)]);
        EXPECT_EQ(refs[i]->value(u"Path"_s), project + u'/' + carried[qsizetype(i)]);
    }
    EXPECT_TRUE(collector.missingTemplateSamples().isEmpty());
    ASSERT_FALSE(collector.collect({}).has_value());
    EXPECT_EQ(collector.counts().files, 2);
    EXPECT_TRUE(QFileInfo(project + u"/Samples/Imported/Kit/Snare.wav"_s).isFile());
    EXPECT_TRUE(QFileInfo(project + u"/Samples/Imported/Kit/Loop.wav"_s).isFile());
}

// A set that cannot be written after all (here another set appears at its path while the stems
// are carried) takes the carried stems with it.
TEST_F(CarriedStems, ASetThatCannotBeWrittenTakesTheCarriedStemsWithIt)
{
    const BuildPlan spec = awkwardSet(output.path());
    const QString setPath = QDir(output.path()).filePath(u"Sunday Project/Sunday.als"_s);
    BuildReporter reporter;
    reporter.progress = [&](const QString&, const QJsonObject& data) {
        if (data.value(u"stems_carried"_s).toInt() == 8) {
            QFile other(setPath);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly) && other.write("theirs") == 6);
        }
    };
    const BuildOutcome outcome = buildProject(spec, reporter);
    EXPECT_EQ(outcome.kind, BuildOutcome::Kind::failed);
    EXPECT_EQ(outcome.failure.code, u"project_exists"_s);
    EXPECT_EQ(contents(output.path()), (QStringList { u"Sunday Project"_s, u"Sunday Project/Sunday.als"_s }));
}

// Carrying reports its progress as the building stage of the app's progress card, file by file up
// to the last, before the set is written.
TEST_F(CarriedStems, CarryingReportsItsProgress)
{
    ScriptedDisk disk; // copies, in steps
    const Built built = run(awkwardSet(output.path()), -1, disk);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
    std::vector<int> carried;
    qint64 lastBytes = -1;
    qint64 total = -2;
    bool writingSeen = false;
    for (const auto& [label, data] : built.progress) {
        GenerationJob::Progress progress;
        progress.label = label;
        progress.lastEventType = u"job.progress"_s;
        if (progress.stage() == GenerationJob::Progress::Stage::writing) {
            writingSeen = true;
        }
        if (!data.contains(u"stems_carried"_s)) {
            continue;
        }
        EXPECT_FALSE(writingSeen) << "carried before the set is written";
        EXPECT_EQ(progress.stage(), GenerationJob::Progress::Stage::building) << label.toStdString();
        EXPECT_EQ(data.value(u"stems_total"_s).toInt(), 8);
        EXPECT_GE(data.value(u"bytes_carried"_s).toInteger(), lastBytes);
        lastBytes = data.value(u"bytes_carried"_s).toInteger();
        total = data.value(u"bytes_total"_s).toInteger();
        carried.push_back(data.value(u"stems_carried"_s).toInt());
    }
    EXPECT_TRUE(writingSeen);
    EXPECT_EQ(carried, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(lastBytes, total);
}

// The engine killed while it carries leaves carried files, a copy cut short and no set. Building
// the project again keeps what was carried whole, removes the copy cut short and what the set no
// longer wants, leaves what the user put there or changed since, and names nothing " (2)" for want
// of its own old names: the project is the one a build into an empty folder makes.
TEST_F(CarriedStems, ARebuildTakesBackWhatACarryCutOffLeft)
{
    struct Killed { };
    ScriptedDisk disk; // copies: what a kill can cut short
    BuildPlan spec = awkwardSet(output.path());
    BuildReporter killer;
    killer.progress = [](const QString&, const QJsonObject& data) {
        if (data.value(u"stems_carried"_s).toInt() == 5) {
            throw Killed {};
        }
    };
    EXPECT_THROW(buildProject(spec, killer, 0, disk), Killed);
    QDir project(QDir(output.path()).filePath(u"Sunday Project"_s));
    ASSERT_FALSE(project.exists(u"Sunday.als"_s));
    ASSERT_TRUE(project.exists(u"Samples/Imported/Holy_ Forever_/Drums.wav"_s));
    // A copy cut short, as a kill in the middle of a file leaves it: in the job's staging folder, half
    // there.
    const QStringList staging = project.entryList({ QLatin1String(StemCollector::stagingPrefix) + u'*' },
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(staging.size(), 1);
    const QString partial = staging.front() + u"/7.carrying"_s;
    ASSERT_TRUE(project.rename(u"Samples/Imported/Way Maker/Drums.wav"_s, partial));
    QFile cut(project.filePath(partial));
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    // A file of the user's own, and a carried one the user changed since.
    QFile mine(project.filePath(u"Samples/Imported/Way Maker/my notes.txt"_s));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
    mine.close();
    QFile edited(project.filePath(u"Samples/Imported/CON_/Keys.wav"_s));
    ASSERT_TRUE(edited.open(QIODevice::Append) && edited.write("edit") == 4);
    edited.close();
    const qint64 editedSize = edited.size();

    // Built again without one of the songs.
    spec.songs.erase(spec.songs.begin() + 1);
    const Built again = run(spec, -1, disk);
    ASSERT_EQ(again.outcome.kind, BuildOutcome::Kind::completed) << again.outcome.failure.message.toStdString();
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    BuildPlan freshSpec = spec;
    freshSpec.outputDir = fresh.path();
    ASSERT_EQ(run(freshSpec, -1, disk).outcome.kind, BuildOutcome::Kind::completed);
    QStringList expected = contents(fresh.path());
    expected.append(u"Sunday Project/Samples/Imported/Way Maker/my notes.txt"_s);
    expected.append(u"Sunday Project/Samples/Imported/CON_/Keys (2).wav"_s);
    expected.sort();
    EXPECT_EQ(contents(output.path()), expected);
    EXPECT_EQ(QFileInfo(edited.fileName()).size(), editedSize) << "the user's change stays";

    const QJsonObject carried = again.outcome.result.value(u"collected_samples"_s).toObject();
    EXPECT_EQ(carried.value(u"files"_s).toInt(), 7);
    EXPECT_EQ(carried.value(u"reused"_s).toInt(), 2) << "Way Maker's bass, Oceans' drums";
    EXPECT_EQ(carried.value(u"copied"_s).toInt(), 5);
    const LiveSetReading set = LiveSetReader::readFile(again.outcome.setPath);
    for (const LiveSetReading::Track& track : set.tracks) {
        for (const LiveSetReading::Clip& clip : track.clips) {
            SCOPED_TRACE(clip.relativePath.toStdString());
            const QFileInfo file(project.filePath(clip.relativePath));
            ASSERT_TRUE(file.isFile());
            EXPECT_EQ(file.size(), clip.frames * 4 + 44) << "carried whole";
        }
    }
}

// The note of a carry lies in the user's folder and is the folder's to say anything in: the
// rebuild touches only plain files it lists under Samples/Imported, never a path that leads
// elsewhere, and a note it cannot read is no note.
TEST_F(CarriedStems, ANoteOfACarryReachesNothingElse)
{
    const QDir outside(output.path());
    const QDir project(outside.filePath(u"Sunday Project"_s));
    ASSERT_TRUE(project.mkpath(u"Samples/Imported/Way Maker"_s));
    ASSERT_TRUE(outside.mkpath(u"Elsewhere"_s));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(outside.filePath(u"Elsewhere/Drums.wav"_s), "theirs"));
    ASSERT_TRUE(write(project.filePath(u"notes.txt"_s), "mine"));
    ASSERT_TRUE(QFile::link(outside.filePath(u"Elsewhere"_s), project.filePath(u"Samples/Imported/Linked"_s)));
    ASSERT_TRUE(QFile::link(outside.filePath(u"Elsewhere/Drums.wav"_s),
        project.filePath(u"Samples/Imported/Way Maker/Drums.wav"_s)));
    const QStringList listed { u"../Elsewhere/Drums.wav"_s, u"Samples/Imported/../../Elsewhere/Drums.wav"_s,
        u"notes.txt"_s, u"Samples/Imported/Linked/Drums.wav"_s, u"Samples/Imported/Way Maker/Drums.wav"_s,
        outside.filePath(u"Elsewhere/Drums.wav"_s) };
    QByteArray listing = "{\"files\": [";
    for (const QString& path : listed) {
        listing += "{\"path\": \"" + path.toUtf8() + "\", \"source\": \"\"},";
    }
    listing += "{}], \"folders\": [\"..\", \"../Elsewhere\", \"Samples/Imported/Linked\"]}";
    // The record of a build cut off, which the next build into the folder takes back.
    const QString deadJob = u"job-dead"_s;
    const QString record
        = QLatin1String(StemCollector::stagingPrefix) + deadJob + u'/' + QLatin1String(StemCollector::recordName);
    ASSERT_TRUE(project.mkpath(QFileInfo(project.filePath(record)).path()));
    for (const QByteArray& note : { listing, QByteArray("{\"files\": [\"not json") }) {
        SCOPED_TRACE(note.toStdString());
        ASSERT_TRUE(project.mkpath(QFileInfo(project.filePath(record)).path()));
        ASSERT_TRUE(write(project.filePath(QLatin1String(ProjectClaim::fileName)), deadJob.toUtf8()));
        ASSERT_TRUE(write(project.filePath(record), note));
        const QStringList before = contents(output.path());
        const Built built = run(awkwardSet(output.path()));
        ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
        const QStringList after = contents(output.path());
        for (const QString& path : before) {
            if (!path.contains(QLatin1String(StemCollector::stagingPrefix))) {
                EXPECT_TRUE(after.contains(path)) << path.toStdString();
            }
        }
        QFile theirs(outside.filePath(u"Elsewhere/Drums.wav"_s));
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        EXPECT_EQ(theirs.readAll(), "theirs");
        // The next round builds again beside what this one made.
        QFile::remove(built.outcome.setPath);
    }
}

// Two builds into one project folder: the one that claimed it first builds, the other fails at once
// with "project_busy" and touches nothing of the first's, which completes with every clip's file.
TEST_F(CarriedStems, OneBuildOwnsAProjectFolder)
{
    ScriptedDisk disk; // copies, in steps: the second build arrives in the middle of the carry
    const BuildPlan spec = awkwardSet(output.path());
    std::optional<BuildOutcome> second;
    QStringList whileFirstCarried;
    BuildReporter first;
    first.jobID = u"job-1"_s;
    first.progress = [&](const QString&, const QJsonObject& data) {
        if (!second && data.value(u"stems_carried"_s).toInt() == 4) {
            whileFirstCarried = contents(output.path());
            BuildReporter other;
            other.jobID = u"job-2"_s;
            second = buildProject(spec, other, 0, disk);
            EXPECT_EQ(contents(output.path()), whileFirstCarried) << "the second build touched nothing";
        }
    };
    const BuildOutcome won = buildProject(spec, first, 0, disk);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, BuildOutcome::Kind::failed);
    EXPECT_EQ(second->failure.code, u"project_busy"_s);
    EXPECT_FALSE(second->failure.message.isEmpty());
    ASSERT_EQ(won.kind, BuildOutcome::Kind::completed) << won.failure.message.toStdString();
    const LiveSetReading set = LiveSetReader::readFile(won.setPath);
    int clips = 0;
    for (const LiveSetReading::Track& track : set.tracks) {
        for (const LiveSetReading::Clip& clip : track.clips) {
            EXPECT_TRUE(QFileInfo(QDir(won.projectFolder).filePath(clip.relativePath)).isFile())
                << clip.relativePath.toStdString();
            ++clips;
        }
    }
    EXPECT_EQ(clips, 8);
}

// A job that goes on after the engine was lost between putting its set in place and saying so
// finds the set its claim names and completes with it; any other build into the folder is told the
// project exists, and the set stays as it is.
TEST_F(CarriedStems, AResumedJobRecognisesItsOwnSet)
{
    const BuildPlan spec = awkwardSet(output.path());
    BuildReporter writer;
    writer.jobID = u"job-4-20261217T050000000Z"_s;
    const BuildOutcome written = buildProject(spec, writer);
    ASSERT_EQ(written.kind, BuildOutcome::Kind::completed);
    const QStringList after = contents(output.path());
    struct Case {
        const char* name;
        QString jobID;
        bool resumed;
        bool own;
    };
    for (const Case& c : { Case { "the job itself, resumed", writer.jobID, true, true },
             Case { "another job, resumed", u"job-5-20261217T050000000Z"_s, true, false },
             Case { "the same name, not resumed", writer.jobID, false, false } }) {
        SCOPED_TRACE(c.name);
        BuildReporter again;
        again.jobID = c.jobID;
        again.resumed = c.resumed;
        const BuildOutcome outcome = buildProject(spec, again);
        if (c.own) {
            ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed) << outcome.failure.message.toStdString();
            EXPECT_EQ(outcome.setPath, written.setPath);
            EXPECT_EQ(outcome.result.value(u"collected_samples"_s).toObject().value(u"files"_s).toInt(), 8);
        } else {
            EXPECT_EQ(outcome.kind, BuildOutcome::Kind::failed);
            EXPECT_EQ(outcome.failure.code, u"project_exists"_s);
        }
        EXPECT_EQ(contents(output.path()), after);
    }
}

// A job the engine was lost in twice is settled by its claim on the project folder: when another
// job holds that claim (building now, cut off itself, or finished with its own set), the folder is
// that job's, and the lost one fails without taking or removing anything of it, the claim's file
// as it was, so that the other job can still settle or take back its own work.
TEST_F(CarriedStems, ALostJobLeavesAnotherJobsFolderAsItIs)
{
    const auto claimText = [](const QString& projectFolder) {
        QFile file(QDir(projectFolder).filePath(QLatin1String(ProjectClaim::fileName)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    const auto settleLost = [](const BuildPlan& spec) {
        BuildReporter lost;
        lost.jobID = u"job-3-20261217T050000000Z"_s;
        lost.resumed = true;
        return settleLostBuild(spec, lost);
    };
    const auto expectLeftAlone = [](const BuildOutcome& settled) {
        EXPECT_EQ(settled.kind, BuildOutcome::Kind::failed);
        EXPECT_EQ(settled.failure.code, u"generation_failed"_s);
        EXPECT_TRUE(settled.failure.message.contains(u"Nothing of it"_s)) << settled.failure.message.toStdString();
    };
    struct Killed { };
    enum class Other { building, cutOff, finished };
    for (const Other other : { Other::building, Other::cutOff, Other::finished }) {
        SCOPED_TRACE(other == Other::building ? "building" : other == Other::cutOff ? "cut off" : "finished");
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const BuildPlan spec = awkwardSet(out.path());
        const QString projectFolder = QDir(out.path()).filePath(u"Sunday Project"_s);
        ScriptedDisk disk; // copies, in steps: the lost job is settled in the middle of the carry
        BuildReporter theirs;
        theirs.jobID = u"job-2-20261217T040000000Z"_s;
        std::optional<BuildOutcome> settledMeanwhile;
        theirs.progress = [&](const QString&, const QJsonObject& data) {
            if (data.value(u"stems_carried"_s).toInt() != 4 || settledMeanwhile) {
                return;
            }
            if (other == Other::cutOff) {
                throw Killed {};
            }
            const QStringList before = contents(out.path());
            const QByteArray claim = claimText(projectFolder);
            settledMeanwhile = settleLost(spec);
            EXPECT_EQ(contents(out.path()), before);
            EXPECT_EQ(claimText(projectFolder), claim);
        };
        if (other == Other::cutOff) {
            EXPECT_THROW(buildProject(spec, theirs, 0, disk), Killed);
        } else {
            const BuildOutcome built = buildProject(spec, theirs, 0, disk);
            ASSERT_EQ(built.kind, BuildOutcome::Kind::completed) << built.failure.message.toStdString();
            ASSERT_TRUE(settledMeanwhile);
            expectLeftAlone(*settledMeanwhile);
        }
        if (other == Other::building) {
            continue;
        }
        const QStringList before = contents(out.path());
        const QByteArray claim = claimText(projectFolder);
        ASSERT_TRUE(claim.startsWith(theirs.jobID.toUtf8() + '\n'));
        expectLeftAlone(settleLost(spec));
        EXPECT_EQ(contents(out.path()), before);
        EXPECT_EQ(claimText(projectFolder), claim) << "the claim names the other job as it did, \"made\" too";
        if (other == Other::cutOff) {
            // The job cut off, settled in turn, still takes back everything it made, the folder too.
            BuildReporter settling;
            settling.jobID = theirs.jobID;
            settling.resumed = true;
            EXPECT_EQ(settleLostBuild(spec, settling).kind, BuildOutcome::Kind::failed);
            EXPECT_EQ(contents(out.path()), QStringList());
        }
    }
}

// The set's rename into place is the commit point: a job cancelled up to it leaves nothing it made,
// the output folder as it was; past it the set stays.
TEST_F(CarriedStems, ACancelBeforeTheCommitPointUndoesEverything)
{
    for (const bool cancelled : { true, false }) {
        SCOPED_TRACE(cancelled ? "cancelled at the commit point" : "committed");
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QStringList before = contents(out.path());
        BuildReporter reporter;
        bool asked = false;
        reporter.commit = [&] {
            asked = true;
            EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath(u"Sunday Project/Sunday.als"_s)));
            return !cancelled;
        };
        const BuildOutcome outcome = buildProject(awkwardSet(out.path()), reporter);
        EXPECT_TRUE(asked);
        if (cancelled) {
            EXPECT_EQ(outcome.kind, BuildOutcome::Kind::stopped);
            EXPECT_EQ(contents(out.path()), before);
        } else {
            EXPECT_EQ(outcome.kind, BuildOutcome::Kind::completed);
            EXPECT_TRUE(QFileInfo(outcome.setPath).isFile());
        }
    }
}
