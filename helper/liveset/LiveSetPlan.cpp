/*
 * Checks a document and arranges it into a LiveSetPlan that can be written front to back. Tempos,
 * meters and locators are sorted by beat and thinned out, then each track's clips are checked,
 * sorted by start and tested for overlap. The first thing that cannot be written throws, so a
 * caller gets a full plan or none. Placed tracks and clips point into the document, which must
 * therefore outlive the plan and stay unchanged.
 */
#include "helper/liveset/LiveSetPlan.h"

#include "helper/liveset/LiveSetError.h"

#include <algorithm>
#include <cmath>

namespace cvl::helper {

namespace {

[[noreturn]] void reject(const QString& message) { throw LiveSetError(LiveSetError::Kind::unsupported, message); }

void requireTime(double beat, const QString& what)
{
    // isfinite() is needed besides the comparison, because NaN is not less than 0 and would pass.
    if (!std::isfinite(beat) || beat < 0) {
        reject(QStringLiteral("%1 is not a position on the arrangement (%2).").arg(what).arg(beat));
    }
}

// Works on a copy, leaving the document's order alone. The sort is stable, so items on one beat
// keep their document order, which the callers rely on to tell which came later.
template <typename Item> std::vector<Item> byBeat(std::vector<Item> items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.beat < b.beat; });
    return items;
}

std::vector<LiveSetTempoChange> placeTempos(const std::vector<LiveSetTempoChange>& changes)
{
    std::vector<LiveSetTempoChange> placed;
    for (const LiveSetTempoChange& change : byBeat(changes)) {
        requireTime(change.beat, QStringLiteral("A tempo change"));
        if (!std::isfinite(change.bpm) || change.bpm <= 0) {
            reject(QStringLiteral("A tempo of %1 BPM cannot be written.").arg(change.bpm));
        }
        if (placed.empty()) {
            // The first change is moved to beat 0 whatever its own beat, since a set needs a tempo
            // from the start. Changes of 120 at beat 8, 120 at 16 and 90 at 24 become 120 at 0 and
            // 90 at 24; the one at 16 changes nothing and is dropped.
            placed.push_back({ 0, change.bpm }); // the set's tempo, from the start
        } else if (change.beat == placed.back().beat) {
            placed.back().bpm = change.bpm; // the later of two at one beat applies
        } else if (change.bpm != placed.back().bpm) {
            placed.push_back(change);
        }
    }
    if (placed.empty()) {
        // A document without tempo changes gets 120 BPM.
        placed.push_back({ 0, 120 });
    }
    return placed;
}

std::vector<PlacedMeter> placeMeters(const std::vector<LiveSetMeterChange>& changes)
{
    std::vector<PlacedMeter> placed;
    for (const LiveSetMeterChange& change : byBeat(changes)) {
        requireTime(change.beat, QStringLiteral("A time signature change"));
        // No value means the signature has no encoded form, and the document is refused rather
        // than written with another meter.
        const std::optional<int> encoded = encodeLiveTimeSignature(change.numerator, change.denominator);
        if (!encoded) {
            reject(QStringLiteral("Live cannot hold the time signature %1/%2.").arg(change.numerator).arg(change.denominator));
        }
        const PlacedMeter meter { change.beat, change.numerator, change.denominator, *encoded };
        if (placed.empty()) {
            placed.push_back(meter);
            // As with tempos, the first meter applies from the start of the set.
            placed.back().beat = 0;
        } else if (meter.beat == placed.back().beat) {
            // Replacing the whole entry keeps its beat, since both beats are equal here.
            placed.back() = meter;
        } else if (meter.encoded != placed.back().encoded) {
            placed.push_back(meter);
        }
    }
    if (placed.empty()) {
        // PlacedMeter's defaults: 4/4 at beat 0.
        placed.push_back({});
    }
    return placed;
}

std::vector<LiveSetLocator> placeLocators(const std::vector<LiveSetLocator>& locators)
{
    std::vector<LiveSetLocator> placed;
    for (const LiveSetLocator& locator : byBeat(locators)) {
        requireTime(locator.beat, QStringLiteral("The locator \"%1\"").arg(locator.name));
        // Live's files never show two locators at one time; one name for both keeps each findable.
        if (!placed.empty() && placed.back().beat == locator.beat) {
            // "Verse" and "Solo" on one beat become "Verse – Solo", in document order; a third
            // name is added the same way. Unlike tempos and meters, the first locator stays at its
            // own beat.
            placed.back().name += QStringLiteral(" – ") + locator.name;
        } else {
            placed.push_back(locator);
        }
    }
    return placed;
}

QString clipWhat(const QString& clip, const QString& track)
{
    return QStringLiteral("The clip \"%1\" of the track \"%2\"").arg(clip, track);
}

void requireLength(double startBeat, double lengthBeats, const QString& what)
{
    requireTime(startBeat, what);
    if (!std::isfinite(lengthBeats) || lengthBeats <= 0) {
        reject(QStringLiteral("%1 has no length.").arg(what));
    }
}

// A hair of overlap is rounding from the caller's beat arithmetic, not a second clip.
void requireNoOverlap(double end, double nextStart, const QString& before, const QString& after, const QString& track)
{
    // Both are in beats. A clip ending at 8.0000005 may be followed by one at 8, but one ending at
    // 8.01 may not.
    if (end > nextStart + 1e-6) {
        reject(QStringLiteral("The clips \"%1\" and \"%2\" of the track \"%3\" overlap.").arg(before, after, track));
    }
}

