#pragma once

#include "helper/playback/StemFolder.h"

#include <QString>

#include <array>
#include <map>
#include <vector>

namespace cvl::helper {

// The stems mixed to stereo and measured at probe points (a window every so often) rather than
// end to end: a song's worth of stems is read in a fraction of its length, and a clip between two
// probes can go unseen, which the reply's wording says.
struct HeadroomSweep {
    int probeCount = 0;
    // The mix at 0 dB, 1.0 being full scale.
    double maxPeak = 0;
    std::array<double, 2> peakByChannel {};
    // Samples of the mix over full scale at the requested gain.
    qint64 clippedSampleCount = 0;
    qint64 worstPositionMs = 0;
    // Each probed stem's own loudest sample, by its name.
    std::map<QString, float> stemPeaks;
    // Stems the sweep could not decode (M4A, which libsndfile does not read).
    std::vector<QString> unprobed;
};

// Stems at another rate than `sampleRate` are left out: they would not play in time with the rest.
[[nodiscard]] HeadroomSweep sweepHeadroom(const std::vector<const StemFile*>& stems, int sampleRate, qint64 durationMs,
    qint64 windowMs, qint64 intervalMs, double gainDb);

} // namespace cvl::helper
