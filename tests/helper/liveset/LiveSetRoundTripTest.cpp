// A set list written and read back by the engine's reader: what the caller put in comes out, in beats.
#include "LiveSetTestSupport.h"

#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include <gtest/gtest.h>

using namespace cvl::helper;

namespace {

// Each test runs once per version in the suite's parameter list, which holds Live 11 and Live 12,
// so a plain two-way choice on GetParam() is enough in the test body.
class LiveSetRoundTripTest : public testing::TestWithParam<LiveVersion> { };

TEST_P(LiveSetRoundTripTest, ThreeSongsComeBackAsWritten)
{
    const LiveSetDocument document = cvl::test::threeSongDocument(GetParam());
    // The set goes straight from the writer's bytes to the reader with no file between, so a
    // difference below comes from writing or reading the XML.
    const LiveSetReading reading = LiveSetReader::readXml(LiveSetWriter::toXml(document));

    EXPECT_EQ(reading.liveVersion, GetParam() == LiveVersion::live12 ? 12 : 11);
    EXPECT_EQ(reading.mainTrackElement, GetParam() == LiveVersion::live12 ? QStringLiteral("MainTrack") : QStringLiteral("MasterTrack"));
    // Whole lists are compared, so a dropped, added or reordered change fails as well as a wrong
    // value.
    EXPECT_EQ(reading.tempoChanges, document.tempoChanges);
    EXPECT_EQ(reading.meterChanges, document.meterChanges);
    // Spelled out rather than copied from the document: quotes, an ampersand, angle brackets,
    // accents and an emoji must survive escaping and UTF-8 in both directions.
    const std::vector<LiveSetLocator> locators = { { 0, QStringLiteral("Été \"Live\" 🎸") },
        { 288, QStringLiteral("Holy & <Anointed>") }, { 672, QStringLiteral("BridgeOut") } };
    EXPECT_EQ(reading.locators, locators);

    // Fatal, because the loop below indexes both lists with one counter; the clip counts are
    // asserted for the same reason.
    ASSERT_EQ(reading.tracks.size(), document.tracks.size());
    for (std::size_t t = 0; t < document.tracks.size(); ++t) {
        const LiveSetAudioTrack& written = document.tracks[t];
        const LiveSetReading::Track& read = reading.tracks[t];
        EXPECT_EQ(read.kind, LiveSetReading::Track::Kind::audio);
        EXPECT_EQ(read.name, written.name);
        EXPECT_EQ(read.audioClipCount, static_cast<int>(written.clips.size()));
        ASSERT_EQ(read.clips.size(), written.clips.size());
        for (std::size_t c = 0; c < written.clips.size(); ++c) {
            const LiveSetAudioClip& in = written.clips[c];
            const LiveSetReading::Clip& out = read.clips[c];
            SCOPED_TRACE(in.name.toStdString());
            EXPECT_EQ(out.name, in.name);
            EXPECT_EQ(out.startBeat, in.startBeat);
            // The document holds a length while the reading holds an end, so a clip at 288 lasting
            // 384 beats must read back as ending at 672.
            EXPECT_EQ(out.endBeat, in.startBeat + in.lengthBeats);
            EXPECT_FALSE(out.warped);
            EXPECT_FALSE(out.isMidi);
            EXPECT_EQ(out.absolutePath, in.sample.absolutePath);
            EXPECT_EQ(out.relativePath, in.sample.relativePath);
            // Inside the project folder, or reached from it with "../".
            EXPECT_EQ(out.relativePathType, in.sample.relativePath.startsWith(QLatin1String("../")) ? 1 : 3);
            // Unwarped: the loop is seconds of the file, as long as the beats take at the song's tempo.
            EXPECT_EQ(out.frames, in.sample.frames);
            EXPECT_EQ(out.sampleRate, in.sample.sampleRate);
            EXPECT_EQ(out.loopStart, 0);
            // Beats become seconds at the clip's own tempo: 288 beats at 72 bpm give 288 * 60 / 72
            // = 240 seconds.
            EXPECT_DOUBLE_EQ(out.loopEnd, in.lengthBeats * 60 / in.tempo);
            EXPECT_LE(out.loopEnd, static_cast<double>(out.frames) / out.sampleRate);
        }
    }
}

// Live 10 has tests of its own, since its sets keep no relative path for a sample outside the
// project and the path checks above would not hold. The lambda names each instance after its
// version.
INSTANTIATE_TEST_SUITE_P(Versions, LiveSetRoundTripTest, testing::Values(LiveVersion::live11, LiveVersion::live12),
    [](const auto& info) { return liveVersionName(info.param).toStdString(); });

TEST(LiveSetWriterTest, PutsTheDocumentInOrder)
{
    LiveSetDocument document = cvl::test::threeSongDocument(LiveVersion::live12);
    // After this clips[0] is the last song's clip, so the lengthening further down applies to the
    // one that starts at beat 672.
    std::reverse(document.tracks[0].clips.begin(), document.tracks[0].clips.end());
    std::reverse(document.locators.begin(), document.locators.end());
    document.locators.push_back({ 288, QStringLiteral("Verse 1") }); // on a song's locator
    // Both extra tempos are also out of time order at the end of the list, so the writer has to
    // sort as well as drop them.
    document.tempoChanges.push_back({ 672, 96.5 }); // no change
    document.tempoChanges.push_back({ 0, 72 }); // repeats the first
    // Windows-style paths from a caller on another system.
    document.tracks[1].clips[0].sample.absolutePath = QStringLiteral("C:\\Users\\ana\\Sunday Project\\Samples\\Bass.wav");
    // Mixes a leading "./" with a backslash; the set must hold neither, only "Samples/Bass.wav".
    document.tracks[1].clips[0].sample.relativePath = QStringLiteral("./Samples\\Bass.wav");
    // An unwarped clip longer than its file ends with the file.
    document.tracks[0].clips[0].lengthBeats += 10;

    const QByteArray xml = LiveSetWriter::toXml(document);
    const LiveSetReading reading = LiveSetReader::readXml(xml);
    // Live keeps a track's clips by time, whatever order they were made in.
    EXPECT_LT(xml.indexOf("<Name Value=\"Click A\" />"), xml.indexOf("<Name Value=\"Click B\" />"));
    EXPECT_LT(xml.indexOf("<Name Value=\"Click B\" />"), xml.indexOf("<Name Value=\"Click C\" />"));
    ASSERT_EQ(reading.tracks[0].clips.size(), 3u);
    // The file lasts 120 seconds, which at 96.5 bpm is 120 * 96.5 / 60 = 193 beats, so the clip
    // ends at 865 and the ten added beats are gone.
    EXPECT_DOUBLE_EQ(reading.tracks[0].clips[2].endBeat, 672 + 120 * 96.5 / 60);
    EXPECT_EQ(reading.tempoChanges.size(), 3u);
    EXPECT_EQ(reading.locators.size(), 3u);
    // Two locators on beat 288 become one with their names joined, the song's first, which is why
    // the count stays at three.
    EXPECT_EQ(reading.locators[1].name, QStringLiteral("Holy & <Anointed> – Verse 1"));
    EXPECT_EQ(reading.tracks[1].clips[0].absolutePath, QStringLiteral("C:/Users/ana/Sunday Project/Samples/Bass.wav"));
    EXPECT_EQ(reading.tracks[1].clips[0].relativePath, QStringLiteral("Samples/Bass.wav"));
    EXPECT_TRUE(xml.contains("<Type Value=\"1\" />")); // drive-letter path
    // Events at one beat stay in the order that makes a step: the old tempo, then the new.
    EXPECT_TRUE(xml.contains("<FloatEvent Id=\"1\" Time=\"288\" Value=\"72\" />\n"
                             "\t\t\t\t\t\t\t\t<FloatEvent Id=\"2\" Time=\"288\" Value=\"128\" />"));
}

TEST(LiveSetWriterTest, RefusesDocumentsNoSetCanHold)
{
    struct Case {
        const char* what;
        // Breaks one thing in an otherwise valid document, so the refusal can be put down to that
        // change alone.
        std::function<void(LiveSetDocument&)> spoil;
    };
    // The NaN start matters because NaN compares false with every number, so a check such as "less
    // than zero" would let it through. The meter case is 5/3, whose denominator is not a power of
    // two.
    const Case cases[] = {
        { "overlapping clips", [](LiveSetDocument& d) { d.tracks[0].clips[1].startBeat = 200; } },
        { "a meter Live cannot hold", [](LiveSetDocument& d) { d.meterChanges[1] = { 288, 5, 3 }; } },
        { "a zero tempo", [](LiveSetDocument& d) { d.tempoChanges[2].bpm = 0; } },
        { "a clip at no position", [](LiveSetDocument& d) { d.tracks[0].clips[0].startBeat = std::nan(""); } },
        { "a clip of no length", [](LiveSetDocument& d) { d.tracks[1].clips[0].lengthBeats = 0; } },
        { "a clip without a file", [](LiveSetDocument& d) { d.tracks[1].clips[0].sample.absolutePath.clear(); } },
        { "a locator before the start", [](LiveSetDocument& d) { d.locators[0].beat = -4; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that one case's damage does not carry into the next.
        LiveSetDocument document = cvl::test::threeSongDocument(LiveVersion::live11);
        c.spoil(document);
        try {
            LiveSetWriter::toXml(document);
            // Reached only when the writer accepts the document. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "written";
        } catch (const LiveSetError& error) {
            // A document that cannot be written is "unsupported", distinct from the "unreadable"
            // that damaged input gives on reading.
            EXPECT_EQ(error.kind, LiveSetError::Kind::unsupported);
        }
    }
}

TEST(LiveSetWriterTest, EmptyDocumentIsAValidSetAtLiveDefaults)
{
    // With nothing set by the caller, the result still has to satisfy the reader and carry one
    // tempo and one meter at beat 0.
    const LiveSetReading reading = LiveSetReader::readXml(LiveSetWriter::toXml(LiveSetDocument {}));
    EXPECT_TRUE(reading.tracks.empty());
    EXPECT_EQ(reading.tempoChanges, (std::vector<LiveSetTempoChange> { { 0, 120 } }));
    EXPECT_EQ(reading.meterChanges, (std::vector<LiveSetMeterChange> { { 0, 4, 4 } }));
    EXPECT_GT(*reading.nextPointeeId, 0);
}

} // namespace
