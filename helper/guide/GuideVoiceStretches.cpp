#include "helper/guide/GuideVoiceStretches.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace cvl::helper {

namespace {

constexpr size_t frameSamples = 160;
// The guide's level around a frame is the loudness a fifth of the frames within 1.5 s of it stay
// under: the floor between a band's hits, or between a voice's words, which a cue's second or two of
// voice does not lift. Taken once every 100 ms.
constexpr int aroundFrames = 150;
constexpr int floorStepFrames = 10;
constexpr double floorShare = 0.2;
// A frame of voice is this much louder than the level around it: a voice 18 dB over a band's bed
// stands there, the bed's own swells do not.
constexpr double voiceAboveDecibels = 10;
// A voice's words and the stops within them (a "t", the gap in "Verse one") are one stretch; a drum
// hit or a click is louder for less than this many frames, a cue word for more.
constexpr int joinedGapFrames = 15;
constexpr int onsetRunFrames = 3;
constexpr int softOnsetFrames = 10;
constexpr double onsetAboveDecibels = 5;
constexpr int shortestVoiceFrames = 15;
// A word's first sound can be a hiss ("f", "v", a "k"'s breath) no louder than a band's bass or pad
// and lost in the guide's level, though it stands over the guide's high frequencies, where a bass or
// a pad has little: a voice's onset reaches back from its start over the frames whose high
// frequencies stand this much above the level around them there, across a stop of a frame or two
// (the closure before a burst), never further than a tenth of a second. Told from its vowel, such a
// cue was heard 35 to 90 ms late on the tuning voices (37 of 201 cues more than 30 ms from their
// voice's start; 17 now).
constexpr double hissAboveDecibels = 5;
// A click or a drum hit just before a word stands over the high frequencies too, but starts and dies
// away at once: it is this much louder than the frame before it or the one before that, and this
// much louder than the frame after it, where a hiss holds or grows into its vowel. The reach stops
// there: cues said just after a click were heard from it, 45 to 50 ms early on the tuning voices.
constexpr double hitRiseDecibels = 10;
constexpr double hitFallDecibels = 6;
constexpr int hissStopFrames = 2;
constexpr int hissReachFrames = 10;
// A first-order pre-emphasis: what it leaves of a frame is its high frequencies.
constexpr double emphasis = 0.97;
// The guide is quieter again before and after a stretch of voice, as around a cue (GuideRecognizer):
// the 300 ms from 50 ms beyond each end at least 3 dB under it. A stretch at the guide's first instant
// has no quiet before it to hear.
constexpr int pauseSkipFrames = 5;
constexpr int pauseFrames = 30;
constexpr double quieterByDecibels = 3;

// The mean power of frames [from, to) in dB (of the 16-bit scale, plus one so that silence is 0).
double meanLevel(const std::vector<double>& power, int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(power.size()));
    double sum = 0;
    for (int f = from; f < to; ++f) {
        sum += power[static_cast<size_t>(f)];
    }
    return to > from ? 10 * std::log10(sum / (to - from) + 1) : 0.0;
}

// The level around each step of `floorStepFrames` frames (the first step's frames, the second's...).
std::vector<double> levelAround(const std::vector<double>& level)
{
    const int frames = static_cast<int>(level.size());
    std::vector<double> floorAt(static_cast<size_t>((frames + floorStepFrames - 1) / floorStepFrames));
    std::vector<double> around;
    for (size_t step = 0; step < floorAt.size(); ++step) {
        const int centre = static_cast<int>(step) * floorStepFrames + floorStepFrames / 2;
        const auto from = level.begin() + std::max(0, centre - aroundFrames);
        const auto to = level.begin() + std::min(frames, centre + aroundFrames);
        around.assign(from, to);
        const auto nth = around.begin() + static_cast<std::ptrdiff_t>(floorShare * static_cast<double>(around.size()));
        std::nth_element(around.begin(), nth, around.end());
        floorAt[step] = *nth;
    }
    return floorAt;
}

} // namespace

