#pragma once

// Where a guide's voice speaks, found on its loudness alone, whatever the decoder made of it: under a
// band the decoder's own voice activity detection starts again at every drum hit and a cue said there
// is often decoded as silence, so nothing of the decoder's tells that a voice spoke. A stretch of voice
// stands well above the guide's level around it, for longer than a drum hit or a click lasts, and the
// guide is quieter again before and after it (a voice says its words and stops; the band goes on). A
// stretch starts where the voice does: a cue's time is told from there (GuideRecognizer.cpp).

#include <cstdint>
#include <span>
#include <vector>

namespace cvl::helper {

// In the decoder's 10 ms frames from the start of the guide, both ends included.
struct VoiceStretch {
    int startFrame = 0;
    int endFrame = 0;
    int onsetFrame = 0; // where its first sound starts, a hiss before its voice included: at or before startFrame
};

// Mono 16-bit PCM at guideSampleRate; in time order.
std::vector<VoiceStretch> voiceStretches(std::span<const int16_t> samples);

} // namespace cvl::helper
