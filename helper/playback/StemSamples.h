#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace cvl::helper {

// A stem's samples, read a block at a time (libsndfile): memory does not grow with the file.
class StemSamples {
public:
    // None when libsndfile cannot decode the file (an M4A, a damaged file).
    static std::unique_ptr<StemSamples> open(const QString& path);
    ~StemSamples();
    StemSamples(const StemSamples&) = delete;
    StemSamples& operator=(const StemSamples&) = delete;

    [[nodiscard]] int sampleRate() const { return m_rate; }
    [[nodiscard]] int channels() const { return m_channels; }
    [[nodiscard]] qint64 frames() const { return m_frames; }

    bool seek(qint64 frame);
    // Adds up to `frames` frames to `stereo` (interleaved left, right) at `gain`: a mono stem to both
    // sides, a stem of more than two channels by its first two. Gives the frames read (fewer at the
    // end) and keeps the loudest sample read before the gain in peak().
    qint64 addToStereo(float* stereo, qint64 frames, float gain);
    [[nodiscard]] float peak() const { return m_peak; }

private:
    StemSamples() = default;
    void* m_file = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
    float m_peak = 0;
    std::vector<float> m_block;
};

} // namespace cvl::helper
