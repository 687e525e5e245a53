// A stem's bytes as the engine inspects them: under each name an audio file comes by, the inspector
// never throws, and what it calls readable has a rate, channels and a length the file's size can
// carry, within the bounds it promises.

#include "helper/audio/AudioInspector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace cvl::helper;

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s:%d\n", __FILE__, line);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    static const std::array names = { "stem.wav", "stem.aif", "stem.flac", "stem.mp3", "stem.m4a", "stem.ogg" };
    // The first byte picks the name: only an MP3 with junk before its first frame is told by it.
    const char* name = size > 0 ? names[data[0] % names.size()] : names[0];
    const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (size > 1) {
            file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
        }
    }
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
