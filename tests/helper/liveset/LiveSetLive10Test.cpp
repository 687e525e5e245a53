// A set for a user of Live 10, against what the format notes show Live 10 writing: the header of
// Live 10.1.7, the MasterTrack with the tempo and meter at their fixed Ids and their sentinel events,
// `ColorIndex` for every colour, the older file reference, and locators in the shape Live 10.1.7
// saved them.
#include "LiveSetTestSupport.h"

#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetPaths.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;

namespace {

QStringList childNames(const LiveSetElement& element)
{
    QStringList names;
    for (const LiveSetElement& child : element.children) {
        names << child.name;
    }
    return names;
}

QString live10DataPath(const QString& data)
{
    const QByteArray bytes = QByteArray::fromHex(data.toLatin1());
    QString path;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) {
            break;
        }
        path.append(QChar(unit));
    }
    return path;
}

TEST(LiveSetLive10, TheSetHasTheShapesLive10Writes)
{
    LiveSetDocument document = cvl::test::threeSongDocument(LiveVersion::live10);
    const QByteArray xml = LiveSetWriter::toXml(document);
    const LiveSetElement root = LiveSetReader::elementTree(xml);

    EXPECT_EQ(root.attribute(u"MinorVersion"_s), u"10.0_377"_s);
    EXPECT_EQ(root.attribute(u"Creator"_s), u"Ableton Live 10.1.7"_s);
    const LiveSetElement* set = root.child(u"LiveSet"_s);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->children.at(1).name, u"OverwriteProtectionNumber"_s);
    EXPECT_EQ(set->value(u"OverwriteProtectionNumber"_s), u"2561"_s);

    // Tempo and meter on the MasterTrack's mixer at 8 and 10, each envelope from its sentinel.
    EXPECT_EQ(set->child(u"MainTrack"_s), nullptr);
    const LiveSetElement* master = set->child(u"MasterTrack"_s);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->find(u"DeviceChain/Mixer/Tempo/AutomationTarget"_s)->attribute(u"Id"_s), u"8"_s);
    EXPECT_EQ(master->find(u"DeviceChain/Mixer/TimeSignature/AutomationTarget"_s)->attribute(u"Id"_s), u"10"_s);
    const LiveSetElement* envelopes = master->find(u"AutomationEnvelopes/Envelopes"_s);
    ASSERT_NE(envelopes, nullptr);
    ASSERT_EQ(envelopes->children.size(), 2u);
    EXPECT_EQ(envelopes->children[0].value(u"EnvelopeTarget/PointeeId"_s), u"10"_s);
    const LiveSetElement& firstMeter = envelopes->children[0].find(u"Automation/Events"_s)->children.front();
    EXPECT_EQ(firstMeter.name, u"EnumEvent"_s);
    EXPECT_EQ(firstMeter.attribute(u"Time"_s), u"-63072000"_s);
    EXPECT_EQ(firstMeter.attribute(u"Value"_s), u"201"_s);
    EXPECT_EQ(envelopes->children[1].value(u"EnvelopeTarget/PointeeId"_s), u"8"_s);

    // Colours by index, the track width under Live 10's own spelling, the master bus as "Master",
    // and nothing of what Live 11 brought.
    int colorIndexes = 0;
    int fileRefs = 0;
    root.visit([&](const LiveSetElement& node) {
        EXPECT_NE(node.name, u"Color"_s);
        for (const char* newer : { "TakeLanes", "TakeId", "LinkedTrackGroupId", "LinkedTrackGroups", "MpeSettings",
                 "ViewStateSessionTrackWidth", "FollowAction", "ResetNonautomatedMidiControllersOnClipStarts" }) {
            EXPECT_NE(node.name, QString::fromUtf8(newer));
        }
        colorIndexes += node.name == u"ColorIndex"_s ? 1 : 0;
        if (node.name == u"AudioOutputRouting"_s) {
            EXPECT_NE(node.value(u"Target"_s), u"AudioOut/Main"_s);
        }
        if (node.name != u"FileRef"_s) {
            return;
        }
        ++fileRefs;
        EXPECT_EQ(childNames(node),
            (QStringList { u"HasRelativePath"_s, u"RelativePathType"_s, u"RelativePath"_s, u"Name"_s, u"Type"_s,
                u"Data"_s, u"RefersToFolder"_s, u"SearchHint"_s, u"LivePackName"_s, u"LivePackId"_s }));
        const QString path = live10DataPath(node.child(u"Data"_s)->text);
        EXPECT_TRUE(path.startsWith(u'/')) << path.toStdString();
        EXPECT_EQ(node.value(u"Name"_s), path.section(u'/', -1));
    });
    EXPECT_GT(colorIndexes, 0);
    EXPECT_EQ(fileRefs, 5); // the three songs' clips
    for (const LiveSetElement& clip :
        set->find(u"Tracks/AudioTrack/DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events"_s)->children) {
        EXPECT_EQ(clip.value(u"FollowChanceA"_s), u"1"_s);
        EXPECT_NE(clip.child(u"ColorIndex"_s), nullptr);
    }

    // Locators as Live 10.1.7 saved them.
    const LiveSetElement* locators = set->find(u"Locators/Locators"_s);
    ASSERT_NE(locators, nullptr);
    ASSERT_FALSE(locators->children.empty());
    for (const LiveSetElement& locator : locators->children) {
        EXPECT_EQ(
            childNames(locator), (QStringList { u"LomId"_s, u"Time"_s, u"Name"_s, u"Annotation"_s, u"IsSongStart"_s }));
    }

    // The engine's reader takes it as a Live 10 set, its Ids as Live keeps them.
    const LiveSetReading reading = LiveSetReader::readXml(xml);
    EXPECT_EQ(reading.liveVersion, 10);
    ASSERT_TRUE(reading.nextPointeeId.has_value());
    for (const qint64 id : reading.pointeeIds) {
        EXPECT_LT(id, *reading.nextPointeeId);
    }
    EXPECT_EQ(reading.tempoChanges.front().bpm, 72);

    // On disk the same set, compressed, as a new file.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Set.als"_s);
    LiveSetWriter::writeFile(document, path);
    EXPECT_EQ(LiveSetReader::readFile(path).creator, u"Ableton Live 10.1.7"_s);
}

