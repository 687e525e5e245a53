#include "helper/playback/HeadroomSweep.h"

#include "helper/playback/StemSamples.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace cvl::helper {

HeadroomSweep sweepHeadroom(const std::vector<const StemFile*>& stems, int sampleRate, qint64 durationMs,
    qint64 windowMs, qint64 intervalMs, double gainDb)
{
    HeadroomSweep sweep;
    // The window's mix is held whole: a rate beyond any audio's (a header's claim) would be gigabytes.
    constexpr int maxSampleRate = 768000;
    if (sampleRate <= 0 || sampleRate > maxSampleRate || durationMs <= 0) {
        return sweep;
    }
    // A request's figures are the user's: bounded so that one check cannot read the whole library.
    windowMs = std::clamp<qint64>(windowMs, 100, 10000);
    intervalMs = std::max<qint64>(intervalMs, std::max<qint64>(windowMs, 1000));

    struct Open {
        QString name;
        std::unique_ptr<StemSamples> samples;
    };
    std::vector<Open> open;
    for (const StemFile* stem : stems) {
        if (stem->info.sampleRate != sampleRate) {
            continue;
        }
        std::unique_ptr<StemSamples> samples = StemSamples::open(stem->path);
        if (!samples || samples->sampleRate() != sampleRate) {
            sweep.unprobed.push_back(stem->name);
            continue;
        }
        open.push_back({ stem->name, std::move(samples) });
    }
    if (open.empty()) {
        return sweep;
    }
    // Probed no further than the longest stem's samples reach, whatever length was asked for.
    qint64 longestFrames = 0;
    for (const Open& stem : open) {
        longestFrames = std::max(longestFrames, stem.samples->frames());
    }
    durationMs = std::min(durationMs, longestFrames * 1000 / sampleRate + 1);

    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    std::vector<float> mix;
    double loudestAtGain = 0;
    for (qint64 startMs = 0; startMs < durationMs; startMs += intervalMs) {
        const qint64 startFrame = startMs * sampleRate / 1000;
        const qint64 frames = std::min(windowMs, durationMs - startMs) * sampleRate / 1000;
        if (frames <= 0) {
            break;
        }
        mix.assign(static_cast<size_t>(frames * 2), 0.0F);
        for (Open& stem : open) {
            if (startFrame < stem.samples->frames() && stem.samples->seek(startFrame)) {
                stem.samples->addToStereo(mix.data(), frames, 1.0F);
            }
        }
        ++sweep.probeCount;
        for (qint64 i = 0; i < frames * 2; ++i) {
            const double level = std::fabs(mix[static_cast<size_t>(i)]);
            double& channelPeak = sweep.peakByChannel[static_cast<size_t>(i % 2)];
            channelPeak = std::max(channelPeak, level);
            if (level * gain >= 1.0) {
                ++sweep.clippedSampleCount;
            }
            if (level > loudestAtGain) {
                loudestAtGain = level;
                sweep.worstPositionMs = startMs + (i / 2) * 1000 / sampleRate;
            }
        }
    }
    sweep.maxPeak = std::max(sweep.peakByChannel[0], sweep.peakByChannel[1]);
    for (const Open& stem : open) {
        sweep.stemPeaks[stem.name] = stem.samples->peak();
    }
    return sweep;
}

} // namespace cvl::helper
