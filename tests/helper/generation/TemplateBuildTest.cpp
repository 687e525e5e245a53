// A set built inside the user's own Live template: a template of ours with a plug-in's saved state, a
// return track and sends, a sample of its own and tempo and meter of its own, built into and read back
// with the engine's reader; and the templates that cannot be used, each failing with its code before
// anything is written.

#include "helper/common/GuideListening.h"
#include "helper/common/StemFixtures.h"

#include "helper/analysis/TemplatePreflight.h"
#include "helper/generation/GenerationRequest.h"
#include "helper/generation/ProjectBuilder.h"
#include "helper/generation/TemplateBuild.h"
#include "helper/liveset/LiveSetElement.h"
#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetSkeleton.h"
#include "helper/liveset/LiveSetPaths.h"
#include "helper/liveset/LiveSetWriter.h"

#include "protocol/EngineBuildResult.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "support/json/JsonDecoder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeWav;

namespace {

const QString pluginState = u"\n\t\t\t\t\t\t0A1B2C3D4E5F60718293A4B5C6D7E8F9\n\t\t\t\t\t"_s;

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

LiveSetElement element(const QString& name, std::vector<std::pair<QString, QString>> attributes = {},
    std::vector<LiveSetElement> children = {})
{
    return LiveSetElement { name, std::move(attributes), std::move(children), {} };
}

LiveSetElement valueElement(const QString& name, const QString& value)
{
    return element(name, { { u"Value"_s, value } });
}

std::vector<LiveSetElement*> tracksNamed(LiveSetElement& root, const QString& tag)
{
    std::vector<LiveSetElement*> out;
    for (LiveSetElement& track : root.find(u"LiveSet/Tracks"_s)->children) {
        if (track.name == tag) {
            out.push_back(&track);
        }
    }
    return out;
}

int sendCount(const LiveSetElement& track)
{
    const LiveSetElement* sends = track.find(u"DeviceChain/Mixer/Sends"_s);
    return sends == nullptr ? -1 : static_cast<int>(sends->children.size());
}

// A sample's reference as Live 10 keeps it: a path inside the project as its folders and the file's
// name, the absolute path as hex UTF-16 `Data`.
LiveSetElement live10FileRef(const QString& type, const QString& relative, const QString& path)
{
    const bool inProject = type == u"3"_s && !relative.isEmpty();
    LiveSetElement folders = element(u"RelativePath"_s);
    if (inProject) {
        const QStringList steps = relative.split(u'/', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
            folders.children.push_back(element(
                u"RelativePathElement"_s, { { u"Id"_s, QString::number(i) }, { u"Dir"_s, steps.at(i) } }));
        }
    }
    LiveSetElement pathHint = folders;
    pathHint.name = u"PathHint"_s;
    return element(u"FileRef"_s, {},
        { valueElement(u"HasRelativePath"_s, inProject ? u"true"_s : u"false"_s),
            valueElement(u"RelativePathType"_s, inProject ? u"3"_s : u"0"_s), folders,
            valueElement(u"Name"_s, QFileInfo(path).fileName()), valueElement(u"Type"_s, u"2"_s),
            LiveSetElement { u"Data"_s, {}, {}, live10PathData(path) }, valueElement(u"RefersToFolder"_s, u"false"_s),
            element(u"SearchHint"_s, {},
                { pathHint, valueElement(u"FileSize"_s, u"0"_s), valueElement(u"Crc"_s, u"0"_s),
                    valueElement(u"MaxCrcSize"_s, u"16384"_s), valueElement(u"HasExtendedInfo"_s, u"true"_s) }),
            valueElement(u"LivePackName"_s, {}), valueElement(u"LivePackId"_s, {}) });
}

// A template as a user would keep one: Click (holding a clip of the template's own sample), Guide,
// Drums (with a plug-in whose saved state is opaque text), Keys, an unnamed "Audio 5", and a "Reverb"
// return every track sends to; 72 BPM in 6/8. `sectionsTrack`: with an AbleSet Sections track of
// its own, "Cues +SECTIONS", holding a clip of its own.
QString writeTemplate(
    const QString& projectDir, LiveVersion version, bool audioTracks = true, bool sectionsTrack = false)
{
    const QString clickSample = writeWav(QDir(projectDir).filePath(u"Samples/Count In.wav"_s), 2);
    LiveSetDocument document;
    document.version = version;
    for (const char* name : { "Click", "Guide", "Drums", "Keys", "Audio 5" }) {
        LiveSetAudioTrack track;
        track.name = QString::fromUtf8(name);
        document.tracks.push_back(track);
    }
    LiveSetAudioClip countIn;
    countIn.name = u"Count In"_s;
    countIn.lengthBeats = 2.4;
    countIn.tempo = 72;
    countIn.sample.absolutePath = clickSample;
    countIn.sample.relativePath = u"Samples/Count In.wav"_s;
    countIn.sample.frames = 88200;
    countIn.sample.sampleRate = 44100;
    countIn.sample.channels = 2;
    countIn.sample.durationSeconds = 2;
    document.tracks[0].clips.push_back(countIn);
    document.tempoChanges.push_back({ 0, 72 });
    document.meterChanges.push_back({ 0, 6, 8 });
    document.locators.push_back({ 0, u"Template Start"_s });
    if (sectionsTrack) {
        document.midiTracks.push_back({ u"Cues +SECTIONS"_s, 5, { { u"Old Cue"_s, 0, 8 } } });
    }

    LiveSetElement root = parseLiveSetElementTree(LiveSetWriter::toXml(document));
    qint64 nextId = 900000;
    std::vector<LiveSetElement*> audio = tracksNamed(root, u"AudioTrack"_s);

    // The return: a copy of an audio track's shape with Ids of its own.
    LiveSetElement reverb = *audio[1];
    reverb.name = u"ReturnTrack"_s;
    reverb.setAttribute(u"Id"_s, u"40"_s);
    reverb.setValue(u"Name/EffectiveName"_s, u"Reverb"_s);
    reverb.setValue(u"Name/UserName"_s, u"Reverb"_s);
    reverb.visit([&nextId](LiveSetElement& node) {
        if (isPointeeElement(node.name) && node.hasAttribute(u"Id"_s)) {
            node.setAttribute(u"Id"_s, QString::number(nextId++));
        }
    });
    root.find(u"LiveSet/Tracks"_s)->children.push_back(std::move(reverb));

    for (const QString& tag : { u"AudioTrack"_s, u"ReturnTrack"_s }) {
        for (LiveSetElement* track : tracksNamed(root, tag)) {
            LiveSetElement send = element(u"TrackSendHolder"_s, { { u"Id"_s, u"0"_s } },
                { element(u"Send"_s, {},
                      { valueElement(u"LomId"_s, u"0"_s), valueElement(u"Manual"_s, u"0.5"_s),
                          element(u"AutomationTarget"_s, { { u"Id"_s, QString::number(nextId++) } },
                              { valueElement(u"LockEnvelope"_s, u"0"_s) }) }),
                    valueElement(u"Active"_s, u"true"_s) });
            track->find(u"DeviceChain/Mixer/Sends"_s)->children.push_back(std::move(send));
        }
    }

    LiveSetElement plugin = element(u"PluginDevice"_s, { { u"Id"_s, u"0"_s } },
        { valueElement(u"LomId"_s, u"0"_s),
            element(u"On"_s, {},
                { valueElement(u"Manual"_s, u"true"_s),
                    element(u"AutomationTarget"_s, { { u"Id"_s, QString::number(nextId++) } },
                        { valueElement(u"LockEnvelope"_s, u"0"_s) }) }),
            element(u"PluginDesc"_s, {}, { valueElement(u"Name"_s, u"Bus Glue & <Punch>"_s) }) });
    LiveSetElement buffer = element(u"Buffer"_s);
    buffer.text = pluginState;
    plugin.children.push_back(std::move(buffer));
    audio[2]->find(u"DeviceChain/DeviceChain/Devices"_s)->children.push_back(std::move(plugin));

    // A sampler playing two samples of the template's own: one in its project, one beside it.
    const QString padSample = writeWav(QDir(projectDir).filePath(u"../Shared/Pad.wav"_s), 1);
    const auto fileRef = [version](const QString& type, const QString& relative, const QString& path) {
        if (version == LiveVersion::live10) {
            return element(u"SampleRef"_s, {}, { live10FileRef(type, relative, path) });
        }
        return element(u"SampleRef"_s, {},
            { element(u"FileRef"_s, {},
                { valueElement(u"RelativePathType"_s, type), valueElement(u"RelativePath"_s, relative),
                    valueElement(u"Path"_s, path), valueElement(u"Type"_s, u"2"_s), valueElement(u"LivePackName"_s, {}),
                    valueElement(u"LivePackId"_s, {}), valueElement(u"OriginalFileSize"_s, u"0"_s),
                    valueElement(u"OriginalCrc"_s, u"0"_s) }) });
    };
    audio[3]
        ->find(u"DeviceChain/DeviceChain/Devices"_s)
        ->children.push_back(element(u"OriginalSimpler"_s, { { u"Id"_s, u"0"_s } },
            { fileRef(u"3"_s, u"Samples/Count In.wav"_s, clickSample),
                fileRef(u"1"_s, u"../Shared/Pad.wav"_s, QFileInfo(padSample).absoluteFilePath()) }));

    if (!audioTracks) {
        for (LiveSetElement* track : tracksNamed(root, u"AudioTrack"_s)) {
            track->name = u"MidiTrack"_s;
        }
    }
    root.find(u"LiveSet/NextPointeeId"_s)->setAttribute(u"Value"_s, QString::number(nextId));
    const QString path = QDir(projectDir).filePath(u"My Template.als"_s);
    return writeBytes(path, liveSetGzip(writeLiveSetElementTree(root))) ? path : QString();
}

// The same template as Live 10.1.7 saved it: its header, `ColorIndex` for a colour, and no clip of
// its own (Live 10 keeps a sample reference in an older shape the fixture does not write).
QString writeLive10Template(const QString& projectDir)
{
    const QString alsPath = writeTemplate(projectDir, LiveVersion::live10);
    LiveSetElement root = parseLiveSetElementTree(LiveSetReader::xmlOf(readBytes(alsPath)));
    root.attributes = { { u"MajorVersion"_s, u"5"_s }, { u"MinorVersion"_s, u"10.0_377"_s },
        { u"SchemaChangeCount"_s, u"3"_s }, { u"Creator"_s, u"Ableton Live 10.1.7"_s },
        { u"Revision"_s, u"f7eb4c8e0000000000000000000000000000000"_s } };
    root.setValue(u"LiveSet/OverwriteProtectionNumber"_s, u"2561"_s);
    tracksNamed(root, u"AudioTrack"_s)
        .front()
        ->find(u"DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events"_s)
        ->children.clear();
    return writeBytes(alsPath, liveSetGzip(writeLiveSetElementTree(root))) ? alsPath : QString();
}

// The absolute path a Live 10 file reference's `Data` holds: UTF-16LE, hex, ending in a null.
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

class TemplateSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(stems.isValid() && output.isValid() && templates.isValid());
        cvl::test::listenToGuidesWithTheEngine();
    }

    QString stem(const QString& relative, double seconds)
    {
        return writeWav(QDir(stems.path()).filePath(relative), seconds);
    }

    BuildPlan spec(const QString& alsPath, const QString& projectDir)
    {
        BuildPlan out;
        out.source = u"manual"_s;
        out.projectName = u"Sunday Set"_s;
        out.outputDir = output.path();
        out.target = LiveVersion::live12;
        SongSpec first;
        first.title = u"Way Maker"_s; // no tempo or meter of its own: the template's
        first.stemFiles = { stem(u"Way Maker/Drums.wav"_s, 4), stem(u"Way Maker/Guide.wav"_s, 4),
            stem(u"Way Maker/Bass.wav"_s, 4), stem(u"Way Maker/Keys.wav"_s, 4) };
        SongSpec second;
        second.title = u"Holy Forever"_s;
        second.bpm = 130;
        second.timeSignature = u"3/4"_s;
        second.stemFiles = { stem(u"Holy Forever/Drums.wav"_s, 2) };
        out.songs = { first, second };
        out.customTemplate.strategy = u"matched_deep_merge"_s;
        out.customTemplate.alsPath = alsPath;
        out.customTemplate.projectDir = projectDir;
        out.customTemplate.templateID = u"My Template"_s;
        // The user told the preflight that the template's Keys track plays a synth, not stems.
        out.customTemplate.trackRoles = { { u"track:Keys"_s, u"synth_key"_s } };
        return out;
    }

    QStringList outputEntries() const
    {
        QStringList entries;
        QDirIterator it(
            output.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries.append(it.next());
        }
        return entries;
    }

    QTemporaryDir stems;
    QTemporaryDir output;
    QTemporaryDir templates;
};

