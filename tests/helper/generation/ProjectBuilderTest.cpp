// One generation's project built from stem files on disk and read back by the engine's own Live set
// reader: the songs one after another with their stems, tempos, meters and locators, and a result
// that says exactly what went into the set.

#include "helper/common/GuideListening.h"
#include "helper/common/StemFixtures.h"
#include "helper/guide/GuideCorpus.h"
#include "helper/guide/GuideAnalysis.h"
#include "helper/guide/GuideContentHash.h"
#include "helper/generation/SectionNames.h"

#include "helper/generation/ProjectBuilder.h"
#include "helper/generation/ProjectName.h"
#include "helper/liveset/LiveSetRelease.h"
#include "helper/liveset/LiveSetElement.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include "protocol/GenerationJob.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <future>
#include <ostream>
#include <set>
#include <tuple>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeCorrupt;
using cvl::test::writeWav;

namespace {

struct Built {
    BuildOutcome outcome;
    std::vector<QString> progressLabels;
    std::vector<std::pair<QString, QJsonObject>> logs;
};

Built build(const BuildPlan& spec, std::function<bool()> stop = {})
{
    Built built;
    BuildReporter reporter;
    reporter.shouldStop = std::move(stop);
    reporter.progress = [&built](const QString& label, const QJsonObject&) { built.progressLabels.push_back(label); };
    reporter.log = [&built](const QString& message, const QJsonObject& data) { built.logs.emplace_back(message, data); };
    built.outcome = buildProject(spec, reporter);
    return built;
}

SongSpec song(QString title, double bpm, QString meter, QStringList stems, QStringList sections = {})
{
    SongSpec out;
    out.title = std::move(title);
    out.bpm = bpm;
    out.timeSignature = std::move(meter);
    out.stemFiles = std::move(stems);
    out.sections = std::move(sections);
    return out;
}

const LiveSetReading::Track* track(const LiveSetReading& set, const QString& name)
{
    const auto found = std::find_if(
        set.tracks.begin(), set.tracks.end(), [&](const LiveSetReading::Track& t) { return t.name == name; });
    return found == set.tracks.end() ? nullptr : &*found;
}

class ProjectBuilderSet : public ::testing::TestWithParam<LiveVersion> {
protected:
    void SetUp() override { ASSERT_TRUE(stems.isValid() && output.isValid()); }

    QString stem(const QString& relative, double seconds, int rate = 44100, int channels = 2)
    {
        return writeWav(QDir(stems.path()).filePath(relative), seconds, rate, channels);
    }

    // Three songs with stems at different tempos, meters and sample rates, one song without stems and
    // one stem that is no audio at all.
    BuildPlan sundaySet()
    {
        BuildPlan spec;
        spec.source = u"manual"_s;
        spec.projectName = u"Sunday Set"_s;
        spec.outputDir = output.path();
        spec.target = GetParam();
        spec.songs = {
            song(u"Way Maker"_s, 68, u"4/4"_s,
                { stem(u"Way Maker/Click.wav"_s, 180, 48000, 1), stem(u"Way Maker/Drums.wav"_s, 200),
                    stem(u"Way Maker/Bass.wav"_s, 200), writeCorrupt(QDir(stems.path()).filePath(u"Way Maker/Keys.wav"_s)) },
                { u"Intro"_s, u"Verse"_s, u"Chorus"_s }),
            song(u"Oceans"_s, 132, u"6/8"_s,
                { stem(u"Oceans/Click.wav"_s, 240, 96000, 1), stem(u"Oceans/Drums.wav"_s, 240, 96000),
                    stem(u"Oceans/Lead Vox.wav"_s, 230, 96000) }),
            song(u"Cornerstone"_s, 72, u"4/4"_s, {}),
            song(u"Gratitude"_s, 96.5, u"3/4"_s,
                { stem(u"Gratitude/Drums.wav"_s, 150, 48000), stem(u"Gratitude/Bass.wav"_s, 150, 48000),
                    stem(u"Gratitude/AcGtr.wav"_s, 149, 48000) }),
        };
        return spec;
    }

