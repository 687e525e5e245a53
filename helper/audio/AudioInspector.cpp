#include "helper/audio/AudioInspector.h"

#include "media/AudioFiles.h"

#include <QFile>
#include <QScopeGuard>

// TagLib reads the audio properties of every format stems come in (WAV, AIFF, FLAC, MP3, MP4/M4A,
// Ogg Vorbis and Opus) from their headers alone: the WAV and AIFF frame counts from the chunk sizes,
// FLAC's from STREAMINFO, Ogg's duration from the last page. None of that grows with the length of
// the audio. An MP3's length is libmpg123's count (below).
#include <taglib/aifffile.h>
// TagLib's MP3 length is an estimate from the first frame or the Xing header, without the encoder's
// delay and padding: a clip made from it runs past the audio. libmpg123 counts the frames exactly.
#include <mpg123.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

const QString notFound = u"The file could not be found."_s;
const QString cannotOpen = u"The file could not be opened."_s;
const QString emptyFile = u"The file is empty."_s;
const QString notAudio = u"Not an audio file this app can read."_s;
const QString damaged = u"The file is damaged or incomplete."_s;

enum class Container { unknown, wav, aiff, flac, mp3, mp4, vorbis, opus };

QString formatName(Container container)
{
    switch (container) {
    case Container::wav: return u"wav"_s;
    case Container::aiff: return u"aiff"_s;
    case Container::flac: return u"flac"_s;
    case Container::mp3: return u"mp3"_s;
    case Container::mp4: return u"m4a"_s;
    case Container::vorbis: return u"ogg"_s;
    case Container::opus: return u"opus"_s;
    case Container::unknown: break;
    }
    return {};
}

// The file, open for reading, read by position. Its first block is read once and serves the
// sniffing and the WAV and AIFF chunk walks alike; a header beyond it costs one more read.
class OpenFile {
public:
    OpenFile(int fd, qint64 size)
        : fd_(fd)
        , size_(size)
    {
        head_ = readAt(0, block_.data(), qsizetype(block_.size()));
    }

    [[nodiscard]] qint64 size() const { return size_; }
    [[nodiscard]] QByteArrayView head() const { return {block_.data(), head_}; }