class TemplateSetInLive : public TemplateSet, public ::testing::WithParamInterface<LiveVersion> { };

TEST_P(TemplateSetInLive, TheSetIsBuiltInsideTheTemplateWithItsTracksDevicesAndReturnsKept)
{
    const QString projectDir = QDir(templates.path()).filePath(u"My Template Project"_s);
    const QString alsPath = writeTemplate(projectDir, GetParam());
    ASSERT_FALSE(alsPath.isEmpty());
    const QByteArray templateBefore = readBytes(alsPath);

    QStringList logLines;
    BuildReporter reporter;
    reporter.log = [&logLines](const QString& line, const QJsonObject&) { logLines.append(line); };
    const BuildOutcome outcome = buildProject(spec(alsPath, projectDir), reporter);
    ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed)
        << outcome.failure.code.toStdString() << ": " << outcome.failure.message.toStdString();
    EXPECT_EQ(readBytes(alsPath), templateBefore) << "the template itself is only read";

    const LiveSetReading set = LiveSetReader::readFile(outcome.setPath);
    EXPECT_EQ(set.liveVersion, GetParam() == LiveVersion::live11 ? 11 : 12) << "the set keeps the template's Live";

    // The template's tracks in their order, the roles it lacked added before its return.
    std::vector<std::pair<QString, LiveSetReading::Track::Kind>> layout;
    for (const LiveSetReading::Track& track : set.tracks) {
        layout.emplace_back(track.name, track.kind);
    }
    using Kind = LiveSetReading::Track::Kind;
    const std::vector<std::pair<QString, Kind>> expected { { u"Click"_s, Kind::audio }, { u"Guide"_s, Kind::audio },
        { u"Drums"_s, Kind::audio }, { u"Keys"_s, Kind::audio }, { u"Audio 5"_s, Kind::audio },
        { u"Bass"_s, Kind::audio }, { u"Keys 2"_s, Kind::audio }, { u"Reverb"_s, Kind::returnTrack } };
    ASSERT_EQ(layout, expected);

    // Each stem on the track for its role: both drum stems on the template's Drums, the keys stem on
    // the added Keys since the user gave the template's Keys to a synth. The template's count-in clip
    // was laid out for its own timeline and plays under no song: it is gone, and the log says so.
    const auto clipNames = [&set](size_t index) {
        QStringList names;
        for (const LiveSetReading::Clip& clip : set.tracks[index].clips) {
            names.append(clip.name + u"@"_s + QString::number(clip.startBeat));
        }
        return names;
    };
    EXPECT_TRUE(clipNames(0).isEmpty());
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [](const QString& line) {
        return line.contains(u"Removed the template's own arrangement clips"_s) && line.contains(u"Click (1)"_s);
    })) << logLines.join(u"\n"_s).toStdString();
    EXPECT_EQ(clipNames(1), QStringList { u"Guide@0"_s });
    // 4 s at 72 BPM is 4.8 beats: two bars of 6/8, then two bars of rest.
    EXPECT_EQ(clipNames(2), (QStringList { u"Drums@0"_s, u"Drums@12"_s }));
    EXPECT_TRUE(clipNames(3).isEmpty());
    EXPECT_TRUE(clipNames(4).isEmpty());
    EXPECT_EQ(clipNames(5), QStringList { u"Bass@0"_s });
    EXPECT_EQ(clipNames(6), QStringList { u"Keys@0"_s });

    // Tempo and meter: the template's for the song that knows none, then the second song's own.
    ASSERT_FALSE(set.tempoChanges.empty());
    EXPECT_DOUBLE_EQ(set.tempoChanges.front().bpm, 72);
    EXPECT_EQ(set.tempoChanges.back(), (LiveSetTempoChange { 12, 130 }));
    ASSERT_FALSE(set.meterChanges.empty());
    EXPECT_EQ(set.meterChanges.front().numerator, 6);
    EXPECT_EQ(set.meterChanges.back(), (LiveSetMeterChange { 12, 3, 4 }));
    std::vector<QString> locators;
    for (const LiveSetLocator& locator : set.locators) {
        locators.push_back(locator.name);
    }
    EXPECT_EQ(locators, (std::vector<QString> { u"Way Maker"_s, u"Holy Forever"_s }));

    // One Id space, no Id twice, NextPointeeId above them all.
    const std::set<qint64> unique(set.pointeeIds.begin(), set.pointeeIds.end());
    EXPECT_EQ(unique.size(), set.pointeeIds.size());
    ASSERT_TRUE(set.nextPointeeId.has_value());
    EXPECT_GT(*set.nextPointeeId, *unique.rbegin());
    std::set<int> trackIds;
    for (const LiveSetReading::Track& track : set.tracks) {
        trackIds.insert(track.id);
    }
    EXPECT_EQ(trackIds.size(), set.tracks.size());

    // The plug-in and its saved state as they were; every track, added ones too, sends to the return.
    LiveSetElement written = parseLiveSetElementTree(LiveSetReader::xmlOf(readBytes(outcome.setPath)));
    std::vector<LiveSetElement*> audio = tracksNamed(written, u"AudioTrack"_s);
    ASSERT_EQ(audio.size(), 7u);
    const LiveSetElement* devices = audio[2]->find(u"DeviceChain/DeviceChain/Devices"_s);
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->children.size(), 1u);
    EXPECT_EQ(devices->children.front().value(u"PluginDesc/Name"_s), u"Bus Glue & <Punch>"_s);
    EXPECT_EQ(devices->children.front().find(u"Buffer"_s)->text, pluginState);
    for (const LiveSetElement* track : audio) {
        EXPECT_EQ(sendCount(*track), 1) << track->value(u"Name/EffectiveName"_s).toStdString();
    }

    // The sampler's samples, the one inside the template's project and the one it reached with
    // "../", both carried into the new project like the stems and found there by their relative path.
    const LiveSetElement* sampler = audio[3]->find(u"DeviceChain/DeviceChain/Devices/OriginalSimpler"_s);
    ASSERT_NE(sampler, nullptr);
    const std::vector<QString> samples { QDir(projectDir).filePath(u"Samples/Count In.wav"_s),
        QDir(projectDir).filePath(u"../Shared/Pad.wav"_s) };
    ASSERT_EQ(sampler->children.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const LiveSetElement& ref = *sampler->children[i].child(u"FileRef"_s);
        const QString relative = ref.value(u"RelativePath"_s);
        EXPECT_EQ(relative, u"Samples/Imported/My Template/"_s + QFileInfo(samples[i]).fileName());
        EXPECT_EQ(ref.value(u"RelativePathType"_s), u"3"_s) << relative.toStdString();
        EXPECT_EQ(readBytes(QDir(outcome.projectFolder).absoluteFilePath(relative)), readBytes(samples[i]))
            << relative.toStdString();
    }

    // What the result says: stems on two of the template's tracks, two tracks added.
    const QJsonObject cues = outcome.result.value(u"cues_summary"_s).toObject();
    EXPECT_EQ(cues.value(u"tracks_wired"_s).toInt(), 2);
    EXPECT_EQ(cues.value(u"dynamic_tracks_created"_s).toInt(), 2);
    EXPECT_EQ(cues.value(u"clips_placed"_s).toInt(), 5);
    EXPECT_EQ(outcome.result.value(u"template_source_name"_s).toString(), u"My Template.als"_s);
}

