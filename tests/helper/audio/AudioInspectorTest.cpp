#include "helper/audio/AudioInspector.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <mpg123.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace cvl::helper;

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString notAudio = u"Not an audio file this app can read."_s;
const QString damaged = u"The file is damaged or incomplete."_s;

struct FormatCase {
    const char* fixture;
    const char* format;
    int sampleRate;
    int channels;
    int bitsPerSample;
    qint64 frames;  // exact, from the header
    double seconds; // for the lossy ones, near the encoded length (encoders add a little)
};

// Every format's fixture is 0.1 s of a tone (lossless) or 0.5 s (lossy), made once with an encoder.
const FormatCase formatCases[] = {
    {"wav-44k-stereo-16.wav", "wav", 44100, 2, 16, 4410, 0.1},
    {"wav-48k-mono-24.wav", "wav", 48000, 1, 24, 4800, 0.1}, // WAVE_FORMAT_EXTENSIBLE, as 24-bit WAVs are written
    {"aiff-44k-stereo-16.aif", "aiff", 44100, 2, 16, 4410, 0.1},
    {"flac-96k-mono-24.flac", "flac", 96000, 1, 24, 9600, 0.1},
    {"m4a-alac-48k-stereo-24.m4a", "m4a", 48000, 2, 24, 0, 0.1},
    {"mp3-44k-stereo.mp3", "mp3", 44100, 2, 0, 0, 0.5},
    {"m4a-aac-44k-stereo.m4a", "m4a", 44100, 2, 0, 0, 0.5},
    {"ogg-vorbis-22k-mono.ogg", "ogg", 22050, 1, 0, 0, 0.5},
    {"opus-48k-stereo.opus", "opus", 48000, 2, 0, 0, 0.5},
};

QString fixture(const char* name)
{
    return cvl::test::fixturePath(u"audio/"_s + QLatin1StringView(name));
}

QByteArray fixtureBytes(const char* name)
{
    return cvl::test::readFixture(u"audio/"_s + QLatin1StringView(name));
}

// A canonical 44-byte PCM WAV header; `dataBytes` is what the data chunk claims, whatever follows.
QByteArray wavHeader(quint32 sampleRate, quint16 channels, quint16 bits, quint32 dataBytes)
{
    QByteArray header;
    const auto u32 = [&](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 2); };
    const quint16 blockAlign = channels * (bits / 8);
    header.append("RIFF");
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(sampleRate);
    u32(sampleRate * blockAlign);
    u16(blockAlign);
    u16(bits);
    header.append("data");
    u32(dataBytes);
    return header;
}

class AudioInspectorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
};

TEST_F(AudioInspectorTest, ReadsEveryFormatFromItsHeader)
{
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.fixture);
        const AudioFileInfo info = inspectAudioFile(fixture(c.fixture));
        ASSERT_TRUE(info.readable) << info.problem.toStdString();
        EXPECT_TRUE(info.problem.isEmpty());
        EXPECT_EQ(info.format, QLatin1StringView(c.format));
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitsPerSample, c.bitsPerSample);
        if (c.frames > 0) {
            EXPECT_EQ(info.frames, c.frames);
            EXPECT_DOUBLE_EQ(info.durationSeconds, double(c.frames) / c.sampleRate);
        } else {
            EXPECT_NEAR(info.durationSeconds, c.seconds, 0.06);
            EXPECT_NEAR(double(info.frames), info.durationSeconds * c.sampleRate, 1.0);
        }
        EXPECT_EQ(info.fileSize, QFileInfo(fixture(c.fixture)).size());
        EXPECT_GT(info.lastModifiedUnix, 0);
    }
}

// The sample frames a decoder gives for the whole file, its encoder delay and padding left out.
qint64 decodedFrames(const QString& path)
{
    mpg123_init();
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    EXPECT_EQ(mpg123_open(handle, QFile::encodeName(path).constData()), MPG123_OK);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_getformat(handle, &rate, &channels, &encoding);
    std::vector<unsigned char> buffer(1 << 16);
    qint64 bytes = 0;
    size_t done = 0;
    int status = MPG123_OK;
    while ((status = mpg123_read(handle, buffer.data(), buffer.size(), &done)) == MPG123_OK
           || status == MPG123_NEW_FORMAT) {
        bytes += static_cast<qint64>(done);
    }
    bytes += static_cast<qint64>(done);
    const qint64 frames = bytes / (channels * mpg123_encsize(encoding));
    mpg123_close(handle);
    mpg123_delete(handle);
    return frames;
}

