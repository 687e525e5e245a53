// Audio files of every format libsndfile writes (Opus, Vorbis, MP3, FLAC, AIFF-C...), made in the
// test's own folder: a tone, so a decoder has something to decode.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace cvl::test {

// A 440 Hz tone of `seconds` in libsndfile's `format` at `path` (folders made as needed); its
// absolute path, empty when it could not be made.
inline QString writeTone(const QString& path, int format, int rate, int channels, double seconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr) {
        return {};
    }
    const auto frames = static_cast<sf_count_t>(std::llround(seconds * rate));
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (sf_count_t frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<float>(0.25 * std::sin(2 * M_PI * 440 * static_cast<double>(frame) / rate));
        for (int channel = 0; channel < channels; ++channel) {
            samples[static_cast<size_t>(frame * channels + channel)] = value;
        }
    }
    const bool whole = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return whole ? QFileInfo(path).absoluteFilePath() : QString();
}

} // namespace cvl::test