INSTANTIATE_TEST_SUITE_P(LiveVersions, TemplateSetInLive, ::testing::Values(LiveVersion::live11, LiveVersion::live12),
    [](const auto& info) { return info.param == LiveVersion::live11 ? "Live11" : "Live12"; });

TEST_F(TemplateSet, TheRoleTheUserGivesAnAskedTrackDecidesWhichTrackTakesItsStems)
{
    const QString projectDir = QDir(templates.path()).filePath(u"My Template Project"_s);
    const QString alsPath = writeTemplate(projectDir, LiveVersion::live12);
    ASSERT_FALSE(alsPath.isEmpty());
    // The template's check asks about "Audio 5": its name says nothing of the stems it takes.
    const CTPreflightResponse preflight
        = templatePreflightResponse(analyzeTemplate(alsPath), u"My Template"_s, alsPath);
    const auto asked = std::find_if(preflight.questions.begin(), preflight.questions.end(),
        [](const CTSetupQuestion& question) { return question.trackName == u"Audio 5"_s; });
    ASSERT_NE(asked, preflight.questions.end());

    struct Case {
        const char* what;
        std::optional<QString> role;
        QString trackWithTheAmbience;
    };
    const std::vector<Case> cases {
        { "a lane for stems takes the stems no other track is named for", u"stem_lane"_s, u"Audio 5"_s },
        { "the template's own cue source takes none", u"marker_source"_s, u"Other"_s },
        { "a synth takes none", u"synth_key"_s, u"Other"_s },
        { "not answered: its name decides, and it names no stem", std::nullopt, u"Other"_s },
    };
    int built = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildPlan request = spec(alsPath, projectDir);
        request.projectName = u"Answer %1"_s.arg(++built);
        SongSpec song;
        song.title = u"Goodness"_s;
        song.stemFiles = { stem(u"Goodness/Drums.wav"_s, 2), stem(u"Goodness/Ambience.wav"_s, 2) };
        request.songs = { song };
        request.customTemplate.trackRoles.clear();
        if (c.role) {
            request.customTemplate.trackRoles = { { asked->stableRef, *c.role } };
        }
        const BuildOutcome outcome = buildProject(request, {});
        ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed) << outcome.failure.message.toStdString();
        const LiveSetReading set = LiveSetReader::readFile(outcome.setPath);
        QStringList holding;
        for (const LiveSetReading::Track& track : set.tracks) {
            for (const LiveSetReading::Clip& clip : track.clips) {
                if (clip.name == u"Ambience"_s) {
                    holding.append(track.name);
                }
            }
        }
        EXPECT_EQ(holding, QStringList { c.trackWithTheAmbience });
    }
}

