// The demo's project as a user of scripts/run builds it: the stand-in Planning Center's demo plan
// "Hope Restored" over the demo stems library (scripts/make-demo-library, guides that speak their
// sections), built by the engine program for Live 10, 11 and 12 with one song planned in another key
// than its stems, and each set read back element by element.
#include "EngineUnderTest.h"
#include "SetFigures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace cvl::test;

namespace {

struct DemoSong {
    QString title;
    double tempo;
    double barBeats; // a bar in quarter notes: 6/8 is three
    double seconds; // the demo library's stems (scripts/make-demo-library)
    int semitones;
};

// The plan's songs in order, as the demo library lays them out.
const DemoSong demoSongs[] = {
    { u"Way Maker"_s, 68, 3, 200, 0 },
    { u"Goodness of God"_s, 63, 3, 217, -2 },
    { u"Cornerstone"_s, 72, 4, 234, 0 },
};

// The cues every demo guide speaks, two beats before the bar each names.
const std::pair<int, const char*> demoCues[] = { { 1, "Intro" }, { 5, "Verse 1" }, { 13, "Chorus" }, { 21, "Verse 2" },
    { 29, "Chorus" }, { 37, "Bridge" }, { 45, "Chorus" }, { 53, "Ending" } };

QString demoLibrary()
{
    const QString library = QStringLiteral(CORVALUNE_DEMO_LIBRARY_DIR);
    // Test programs run side by side: one lays the library out while the others wait for it.
    QProcess make;
    QStringList arguments { library + u".lock"_s, QStringLiteral(CORVALUNE_SOURCE_DIR "/scripts/make-demo-library"),
        library };
    for (const DemoSong& song : demoSongs) {
        arguments.append(song.title);
    }
    make.start(u"flock"_s, arguments);
    if (!make.waitForFinished(300000) || make.exitCode() != 0) {
        return {};
    }
    return library;
}

struct LiveHeader {
    const char* live;
    const char* minorVersion;
    const char* schemaChangeCount; // nullptr: the release writes none
    const char* creator;
    const char* overwriteProtection;
};

TEST(DemoSetReadBack, TheDemoPlanBuildsForEachLiveWithItsSectionsItsKeyAndItsStemsCarried)
{
    if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()
        || QStandardPaths::findExecutable(u"sox"_s).isEmpty()) {
        GTEST_SKIP() << "espeak-ng and sox speak the demo's guides (scripts/install-deps)";
    }
    const QString library = demoLibrary();
    ASSERT_FALSE(library.isEmpty());
    EngineUnderTest engine(cvl::standin::PlanningCenterStandinOptions::demo());
    ASSERT_TRUE(engine.ready());
    QTemporaryDir output;
    QTemporaryDir elsewhere;