// An MP3's length is the decoder's, to the frame: an estimate from the bit rate or a frame count
// without the encoder's delay and padding lets the clip run past the audio.
TEST_F(AudioInspectorTest, CountsAnMp3sFramesExactly)
{
    const QByteArray tagged = fixtureBytes("mp3-44k-stereo.mp3");
    // The same stream without its LAME/Info frame (the first after the ID3v2 tag): nothing then
    // counts its frames but the frames themselves.
    const qsizetype tagEnd = 10
        + ((tagged[6] & 0x7f) << 21 | (tagged[7] & 0x7f) << 14 | (tagged[8] & 0x7f) << 7 | (tagged[9] & 0x7f));
    // MPEG-1 Layer III at 44.1 kHz: 144 * bit rate / 44100 bytes, plus the padding byte.
    constexpr int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    const uchar header = uchar(tagged[tagEnd + 2]);
    ASSERT_EQ(uchar(tagged[tagEnd]), 0xff);
    const qsizetype secondFrame = tagEnd + 144 * kbps[header >> 4] * 1000 / 44100 + ((header >> 1) & 1);
    ASSERT_EQ(uchar(tagged[secondFrame]), 0xff);
    const QString untagged = write(u"untagged.mp3"_s, tagged.left(tagEnd) + tagged.mid(secondFrame));

    // The fixture was encoded from exactly 0.5 s at 44.1 kHz.
    const AudioFileInfo info = inspectAudioFile(fixture("mp3-44k-stereo.mp3"));
    ASSERT_TRUE(info.readable);
    EXPECT_EQ(info.frames, 22050);
    EXPECT_EQ(info.frames, decodedFrames(fixture("mp3-44k-stereo.mp3")));
    EXPECT_DOUBLE_EQ(info.durationSeconds, 0.5);

    const AudioFileInfo bare = inspectAudioFile(untagged);
    ASSERT_TRUE(bare.readable);
    EXPECT_EQ(bare.format, u"mp3"_s);
    EXPECT_EQ(bare.sampleRate, 44100);
    EXPECT_EQ(bare.channels, 2);
    EXPECT_EQ(bare.frames, decodedFrames(untagged));
    EXPECT_DOUBLE_EQ(bare.durationSeconds, double(bare.frames) / 44100);
}