TEST_F(TemplateSet, ATemplateThatCannotBeUsedFailsWithItsCodeAndWritesNothing)
{
    const QString projectDir = QDir(templates.path()).filePath(u"Good Project"_s);
    const QString live12 = writeTemplate(projectDir, LiveVersion::live12);
    const QString live11 = writeTemplate(QDir(templates.path()).filePath(u"Live 11 Project"_s), LiveVersion::live11);
    const QString midiOnly
        = writeTemplate(QDir(templates.path()).filePath(u"Midi Project"_s), LiveVersion::live12, false);
    const QString broken = QDir(templates.path()).filePath(u"Broken/Broken.als"_s);
    ASSERT_TRUE(writeBytes(broken, "this is not a Live set"));
    const QString cut = QDir(templates.path()).filePath(u"Cut/Cut.als"_s);
    ASSERT_TRUE(writeBytes(cut, liveSetGzip(LiveSetReader::xmlOf(readBytes(live12)).left(4000))));
    const QString notALiveSet = QDir(templates.path()).filePath(u"Other/Other.als"_s);
    ASSERT_TRUE(writeBytes(notALiveSet, "<?xml version=\"1.0\"?><Project><Tracks /></Project>"));
    const QString wrongExtension = QDir(templates.path()).filePath(u"Other/Template.txt"_s);
    ASSERT_TRUE(writeBytes(wrongExtension, readBytes(live12)));
    // Ids no Live writes: counting on from them would overflow into ids that clash.
    const auto withValueAfter = [&](const QString& name, const QByteArray& marker, const QByteArray& value) {
        QByteArray xml = LiveSetReader::xmlOf(readBytes(live12));
        const qsizetype at = xml.indexOf(marker) + marker.size();
        xml.replace(at, xml.indexOf('"', at) - at, value);
        const QString path = QDir(templates.path()).filePath(name + u"/"_s + name + u".als"_s);
        return writeBytes(path, liveSetGzip(xml)) ? path : QString();
    };
    const QString hugeTrackId = withValueAfter(u"Huge Track Id"_s, "<AudioTrack Id=\"", "9223372036854775807");
    const QString hugePointee = withValueAfter(u"Huge Pointee"_s, "<NextPointeeId Value=\"", "9223372036854775807");

    struct Case {
        const char* what;
        QString alsPath;
        QString projectDir;
        int targetRelease;
        const char* code;
    };
    const std::vector<Case> cases {
        { "a template that is gone", QDir(projectDir).filePath(u"Gone.als"_s), projectDir, 12,
            "template_file_not_found" },
        { "no template named", QString(), projectDir, 12, "template_file_not_found" },
        { "bytes that are no Live set", broken, QString(), 12, "template_file_unreadable" },
        { "a set cut short", cut, QString(), 12, "template_file_unreadable" },
        { "XML of something else", notALiveSet, QString(), 12, "template_file_unreadable" },
        { "a file that is not .als", wrongExtension, QString(), 12, "template_invalid_extension" },
        { "a project folder that is gone", live12, QDir(templates.path()).filePath(u"Moved"_s), 12,
            "template_project_not_found" },
        { "a Live 12 template for a Live 11 set", live12, projectDir, 11, "template_incompatible_live_version" },
        { "a Live 11 template for a Live 10 set", live11, QString(), 10, "template_incompatible_live_version" },
        { "no audio track to place stems on", midiOnly, QString(), 12, "template_workflow_no_stem_lanes_hold" },
        { "a track id beyond any Live set's", hugeTrackId, QString(), 12, "template_file_unreadable" },
        { "a pointee id beyond any Live set's", hugePointee, QString(), 12, "template_file_unreadable" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildPlan built = spec(c.alsPath, c.projectDir);
        built.targetRelease = c.targetRelease;
        built.target = c.targetRelease == 11 ? LiveVersion::live11 : LiveVersion::live12;
        const BuildOutcome outcome = buildProject(built, {});
        EXPECT_EQ(outcome.kind, BuildOutcome::Kind::failed);
        EXPECT_EQ(outcome.failure.code, QString::fromUtf8(c.code));
        EXPECT_FALSE(outcome.failure.message.isEmpty());
        EXPECT_EQ(outputEntries(), QStringList {});
    }

    // A template newer than the target names both versions, so the app can offer the build for the
    // template's Live.
    BuildPlan newer = spec(live12, projectDir);
    newer.targetRelease = 11;
    newer.target = LiveVersion::live11;
    const QJsonObject details = buildProject(newer, {}).failure.details;
    EXPECT_EQ(details.value(u"template_live_version"_s).toString(), u"12"_s);
    EXPECT_EQ(details.value(u"target_live_version"_s).toString(), u"11"_s);
}

// A build reads its template's file once, for the tree it writes into and for the roles the check
// settled alike, and never parses back the XML it writes itself, whichever Live it writes for.
TEST_F(TemplateSet, ABuildParsesItsTemplateOnceAndItsOwnSetNever)
{
    for (const LiveVersion version : { LiveVersion::live10, LiveVersion::live11, LiveVersion::live12 }) {
        (void)liveSetSkeleton(version); // parsed once per process, on first use
    }
    const QString projectDir = QDir(templates.path()).filePath(u"My Template Project"_s);
    const QString live12 = writeTemplate(projectDir, LiveVersion::live12);
    const QString live10Dir = QDir(templates.path()).filePath(u"Live 10 Project"_s);
    const QString live10 = writeLive10Template(live10Dir);
    ASSERT_FALSE(live12.isEmpty() || live10.isEmpty());
    const struct {
        const char* name;
        QString alsPath;
        QString projectDir;
        int target;
        quint64 parses;
    } cases[] = {
        { "Live 12 template", live12, projectDir, 12, 1 },
        { "Live 10 template, Live 10 set", live10, live10Dir, 10, 1 },
        { "bundled Live 10 set", {}, {}, 10, 0 },
        { "bundled Live 12 set", {}, {}, 12, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildPlan plan = spec(c.alsPath, c.projectDir);
        if (c.alsPath.isEmpty()) {
            plan.customTemplate = {};
        }
        plan.targetRelease = c.target;
        plan.target = c.target == 10 ? LiveVersion::live10 : LiveVersion::live12;
        plan.outputDir = QDir(output.path()).filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(plan.outputDir));
        const quint64 before = liveSetTreesParsed();
        const BuildOutcome outcome = buildProject(plan, {});
        ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed)
            << outcome.failure.code.toStdString() << ": " << outcome.failure.message.toStdString();
        EXPECT_EQ(liveSetTreesParsed() - before, c.parses);
    }
}

