#pragma once

// A guide stem read for listening: its samples, mixed down to one channel and resampled to the
// 16 kHz the recogniser's acoustic model was trained at, as 16-bit PCM. Every file may be hostile:
// only its first `maxSeconds` are read, whatever its header claims, and a file libsndfile cannot
// read is an error for that guide alone.

#include <QString>

#include <cstddef>

#include <cstdint>
#include <vector>

namespace cvl::helper {

inline constexpr int guideSampleRate = 16000;

class GuideSampleFeed;

struct GuideAudio {
    std::vector<int16_t> samples; // mono, guideSampleRate
    size_t sampleCount = 0;       // how many were read
    double fileSeconds = 0;       // the whole file, as its header says
    bool truncated = false;       // more than `maxSeconds` in the file
    float peak = 0;               // the loudest sample read, 0..1
    QString error;                // why nothing was read
};

GuideAudio readGuideAudio(const QString& path, double maxSeconds);

// The same, each block of samples handed to `feed` as soon as it is read instead of kept in
// `samples`; the feed is finished when the reading ends, failed when it ends in an error.
GuideAudio readGuideAudio(const QString& path, double maxSeconds, GuideSampleFeed& feed);

} // namespace cvl::helper