// A Live 10 set's samples read back by the engine (a Live 10 template's, or our own): each clip's
// absolute path from `Data`, and a path inside the project from its folders and name.
TEST(LiveSetLive10, TheReaderFindsEachClipsFileInALive10Set)
{
    const LiveSetDocument document = cvl::test::threeSongDocument(LiveVersion::live10);
    const LiveSetReading reading = LiveSetReader::readXml(LiveSetWriter::toXml(document));
    std::vector<const LiveSetAudioClip*> written;
    for (const LiveSetAudioTrack& track : document.tracks) {
        for (const LiveSetAudioClip& clip : track.clips) {
            written.push_back(&clip);
        }
    }
    std::vector<const LiveSetReading::Clip*> read;
    for (const LiveSetReading::Track& track : reading.tracks) {
        for (const LiveSetReading::Clip& clip : track.clips) {
            read.push_back(&clip);
        }
    }
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(written[i]->name.toStdString());
        EXPECT_EQ(read[i]->absolutePath, written[i]->sample.absolutePath);
        const bool inProject = !written[i]->sample.relativePath.startsWith(u"../"_s);
        // Live 10 keeps only a path inside the project; one outside is found by its absolute path.
        EXPECT_EQ(read[i]->relativePath, inProject ? written[i]->sample.relativePath : QString());
        EXPECT_EQ(read[i]->relativePathType, inProject ? 3 : 0);
    }
}

// `Data` and the folders are the file's to choose: what is no absolute path, or would step out of
// the project, gives no path rather than a wrong one.
TEST(LiveSetLive10, AFileReferenceThatIsNoPathGivesNone)
{
    EXPECT_EQ(live10PathFromData(live10PathData(u"C:\\Users\\Ana\\Bass.wav"_s)), u"C:/Users/Ana/Bass.wav"_s);
    EXPECT_EQ(live10PathFromData(u"\n\t\t2F00\n\t\t78002E00770061007600 0000\n"_s), u"/x.wav"_s);
    const struct {
        const char* what;
        QString data;
    } notPaths[] = {
        { "odd digits", u"2F0078002"_s },
        { "half a unit", u"2F007800770"_s.left(10) },
        { "not hex", u"2F00ZZ00"_s },
        { "a Mac alias record", u"00000000016A00020000094D6163696E746F736820484400000000"_s },
        { "relative", live10PathData(u"Samples/x.wav"_s) },
        { "a control character", live10PathData(u"/x\u0001.wav"_s) },
        { "a lone surrogate", live10PathData(u"/x"_s + QChar(0xD800) + u".wav"_s) },
        { "longer than any path", QString(40000 * 4, u'4') },
        { "empty", QString() },
    };
    for (const auto& c : notPaths) {
        EXPECT_EQ(live10PathFromData(c.data), QString()) << c.what;
    }

    const auto fileRef = [](std::vector<QString> dirs, const QString& name, const QString& type) {
        LiveSetElement folders { u"RelativePath"_s, {}, {}, {} };
        for (size_t i = 0; i < dirs.size(); ++i) {
            folders.children.push_back(
                { u"RelativePathElement"_s, { { u"Id"_s, QString::number(i) }, { u"Dir"_s, dirs[i] } }, {}, {} });
        }
        const auto value = [](const QString& element, const QString& text) {
            return LiveSetElement { element, { { u"Value"_s, text } }, {}, {} };
        };
        return LiveSetElement { u"FileRef"_s, {},
            { value(u"HasRelativePath"_s, u"true"_s), value(u"RelativePathType"_s, type), folders,
                value(u"Name"_s, name), value(u"Type"_s, u"2"_s),
                LiveSetElement { u"Data"_s, {}, {}, live10PathData(u"/home/ana/Set Project/Samples/x.wav"_s) } },
            {} };
    };
    EXPECT_EQ(LiveFileRefView(fileRef({ u"Samples"_s }, u"x.wav"_s, u"3"_s)).reference().relativePath, u"Samples/x.wav"_s);
    const struct {
        const char* what;
        std::vector<QString> dirs;
        QString name;
        QString type;
    } outward[] = {
        { "a parent folder", { u".."_s, u".."_s, u"etc"_s }, u"x.wav"_s, u"3"_s },
        { "a separator in a folder", { u"a/../.."_s }, u"x.wav"_s, u"3"_s },
        { "a separator in the name", { u"Samples"_s }, u"../x.wav"_s, u"3"_s },
        { "an empty folder", { QString() }, u"x.wav"_s, u"3"_s },
        { "not inside the project", { u"Samples"_s }, u"x.wav"_s, u"1"_s },
    };
    for (const auto& c : outward) {
        const LiveSetFileReference reference = LiveFileRefView(fileRef(c.dirs, c.name, c.type)).reference();
        EXPECT_EQ(reference.relativePath, QString()) << c.what;
        EXPECT_EQ(reference.path, u"/home/ana/Set Project/Samples/x.wav"_s) << c.what;
    }
}

} // namespace