TEST_F(TemplateSet, ALive10TemplateMakesALive10SetForThatLiveOrANewerOne)
{
    const QString projectDir = QDir(templates.path()).filePath(u"Live 10 Project"_s);
    const QString alsPath = writeLive10Template(projectDir);
    ASSERT_FALSE(alsPath.isEmpty());
    for (const int target : { 10, 11, 12 }) {
        SCOPED_TRACE(target);
        BuildPlan built = spec(alsPath, projectDir);
        built.targetRelease = target;
        built.target = target == 11 ? LiveVersion::live11 : LiveVersion::live12;
        built.outputDir = QDir(output.path()).filePath(QString::number(target));
        ASSERT_TRUE(QDir().mkpath(built.outputDir));
        const BuildOutcome outcome = buildProject(built, {});
        ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed)
            << outcome.failure.code.toStdString() << ": " << outcome.failure.message.toStdString();

        // The result says what was written, which is what the app's build summary reads.
        EXPECT_EQ(outcome.result.value(u"target_ableton_version"_s).toString(), u"live_%1"_s.arg(target));
        EXPECT_EQ(outcome.result.value(u"template_ableton_version"_s).toString(), u"live_10"_s);
        const EngineBuildResult result = EngineBuildResult::fromJson(cvl::json::Value(QJsonValue(outcome.result)));
        EXPECT_EQ(result.isLive10Build(), target == 10);
        EXPECT_EQ(result.isLive10TemplateOnLive11(), target == 11);

        // The template's own header, and the stems on its tracks for their roles.
        const LiveSetReading set = LiveSetReader::readFile(outcome.setPath);
        EXPECT_EQ(set.minorVersion, u"10.0_377"_s);
        EXPECT_EQ(set.creator, u"Ableton Live 10.1.7"_s);
        EXPECT_EQ(set.overwriteProtectionNumber, 2561);
        EXPECT_EQ(set.mainTrackElement, u"MasterTrack"_s);
        std::map<QString, QStringList> clipsOn;
        for (const LiveSetReading::Track& track : set.tracks) {
            for (const LiveSetReading::Clip& clip : track.clips) {
                clipsOn[track.name].append(clip.name + u"@"_s + QString::number(clip.startBeat));
            }
        }
        EXPECT_EQ(clipsOn[u"Drums"_s], (QStringList { u"Drums@0"_s, u"Drums@12"_s }));
        EXPECT_EQ(clipsOn[u"Guide"_s], QStringList { u"Guide@0"_s });
        EXPECT_EQ(clipsOn[u"Bass"_s], QStringList { u"Bass@0"_s });
        ASSERT_FALSE(set.tempoChanges.empty());
        EXPECT_DOUBLE_EQ(set.tempoChanges.front().bpm, 72);
        EXPECT_EQ(set.tempoChanges.back(), (LiveSetTempoChange { 12, 130 }));
        EXPECT_EQ(set.meterChanges.back(), (LiveSetMeterChange { 12, 3, 4 }));

        // Every clip in Live 10's shape: its colour index, flat follow action, no take, and the
        // older file reference whose data is the stem's path.
        LiveSetElement written = parseLiveSetElementTree(LiveSetReader::xmlOf(readBytes(outcome.setPath)));
        int clips = 0;
        written.visit([&](const LiveSetElement& node) {
            if (node.name != u"AudioClip"_s) {
                return;
            }
            ++clips;
            EXPECT_NE(node.child(u"ColorIndex"_s), nullptr);
            EXPECT_EQ(
                node.child(u"FollowChanceA"_s) ? node.child(u"FollowChanceA"_s)->attribute(u"Value"_s) : QString(),
                u"1"_s);
            for (const char* newer : { "Color", "TakeId", "FollowAction" }) {
                EXPECT_EQ(node.child(QString::fromUtf8(newer)), nullptr) << newer;
            }
            const LiveSetElement* fileRef = node.find(u"SampleRef/FileRef"_s);
            ASSERT_NE(fileRef, nullptr);
            EXPECT_EQ(fileRef->child(u"Path"_s), nullptr);
            const QString path
                = live10DataPath(fileRef->child(u"Data"_s) ? fileRef->child(u"Data"_s)->text : QString());
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
            EXPECT_EQ(fileRef->value(u"Name"_s), QFileInfo(path).fileName());
        });
        EXPECT_EQ(clips, 5);

        // The template's sampler: its sample inside the template's project is now outside the new
        // one, so no folder list claims it is inside; its absolute path is where the file is.
        const LiveSetElement* sampler
            = written.find(u"LiveSet/Tracks"_s)->children[3].find(u"DeviceChain/DeviceChain/Devices/OriginalSimpler"_s);
        ASSERT_NE(sampler, nullptr);
        const LiveSetElement& countIn = *sampler->children.front().child(u"FileRef"_s);
        EXPECT_EQ(countIn.value(u"HasRelativePath"_s), u"false"_s);
        EXPECT_EQ(countIn.value(u"RelativePathType"_s), u"0"_s);
        EXPECT_TRUE(countIn.child(u"RelativePath"_s)->children.empty());
        EXPECT_EQ(QFileInfo(live10DataPath(countIn.child(u"Data"_s)->text)).canonicalFilePath(),
            QFileInfo(QDir(projectDir).filePath(u"Samples/Count In.wav"_s)).canonicalFilePath());
    }
}

