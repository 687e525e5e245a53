/*
 * Writes the XML of arrangement tracks, their clips and the song's tempo, meter and locator lists,
 * element by element in a fixed order; a release row decides the fields and element names that
 * vary. audioTrack and midiTrack run trackStart, which calls back for the main sequencer once the
 * mixer is out, then trackEnd, which closes what trackStart left open. The helpers share the
 * output pointer x_, which the public track and clip methods set first, and the counter
 * nextPointee_, which grows as Ids are taken. The order of calls therefore decides both the
 * document's order and its Ids.
 */
#include "helper/liveset/LiveSetTrackWriter.h"

#include "helper/liveset/LiveSetPaths.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <string>

namespace cvl::helper {

namespace {

constexpr double sentinelTime = -63072000; // the time of an envelope's first event: "from the start"

// The pitch bend, pressure and the 128 controllers a MIDI track's clips can automate.
constexpr int midiControllerTargets = 131;

LiveSetNumber number(double value) { return LiveSetNumber(value); }
LiveSetNumber number(qint64 value) { return LiveSetNumber(value); }
LiveSetNumber number(int value) { return LiveSetNumber(value); }

// 1 goes with drive-letter paths, 2 with POSIX ones.
int pathType(const QString& path)
{
    // Expects forward slashes; sampleRef converts the path before it gets here. "C:/a.wav" gives
    // 1, while "/Users/a.wav" and an empty path give 2.
    const bool driveLetter = path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':' && path.at(2) == u'/';
    return driveLetter ? 1 : 2;
}

// Values arrive already formatted, so one loop serves both the enum events of the meter and the
// float events of the tempo. Ids follow the order of the list, which is written as it comes,
// without sorting.
void events(
    LiveSetXmlWriter& out, std::string_view eventName, const std::vector<std::pair<double, QByteArray>>& events)
{
    out.open("Events");
    int eventId = 0;
    for (const auto& [time, value] : events) {
        out.empty(eventName, { { "Id", number(eventId++) }, { "Time", number(time) }, { "Value", value } });
    }
    out.close("Events");
}

} // namespace

// Plan and release are kept as references, so both have to outlive the writer. The first pointee
// Id has to lie above those already used in the set, since the counter only goes up and checks
// nothing.
LiveSetTrackWriter::LiveSetTrackWriter(
    const LiveSetPlan& plan, const LiveSetRelease& release, qint64 firstPointee, int sceneCount)
    : plan_(plan)
    , release_(release)
    , nextPointee_(firstPointee)
    , sceneCount_(sceneCount)
{
}

// --- shapes shared by every parameter and device ---------------------------------------------

void LiveSetTrackWriter::target(std::string_view name, qint64 id)
{
    // The Id is the caller's, taken from nextPointee_ beforehand; nothing is counted here.
    x_->open(name, { { "Id", number(id) } });
    x_->value("LockEnvelope", 0);
    x_->close(name);
}

void LiveSetTrackWriter::range(std::string_view name, const char* min, const char* max)
{
    x_->open(name);
    x_->value("Min", min);
    x_->value("Max", max);
    x_->close(name);
}

// Takes two Ids, one for automation and one for modulation. Manual value and bounds are passed as
// text, so no double is formatted on the way.
void LiveSetTrackWriter::floatParameter(
    std::string_view name, const char* manual, const char* min, const char* max, qint64 automation, qint64 modulation)
{
    x_->open(name);
    x_->value("LomId", 0);
    x_->value("Manual", manual);
    range("MidiControllerRange", min, max);
    target("AutomationTarget", automation);
    target("ModulationTarget", modulation);
    x_->close(name);
}

// The manual value is fixed at true, so this fits only switches that start switched on. Unlike a
// float parameter it has no modulation target and uses up one Id.
void LiveSetTrackWriter::boolParameter(std::string_view name, qint64 automation)
{
    x_->open(name);
    x_->value("LomId", 0);
    x_->value("Manual", true);
    target("AutomationTarget", automation);
    range("MidiCCOnOffThresholds", "64", "127");
    x_->close(name);
}

// The children every device (mixer, sequencer) starts with.
void LiveSetTrackWriter::deviceHead(qint64 onId, qint64 pointeeId)
{
    // The caller has already opened the device's element and closes it after adding its own
    // children. The Ids come in as arguments because sequencers of audio tracks take theirs as a
    // block, while the mixer and the MIDI sequencer take these two singly.
    x_->value("LomId", 0);
    x_->value("LomIdView", 0);
    x_->value("IsExpanded", true);
    if (release_.breakoutIsExpanded) {
        x_->value("BreakoutIsExpanded", false);
    }
    boolParameter("On", onId);
    x_->value("ModulationSourceCount", 0);
    x_->empty("ParametersListWrapper", { { "LomId", "0" } });
    x_->empty("Pointee", { { "Id", number(pointeeId) } });
    x_->value("LastSelectedTimeableIndex", 0);
    x_->value("LastSelectedClipEnvelopeIndex", 0);
    x_->emptyReference("LastPresetRef");
    x_->empty("LockedScripts");
    x_->value("IsFolded", false);
    x_->value("ShouldShowPresetName", false);
    x_->value("UserName", "");
    x_->value("Annotation", "");
    x_->emptyReference("SourceContext");
    // The flag is read here and again in routing(), so a release that has it gets the value in
    // each device head and in each routing.
    if (release_.mpePitchBendUsesTuning) {
        x_->value("MpePitchBendUsesTuning", true);
    }
    if (release_.deviceViewData) {
        x_->value("ViewData", "{}");
    }
}

// Used for all four routings of a track, audio and MIDI, in and out; the MPE parts depend on the
// release alone and not on the kind of routing.
void LiveSetTrackWriter::routing(std::string_view name, const char* target, const char* upper, const char* lower)
{
    x_->open(name);
    x_->value("Target", target);
    x_->value("UpperDisplayString", upper);
    x_->value("LowerDisplayString", lower);
    if (release_.mpeSettings) {
        x_->open("MpeSettings");
        x_->value("ZoneType", 0);
        x_->value("FirstNoteChannel", 1);
        x_->value("LastNoteChannel", 15);
        x_->close("MpeSettings");
    }
    if (release_.mpePitchBendUsesTuning) {
        x_->value("MpePitchBendUsesTuning", true);
    }
    x_->close(name);
}

void LiveSetTrackWriter::clipSlots()
{
    // No scenes means a single empty element instead of an open and close pair.
    if (sceneCount_ == 0) {
        x_->empty("ClipSlotList");
        return;
    }
    x_->open("ClipSlotList");
    // One slot per scene, with Ids from 0 to sceneCount_ - 1. Both the main and the freeze
    // sequencer write this list, so a track in a set of 8 scenes holds 16 slots. The inner
    // ClipSlot of the same name is the empty reference to a session clip.
    for (int i = 0; i < sceneCount_; ++i) {
        x_->open("ClipSlot", { { "Id", number(i) } });
        x_->value("LomId", 0);
        x_->emptyReference("ClipSlot");
        x_->value("HasStop", true);
        x_->value("NeedRefreeze", true);
        x_->close("ClipSlot");
    }
    x_->close("ClipSlotList");
}

void LiveSetTrackWriter::transformViewState()
{
    x_->open("AutomationTransformViewState");
    x_->value("IsTransformPending", false);
    x_->empty("TimeAndValueTransforms");
    x_->close("AutomationTransformViewState");
}

LiveSetTrackWriter::SequencerIds LiveSetTrackWriter::freshSequencerIds()
{
    // Takes 10 Ids with warp targets and 7 without. Starting at 100 with them, on is 100,
    // transientEnvelope 104, sampleOffset 107 and complexProEnvelope 109, leaving 110 next;
    // without them grainSize moves up to 104 and 107 is next. One statement per Id keeps this
    // order fixed.
    const bool warpTargets = release_.sequencerWarpTargets;
    SequencerIds ids {};
    ids.on = nextPointee_++;
    ids.pointee = nextPointee_++;
    ids.volume = nextPointee_++;
    ids.transposition = nextPointee_++;
    // 0 marks a target the release does not have. It does not reach the file, because
    // sequencerBody tests the same flag before writing these three.
    ids.transientEnvelope = warpTargets ? nextPointee_++ : 0;
    ids.grainSize = nextPointee_++;
    ids.flux = nextPointee_++;
    ids.sampleOffset = nextPointee_++;
    ids.complexProFormants = warpTargets ? nextPointee_++ : 0;
    ids.complexProEnvelope = warpTargets ? nextPointee_++ : 0;
    return ids;
}

// The body of a MainSequencer or FreezeSequencer of an audio track.
template <typename Clips> void LiveSetTrackWriter::sequencerBody(const SequencerIds& ids, int monitoring, Clips clips)
{
    // Writes only the children; the caller opens and closes the sequencer element, which is how
    // the main and the freeze sequencer share this body.
    deviceHead(ids.on, ids.pointee);
    clipSlots();
    x_->value("MonitoringEnum", monitoring);
    if (release_.sequencerWarpTargets) {
        x_->value("KeepRecordMonitoringLatency", true);
    }
    x_->open("Sample");
    x_->open("ArrangerAutomation");
    // The callback has to write exactly the Events element, empty or filled, since the view state
    // follows it inside the same ArrangerAutomation.
    clips();
    transformViewState();
    x_->close("ArrangerAutomation");
    x_->close("Sample");
    // From here on the targets are written in the same order in which freshSequencerIds numbers
    // them, so the Ids rise through the document. Keep the two in step when adding a target.
    target("VolumeModulationTarget", ids.volume);
    target("TranspositionModulationTarget", ids.transposition);
    if (release_.sequencerWarpTargets) {
        target("TransientEnvelopeModulationTarget", ids.transientEnvelope);
    }
    target("GrainSizeModulationTarget", ids.grainSize);
    target("FluxModulationTarget", ids.flux);
    target("SampleOffsetModulationTarget", ids.sampleOffset);
    if (release_.sequencerWarpTargets) {
        target("ComplexProFormantsModulationTarget", ids.complexProFormants);
        target("ComplexProEnvelopeModulationTarget", ids.complexProEnvelope);
    }
    x_->value("PitchViewScrollPosition", -1073741824);
    x_->value("SampleOffsetModulationScrollPosition", -1073741824);
    x_->open("Recorder");
    x_->value("IsArmed", false);
    x_->value("TakeCounter", 1);
    x_->close("Recorder");
}

// --- tracks ----------------------------------------------------------------------------------

// The track children up to LinkedTrackGroupId. A role track is named by us, so the name goes into
// UserName too: with it empty Live would make up "n-<first clip>" names.
void LiveSetTrackWriter::trackHead(const QByteArray& name, const QByteArray& firstClip, int color)
{
    // The name goes in as both the effective and the user name; firstClip is only memorized and is
    // empty for a track without clips.
    x_->value("LomId", 0);
    x_->value("LomIdView", 0);
    x_->value("IsContentSelectedInDocument", false);
    x_->value("PreferredContentViewMode", 0);
    x_->open("TrackDelay");
    x_->value("Value", 0);
    x_->value("IsValueSampleBased", false);
    x_->close("TrackDelay");
    x_->open("Name");
    x_->value("EffectiveName", name);
    x_->value("UserName", name);
    x_->value("Annotation", "");
    x_->value("MemorizedFirstClipName", firstClip);
    x_->close("Name");
    // The element's name comes from the release row, because releases differ in what they call the
    // color; clipHead uses the same entry.
    x_->value(release_.color, color);
    x_->open("AutomationEnvelopes");
    x_->empty("Envelopes");
    x_->close("AutomationEnvelopes");
    x_->value("TrackGroupId", -1);
    x_->value("TrackUnfolded", true);
    x_->empty("DevicesListWrapper", { { "LomId", "0" } });
    x_->empty("ClipSlotsListWrapper", { { "LomId", "0" } });
    if (release_.trackListWrappers) {
        x_->empty("ArrangementClipsListWrapper", { { "LomId", "0" } });
        x_->empty("TakeLanesListWrapper", { { "LomId", "0" } });
    }
    x_->value("ViewData", "{}");
    // An outer TakeLanes wraps an inner one of the same name, which stays empty. The same flag
    // decides whether clipHead gives a clip its TakeId.
    if (release_.takeLanes) {
        x_->open("TakeLanes");
        x_->empty("TakeLanes");
        x_->value("AreTakeLanesFolded", true);
        x_->close("TakeLanes");
        x_->value("LinkedTrackGroupId", -1);
    }
}

// The mixer of an audio or MIDI track, fresh pointee Ids in the order Live gives them.
void LiveSetTrackWriter::mixer()
{
    x_->open("Mixer");
    // Each Id is taken in a statement of its own, because C++ does not fix the order in which a
    // call's arguments are evaluated; two increments in one call could swap the Ids.
    const qint64 onId = nextPointee_++;
    const qint64 pointee = nextPointee_++;
    deviceHead(onId, pointee);
    x_->empty("Sends"); // no return tracks
    boolParameter("Speaker", nextPointee_++);
    x_->value("SoloSink", false);
    x_->value("PanMode", 0);
    // The automation Id is taken first, so the one increment left in the call is the modulation
    // Id. The mixer uses 12 Ids in all: starting at 1000, Pan gets 1003 and 1004, Volume 1009 and
    // 1010, the crossfade 1011, and 1012 is next.
    const qint64 pan = nextPointee_++;
    floatParameter("Pan", "0", "-1", "1", pan, nextPointee_++);
    const qint64 splitL = nextPointee_++;
    floatParameter("SplitStereoPanL", "-1", "-1", "1", splitL, nextPointee_++);
    const qint64 splitR = nextPointee_++;
    floatParameter("SplitStereoPanR", "1", "-1", "1", splitR, nextPointee_++);
    const qint64 volume = nextPointee_++;
    floatParameter("Volume", "1", "0.0003162277571", "1.99526238", volume, nextPointee_++);
    // Another element whose name, not only its presence, depends on the release.
    x_->value(release_.sessionTrackWidth, 93);
    x_->open("CrossFadeState");
    x_->value("LomId", 0);
    x_->value("Manual", 1);
    target("AutomationTarget", nextPointee_++);
    if (release_.crossFadeRange) {
        range("MidiControllerRange", "0", "2");
    }
    x_->close("CrossFadeState");
    x_->empty("SendsListWrapper", { { "LomId", "0" } });
    x_->close("Mixer");
}

// A track up to its main sequencer, which `writeClips` writes.
template <typename Clips>
void LiveSetTrackWriter::trackStart(std::string_view element, const QByteArray& name, const QByteArray& firstClip,
    int color, qint64 trackId, Clips writeClips)
{
    // The kind of track is read off the element name, so anything but exactly "AudioTrack" is
    // treated as MIDI in the view states below.
    const bool audio = element == "AudioTrack";
    if (release_.trackToolPanel) {
        // Neither this element nor the outer DeviceChain is closed in this method; trackEnd has to
        // follow with the same element name or the nesting breaks.
        x_->open(element,
            { { "Id", number(trackId) }, { "SelectedToolPanel", "3" }, { "SelectedTransformationName", "" },
                { "SelectedGeneratorName", "" } });
    } else {
        x_->open(element, { { "Id", number(trackId) } });
    }
    trackHead(name, firstClip, color);
    x_->value("SavedPlayingSlot", -1);
    x_->value("SavedPlayingOffset", 0);
    x_->value("Freeze", false);
    if (release_.velocityDetail) {
        x_->value("VelocityDetail", 0);
    }
    if (release_.needArrangerRefreeze) {
        x_->value("NeedArrangerRefreeze", true);
    }
    x_->value("PostProcessFreezeClips", 0);

    // This outer chain holds the lanes, routings, mixer and both sequencers. The chain for the
    // track's devices is a second, inner DeviceChain that trackEnd writes.
    x_->open("DeviceChain");
    x_->open("AutomationLanes");
    // The doubled name is intended: the outer element carries the folded flag, the inner one the
    // list of lanes.
    x_->open("AutomationLanes");
    x_->open("AutomationLane", { { "Id", "0" } });
    x_->value("SelectedDevice", audio ? 1 : 0);
    x_->value("SelectedEnvelope", 0);
    x_->value("IsContentSelectedInDocument", false);
    x_->value("LaneHeight", 68);
    x_->close("AutomationLane");
    x_->close("AutomationLanes");
    x_->value("AreAdditionalAutomationLanesFolded", false);
    x_->close("AutomationLanes");
    x_->open("ClipEnvelopeChooserViewState");
    x_->value("SelectedDevice", audio ? 1 : 0);
    x_->value("SelectedEnvelope", audio ? 1 : 0);
    x_->value("PreferModulationVisible", audio);
    x_->close("ClipEnvelopeChooserViewState");
    routing("AudioInputRouting", "AudioIn/External/S0", "Ext. In", "1/2");
    routing("MidiInputRouting", "MidiIn/External.All/-1", "Ext: All Ins", "");
    // The routing target varies with the release, while the display text stays "Master". It is
    // passed on as a plain char pointer, so the text has to be null terminated.
    routing("AudioOutputRouting", release_.mainBus.data(), "Master", "");
    routing("MidiOutputRouting", "MidiOut/None", "None", "");
    // The mixer goes before the callback, which takes the main sequencer's Ids only when it runs;
    // the mixer's Ids are therefore the lower ones.
    mixer();
    writeClips();
}

// The freeze sequencer and what follows it.
void LiveSetTrackWriter::trackEnd(std::string_view element, bool midi)
{
    // MIDI tracks get this audio-shaped sequencer too. Its Ids are taken after those of the main
    // sequencer, and its callback writes an empty Events because nothing is frozen.
    x_->open("FreezeSequencer");
    sequencerBody(freshSequencerIds(), 1, [this] { x_->empty("Events"); });
    x_->close("FreezeSequencer");
    x_->open("DeviceChain");
    x_->empty("Devices");
    x_->empty("SignalModulations");
    // Closes the inner chain with the empty device list; the next line closes the outer one that
    // trackStart opened.
    x_->close("DeviceChain");
    x_->close("DeviceChain");
    if (midi) {
        x_->value("ReWireSlaveMidiTargetId", 0);
        x_->value("PitchbendRange", 96);
    }
    if (release_.isTuned) {
        x_->value("IsTuned", true);
    }
    x_->close(element);
}

void LiveSetTrackWriter::audioTrack(LiveSetXmlWriter& out, const PlacedTrack& placed, qint64 trackId)
{
    // Has to come before any helper call, since they all write through x_. Setting it each time
    // lets one writer serve several outputs while the pointee count runs on.
    x_ = &out;
    // Keeps the index within 0 to 69: -1 becomes 0 and 75 becomes 69.
    const int color = std::clamp(placed.track->colorIndex, 0, 69);
    const QByteArray firstClip = placed.clips.empty() ? QByteArray() : liveSetText(placed.clips.front().clip->name);
    // With warp targets a track uses 32 Ids, 12 for the mixer and 10 for each sequencer. Starting
    // at 1000, the mixer has 1000 to 1011, the main sequencer 1012 to 1021 and the freeze
    // sequencer 1022 to 1031. Without warp targets it is 26.
    trackStart("AudioTrack", liveSetText(placed.track->name), firstClip, color, trackId, [&] {
        x_->open("MainSequencer");
        sequencerBody(freshSequencerIds(), 2, [&] { audioClips(out, placed, color); });
        x_->close("MainSequencer");
    });
    trackEnd("AudioTrack", false);
}

void LiveSetTrackWriter::midiTrack(LiveSetXmlWriter& out, const PlacedMidiTrack& placed, qint64 trackId)
{
    x_ = &out;
    const int color = std::clamp(placed.track->colorIndex, 0, 69);
    const QByteArray firstClip = placed.clips.empty() ? QByteArray() : liveSetText(placed.clips.front()->name);
    // The callback runs before trackStart returns, so capturing by reference is fine. A MIDI track
    // uses 12 Ids for the mixer, 133 for the main sequencer and 10 or 7 for the freeze sequencer,
    // 155 or 152 in all.
    trackStart("MidiTrack", liveSetText(placed.track->name), firstClip, color, trackId,
        [&] { midiSequencer(placed, color); });
    trackEnd("MidiTrack", true);
}

// As Live 11.1.5 writes a MIDI track's main sequencer (a Live-saved set's, element by element),
// with no device on the track, as a new MIDI track has.
void LiveSetTrackWriter::midiSequencer(const PlacedMidiTrack& placed, int color)
{
    // Does not go through sequencerBody: the clips sit in ClipTimeable instead of Sample, and
    // controller targets take the place of the modulation targets.
    x_->open("MainSequencer");
    const qint64 onId = nextPointee_++;
    const qint64 pointee = nextPointee_++;
    deviceHead(onId, pointee);
    clipSlots();
    x_->value("MonitoringEnum", 1);
    if (release_.sequencerWarpTargets) {
        x_->value("KeepRecordMonitoringLatency", true);
    }
    x_->open("ClipTimeable");
    x_->open("ArrangerAutomation");
    // Goes through the public method, which sets x_ to the output it already points to.
    midiClips(*x_, placed, color);
    transformViewState();
    x_->close("ArrangerAutomation");
    x_->close("ClipTimeable");
    x_->open("Recorder");
    x_->value("IsArmed", false);
    x_->value("TakeCounter", 0);
    x_->close("Recorder");
    x_->open("MidiControllers");
    // Names run from ControllerTargets.0 to ControllerTargets.130, each with the next pointee Id.
    // These 131 Ids are taken even when the track has no clips.
    for (int i = 0; i < midiControllerTargets; ++i) {
        target("ControllerTargets." + std::to_string(i), nextPointee_++);
    }
    x_->close("MidiControllers");
    x_->close("MainSequencer");
}

// --- clips -----------------------------------------------------------------------------------

// A track's arrangement clips, numbered from 0 in the order they play.
template <typename Clips, typename WriteClip> void LiveSetTrackWriter::clipEvents(const Clips& clips, WriteClip write)
{
    // Having no clips is a normal case and still needs an Events element, as the surrounding
    // automation expects one.
    if (clips.empty()) {
        x_->empty("Events");
        return;
    }
    x_->open("Events");
    int clipId = 0;
    // Clips are written as the plan lists them; there is no sorting here, so the plan has to hold
    // them in playing order already.
    for (const auto& clip : clips) {
        write(clip, clipId++);
    }
    x_->close("Events");
}

// Usable without audioTrack, to fill the sequencer of a track that already exists. Clips take no
// pointee Ids, so nextPointee() is the same before and after.
void LiveSetTrackWriter::audioClips(LiveSetXmlWriter& out, const PlacedTrack& placed, int color)
{
    x_ = &out;
    clipEvents(placed.clips, [&](const PlacedClip& clip, int id) { audioClip(clip, id, color); });
}

// The plan holds pointers to the MIDI clips, and each is dereferenced here without a test, so none
// may be null.
void LiveSetTrackWriter::midiClips(LiveSetXmlWriter& out, const PlacedMidiTrack& placed, int color)
{
    x_ = &out;
    clipEvents(placed.clips, [&](const LiveSetMidiClip* clip, int id) { midiClip(*clip, id, color); });
}

// An arrangement clip's children up to its scale, alike for audio and MIDI. The loop values are
// seconds of the file for an unwarped audio clip, beats of the clip otherwise.
void LiveSetTrackWriter::clipHead(std::string_view element, int clipId, double start, double length, double loopEnd,
    const QString& name, int color, bool warped)
{
    // The clip gets the meter in force at its start beat. A meter change further along the clip is
    // not written into it.
    const PlacedMeter& meter = plan_.meterAt(start);
    x_->open(element, { { "Id", number(clipId) }, { "Time", number(start) } });
    x_->value("LomId", 0);
    x_->value("LomIdView", 0);
    x_->value("CurrentStart", start);
    // Position and end are in beats whatever the clip's kind; only the loop values change unit. An
    // unwarped clip at beat 16 that is 8 beats or 4 seconds long gets CurrentEnd 24 and LoopEnd 4,
    // a warped one CurrentEnd 24 and LoopEnd 8.
    x_->value("CurrentEnd", start + length);
    x_->open("Loop");
    x_->value("LoopStart", 0);
    x_->value("LoopEnd", loopEnd);
    x_->value("StartRelative", 0);
    x_->value("LoopOn", false);
    // The out marker, the hidden loop and the scroller below all take the same end, so the clip
    // shows and plays its whole stretch from 0.
    x_->value("OutMarker", loopEnd);
    x_->value("HiddenLoopStart", 0);
    x_->value("HiddenLoopEnd", loopEnd);
    x_->close("Loop");
    x_->value("Name", liveSetText(name));
    x_->value("Annotation", "");
    x_->value(release_.color, color);
    x_->value("LaunchMode", 0);
    x_->value("LaunchQuantisation", 0);
    x_->open("TimeSignature");
    x_->open("TimeSignatures");
    x_->open("RemoteableTimeSignature", { { "Id", "0" } });
    x_->value("Numerator", meter.numerator);
    x_->value("Denominator", meter.denominator);
    // Time counts from the clip's own start, hence 0 and not the arrangement beat.
    x_->value("Time", 0);
    x_->close("RemoteableTimeSignature");
    x_->close("TimeSignatures");
    x_->close("TimeSignature");
    x_->open("Envelopes");
    x_->empty("Envelopes");
    x_->close("Envelopes");
    x_->open("ScrollerTimePreserver");
    x_->value("LeftTime", 0);
    x_->value("RightTime", loopEnd);
    x_->close("ScrollerTimePreserver");
    x_->open("TimeSelection");
    x_->value("AnchorTime", 0);
    x_->value("OtherTime", 0);
    x_->close("TimeSelection");
    x_->value("Legato", false);
    x_->value("Ram", false);
    x_->open("GrooveSettings");
    x_->value("GrooveId", -1);
    x_->close("GrooveSettings");
    x_->value("Disabled", false);
    x_->value("VelocityAmount", 0);
    followAction();
    grid();
    x_->value("FreezeStart", 0);
    x_->value("FreezeEnd", 0);
    x_->value("IsWarped", warped);
    if (release_.takeLanes) {
        x_->value("TakeId", release_.takeId);
    }
    // Here the scale is a Root and a numeric Name. Releases without this flag get another form,
    // which midiClip writes for MIDI clips only.
    if (release_.clipScale) {
        x_->value("IsInKey", true);
        x_->open("ScaleInformation");
        x_->value("Root", 0);
        x_->value("Name", 0);
        x_->close("ScaleInformation");
    }
    if (release_.clipAutomationWrapper) {
        x_->empty("AutomationEnvelopesListWrapper", { { "LomId", "0" } });
    }
}

void LiveSetTrackWriter::audioClip(const PlacedClip& placed, int clipId, int color)
{
    const LiveSetAudioClip& clip = *placed.clip;
    // Length on the timeline is always lengthBeats. The loop end is in beats only when the clip is
    // warped, otherwise in seconds, matching the IsWarped value that clipHead writes.
    clipHead("AudioClip", clipId, clip.startBeat, placed.lengthBeats, clip.warped ? placed.lengthBeats : placed.seconds,
        clip.name, color, clip.warped);
    sampleRef(clip.sample);
    x_->open("Onsets");
    x_->empty("UserOnsets");
    x_->value("HasUserOnsets", false);
    x_->close("Onsets");
    // The clip's own mode counts only when it is warped; otherwise 0 is written whatever the clip
    // holds.
    x_->value("WarpMode", clip.warped ? static_cast<int>(clip.warpMode) : 0);
    x_->value("GranularityTones", 30);
    x_->value("GranularityTexture", 65);
    x_->value("FluctuationTexture", 25);
    x_->value("TransientResolution", 6);
    x_->value("TransientLoopMode", 2);
    x_->value("TransientEnvelope", 100);
    x_->value("ComplexProFormants", 100);
    x_->value("ComplexProEnvelope", 128);
    x_->value("Sync", true);
    x_->value("HiQ", true);
    x_->value("Fade", true);
    x_->open("Fades");
    x_->value("FadeInLength", 0);
    x_->value("FadeOutLength", 0);
    x_->value("ClipFadesAreInitialized", true);
    x_->value("CrossfadeInState", 0);
    x_->value("FadeInCurveSkew", 0);
    x_->value("FadeInCurveSlope", 0);
    x_->value("FadeOutCurveSkew", 0);
    x_->value("FadeOutCurveSlope", 0);
    x_->value("IsDefaultFadeIn", true);
    x_->value("IsDefaultFadeOut", true);
    x_->close("Fades");
    x_->value("PitchCoarse", clip.pitchCoarse);
    x_->value("PitchFine", 0);
    x_->value("SampleVolume", 1);
    if (release_.warpTolerance) {
        x_->value("MarkerDensity", 2);
        x_->value("AutoWarpTolerance", 4);
    }
    // The placed seconds are only a fallback for the end marker of a warped clip whose file length
    // is unknown.
    warpMarkers(clip, placed.seconds);
    x_->empty("SavedWarpMarkersForStretched");
    x_->value("MarkersGenerated", true);
    x_->value(release_.tempoLeader, false);
    x_->close("AudioClip");
}

void LiveSetTrackWriter::warpMarkers(const LiveSetAudioClip& clip, double seconds)
{
    // clip.tempo divides in both branches, so it must not be 0, not even for an unwarped clip. The
    // first marker ties second 0 of the file to beat 0.
    x_->open("WarpMarkers");
    x_->empty("WarpMarker", { { "Id", "0" }, { "SecTime", "0" }, { "BeatTime", "0" } });
    if (clip.warped) {
        // The file's end pinned at its own tempo, and 1/32 beat past it, as Live marks a clip it
        // warped whole: at that tempo it plays at its own speed, as long as it is.
        const double fileEnd = liveSetFileSeconds(clip.sample) > 0 ? liveSetFileSeconds(clip.sample) : seconds;
        // Turns the file's length into beats at the clip's tempo: 10 seconds at 120 BPM make 10 *
        // 120 / 60 = 20 beats.
        const double fileBeats = fileEnd * clip.tempo / 60;
        x_->empty("WarpMarker", { { "Id", "1" }, { "SecTime", number(fileEnd) }, { "BeatTime", number(fileBeats) } });
        // The same file gets its last marker at 10 + 60 / 120 / 32 = 10.015625 seconds and beat
        // 20.03125. Both steps are 1/32 beat, so the tempo past the file's end equals the tempo
        // inside it.
        x_->empty("WarpMarker",
            { { "Id", "2" }, { "SecTime", number(fileEnd + 60 / clip.tempo / 32) },
                { "BeatTime", number(fileBeats + 0.03125) } });
    } else {
        // Live writes markers for unwarped clips too; they hold the song tempo: 1/32 beat apart.
        x_->empty(
            "WarpMarker", { { "Id", "1" }, { "SecTime", number(60 / clip.tempo / 32) }, { "BeatTime", "0.03125" } });
    }
    x_->close("WarpMarkers");
}

// An arrangement clip without notes that does not loop: it only names its stretch of the
// arrangement.
void LiveSetTrackWriter::midiClip(const LiveSetMidiClip& clip, int clipId, int color)
{
    // Beats serve as both length and loop end, and warped is fixed at true, which keeps the loop
    // values in beats.
    clipHead("MidiClip", clipId, clip.startBeat, clip.lengthBeats, clip.lengthBeats, clip.name, color, true);
    // The containers have to be there even without notes; the Id generators start at 1 because no
    // note has taken an Id yet.
    x_->open("Notes");
    x_->empty("KeyTracks");
    x_->open("PerNoteEventStore");
    x_->empty("EventLists");
    x_->close("PerNoteEventStore");
    if (release_.noteProbability) {
        x_->empty("NoteProbabilityGroups");
        x_->open("ProbabilityGroupIdGenerator");
        x_->value("NextId", 1);
        x_->close("ProbabilityGroupIdGenerator");
    }
    x_->open("NoteIdGenerator");
    x_->value("NextId", 1);
    x_->close("NoteIdGenerator");
    x_->close("Notes");
    x_->value("BankSelectCoarse", -1);
    x_->value("BankSelectFine", -1);
    x_->value("ProgramChange", -1);
    x_->value("NoteEditorFoldInZoom", -1);
    x_->value("NoteEditorFoldInScroll", 0);
    x_->value("NoteEditorFoldOutZoom", 1454);
    x_->value("NoteEditorFoldOutScroll", -886);
    x_->value("NoteEditorFoldScaleZoom", -1);
    x_->value("NoteEditorFoldScaleScroll", 0);
    if (release_.clipScale) {
        // The spelling the set itself keeps in two values from Live 12 on.
        x_->value("NoteSpellingPreference", 0);
        x_->value("AccidentalSpellingPreference", 3);
    } else {
        // The older form of the scale, with a RootNote and the name as text. clipHead writes
        // IsInKey and ScaleInformation only under the opposite condition, so a MIDI clip has each
        // of them once.
        x_->open("ScaleInformation");
        x_->value("RootNote", 0);
        x_->value("Name", "Major");
        x_->close("ScaleInformation");
        x_->value("IsInKey", false);
        x_->value("NoteSpellingPreference", 3);
    }
    x_->value("PreferFlatRootNote", false);
    // Same values as grid(), except that SnapToGrid is off.
    x_->open("ExpressionGrid");
    x_->value("FixedNumerator", 1);
    x_->value("FixedDenominator", 16);
    x_->value("GridIntervalPixel", 20);
    x_->value("Ntoles", 2);
    x_->value("SnapToGrid", false);
    x_->value("Fixed", false);
    x_->close("ExpressionGrid");
    x_->close("MidiClip");
}

void LiveSetTrackWriter::sampleRef(const LiveSetSample& sample)
{
    // Backslashes become slashes first, because pathType and the tests for "./" and "../" look for
    // forward slashes only.
    QString path = sample.absolutePath;
    path.replace(u'\\', u'/');
    QString relative = sample.relativePath;
    relative.replace(u'\\', u'/');
    // Removes repeated prefixes too: "././Samples/kick.wav" becomes "Samples/kick.wav". A leading
    // "../" does not match and stays, as the relative type depends on it.
    while (relative.startsWith(QLatin1String("./"))) {
        relative.remove(0, 2);
    }
    qint64 frames = sample.frames;
    // A known frame count wins. Otherwise it is worked out from the duration: 2.5 seconds at 44100
    // Hz give 110250 frames. The finite test keeps infinity away from llround, which has no
    // defined result for it.
    if (frames <= 0 && sample.sampleRate > 0 && sample.durationSeconds > 0 && std::isfinite(sample.durationSeconds)) {
        frames = std::llround(sample.durationSeconds * sample.sampleRate);
    }
    x_->open("SampleRef");
    // The two forms share the element name FileRef but not their children, so exactly one is
    // written.
    if (release_.fileRefPath) {
        fileRef(path, relative, std::max<qint64>(sample.fileSize, 0));
    } else {
        live10FileRef(path, relative, std::max<qint64>(sample.fileSize, 0));
    }
    x_->value("LastModDate", std::max<qint64>(sample.lastModifiedUnix, 0));
    x_->empty("SourceContext");
    x_->value("SampleUsageHint", 0);
    // If the frames could not be worked out either, or the count is negative, 0 goes out; size,
    // date and sample rate are clamped the same way.
    x_->value("DefaultDuration", std::max<qint64>(frames, 0));
    x_->value("DefaultSampleRate", std::max(sample.sampleRate, 0));
    if (release_.samplesToAutoWarp) {
        x_->value("SamplesToAutoWarp", 0);
    }
    x_->close("SampleRef");
}

// Expects normalized slashes and no leading "./". An empty relative path gives type 0,
// "../Stems/kick.wav" gives 1 and "Samples/kick.wav" gives 3. The absolute path is written in each
// case.
void LiveSetTrackWriter::fileRef(const QString& path, const QString& relative, qint64 fileSize)
{
    // 3: inside the project folder; 1: outside it, reached with "../"; 0: no relative path.
    const int relativeType = relative.isEmpty() ? 0 : relative.startsWith(QLatin1String("../")) ? 1 : 3;
    x_->open("FileRef");
    x_->value("RelativePathType", relativeType);
    x_->value("RelativePath", liveSetText(relative));
    x_->value("Path", liveSetText(path));
    x_->value("Type", pathType(path));
    x_->value("LivePackName", "");
    x_->value("LivePackId", "");
    x_->value("OriginalFileSize", fileSize);
    x_->value("OriginalCrc", 0); // Live's checksum is unknown; 0 is what Live itself writes for stems
    if (release_.sourceHint) {
        x_->value("SourceHint", "");
    }
    x_->close("FileRef");
}

// Live 10's file reference: a path inside the project as its folders and the file's name, the
// absolute path as hex UTF-16 `Data`. A file outside the project folder is found by that path.
void LiveSetTrackWriter::live10FileRef(const QString& rawPath, const QString& rawRelative, qint64 fileSize)
{
    // Both paths go through liveSetText and back, so the folders, the name and Data are all built
    // from the same text that the other form of the reference would write.
    const QString path = QString::fromUtf8(liveSetText(rawPath));
    const QString relative = QString::fromUtf8(liveSetText(rawRelative));
    // The last test is on the converted text: if liveSetText leaves nothing of the relative path,
    // the file counts as outside the project.
    const bool inProject = !rawRelative.isEmpty() && !rawRelative.startsWith(QLatin1String("../")) && !relative.isEmpty();
    const QStringList steps = inProject ? relative.split(u'/', Qt::SkipEmptyParts) : QStringList();
    // Writes the folders without the file name, once as RelativePath and once more as PathHint.
    // "Samples/Imported/kick.wav" gives Id 0 for Samples and Id 1 for Imported; "kick.wav" alone,
    // or a file outside the project, gives an empty element.
    const auto folders = [&](std::string_view element) {
        if (steps.size() < 2) {
            x_->empty(element);
            return;
        }
        x_->open(element);
        for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
            x_->empty("RelativePathElement", { { "Id", number(static_cast<int>(i)) }, { "Dir", steps.at(i).toUtf8() } });
        }
        x_->close(element);
    };
    x_->open("FileRef");
    x_->value("HasRelativePath", inProject);
    // Only 3 or 0 here: a path starting with "../" counts as no relative path, where fileRef would
    // give it type 1.
    x_->value("RelativePathType", inProject ? 3 : 0);
    folders("RelativePath");
    // Taken from the absolute path, so the name is there for a file outside the project as well.
    x_->value("Name", QFileInfo(path).fileName().toUtf8());
    x_->value("Type", pathType(rawPath));
    // Hex digits are plain ASCII, so the Latin-1 conversion loses nothing.
    x_->textElement("Data", live10PathData(path).toLatin1());
    x_->value("RefersToFolder", false);
    x_->open("SearchHint");
    folders("PathHint");
    x_->value("FileSize", fileSize);
    x_->value("Crc", 0);
    x_->value("MaxCrcSize", 16384);
    x_->value("HasExtendedInfo", true);
    x_->close("SearchHint");
    x_->value("LivePackName", "");
    x_->value("LivePackId", "");
    x_->close("FileRef");
}

