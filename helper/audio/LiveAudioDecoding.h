// A stem Live cannot play, decoded (libsndfile) into a WAV it plays: 32-bit float samples, which
// hold any integer sample of up to 24 bits exactly and a lossy decoder's peaks above full scale;
// more than two channels mixed down to two (the even-numbered channels to the left, the odd to the
// right, each side the mean of its channels); a rate above 192 kHz halved until it is no more
// (libsamplerate). The WAV's length, and so its size, is known before a byte is decoded: the set
// that refers to it is written from that, and the decoding writes exactly that many frames whatever
// the file turns out to hold.
//
// The file is hostile like every file the engine reads: it is read a block at a time (memory does
// not grow with it), only as far as its length the inspector accepted, and a file that ends early or
// fails to decode has the rest written as silence and says so: it costs that stem, never the build.
#pragma once

#include "helper/audio/AudioInspector.h"

#include <QString>

#include <functional>
#include <optional>

namespace cvl::helper {

struct DecodedWav {
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;
    bool operator==(const DecodedWav&) const = default;
};

// The WAV file's size, its header included.
[[nodiscard]] qint64 decodedWavBytes(const DecodedWav& wav);

// The WAV `source` (inspected as `info`) decodes to; nullopt, with `problem` set, when libsndfile
// cannot open it, says it lasts other than the inspector read, or the WAV would pass 4 GiB.
[[nodiscard]] std::optional<DecodedWav> planDecodedWav(
    const QString& source, const AudioFileInfo& info, QString& problem);

struct DecodeResult {
    int writeError = 0; // the errno of a write that failed: nothing more was written
    bool stopped = false; // `keepGoing` said no
    // Why part of it is silence (the file could not be read to its end); empty when all was decoded.
    QString problem;
};

// Writes the WAV `wav` (from planDecodedWav) of `source` through `write`, which returns 0 or an
// errno value. `keepGoing` is asked with the bytes written so far after each block.
DecodeResult decodeToWav(const QString& source, const DecodedWav& wav,
    const std::function<int(const char* bytes, qsizetype length)>& write,
    const std::function<bool(qint64 bytesWritten)>& keepGoing);

} // namespace cvl::helper