// "Audio 5", answered a stem lane, names no role: it takes the first role the template has no track
// for (Bass), before any track is added; only the role left over (Keys) gets a new track.
TEST_F(TemplateSet, AStemLaneWhoseNameSaysNoRoleTakesARoleTheTemplateLacks)
{
    const QString projectDir = QDir(templates.path()).filePath(u"My Template Project"_s);
    const QString alsPath = writeTemplate(projectDir, LiveVersion::live12);
    ASSERT_FALSE(alsPath.isEmpty());
    BuildPlan request = spec(alsPath, projectDir);
    request.customTemplate.trackRoles.push_back({ u"track:Audio 5"_s, u"stem_lane"_s });
    QStringList logLines;
    BuildReporter reporter;
    reporter.log = [&logLines](const QString& line, const QJsonObject&) { logLines.append(line); };
    const BuildOutcome outcome = buildProject(request, reporter);
    ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed) << outcome.failure.message.toStdString();

    const LiveSetReading set = LiveSetReader::readFile(outcome.setPath);
    std::vector<std::pair<QString, QStringList>> layout;
    for (const LiveSetReading::Track& track : set.tracks) {
        QStringList clips;
        for (const LiveSetReading::Clip& clip : track.clips) {
            clips.append(clip.name);
        }
        layout.emplace_back(track.name, clips);
    }
    const std::vector<std::pair<QString, QStringList>> expected { { u"Click"_s, {} }, { u"Guide"_s, { u"Guide"_s } },
        { u"Drums"_s, { u"Drums"_s, u"Drums"_s } }, { u"Keys"_s, {} }, { u"Audio 5"_s, { u"Bass"_s } },
        { u"Keys 2"_s, { u"Keys"_s } }, { u"Reverb"_s, {} } };
    EXPECT_EQ(layout, expected);
    EXPECT_EQ(outcome.result.value(u"cues_summary"_s).toObject().value(u"dynamic_tracks_created"_s).toInt(), 1);
    EXPECT_TRUE(logLines.join(u"\n"_s).contains(u"Audio 5 takes Bass"_s)) << logLines.join(u"\n"_s).toStdString();
}

// A template of MIDI tracks only has no track to shape one for stems on. Its check asks where they
// go, and the build does what the user answered; unanswered, it stops before writing anything.
TEST_F(TemplateSet, ATemplateOfMidiTracksAsksWhereStemsGoAndTheBuildFollowsTheAnswer)
{
    const QString projectDir = QDir(templates.path()).filePath(u"Midi Project"_s);
    const QString alsPath = writeTemplate(projectDir, LiveVersion::live12, false);
    ASSERT_FALSE(alsPath.isEmpty());
    const CTPreflightResponse preflight = templatePreflightResponse(analyzeTemplate(alsPath), u"Midi"_s, alsPath);
    ASSERT_EQ(preflight.songStructureQuestions.size(), 1u);
    const CTSongStructureQuestion& question = preflight.songStructureQuestions.front();
    EXPECT_EQ(question.id, u"template_workflow_no_stem_lanes"_s);
    EXPECT_EQ(question.prompt, u"Where should stems go in this template?"_s);
    EXPECT_EQ(question.questionDescription,
        u"This template has cue and click tracks but no stem lanes. Choose how to place your stems."_s);
    ASSERT_TRUE(question.defaultChoice.has_value());
    QStringList choices;
    for (const CTSongStructureOption& option : question.options) {
        choices.append(option.choice + (option.terminal ? u" (terminal)"_s : QString()));
    }
    EXPECT_EQ(
        choices, (QStringList { u"add_stem_tracks"_s, u"without_stems"_s, u"choose_another_template (terminal)"_s }));
    EXPECT_EQ(*question.defaultChoice, u"add_stem_tracks"_s);
    EXPECT_TRUE(preflight.songStructureQuestionSetFingerprint.has_value());

    int built = 0;
    for (const char* choice : { "add_stem_tracks", "without_stems" }) {
        SCOPED_TRACE(choice);
        BuildPlan request = spec(alsPath, projectDir);
        request.projectName = u"Answer %1"_s.arg(++built);
        request.songStructureAnswers = { u"template_workflow_no_stem_lanes="_s + QString::fromUtf8(choice) };
        QStringList logLines;
        BuildReporter reporter;
        reporter.log = [&logLines](const QString& line, const QJsonObject&) { logLines.append(line); };
        const BuildOutcome outcome = buildProject(request, reporter);
        ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed)
            << outcome.failure.code.toStdString() << ": " << outcome.failure.message.toStdString();
        LiveSetElement written = parseLiveSetElementTree(LiveSetReader::xmlOf(readBytes(outcome.setPath)));
        const std::vector<LiveSetElement*> audio = tracksNamed(written, u"AudioTrack"_s);
        if (QByteArray(choice) == "without_stems") {
            EXPECT_TRUE(audio.empty());
            EXPECT_TRUE(logLines.join(u"\n"_s).contains(u"No stems placed"_s)) << logLines.join(u"\n"_s).toStdString();
            continue;
        }
        // A track per role, after the template's MIDI tracks and before its return, each sending
        // to that return and holding a clip slot per scene of the template.
        QStringList names;
        for (const LiveSetElement& track : written.find(u"LiveSet/Tracks"_s)->children) {
            names.append(track.name + u":"_s + track.value(u"Name/EffectiveName"_s));
        }
        EXPECT_EQ(names,
            (QStringList { u"MidiTrack:Click"_s, u"MidiTrack:Guide"_s, u"MidiTrack:Drums"_s, u"MidiTrack:Keys"_s,
                u"MidiTrack:Audio 5"_s, u"AudioTrack:Guide 2"_s, u"AudioTrack:Drums 2"_s, u"AudioTrack:Bass"_s,
                u"AudioTrack:Keys 2"_s, u"ReturnTrack:Reverb"_s }));
        const size_t scenes = written.find(u"LiveSet/Scenes"_s)->children.size();
        for (const LiveSetElement* track : audio) {
            EXPECT_EQ(sendCount(*track), 1);
            EXPECT_EQ(track->find(u"DeviceChain/MainSequencer/ClipSlotList"_s)->children.size(), scenes);
        }
        const LiveSetReading set = LiveSetReader::readFile(outcome.setPath);
        const std::set<qint64> unique(set.pointeeIds.begin(), set.pointeeIds.end());
        EXPECT_EQ(unique.size(), set.pointeeIds.size());
        EXPECT_GT(*set.nextPointeeId, *unique.rbegin());
        std::set<int> trackIds;
        for (const LiveSetReading::Track& track : set.tracks) {
            trackIds.insert(track.id);
        }
        EXPECT_EQ(trackIds.size(), set.tracks.size());
    }
}

