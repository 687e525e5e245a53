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
// The decoding runs in a process of its own (the engine started again with `decodeForLiveArgument`),
// so a file that crashes or hangs libsndfile costs that stem and never the engine.
#pragma once

#include "helper/audio/AudioInspector.h"
#include "helper/process/WorkerProcess.h"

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
// Its header: the bytes it starts with.
[[nodiscard]] QByteArray decodedWavHeader(const DecodedWav& wav);

// The WAV `source` (inspected as `info`) decodes to; nullopt, with `problem` set, when libsndfile
// cannot open it, says it lasts other than the inspector read, or the WAV would pass 4 GiB, or when
// the decoder's process fails.
[[nodiscard]] std::optional<DecodedWav> planDecodedWav(
    const QString& source, const AudioFileInfo& info, QString& problem);

struct DecodeResult {
    int writeError = 0; // the errno of a write that failed: nothing more was written
    bool stopped = false; // `keepGoing` said no
    // Why part of it is silence (the file could not be read to its end); empty when all was decoded.
    QString problem;
};

// Writes the WAV `wav` (from planDecodedWav) of `source` through `write`, which returns 0 or an
// errno value. `keepGoing` is asked with the bytes written so far after each block. A decoder's
// process that fails part way has the rest of the WAV written as silence and said as the problem.
DecodeResult decodeToWav(const QString& source, const DecodedWav& wav,
    const std::function<int(const char* bytes, qsizetype length)>& write,
    const std::function<bool(qint64 bytesWritten)>& keepGoing);

// The same two in this process: what the decoder's process runs.
[[nodiscard]] std::optional<DecodedWav> planDecodedWavHere(
    const QString& source, double durationSeconds, QString& problem);
DecodeResult decodeToWavHere(const QString& source, const DecodedWav& wav,
    const std::function<int(const char* bytes, qsizetype length)>& write,
    const std::function<bool(qint64 bytesWritten)>& keepGoing);

// argv[1] of the program started as the decoder:
//   `<program> --decode-for-live plan <seconds> <file>`: the planned WAV as one JSON object;
//   `<program> --decode-for-live decode <rate> <channels> <frames> <file>`: the WAV's bytes, then
//   the problem, if any, as text.
inline constexpr char decodeForLiveArgument[] = "--decode-for-live";

// The decoder the engine starts; the program sets it once at start-up. Without one, no stem is
// decoded (each is carried as it is, with its warning).
void setLiveAudioDecoder(const WorkerProgram& decoder);
[[nodiscard]] WorkerProgram liveAudioDecoder();

// The decoder's side; returns the exit status.
int runLiveAudioDecoder(int argc, char** argv);

} // namespace cvl::helper