    QTemporaryDir stems;
    QTemporaryDir output;
};

TEST_P(ProjectBuilderSet, SongsFollowOneAnotherWithTheirStemsTemposMetersAndLocators)
{
    const BuildPlan spec = sundaySet();
    const Built built = build(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
    const QString project = QDir(output.path()).filePath(u"Sunday Set Project"_s);
    EXPECT_EQ(built.outcome.setPath, QDir(project).filePath(u"Sunday Set.als"_s));

    const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
    EXPECT_EQ(set.creator, liveSetRelease(GetParam()).header.creator);
    EXPECT_EQ(set.minorVersion, liveSetRelease(GetParam()).header.minorVersion);

    // One track per role some song has, in the set's role order; the unreadable keys stem makes none.
    std::vector<QString> names;
    for (const auto& t : set.tracks) {
        names.push_back(t.name);
    }
    EXPECT_EQ(names,
        (std::vector<QString> { u"Click"_s, u"Drums"_s, u"Bass"_s, u"Acoustic Guitar"_s, u"Lead Vocal"_s }));

    // Way Maker: 200 s at 68 BPM = 226.67 beats = 57 bars of 4/4, then two bars: Oceans starts at 236.
    // Oceans: 240 s at 132 BPM = 528 beats = 176 bars of 6/8 (3 beats), then two: Cornerstone at 770.
    // Cornerstone has no stems and no length: 8 bars of 4/4, then two: Gratitude at 810.
    const std::vector<LiveSetTempoChange> tempos { { 0, 68 }, { 236, 132 }, { 770, 72 }, { 810, 96.5 } };
    ASSERT_EQ(set.tempoChanges.size(), tempos.size());
    for (size_t i = 0; i < tempos.size(); ++i) {
        EXPECT_DOUBLE_EQ(set.tempoChanges[i].beat, tempos[i].beat) << i;
        EXPECT_DOUBLE_EQ(set.tempoChanges[i].bpm, tempos[i].bpm) << i;
    }
    const std::vector<std::array<double, 3>> meters { { 0, 4, 4 }, { 236, 6, 8 }, { 770, 4, 4 }, { 810, 3, 4 } };
    ASSERT_EQ(set.meterChanges.size(), meters.size());
    for (size_t i = 0; i < meters.size(); ++i) {
        EXPECT_DOUBLE_EQ(set.meterChanges[i].beat, meters[i][0]) << i;
        EXPECT_EQ(set.meterChanges[i].numerator, meters[i][1]) << i;
        EXPECT_EQ(set.meterChanges[i].denominator, meters[i][2]) << i;
    }

    // Each stem one unwarped clip at its song's start, as long as the file at the song's tempo, its
    // file carried into the project and found there by its absolute path and by its path from the
    // project folder.
    const LiveSetReading::Track* drums = track(set, u"Drums"_s);
    ASSERT_NE(drums, nullptr);
    ASSERT_EQ(drums->clips.size(), 3u);
    const std::vector<std::array<double, 2>> drumClips { { 0, 200 * 68 / 60.0 }, { 236, 236 + 240 * 132 / 60.0 },
        { 810, 810 + 150 * 96.5 / 60.0 } };
    for (size_t i = 0; i < drumClips.size(); ++i) {
        EXPECT_NEAR(drums->clips[i].startBeat, drumClips[i][0], 1e-9) << i;
        EXPECT_NEAR(drums->clips[i].endBeat, drumClips[i][1], 1e-6) << i;
        EXPECT_FALSE(drums->clips[i].warped) << i;
    }
    const QString oceansDrums = QDir(stems.path()).filePath(u"Oceans/Drums.wav"_s);
    // (A Live 10 file reference keeps its path as hex `Data`, which LiveSetLive10 reads back.)
    if (GetParam() != LiveVersion::live10) {
        EXPECT_EQ(drums->clips[1].relativePath, u"Samples/Imported/Oceans/Drums.wav"_s);
        EXPECT_EQ(drums->clips[1].relativePathType, 3);
        EXPECT_EQ(drums->clips[1].absolutePath, QDir(project).filePath(drums->clips[1].relativePath));
    }
    EXPECT_EQ(QFileInfo(QDir(project).filePath(u"Samples/Imported/Oceans/Drums.wav"_s)).size(),
        QFileInfo(oceansDrums).size());
    EXPECT_EQ(track(set, u"Click"_s)->clips.size(), 2u);
    EXPECT_NEAR(track(set, u"Click"_s)->clips[0].endBeat, 180 * 68 / 60.0, 1e-6);
    EXPECT_EQ(track(set, u"Lead Vocal"_s)->clips.size(), 1u);

    // A locator at each song's start, and the sections a song knows spread over its bars; the first
    // starts with the song and shares its locator.
    std::vector<std::pair<double, QString>> locators;
    for (const LiveSetLocator& locator : set.locators) {
        locators.emplace_back(locator.beat, locator.name);
    }
    EXPECT_EQ(locators,
        (std::vector<std::pair<double, QString>> { { 0, u"Way Maker – Intro"_s }, { 76, u"Verse"_s }, { 152, u"Chorus"_s },
            { 236, u"Oceans"_s }, { 770, u"Cornerstone"_s }, { 810, u"Gratitude"_s } }));

    // The result says what went in: three songs with clips, five tracks, one stem left out by name,
    // the song without stems named, the version written.
    const QJsonObject result = built.outcome.result;
    const QJsonObject cues = result.value(u"cues_summary"_s).toObject();
    EXPECT_EQ(cues.value(u"stems_summary"_s).toObject().value(u"songs_matched"_s).toInt(), 3);
    EXPECT_EQ(cues.value(u"stems_summary"_s).toObject().value(u"songs_total"_s).toInt(), 4);
    EXPECT_EQ(cues.value(u"tracks_wired"_s).toInt(), 5);
    EXPECT_EQ(cues.value(u"dropped_stems"_s).toInt(), 1);
    const QJsonObject warnings = cues.value(u"generation_warnings"_s).toObject();
    EXPECT_EQ(warnings.value(u"warning_count"_s).toInt(), 2);
    EXPECT_EQ(warnings.value(u"songs_without_stems"_s).toArray(), QJsonArray { u"Cornerstone"_s });
    EXPECT_TRUE(warnings.value(u"message"_s).toString().contains(u"Keys.wav (Way Maker)"_s));
    EXPECT_EQ(result.value(u"target_ableton_version"_s).toString(), liveVersionName(GetParam()));
    EXPECT_EQ(result.value(u"output_als"_s).toString(), built.outcome.setPath);

    // The stem left out is named in the activity log too, as a problem.
    const auto keys = std::find_if(built.logs.begin(), built.logs.end(),
        [](const auto& log) { return log.first.contains(u"Keys.wav"_s); });
    ASSERT_NE(keys, built.logs.end());
    EXPECT_EQ(keys->second.value(u"stream"_s).toString(), u"stderr"_s);
}

INSTANTIATE_TEST_SUITE_P(EachLiveVersion, ProjectBuilderSet,
    ::testing::Values(LiveVersion::live10, LiveVersion::live11, LiveVersion::live12),
    [](const auto& info) { return liveVersionName(info.param).toStdString(); });

class ProjectBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stems.isValid() && output.isValid());
        cvl::test::listenToGuidesWithTheEngine();
    }

    BuildPlan oneSong(QString projectName = u"Sunday"_s)
    {
        BuildPlan spec;
        spec.source = u"manual"_s;
        spec.projectName = std::move(projectName);
        spec.outputDir = output.path();
        spec.songs = { song(u"Way Maker"_s, 68, u"4/4"_s,
            { writeWav(QDir(stems.path()).filePath(u"Way Maker/Drums.wav"_s), 30) }, { u"Verse"_s, u"Chorus"_s }) };
        return spec;
    }

    QTemporaryDir stems;
    QTemporaryDir output;
};

TEST_F(ProjectBuilder, ProgressMovesThroughTheAppsStagesInOrder)
{
    const Built built = build(oneSong());
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed);
    using Stage = GenerationJob::Progress::Stage;
    std::vector<Stage> stages;
    double fraction = 0;
    for (const QString& label : built.progressLabels) {
        GenerationJob::Progress progress;
        progress.label = label;
        progress.lastEventType = u"job.progress"_s;
        if (stages.empty() || stages.back() != progress.stage()) {
            stages.push_back(progress.stage());
        }
        const double estimate = GenerationJob::Progress::estimatedFraction(label, u"job.progress"_s);
        EXPECT_GE(estimate, fraction) << label.toStdString();
        fraction = estimate;
    }
    EXPECT_EQ(stages, (std::vector<Stage> { Stage::stems, Stage::guide, Stage::building, Stage::writing }));
}

TEST_F(ProjectBuilder, AnyTitleMakesAProjectAndItsLocators)
{
    const QString longChinese = QString(200, QChar(0x8B9A)); // 600 bytes of UTF-8
    struct Case {
        QString title;
        QString fileName;
        // The set's own file name, when it is not the name and ".als".
        QString setFile = {};
    };
    // Each name must copy to a Windows or macOS computer whole: no character either refuses or
    // misreads, no trailing full stop but an "a. m."'s, which the set lends to ".als" rather than
    // doubling it, no device name; cut after a word.
    const QString longWords = QString(50, QChar(0x8B9A)) + u" "_s + QString(50, QChar(0x8B9A));
    const std::vector<Case> cases {
        { u"Canción de Adoración \"Nueva\" 🙌🏽"_s, u"Canción de Adoración Nueva 🙌🏽"_s },
        { u"Morning\tService\u0007 / 9:00"_s, u"Morning Service 9.00"_s },
        { u"../../escape"_s, u"escape"_s },
        { u"Easter: Sunrise? <Main> | 10:30 a. m."_s, u"Easter Sunrise Main 10.30 a. m."_s,
            u"Easter Sunrise Main 10.30 a. m.als"_s },
        { u"Sing*Along"_s, u"SingAlong"_s },
        { u"con"_s, u"con_"_s },
        { longChinese, QString(82, QChar(0x8B9A)) },
        { longWords, QString(50, QChar(0x8B9A)) },
    };
    for (const Case& c : cases) {
        const QString name = projectFileName(c.title);
        EXPECT_EQ(name, c.fileName) << c.title.toStdString();
        EXPECT_LE((name + u" Project"_s).toUtf8().size(), 255);
        BuildPlan spec = oneSong(c.title);
        spec.songs[0].title = c.title;
        const Built built = build(spec);
        ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed)
            << c.title.toStdString() << ": " << built.outcome.failure.message.toStdString();
        EXPECT_TRUE(QFileInfo(built.outcome.setPath).isFile());
        EXPECT_EQ(QFileInfo(built.outcome.setPath).fileName(), c.setFile.isEmpty() ? c.fileName + u".als"_s : c.setFile);
        EXPECT_EQ(QFileInfo(built.outcome.setPath).dir().dirName(), c.fileName + u" Project"_s);
        EXPECT_TRUE(built.outcome.setPath.startsWith(output.path() + u"/"_s));
        const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
        ASSERT_FALSE(set.locators.empty());
        QString expected = c.title;
        expected.remove(QChar(0x07)).replace(QLatin1Char('\t'), QLatin1Char(' '));
        EXPECT_EQ(set.locators.front().name, expected + u" – Verse"_s);
    }
}