std::vector<VoiceStretch> voiceStretches(std::span<const int16_t> samples)
{
    const int frames = static_cast<int>(samples.size() / frameSamples);
    std::vector<double> power(static_cast<size_t>(frames));
    std::vector<double> level(static_cast<size_t>(frames));
    std::vector<double> highLevel(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        double sum = 0;
        for (size_t i = static_cast<size_t>(f) * frameSamples; i < static_cast<size_t>(f + 1) * frameSamples; ++i) {
            sum += static_cast<double>(samples[i]) * samples[i];
        }
        power[static_cast<size_t>(f)] = sum / frameSamples;
        level[static_cast<size_t>(f)] = 10 * std::log10(power[static_cast<size_t>(f)] + 1);
        double high = 0;
        for (size_t i = static_cast<size_t>(f) * frameSamples; i < static_cast<size_t>(f + 1) * frameSamples; ++i) {
            const double d = samples[i] - (i > 0 ? emphasis * samples[i - 1] : 0.0);
            high += d * d;
        }
        highLevel[static_cast<size_t>(f)] = 10 * std::log10(high / frameSamples + 1);
    }
    const std::vector<double> floorAt = levelAround(level);
    const std::vector<double> highFloorAt = levelAround(highLevel);
    const auto loud = [&](int f) {
        return level[static_cast<size_t>(f)] >= floorAt[static_cast<size_t>(f / floorStepFrames)] + voiceAboveDecibels;
    };
    // A voice starts where it stays loud a few frames on end (a click before it does not), from where it
    // first stands clear of the level around it (a word's soft onset, under the mark of its loudness).
    const auto loudRun = [&](int from) {
        int on = 0;
        while (on < onsetRunFrames && from + on < frames && loud(from + on)) {
            ++on;
        }
        return on == onsetRunFrames;
    };
    const auto onsetOf = [&](int start) {
        for (int back = 0; back < softOnsetFrames && start > 0
             && level[static_cast<size_t>(start - 1)]
                 >= floorAt[static_cast<size_t>((start - 1) / floorStepFrames)] + onsetAboveDecibels;
             ++back) {
            --start;
        }
        return start;
    };
    const auto rise = [&](int f) { return f > 0 ? level[static_cast<size_t>(f)] - level[static_cast<size_t>(f - 1)] : 0.0; };
    const auto hitAt = [&](int f) {
        return level[static_cast<size_t>(f)] - level[static_cast<size_t>(f + 1)] >= hitFallDecibels
            && std::max(rise(f), rise(f - 1)) >= hitRiseDecibels;
    };
    const auto hissOnsetOf = [&](int start) {
        int onset = start;
        int stop = 0;
        for (int g = start - 1; g >= 0 && g >= start - hissReachFrames; --g) {
            if (highLevel[static_cast<size_t>(g)]
                >= highFloorAt[static_cast<size_t>(g / floorStepFrames)] + hissAboveDecibels) {
                if (hitAt(g)) {
                    break;
                }
                onset = g;
                stop = 0;
            } else if (++stop > hissStopFrames) {
                break;
            }
        }
        return onset;
    };
    std::vector<VoiceStretch> out;
    int f = 0;
    while (f < frames) {
        if (!loudRun(f)) {
            ++f;
            continue;
        }
        VoiceStretch stretch { f, f };
        int loudFrames = 0;
        for (int gap = 0; f < frames && gap <= joinedGapFrames; ++f) {
            if (loud(f)) {
                stretch.endFrame = f;
                ++loudFrames;
                gap = 0;
            } else {
                ++gap;
            }
        }
        f = stretch.endFrame + 1;
        // A click or a hit loud for as long as a voice's first frames, with the voice soon after it,
        // is no part of the voice: the voice starts at its next loud frame.
        const int afterRun = stretch.startFrame + onsetRunFrames;
        if (afterRun < stretch.endFrame && !loud(afterRun) && rise(stretch.startFrame) >= hitRiseDecibels
            && level[static_cast<size_t>(afterRun - 1)] - level[static_cast<size_t>(afterRun)] >= hitFallDecibels) {
            stretch.startFrame = afterRun;
            while (!loud(stretch.startFrame)) {
                ++stretch.startFrame;
            }
        }
        stretch.startFrame = onsetOf(stretch.startFrame);
        const double voice = meanLevel(power, stretch.startFrame, stretch.endFrame + 1);
        const bool quietBefore = stretch.startFrame >= pauseSkipFrames + pauseFrames
            && voice
                    - meanLevel(
                        power, stretch.startFrame - pauseSkipFrames - pauseFrames, stretch.startFrame - pauseSkipFrames)
                >= quieterByDecibels;
        const bool quietAfter = voice
                - meanLevel(
                    power, stretch.endFrame + 1 + pauseSkipFrames, stretch.endFrame + 1 + pauseSkipFrames + pauseFrames)
            >= quieterByDecibels;
        if (loudFrames >= shortestVoiceFrames && quietBefore && quietAfter) {
            stretch.onsetFrame = hissOnsetOf(stretch.startFrame);
            out.push_back(stretch);
        }
    }
    return out;
}

} // namespace cvl::helper
