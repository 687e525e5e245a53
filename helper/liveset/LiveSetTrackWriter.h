// What a build writes of its own into a set, in the shape one Live release gives it (a row of the
// release table): audio tracks of arrangement clips, MIDI tracks of empty clips, the events of the
// tempo and meter envelopes and the locators. The rest of the set (main and pre-hear tracks, scenes,
// transport, a template's own tracks) is the set it goes into.
#pragma once

#include "helper/liveset/LiveSetRelease.h"
#include "helper/liveset/LiveSetPlan.h"
#include "helper/liveset/LiveSetXml.h"

#include <QByteArray>

#include <string_view>
#include <utility>
#include <vector>

namespace cvl::helper {

class LiveSetTrackWriter {
public:
    // Pointee Ids count up from `firstPointee`; each track gets a clip slot per scene.
    LiveSetTrackWriter(const LiveSetPlan& plan, const LiveSetRelease& release, qint64 firstPointee, int sceneCount);

    void audioTrack(LiveSetXmlWriter& out, const PlacedTrack& track, qint64 trackId);
    void midiTrack(LiveSetXmlWriter& out, const PlacedMidiTrack& track, qint64 trackId);
    // A track's arrangement clips: the `Events` of its main sequencer.
    void audioClips(LiveSetXmlWriter& out, const PlacedTrack& track, int color);
    void midiClips(LiveSetXmlWriter& out, const PlacedMidiTrack& track, int color);
    // The `Events` of the main track's meter and tempo envelopes, and the set's `Locators/Locators`.
    void meterEvents(LiveSetXmlWriter& out) const;
    void tempoEvents(LiveSetXmlWriter& out) const;
    void locators(LiveSetXmlWriter& out) const;

    [[nodiscard]] qint64 nextPointee() const { return nextPointee_; }

private:
    struct SequencerIds {
        qint64 on, pointee, volume, transposition, transientEnvelope, grainSize, flux, sampleOffset,
            complexProFormants, complexProEnvelope;
    };
    template <typename Clips> void trackStart(std::string_view element, const QByteArray& name,
        const QByteArray& firstClip, int color, qint64 trackId, Clips writeClips);
    void trackEnd(std::string_view element, bool midi);
    void trackHead(const QByteArray& name, const QByteArray& firstClip, int color);
    void boolParameter(std::string_view name, qint64 automation);
    void floatParameter(std::string_view name, const char* manual, const char* min, const char* max, qint64 automation,
        qint64 modulation);
    void target(std::string_view name, qint64 id);
    void range(std::string_view name, const char* min, const char* max);
    void deviceHead(qint64 onId, qint64 pointeeId);
    void routing(std::string_view name, const char* target, const char* upper, const char* lower);
    void clipSlots();
    void transformViewState();
    SequencerIds freshSequencerIds();
    template <typename Clips> void sequencerBody(const SequencerIds& ids, int monitoring, Clips clips);
    void mixer();
    template <typename Clips, typename WriteClip> void clipEvents(const Clips& clips, WriteClip write);
    void midiSequencer(const PlacedMidiTrack& track, int color);
    void clipHead(std::string_view element, int clipId, double start, double length, double loopEnd,
        const QString& name, int color, bool warped);
    void audioClip(const PlacedClip& placed, int clipId, int color);
    void midiClip(const LiveSetMidiClip& clip, int clipId, int color);
    void warpMarkers(const LiveSetAudioClip& clip, double seconds);
    void sampleRef(const LiveSetSample& sample);
    void fileRef(const QString& path, const QString& relative, qint64 fileSize);
    void live10FileRef(const QString& path, const QString& relative, qint64 fileSize);
    void followAction();
    void grid();

    const LiveSetPlan& plan_;
    const LiveSetRelease& release_;
    qint64 nextPointee_;
    int sceneCount_;
    LiveSetXmlWriter* x_ = nullptr;
};

} // namespace cvl::helper
