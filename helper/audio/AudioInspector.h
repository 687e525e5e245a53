#pragma once

#include <QString>
#include <QtGlobal>

namespace cvl::helper {

// What a stem's header says about it, read without decoding the audio: reading a file costs the
// same whether it lasts ten seconds or ten minutes.
struct AudioFileInfo {
    bool readable = false;
    // Why the file is not readable, one plain English sentence; empty when it is.
    QString problem;
    // From the file's content, not its name: "wav", "aiff", "flac", "mp3", "m4a", "ogg" (Vorbis) or
    // "opus" (Opus in Ogg). Empty when the content is not recognised.
    QString format;
    int sampleRate = 0;
    int channels = 0;
    // 0 for lossy formats (MP3, AAC, Vorbis, Opus).
    int bitsPerSample = 0;
    // IEEE floating-point samples (a WAV's format 3, an AIFF-C's fl32 or fl64); integers otherwise.
    bool floatingPoint = false;
    // An AIFF-C file (form type AIFC), which "aiff" names as well.
    bool aiffC = false;
    // Exact where the header counts them (WAV, AIFF, FLAC) and for MP3 (the frames a decoder plays,
    // counted by libmpg123), otherwise from the duration.
    qint64 frames = 0;
    // frames / sampleRate where the frames are exact; otherwise the header's duration (whole
    // milliseconds for M4A and Ogg).
    double durationSeconds = 0;
    // Filled whenever the file exists, readable or not.
    qint64 fileSize = 0;
    qint64 lastModifiedUnix = 0;
};

// By extension, case-insensitive, one of the media vocabulary's audio extensions (the formats this
// inspector reads). `fileName` may be a bare name or a path.
[[nodiscard]] bool isAudioFileName(const QString& fileName);

// Never throws and is safe to call from several threads at once. A missing, empty, truncated or
// damaged file, or one that is not audio whatever its name says, comes back not readable with its
// problem; memory use does not depend on the file's size.
[[nodiscard]] AudioFileInfo inspectAudioFile(const QString& path);

} // namespace cvl::helper
