/*
 * Decodes a stem through libsndfile in bounded blocks and mixes it into a caller's stereo buffer.
 * open() hands out an object only once the file has opened with a usable rate and channel count,
 * so the other methods can rely on both. Each read goes on where the last read or seek() left the
 * file.
 */
#include "helper/playback/StemSamples.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace cvl::helper {

std::unique_ptr<StemSamples> StemSamples::open(const QString& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        return nullptr;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file);
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<StemSamples> samples(new StemSamples);
    samples->m_file = file;
    samples->m_rate = info.samplerate;
    samples->m_channels = info.channels;
    samples->m_frames = info.frames;
    return samples;
}

StemSamples::~StemSamples()
{
    if (m_file) {
        sf_close(static_cast<SNDFILE*>(m_file));
    }
}

bool StemSamples::seek(qint64 frame)
{
    // A start past the end is moved to the end, where the next read gives 0 frames.
    return sf_seek(static_cast<SNDFILE*>(m_file), std::clamp<qint64>(frame, 0, m_frames), SEEK_SET) >= 0;
}

qint64 StemSamples::addToStereo(float* stereo, qint64 frames, float gain)
{
    // A block at a time, whatever the window and the channel count the file claims: the samples held
    // stay the same few hundred kilobytes.
    constexpr qint64 blockSamples = 64 * 1024;
    // A stereo stem gets 32768 frames a block; at least one frame keeps the loop moving when there
    // are more channels than samples in a block.
    const qint64 blockFrames = std::max<qint64>(1, blockSamples / m_channels);
    m_block.resize(static_cast<size_t>(blockFrames * m_channels));
    qint64 done = 0;
    while (done < frames) {
        const sf_count_t read = sf_readf_float(
            static_cast<SNDFILE*>(m_file), m_block.data(), std::min<qint64>(blockFrames, frames - done));
        for (sf_count_t frame = 0; frame < read; ++frame) {
            const float* in = m_block.data() + frame * m_channels;
            const float left = in[0];
            const float right = m_channels > 1 ? in[1] : in[0];
            m_peak = std::max({ m_peak, std::fabs(left), std::fabs(right) });
            stereo[2 * (done + frame)] += left * gain;
            stereo[2 * (done + frame) + 1] += right * gain;
        }
        // Checked before `done` grows, so a read that gives nothing ends the loop instead of
        // repeating it.
        if (read <= 0) {
            break;
        }
        done += read;
    }
    return done;
}

} // namespace cvl::helper
