// What Live plays of a stem, by release, and the WAV a stem it cannot play is decoded into: of the
// length the set was told, whatever the file turns out to hold.

#include "helper/audio/LiveAudioDecoding.h"
#include "helper/audio/LivePlayableAudio.h"

#include "helper/common/SoundFixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeTone;

namespace {

AudioFileInfo header(const char* format, int rate, int channels, int bits, bool floating = false, bool aiffC = false)
{
    AudioFileInfo info;
    info.readable = true;
    info.format = QString::fromLatin1(format);
    info.sampleRate = rate;
    info.channels = channels;
    info.bitsPerSample = bits;
    info.floatingPoint = floating;
    info.aiffC = aiffC;
    return info;
}

} // namespace

TEST(LivePlayableAudio, EachStemGoesAsItIsRenamedDecodedOrWarnedByWhatTheReleasePlays)
{
    const LiveRelease live11 { 11, 3 };
    const LiveRelease live12 { 12, 2 };
    struct Case {
        const char* name;
        AudioFileInfo info;
        LiveRelease release;
        LiveCarry::Kind kind;
        const char* carriedAs;
    };
    using Kind = LiveCarry::Kind;
    const Case cases[] = {
        { "Drums.wav", header("wav", 44100, 2, 16), live11, Kind::asIs, "Drums.wav" },
        { "Click.wav", header("wav", 48000, 1, 8), live11, Kind::asIs, "Click.wav" },
        { "Bass.aiff", header("aiff", 96000, 1, 24), live11, Kind::asIs, "Bass.aiff" },
        { "Keys.flac", header("flac", 192000, 2, 24), live11, Kind::asIs, "Keys.flac" },
        { "Float.wav", header("wav", 48000, 2, 32, true), live11, Kind::asIs, "Float.wav" },
        { "Vox.mp3", header("mp3", 44100, 2, 0), live11, Kind::asIs, "Vox.mp3" },
        { "Gtr.ogg", header("ogg", 44100, 2, 0), live11, Kind::asIs, "Gtr.ogg" },
        { "Int.wav", header("wav", 48000, 2, 32), live12, Kind::asIs, "Int.wav" },
        { "Int.wav", header("wav", 48000, 2, 32), live11, Kind::decoded, "Int.wav" },
        { "Int.flac", header("flac", 48000, 2, 32), LiveRelease { 12, 0 }, Kind::decoded, "Int.wav" },
        { "Double.wav", header("wav", 48000, 2, 64, true), live12, Kind::decoded, "Double.wav" },
        { "Twelve.wav", header("wav", 48000, 2, 12), live12, Kind::decoded, "Twelve.wav" },
        { "Pad.v2.opus", header("opus", 48000, 2, 0), live12, Kind::decoded, "Pad.v2.wav" },
        { "Room.flac", header("flac", 48000, 6, 24), live12, Kind::decoded, "Room.wav" },
        { "Air.aif", header("aiff", 384000, 2, 24), live12, Kind::decoded, "Air.wav" },
        { "Keys.aifc", header("aiff", 44100, 2, 32, true, true), live12, Kind::renamed, "Keys.aif" },
        { "Keys.AIF", header("aiff", 44100, 2, 16, false, true), live12, Kind::asIs, "Keys.AIF" },
        { "Choir.m4a", header("m4a", 44100, 2, 0), live12, Kind::macOnly, "Choir.m4a" },
        { "Choir.m4a", header("m4a", 48000, 2, 24), live12, Kind::macOnly, "Choir.m4a" },
    };
    for (const Case& test : cases) {
        const LiveCarry carry = liveCarry(test.info, QString::fromLatin1(test.name), test.release);
        EXPECT_EQ(carry.kind, test.kind) << test.name << " in Live " << test.release.major;
        EXPECT_EQ(carry.fileName, QString::fromLatin1(test.carriedAs)) << test.name;
        EXPECT_EQ(carry.reason.isEmpty(), test.kind == Kind::asIs) << test.name;
    }
}

TEST(LivePlayableAudio, TheReleaseComesFromTheCreatorAndTheTableFromTheRelease)
{
    EXPECT_EQ(liveReleaseOfCreator(u"Ableton Live 12.2.6"_s), (LiveRelease { 12, 2 }));
    EXPECT_EQ(liveReleaseOfCreator(u"Ableton Live 11.0"_s), (LiveRelease { 11, 0 }));
    EXPECT_EQ(liveReleaseOfCreator(u"Ableton Live 12"_s), std::nullopt);
    EXPECT_EQ(liveReleaseOfCreator(u"Some Other Program 12.1"_s), std::nullopt);
    EXPECT_FALSE(liveAudioSupport({ 9, 7 }).integer32);
    EXPECT_FALSE(liveAudioSupport({ 12, 0 }).integer32);
    EXPECT_TRUE(liveAudioSupport({ 12, 1 }).integer32);
    EXPECT_TRUE(liveAudioSupport({ 13, 0 }).integer32);
}