// A clip's follow action: none, as a new clip has. Live 10 keeps it as five flat values with the
// chances as 0..1.
void LiveSetTrackWriter::followAction()
{
    // The flat values and the group are alternatives; the early return keeps a clip from getting
    // both.
    if (!release_.followActionGroup) {
        x_->value("FollowTime", 4);
        x_->value("FollowActionA", 0);
        x_->value("FollowActionB", 0);
        x_->value("FollowChanceA", 1);
        x_->value("FollowChanceB", 0);
        return;
    }
    x_->open("FollowAction");
    x_->value("FollowTime", 4);
    x_->value("IsLinked", true);
    x_->value("LoopIterations", 1);
    x_->value("FollowActionA", 4);
    x_->value("FollowActionB", 0);
    x_->value("FollowChanceA", 100);
    x_->value("FollowChanceB", 0);
    x_->value("JumpIndexA", 1);
    x_->value("JumpIndexB", 1);
    // In the grouped form this switch is what turns the action off, although action A and its
    // chance are set.
    x_->value("FollowActionEnabled", false);
    x_->close("FollowAction");
}

void LiveSetTrackWriter::grid()
{
    x_->open("Grid");
    x_->value("FixedNumerator", 1);
    x_->value("FixedDenominator", 16);
    x_->value("GridIntervalPixel", 20);
    x_->value("Ntoles", 2);
    x_->value("SnapToGrid", true);
    x_->value("Fixed", false);
    x_->close("Grid");
}