TEST_F(AudioInspectorTest, TellsTheFormatByContentNotByName)
{
    // A tagger may put an ID3v2 tag (here an empty one with the footer flag) in front of a FLAC stream.
    QByteArray taggedFlac("ID3\x04\x00\x10\x00\x00\x00\x00", 10);
    taggedFlac += QByteArray(10, '\0') + fixtureBytes("flac-96k-mono-24.flac");
    const struct {
        QString name;
        QByteArray bytes;
        const char* format;
    } cases[] = {
        {u"Guide.wav"_s, fixtureBytes("mp3-44k-stereo.mp3"), "mp3"},
        {u"Keys.mp3"_s, fixtureBytes("wav-44k-stereo-16.wav"), "wav"},
        {u"Pad.ogg"_s, fixtureBytes("opus-48k-stereo.opus"), "opus"},
        {u"Bass.flac"_s, taggedFlac, "flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const AudioFileInfo info = inspectAudioFile(write(c.name, c.bytes));
        EXPECT_TRUE(info.readable) << info.problem.toStdString();
        EXPECT_EQ(info.format, QLatin1StringView(c.format));
    }
}

TEST_F(AudioInspectorTest, DamagedOrForeignFilesAreUnreadableWithTheReason)
{
    const QByteArray wav = fixtureBytes("wav-44k-stereo-16.wav");
    QByteArray wrongForm = wav;
    wrongForm.replace(8, 4, "WAVX");
    const struct {
        QString name;
        QByteArray bytes;
        QString problem;
    } cases[] = {
        {u"Empty.wav"_s, {}, u"The file is empty."_s},
        {u"Notes.wav"_s, "Capo 2, play the bridge twice.\n", notAudio},
        {u"Notes.mp3"_s, "Capo 2, play the bridge twice.\n", damaged},
        {u"WrongForm.wav"_s, wrongForm, notAudio},
        {u"Video.ogg"_s, QByteArray("OggS\0\x02", 6) + QByteArray(20, '\0') + "\x01\x1e\x80theora" + QByteArray(30, '\0'), notAudio},
        {u"HeaderOnly.wav"_s, wav.left(44), damaged},
        {u"CutShort.wav"_s, wav.left(wav.size() - 1), damaged},
        {u"NoRate.wav"_s, wavHeader(0, 2, 16, 400) + QByteArray(400, '\0'), damaged},
        {u"NoChannels.wav"_s, wavHeader(44100, 0, 16, 400) + QByteArray(400, '\0'), damaged},
        {u"NoFrames.wav"_s, wavHeader(44100, 2, 16, 0), damaged},
        {u"CutShort.aif"_s, fixtureBytes("aiff-44k-stereo-16.aif").left(2000), damaged},
        {u"CutShort.flac"_s, fixtureBytes("flac-96k-mono-24.flac").left(30), damaged},
        {u"CutShort.m4a"_s, fixtureBytes("m4a-aac-44k-stereo.m4a").left(1000), damaged},
        {u"CutShort.ogg"_s, fixtureBytes("ogg-vorbis-22k-mono.ogg").left(1000), damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const AudioFileInfo info = inspectAudioFile(write(c.name, c.bytes));
        EXPECT_FALSE(info.readable);
        EXPECT_EQ(info.problem, c.problem);
        EXPECT_EQ(info.fileSize, c.bytes.size());
        EXPECT_EQ(info.sampleRate, 0);
        EXPECT_EQ(info.frames, 0);
    }
}

TEST_F(AudioInspectorTest, WhatIsNotARegularFileIsNotOpened)
{
    EXPECT_EQ(inspectAudioFile(dir.filePath(u"Missing.wav"_s)).problem, u"The file could not be found."_s);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Folder.wav"_s));
    EXPECT_EQ(inspectAudioFile(dir.filePath(u"Folder.wav"_s)).problem, u"The file could not be opened."_s);
    // Opening a pipe for reading would wait for a writer that never comes.
    const QString pipe = dir.filePath(u"Pipe.wav"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const AudioFileInfo info = inspectAudioFile(pipe);
    EXPECT_FALSE(info.readable);
    EXPECT_EQ(info.problem, u"The file could not be opened."_s);
}

TEST_F(AudioInspectorTest, LeavesTheFileAsItWas)
{
    // A file opened for writing reports a write when it is closed, even when nothing was written,
    // and sync clients and folder watchers then read every stem of the set again.
    const QString path = write(u"Click.wav"_s, fixtureBytes("wav-44k-stereo-16.wav"));
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(path).constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);

    EXPECT_TRUE(inspectAudioFile(path).readable);

    alignas(inotify_event) char buffer[4096];
    const ssize_t length = ::read(watcher, buffer, sizeof buffer);
    bool closedAfterReading = false;
    bool closedAfterWriting = false;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        closedAfterReading |= (event->mask & IN_CLOSE_NOWRITE) != 0;
        closedAfterWriting |= (event->mask & IN_CLOSE_WRITE) != 0;
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    ::close(watcher);
    EXPECT_TRUE(closedAfterReading);
    EXPECT_FALSE(closedAfterWriting);
}

TEST_F(AudioInspectorTest, NoCutOfAFixtureCrashesOrReadsAsSound)
{
    // Every way a copy can stop short: a cut WAV or AIFF always shows (its chunk sizes no longer fit),
    // the others show when the cut reaches their header. Either way nothing half-read is reported.
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray bytes = fixtureBytes(c.fixture);
        const QString suffix = QFileInfo(fixture(c.fixture)).suffix();
        const bool chunked = QByteArrayView(c.format) == "wav" || QByteArrayView(c.format) == "aiff";
        for (qsizetype size = 1; size < bytes.size(); size += 1 + size / 8) {
            // A new file each time: rewriting one file forces a flush to disk on every close.
            const QString name = u"%1-cut%2.%3"_s.arg(QLatin1StringView(c.format)).arg(size).arg(suffix);
            const AudioFileInfo info = inspectAudioFile(write(name, bytes.left(size)));
            if (info.readable) {
                EXPECT_FALSE(chunked) << "cut at " << size;
                EXPECT_GT(info.sampleRate, 0);
                EXPECT_GT(info.channels, 0);
                EXPECT_GT(info.frames, 0);
            } else {
                EXPECT_FALSE(info.problem.isEmpty());
            }
        }
    }
}

// Bytes this process has read through read(2) and its kin so far.
qint64 bytesReadByThisProcess()
{
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

TEST_F(AudioInspectorTest, ReadsALongWavFromItsHeaderAlone)
{
    // Six minutes of 48 kHz stereo 24-bit, the data left as a hole so that the file takes no disk.
    constexpr qint64 frames = 6 * 60 * 48000;
    const quint32 dataBytes = quint32(frames * 2 * 3);
    const QString path = write(u"Long.wav"_s, wavHeader(48000, 2, 24, dataBytes));
    ASSERT_TRUE(QFile::resize(path, 44 + dataBytes));

    const qint64 readBefore = bytesReadByThisProcess();
    const AudioFileInfo info = inspectAudioFile(path);
    const qint64 readAfter = bytesReadByThisProcess();

    ASSERT_TRUE(info.readable) << info.problem.toStdString();
    EXPECT_EQ(info.frames, frames);
    EXPECT_DOUBLE_EQ(info.durationSeconds, 360.0);
    EXPECT_EQ(info.fileSize, 44 + dataBytes);
    ASSERT_GE(readBefore, 0);
    EXPECT_LT(readAfter - readBefore, 256 * 1024) << "read " << (readAfter - readBefore) << " bytes";
}

// A RIFF or FORM chunk: its id, its size in the file's byte order, its body and the pad byte an odd
// size is followed by.
QByteArray chunk(const char* id, const QByteArray& body, bool bigEndian)
{
    QByteArray out(id, 4);
    char size[4];
    if (bigEndian)
        qToBigEndian<quint32>(quint32(body.size()), size);
    else
        qToLittleEndian<quint32>(quint32(body.size()), size);
    out.append(size, 4);
    out.append(body);
    if (body.size() % 2 == 1)
        out.append('\0');
    return out;
}

TEST_F(AudioInspectorTest, ReadsWavAndAiffWhateverChunksComeFirst)
{
    // Broadcast WAVs carry a large bext chunk and often padding before the audio; taggers add odd-sized
    // LIST chunks. The audio's chunks may lie well past the first block read.
    const QByteArray fmt = wavHeader(48000, 2, 24, 0).mid(12, 24);
    const QByteArray audio(6 * 480, '\0'); // 480 frames of 48 kHz stereo 24-bit
    const QByteArray wavBody = chunk("bext", QByteArray(10000, 'b'), false) + chunk("LIST", "INFOISFT\5\0\0\0Lane\0", false)
        + fmt + chunk("data", audio, false);
    QByteArray wav = "RIFF" + QByteArray(4, '\0') + "WAVE" + wavBody;
    qToLittleEndian<quint32>(quint32(wav.size() - 8), wav.data() + 4);

    // AIFF: COMM of 2 channels, 441 frames, 16 bits, 44100 Hz as an 80-bit float, after an odd ANNO.
    const QByteArray comm = QByteArray::fromHex("0002000001b90010400eac44000000000000");
    const QByteArray aiffBody = chunk("ANNO", "odd", true) + chunk("COMM", comm, true)
        + chunk("SSND", QByteArray(8 + 441 * 4, '\0'), true);
    QByteArray aiff = "FORM" + QByteArray(4, '\0') + "AIFF" + aiffBody;
    qToBigEndian<quint32>(quint32(aiff.size() - 8), aiff.data() + 4);

    const struct {
        const char* name;
        QByteArray bytes;
        int sampleRate;
        int channels;
        int bits;
        qint64 frames;
    } cases[] = {
        {"Broadcast.wav", wav, 48000, 2, 24, 480},
        {"Annotated.aif", aiff, 44100, 2, 16, 441},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioFileInfo info = inspectAudioFile(write(QString::fromLatin1(c.name), c.bytes));
        ASSERT_TRUE(info.readable) << info.problem.toStdString();
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.frames, c.frames);
        // Cut inside its audio chunk, the same file is damaged.
        EXPECT_EQ(inspectAudioFile(write(u"Cut-"_s + QLatin1StringView(c.name), c.bytes.chopped(3))).problem, damaged);
    }
}

TEST_F(AudioInspectorTest, ReadsAWavOrAiffHeaderInOneSmallRead)
{
    // A set of hundreds of stems is inspected file after file: a WAV or AIFF costs one read of its
    // first block, not a read per chunk and another of its last block.
    for (const char* name : {"wav-44k-stereo-16.wav", "wav-48k-mono-24.wav", "aiff-44k-stereo-16.aif"}) {
        SCOPED_TRACE(name);
        const QString path = fixture(name);
        const qint64 before = bytesReadByThisProcess();
        const AudioFileInfo info = inspectAudioFile(path);
        const qint64 after = bytesReadByThisProcess();
        ASSERT_TRUE(info.readable);
        ASSERT_GE(before, 0);
        EXPECT_LE(after - before, 4096 + 512) << "read " << (after - before) << " bytes"; // and /proc/self/io's own
    }
}

TEST_F(AudioInspectorTest, InspectsFromSeveralThreadsAtOnce)
{
    std::vector<AudioFileInfo> expected;
    for (const FormatCase& c : formatCases)
        expected.push_back(inspectAudioFile(fixture(c.fixture)));
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (size_t i = 0; i < std::size(formatCases); ++i) {
                    const AudioFileInfo info = inspectAudioFile(fixture(formatCases[i].fixture));
                    if (info.frames != expected[i].frames || info.sampleRate != expected[i].sampleRate || info.format != expected[i].format)
                        ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : mismatches)
        EXPECT_EQ(count, 0);
}

TEST(AudioFileNameTest, KnowsAudioByExtensionInAnyCase)
{
    for (const char* name : {"Click.wav", "CLICK.WAV", "Pad.wave", "Bass.aif", "Bass.AIFF", "Keys.aifc", "Drums.flac",
             "Guide.mp3", "Vox.m4a", "Gtr.ogg", "Gtr.oga", "Pad.opus", "Stems/Bass.Flac", "no name.v2.wav"}) {
        EXPECT_TRUE(isAudioFileName(QString::fromUtf8(name))) << name;
    }
    // Live's analysis files sit beside every stem it has opened.
    for (const char* name : {"Click.wav.asd", "notes.txt", "wav", "Song.als", "Cover.jpg", "Video.mp4", "Click.wav/"}) {
        EXPECT_FALSE(isAudioFileName(QString::fromUtf8(name))) << name;
    }
}

} // namespace