PlacedClip placeAudioClip(const LiveSetAudioClip& clip, const QString& trackName)
{
    const QString what = clipWhat(clip.name, trackName);
    requireLength(clip.startBeat, clip.lengthBeats, what);
    // Must be checked before the conversions below, which divide by the tempo.
    if (!std::isfinite(clip.tempo) || clip.tempo <= 0) {
        reject(QStringLiteral("%1 has no tempo.").arg(what));
    }
    if (clip.sample.absolutePath.isEmpty()) {
        reject(QStringLiteral("%1 has no audio file.").arg(what));
    }
    if (clip.pitchCoarse < -48 || clip.pitchCoarse > 48) {
        reject(QStringLiteral("%1 cannot be shifted by %2 semitones.").arg(what).arg(clip.pitchCoarse));
    }
    // An unwarped clip plays the file at its own speed: it cannot outlast the file.
    double seconds = clip.lengthBeats * 60 / clip.tempo;
    double lengthBeats = clip.lengthBeats;
    const double available = liveSetFileSeconds(clip.sample);
    // 16 beats at 120 BPM take 8 seconds; if the file has only 6, the clip is cut to 6 seconds and
    // 12 beats. An unknown file length comes back as 0 and leaves the clip as it was given.
    if (available > 0 && seconds > available) {
        seconds = available;
        lengthBeats = available * clip.tempo / 60;
    }
    return { &clip, lengthBeats, seconds };
}

PlacedTrack placeAudioTrack(const LiveSetAudioTrack& track)
{
    PlacedTrack placed { &track, {} };
    for (const LiveSetAudioClip& clip : track.clips) {
        placed.clips.push_back(placeAudioClip(clip, track.name));
    }
    // Once sorted by start, comparing each clip with the one before it is enough to find an
    // overlap.
    std::stable_sort(placed.clips.begin(), placed.clips.end(),
        [](const PlacedClip& a, const PlacedClip& b) { return a.clip->startBeat < b.clip->startBeat; });
    for (std::size_t i = 1; i < placed.clips.size(); ++i) {
        const PlacedClip& before = placed.clips[i - 1];
        // Uses the length after trimming, so a clip whose stated length reaches into the next one
        // passes if its file ends in time.
        requireNoOverlap(before.clip->startBeat + before.lengthBeats, placed.clips[i].clip->startBeat,
            before.clip->name, placed.clips[i].clip->name, track.name);
    }
    return placed;
}

PlacedMidiTrack placeMidiTrack(const LiveSetMidiTrack& track)
{
    PlacedMidiTrack placed { &track, {} };
    for (const LiveSetMidiClip& clip : track.clips) {
        requireLength(clip.startBeat, clip.lengthBeats, clipWhat(clip.name, track.name));
        // MIDI clips have no file to outlast, so a pointer is enough and the stated length is used
        // unchanged.
        placed.clips.push_back(&clip);
    }
    std::stable_sort(placed.clips.begin(), placed.clips.end(),
        [](const LiveSetMidiClip* a, const LiveSetMidiClip* b) { return a->startBeat < b->startBeat; });
    for (std::size_t i = 1; i < placed.clips.size(); ++i) {
        const LiveSetMidiClip& before = *placed.clips[i - 1];
        requireNoOverlap(before.startBeat + before.lengthBeats, placed.clips[i]->startBeat, before.name,
            placed.clips[i]->name, track.name);
    }
    return placed;
}

} // namespace

const PlacedMeter& LiveSetPlan::meterAt(double beat) const
{
    // Needs at least one meter, which planLiveSet() ensures; a default-constructed plan has none.
    const PlacedMeter* found = &meters.front();
    for (const PlacedMeter& meter : meters) {
        // The meters ascend by beat, so the last match is the one in force. With meters at 0 and
        // 16, beat 15.9 gets the first and beat 16 the second.
        if (meter.beat <= beat) {
            found = &meter;
        }
    }
    return *found;
}

double liveSetFileSeconds(const LiveSetSample& sample)
{
    // Frames are preferred: 88200 at 44100 Hz give 2 seconds. Both must be positive, which also
    // rules out a division by zero.
    if (sample.frames > 0 && sample.sampleRate > 0) {
        return static_cast<double>(sample.frames) / sample.sampleRate;
    }
    // A negative, infinite or NaN duration counts as unknown, so placeAudioClip() does not trim by
    // it.
    return sample.durationSeconds > 0 && std::isfinite(sample.durationSeconds) ? sample.durationSeconds : 0;
}

LiveSetPlan planLiveSet(const LiveSetDocument& document, const LiveSetRelease& release)
{
    LiveSetPlan plan;
    plan.tempos = placeTempos(document.tempoChanges);
    plan.meters = placeMeters(document.meterChanges);
    plan.locators = placeLocators(document.locators);
    for (const LiveSetAudioTrack& track : document.tracks) {
        plan.tracks.push_back(placeAudioTrack(track));
    }
    // Refused rather than dropped, so MIDI tracks are not lost silently; a document without any
    // passes for every release.
    if (!document.midiTracks.empty() && !release.midiTracks) {
        reject(QStringLiteral("A Live %1 set is written without MIDI tracks.").arg(liveMajorNumber(release.major)));
    }
    for (const LiveSetMidiTrack& track : document.midiTracks) {
        plan.midiTracks.push_back(placeMidiTrack(track));
    }
    return plan;
}

} // namespace cvl::helper
