// A stem's bytes as the engine inspects them: under each name an audio file comes by, the inspector
// never throws, and what it calls readable has a rate, channels and a length the file's size can
// carry, within the bounds it promises.

#include "FuzzSupport.h"
#include "helper/audio/AudioInspector.h"

#include <QFile>

#include <cstdint>

using namespace cvl::helper;
using cvl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the name: only an MP3 with junk before its first frame is told by it.
    const QString path = cvl::fuzz::inputAsNamedFile(
        data, size, { "stem.wav", "stem.aif", "stem.flac", "stem.mp3", "stem.m4a", "stem.ogg" });
    const AudioFileInfo info = inspectAudioFile(path);
    check(info.readable == info.problem.isEmpty());
    if (info.readable) {
        check(info.sampleRate > 0 && info.sampleRate <= 768000);
        check(info.channels > 0 && info.channels <= 1024);
        check(info.frames >= 0 && info.durationSeconds >= 0);
        // A WAV or AIFF holds no more frames than its bytes carry at two bits a sample; anything
        // else lasts no longer than its bytes can carry.
        if (info.format == QLatin1String("wav") || info.format == QLatin1String("aiff")) {
            check(info.frames / 4 * info.channels <= info.fileSize);
        } else {
            check(info.durationSeconds <= double(info.fileSize) / 64 + 2);
        }
    }
    QFile::remove(path);
    return 0;
}