namespace {

// An AIFF whose COMM claims `frames` frames at `rate` (an 80-bit float), with `soundBytes` of audio.
QByteArray aiffClaiming(quint32 frames, const char rate[10], int soundBytes)
{
    QByteArray comm = QByteArray::fromHex("0002") + QByteArray(4, '\0') + QByteArray::fromHex("0010") + QByteArray(rate, 10);
    qToBigEndian<quint32>(frames, comm.data() + 2);
    const QByteArray body = chunk("COMM", comm, true) + chunk("SSND", QByteArray(8 + soundBytes, '\0'), true);
    QByteArray aiff = "FORM" + QByteArray(4, '\0') + "AIFF" + body;
    qToBigEndian<quint32>(quint32(aiff.size() - 8), aiff.data() + 4);
    return aiff;
}

// An MP4 of `depth` moov atoms, each inside the one before: a few bytes a level.
QByteArray nestedAtoms(int depth)
{
    QByteArray file = QByteArray::fromHex("00000010") + "ftypM4A " + QByteArray(4, '\0');
    for (int level = 0; level < depth; ++level) {
        char size[4];
        qToBigEndian<quint32>(quint32(8 * (depth - level)), size);
        file.append(size, 4).append("moov");
    }
    return file;
}

} // namespace

// A header's figures are believed only as far as the file can hold them: 182 bytes claiming a rate
// of 37 MHz (a second of it is gigabytes to whoever reads its samples), or thirteen years.
TEST_F(AudioInspectorTest, AHeaderClaimingMoreThanItsFileHoldsIsNotBelieved)
{
    const char rate37MHz[10] = { 0x40, 0x18, char(0x8d), 0x24, char(0xd0), 0, 0, 0, 0, 0 };
    const char rate44k[10] = { 0x40, 0x0e, char(0xac), 0x44, 0, 0, 0, 0, 0, 0 };
    const AudioFileInfo fast = inspectAudioFile(write(u"Fast.aif"_s, aiffClaiming(1000, rate37MHz, 400)));
    EXPECT_FALSE(fast.readable);
    EXPECT_EQ(fast.problem, damaged);

    // 0xFFFFFFF0 frames (27 hours at 44.1 kHz); 100 frames of audio.
    const AudioFileInfo longer = inspectAudioFile(write(u"Long.aif"_s, aiffClaiming(0xFFFFFFF0, rate44k, 400)));
    ASSERT_TRUE(longer.readable) << longer.problem.toStdString();
    EXPECT_EQ(longer.frames, 100);
    EXPECT_LT(longer.durationSeconds, 0.01);

    // A WAV's rate as well, and a file TagLib reads (a FLAC's STREAMINFO) lasts no longer than its
    // bytes can carry.
    const AudioFileInfo wav = inspectAudioFile(write(u"Fast.wav"_s, wavHeader(37000000, 2, 16, 400) + QByteArray(400, '\0')));
    EXPECT_EQ(wav.problem, damaged);
    QByteArray flac = fixtureBytes("flac-96k-mono-24.flac");
    // STREAMINFO's total samples: the low 36 bits from byte 21 of its block (after "fLaC" and the block header).
    const qsizetype info = flac.indexOf("fLaC") + 8;
    flac[info + 13] = char((quint8(flac[info + 13]) & 0xf0) | 0x0f);
    for (int i = 14; i < 18; ++i)
        flac[info + i] = char(0xff);
    const AudioFileInfo years = inspectAudioFile(write(u"Years.flac"_s, flac));
    EXPECT_EQ(years.problem, damaged);
}