TEST_F(ProjectBuilder, AProjectAlreadyThereIsLeftAsItIs)
{
    const Built first = build(oneSong());
    ASSERT_EQ(first.outcome.kind, BuildOutcome::Kind::completed);
    const QByteArray before = [&] {
        QFile file(first.outcome.setPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    BuildPlan spec = oneSong();
    spec.songs[0].bpm = 140;
    const Built second = build(spec);
    EXPECT_EQ(second.outcome.kind, BuildOutcome::Kind::failed);
    EXPECT_EQ(second.outcome.failure.code, u"project_exists"_s);
    QFile file(first.outcome.setPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(ProjectBuilder, AStoppedBuildWritesNothing)
{
    int asked = 0;
    const Built built = build(oneSong(), [&asked] { return ++asked > 1; });
    EXPECT_EQ(built.outcome.kind, BuildOutcome::Kind::stopped);
    EXPECT_TRUE(QDir(output.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(ProjectBuilderMeter, AMeterIsTwoNumbersLiveKnowsOrFourFour)
{
    const struct {
        const char* text;
        int numerator;
        int denominator;
    } cases[] = {
        {"6/8", 6, 8}, {" 12 / 8 ", 12, 8}, {"\t7/16\n", 7, 16}, {"3/4", 3, 4},
        {"", 4, 4}, {"7/3", 4, 4}, {"0/4", 4, 4}, {"123/4", 4, 4}, {"6/8 swing", 4, 4}, {"6//8", 4, 4},
        {"\u00a06/8", 4, 4}, {"\u0666/8", 4, 4}, // a no-break space, an Arabic-Indic six
    };
    BuildPlan spec;
    std::vector<InspectedSong> inspected;
    for (const auto& c : cases) {
        spec.songs.push_back(song(QString::fromUtf8(c.text), 120, QString::fromUtf8(c.text), {}));
        inspected.emplace_back();
    }
    const LiveSetDocument set = layOutSet(spec, inspected, u"/tmp/Project"_s);
    ASSERT_EQ(set.meterChanges.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(set.meterChanges[i].numerator, cases[i].numerator) << cases[i].text;
        EXPECT_EQ(set.meterChanges[i].denominator, cases[i].denominator) << cases[i].text;
    }
}

using Locators = std::vector<std::pair<double, QString>>;

Locators locatorsOf(const LiveSetReading& set)
{
    Locators out;
    for (const LiveSetLocator& locator : set.locators) {
        out.emplace_back(locator.beat, locator.name);
    }
    return out;
}

// Two songs with sections, one of a title AbleSet would read as a stop cue, built in each mode and
// read back. Way Maker: 30 s at 68 BPM, 9 bars; "...And Can It Be" from beat 44: 30 s at 132 BPM, 17 bars.
TEST_F(ProjectBuilder, EachMarkerModeWritesWhatItsNamePromises)
{
    const struct {
        MarkerMode mode;
        Locators locators;
        QString written; // "marker_mode_written" in the result, when the mode could not be built as asked
    } cases[] = {
        { MarkerMode::regular,
            { { 0, u"Way Maker – Verse"_s }, { 16, u"Chorus"_s }, { 44, u"...And Can It Be – Intro"_s },
                { 64, u"Verse"_s }, { 88, u"Chorus"_s } },
            {} },
        { MarkerMode::ableset,
            { { 0, u"Way Maker"_s }, { 16, u"> Chorus"_s }, { 44, u"And Can It Be"_s }, { 64, u"> Verse"_s },
                { 88, u"> Chorus"_s } },
            {} },
        // Song cues only: the sections are clips of the Sections track (AbleSetSectionsTrack below).
        { MarkerMode::sections, { { 0, u"Way Maker"_s }, { 44, u"And Can It Be"_s } }, {} },
        { MarkerMode::off, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(markerModeName(c.mode).toStdString());
        BuildPlan spec = oneSong(u"Set "_s + markerModeName(c.mode));
        spec.songs.push_back(song(u"...And Can It Be"_s, 132, u"4/4"_s,
            { writeWav(QDir(stems.path()).filePath(u"And Can It Be/Drums.wav"_s), 30) },
            { u"Intro"_s, u"Verse"_s, u"Chorus"_s }));
        spec.markerMode = c.mode;
        const Built built = build(spec);
        ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
        EXPECT_EQ(locatorsOf(LiveSetReader::readFile(built.outcome.setPath)), c.locators);
        const QJsonObject cues = built.outcome.result.value(u"cues_summary"_s).toObject();
        EXPECT_EQ(cues.value(u"locators"_s).toInt(), static_cast<int>(c.locators.size()));
        EXPECT_EQ(cues.value(u"marker_mode"_s).toString(), markerModeName(c.mode));
        EXPECT_EQ(cues.value(u"marker_mode_written"_s).toString(), c.written);
        const bool said = std::any_of(built.logs.begin(), built.logs.end(), [](const auto& log) {
            return log.second.value(u"reason"_s).toString() == u"sections_track_unavailable"_s;
        });
        EXPECT_EQ(said, !c.written.isEmpty());
    }
}

struct SectionClip {
    QString id;
    double time = 0;
    double end = 0;
    QString loop;
    QString name;
    bool operator==(const SectionClip&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SectionClip& clip)
{
    return out << clip.id.toStdString() << " " << clip.name.toStdString() << " " << clip.time << ".." << clip.end
               << " loop " << clip.loop.toStdString();
}

// The same two songs in AbleSet Sections mode, in each Live: from Live 11 on, song cues and a MIDI
// track AbleSet reads as its Sections track, last of the tracks, with a clip per section from its
// start to the next one's (the last to the song's end), every Id where Live keeps it; Live 10 has no
// Sections track, so its set takes AbleSet Locators' section cues and the result says so.
TEST_F(ProjectBuilder, AbleSetSectionsTrack)
{
    const std::vector<SectionClip> clips { { u"0"_s, 0, 16, u"false"_s, u"Verse"_s },
        { u"1"_s, 16, 36, u"false"_s, u"Chorus"_s }, { u"2"_s, 44, 64, u"false"_s, u"Intro"_s },
        { u"3"_s, 64, 88, u"false"_s, u"Verse"_s }, { u"4"_s, 88, 112, u"false"_s, u"Chorus"_s } };
    for (const LiveVersion version : { LiveVersion::live10, LiveVersion::live11, LiveVersion::live12 }) {
        SCOPED_TRACE(liveVersionName(version).toStdString());
        BuildPlan spec = oneSong(u"Sections "_s + liveVersionName(version));
        spec.songs.push_back(song(u"...And Can It Be"_s, 132, u"4/4"_s,
            { writeWav(QDir(stems.path()).filePath(u"And Can It Be/Drums.wav"_s), 30) },
            { u"Intro"_s, u"Verse"_s, u"Chorus"_s }));
        spec.markerMode = MarkerMode::sections;
        spec.target = version;
        const Built built = build(spec);
        ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
        QFile file(built.outcome.setPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray xml = LiveSetReader::xmlOf(file.readAll());
        const LiveSetElement root = LiveSetReader::elementTree(xml);
        const LiveSetReading reading = LiveSetReader::readXml(xml);
        const LiveSetElement& tracks = *root.find(u"LiveSet/Tracks"_s);
        const QJsonObject cues = built.outcome.result.value(u"cues_summary"_s).toObject();
        const auto logged = [&built](const QString& key, const QString& value) {
            return std::any_of(built.logs.begin(), built.logs.end(),
                [&](const auto& log) { return log.second.value(key).toVariant().toString() == value; });
        };

        if (version == LiveVersion::live10) {
            EXPECT_EQ(root.find(u"LiveSet/Tracks/MidiTrack"_s), nullptr);
            EXPECT_EQ(locatorsOf(reading),
                (Locators { { 0, u"Way Maker"_s }, { 16, u"> Chorus"_s }, { 44, u"And Can It Be"_s },
                    { 64, u"> Verse"_s }, { 88, u"> Chorus"_s } }));
            EXPECT_EQ(cues.value(u"marker_mode_written"_s).toString(), u"ableset"_s);
            EXPECT_TRUE(logged(u"reason"_s, u"sections_track_unavailable"_s));
            continue;
        }
        EXPECT_EQ(locatorsOf(reading), (Locators { { 0, u"Way Maker"_s }, { 44, u"And Can It Be"_s } }));
        ASSERT_FALSE(tracks.children.empty());
        const LiveSetElement& track = tracks.children.back();
        ASSERT_EQ(track.name, u"MidiTrack"_s);
        EXPECT_EQ(track.value(u"Name/EffectiveName"_s), u"+SECTIONS"_s);
        EXPECT_EQ(track.value(u"Name/UserName"_s), u"+SECTIONS"_s);
        EXPECT_EQ(track.find(u"DeviceChain/DeviceChain/Devices"_s)->children.size(), 0u) << "no instrument";
        std::vector<SectionClip> written;
        for (const LiveSetElement& clip :
            track.find(u"DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events"_s)->children) {
            EXPECT_EQ(clip.name, u"MidiClip"_s);
            EXPECT_EQ(clip.value(u"CurrentStart"_s), clip.attribute(u"Time"_s));
            EXPECT_EQ(clip.find(u"Notes/KeyTracks"_s)->children.size(), 0u) << "no notes";
            written.push_back({ clip.attribute(u"Id"_s), clip.attribute(u"Time"_s).toDouble(),
                clip.value(u"CurrentEnd"_s).toDouble(), clip.value(u"Loop/LoopOn"_s), clip.value(u"Name"_s) });
        }
        EXPECT_EQ(written, clips);

        // A slot per scene in both sequencers, as every track of the set has.
        const auto scenes = root.find(u"LiveSet/Scenes"_s)->children.size();
        for (const LiveSetElement& each : tracks.children) {
            for (const char* sequencer : { "DeviceChain/MainSequencer/ClipSlotList", "DeviceChain/FreezeSequencer/ClipSlotList" }) {
                EXPECT_EQ(each.find(QString::fromUtf8(sequencer))->children.size(), scenes) << sequencer;
            }
        }
        // Track Ids once each; the pointee space once each, NextPointeeId the largest plus one.
        std::set<QString> trackIds;
        for (const LiveSetElement& each : tracks.children) {
            EXPECT_TRUE(trackIds.insert(each.attribute(u"Id"_s)).second) << each.attribute(u"Id"_s).toStdString();
        }
        const std::set<qint64> pointees(reading.pointeeIds.begin(), reading.pointeeIds.end());
        EXPECT_EQ(pointees.size(), reading.pointeeIds.size());
        int controllerTargets = 0;
        track.visit([&](const LiveSetElement& node) { controllerTargets += node.name.startsWith(u"ControllerTargets."_s) ? 1 : 0; });
        EXPECT_EQ(controllerTargets, 131);
        ASSERT_TRUE(reading.nextPointeeId.has_value());
        EXPECT_EQ(*reading.nextPointeeId, *pointees.rbegin() + 1);

        EXPECT_FALSE(cues.contains(u"marker_mode_written"_s));
        EXPECT_EQ(cues.value(u"section_clips"_s).toInt(), 5);
        EXPECT_EQ(cues.value(u"sections_track"_s).toString(), u"+SECTIONS"_s);
        EXPECT_TRUE(logged(u"section_clips"_s, u"5"_s));
    }
}

// Sections are clipped to their song, merged when they share a beat and taken in order whatever
// order they came in.
TEST(ProjectBuilderSections, EachSectionTakesTheStretchUpToTheNext)
{
    LiveSetMidiTrack track;
    placeSectionClips(track, 100, 32,
        { { u"Chorus"_s, 16 }, { u"Intro"_s, 0 }, { u"Tag"_s, 16 }, { u"Outro"_s, 32 }, { u"Ghost"_s, -4 } });
    ASSERT_EQ(track.clips.size(), 2u);
    EXPECT_EQ(track.clips[0].name, u"Intro"_s);
    EXPECT_EQ(track.clips[0].startBeat, 100);
    EXPECT_EQ(track.clips[0].lengthBeats, 16);
    EXPECT_EQ(track.clips[1].name, u"Chorus – Tag"_s);
    EXPECT_EQ(track.clips[1].startBeat, 116);
    EXPECT_EQ(track.clips[1].lengthBeats, 16);
}

// AbleSet reads "STOP", "AUTOSTOP" and "SONG END" cues as orders and a cue starting with "*" as a
// note it ignores: a song titled so must still be a song there. A Regular locator is Live's alone
// and keeps the title.
TEST(ProjectBuilderMarkers, ASongTitledAsAnAbleSetCommandStaysASong)
{
    const struct {
        QString title;
        QString ableSetCue;
    } cases[] = {
        { u"STOP"_s, u"\u201CSTOP\u201D"_s },
        { u"Autostop"_s, u"\u201CAutostop\u201D"_s },
        { u" song  end "_s, u"\u201Csong  end\u201D"_s },
        { u"Stop {Key: G}"_s, u"\u201CStop {Key: G}\u201D"_s },
        { u"*Holy Forever"_s, u"Holy Forever"_s },
        { u". > Stop"_s, u"\u201CStop\u201D"_s },
        { u"Stop the Music"_s, u"Stop the Music"_s },
        { u"Stopwatch"_s, u"Stopwatch"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        for (const MarkerMode mode : { MarkerMode::ableset, MarkerMode::sections, MarkerMode::regular }) {
            LiveSetDocument document;
            placeSongMarkers(document, mode, c.title, 8, 32, { { u"Verse"_s, 0 }, { u"Stop"_s, 16 } });
            ASSERT_EQ(document.locators.size(), 2u);
            const bool ableSet = mode != MarkerMode::regular;
            EXPECT_EQ(document.locators[0].name, ableSet ? c.ableSetCue : c.title + u" – Verse"_s);
            // A section is a "> " cue, never an order, whatever its name.
            EXPECT_EQ(document.locators[1].name, ableSet ? u"> Stop"_s : u"Stop"_s);
        }
    }
}

void collectClips(const LiveSetElement& element, std::vector<const LiveSetElement*>& out)
{
    for (const LiveSetElement& child : element.children) {
        if (child.name == u"AudioClip"_s) {
            out.push_back(&child);
        } else {
            collectClips(child, out);
        }
    }
}

// A song planned in another key than its stems: each of its musical clips warped in Complex Pro
// (Live's warp mode 6), its markers pinning the file's own tempo so it keeps its speed and length,
// shifted by the semitones; its click and its spoken guide, which have no key, and the other song's
// clips as they were; the result and the log name the song.
TEST_F(ProjectBuilder, ATransposedSongsStemsAreShiftedAndKeepTheirTempo)
{
    BuildPlan spec = oneSong();
    spec.songs[0].transposeSemitones = -2;
    spec.songs[0].stemFiles.append(writeWav(QDir(stems.path()).filePath(u"Way Maker/Bass.wav"_s), 20, 48000));
    for (const QString& keyless : { u"Click"_s, u"Guide"_s }) {
        spec.songs[0].stemFiles.append(writeWav(QDir(stems.path()).filePath(u"Way Maker/%1.wav"_s.arg(keyless)), 30));
    }
    spec.songs.push_back(song(u"Oceans"_s, 132, u"4/4"_s, { writeWav(QDir(stems.path()).filePath(u"Oceans/Drums.wav"_s), 30) }));
    const Built built = build(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();

    QFile file(built.outcome.setPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const LiveSetElement root = LiveSetReader::elementTree(LiveSetReader::xmlOf(file.readAll()));
    std::vector<const LiveSetElement*> clips;
    collectClips(root, clips);
    ASSERT_EQ(clips.size(), 5u);
    int shifted = 0;
    for (const LiveSetElement* clip : clips) {
        const QString name = clip->value(u"Name"_s);
        SCOPED_TRACE(name.toStdString());
        const double start = clip->value(u"CurrentStart"_s).toDouble();
        const double end = clip->value(u"CurrentEnd"_s).toDouble();
        std::vector<std::pair<double, double>> markers;
        for (const LiveSetElement* marker : clip->find(u"WarpMarkers"_s)->childrenNamed(u"WarpMarker"_s)) {
            markers.emplace_back(marker->attribute(u"SecTime"_s).toDouble(), marker->attribute(u"BeatTime"_s).toDouble());
        }
        if (start == 0 && name != u"Click"_s && name != u"Guide"_s) {
            ++shifted;
            const double seconds = name == u"Bass"_s ? 20 : 30;
            const double beats = seconds * 68 / 60;
            EXPECT_EQ(clip->value(u"IsWarped"_s), u"true"_s);
            EXPECT_EQ(clip->value(u"WarpMode"_s), u"6"_s);
            EXPECT_EQ(clip->value(u"PitchCoarse"_s), u"-2"_s);
            EXPECT_NEAR(end, beats, 1e-9);
            // Warped, the loop is in the clip's beats; 68 BPM over the whole file.
            EXPECT_NEAR(clip->value(u"Loop/LoopEnd"_s).toDouble(), beats, 1e-9);
            EXPECT_NEAR(clip->value(u"Loop/OutMarker"_s).toDouble(), beats, 1e-9);
            ASSERT_EQ(markers.size(), 3u);
            EXPECT_EQ(markers[0], (std::pair<double, double> { 0, 0 }));
            EXPECT_NEAR(markers[1].first, seconds, 1e-9);
            EXPECT_NEAR(markers[1].second, beats, 1e-9);
            EXPECT_NEAR((markers[2].second - markers[1].second) / (markers[2].first - markers[1].first) * 60, 68, 1e-6);
        } else {
            EXPECT_EQ(clip->value(u"IsWarped"_s), u"false"_s);
            EXPECT_EQ(clip->value(u"WarpMode"_s), u"0"_s);
            EXPECT_EQ(clip->value(u"PitchCoarse"_s), u"0"_s);
            EXPECT_NEAR(clip->value(u"Loop/LoopEnd"_s).toDouble(), 30, 1e-9);
            EXPECT_EQ(markers.size(), 2u);
        }
    }
    EXPECT_EQ(shifted, 2);

    const QJsonArray transposed
        = built.outcome.result.value(u"cues_summary"_s).toObject().value(u"transposed_songs"_s).toArray();
    ASSERT_EQ(transposed.size(), 1);
    EXPECT_EQ(transposed[0].toObject().value(u"song_title"_s).toString(), u"Way Maker"_s);
    EXPECT_EQ(transposed[0].toObject().value(u"semitones"_s).toInt(), -2);
    EXPECT_TRUE(std::any_of(built.logs.begin(), built.logs.end(),
        [](const auto& log) { return log.first.contains(u"Way Maker (-2)"_s) && !log.first.contains(u"Oceans"_s); }));
}

TEST(ProjectBuilderSections, EverySectionKeepsAPlaceHoweverShortTheSong)
{
    const QStringList four { u"Intro"_s, u"Verse"_s, u"Chorus"_s, u"Bridge"_s };
    const struct {
        const char* what;
        QStringList names;
        double lengthBeats;
        double barBeats;
        std::vector<SongSection> expected;
    } cases[] = {
        { "on bars", { u"Verse"_s, u"Chorus"_s }, 36, 4, { { u"Verse"_s, 0 }, { u"Chorus"_s, 16 } } },
        { "two bars, four sections: on beats", four, 8, 4,
            { { u"Intro"_s, 0 }, { u"Verse"_s, 2 }, { u"Chorus"_s, 4 }, { u"Bridge"_s, 6 } } },
        { "one bar of 3/4, four sections: between beats", four, 3, 3,
            { { u"Intro"_s, 0 }, { u"Verse"_s, 0.75 }, { u"Chorus"_s, 1.5 }, { u"Bridge"_s, 2.25 } } },
        { "a section without a name keeps the others in their places", { u"Intro"_s, u" "_s, u"Chorus"_s }, 12, 4,
            { { u"Intro"_s, 0 }, { u"Chorus"_s, 8 } } },
        { "no length", four, 0, 4, {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sectionsSpreadOver(c.names, c.lengthBeats, c.barBeats), c.expected) << c.what;
    }

    // Through the layout: a song of two bars (4 s at 120 BPM, no stems) keeps its three sections.
    BuildPlan spec;
    spec.songs = { song(u"Doxology"_s, 120, u"4/4"_s, {}, { u"Verse"_s, u"Amen"_s, u"Tag"_s }) };
    spec.songs[0].lengthSeconds = 4;
    const LiveSetDocument set = layOutSet(spec, { InspectedSong {} }, u"/tmp/Project"_s);
    EXPECT_EQ(set.locators,
        (std::vector<LiveSetLocator> { { 0, u"Doxology – Verse"_s }, { 2, u"Amen"_s }, { 5, u"Tag"_s } }));
}

TEST_F(ProjectBuilder, ASilentGuideIsNamedInTheWarningsAndMakesNoSections)
{
    BuildPlan spec = oneSong();
    spec.songs[0].stemFiles.append(writeWav(QDir(stems.path()).filePath(u"Way Maker/Guide.wav"_s), 30));
    const Built built = build(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed);
    const QJsonObject cues = built.outcome.result.value(u"cues_summary"_s).toObject();
    const QJsonArray issues = cues.value(u"generation_warnings"_s).toObject().value(u"issues"_s).toArray();
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].toObject().value(u"reason"_s).toString(), u"silent_guide"_s);
    EXPECT_EQ(issues[0].toObject().value(u"song"_s).toString(), u"Way Maker"_s);
    EXPECT_EQ(cues.value(u"section_source"_s).toString(), u"fallback"_s);
    EXPECT_EQ(cues.value(u"fallback_reason"_s).toString(), u"silent_guide"_s);
    const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
    ASSERT_EQ(set.locators.size(), 1u); // the song's own, and no section
    EXPECT_NE(track(set, u"Guide"_s), nullptr);
}

// A cue the listener heard but doubts (here a listener that answers so) names no section: its bar has
// no locator, the sure cues around it keep theirs, and the warnings say how many, which song and
// which bar.
TEST_F(ProjectBuilder, ADoubtfulCueNamesNoSectionAndTheWarningsSayWhere)
{
    const QByteArray answer = R"({"outcome":"cues","problem":"","audio_seconds":30,"cues":[)"
                              R"({"name":"Verse","number":1,"start":3.0,"end":3.8,"confidence":1},)"
                              R"({"name":"Bridge","number":0,"start":17.0,"end":17.6,"confidence":1}],)"
                              R"("doubtful":[{"name":"Chorus","number":0,"start":10.0,"end":10.6,"confidence":1}]})";
    GuideListener listener;
    listener.program = u"/bin/sh"_s;
    listener.arguments = { u"-c"_s, u"printf '%s\\n' \"$0\""_s, QString::fromLatin1(answer) };
    setGuideListener(listener);
    QDir(guideCacheFolder()).removeRecursively();
    BuildPlan spec = oneSong();
    spec.songs[0].stemFiles.append(writeWav(QDir(stems.path()).filePath(u"Way Maker/Guide.wav"_s), 30));
    const Built built = build(spec);
    // What the made-up listener answered is kept from every other test: their guides are the same
    // silence, and so have the same key.
    QDir(guideCacheFolder()).removeRecursively();
    cvl::test::listenToGuidesWithTheEngine();
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();

    // At 68 beats a minute the cues fall on bars 2, 4 and 6 (beats 4, 12 and 20).
    std::vector<std::pair<double, QString>> locators;
    for (const LiveSetLocator& locator : LiveSetReader::readFile(built.outcome.setPath).locators) {
        locators.emplace_back(locator.beat, locator.name);
    }
    EXPECT_EQ(locators, (std::vector<std::pair<double, QString>> { { 0, u"Way Maker"_s }, { 4, u"Verse 1"_s },
                            { 20, u"Bridge"_s } }));
    const QJsonObject warnings
        = built.outcome.result.value(u"cues_summary"_s).toObject().value(u"generation_warnings"_s).toObject();
    const QJsonArray issues = warnings.value(u"issues"_s).toArray();
    ASSERT_EQ(issues.size(), 1);
    const QJsonObject issue = issues[0].toObject();
    EXPECT_EQ(issue.value(u"reason"_s).toString(), u"doubtful_cues"_s);
    EXPECT_EQ(issue.value(u"song"_s).toString(), u"Way Maker"_s);
    EXPECT_EQ(issue.value(u"count"_s).toInt(), 1);
    EXPECT_EQ(issue.value(u"bars"_s).toArray(), (QJsonArray { 4 }));
    EXPECT_EQ(issue.value(u"message"_s).toString(),
        u"A cue in the guide of Way Maker was not heard clearly enough to name its section: bar 4 has no locator."_s);
    EXPECT_EQ(warnings.value(u"message"_s).toString(), issue.value(u"message"_s).toString());
}

TEST_F(ProjectBuilder, WithoutAGuideTheSongsSectionsAreSpreadAndTheReasonSaysSo)
{
    const Built built = build(oneSong());
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed);
    const QJsonObject cues = built.outcome.result.value(u"cues_summary"_s).toObject();
    EXPECT_EQ(cues.value(u"section_source"_s).toString(), u"fallback"_s);
    EXPECT_EQ(cues.value(u"fallback_reason"_s).toString(), u"no_guide_stem"_s);
    const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
    ASSERT_EQ(set.locators.size(), 2u);
    EXPECT_EQ(set.locators[1].name, u"Chorus"_s);
}

// A song whose guide (spoken by espeak-ng at test time) announces its sections at known bars.
class ProjectBuilderGuide : public ProjectBuilder {
protected:
    void SetUp() override
    {
        ProjectBuilder::SetUp();
        if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()) {
            GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
        }
        const QString made = cvl::test::makeGuide(cvl::test::guideCorpus().front()); // en-us, 120, 4/4
        ASSERT_FALSE(made.isEmpty());
        // The guide's analysis is kept in the program's cache folder: a test run again in the same
        // program starts from none, as its first build expects.
        QDir(guideCacheFolder()).removeRecursively();
        guide = QDir(stems.path()).filePath(u"Build Song/Guide.wav"_s);
        QDir().mkpath(QFileInfo(guide).absolutePath());
        ASSERT_TRUE(QFile::copy(made, guide));
    }

    BuildPlan guideSong(const QString& name, const QString& labelSource)
    {
        BuildPlan spec;
        spec.source = u"plan"_s;
        spec.projectName = name;
        spec.outputDir = output.path();
        spec.labelSource = labelSource;
        spec.songs = { song(u"Build Song"_s, 120, u"4/4"_s, { guide },
            { u"Intro"_s, u"Verse"_s, u"Pre-Chorus"_s, u"Chorus"_s, u"Verse"_s, u"Bridge"_s, u"Chorus"_s, u"Outro"_s }) };
        return spec;
    }

    static std::vector<std::pair<QString, double>> locators(const Built& built)
    {
        std::vector<std::pair<QString, double>> out;
        for (const auto& locator : LiveSetReader::readFile(built.outcome.setPath).locators) {
            out.emplace_back(locator.name, locator.beat);
        }
        return out;
    }

    QString guide;
};

TEST_F(ProjectBuilderGuide, TheGuidesCuesPlaceAndNameTheSectionsAndASecondBuildReadsThemBack)
{
    const Built first = build(guideSong(u"Guide Labels"_s, u"whisper"_s));
    ASSERT_EQ(first.outcome.kind, BuildOutcome::Kind::completed) << first.outcome.failure.message.toStdString();
    const std::vector<std::pair<QString, double>> expected { { u"Build Song"_s, 0 }, { u"Intro"_s, 4 },
        { u"Verse 1"_s, 20 }, { u"Pre-Chorus"_s, 52 }, { u"Chorus"_s, 68 }, { u"Verse 2"_s, 84 }, { u"Bridge"_s, 100 },
        { u"Chorus"_s, 116 }, { u"Ending"_s, 128 } };
    EXPECT_EQ(locators(first), expected);
    const QJsonObject cues = first.outcome.result.value(u"cues_summary"_s).toObject();
    EXPECT_EQ(cues.value(u"section_source"_s).toString(), u"guide_detected"_s);
    EXPECT_FALSE(cues.contains(u"fallback_reason"_s));
    const QJsonObject analysis = cues.value(u"guide_analysis"_s).toObject();
    EXPECT_EQ(analysis.value(u"sections_detected"_s).toInt(), 1);
    EXPECT_EQ(analysis.value(u"cache_hits"_s).toInt(), 0);
    EXPECT_TRUE(std::any_of(first.progressLabels.begin(), first.progressLabels.end(),
        [](const QString& label) { return label.startsWith(u"Listening to the guide"_s); }));

    const Built second = build(guideSong(u"Guide Labels Again"_s, u"whisper"_s));
    ASSERT_EQ(second.outcome.kind, BuildOutcome::Kind::completed);
    EXPECT_EQ(locators(second), expected);
    EXPECT_EQ(second.outcome.result.value(u"cues_summary"_s)
                  .toObject()
                  .value(u"guide_analysis"_s)
                  .toObject()
                  .value(u"cache_hits"_s)
                  .toInt(),
        1);
}

// The build hard-links the guide into the project (the stems and the output share a file system
// here), which moves the guide's change time: the next build still finds its content hash without
// reading it, while a guide written in place since (its modification time put back) is read again.
TEST_F(ProjectBuilderGuide, AWarmBuildReadsNoGuideWholeUnlessItWasWrittenSince)
{
    const QByteArray path = QFile::encodeName(guide);
    struct stat copied { };
    ASSERT_EQ(::stat(path.constData(), &copied), 0);
    // A version is learned only once the clock has passed its change time.
    for (timespec now {}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0
         && (now.tv_sec < copied.st_ctim.tv_sec
             || (now.tv_sec == copied.st_ctim.tv_sec && now.tv_nsec <= copied.st_ctim.tv_nsec));) {
    }
    const auto buildAs = [&](const QString& name) {
        const uint64_t readsBefore = contentHashReads();
        const Built built = build(guideSong(name, u"whisper"_s));
        EXPECT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
        EXPECT_EQ(built.outcome.result.value(u"collected_samples"_s).toObject().value(u"hard_linked"_s).toInt(), 1);
        const QJsonObject analysis
            = built.outcome.result.value(u"cues_summary"_s).toObject().value(u"guide_analysis"_s).toObject();
        return std::pair { contentHashReads() - readsBefore, analysis.value(u"cache_hits"_s).toInt() };
    };
    EXPECT_EQ(buildAs(u"First"_s), (std::pair<uint64_t, int> { 1, 0 }));
    EXPECT_EQ(buildAs(u"Warm"_s), (std::pair<uint64_t, int> { 0, 1 }));
    EXPECT_EQ(buildAs(u"Warm Again"_s), (std::pair<uint64_t, int> { 0, 1 }));

    struct stat linked { };
    ASSERT_EQ(::stat(path.constData(), &linked), 0);
    ASSERT_EQ(linked.st_nlink, 4u);
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(file.size() / 2));
    file.write(QByteArray(64 * 1024, '\0'));
    file.close();
    const timespec times[2] = { { 0, UTIME_OMIT }, linked.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    EXPECT_EQ(buildAs(u"Written Since"_s), (std::pair<uint64_t, int> { 1, 0 }));
}

// A project the engine built removed (its links to the guide go with it), or the guide's mode
// changed, moves only the guide's change time: the next build tells that from a write by a sample of
// the guide's bytes and reads no guide whole.
TEST_F(ProjectBuilderGuide, ABuildAfterAnEarlierProjectWasRemovedReadsNoGuideWhole)
{
    const QByteArray path = QFile::encodeName(guide);
    const auto buildAs = [&](const QString& name) {
        const uint64_t readsBefore = contentHashReads();
        const Built built = build(guideSong(name, u"whisper"_s));
        EXPECT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
        const QJsonObject analysis
            = built.outcome.result.value(u"cues_summary"_s).toObject().value(u"guide_analysis"_s).toObject();
        return std::tuple { contentHashReads() - readsBefore, analysis.value(u"cache_hits"_s).toInt(),
            built.outcome.projectFolder };
    };
    // A version is learned only once the clock has passed its change time.
    const auto settle = [&] {
        struct stat now { };
        ASSERT_EQ(::stat(path.constData(), &now), 0);
        for (timespec clock {}; ::clock_gettime(CLOCK_REALTIME_COARSE, &clock) == 0
             && (clock.tv_sec < now.st_ctim.tv_sec
                 || (clock.tv_sec == now.st_ctim.tv_sec && clock.tv_nsec <= now.st_ctim.tv_nsec));) {
        }
    };
    settle();
    const auto [firstReads, firstHits, firstProject] = buildAs(u"Last Week"_s);
    EXPECT_EQ(firstReads, 1u);
    EXPECT_EQ(firstHits, 0);
    const auto [secondReads, secondHits, secondProject] = buildAs(u"Yesterday"_s);
    EXPECT_EQ(secondReads, 0u);
    EXPECT_EQ(secondHits, 1);

    struct stat linked { };
    ASSERT_EQ(::stat(path.constData(), &linked), 0);
    ASSERT_EQ(linked.st_nlink, 3u) << "the builds did not hard-link the guide";
    ASSERT_TRUE(QDir(firstProject).removeRecursively());
    struct stat unlinked { };
    ASSERT_EQ(::stat(path.constData(), &unlinked), 0);
    ASSERT_EQ(unlinked.st_nlink, 2u);
    settle();
    const uint64_t storeWrites = contentHashStoreWrites();
    const auto [afterRemovalReads, afterRemovalHits, thirdProject] = buildAs(u"Today"_s);
    EXPECT_EQ(afterRemovalReads, 0u);
    EXPECT_EQ(afterRemovalHits, 1);
    // The guide's version after the removal and after this build's link, learned in one write.
    EXPECT_EQ(contentHashStoreWrites() - storeWrites, 1u);

    ASSERT_TRUE(QDir(secondProject).removeRecursively());
    ASSERT_TRUE(QDir(thirdProject).removeRecursively());
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    settle();
    const auto [afterModeReads, afterModeHits, fourthProject] = buildAs(u"Tomorrow"_s);
    EXPECT_EQ(afterModeReads, 0u);
    EXPECT_EQ(afterModeHits, 1);
}

TEST_F(ProjectBuilderGuide, ThePlanNamesTheSectionsTheGuideTimes)
{
    const Built built = build(guideSong(u"Plan Labels"_s, u"pco"_s));
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed);
    const std::vector<std::pair<QString, double>> expected { { u"Build Song"_s, 0 }, { u"Intro"_s, 4 },
        { u"Verse"_s, 20 }, { u"Pre-Chorus"_s, 52 }, { u"Chorus"_s, 68 }, { u"Verse"_s, 84 }, { u"Bridge"_s, 100 },
        { u"Chorus"_s, 116 }, { u"Outro"_s, 128 } };
    EXPECT_EQ(locators(built), expected);
    EXPECT_EQ(built.outcome.result.value(u"cues_summary"_s).toObject().value(u"section_source"_s).toString(),
        u"guide_detected"_s);
}

// A Spanish guide's sections are named in its own words in the set ("Coro", "Verso 1"); the plan's
// names, when taken, stay as the plan has them.
TEST_F(ProjectBuilderGuide, ASpanishGuidesSectionsAreNamedInSpanish)
{
    const std::vector<cvl::test::CorpusGuide> corpus = cvl::test::guideCorpus();
    const auto spanish = std::find_if(
        corpus.begin(), corpus.end(), [](const cvl::test::CorpusGuide& g) { return g.name == u"es-es"_s; });
    ASSERT_NE(spanish, corpus.end());
    const QString made = cvl::test::makeGuide(*spanish); // 110, 4/4
    ASSERT_FALSE(made.isEmpty());
    QFile::remove(guide);
    ASSERT_TRUE(QFile::copy(made, guide));
    BuildPlan spec = guideSong(u"Guia"_s, u"whisper"_s);
    spec.guideLanguage = u"es"_s;
    spec.songs[0].bpm = 110;
    const Built built = build(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();
    QStringList names;
    for (const auto& [name, beat] : locators(built)) {
        names.append(name);
    }
    // What the recogniser hears of a synthetic voice is its own matter: every section it names is
    // named in Spanish, the choruses and the first verse among them.
    ASSERT_GE(names.size(), 4);
    EXPECT_EQ(names.front(), u"Build Song"_s);
    const QStringList spanishNames { u"Intro"_s, u"Verso 1"_s, u"Precoro"_s, u"Coro"_s, u"Verso 2"_s,
        u"Puente"_s, u"Final"_s };
    for (const QString& name : names.mid(1)) {
        EXPECT_TRUE(spanishNames.contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(names.contains(u"Coro"_s) && names.contains(u"Verso 1"_s)) << names.join(u", "_s).toStdString();
}

TEST(SectionNames, EachKindInTheGuidesLanguageWithItsNumber)
{
    const struct {
        const char* language;
        QString english;
        QString named;
    } cases[] = {
        { "es", u"Chorus"_s, u"Coro"_s },
        { "es", u"Verse 2"_s, u"Verso 2"_s },
        { "es", u"Pre-Chorus"_s, u"Precoro"_s },
        { "pt", u"Chorus"_s, u"Refrão"_s },
        { "pt", u"Bridge"_s, u"Ponte"_s },
        { "en", u"Chorus"_s, u"Chorus"_s },
        { "es", u"Coda 3"_s, u"Coda 3"_s }, // a kind the listener does not name stays as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english.toStdString());
        EXPECT_EQ(sectionNameInGuideLanguage(c.english, QString::fromLatin1(c.language)), c.named);
    }
}

// A guide the listener crashes on (here a listener that crashes on that song's guide and is the
// engine's for the others) costs that guide's analysis only: the build completes, the other song's
// guide still places its sections, the song keeps its own sections as without a guide, and the
// warning and the log say why.
TEST_F(ProjectBuilderGuide, AGuideTheListenerCrashesOnCostsThatGuideOnly)
{
    GuideListener listener;
    listener.program = u"/bin/sh"_s;
    listener.arguments = { u"-c"_s, u"case \"$3\" in *'Broken Song'*) kill -SEGV $$ ;; esac; exec \"$0\" \"$@\""_s,
        cvl::test::engineGuideListener().program };
    setGuideListener(listener);
    BuildPlan spec = guideSong(u"Crashing Guide"_s, u"whisper"_s);
    spec.songs.push_back(song(u"Broken Song"_s, 120, u"4/4"_s,
        { writeWav(QDir(stems.path()).filePath(u"Broken Song/Guide.wav"_s), 32) }, { u"Verse"_s, u"Chorus"_s }));
    const Built built = build(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failure.message.toStdString();

    const std::vector<std::pair<QString, double>> expected { { u"Build Song"_s, 0 }, { u"Intro"_s, 4 },
        { u"Verse 1"_s, 20 }, { u"Pre-Chorus"_s, 52 }, { u"Chorus"_s, 68 }, { u"Verse 2"_s, 84 }, { u"Bridge"_s, 100 },
        { u"Chorus"_s, 116 }, { u"Ending"_s, 128 } };
    std::vector<std::pair<QString, double>> heard = locators(built);
    ASSERT_EQ(heard.size(), expected.size() + 2);
    const double brokenStart = heard[expected.size()].second;
    EXPECT_EQ(std::vector(heard.begin(), heard.begin() + static_cast<long>(expected.size())), expected);
    // Its own two sections over its 16 bars: Verse with the song's name, Chorus half way.
    EXPECT_EQ(heard[expected.size()].first, u"Broken Song – Verse"_s);
    EXPECT_EQ(heard[expected.size() + 1], (std::pair { u"Chorus"_s, brokenStart + 32 }));

    const QJsonObject cues = built.outcome.result.value(u"cues_summary"_s).toObject();
    const QJsonArray issues = cues.value(u"generation_warnings"_s).toObject().value(u"issues"_s).toArray();
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].toObject().value(u"reason"_s).toString(), u"silent_guide"_s);
    EXPECT_EQ(issues[0].toObject().value(u"song"_s).toString(), u"Broken Song"_s);
    EXPECT_TRUE(issues[0].toObject().value(u"message"_s).toString().contains(u"crashed (Segmentation fault)"_s));
    EXPECT_EQ(cues.value(u"guide_analysis"_s).toObject().value(u"sections_detected"_s).toInt(), 1);
    EXPECT_TRUE(std::any_of(built.logs.begin(), built.logs.end(), [](const auto& log) {
        return log.first.contains(u"Broken Song, which keeps its own"_s) && log.first.contains(u"crashed"_s);
    }));
}

// A build stopped (a cancel, the engine's stop) while a guide is listened to ends the listener by its
// process id at once and ends stopped, rather than waiting for an answer it will not use. The
// listener here names its process and would otherwise run for ten minutes.
TEST_F(ProjectBuilder, AStopWhileAGuideIsListenedToEndsTheListenerAtOnce)
{
    const QString pidFile = QDir(output.path()).filePath(u"listener.pid"_s);
    GuideListener listener;
    listener.program = u"/bin/sh"_s;
    listener.arguments = { u"-c"_s, u"echo $$ > \"$0\"; exec sleep 600"_s, pidFile };
    listener.timeLimit = std::chrono::minutes(10);
    setGuideListener(listener);
    // Listened to, not read from an analysis another test kept of the same file.
    QDir(guideCacheFolder()).removeRecursively();
    BuildPlan spec = oneSong();
    spec.songs[0].stemFiles.append(writeWav(QDir(stems.path()).filePath(u"Way Maker/Guide.wav"_s), 30));
    // Stopped once the listener has said who it is.
    const auto listening = [&pidFile] { return QFileInfo(pidFile).size() > 0; };
    auto built = std::async(std::launch::async, [&] { return build(spec, listening); });
    const bool ended = built.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    QFile named(pidFile);
    const pid_t pid = named.open(QIODevice::ReadOnly) ? named.readAll().trimmed().toInt() : 0;
    if (!ended && pid > 0) {
        ::kill(pid, SIGKILL); // the build waits for it otherwise
    }
    EXPECT_TRUE(ended) << "the listener was left to run";
    EXPECT_EQ(built.get().outcome.kind, BuildOutcome::Kind::stopped);
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the listener is gone and reaped";
    cvl::test::listenToGuidesWithTheEngine();
}

TEST_F(ProjectBuilder, TwoStemsOfOneRoleInASongTakeTwoTracksSoNoClipsOverlap)
{
    BuildPlan spec = oneSong();
    spec.songs[0].stemFiles = { writeWav(QDir(stems.path()).filePath(u"Way Maker/Keys 1.wav"_s), 30),
        writeWav(QDir(stems.path()).filePath(u"Way Maker/Keys 2.wav"_s), 30) };
    const Built built = build(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed);
    const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
    ASSERT_EQ(set.tracks.size(), 2u);
    EXPECT_EQ(set.tracks[0].name, u"Keys"_s);
    EXPECT_EQ(set.tracks[1].name, u"Keys 2"_s);
    EXPECT_EQ(set.tracks[0].clips.size(), 1u);
    EXPECT_EQ(set.tracks[1].clips.size(), 1u);
    EXPECT_EQ(built.outcome.result.value(u"cues_summary"_s).toObject().value(u"tracks_wired"_s).toInt(), 2);
}

} // namespace