class DecodedStem : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The WAV written through decodeToWavHere (what the decoder process runs), its bytes.
    QByteArray decode(const QString& source, const DecodedWav& wav, DecodeResult& result)
    {
        QByteArray out;
        result = decodeToWavHere(
            source, wav,
            [&](const char* bytes, qsizetype length) {
                out.append(bytes, length);
                return 0;
            },
            {});
        return out;
    }

    QString path(const char* name) { return QDir(folder.path()).filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder;
};

// What comes out is a WAV the inspector reads as the plan said: two channels at no more than 192
// kHz, of the planned length, its size the planned size.
TEST_F(DecodedStem, TheWavIsTheOnePlanned)
{
    struct Case {
        const char* name;
        int format;
        int rate;
        int channels;
        int wavRate;
        int wavChannels;
    };
    const Case cases[] = {
        { "Pad.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 48000, 2 },
        { "Room.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 5, 44100, 2 },
        { "Air.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 384000, 1, 192000, 1 },
        { "Odd.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 200000, 3, 100000, 2 },
    };
    for (const Case& test : cases) {
        const QString source = writeTone(path(test.name), test.format, test.rate, test.channels, 0.5);
        ASSERT_FALSE(source.isEmpty()) << test.name;
        const AudioFileInfo info = inspectAudioFile(source);
        ASSERT_TRUE(info.readable) << test.name << ": " << info.problem.toStdString();
        QString problem;
        const std::optional<DecodedWav> wav = planDecodedWavHere(source, info.durationSeconds, problem);
        ASSERT_TRUE(wav) << test.name << ": " << problem.toStdString();
        EXPECT_EQ(wav->sampleRate, test.wavRate) << test.name;
        EXPECT_EQ(wav->channels, test.wavChannels) << test.name;
        EXPECT_NEAR(double(wav->frames) / wav->sampleRate, 0.5, 0.01) << test.name;

        DecodeResult result;
        const QByteArray bytes = decode(source, *wav, result);
        EXPECT_TRUE(result.problem.isEmpty()) << test.name << ": " << result.problem.toStdString();
        EXPECT_EQ(bytes.size(), decodedWavBytes(*wav)) << test.name;
        const QString out = path("out.wav");
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const AudioFileInfo decoded = inspectAudioFile(out);
        ASSERT_TRUE(decoded.readable) << test.name << ": " << decoded.problem.toStdString();
        EXPECT_EQ(decoded.format, u"wav"_s);
        EXPECT_TRUE(decoded.floatingPoint);
        EXPECT_EQ(decoded.sampleRate, wav->sampleRate) << test.name;
        EXPECT_EQ(decoded.channels, wav->channels) << test.name;
        EXPECT_EQ(decoded.frames, wav->frames) << test.name;
        EXPECT_EQ(liveCarry(decoded, u"out.wav"_s, { 10, 1 }).kind, LiveCarry::Kind::asIs) << test.name;
    }
}

// A file that ends before its length (cut short after it was planned) still makes a WAV of the
// planned length, the rest silence, and says so; one whose header claims far more than the
// inspector read is not decoded at all.
TEST_F(DecodedStem, AFileThatDoesNotHoldItsLengthCostsOnlyItsOwnSound)
{
    const QString source = writeTone(path("Pad.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 4, 2);
    ASSERT_FALSE(source.isEmpty());
    const AudioFileInfo info = inspectAudioFile(source);
    QString problem;
    const std::optional<DecodedWav> wav = planDecodedWavHere(source, info.durationSeconds, problem);
    ASSERT_TRUE(wav);

    AudioFileInfo claimsMore = info;
    claimsMore.durationSeconds = 600;
    EXPECT_FALSE(planDecodedWavHere(source, claimsMore.durationSeconds, problem));
    EXPECT_FALSE(problem.isEmpty());

    ASSERT_TRUE(QFile::resize(source, QFileInfo(source).size() / 3));
    DecodeResult result;
    const QByteArray bytes = decode(source, *wav, result);
    EXPECT_FALSE(result.problem.isEmpty());
    ASSERT_EQ(bytes.size(), decodedWavBytes(*wav));
    // Its start holds the tone, its end silence.
    const qsizetype dataStart = bytes.size() - wav->frames * 2 * 4;
    const auto sample = [&](qint64 frame) {
        float value = 0;
        std::memcpy(&value, bytes.constData() + dataStart + frame * 8, 4);
        return value;
    };
    float early = 0;
    for (qint64 frame = 0; frame < 2000; ++frame) {
        early = std::max(early, std::abs(sample(frame)));
    }
    EXPECT_GT(early, 0.1f);
    EXPECT_EQ(sample(wav->frames - 1), 0.0f);

    ASSERT_TRUE(QFile::remove(source));
    EXPECT_EQ(decode(source, *wav, result).size(), decodedWavBytes(*wav));
    EXPECT_FALSE(result.problem.isEmpty());
}