// What moves into a template takes the shape of the release that saved it: no 12.3 SourceHint in a
// 12.2 template's clips, the 12.3 elements in a 12.3 one's.
TEST_F(TemplateSet, StemClipsAndTracksTakeTheShapeOfTheTemplatesRelease)
{
    struct Case {
        const char* minor;
        const char* creator;
        bool live123;
    };
    int built = 0;
    for (const Case& c :
        { Case { "12.0_12203", "Ableton Live 12.2.6", false }, Case { "12.0_12300", "Ableton Live 12.3.2", true } }) {
        SCOPED_TRACE(c.creator);
        const QString projectDir = QDir(templates.path()).filePath(u"Project %1"_s.arg(++built));
        const QString alsPath = writeTemplate(projectDir, LiveVersion::live12);
        LiveSetElement root = parseLiveSetElementTree(LiveSetReader::xmlOf(readBytes(alsPath)));
        root.setAttribute(u"MinorVersion"_s, QString::fromUtf8(c.minor));
        root.setAttribute(u"Creator"_s, QString::fromUtf8(c.creator));
        ASSERT_TRUE(writeBytes(alsPath, liveSetGzip(writeLiveSetElementTree(root))));

        BuildPlan request = spec(alsPath, projectDir);
        request.projectName = u"Shape %1"_s.arg(built);
        const BuildOutcome outcome = buildProject(request, {});
        ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed) << outcome.failure.message.toStdString();
        LiveSetElement written = parseLiveSetElementTree(LiveSetReader::xmlOf(readBytes(outcome.setPath)));
        int clips = 0;
        written.visit([&](const LiveSetElement& node) {
            if (node.name == u"AudioClip"_s) {
                ++clips;
                EXPECT_EQ(node.find(u"SampleRef/FileRef/SourceHint"_s) != nullptr, c.live123);
            }
        });
        EXPECT_EQ(clips, 5);
        // The added tracks (Bass, Keys) are shaped on the template's own, so they carry what it does.
        for (const LiveSetElement* track : tracksNamed(written, u"AudioTrack"_s)) {
            EXPECT_EQ(track->find(u"DeviceChain/Mixer/BreakoutIsExpanded"_s) != nullptr, true);
        }
    }
}

// AbleSet Sections inside a template: the section clips go onto the template's own Sections track
// when it has one, its own clips gone; else a Sections track is added after the template's tracks,
// before its return, with a track Id and pointee Ids above the template's, a send to its return and a
// clip slot per scene.
TEST_F(TemplateSet, TheSectionClipsGoOntoTheTemplatesSectionsTrackOrOneAdded)
{
    // The stem tracks the build added, which an added Sections track is not one of.
    std::map<bool, int> stemTracksAdded;
    for (const bool own : { false, true }) {
        SCOPED_TRACE(own ? "template with a Sections track" : "template without one");
        const QString projectDir
            = QDir(templates.path()).filePath(own ? u"With Sections Project"_s : u"Plain Project"_s);
        const QString alsPath = writeTemplate(projectDir, LiveVersion::live12, true, own);
        ASSERT_FALSE(alsPath.isEmpty());
        const LiveSetElement before = parseLiveSetElementTree(LiveSetReader::xmlOf(readBytes(alsPath)));
        qint64 templatePointees = 0;
        before.visit([&](const LiveSetElement& node) {
            if (isPointeeElement(node.name) && node.hasAttribute(u"Id"_s)) {
                templatePointees = std::max(templatePointees, node.attribute(u"Id"_s).toLongLong());
            }
        });
        qint64 templateTrackIds = 0;
        for (const LiveSetElement& track : before.find(u"LiveSet/Tracks"_s)->children) {
            templateTrackIds = std::max(templateTrackIds, track.attribute(u"Id"_s).toLongLong());
        }

        BuildPlan plan = spec(alsPath, projectDir);
        plan.outputDir = QDir(output.path()).filePath(own ? u"own"_s : u"added"_s);
        plan.markerMode = MarkerMode::sections;
        plan.songs[0].stemFiles.removeIf([](const QString& path) { return path.endsWith(u"Guide.wav"_s); });
        plan.songs[0].sections = { u"Verse"_s, u"Chorus"_s };
        const BuildOutcome outcome = buildProject(plan, {});
        ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed)
            << outcome.failure.code.toStdString() << ": " << outcome.failure.message.toStdString();

        const QByteArray xml = LiveSetReader::xmlOf(readBytes(outcome.setPath));
        const LiveSetElement root = parseLiveSetElementTree(xml);
        const LiveSetElement& tracks = *root.find(u"LiveSet/Tracks"_s);
        std::vector<const LiveSetElement*> sections;
        for (const LiveSetElement& track : tracks.children) {
            if (track.name == u"MidiTrack"_s) {
                sections.push_back(&track);
            }
        }
        ASSERT_EQ(sections.size(), 1u);
        const LiveSetElement& track = *sections.front();
        // Way Maker: 4 s at the template's 72 BPM in 6/8, two bars of three beats, a section each.
        QStringList clips;
        for (const LiveSetElement& clip :
            track.find(u"DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events"_s)->children) {
            clips << clip.value(u"Name"_s) + u"@"_s + clip.attribute(u"Time"_s) + u"-"_s + clip.value(u"CurrentEnd"_s);
        }
        EXPECT_EQ(clips.join(u' ').toStdString(), "Verse@0-3 Chorus@3-6");
        const QJsonObject cues = outcome.result.value(u"cues_summary"_s).toObject();
        EXPECT_EQ(cues.value(u"section_clips"_s).toInt(), 2);
        stemTracksAdded[own] = cues.value(u"dynamic_tracks_created"_s).toInt();

        if (own) {
            EXPECT_EQ(track.value(u"Name/UserName"_s), u"Cues +SECTIONS"_s);
            EXPECT_LE(track.attribute(u"Id"_s).toLongLong(), templateTrackIds) << "the template's own track";
            EXPECT_EQ(cues.value(u"sections_track"_s).toString(), u"Cues +SECTIONS"_s);
            continue;
        }
        EXPECT_EQ(track.value(u"Name/UserName"_s), u"+SECTIONS"_s);
        EXPECT_EQ(cues.value(u"sections_track"_s).toString(), u"+SECTIONS"_s);
        EXPECT_GT(track.attribute(u"Id"_s).toLongLong(), templateTrackIds);
        ASSERT_GE(tracks.children.size(), 2u);
        EXPECT_EQ(&tracks.children[tracks.children.size() - 2], &track) << "after the template's tracks";
        EXPECT_EQ(tracks.children.back().name.toStdString(), "ReturnTrack");
        EXPECT_EQ(sendCount(track), 1);
        const auto scenes = root.find(u"LiveSet/Scenes"_s)->children.size();
        EXPECT_EQ(track.find(u"DeviceChain/MainSequencer/ClipSlotList"_s)->children.size(), scenes);
        EXPECT_EQ(track.find(u"DeviceChain/FreezeSequencer/ClipSlotList"_s)->children.size(), scenes);
        track.visit([&](const LiveSetElement& node) {
            if (isPointeeElement(node.name) && node.hasAttribute(u"Id"_s)) {
                EXPECT_GT(node.attribute(u"Id"_s).toLongLong(), templatePointees) << node.name.toStdString();
            }
        });
        const LiveSetReading reading = LiveSetReader::readXml(xml);
        const std::set<qint64> pointees(reading.pointeeIds.begin(), reading.pointeeIds.end());
        EXPECT_EQ(pointees.size(), reading.pointeeIds.size());
        EXPECT_EQ(reading.nextPointeeId.value_or(0), *pointees.rbegin() + 1);
    }
    EXPECT_EQ(stemTracksAdded[false], stemTracksAdded[true]);
}

