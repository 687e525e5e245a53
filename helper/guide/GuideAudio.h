#pragma once

// A guide stem read for listening: its samples, mixed down to one channel and resampled to the
// 16 kHz the recogniser's acoustic model was trained at, as 16-bit PCM. Every file may be hostile:
// only its first `maxSeconds` are read, whatever its header claims, and a file libsndfile cannot
// read is an error for that guide alone.

#include <QString>

#include <cstdint>
#include <vector>

namespace cvl::helper {

inline constexpr int guideSampleRate = 16000;

struct GuideAudio {
    std::vector<int16_t> samples; // mono, guideSampleRate
    double fileSeconds = 0;       // the whole file, as its header says
    bool truncated = false;       // more than `maxSeconds` in the file
    float peak = 0;               // the loudest sample read, 0..1
    QString error;                // why nothing was read
};

GuideAudio readGuideAudio(const QString& path, double maxSeconds);

} // namespace cvl::helper
