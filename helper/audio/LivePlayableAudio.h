// What Live plays of a stem, and the form a stem Live cannot play is carried into a project in.
//
// Live reads WAV, AIFF and AIFF-C, FLAC, Ogg Vorbis and MP3 everywhere, and M4A only where it runs on
// macOS; mono or stereo files of 8, 16 or 24-bit integer or 32-bit float samples (32-bit integer
// from Live 12.1) at up to 192 kHz; an AIFF-C file only under the extension .aif or .aiff. The
// inspector takes more than that (Opus, up to 1,024 channels and 768 kHz), and a stem Live cannot
// play would only make a silent, red clip in the set: such a stem is decoded to a WAV Live plays, or
// an AIFF-C file renamed, as it is carried.
#pragma once

#include "helper/audio/AudioInspector.h"

#include <QString>

#include <optional>

namespace cvl::helper {

// A Live release as its set's Creator names it ("Ableton Live 12.2.6" is 12.2).
struct LiveRelease {
    int major = 12;
    int minor = 0;
    bool operator==(const LiveRelease&) const = default;
};

// "Ableton Live 11.3.21" -> 11.3; nullopt when the text names no Live release.
std::optional<LiveRelease> liveReleaseOfCreator(const QString& creator);

// What a Live release reads, where it differs between releases.
struct LiveAudioSupport {
    LiveRelease from; // the first release it holds for
    bool integer32 = false; // 32-bit integer samples
};

// The entry in force for `release`.
const LiveAudioSupport& liveAudioSupport(LiveRelease release);

// The most Live plays, whatever its release.
inline constexpr int liveMaxSampleRate = 192000;
inline constexpr int liveMaxChannels = 2;

struct LiveCarry {
    enum class Kind {
        asIs, // Live plays it as it is
        renamed, // Live plays it under another extension (`fileName`)
        decoded, // decoded to a WAV Live plays (LiveAudioDecoding.h)
        macOnly, // carried as it is: Live plays it only where it runs on macOS
    };
    Kind kind = Kind::asIs;
    QString fileName; // the name it is carried under, extension included
    // Why, one plain English clause ("Live does not read Opus"); empty for asIs.
    QString reason;
};

// How a readable stem named `fileName` reaches a set for `release`.
LiveCarry liveCarry(const AudioFileInfo& info, const QString& fileName, LiveRelease release);

} // namespace cvl::helper