// --- tempo, meter and locators ---------------------------------------------------------------

// The meter steps by itself: one event per change.
void LiveSetTrackWriter::meterEvents(LiveSetXmlWriter& out) const
{
    // The first meter is moved to the sentinel time whatever its beat, so that it holds from the
    // start; with meters at beats 0 and 16 the events lie at -63072000 and 16. An empty plan gives
    // an Events element without events.
    std::vector<std::pair<double, QByteArray>> list;
    for (const PlacedMeter& meter : plan_.meters) {
        list.emplace_back(list.empty() ? sentinelTime : meter.beat, number(meter.encoded).bytes());
    }
    events(out, "EnumEvent", list);
}

// Tempo is interpolated between events: each change holds the old tempo up to its beat.
void LiveSetTrackWriter::tempoEvents(LiveSetXmlWriter& out) const
{
    // Needs at least one tempo, since front() on an empty vector is undefined; the first one's
    // beat is not read.
    std::vector<std::pair<double, QByteArray>> list;
    list.emplace_back(sentinelTime, number(plan_.tempos.front().bpm).bytes());
    for (std::size_t i = 1; i < plan_.tempos.size(); ++i) {
        // Two events share the beat of a change, and the old tempo has to come first. With 120 BPM
        // at the start and 140 from beat 32 the list is 120 at the sentinel, 120 at 32 and 140 at
        // 32, so the step is sharp instead of a ramp.
        list.emplace_back(plan_.tempos[i].beat, number(plan_.tempos[i - 1].bpm).bytes());
        list.emplace_back(plan_.tempos[i].beat, number(plan_.tempos[i].bpm).bytes());
    }
    events(out, "FloatEvent", list);
}

void LiveSetTrackWriter::locators(LiveSetXmlWriter& out) const
{
    // Writes only the inner Locators element; the caller provides the outer one of the same name.
    if (plan_.locators.empty()) {
        out.empty("Locators");
        return;
    }
    out.open("Locators");
    int id = 0;
    for (const LiveSetLocator& locator : plan_.locators) {
        // Ids count from 0 in the plan's order and are separate from the pointee Ids.
        out.open("Locator", { { "Id", number(id++) } });
        out.value("LomId", 0);
        out.value("Time", locator.beat);
        out.value("Name", liveSetText(locator.name));
        out.value("Annotation", "");
        out.value("IsSongStart", false);
        out.close("Locator");
    }
    out.close("Locators");
}

} // namespace cvl::helper