TEST(TemplateRequest, TheTemplateAndTheConfirmedRolesReachTheJobAndItsTokensDoNot)
{
    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    EngineManualGenerationRequest request;
    request.token = u"secret-bearer"_s;
    request.source = u"manual"_s;
    request.projectName = u"Sunday"_s;
    request.outputDir = output.path();
    ManualSongPayload song;
    song.title = u"Way Maker"_s;
    request.songs = { song };
    request.templateStrategy = u"matched_deep_merge"_s;
    request.selectedALSPath = u"/Templates/My Template Project/My Template.als"_s;
    request.customTemplateProjectDir = u"/Templates/My Template Project"_s;
    request.selectedALSSandboxToken = u"als-read-token"_s;
    request.templateProjectDirSandboxToken = u"project-read-token"_s;
    request.ctTemplateID = u"My Template"_s;
    request.targetAbletonVersion = u"live_10"_s;
    request.setupAnswers = CTSetupAnswersEnvelope { CTJSONValue(u"fp-1"_s), CTJSONValue(u"qs-1"_s),
        { CTSetupAnswer { u"track:Guide"_s, u"marker_source"_s, std::nullopt },
            CTSetupAnswer { u"track:9"_s, u"stem_lane"_s, std::nullopt, u"synth"_s } } };

    const auto reading = readGenerationRequest(QJsonDocument(request.toJson()).toJson(), {});
    ASSERT_TRUE(std::holds_alternative<GenerationRequestReading>(reading));
    const BuildPlan& spec = std::get<GenerationRequestReading>(reading).spec;
    EXPECT_TRUE(spec.customTemplate.isCustom());
    EXPECT_EQ(spec.customTemplate.alsPath, *request.selectedALSPath);
    EXPECT_EQ(spec.customTemplate.projectDir, *request.customTemplateProjectDir);
    EXPECT_EQ(spec.customTemplate.templateID, u"My Template"_s);
    EXPECT_EQ(spec.targetRelease, 10);
    EXPECT_EQ(spec.target, LiveVersion::live10) << "a Live 10 user gets a set Live 10 opens";
    EXPECT_EQ(spec.customTemplate.trackRoles,
        (std::vector<TemplateChoice::TrackAnswer> {
            { u"track:Guide"_s, u"marker_source"_s, std::nullopt }, { u"track:9"_s, u"stem_lane"_s, u"synth"_s } }));

    // The journal keeps the job's BuildPlan: the template survives a relaunch, the tokens are never written.
    const QByteArray journalled = QJsonDocument(spec.toJson()).toJson();
    for (const char* secret : { "secret-bearer", "als-read-token", "project-read-token" }) {
        EXPECT_FALSE(journalled.contains(secret)) << secret;
    }
    EXPECT_EQ(BuildPlan::fromJson(spec.toJson()), spec);

    request.templateStrategy = u"bundled_default"_s;
    const auto bundled = readGenerationRequest(QJsonDocument(request.toJson()).toJson(), {});
    ASSERT_TRUE(std::holds_alternative<GenerationRequestReading>(bundled));
    EXPECT_FALSE(std::get<GenerationRequestReading>(bundled).spec.customTemplate.isCustom());
}

} // namespace

namespace {

// The child of a death test: loads `path` as a template with its address space capped `headroom`
// bytes over what it has, and exits 0 when it is refused as unreadable.
[[noreturn]] void loadWithin(const QString& path, qint64 headroom)
{
    qint64 size = 0;
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:")) {
                size = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
            }
        }
    }
    const rlimit cap { rlim_t(size + headroom), rlim_t(size + headroom) };
    ::setrlimit(RLIMIT_AS, &cap);
    TemplateChoice choice;
    choice.strategy = u"matched_deep_merge"_s;
    choice.alsPath = path;
    const auto loaded = loadTemplate(choice, 12);
    const auto* failure = std::get_if<EngineFailure>(&loaded);
    std::_Exit(failure != nullptr && failure->code == u"template_file_unreadable"_s ? 0 : 1);
}

} // namespace

// A template far larger than any set (a sparse file of 5 GB named .als) is turned away before it
// is read: read whole, it would take the engine's memory, and every job with it.
TEST(TemplateFile, OneFarLargerThanAnySetIsRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"Huge.als"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(5) << 30));
    file.close();
    EXPECT_EXIT(loadWithin(path, qint64(256) << 20), ::testing::ExitedWithCode(0), "");
}
