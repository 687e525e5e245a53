// A stem the engine decodes into a WAV Live plays: whatever its bytes, a file the inspector reads is
// decoded without a crash, into exactly the WAV that was planned for it (its size known before a
// byte was decoded), however early its audio ends.

#include "FuzzSupport.h"
#include "helper/audio/AudioInspector.h"
#include "helper/audio/LiveAudioDecoding.h"

#include <QFile>

#include <cstdint>

using namespace cvl::helper;
using cvl::fuzz::check;

namespace {

// Larger WAVs are planned but not written: the run would spend its time on zeros.
constexpr qint64 largestDecoded = qint64(64) << 20;

} // namespace

// libvorbis leaks its stream's setup when an Ogg Vorbis header breaks off mid-parse (5,784 bytes,
// from vorbis_info_init, with libsndfile 1.2.0 as with libvorbisfile alone). The decoder runs in a
// process of its own for each plan and each decoding, which ends with the request: the memory is
// given back then, and the engine never holds it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = cvl::fuzz::inputAsNamedFile(
        data, size, { "stem.wav", "stem.aif", "stem.flac", "stem.mp3", "stem.ogg", "stem.opus" });
    const AudioFileInfo info = inspectAudioFile(path);
    QString problem;
    const std::optional<DecodedWav> wav = info.readable ? planDecodedWavHere(path, info.durationSeconds, problem) : std::nullopt;
    if (wav) {
        check(wav->channels >= 1 && wav->channels <= 2 && wav->sampleRate >= 1 && wav->sampleRate <= 192000);
        check(wav->frames >= 0 && decodedWavBytes(*wav) <= 0xffffffffLL);
    }
    if (wav && decodedWavBytes(*wav) <= largestDecoded) {
        qint64 written = 0;
        const DecodeResult result = decodeToWavHere(
            path, *wav,
            [&](const char*, qsizetype length) {
                written += length;
                return 0;
            },
            {});
        check(result.writeError == 0 && !result.stopped);
        check(written == decodedWavBytes(*wav));
    }
    QFile::remove(path);
    return 0;
}
