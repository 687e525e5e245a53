#include "helper/audio/AudioInspector.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

// TagLib reads the audio properties of every format stems come in (WAV, AIFF, FLAC, MP3, MP4/M4A,
// Ogg Vorbis and Opus) from their headers alone: the WAV and AIFF frame counts from the chunk sizes,
// FLAC's from STREAMINFO, Ogg's duration from the last page, MP3's from the Xing/VBRI header or the
// first frame's bit rate. None of that grows with the length of the audio.
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <array>
#include <cmath>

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

bool startsWith(const QByteArray& bytes, qsizetype at, const char* magic)
{
    return bytes.mid(at, qsizetype(qstrlen(magic))) == magic;
}

// The container is told by the file's first bytes rather than by its name, so that a stem saved
// with the wrong extension still reads, and text or a video renamed to .wav is turned away before
// any reader looks at it. An MP3 may start with junk before its first frame; only the name vouches
// for it then, and TagLib's reader has to find a frame.
Container sniffContainer(QFile& file, const QString& path)
{
    const QByteArray head = file.read(512);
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
        if (file.seek(tagSize) && file.read(4) == "fLaC")
            return Container::flac;
        return Container::mp3;
    }
    // An MPEG audio frame sync; layer bits 00 would be AAC in ADTS, which is not MP3.
    if (head.size() >= 2 && quint8(head[0]) == 0xff && (quint8(head[1]) & 0xe0) == 0xe0 && (quint8(head[1]) & 0x06) != 0)
        return Container::mp3;
    if (QFileInfo(path).suffix().compare(u"mp3"_s, Qt::CaseInsensitive) == 0)
        return Container::mp3;
    return Container::unknown;
}

struct HeaderValues {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    qint64 exactFrames = 0; // 0 where the header does not count frames
    int milliseconds = 0;
};

void readCommon(const TagLib::AudioProperties& properties, HeaderValues& values)
{
    values.sampleRate = properties.sampleRate();
    values.channels = properties.channels();
    values.milliseconds = properties.lengthInMilliseconds();
}

// False when TagLib did not accept the file as its container says it should be.
bool readHeader(TagLib::IOStream& stream, Container container, HeaderValues& values)
{
    constexpr auto style = TagLib::AudioProperties::Average; // Accurate may scan the whole stream
    switch (container) {
    case Container::wav: {
        TagLib::RIFF::WAV::File file(&stream, true, style);
        const auto* properties = file.audioProperties();
        if (!file.isValid() || !properties)
            return false;
        readCommon(*properties, values);
        values.bitsPerSample = properties->bitsPerSample();
        values.exactFrames = properties->sampleFrames();
        return true;
    }
    case Container::aiff: {
        TagLib::RIFF::AIFF::File file(&stream, true, style);
        const auto* properties = file.audioProperties();
        if (!file.isValid() || !properties)
            return false;
        readCommon(*properties, values);
        values.bitsPerSample = properties->bitsPerSample();
        values.exactFrames = properties->sampleFrames();
        return true;
    }
    case Container::flac: {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
        const auto* properties = file.audioProperties();
        if (!file.isValid() || !properties)
            return false;
        readCommon(*properties, values);
        values.bitsPerSample = properties->bitsPerSample();
        // STREAMINFO may leave the count at 0 (unknown) when the encoder streamed its output.
        values.exactFrames = qint64(properties->sampleFrames());
        return true;
    }
    case Container::mp3: {
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
        const auto* properties = file.audioProperties();
        if (!file.isValid() || !properties)
            return false;
        readCommon(*properties, values);
        return true;
    }
    case Container::mp4: {
        TagLib::MP4::File file(&stream, true, style);
        const auto* properties = file.audioProperties();
        if (!file.isValid() || !properties)
            return false;
        readCommon(*properties, values);
        // The sample entry of AAC says 16 bits whatever the encoding; only ALAC's is a bit depth.
        if (properties->codec() == TagLib::MP4::Properties::ALAC)
            values.bitsPerSample = properties->bitsPerSample();
        return true;
    }
    case Container::vorbis: {
        TagLib::Ogg::Vorbis::File file(&stream, true, style);
        const auto* properties = file.audioProperties();
        if (!file.isValid() || !properties)
            return false;
        readCommon(*properties, values);
        return true;
    }
    case Container::opus: {
        TagLib::Ogg::Opus::File file(&stream, true, style);
        const auto* properties = file.audioProperties();
        if (!file.isValid() || !properties)
            return false;
        readCommon(*properties, values);
        return true;
    }
    case Container::unknown: break;
    }
    return false;
}

} // namespace

bool isAudioFileName(const QString& fileName)
{
    static const QStringList extensions = {u"wav"_s, u"wave"_s, u"aif"_s, u"aiff"_s, u"aifc"_s, u"flac"_s,
        u"mp3"_s, u"m4a"_s, u"ogg"_s, u"oga"_s, u"opus"_s};
    const QString name = fileName.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

AudioFileInfo inspectAudioFile(const QString& path)
{
    AudioFileInfo info;
    const QFileInfo entry(path);
    if (!entry.exists()) {
        info.problem = notFound;
        return info;
    }
    info.fileSize = entry.size();
    info.lastModifiedUnix = entry.lastModified().toSecsSinceEpoch();
    // Only regular files are opened: reading a named pipe or a device that bears a stem's name could
    // hold the job's thread until something writes to it, or never end.
    if (!entry.isFile()) {
        info.problem = cannotOpen;
        return info;
    }
    if (info.fileSize == 0) {
        info.problem = emptyFile;
        return info;
    }

    Container container = Container::unknown;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            info.problem = cannotOpen;
            return info;
        }
        container = sniffContainer(file, path);
    }
    info.format = formatName(container);
    if (container == Container::unknown) {
        info.problem = notAudio;
        return info;
    }

    HeaderValues values;
    try {
        // Read-only on purpose: given a bare name, TagLib opens for writing whenever it may, and a
        // file closed after opening for writing signals a change to whoever watches the folder.
        TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
        if (!stream.isOpen()) {
            info.problem = cannotOpen;
            return info;
        }
        if (!readHeader(stream, container, values)) {
            info.problem = damaged;
            return info;
        }
    } catch (...) {
        // A header claiming an absurd block size can make TagLib ask for more memory than there is.
        info.problem = damaged;
        return info;
    }

    if (values.sampleRate <= 0 || values.channels <= 0 || (values.exactFrames <= 0 && values.milliseconds <= 0)) {
        info.problem = damaged;
        return info;
    }
    info.readable = true;
    info.sampleRate = values.sampleRate;
    info.channels = values.channels;
    info.bitsPerSample = values.bitsPerSample;
    if (values.exactFrames > 0) {
        info.frames = values.exactFrames;
        info.durationSeconds = double(values.exactFrames) / values.sampleRate;
    } else {
        info.durationSeconds = values.milliseconds / 1000.0;
        info.frames = std::llround(info.durationSeconds * values.sampleRate);
    }
    return info;
}

} // namespace cvl::helper