    const LiveHeader headers[] = {
        { "10", "10.0_377", "3", "Ableton Live 10.1.7", "2561" },
        { "11", "11.0_433", nullptr, "Ableton Live 11.0", "2816" },
        { "12", "12.0_12203", "3", "Ableton Live 12.2.6", "3074" },
    };
    for (const LiveHeader& header : headers) {
        const QString live = QString::fromLatin1(header.live);
        SCOPED_TRACE(header.live);
        // As the generate screen asks: the plan, the library, stems on, the guide's labels, regular
        // markers; the user chose G for Goodness of God, planned in A (the app's shift: -2).
        EngineGenerationRequest request;
        request.serviceTypeID = u"st-sunday"_s;
        request.planID = u"plan-sun-next"_s;
        request.outputPath = output.path();
        request.stemsPath = library;
        request.projectName = u"Hope Restored Live "_s + live;
        request.abletonVersion = live;
        request.targetAbletonVersion = u"live_"_s + live;
        request.options.includeStems = true;
        request.includeDynamicSections = false;
        request.projectLabelSource = u"whisper"_s;
        request.locatorMode = u"regular"_s;
        request.guideLanguage = u"en"_s;
        request.transposeSemitones = std::map<QString, qint64> { { u"Goodness of God"_s, -2 } };
        const StreamedBuild built = engine.build(request);
        ASSERT_EQ(built.finalEvent, u"job.completed"_s) << built.message.toStdString();

        // The result names the shifted song, and so does the log.
        const QJsonArray shifted = built.cues().value(u"transposed_songs"_s).toArray();
        ASSERT_EQ(shifted.size(), 1);
        EXPECT_EQ(shifted[0].toObject().value(u"song_title"_s).toString(), u"Goodness of God"_s);
        EXPECT_EQ(shifted[0].toObject().value(u"song_index"_s).toInt(), 1);
        EXPECT_EQ(shifted[0].toObject().value(u"semitones"_s).toInt(), -2);
        EXPECT_TRUE(built.logLines.filter(u"Goodness of God"_s).filter(u"-2"_s).size() >= 1)
            << built.logLines.join(u'\n').toStdString();
        const QJsonObject carried = built.result().value(u"collected_samples"_s).toObject();
        EXPECT_EQ(carried.value(u"files"_s).toInt(), 21) << QJsonDocument(built.result()).toJson().toStdString();

        // The project is carried to the computer that runs Live: moved, with the library gone
        // from its view, every clip's sample is found through its relative path alone.
        const QString project = built.result().value(u"project_folder"_s).toString();
        const QString moved = QDir(elsewhere.path()).filePath(QFileInfo(project).fileName());
        ASSERT_TRUE(QDir().rename(project, moved));
        const auto root
            = readSet(QDir(moved).filePath(QFileInfo(built.data.value(u"output_path"_s).toString()).fileName()));
        ASSERT_TRUE(root);

        EXPECT_EQ(root->attribute(u"MajorVersion"_s), u"5"_s);
        EXPECT_EQ(root->attribute(u"MinorVersion"_s), QString::fromLatin1(header.minorVersion));
        EXPECT_EQ(root->hasAttribute(u"SchemaChangeCount"_s), header.schemaChangeCount != nullptr);
        if (header.schemaChangeCount) {
            EXPECT_EQ(root->attribute(u"SchemaChangeCount"_s), QString::fromLatin1(header.schemaChangeCount));
        }
        EXPECT_EQ(root->attribute(u"Creator"_s), QString::fromLatin1(header.creator));
        EXPECT_EQ(root->value(u"LiveSet/OverwriteProtectionNumber"_s), QString::fromLatin1(header.overwriteProtection));

        const std::vector<SetLocator> locators = setLocators(*root);
        const std::vector<SetTempoChange> tempos = setTempoChanges(*root);
        const std::vector<SetClip> clips = setClips(*root);
        ASSERT_EQ(tempos.size(), 3u);
        ASSERT_EQ(clips.size(), 21u);
        QString locatorText;
        for (const SetLocator& locator : locators) {
            locatorText += u"%1@%2; "_s.arg(locator.name).arg(locator.time);
        }
        SCOPED_TRACE(locatorText.toStdString());
        double start = 0;
        size_t locator = 0;
        for (size_t index = 0; index < std::size(demoSongs); ++index) {
            const DemoSong& song = demoSongs[index];
            SCOPED_TRACE(song.title.toStdString());
            EXPECT_DOUBLE_EQ(tempos[index].time, start);
            EXPECT_DOUBLE_EQ(tempos[index].bpm, song.tempo);
            ASSERT_LT(locator, locators.size());
            EXPECT_DOUBLE_EQ(locators[locator].time, start);
            EXPECT_EQ(locators[locator++].name, song.title);
            // Each section the guide announced on its bar, named from its cue; no section is invented
            // (a locator off every cue's bar stops the walk before the next song's). How many cues the
            // recogniser hears in the demo voice varies from run to run (seen: 6 to 8 of 8, "Intro"
            // once heard as "Interlude"); its accuracy is the guide corpus test's to judge, so here at
            // least half are heard and most of those named as spoken, where each is heard exact.
            int heard = 0;
            int named = 0;
            for (const auto& [bar, name] : demoCues) {
                if (locator < locators.size() && locators[locator].time == start + bar * song.barBeats) {
                    named += locators[locator++].name == QString::fromLatin1(name) ? 1 : 0;
                    ++heard;
                }
            }
            EXPECT_GE(heard, static_cast<int>(std::size(demoCues) / 2));
            EXPECT_GE(2 * named, heard);
            const double beats = song.seconds * song.tempo / 60.0;
            int found = 0;
            for (const SetClip& clip : clips) {
                if (!clip.name.startsWith(song.title + u" - "_s)) {
                    continue;
                }
                ++found;
                SCOPED_TRACE(clip.name.toStdString());
                EXPECT_DOUBLE_EQ(clip.time, start);
                EXPECT_NEAR(clip.end - clip.start, beats, 1e-6);
                EXPECT_EQ(clip.relativePathType, 3);
                EXPECT_EQ(clip.relativePath, u"Samples/Imported/%1/%2.wav"_s.arg(song.title, clip.name));
                EXPECT_TRUE(QFileInfo(QDir(moved).filePath(clip.relativePath)).isFile());
                // The click and the spoken guide have no key: only the musical stems are shifted.
                const bool keyless = clip.name.endsWith(u" - Click"_s) || clip.name.endsWith(u" - Guide"_s);
                const int semitones = keyless ? 0 : song.semitones;
                EXPECT_EQ(clip.pitchCoarse, semitones);
                EXPECT_EQ(clip.warped, semitones != 0);
                if (semitones == 0) {
                    continue;
                }
                // Complex Pro, the file pinned at its own tempo: it plays at its own speed and length.
                EXPECT_EQ(clip.warpMode, 6);
                ASSERT_EQ(clip.warpMarkers.size(), 3u);
                EXPECT_DOUBLE_EQ(clip.warpMarkers[0].first, 0);
                EXPECT_DOUBLE_EQ(clip.warpMarkers[0].second, 0);
                EXPECT_NEAR(clip.warpMarkers[1].first, song.seconds, 1e-9);
                EXPECT_NEAR(clip.warpMarkers[1].second, beats, 1e-9);
                EXPECT_NEAR(clip.warpMarkers[2].second - clip.warpMarkers[1].second, 1.0 / 32, 1e-9);
                EXPECT_NEAR(clip.warpMarkers[2].first - clip.warpMarkers[1].first, 60.0 / song.tempo / 32, 1e-9);
                EXPECT_NEAR(clip.loopEnd - clip.loopStart, beats, 1e-6);
            }
            EXPECT_EQ(found, 7);
            std::printf("[demo] Live %s, %s: %d of %zu cues heard\n", header.live, qPrintable(song.title), heard,
                std::size(demoCues));
            start += (std::ceil(beats / song.barBeats - 1e-9) + 2) * song.barBeats;
        }
        EXPECT_EQ(locator, locators.size());
    }
}

} // namespace