// TagLib recurses once per nested MP4 atom: a file of 100,000 levels (800 KB) would end the engine.
// It is walked first, iteratively, and refused.
TEST_F(AudioInspectorTest, AnMp4NestedBeyondAnyM4aNeverReachesTagLib)
{
    const AudioFileInfo deep = inspectAudioFile(write(u"Deep.m4a"_s, nestedAtoms(100000)));
    EXPECT_FALSE(deep.readable);
    EXPECT_EQ(deep.problem, damaged);
    // The real ones still read.
    EXPECT_TRUE(inspectAudioFile(fixture("m4a-aac-44k-stereo.m4a")).readable);
    EXPECT_TRUE(inspectAudioFile(fixture("m4a-alac-48k-stereo-24.m4a")).readable);
}

// A WAV of thousands of empty chunks is turned away after a bounded walk; TagLib, which keeps a
// record of every chunk, never walks it (12.5 million of them took it a minute and 2 GB).
TEST_F(AudioInspectorTest, AFileOfCountlessChunksIsRefusedAfterABoundedWalk)
{
    const QByteArray fmt = wavHeader(48000, 2, 16, 0).mid(12, 24);
    QByteArray wav = "RIFF" + QByteArray(4, '\0') + "WAVE" + fmt + QByteArray("junk\0\0\0\0", 8).repeated(100000);
    qToLittleEndian<quint32>(quint32(wav.size() - 8), wav.data() + 4);
    const QString path = write(u"Chunks.wav"_s, wav);
    const qint64 readBefore = bytesReadByThisProcess();
    const AudioFileInfo info = inspectAudioFile(path);
    const qint64 readAfter = bytesReadByThisProcess();
    EXPECT_EQ(info.problem, damaged);
    ASSERT_GE(readBefore, 0);
    EXPECT_LT(readAfter - readBefore, 64 * 1024) << "read " << (readAfter - readBefore) << " bytes";
}

