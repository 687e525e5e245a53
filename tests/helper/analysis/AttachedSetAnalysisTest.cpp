// The analysis of a song's own Live set, read back through the app's analysis record: what the set
// holds where it holds it, and each warning a set can earn.
#include "AnalysisFixtures.h"

#include "helper/analysis/AttachedSetAnalysis.h"

#include "model/AttachedALSAnalysis.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::SetFixture;

namespace {

AttachedALSAnalysis decoded(const QJsonObject& answer)
{
    return cvl::json::decode<AttachedALSAnalysis>(QJsonDocument(answer).toJson());
}

class AttachedSetAnalysis : public ::testing::Test {
protected:
    // A song's set in its project folder: five stems at 72 BPM in 6/8, locators made out of time
    // order, a pad playing MIDI clips, the click sent to the in-ear outputs, a reverb return.
    SetFixture songSet()
    {
        LiveSetDocument document;
        document.tempoChanges = { { 0, 72 } };
        document.meterChanges = { { 0, 6, 8 } };
        document.locators = { { 0, u"Intro"_s }, { 16, u"Verse 1"_s }, { 48.5, u"Chorus"_s } };
        for (const QString& stem : { u"Click"_s, u"Guide"_s, u"Drums"_s, u"Bass"_s, u"Keys"_s }) {
            document.tracks.push_back(
                { stem, 1, { cvl::test::stemClip(dir.path(), u"Samples/Imported/%1.wav"_s.arg(stem), 0, 96, 72) } });
        }
        SetFixture set(document);
        LiveSetElement& pad = set.addTrack(u"MidiTrack"_s, u"Pad"_s);
        SetFixture::addMidiClip(pad, 0, 48, u"E"_s);
        SetFixture::addMidiClip(pad, 48, 96, u"E"_s);
        SetFixture::addDevice(set.addTrack(u"ReturnTrack"_s, u"Reverb"_s), cvl::test::named(u"Reverb"_s));
        SetFixture::routeToExternal(set.track(u"Click"_s), u"AudioOut/External/S1"_s, u"3/4"_s);
        return set;
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(AttachedSetAnalysis, ReportsWhatTheSetHoldsWhereItHoldsIt)
{
    const QString als = songSet().write(path(u"Song.als"_s));
    const QJsonObject answer = analyzeAttachedSet(als);
    EXPECT_EQ(answer.value(u"tempo"_s).toDouble(), 72);
    EXPECT_EQ(answer.value(u"time_signature"_s).toString(), u"6/8"_s);

    const AttachedALSAnalysis analysis = decoded(answer);
    EXPECT_EQ(analysis.ok, true);
    EXPECT_EQ(analysis.sourcePath, als);
    EXPECT_EQ(analysis.abletonVersion, u"12.2.6"_s);
    EXPECT_EQ(analysis.trackCount, 6);
    EXPECT_EQ(analysis.audioClipCount, 5);
    EXPECT_EQ(analysis.midiClipCount, 2);
    EXPECT_EQ(analysis.locatorCount, 3);
    EXPECT_EQ(analysis.detectedSectionSource, u"locator"_s);
    ASSERT_EQ(analysis.detectedSections.size(), 3U);
    const std::vector<std::pair<QString, double>> locators { { u"Intro"_s, 0 }, { u"Verse 1"_s, 16 },
        { u"Chorus"_s, 48.5 } };
    for (std::size_t i = 0; i < locators.size(); ++i) {
        EXPECT_EQ(analysis.detectedSections[i].name, locators[i].first);
        EXPECT_EQ(analysis.detectedSections[i].startBeat, locators[i].second);
        EXPECT_EQ(analysis.detectedSections[i].source, u"locator"_s);
    }
    EXPECT_EQ(analysis.detectedRoleLines(),
        (QStringList { u"Click 1"_s, u"Guide 1"_s, u"Drums 1"_s, u"Bass 1"_s, u"Keys 1"_s, u"Pads/Strings 1"_s }));
    ASSERT_TRUE(analysis.routingSummary.has_value());
    EXPECT_EQ(analysis.routingSummary->returnCount, 1);
    EXPECT_EQ(analysis.externalOutputLines(), QStringList { u"Click 3/4"_s });
    ASSERT_TRUE(analysis.mediaReferencesSummary.has_value());
    EXPECT_EQ(analysis.mediaReferencesSummary->summaryLine(), u"5 found, 5 ready, 0 missing/unresolved"_s);
    EXPECT_EQ(analysis.mediaReferencesSummary->readiness, AttachedALSMediaReadiness::ready);
    EXPECT_TRUE(analysis.safetyWarnings.isEmpty());
    EXPECT_TRUE(analysis.unsupportedReasons.isEmpty());
    EXPECT_TRUE(analysis.safeToArrange && analysis.safeToRoute);
}

TEST_F(AttachedSetAnalysis, SectionsComeFromATrackThatCarriesThemBeforeLocators)
{
    SetFixture set = songSet();
    LiveSetElement& markers = set.addTrack(u"MidiTrack"_s, u"Marcadores"_s);
    SetFixture::addMidiClip(markers, 0, 8, u"Intro"_s);
    SetFixture::addMidiClip(markers, 8, 40, u"Verso"_s);
    // Return tracks come last in a set.
    std::swap(set.tracks().children[set.tracks().children.size() - 1],
        set.tracks().children[set.tracks().children.size() - 2]);
    const AttachedALSAnalysis analysis = decoded(analyzeAttachedSet(set.write(path(u"Marked.als"_s))));
    EXPECT_EQ(analysis.detectedSectionSource, u"marker_track"_s);
    ASSERT_EQ(analysis.detectedSections.size(), 2U);
    EXPECT_EQ(analysis.detectedSections[1].name, u"Verso"_s);
    EXPECT_EQ(analysis.detectedSections[1].startBeat, 8);
    EXPECT_EQ(analysis.detectedSections[1].sourceTrackName, u"Marcadores"_s);
}

TEST_F(AttachedSetAnalysis, EachWarningASetCanEarn)
{
    const SetFixture set = songSet();
    const QString missingFolder = path(u"Missing"_s);
    QDir().mkpath(missingFolder);
    set.write(missingFolder + u"/Song.als"_s);
    // The samples of a set moved without them: the bass found nowhere, the rest in its new folder.
    QDir(dir.path()).rename(u"Samples"_s, u"Missing/Samples"_s);
    QFile::remove(missingFolder + u"/Samples/Imported/Bass.wav"_s);

    // A set of a later Live, holding nothing else to warn about.
    LiveSetDocument plain;
    plain.tracks = { { u"Click"_s, 1, {} } };
    QByteArray newer = cvl::test::xmlOf(SetFixture(plain).root);
    newer.replace("MinorVersion=\"12.0_12203\"", "MinorVersion=\"13.0_13001\"")
        .replace("Creator=\"Ableton Live 12.2.6\"", "Creator=\"Ableton Live 13.0\"");
    const auto written = [this](const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    };

    // Sparse: as large as a video renamed, made in an instant.
    const QString oversized = written(u"Video.als"_s, "<Ableton");
    ASSERT_TRUE(QFile(oversized).resize((qint64(1) << 30) + 1));

    struct Case {
        QString name;
        QString als;
        bool ok;
        bool safe;
        QString warning; // in safety_warnings, empty for none
        QString reason; // in unsupported_reasons, empty for none
    };
    const std::vector<Case> cases {
        { u"missing samples"_s, missingFolder + u"/Song.als"_s, true, true,
            u"1 of 5 audio files this set uses are missing: Bass.wav"_s, {} },
        { u"newer Live"_s, written(u"Newer.als"_s, liveSetGzip(newer)), true, false, u"saved by Live 13"_s,
            u"newer than Live 12"_s },
        { u"text file"_s, written(u"Notes.als"_s, "Verse, chorus, verse"), false, false, {},
            u"The file is not an Ableton Live set."_s },
        { u"other XML"_s, written(u"Other.als"_s, "<?xml version=\"1.0\"?><Project><Tracks/></Project>"), false, false,
            {}, u"The file is not an Ableton Live set."_s },
        { u"file far larger than a set"_s, oversized, false, false, {}, u"far larger than a Live set"_s },
        { u"damaged set"_s, written(u"Cut.als"_s, liveSetGzip(cvl::test::xmlOf(set.root)).left(300)), false, false, {},
            u"could not be read"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const AttachedALSAnalysis analysis = decoded(analyzeAttachedSet(c.als));
        EXPECT_EQ(analysis.ok, c.ok);
        EXPECT_EQ(analysis.safeToArrange, c.safe);
        EXPECT_EQ(analysis.safeToRoute, c.safe);
        EXPECT_EQ(analysis.safetyWarnings.size(), c.warning.isEmpty() ? 0 : 1)
            << analysis.safetyWarnings.join(u" | "_s).toStdString();
        if (!c.warning.isEmpty() && !analysis.safetyWarnings.isEmpty()) {
            EXPECT_TRUE(analysis.safetyWarnings.front().contains(c.warning))
                << analysis.safetyWarnings.front().toStdString();
        }
        EXPECT_EQ(analysis.unsupportedReasons.size(), c.reason.isEmpty() ? 0 : 1);
        if (!c.reason.isEmpty() && !analysis.unsupportedReasons.isEmpty()) {
            EXPECT_TRUE(analysis.unsupportedReasons.front().contains(c.reason))
                << analysis.unsupportedReasons.front().toStdString();
        }
    }
    const AttachedALSAnalysis moved = decoded(analyzeAttachedSet(missingFolder + u"/Song.als"_s));
    EXPECT_EQ(moved.mediaReferencesSummary->summaryLine(), u"5 found, 4 ready, 1 missing/unresolved"_s);
    EXPECT_EQ(moved.mediaReferencesSummary->readiness, AttachedALSMediaReadiness::needsReview);
}

// A Live 10 set keeps its files' paths in the older form (the absolute path in hex, the path in
// the project as folders): moved with its Samples folder it still finds them, and one removed is missing.
TEST_F(AttachedSetAnalysis, ALive10SetsSamplesAreFoundAndMissedToo)
{
    LiveSetDocument document;
    document.version = LiveVersion::live10;
    for (const QString& stem : { u"Drums"_s, u"Bass"_s }) {
        document.tracks.push_back(
            { stem, 1, { cvl::test::stemClip(dir.path(), u"Samples/Imported/%1.wav"_s.arg(stem), 0, 96, 72) } });
    }
    const QString moved = path(u"Moved"_s);
    QDir().mkpath(moved);
    SetFixture(document).write(moved + u"/Song.als"_s);
    QDir(dir.path()).rename(u"Samples"_s, u"Moved/Samples"_s);
    QFile::remove(moved + u"/Samples/Imported/Bass.wav"_s);
    const AttachedALSAnalysis analysis = decoded(analyzeAttachedSet(moved + u"/Song.als"_s));
    ASSERT_TRUE(analysis.mediaReferencesSummary.has_value());
    EXPECT_EQ(analysis.mediaReferencesSummary->summaryLine(), u"2 found, 1 ready, 1 missing/unresolved"_s);
}

TEST(AttachedSetRoles, TrackNamesGroupAsTheSetBuilderListsThem)
{
    const std::vector<std::pair<QString, QString>> cases { { u"Drum Loop"_s, u"Loops/Misc"_s },
        { u"Perc"_s, u"Drums"_s }, { u"Pads/Strings"_s, u"Pads/Strings"_s }, { u"Ac Gtr"_s, u"Guitars"_s },
        { u"BGVs"_s, u"Vocals"_s }, { u"Stereo Mix"_s, u"Mix"_s }, { u"Guía"_s, u"Guide"_s },
        { u"Audio 3"_s, u"Other"_s } };
    for (const auto& [name, role] : cases) {
        EXPECT_EQ(attachedSetRoleForTrackName(name), role) << name.toStdString();
    }
}

} // namespace

// Whether a sample is in the project is where its path leads once normalised, not the kind of
// relative path the set claims: a set sent by someone else may claim /etc/shadow is in it.
TEST_F(AttachedSetAnalysis, OnlyASampleUnderTheProjectFolderIsInsideIt)
{
    SetFixture set = songSet();
    const auto fileRef = [&set](const QString& track) -> LiveSetElement& {
        return cvl::test::at(
            cvl::test::at(set.track(track), u"DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events"_s).children.front(),
            u"SampleRef/FileRef"_s);
    };
    const auto claim = [](LiveSetElement& ref, const QString& path, const QString& relative) {
        cvl::test::setValue(ref, u"Path"_s, path);
        cvl::test::setValue(ref, u"RelativePath"_s, relative);
        cvl::test::setValue(ref, u"RelativePathType"_s, u"3"_s);
    };
    claim(fileRef(u"Click"_s), u"/etc/passwd"_s, u"Samples/Imported/Click.wav"_s);
    claim(fileRef(u"Guide"_s), {}, u"../../../../../../../../etc/passwd"_s);
    claim(fileRef(u"Drums"_s), {}, u"Samples/../../Elsewhere/Drums.wav"_s);
    claim(fileRef(u"Bass"_s), {}, u"Samples/Imported/Bass.wav"_s);
    const QJsonObject answer = analyzeAttachedSet(set.write(path(u"Song.als"_s)));
    std::map<QString, QString> relationships;
    for (const QJsonValue& reference :
        answer.value(u"media_references_summary"_s).toObject().value(u"references"_s).toArray()) {
        relationships[reference.toObject().value(u"track_name"_s).toString()]
            = reference.toObject().value(u"project_relationship"_s).toString();
    }
    EXPECT_EQ(relationships[u"Click"_s], u"outside_project"_s);
    EXPECT_EQ(relationships[u"Guide"_s], u"outside_project"_s);
    EXPECT_EQ(relationships[u"Drums"_s], u"outside_project"_s);
    EXPECT_EQ(relationships[u"Bass"_s], u"inside_project"_s);
}

// A set nested beyond any Live writes, well formed as it may be, is a failed analysis with its reason.
TEST_F(AttachedSetAnalysis, AHostileSetIsAFailedAnalysisWithItsReason)
{
    const QByteArray deep = "<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12049\"><LiveSet>"
        + QByteArray("<a>").repeated(50000) + QByteArray("</a>").repeated(50000) + "</LiveSet></Ableton>";
    QFile file(path(u"Deep.als"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(liveSetGzip(deep));
    file.close();
    const QJsonObject answer = analyzeAttachedSet(file.fileName());
    EXPECT_FALSE(answer.value(u"ok"_s).toBool());
    EXPECT_FALSE(answer.value(u"unsupported_reasons"_s).toArray().isEmpty());
}
