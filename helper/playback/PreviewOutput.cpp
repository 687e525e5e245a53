/*
 * Plays a song's stems, mixed to stereo, through one PulseAudio stream. start() launches a thread
 * that opens the stems, sums them block by block and writes each block to the server, while the
 * caller steers it through two atomics: a stop flag and a pending fade length. halt() is where
 * that thread is joined, so a restart and the destructor both go through it first. The stream
 * itself stays open from one start to the next.
 */
#include "helper/playback/PreviewOutput.h"

#include "helper/playback/StemSamples.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace cvl::helper {

namespace {

pa_simple* openStream(int sampleRate)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(sampleRate);
    spec.channels = 2;
    // A short buffer, so that pause and stop are heard at once rather than two seconds later.
    pa_buffer_attr buffer {};
    buffer.maxlength = static_cast<uint32_t>(-1);
    // 100 ms of sound: at 48000 Hz that is 4800 frames of 8 bytes, 38400 bytes. The fields set to
    // -1 leave the choice to the server.
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * 1000, &spec));
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    return pa_simple_new(
        nullptr, "Corvalune", PA_STREAM_PLAYBACK, nullptr, "Playback preview", &spec, nullptr, &buffer, &error);
}

class PulsePreviewOutput final : public PreviewOutput {
public:
    PulsePreviewOutput(pa_simple* stream, PreviewProgram program)
        : m_stream(stream)
        , m_program(std::move(program))
    {
    }

    ~PulsePreviewOutput() override
    {
        // The thread writes to the stream and reads the members, so it must be over before either
        // goes away.
        halt();
        pa_simple_free(m_stream);
    }

    QString driverName() const override { return QString::fromUtf8(pulseDriverName); }

    void start(qint64 positionMs) override
    {
        halt();
        // Only after halt() has joined the old thread: it leaves the flag true, and play() would
        // otherwise end before its first block.
        m_stop = false;
        m_fadeFrames = -1;
        m_thread = std::thread([this, positionMs] { play(positionMs); });
    }

    void fadeOut(qint64 durationMs) override
    {
        // 500 ms at 48000 Hz is 24000 frames. At least 1, since play() takes only a value above 0
        // for a request.
        m_fadeFrames = std::max<qint64>(1, durationMs * m_program.sampleRate / 1000);
    }

    void halt() override
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
            // Flushed after the join, so that no late block can land in the emptied buffer.
            int error = 0;
            pa_simple_flush(m_stream, &error);
        }
    }

private:
    void play(qint64 positionMs)
    {
        std::vector<std::unique_ptr<StemSamples>> stems;
        const qint64 startFrame = positionMs * m_program.sampleRate / 1000;
        for (const QString& path : m_program.stemPaths) {
            std::unique_ptr<StemSamples> samples = StemSamples::open(path);
            // Frames are summed one to one without resampling, so a stem at another rate would
            // play at the wrong speed.
            if (samples && samples->sampleRate() == m_program.sampleRate && samples->seek(startFrame)) {
                stems.push_back(std::move(samples));
            }
        }
        // Decibels to a factor: 0 dB gives 1.0, -20 dB gives 0.1.
        const float gain = static_cast<float>(std::pow(10.0, m_program.gainDb / 20.0));
        constexpr qint64 blockFrames = 1024;
        std::vector<float> block(blockFrames * 2);
        qint64 fadeTotal = -1;
        qint64 fadeLeft = -1;
        while (!m_stop) {
            // Stems add to what the block holds, so the last round must be cleared first.
            std::fill(block.begin(), block.end(), 0.0F);
            qint64 frames = 0;
            for (const auto& stem : stems) {
                // The longest stem decides the length; one that ended earlier adds nothing, and 0
                // means all have ended.
                frames = std::max(frames, stem->addToStereo(block.data(), blockFrames, gain));
            }
            // Taken and reset in one step, so a request starts its fade once and not again at each
            // block.
            if (const qint64 fade = m_fadeFrames.exchange(-1); fade > 0) {
                fadeTotal = fade;
                fadeLeft = fade;
            }
            if (fadeLeft >= 0) {
                for (qint64 frame = 0; frame < frames; ++frame) {
                    const float level
                        = fadeLeft > 0 ? static_cast<float>(fadeLeft) / static_cast<float>(fadeTotal) : 0.0F;
                    block[2 * frame] *= level;
                    block[2 * frame + 1] *= level;
                    fadeLeft = std::max<qint64>(0, fadeLeft - 1);
                }
            }
            if (frames == 0 || fadeLeft == 0) {
                break;
            }
            int error = 0;
            if (pa_simple_write(m_stream, block.data(), static_cast<size_t>(frames * 2) * sizeof(float), &error) < 0) {
                break;
            }
        }
        // A stop skips the drain, which would keep halt() waiting for sound it is about to drop.
        if (!m_stop) {
            int error = 0;
            pa_simple_drain(m_stream, &error);
        }
    }

    pa_simple* m_stream;
    PreviewProgram m_program;
    std::thread m_thread;
    std::atomic<bool> m_stop { true };
    std::atomic<qint64> m_fadeFrames { -1 };
};

} // namespace

std::unique_ptr<PreviewOutput> openPulsePreviewOutput(const PreviewProgram& program)
{
    if (program.sampleRate <= 0) {
        return nullptr;
    }
    pa_simple* stream = openStream(program.sampleRate);
    if (!stream) {
        return nullptr;
    }
    return std::make_unique<PulsePreviewOutput>(stream, program);
}

bool pulseAudioDeviceAvailable()
{
    pa_simple* stream = openStream(48000);
    if (!stream) {
        return false;
    }
    pa_simple_free(stream);
    return true;
}

} // namespace cvl::helper
