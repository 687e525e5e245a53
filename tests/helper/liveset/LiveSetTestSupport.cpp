/*
 * Builds Live set documents with fixed contents and reports how two element trees differ. Both
 * document builders start from the same frame of tempo, meter and locators, then add tracks whose
 * clips use samples from one helper. The comparison walks the expected and actual trees in
 * parallel and gathers readable messages, and the expected side can be parsed from a fixture.
 */
#include "LiveSetTestSupport.h"

#include "common/TestSupport.h"
#include "helper/liveset/LiveSetReader.h"

namespace cvl::test {

using namespace helper;

LiveSetSample stemSample(const QString& song, const QString& role, double seconds)
{
    LiveSetSample sample;
    sample.relativePath = QStringLiteral("Samples/Imported/%1/%2.wav").arg(song, role);
    sample.absolutePath = QStringLiteral("/home/ana/Music/Sunday Project/") + sample.relativePath;
    sample.sampleRate = 48000;
    // The cast drops any fraction of a frame; 240 seconds gives exactly 11,520,000 frames.
    sample.frames = static_cast<qint64>(seconds * 48000);
    sample.channels = 2;
    sample.durationSeconds = seconds;
    // Four bytes a frame is two bytes for each of the two channels, plus 44 for a plain WAV
    // header: 240 seconds gives 46,080,044 bytes.
    sample.fileSize = sample.frames * 4 + 44;
    sample.lastModifiedUnix = 1715000000;
    return sample;
}

namespace {

LiveSetDocument songsFrame(LiveVersion version)
{
    LiveSetDocument document;
    document.version = version;
    document.tempoChanges = { { 0, 72 }, { 288, 128 }, { 672, 96.5 } };
    document.meterChanges = { { 0, 4, 4 }, { 288, 6, 8 }, { 672, 3, 4 } };
    // The hex escape in the last name ends at the O because that is no hex digit; a letter from A
    // to F there would become part of the escape.
    document.locators = { { 0, QStringLiteral("Été \"Live\" 🎸") }, { 288, QStringLiteral("Holy & <Anointed>") },
        { 672, QStringLiteral("Bridge\x01Out") } };
    return document;
}

} // namespace

LiveSetDocument threeSongDocument(LiveVersion version)
{
    LiveSetDocument document = songsFrame(version);
    LiveSetAudioTrack click { QStringLiteral("Click"), 12, {} };
    // Clip lengths in beats must agree with the sample's seconds at the song's tempo: 288 beats at
    // 72 BPM is 240 s, 384 at 128 is 180 s, and 193 at 96.5 is 120 s.
    click.clips.push_back({ QStringLiteral("Click A"), 0, 288, 72, stemSample(QStringLiteral("Song A"), QStringLiteral("Click"), 240) });
    click.clips.push_back({ QStringLiteral("Click B"), 288, 384, 128, stemSample(QStringLiteral("Song B"), QStringLiteral("Click"), 180) });
    click.clips.push_back({ QStringLiteral("Click C"), 672, 193, 96.5, stemSample(QStringLiteral("Song C"), QStringLiteral("Click"), 120) });
    LiveSetAudioTrack bass { QStringLiteral("Bass & \"Sub\""), 5, {} };
    bass.clips.push_back({ QStringLiteral("Bass A"), 0, 288, 72, stemSample(QStringLiteral("Song A"), QStringLiteral("Bass"), 240) });
    LiveSetSample outside = stemSample(QStringLiteral("Song C"), QStringLiteral("Bass"), 120);
    // Both paths are replaced together so that they still name one file, this time outside the
    // project folder.
    outside.relativePath = QStringLiteral("../Stems/Canción C/Bass.wav");
    outside.absolutePath = QStringLiteral("/home/ana/Music/Stems/Canción C/Bass.wav");
    bass.clips.push_back({ QStringLiteral("Bass C"), 672, 193, 96.5, outside });
    document.tracks = { click, bass };
    return document;
}

LiveSetDocument oneClipDocument(LiveVersion version)
{
    LiveSetDocument document = songsFrame(version);
    LiveSetAudioTrack bass { QStringLiteral("Bass"), 5, {} };
    bass.clips.push_back({ QStringLiteral("Bass"), 0, 288, 72, stemSample(QStringLiteral("Song A"), QStringLiteral("Bass"), 240) });
    document.tracks = { bass };
    return document;
}

namespace {

void compare(const LiveSetElement& expected, const LiveSetElement& actual, const QString& path, QStringList& out)
{
    // Checked only on entry, so one element with many faults can still take the list past 21
    // entries.
    if (out.size() > 20) {
        return;
    }
    const QString here = path + QLatin1Char('/') + actual.name;
    if (expected.name != actual.name) {
        out << QStringLiteral("%1: expected <%2>").arg(here, expected.name);
        // Children of a differently named element would only add noise, so the walk stops here.
        return;
    }
    QStringList expectedKeys;
    QStringList actualKeys;
    for (const auto& [key, value] : expected.attributes) {
        expectedKeys << key;
    }
    for (const auto& [key, value] : actual.attributes) {
        actualKeys << key;
    }
    if (expectedKeys != actualKeys) {
        out << QStringLiteral("%1: attributes %2, expected %3").arg(here, actualKeys.join(u' '), expectedKeys.join(u' '));
    } else {
        // Equal key lists mean equal lengths, so the index is valid on both sides.
        for (std::size_t i = 0; i < expected.attributes.size(); ++i) {
            const QString& want = expected.attributes[i].second;
            if (want != QLatin1String("*") && want != actual.attributes[i].second) {
                out << QStringLiteral("%1@%2 = \"%3\", expected \"%4\"")
                           .arg(here, expectedKeys[i], actual.attributes[i].second, want);
            }
        }
    }
    // Children pair up by position: one missing in the middle shows as name mismatches after it
    // and a missing element at the end.
    const std::size_t common = std::min(expected.children.size(), actual.children.size());
    for (std::size_t i = 0; i < common; ++i) {
        compare(expected.children[i], actual.children[i], here, out);
    }
    for (std::size_t i = common; i < expected.children.size(); ++i) {
        out << QStringLiteral("%1: missing <%2>").arg(here, expected.children[i].name);
    }
    for (std::size_t i = common; i < actual.children.size(); ++i) {
        out << QStringLiteral("%1: unexpected <%2>").arg(here, actual.children[i].name);
    }
}

} // namespace

QStringList treeDifferences(const LiveSetElement& expected, const LiveSetElement& actual)
{
    QStringList out;
    compare(expected, actual, QString(), out);
    return out;
}

LiveSetElement fixtureTree(const QString& name)
{
    return parseLiveSetElementTree(readFixture(QStringLiteral("liveset/") + name));
}

} // namespace cvl::test
