// What the engine puts into an Ableton Live set: audio tracks of arrangement clips, the tempo and time
// signature over the arrangement, and locators. The writer turns it into a set of one Live version.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace cvl::helper {

enum class LiveVersion { live10, live11, live12 };

// Live's warp algorithms, by the numbers Live keeps them under (its Live Object Model's warp_mode).
enum class LiveWarpMode { beats = 0, tones = 1, texture = 2, repitch = 3, complex = 4, complexPro = 6 };

struct LiveSetSample {
    QString absolutePath; // absolute path of the audio file
    QString relativePath; // path relative to the project folder ("../Stems/Song/Bass.wav" allowed)
    qint64 fileSize = 0;
    qint64 lastModifiedUnix = 0;
    qint64 frames = 0; // sample frames of the file, 0 when unknown
    int sampleRate = 0;
    int channels = 0;
    double durationSeconds = 0;
};

struct LiveSetAudioClip {
    QString name;
    double startBeat = 0; // arrangement position in beats (quarter notes)
    double lengthBeats = 0; // arrangement length in beats
    double tempo = 120; // the tempo in force over the clip: an unwarped clip plays lengthBeats * 60 / tempo seconds
    LiveSetSample sample;
    // A warped clip keeps the file at `tempo` (its warp markers pin it there, so it plays at its own
    // speed and length) and can be shifted in pitch; an unwarped one plays the file untouched.
    bool warped = false;
    LiveWarpMode warpMode = LiveWarpMode::beats;
    int pitchCoarse = 0; // semitones, -48..48
};

struct LiveSetAudioTrack {
    QString name;
    int colorIndex = 0; // Live's palette, 0..69
    std::vector<LiveSetAudioClip> clips;
};

// An empty MIDI clip on the arrangement: AbleSet reads each clip of its Sections track as a section,
// named as the clip and spanning it.
struct LiveSetMidiClip {
    QString name;
    double startBeat = 0;
    double lengthBeats = 0;
};

// A MIDI track with no devices, as Live makes a new one, holding arrangement clips only.
struct LiveSetMidiTrack {
    QString name;
    int colorIndex = 0;
    std::vector<LiveSetMidiClip> clips;
};

struct LiveSetTempoChange {
    double beat = 0;
    double bpm = 120;
    bool operator==(const LiveSetTempoChange&) const = default;
};

struct LiveSetMeterChange {
    double beat = 0;
    int numerator = 4;
    int denominator = 4;
    bool operator==(const LiveSetMeterChange&) const = default;
};

struct LiveSetLocator {
    double beat = 0;
    QString name;
    bool operator==(const LiveSetLocator&) const = default;
};

struct LiveSetDocument {
    LiveVersion version = LiveVersion::live12;
    std::vector<LiveSetAudioTrack> tracks; // in the order they appear in the set
    std::vector<LiveSetMidiTrack> midiTracks; // after the audio tracks; Live 11 and 12 sets only
    std::vector<LiveSetTempoChange> tempoChanges; // sorted, first one at beat 0 (the set's tempo)
    std::vector<LiveSetMeterChange> meterChanges; // sorted, first one at beat 0
    std::vector<LiveSetLocator> locators; // sorted by beat
};

QString liveVersionName(LiveVersion version); // "live_10", "live_11", "live_12"
std::optional<LiveVersion> liveVersionFromName(const QString& name);

// Live keeps a meter as one number: 99 * log2(denominator) + numerator - 1 (numerator 1..99,
// denominator 1, 2, 4, 8 or 16). nullopt for a meter Live cannot hold.
std::optional<int> encodeLiveTimeSignature(int numerator, int denominator);
std::optional<LiveSetMeterChange> decodeLiveTimeSignature(int value); // beat left at 0

} // namespace cvl::helper