// Found by the audio fuzz target: headers TagLib reads (the chunk walk finding them malformed) that
// claim more frames than the file's bytes carry: an AIFF whose sound data is too short for one
// frame of its 63 channels, read as 18,416 frames in 70 bytes, and a WAV of 433-bit samples whose
// byte rate made 661 frames of 64 bytes.
TEST_F(AudioInspectorTest, AWavOrAiffTagLibReadsHoldsNoMoreFramesThanItsBytes)
{
    const QByteArray aiff = QByteArray::fromHex("464f524d0000003e41494646434f4d4d00000012003f000047f00010400eac44000000000000"
                                                "53534e440000001800000000000000000000000000000000000000000000000000");
    const QByteArray wav = QByteArray::fromHex(
        "524946466400000057415645666d7420100000000100020044ac0000101000000204b1016461746140000000000000000000"
        "000000000000000000000000000000000000000000000000000000000057415645666d7420100000000100020044ac000010"
        "b10200040010016461746140000000000000000000000000000000000000000000000000000000000000000000000000");
    for (const auto& [name, bytes] : { std::pair { u"Found.aif"_s, aiff }, std::pair { u"Found.wav"_s, wav } }) {
        SCOPED_TRACE(name.toStdString());
        const AudioFileInfo info = inspectAudioFile(write(name, bytes));
        EXPECT_FALSE(info.readable) << info.frames;
        EXPECT_EQ(info.problem, damaged);
    }
}