    // Exactly `count` bytes at `offset`, or false when the file ends before them or cannot be read.
    bool read(qint64 offset, char* out, qsizetype count) const
    {
        if (offset >= 0 && offset + count <= head_) {
            std::memcpy(out, block_.data() + offset, size_t(count));
            return true;
        }
        return readAt(offset, out, count) == count;
    }

private:
    qsizetype readAt(qint64 offset, char* out, qsizetype count) const
    {
        qsizetype done = 0;
        while (done < count) {
            const ssize_t got = ::pread(fd_, out + done, size_t(count - done), off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

    int fd_;
    qint64 size_;
    std::array<char, 4096> block_ {};
    qsizetype head_ = 0;
};

bool startsWith(QByteArrayView bytes, qsizetype at, const char* magic)
{
    const auto length = qsizetype(qstrlen(magic));
    return at + length <= bytes.size() && bytes.sliced(at, length) == QByteArrayView(magic, length);
}

// The container is told by the file's first bytes rather than by its name, so that a stem saved
// with the wrong extension still reads, and text or a video renamed to .wav is turned away before
// any reader looks at it. An MP3 may start with junk before its first frame; only the name vouches
// for it then, and TagLib's reader has to find a frame.
Container sniffContainer(const OpenFile& file, const QString& path)
{
    const QByteArrayView head = file.head();
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WAVE"))
        return Container::wav;
    if (startsWith(head, 0, "FORM") && (startsWith(head, 8, "AIFF") || startsWith(head, 8, "AIFC")))
        return Container::aiff;
    if (startsWith(head, 0, "fLaC"))
        return Container::flac;
    if (startsWith(head, 0, "OggS") && head.size() > 27) {
        const qsizetype packet = 27 + quint8(head[26]);
        if (startsWith(head, packet, "\x01vorbis"))
            return Container::vorbis;
        if (startsWith(head, packet, "OpusHead"))
            return Container::opus;
        return Container::unknown; // Ogg FLAC, Speex, Theora video
    }
    static constexpr std::array mp4Atoms = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
    for (const char* atom : mp4Atoms) {
        if (startsWith(head, 4, atom))
            return Container::mp4;
    }
    if (startsWith(head, 0, "ID3") && head.size() >= 10) {
        // An ID3v2 tag leads MP3s and, from some taggers, FLAC files: look past it.
        const auto byte = [&](int i) { return qint64(quint8(head[i])); };
        const qint64 tagSize = 10 + ((byte(6) & 0x7f) << 21 | (byte(7) & 0x7f) << 14 | (byte(8) & 0x7f) << 7 | (byte(9) & 0x7f))
            + ((byte(5) & 0x10) ? 10 : 0);
        char magic[4];
        if (file.read(tagSize, magic, 4) && QByteArrayView(magic, 4) == "fLaC")
            return Container::flac;
        return Container::mp3;
    }
    // An MPEG audio frame sync; layer bits 00 would be AAC in ADTS, which is not MP3.
    if (head.size() >= 2 && quint8(head[0]) == 0xff && (quint8(head[1]) & 0xe0) == 0xe0 && (quint8(head[1]) & 0x06) != 0)
        return Container::mp3;
    if (path.endsWith(u".mp3"_s, Qt::CaseInsensitive))
        return Container::mp3;
    return Container::unknown;
}

struct HeaderValues {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    qint64 exactFrames = 0; // 0 where the header does not count frames
    int milliseconds = 0;
};

void readCommon(const TagLib::AudioProperties& properties, HeaderValues& values)
{
    values.sampleRate = properties.sampleRate();
    values.channels = properties.channels();
    values.milliseconds = properties.lengthInMilliseconds();
}

constexpr quint16 wavFloat = 3;

// AIFF-C's encodings of IEEE floats, in the case each writer uses.
bool aiffFloat(QByteArrayView compression)
{
    return compression.compare("fl32", Qt::CaseInsensitive) == 0 || compression.compare("fl64", Qt::CaseInsensitive) == 0;
}

// The common values of a file TagLib opened, then what `more` reads of its container's own
// properties: false when TagLib did not accept it.
template <typename File, typename More>
bool readProperties(File& file, HeaderValues& values, const More& more)
{
    const auto* properties = file.audioProperties();
    if (!file.isValid() || !properties)
        return false;
    readCommon(*properties, values);
    more(*properties);
    return true;
}

// False when TagLib did not accept the file as its container says it should be.
bool readHeader(TagLib::IOStream& stream, Container container, HeaderValues& values)
{
    constexpr auto style = TagLib::AudioProperties::Average; // Accurate may scan the whole stream
    const auto nothingMore = [](const auto&) {};
    switch (container) {
    case Container::wav: {
        TagLib::RIFF::WAV::File file(&stream, true, style);
        return readProperties(file, values, [&](const TagLib::RIFF::WAV::Properties& properties) {
            values.bitsPerSample = properties.bitsPerSample();
            values.exactFrames = properties.sampleFrames();
            values.floatingPoint = properties.format() == wavFloat;
        });
    }
    case Container::aiff: {
        TagLib::RIFF::AIFF::File file(&stream, true, style);
        return readProperties(file, values, [&](const TagLib::RIFF::AIFF::Properties& properties) {
            values.bitsPerSample = properties.bitsPerSample();
            values.exactFrames = properties.sampleFrames();
            const TagLib::ByteVector compression = properties.compressionType();
            values.floatingPoint = aiffFloat(QByteArrayView(compression.data(), compression.size()));
        });
    }
    case Container::flac: {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
        return readProperties(file, values, [&](const TagLib::FLAC::Properties& properties) {
            values.bitsPerSample = properties.bitsPerSample();
            // STREAMINFO may leave the count at 0 (unknown) when the encoder streamed its output.
            values.exactFrames = qint64(properties.sampleFrames());
        });
    }
    case Container::mp3: {
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
        return readProperties(file, values, nothingMore);
    }
    case Container::mp4: {
        TagLib::MP4::File file(&stream, true, style);
        return readProperties(file, values, [&](const TagLib::MP4::Properties& properties) {
            // The sample entry of AAC says 16 bits whatever the encoding; only ALAC's is a bit depth.
            if (properties.codec() == TagLib::MP4::Properties::ALAC)
                values.bitsPerSample = properties.bitsPerSample();
        });
    }
    case Container::vorbis: {
        TagLib::Ogg::Vorbis::File file(&stream, true, style);
        return readProperties(file, values, nothingMore);
    }
    case Container::opus: {
        TagLib::Ogg::Opus::File file(&stream, true, style);
        return readProperties(file, values, nothingMore);
    }
    case Container::unknown: break;
    }
    return false;
}

// An MP3's exact length in sample frames, as a decoder plays it: the encoder's delay and padding left
// out. A LAME/Info tag gives the frame count with the delay and padding, and the length then comes
// from the header alone; any other file has its frame headers walked (read, never decoded), since a
// length reckoned from the first frame's bit rate is only an estimate. False when libmpg123 finds no
// MPEG audio, and TagLib then has its say.
bool readMp3Frames(int fd, HeaderValues& values)
{
    static const bool ready = mpg123_init() == MPG123_OK;
    if (!ready || ::lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle) {
        return false;
    }
    const auto release = qScopeGuard([&] {
        mpg123_close(handle); // leaves the descriptor open: it is not the library's
        mpg123_delete(handle);
    });
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open_fd(handle, fd) != MPG123_OK || mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK
        || rate <= 0 || channels <= 0) {
        return false;
    }
    long delay = -1;
    double unused = 0;
    const bool tagged = mpg123_getstate(handle, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
    if (!tagged && mpg123_scan(handle) != MPG123_OK) {
        return false;
    }
    const off_t frames = mpg123_length(handle);
    if (frames <= 0) {
        return false;
    }
    values.sampleRate = static_cast<int>(rate);
    values.channels = channels;
    values.bitsPerSample = 0;
    values.exactFrames = static_cast<qint64>(frames);
    return true;
}

// WAV and AIFF, the formats nearly every stem comes in, are read here: the chunk headers walked as
// TagLib walks them (an invalid name or a chunk running past the end stops the walk), one read
// for a typical file where TagLib reads it several times. Whatever this walk does not find plainly
// whole and plain (a damaged file, a compressed WAV counted by its fact chunk) goes to TagLib,
// which has the final word.
class ChunkWalk {
public:
    ChunkWalk(const OpenFile& file, bool bigEndian)
        : file_(file)
        , bigEndian_(bigEndian)
    {
    }

    struct Chunk {
        char name[4];
        qint64 dataOffset;
        quint32 size;
    };

    // A real WAV or AIFF has a handful of chunks; a file of millions of empty ones is made to hold
    // whoever walks it (TagLib keeps a record of each), and is turned away whole.
    static constexpr int maxChunks = 1024;
    enum class Result { whole, malformed, tooManyChunks };

    // Every chunk of the file in order.
    template <typename Visit>
    Result walk(Visit visit)
    {
        qint64 offset = 12;
        int chunks = 0;
        while (offset + 8 <= file_.size()) {
            if (++chunks > maxChunks)
                return Result::tooManyChunks;
            char header[8];
            if (!file_.read(offset, header, 8) || !validName(header))
                return Result::malformed;
            Chunk chunk {{header[0], header[1], header[2], header[3]}, offset + 8, word32(header + 4)};
            if (chunk.dataOffset + chunk.size > file_.size())
                return Result::malformed;
            visit(chunk);
            offset = chunk.dataOffset + chunk.size;
            char pad = 1;
            if ((offset & 1) != 0 && offset < file_.size() && file_.read(offset, &pad, 1) && pad == 0)
                ++offset;
        }
        return Result::whole;
    }

    quint16 word16(const char* at) const
    {
        return bigEndian_ ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at);
    }
    quint32 word32(const char* at) const
    {
        return bigEndian_ ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
    }

private:
    static bool validName(const char* name)
    {
        return std::all_of(name, name + 4, [](char c) { return c >= 32 && c <= 126; });
    }

    const OpenFile& file_;
    bool bigEndian_;
};

bool named(const ChunkWalk::Chunk& chunk, const char* name) { return std::memcmp(chunk.name, name, 4) == 0; }

bool plausible(const HeaderValues& values)
{
    return values.sampleRate > 0 && values.channels > 0 && values.bitsPerSample > 0 && values.exactFrames > 0;
}

// What the chunk walk made of the file: read here, left to TagLib, or refused before TagLib sees it.
enum class ChunkReading { read, toTagLib, refused };

// The first chunk describing the samples (`formatName`) and the first holding them (`dataName`,
// more than `dataLeads` bytes long: what leads its samples), and whether the walk reached the end.
struct FormatAndData {
    ChunkWalk::Result result = ChunkWalk::Result::malformed;
    std::optional<ChunkWalk::Chunk> format;
    std::optional<ChunkWalk::Chunk> data;
};

FormatAndData findFormatAndData(ChunkWalk& walk, const char* formatName, const char* dataName, qint64 dataLeads)
{
    FormatAndData found;
    found.result = walk.walk([&](const ChunkWalk::Chunk& chunk) {
        if (named(chunk, formatName) && !found.format)
            found.format = chunk;
        else if (named(chunk, dataName) && qint64(chunk.size) > dataLeads && !found.data)
            found.data = chunk;
    });
    return found;
}

ChunkReading readWavChunks(const OpenFile& file, HeaderValues& values)
{
    ChunkWalk walk(file, false);
    const auto [result, format, data] = findFormatAndData(walk, "fmt ", "data", -1);
    if (result == ChunkWalk::Result::tooManyChunks)
        return ChunkReading::refused;
    const bool whole = result == ChunkWalk::Result::whole;
    char fmt[26] = {};
    if (!whole || !format || !data || format->size < 16
        || !file.read(format->dataOffset, fmt, std::min<qsizetype>(format->size, sizeof fmt)))
        return ChunkReading::toTagLib;
    constexpr quint16 pcm = 1;
    constexpr quint16 extensible = 0xfffe;
    quint16 tag = walk.word16(fmt);
    if (tag == extensible && format->size >= 26)
        tag = walk.word16(fmt + 24); // the sub-format's first two bytes
    if (tag != pcm && tag != wavFloat)
        return ChunkReading::toTagLib;
    values.floatingPoint = tag == wavFloat;
    values.channels = walk.word16(fmt + 2);
    values.sampleRate = int(std::min<quint32>(walk.word32(fmt + 4), quint32(std::numeric_limits<int>::max())));
    values.bitsPerSample = walk.word16(fmt + 14);
    if (values.channels > 0 && values.bitsPerSample > 0)
        values.exactFrames = qint64(data->size) / (values.channels * ((values.bitsPerSample + 7) / 8));
    return plausible(values) ? ChunkReading::read : ChunkReading::toTagLib;
}

// An 80-bit IEEE 754 extended number, the form of an AIFF's sample rate.
double extended80(const char* at)
{
    const int exponent = ((quint8(at[0]) & 0x7f) << 8 | quint8(at[1])) - 16383 - 63;
    const double mantissa = double(qFromBigEndian<quint64>(at + 2));
    return (quint8(at[0]) & 0x80 ? -1 : 1) * std::ldexp(mantissa, exponent);
}

ChunkReading readAiffChunks(const OpenFile& file, HeaderValues& values)
{
    ChunkWalk walk(file, true);
    const auto [result, common, sound] = findFormatAndData(walk, "COMM", "SSND", 8);
    if (result == ChunkWalk::Result::tooManyChunks)
        return ChunkReading::refused;
    char comm[22] = {};
    constexpr qsizetype plainCommon = 18;
    if (result != ChunkWalk::Result::whole || !common || !sound || common->size < plainCommon
        || !file.read(common->dataOffset, comm, std::min<qsizetype>(common->size, sizeof comm)))
        return ChunkReading::toTagLib;
    // AIFC names its encoding after the plain fields; only uncompressed samples are counted here.
    if (common->size >= sizeof comm && QByteArrayView(comm + plainCommon, 4) != "NONE"
        && QByteArrayView(comm + plainCommon, 4) != "sowt")
        return ChunkReading::toTagLib;
    values.channels = qint16(walk.word16(comm));
    values.exactFrames = walk.word32(comm + 2);
    values.bitsPerSample = qint16(walk.word16(comm + 6));
    const double rate = extended80(comm + 8);
    values.sampleRate = rate > 0 && rate < std::numeric_limits<int>::max() ? int(std::lround(rate)) : 0;
    // The header's count is believed only as far as the sound data holds that many frames: a short
    // header may claim years of audio (the offset and block size lead the data).
    if (values.channels > 0 && values.bitsPerSample > 0)
        values.exactFrames = std::min<qint64>(
            values.exactFrames, qint64(sound->size - 8) / (values.channels * ((values.bitsPerSample + 7) / 8)));
    return plausible(values) ? ChunkReading::read : ChunkReading::toTagLib;
}

// TagLib reads an MP4's atoms recursively, one stack frame for each level of nesting the file
// claims: a file of a few hundred kilobytes nested deep enough ends the whole engine, whatever its
// own walks bound. The atom tree is walked here first as TagLib walks it (the same containers, the
// same child offsets, iteratively) and a file nested or filled beyond any real M4A never reaches it.
bool mp4AtomsWithinBounds(const OpenFile& file)
{
    constexpr int maxDepth = 24; // moov/trak/mdia/minf/stbl/stsd is the deepest path an M4A needs
    constexpr int maxAtoms = 20000;
    static constexpr std::array containers
        = {"moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"};
    const qint64 size = file.size();
    std::vector<qint64> ends; // where the children of each open container end
    qint64 position = 0;
    int atoms = 0;
    for (;;) {
        while (!ends.empty() && position >= ends.back())
            ends.pop_back();
        if (ends.empty() && position + 8 > size)
            return true;
        if (++atoms > maxAtoms)
            return false;
        char header[16];
        // Where TagLib finds no whole atom it stops reading the file: so does this walk.
        if (!file.read(position, header, 8))
            return true;
        qint64 length = qFromBigEndian<quint32>(header);
        qint64 headerSize = 8;
        if (length == 0) {
            length = size - position;
        } else if (length == 1) {
            if (!file.read(position + 8, header + 8, 8))
                return true;
            const quint64 wide = qFromBigEndian<quint64>(header + 8);
            if (wide > quint64(std::numeric_limits<qint64>::max() / 2))
                return true;
            length = qint64(wide);
            headerSize = 16;
        }
        if (length < 8)
            return true;
        const QByteArrayView name(header + 4, 4);
        const bool container
            = std::any_of(containers.begin(), containers.end(), [&](const char* each) { return name == each; });
        if (!container) {
            position += length;
            continue;
        }
        if (int(ends.size()) >= maxDepth)
            return false;
        ends.push_back(position + length);
        position += headerSize + (name == "meta" ? 4 : name == "stsd" ? 8 : 0);
    }
}

// The most a header may claim, beyond which it is no audio anyone records: rates past 768 kHz
// (a header claiming tens of MHz makes any reader of its samples allocate gigabytes per second of
// audio), and more channels than libsndfile opens.
constexpr int maxSampleRate = 768000;
constexpr int maxChannels = 1024;
// A compressed file cannot last longer than its bytes at the lowest rate any of these codecs
// reaches (FLAC of digital silence, a few hundred bytes a second): a short header claiming years
// would have every reader of the stem sweep through them.
constexpr double minBytesPerSecond = 64;

} // namespace

bool isAudioFileName(const QString& fileName)
{
    const QString name = fileName.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && media::isAudioExtension(QStringView(name).sliced(dot + 1));
}

namespace {

// The header read by TagLib from `fd`, which its stream takes over (`handedOver`) once it opens:
// empty, or the problem that kept it from being read.
QString readThroughTagLib(int fd, Container container, HeaderValues& values, bool& handedOver)
{
    values = {};
    try {
        // Read-only on purpose: TagLib opens for writing whenever it may, and a file closed
        // after opening for writing signals a change to whoever watches the folder.
        TagLib::FileStream stream(fd, true);
        handedOver = stream.isOpen();
        if (!handedOver) {
            return cannotOpen;
        }
        if (!readHeader(stream, container, values)) {
            return damaged;
        }
    } catch (...) {
        // A header claiming an absurd block size can make TagLib ask for more memory than there is.
        return damaged;
    }
    return {};
}

// Whether a header's values are a file's of `fileSize` bytes: what TagLib read (not `pcm`, the
// chunk walk's, already bounded by the sound data) is believed only as far as the bytes carry it.
bool believable(const HeaderValues& values, Container container, bool pcm, qint64 fileSize)
{
    // A WAV or AIFF TagLib read holds no more frames than its bytes can carry at two bits a sample
    // (the leanest ADPCM); a header that claims more is no file's (found by the audio fuzz target).
    const qint64 reportedFrames = values.exactFrames > 0
        ? values.exactFrames
        : std::llround(values.milliseconds / 1000.0 * std::max(values.sampleRate, 0));
    const bool framesBeyondBytes = (container == Container::wav || container == Container::aiff) && !pcm
        && reportedFrames > 0 && values.channels > 0 && reportedFrames / 4 * values.channels > fileSize;
    const double claimedSeconds = values.exactFrames > 0 && values.sampleRate > 0
        ? double(values.exactFrames) / values.sampleRate
        : values.milliseconds / 1000.0;
    return !(values.sampleRate <= 0 || values.sampleRate > maxSampleRate || values.channels <= 0
        || values.channels > maxChannels || (values.exactFrames <= 0 && values.milliseconds <= 0)
        || (!pcm && claimedSeconds > double(fileSize) / minBytesPerSecond + 1) || framesBeyondBytes);
}

// The stem as its header describes it.
void takeValues(const HeaderValues& values, AudioFileInfo& info)
{
    info.readable = true;
    info.sampleRate = values.sampleRate;
    info.channels = values.channels;
    info.bitsPerSample = values.bitsPerSample;
    info.floatingPoint = values.floatingPoint;
    if (values.exactFrames > 0) {
        info.frames = values.exactFrames;
        info.durationSeconds = double(values.exactFrames) / values.sampleRate;
    } else {
        info.durationSeconds = values.milliseconds / 1000.0;
        info.frames = std::llround(info.durationSeconds * values.sampleRate);
    }
}

} // namespace

AudioFileInfo inspectAudioFile(const QString& path)
{
    AudioFileInfo info;
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // Non-blocking, so that a named pipe bearing a stem's name opens at once instead of waiting for
    // a writer; it is then turned away below like anything else that is not a regular file.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || ::stat(name.constData(), &status) != 0) {
            info.problem = notFound;
            return info;
        }
        info.fileSize = status.st_size;
        info.lastModifiedUnix = status.st_mtim.tv_sec;
        info.problem = cannotOpen;
        return info;
    }
    // TagLib's stream takes the descriptor over and closes it; until then it is this function's.
    bool handedOver = false;
    const auto closeFile = qScopeGuard([&] {
        if (!handedOver)
            ::close(fd);
    });
    if (::fstat(fd, &status) != 0) {
        info.problem = cannotOpen;
        return info;
    }
    info.fileSize = status.st_size;
    info.lastModifiedUnix = status.st_mtim.tv_sec;
    // Only regular files are read: a device that bears a stem's name could hold the job's thread
    // until something writes to it, or never end.
    if (!S_ISREG(status.st_mode)) {
        info.problem = cannotOpen;
        return info;
    }
    if (info.fileSize == 0) {
        info.problem = emptyFile;
        return info;
    }

    const OpenFile file(fd, info.fileSize);
    const Container container = sniffContainer(file, path);
    info.format = formatName(container);
    if (container == Container::unknown) {
        info.problem = notAudio;
        return info;
    }

    HeaderValues values;
    const ChunkReading chunks = container == Container::wav ? readWavChunks(file, values)
        : container == Container::aiff                      ? readAiffChunks(file, values)
        : container == Container::mp3 && readMp3Frames(fd, values) ? ChunkReading::read
                                                                   : ChunkReading::toTagLib;
    if (chunks == ChunkReading::refused || (container == Container::mp4 && !mp4AtomsWithinBounds(file))) {
        info.problem = damaged;
        return info;
    }
    if (chunks == ChunkReading::toTagLib) {
        if (QString problem = readThroughTagLib(fd, container, values, handedOver); !problem.isEmpty()) {
            info.problem = std::move(problem);
            return info;
        }
    }
    if (!believable(values, container, chunks == ChunkReading::read, info.fileSize)) {
        info.problem = damaged;
        return info;
    }
    takeValues(values, info);
    info.aiffC = container == Container::aiff && startsWith(file.head(), 8, "AIFC");
    return info;
}

} // namespace cvl::helper
