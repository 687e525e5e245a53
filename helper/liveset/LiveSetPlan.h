// A LiveSetDocument checked and put in order before anything of it is written: tempo, meter and
// locators sorted with one change per beat, each track's clips by start, an unwarped clip no longer
// than its file. What a set cannot hold is refused here (LiveSetError unsupported).
#pragma once

#include "helper/liveset/LiveSetRelease.h"
#include "helper/liveset/LiveSetDocument.h"

#include <vector>

namespace cvl::helper {

struct PlacedClip {
    const LiveSetAudioClip* clip = nullptr;
    double lengthBeats = 0;
    double seconds = 0; // of the file, played from its start
};

struct PlacedTrack {
    const LiveSetAudioTrack* track = nullptr;
    std::vector<PlacedClip> clips;
};

struct PlacedMidiTrack {
    const LiveSetMidiTrack* track = nullptr;
    std::vector<const LiveSetMidiClip*> clips; // by start
};

struct PlacedMeter {
    double beat = 0;
    int numerator = 4;
    int denominator = 4;
    int encoded = 201;
};

struct LiveSetPlan {
    std::vector<PlacedTrack> tracks;
    std::vector<PlacedMidiTrack> midiTracks;
    std::vector<LiveSetTempoChange> tempos; // first at beat 0, no repeats
    std::vector<PlacedMeter> meters; // first at beat 0, no repeats
    std::vector<LiveSetLocator> locators; // by beat, one per beat

    const PlacedMeter& meterAt(double beat) const;
};

// `release` says what the set can hold (Live 10's sets of ours take no MIDI track).
LiveSetPlan planLiveSet(const LiveSetDocument& document, const LiveSetRelease& release);

// The seconds of a sample's file, from its frames, else its duration; 0 when unknown.
double liveSetFileSeconds(const LiveSetSample& sample);

} // namespace cvl::helper
