// One generation's project built from stem files on disk and read back by the engine's own Live set
// reader: the songs one after another with their stems, tempos, meters and locators, and a result
// that says exactly what went into the set.

#include "helper/common/StemFixtures.h"

#include "helper/generation/ProjectBuilder.h"
#include "helper/generation/ProjectName.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include "protocol/GenerationJob.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>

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
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed) << built.outcome.failureMessage.toStdString();
    const QString project = QDir(output.path()).filePath(u"Sunday Set Project"_s);
    EXPECT_EQ(built.outcome.setPath, QDir(project).filePath(u"Sunday Set.als"_s));

    const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
    EXPECT_EQ(set.creator, liveVersionHeader(GetParam()).creator);
    EXPECT_EQ(set.minorVersion, liveVersionHeader(GetParam()).minorVersion);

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

    // Each stem one unwarped clip at its song's start, as long as the file at the song's tempo, found
    // by its absolute path and by its path from the project folder.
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
        EXPECT_EQ(drums->clips[1].absolutePath, oceansDrums);
        EXPECT_EQ(QDir::cleanPath(QDir(project).filePath(drums->clips[1].relativePath)), oceansDrums);
    }
    EXPECT_EQ(track(set, u"Click"_s)->clips.size(), 2u);
    EXPECT_NEAR(track(set, u"Click"_s)->clips[0].endBeat, 180 * 68 / 60.0, 1e-6);
    EXPECT_EQ(track(set, u"Lead Vocal"_s)->clips.size(), 1u);

    // A locator at each song's start, and the sections a song knows spread over its bars.
    std::vector<std::pair<double, QString>> locators;
    for (const LiveSetLocator& locator : set.locators) {
        locators.emplace_back(locator.beat, locator.name);
    }
    EXPECT_EQ(locators,
        (std::vector<std::pair<double, QString>> { { 0, u"Way Maker"_s }, { 76, u"Verse"_s }, { 152, u"Chorus"_s },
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
    void SetUp() override { ASSERT_TRUE(stems.isValid() && output.isValid()); }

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
    };
    const std::vector<Case> cases {
        { u"Canción de Adoración \"Nueva\" 🙌🏽"_s, u"Canción de Adoración \"Nueva\" 🙌🏽"_s },
        { u"Morning\tService\u0007 / 9:00"_s, u"Morning Service - 9:00"_s },
        { u"../../escape"_s, u"-..-escape"_s },
        { longChinese, QString(82, QChar(0x8B9A)) },
    };
    for (const Case& c : cases) {
        const QString name = projectFileName(c.title);
        EXPECT_EQ(name, c.fileName) << c.title.toStdString();
        EXPECT_LE((name + u" Project"_s).toUtf8().size(), 255);
        BuildPlan spec = oneSong(c.title);
        spec.songs[0].title = c.title;
        const Built built = build(spec);
        ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed)
            << c.title.toStdString() << ": " << built.outcome.failureMessage.toStdString();
        EXPECT_TRUE(QFileInfo(built.outcome.setPath).isFile());
        EXPECT_TRUE(built.outcome.setPath.startsWith(output.path() + u"/"_s));
        const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
        ASSERT_FALSE(set.locators.empty());
        QString expected = c.title;
        expected.remove(QChar(0x07)).replace(QLatin1Char('\t'), QLatin1Char(' '));
        EXPECT_EQ(set.locators.front().name, expected);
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
    EXPECT_EQ(second.outcome.failureCode, u"project_exists"_s);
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

TEST_F(ProjectBuilder, MarkersFollowTheRequestedMode)
{
    BuildPlan spec = oneSong();
    spec.markerMode = MarkerMode::off;
    const Built off = build(spec);
    ASSERT_EQ(off.outcome.kind, BuildOutcome::Kind::completed);
    EXPECT_TRUE(LiveSetReader::readFile(off.outcome.setPath).locators.empty());
    EXPECT_EQ(off.outcome.result.value(u"cues_summary"_s).toObject().value(u"locators"_s).toInt(), 0);
}

TEST_F(ProjectBuilder, AGuideWithoutItsAnalysisSaysSoAndKeepsTheGivenSections)
{
    BuildPlan spec = oneSong();
    spec.songs[0].stemFiles.append(writeWav(QDir(stems.path()).filePath(u"Way Maker/Guide.wav"_s), 30));
    const Built built = build(spec);
    ASSERT_EQ(built.outcome.kind, BuildOutcome::Kind::completed);
    const auto notice = std::find_if(built.logs.begin(), built.logs.end(), [](const auto& log) {
        return log.second.value(u"reason"_s).toString() == u"guide_analysis_dependency_unavailable"_s;
    });
    EXPECT_NE(notice, built.logs.end());
    const QJsonObject cues = built.outcome.result.value(u"cues_summary"_s).toObject();
    EXPECT_EQ(cues.value(u"fallback_reason"_s).toString(), u"guide_analysis_dependency_unavailable"_s);
    const LiveSetReading set = LiveSetReader::readFile(built.outcome.setPath);
    ASSERT_EQ(set.locators.size(), 2u);
    EXPECT_EQ(set.locators[1].name, u"Chorus"_s);
    EXPECT_NE(track(set, u"Guide"_s), nullptr);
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
