// The writer's set against the reference listings of what Live 11.1 and 12.3 write.
#include "LiveSetTestSupport.h"

#include "common/TestSupport.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetRelease.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace cvl::helper;
using namespace Qt::StringLiterals;
using cvl::test::fixtureTree;
using cvl::test::treeDifferences;

namespace {

class LiveSetShapeTest : public testing::TestWithParam<LiveVersion> {
protected:
    bool live12() const { return GetParam() == LiveVersion::live12; }
    QString prefix() const { return live12() ? QStringLiteral("live12-") : QStringLiteral("live11-"); }
    LiveSetElement writtenTree() const
    {
        return LiveSetReader::elementTree(LiveSetWriter::toXml(cvl::test::oneClipDocument(GetParam())));
    }
};

TEST_P(LiveSetShapeTest, LiveSetChildrenAreThoseOfOneLiveRelease)
{
    const LiveSetElement root = writtenTree();
    QStringList children;
    for (const LiveSetElement& child : root.child(QStringLiteral("LiveSet"))->children) {
        children << child.name;
    }
    const QStringList expected = QString::fromUtf8(cvl::test::readFixture(QStringLiteral("liveset/") + prefix()
                                                       + QStringLiteral("liveset-children.txt")))
                                     .split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(children, expected);
}

// Each major's set carries the header of the earliest release of it whose whole header the format
// notes know (an older Live refuses a newer MinorVersion), with the OverwriteProtectionNumber that
// goes with it (256 * major + minor), and the elements that release writes.
TEST(LiveSetHeader, EachMajorIsWrittenAsItsEarliestKnownRelease)
{
    struct Case {
        LiveVersion version;
        std::vector<std::pair<QString, QString>> attributes;
        const char* overwriteProtection;
        std::vector<const char*> absent; // written only by later releases of the major
    };
    const std::vector<Case> cases {
        { LiveVersion::live10,
            { { u"MajorVersion"_s, u"5"_s }, { u"MinorVersion"_s, u"10.0_377"_s }, { u"SchemaChangeCount"_s, u"3"_s },
                { u"Creator"_s, u"Ableton Live 10.1.7"_s },
                { u"Revision"_s, u"f7eb4c8e0a49802359f4e078b341fdfb9d547a77"_s } },
            "2561", { "MpeSettings", "ResetNonautomatedMidiControllersOnClipStarts", "TakeLanes", "TakeId" } },
        { LiveVersion::live11,
            { { u"MajorVersion"_s, u"5"_s }, { u"MinorVersion"_s, u"11.0_433"_s },
                { u"Creator"_s, u"Ableton Live 11.0"_s },
                { u"Revision"_s, u"9dc150af94686f816d2cf27815fcf2907d4b86f8"_s } },
            "2816", { "MpeSettings", "ResetNonautomatedMidiControllersOnClipStarts", "SourceHint" } },
        { LiveVersion::live12,
            { { u"MajorVersion"_s, u"5"_s }, { u"MinorVersion"_s, u"12.0_12203"_s }, { u"SchemaChangeCount"_s, u"3"_s },
                { u"Creator"_s, u"Ableton Live 12.2.6"_s },
                { u"Revision"_s, u"54fbddc6d0dc7047766a6a04b12063b5f6fe4b68"_s } },
            "3074", { "SourceHint" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(liveVersionName(c.version).toStdString());
        const QByteArray xml = LiveSetWriter::toXml(cvl::test::oneClipDocument(c.version));
        const LiveSetElement root = LiveSetReader::elementTree(xml);
        EXPECT_EQ(root.attributes, c.attributes);
        EXPECT_EQ(root.value(u"LiveSet/OverwriteProtectionNumber"_s), QString::fromUtf8(c.overwriteProtection));
        for (const char* element : c.absent) {
            EXPECT_FALSE(xml.contains(QByteArray("<") + element)) << element;
        }
        // Mixers and sequencers carry ViewData from Live 12.3 on: in no release written here.
        int viewData = 0;
        root.visit([&viewData](const LiveSetElement& node) {
            if (node.name == u"Mixer"_s || node.name.endsWith(u"Sequencer"_s)) {
                viewData += node.child(u"ViewData"_s) != nullptr ? 1 : 0;
            }
        });
        EXPECT_EQ(viewData, 0);
        EXPECT_EQ(LiveSetReader::readXml(xml).liveVersion, c.version == LiveVersion::live10 ? 10
                : c.version == LiveVersion::live11                                           ? 11
                                                                                             : 12);
    }
}

// Live 12.2 on folds MIDI at -99 where Live 11 writes 0.
TEST(LiveSetHeader, LiveSetDefaultsAreThoseOfTheHeadersRelease)
{
    EXPECT_EQ(LiveSetReader::elementTree(LiveSetWriter::toXml(cvl::test::oneClipDocument(LiveVersion::live12)))
                  .value(u"LiveSet/MidiFoldMode"_s),
        u"-99"_s);
    EXPECT_EQ(LiveSetReader::elementTree(LiveSetWriter::toXml(cvl::test::oneClipDocument(LiveVersion::live11)))
                  .value(u"LiveSet/MidiFoldMode"_s),
        u"0"_s);
}

TEST_P(LiveSetShapeTest, AudioTrackAndClipMatchTheReferenceListing)
{
    const LiveSetElement root = writtenTree();
    const LiveSetElement* track = root.find(QStringLiteral("LiveSet/Tracks/AudioTrack"));
    ASSERT_NE(track, nullptr);
    const QStringList differences = treeDifferences(fixtureTree(prefix() + QStringLiteral("audio-track.xml")), *track);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
}

TEST_P(LiveSetShapeTest, MainTrackCarriesTempoAndMeterAsManualValuesAndStepEnvelopes)
{
    const LiveSetElement root = writtenTree();
    const LiveSetElement* main = root.find(live12() ? QStringLiteral("LiveSet/MainTrack") : QStringLiteral("LiveSet/MasterTrack"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(root.find(live12() ? QStringLiteral("LiveSet/MasterTrack") : QStringLiteral("LiveSet/MainTrack")), nullptr);
    const QStringList differences = treeDifferences(fixtureTree(prefix() + QStringLiteral("main-track.xml")), *main);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
}

TEST_P(LiveSetShapeTest, LocatorsHaveLiveShapeAndAreEmptyAsLiveWritesThem)
{
    const LiveSetElement root = writtenTree();
    const QStringList differences
        = treeDifferences(fixtureTree(QStringLiteral("locators.xml")), *root.find(QStringLiteral("LiveSet/Locators")));
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();

    LiveSetDocument none = cvl::test::oneClipDocument(GetParam());
    none.locators.clear();
    const QByteArray xml = LiveSetWriter::toXml(none);
    EXPECT_TRUE(xml.contains("\t\t<Locators>\n\t\t\t<Locators />\n\t\t</Locators>\n"));
}

TEST_P(LiveSetShapeTest, TextFollowsLiveRules)
{
    const QByteArray xml = LiveSetWriter::toXml(cvl::test::threeSongDocument(GetParam()));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\" "));
    EXPECT_TRUE(xml.contains("\n\t<LiveSet>\n\t\t<NextPointeeId Value=\""));
    EXPECT_TRUE(xml.endsWith("\t</LiveSet>\n</Ableton>\n"));
    EXPECT_FALSE(xml.contains("\"/>")) << "empty elements end in \" />\"";
    // Free text: escaped markup, raw UTF-8, no control characters.
    EXPECT_TRUE(xml.contains("<Name Value=\"Holy &amp; &lt;Anointed&gt;\" />"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Name Value=\"Été &quot;Live&quot; 🎸\" />").toUtf8()));
    EXPECT_TRUE(xml.contains("<UserName Value=\"Bass &amp; &quot;Sub&quot;\" />"));
    EXPECT_TRUE(xml.contains("<Name Value=\"BridgeOut\" />"));
    for (const char c : xml) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte >= 0x20 || c == '\n' || c == '\t') << "control byte " << int(byte);
    }
    // Every number as Live writes it: no "448.0", no decimal comma, no "-0".
    const QRegularExpression numeric(QStringLiteral(R"re(\b(Value|Time|SecTime|BeatTime|Id)="([^"]*)")re"));
    const QRegularExpression number(QStringLiteral(R"(^-?\d+(\.\d+)?(e[-+]?\d+)?$)"));
    int checked = 0;
    for (auto it = numeric.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString value = match.captured(2);
        if (!value.isEmpty() && (value.front().isDigit() || value.front() == u'-') && !value.contains(u'/')) {
            ++checked;
            EXPECT_TRUE(number.match(value).hasMatch()) << value.toStdString();
            EXPECT_FALSE(value.endsWith(QLatin1String(".0")) || value == QLatin1String("-0")) << value.toStdString();
        }
    }
    EXPECT_GT(checked, 100); // the pattern did find the numbers
    EXPECT_TRUE(xml.contains("<FloatEvent Id=\"4\" Time=\"672\" Value=\"96.5\" />"));
}

INSTANTIATE_TEST_SUITE_P(Versions, LiveSetShapeTest, testing::Values(LiveVersion::live11, LiveVersion::live12),
    [](const auto& info) { return liveVersionName(info.param).toStdString(); });


// The element names of a subtree, one a line, a tab a level: the form of the skeleton listings.
void collectSkeleton(const LiveSetElement& element, int depth, QStringList& out)
{
    out << QString(depth, u'\t') + element.name;
    for (const LiveSetElement& child : element.children) {
        collectSkeleton(child, depth + 1, out);
    }
}

QStringList skeletonOf(const LiveSetElement& element)
{
    QStringList out;
    collectSkeleton(element, 0, out);
    return out;
}

QStringList skeletonFixture(const QString& name)
{
    QStringList lines;
    for (const QString& line :
        QString::fromUtf8(cvl::test::readFixture(QStringLiteral("liveset/") + name)).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u'#')) {
            lines << line;
        }
    }
    return lines;
}

// The one-clip set with a Sections track holding one clip.
LiveSetElement setWithMidiTrack(LiveVersion version)
{
    LiveSetDocument document = cvl::test::oneClipDocument(version);
    document.midiTracks.push_back({ u"+SECTIONS"_s, 0, { { u"Verse"_s, 4, 16 } } });
    return LiveSetReader::elementTree(LiveSetWriter::toXml(document));
}

QStringList childNames(const LiveSetElement& element)
{
    QStringList names;
    for (const LiveSetElement& child : element.children) {
        names << child.name;
    }
    return names;
}

// A MIDI track and its arrangement clip have the elements Live 11.1.5 saved for them, in its order,
// in the shape the release table gives Live 11.1 (MpeSettings in each routing, which an 11.0 track
// has none of).
TEST(LiveSetMidiTrack, ALive11MidiTrackAndClipHaveTheElementsOfALiveSavedOne)
{
    const LiveSetElement root = setWithMidiTrack(LiveVersion::live11);
    const LiveSetElement* track = root.find(u"LiveSet/Tracks/MidiTrack"_s);
    ASSERT_NE(track, nullptr);
    EXPECT_FALSE(skeletonOf(*track).join(u'\n').contains(u"MpeSettings"_s));
    LiveSetDocument document = cvl::test::oneClipDocument(LiveVersion::live11);
    document.midiTracks.push_back({ u"+SECTIONS"_s, 0, { { u"Verse"_s, 4, 16 } } });
    const LiveSetElement live111 = LiveSetWriter::toTree(document, liveSetReleaseOf(LiveVersion::live11, 436));
    ASSERT_NE(live111.find(u"LiveSet/Tracks/MidiTrack"_s), nullptr);
    EXPECT_EQ(skeletonOf(*live111.find(u"LiveSet/Tracks/MidiTrack"_s)).join(u'\n').toStdString(),
        skeletonFixture(u"live11-midi-track-skeleton.txt"_s).join(u'\n').toStdString());
}

// A MIDI track shares its head, routings, mixer and freeze sequencer with an audio track of its
// release (in Live's own Live 11 files they are alike), so Live 12's changes to those reach it too;
// its main sequencer starts as every device does, and it ends as Live 12's tracks end.
TEST_P(LiveSetShapeTest, AMidiTrackHasTheTrackShapeOfItsRelease)
{
    const LiveSetElement root = setWithMidiTrack(GetParam());
    const LiveSetElement* track = root.find(u"LiveSet/Tracks/MidiTrack"_s);
    ASSERT_NE(track, nullptr);
    const LiveSetElement audio = fixtureTree(prefix() + u"audio-track.xml"_s);
    EXPECT_EQ(track->attributes.size(), audio.attributes.size());

    const QStringList audioChildren = childNames(audio);
    const QStringList midiChildren = childNames(*track);
    const qsizetype head = audioChildren.indexOf(u"DeviceChain"_s);
    ASSERT_GT(head, 0);
    EXPECT_EQ(midiChildren.mid(0, head + 1).join(u' ').toStdString(), audioChildren.mid(0, head + 1).join(u' ').toStdString());
    const QStringList tail = live12()
        ? QStringList { u"ReWireSlaveMidiTargetId"_s, u"PitchbendRange"_s, u"IsTuned"_s }
        : QStringList { u"ReWireSlaveMidiTargetId"_s, u"PitchbendRange"_s };
    EXPECT_EQ(midiChildren.mid(head + 1).join(u' ').toStdString(), tail.join(u' ').toStdString());

    for (const char* part : { "DeviceChain/AudioInputRouting", "DeviceChain/MidiInputRouting",
             "DeviceChain/AudioOutputRouting", "DeviceChain/MidiOutputRouting", "DeviceChain/Mixer",
             "DeviceChain/FreezeSequencer", "DeviceChain/DeviceChain" }) {
        SCOPED_TRACE(part);
        const LiveSetElement* expected = audio.find(QString::fromUtf8(part));
        const LiveSetElement* actual = track->find(QString::fromUtf8(part));
        ASSERT_TRUE(expected != nullptr && actual != nullptr);
        const QStringList differences = treeDifferences(*expected, *actual);
        EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
    }

    const QStringList audioSequencer = childNames(*audio.find(u"DeviceChain/MainSequencer"_s));
    const QStringList midiSequencer = childNames(*track->find(u"DeviceChain/MainSequencer"_s));
    const qsizetype slots = audioSequencer.indexOf(u"ClipSlotList"_s);
    EXPECT_EQ(midiSequencer.mid(0, slots + 2).join(u' ').toStdString(),
        audioSequencer.mid(0, slots + 2).join(u' ').toStdString()); // through MonitoringEnum
    EXPECT_EQ(midiSequencer.contains(u"KeepRecordMonitoringLatency"_s), live12());
    EXPECT_EQ(midiSequencer.mid(midiSequencer.indexOf(u"ClipTimeable"_s)).join(u' ').toStdString(),
        "ClipTimeable Recorder MidiControllers");
}

// Live 12 keeps a clip's scale right after its TakeId, as its audio clips show, and spells its
// notes with the two values the set itself has from Live 12 on; the rest of the clip is Live 11's.
TEST(LiveSetMidiTrack, ALive12ClipKeepsItsScaleWhereLive12ClipsDo)
{
    const LiveSetElement live11 = setWithMidiTrack(LiveVersion::live11);
    const LiveSetElement live12 = setWithMidiTrack(LiveVersion::live12);
    const QString path = u"LiveSet/Tracks/MidiTrack/DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events/MidiClip"_s;
    ASSERT_TRUE(live11.find(path) != nullptr && live12.find(path) != nullptr);
    QStringList expected = childNames(*live11.find(path));
    expected.removeAll(u"ScaleInformation"_s);
    expected.removeAll(u"IsInKey"_s);
    expected.insert(expected.indexOf(u"TakeId"_s) + 1, u"IsInKey"_s);
    expected.insert(expected.indexOf(u"IsInKey"_s) + 1, u"ScaleInformation"_s);
    expected.insert(expected.indexOf(u"NoteSpellingPreference"_s) + 1, u"AccidentalSpellingPreference"_s);
    EXPECT_EQ(childNames(*live12.find(path)).join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_EQ(childNames(*live12.find(path + u"/ScaleInformation"_s)).join(u' ').toStdString(), "Root Name");
    EXPECT_EQ(childNames(*live12.find(path + u"/Notes"_s)).join(u' ').toStdString(),
        "KeyTracks PerNoteEventStore NoteProbabilityGroups ProbabilityGroupIdGenerator NoteIdGenerator");
}

// What moves into a set a later release saved takes that release's elements, read from the release
// table by the set's schema build: 11.1's MpeSettings, 12.3's SourceHint and device ViewData, 12.4's
// clip AutomationEnvelopesListWrapper and its tracks without NeedArrangerRefreeze (format notes 3.2).
TEST(LiveSetReleaseTable, TracksAndClipsTakeTheElementsOfTheReleaseThatSavedTheSet)
{
    struct Case {
        LiveVersion major;
        int schemaBuild;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const std::vector<Case> cases {
        { LiveVersion::live11, 433, { "NeedArrangerRefreeze" }, { "MpeSettings", "SourceHint" } },
        { LiveVersion::live11, 11300, { "MpeSettings", "NeedArrangerRefreeze" }, { "MpePitchBendUsesTuning" } },
        { LiveVersion::live12, 12043, { "MpeSettings", "NeedArrangerRefreeze" }, { "SourceHint" } },
        { LiveVersion::live12, 12300, { "SourceHint", "NeedArrangerRefreeze" }, { "AutomationEnvelopesListWrapper" } },
        { LiveVersion::live12, 12402, { "SourceHint", "AutomationEnvelopesListWrapper" }, { "NeedArrangerRefreeze" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schemaBuild);
        LiveSetDocument document = cvl::test::oneClipDocument(c.major);
        document.midiTracks.push_back({ u"+SECTIONS"_s, 0, { { u"Verse"_s, 4, 16 } } });
        const LiveSetElement root = LiveSetWriter::toTree(document, liveSetReleaseOf(c.major, c.schemaBuild));
        const QByteArray tracks = writeLiveSetElementTree(*root.find(u"LiveSet/Tracks"_s));
        for (const char* element : c.present) {
            EXPECT_TRUE(tracks.contains(QByteArray("<") + element)) << element;
        }
        for (const char* element : c.absent) {
            EXPECT_FALSE(tracks.contains(QByteArray("<") + element)) << element;
        }
    }
}

// A set without tracks keeps an empty `Tracks`, as Live writes every empty list.
TEST(LiveSetReleaseTable, ASetWithoutTracksHasAnEmptyTracksList)
{
    for (const LiveVersion version : { LiveVersion::live10, LiveVersion::live11, LiveVersion::live12 }) {
        LiveSetDocument document;
        document.version = version;
        EXPECT_TRUE(LiveSetWriter::toXml(document).contains("\t\t<Tracks />\n")) << liveVersionName(version).toStdString();
    }
}

// Live 10's MIDI track is known to no listing here: a Live 10 set is refused one rather than given
// a guess.
TEST(LiveSetMidiTrack, ALive10SetTakesNoMidiTrack)
{
    LiveSetDocument document = cvl::test::oneClipDocument(LiveVersion::live10);
    document.midiTracks.push_back({ u"+SECTIONS"_s, 0, { { u"Verse"_s, 4, 16 } } });
    EXPECT_THROW(LiveSetWriter::toXml(document), LiveSetError);
}

} // namespace
