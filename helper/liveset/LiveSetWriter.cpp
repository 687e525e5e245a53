#include "helper/liveset/LiveSetWriter.h"

#include "helper/liveset/LiveSetNewFile.h"

#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetShapes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cvl::helper {

namespace {

// ---------------------------------------------------------------------------------------------
// Text as Live writes it: one tab per level, `<X Value="…" />`, raw UTF-8, numbers in the shortest
// form that reads back the same (no locale, no "448.0").

// A number's text in a buffer of its own: a set holds tens of thousands of them, and none should
// cost an allocation.
class Number {
public:
    explicit Number(double value)
    {
        if (value == 0) {
            value = 0; // never "-0"
        }
        size_ = std::to_chars(buffer_, buffer_ + sizeof(buffer_), value).ptr - buffer_;
    }
    explicit Number(qint64 value) { size_ = std::to_chars(buffer_, buffer_ + sizeof(buffer_), value).ptr - buffer_; }

    operator QByteArrayView() const { return { buffer_, size_ }; }
    [[nodiscard]] QByteArray bytes() const { return { buffer_, size_ }; }

private:
    char buffer_[32];
    qsizetype size_ = 0;
};

Number number(double value) { return Number(value); }
Number number(qint64 value) { return Number(value); }
Number number(int value) { return Number(static_cast<qint64>(value)); }

QByteArray boolean(bool value) { return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"); }

// Free text (titles, names, paths) as XML 1.0 can carry it in an attribute: control characters go
// (a line break or tab becomes a space, as a parser would make of it anyway), and so do the
// non-characters U+FFFE/U+FFFF and halves of surrogate pairs.
QByteArray text(const QString& value)
{
    QString clean;
    clean.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            clean.append(c);
            clean.append(value.at(++i));
            continue;
        }
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            continue;
        }
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            clean.append(u' ');
            continue;
        }
        if (c.unicode() < 0x20) {
            continue;
        }
        clean.append(c);
    }
    return clean.toUtf8();
}

// Views: an attribute's text is written out at once, so the literals and the numbers formatted for
// the call are never copied into a buffer of their own (a set of hundreds of clips has tens of
// thousands of them).
using Attributes = std::initializer_list<std::pair<std::string_view, QByteArrayView>>;

// Written into a small buffer that goes on to `sink` whenever it fills, when there is one; the
// whole text stays in memory only when it is asked for as text.
class XmlText {
public:
    explicit XmlText(int depth, LiveSetGzipPieces* sink = nullptr)
        : depth_(depth)
        , sink_(sink)
    {
        if (sink_) {
            out_.reserve(spillSize + 4096);
        }
    }

    void declaration() { out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

    void open(std::string_view name, Attributes attributes = {})
    {
        start(name, attributes);
        out_ += ">\n";
        ++depth_;
        spill();
    }

    void close(std::string_view name)
    {
        --depth_;
        indent();
        out_ += "</";
        out_.append(name);
        out_ += ">\n";
        spill();
    }

    void empty(std::string_view name, Attributes attributes = {})
    {
        start(name, attributes);
        out_ += " />\n";
        spill();
    }

    void value(std::string_view name, QByteArrayView value) { empty(name, { { "Value", value } }); }
    void value(std::string_view name, const QByteArray& value) { this->value(name, QByteArrayView(value)); }
    void value(std::string_view name, const char* value) { this->value(name, QByteArrayView(value)); }
    void value(std::string_view name, int value) { this->value(name, number(value)); }
    void value(std::string_view name, qint64 value) { this->value(name, number(value)); }
    void value(std::string_view name, double value) { this->value(name, number(value)); }
    void value(std::string_view name, bool value) { this->value(name, boolean(value)); }

    // `<name><Value /></name>`, Live's empty reference.
    void emptyReference(std::string_view name)
    {
        open(name);
        empty("Value");
        close(name);
    }

    [[nodiscard]] std::string_view text() const { return out_; }

    // What is left in the buffer, to the sink.
    void finish()
    {
        if (sink_) {
            sink_->add(out_);
            out_.clear();
        }
    }

private:
    static constexpr size_t spillSize = 16 * 1024;

    void spill()
    {
        if (sink_ && out_.size() >= spillSize) {
            finish();
        }
    }

    void indent() { out_.append(static_cast<size_t>(depth_), '\t'); }

    void start(std::string_view name, Attributes attributes)
    {
        indent();
        out_ += '<';
        out_.append(name);
        for (const auto& [key, value] : attributes) {
            out_ += ' ';
            out_.append(key);
            out_ += "=\"";
            appendEscaped(value);
            out_ += '"';
        }
    }

    // Runs without a character to escape (nearly every value) go out in one append.
    void appendEscaped(QByteArrayView value)
    {
        qsizetype run = 0;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char* entity = nullptr;
            switch (value[i]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                continue;
            }
            out_.append(value.data() + run, static_cast<size_t>(i - run));
            out_.append(entity);
            run = i + 1;
        }
        out_.append(value.data() + run, static_cast<size_t>(value.size() - run));
    }

    // A standard string: its appends are inlined, where those of a QByteArray of this Qt go through
    // its general insert and made writing a large set several times slower.
    std::string out_;
    int depth_ = 0;
    LiveSetGzipPieces* sink_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The document, checked and put in order before anything is written.

constexpr double sentinelTime = -63072000; // the time of an envelope's first event: "from the start"
constexpr int sceneCount = 8;
constexpr int firstTrackId = 8;

[[noreturn]] void reject(const QString& message) { throw LiveSetError(LiveSetError::Kind::unsupported, message); }

void requireTime(double beat, const QString& what)
{
    if (!std::isfinite(beat) || beat < 0) {
        reject(QStringLiteral("%1 is not a position on the arrangement (%2).").arg(what).arg(beat));
    }
}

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

struct Meter {
    double beat = 0;
    int numerator = 4;
    int denominator = 4;
    int encoded = 201;
};

struct Plan {
    LiveVersion version = LiveVersion::live12;
    bool live12 = true;
    std::vector<PlacedTrack> tracks;
    std::vector<PlacedMidiTrack> midiTracks;
    std::vector<LiveSetTempoChange> tempos; // first at beat 0, no repeats
    std::vector<Meter> meters; // first at beat 0, no repeats
    std::vector<LiveSetLocator> locators; // by beat, one per beat
};

double fileSeconds(const LiveSetSample& sample)
{
    if (sample.frames > 0 && sample.sampleRate > 0) {
        return static_cast<double>(sample.frames) / sample.sampleRate;
    }
    return sample.durationSeconds > 0 && std::isfinite(sample.durationSeconds) ? sample.durationSeconds : 0;
}

Plan plan(const LiveSetDocument& document)
{
    Plan result;
    result.version = document.version;
    result.live12 = document.version == LiveVersion::live12;

    std::vector<LiveSetTempoChange> tempos = document.tempoChanges;
    std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });
    for (const LiveSetTempoChange& change : tempos) {
        requireTime(change.beat, QStringLiteral("A tempo change"));
        if (!std::isfinite(change.bpm) || change.bpm <= 0) {
            reject(QStringLiteral("A tempo of %1 BPM cannot be written.").arg(change.bpm));
        }
        if (result.tempos.empty()) {
            result.tempos.push_back({ 0, change.bpm }); // the set's tempo, from the start
        } else if (change.beat == result.tempos.back().beat) {
            result.tempos.back().bpm = change.bpm; // the later of two at one beat applies
        } else if (change.bpm != result.tempos.back().bpm) {
            result.tempos.push_back(change);
        }
    }
    if (result.tempos.empty()) {
        result.tempos.push_back({ 0, 120 });
    }

    std::vector<LiveSetMeterChange> meters = document.meterChanges;
    std::stable_sort(meters.begin(), meters.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });
    for (const LiveSetMeterChange& change : meters) {
        requireTime(change.beat, QStringLiteral("A time signature change"));
        const std::optional<int> encoded = encodeLiveTimeSignature(change.numerator, change.denominator);
        if (!encoded) {
            reject(QStringLiteral("Live cannot hold the time signature %1/%2.").arg(change.numerator).arg(change.denominator));
        }
        const Meter meter { change.beat, change.numerator, change.denominator, *encoded };
        if (result.meters.empty()) {
            result.meters.push_back(meter);
            result.meters.back().beat = 0;
        } else if (meter.beat == result.meters.back().beat) {
            result.meters.back() = meter;
        } else if (meter.encoded != result.meters.back().encoded) {
            result.meters.push_back(meter);
        }
    }
    if (result.meters.empty()) {
        result.meters.push_back({});
    }

    std::vector<LiveSetLocator> locators = document.locators;
    std::stable_sort(locators.begin(), locators.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });
    for (const LiveSetLocator& locator : locators) {
        requireTime(locator.beat, QStringLiteral("The locator \"%1\"").arg(locator.name));
        // Live's files never show two locators at one time; one name for both keeps each findable.
        if (!result.locators.empty() && result.locators.back().beat == locator.beat) {
            result.locators.back().name += QStringLiteral(" – ") + locator.name;
        } else {
            result.locators.push_back(locator);
        }
    }

    for (const LiveSetAudioTrack& track : document.tracks) {
        PlacedTrack placed { &track, {} };
        for (const LiveSetAudioClip& clip : track.clips) {
            const QString what = QStringLiteral("The clip \"%1\" of the track \"%2\"").arg(clip.name, track.name);
            requireTime(clip.startBeat, what);
            if (!std::isfinite(clip.lengthBeats) || clip.lengthBeats <= 0) {
                reject(QStringLiteral("%1 has no length.").arg(what));
            }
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
            const double available = fileSeconds(clip.sample);
            if (available > 0 && seconds > available) {
                seconds = available;
                lengthBeats = available * clip.tempo / 60;
            }
            placed.clips.push_back({ &clip, lengthBeats, seconds });
        }
        std::stable_sort(placed.clips.begin(), placed.clips.end(),
            [](const PlacedClip& a, const PlacedClip& b) { return a.clip->startBeat < b.clip->startBeat; });
        for (std::size_t i = 1; i < placed.clips.size(); ++i) {
            const PlacedClip& before = placed.clips[i - 1];
            const PlacedClip& after = placed.clips[i];
            // A hair of overlap is rounding from the caller's beat arithmetic, not a second clip.
            if (before.clip->startBeat + before.lengthBeats > after.clip->startBeat + 1e-6) {
                reject(QStringLiteral("The clips \"%1\" and \"%2\" of the track \"%3\" overlap.")
                           .arg(before.clip->name, after.clip->name, track.name));
            }
        }
        result.tracks.push_back(std::move(placed));
    }

    if (!document.midiTracks.empty() && document.version == LiveVersion::live10) {
        reject(QStringLiteral("A Live 10 set is written without MIDI tracks."));
    }
    for (const LiveSetMidiTrack& track : document.midiTracks) {
        PlacedMidiTrack placed { &track, {} };
        for (const LiveSetMidiClip& clip : track.clips) {
            const QString what = QStringLiteral("The clip \"%1\" of the track \"%2\"").arg(clip.name, track.name);
            requireTime(clip.startBeat, what);
            if (!std::isfinite(clip.lengthBeats) || clip.lengthBeats <= 0) {
                reject(QStringLiteral("%1 has no length.").arg(what));
            }
            placed.clips.push_back(&clip);
        }
        std::stable_sort(placed.clips.begin(), placed.clips.end(),
            [](const LiveSetMidiClip* a, const LiveSetMidiClip* b) { return a->startBeat < b->startBeat; });
        for (std::size_t i = 1; i < placed.clips.size(); ++i) {
            const LiveSetMidiClip& before = *placed.clips[i - 1];
            if (before.startBeat + before.lengthBeats > placed.clips[i]->startBeat + 1e-6) {
                reject(QStringLiteral("The clips \"%1\" and \"%2\" of the track \"%3\" overlap.")
                           .arg(before.name, placed.clips[i]->name, track.name));
            }
        }
        result.midiTracks.push_back(std::move(placed));
    }
    return result;
}

const Meter& meterAt(const Plan& plan, double beat)
{
    const Meter* found = &plan.meters.front();
    for (const Meter& meter : plan.meters) {
        if (meter.beat <= beat) {
            found = &meter;
        }
    }
    return *found;
}

// ---------------------------------------------------------------------------------------------
// The pointee Ids (2.4 of the format notes): the main and pre-hear tracks keep the Ids every Live set
// gives them; everything else counts up from above the largest of those.

struct FixedIds {
    static constexpr int mainOn = 1, mainSpeaker = 2, mainPan = 3, mainPanModulation = 4, mainVolume = 5,
                         mainVolumeModulation = 6, mainCrossFadeState = 7, tempo = 8, tempoModulation = 9,
                         timeSignature = 10, grooveAmount = 11, grooveAmountModulation = 12, crossFade = 13,
                         crossFadeModulation = 14, mainFreezeOn = 15, mainFreezeVolume = 16,
                         mainFreezeTransposition = 17, mainFreezeGrainSize = 18, mainFreezeFlux = 19,
                         mainFreezeSampleOffset = 20, preHearOn = 21, preHearSpeaker = 22, preHearPan = 23,
                         preHearPanModulation = 24, preHearVolume = 25, preHearVolumeModulation = 26,
                         preHearCrossFadeState = 27, mainSplitL = 16175, mainSplitLModulation = 16176,
                         mainSplitR = 16177, mainSplitRModulation = 16178, preHearSplitL = 16179,
                         preHearSplitLModulation = 16180, preHearSplitR = 16181, preHearSplitRModulation = 16182,
                         mainMixerPointee = 19730, mainFreezePointee = 19731, preHearMixerPointee = 19732,
                         mainFreezeTransientEnvelope = 22179, mainFreezeComplexProFormants = 22180,
                         mainFreezeComplexProEnvelope = 22181;
};

class PointeeIds {
public:
    explicit PointeeIds(bool live12)
        : next_(live12 ? FixedIds::mainFreezeComplexProEnvelope + 1 : FixedIds::preHearMixerPointee + 1)
    {
    }
    qint64 take() { return next_++; }
    qint64 next() const { return next_; }

private:
    qint64 next_;
};

// ---------------------------------------------------------------------------------------------
// What differs between the releases whose structure the writer copies (their headers are
// liveVersionHeader's): Live 12.2.6, and Live 11.0, whose structure a Live 10 set starts from before
// it takes Live 10's own (LiveSetShapes). Each line is what the format notes show the release
// writing; the writer asks these, never the version itself, for an element one release lacks.

struct ReleaseShape {
    bool mpeSettings = true; // routings' MpeSettings: Live 11.1 on
    bool resetMidiControllers = true; // ResetNonautomatedMidiControllersOnClipStarts: Live 11.0.12 on
    bool deviceViewData = false; // ViewData in mixers and sequencers: Live 12.3 on
    bool sourceHint = false; // FileRef/SourceHint: Live 12.3 on
    int takeId = 1; // an arrangement clip's TakeId: 0 in Live 11.0's files
    int midiFoldMode = -99; // 0 before Live 12
};

ReleaseShape releaseShape(LiveVersion version)
{
    if (version == LiveVersion::live12) {
        return {};
    }
    return { false, false, false, false, 0, 0 };
}

// ---------------------------------------------------------------------------------------------
// The set, element by element, in the order and shape Live 11.0 / 12.2 writes them.

class SetWriter {
public:
    SetWriter(const Plan& plan)
        : plan_(plan)
        , v12_(plan.live12)
        , shape_(releaseShape(plan.version))
        , ids_(plan.live12)
    {
    }

    // The set's XML, or with `compressed` its .als file: compressed as it is written, so that
    // only the compressed set is ever held whole.
    QByteArray write(const LiveVersionHeader& header, bool compressed)
    {
        std::optional<LiveSetGzipPieces> pieces;
        if (compressed) {
            pieces.emplace();
        }
        LiveSetGzipPieces* sink = pieces ? &*pieces : nullptr;
        // The tracks come first in the file but draw their Ids from the shared counter, and
        // NextPointeeId precedes them: they are written first, into a piece of their own.
        const int tracksPiece = pieces ? pieces->begin() : 0;
        XmlText tracks(2, sink);
        x_ = &tracks;
        tracks.open("Tracks");
        int trackId = firstTrackId;
        for (const PlacedTrack& track : plan_.tracks) {
            audioTrack(track, trackId++);
        }
        for (const PlacedMidiTrack& track : plan_.midiTracks) {
            midiTrack(track, trackId++);
        }
        tracks.close("Tracks");
        tracks.finish();

        const int headPiece = pieces ? pieces->begin() : 0;
        XmlText head(0, sink);
        head.declaration();
        rootElement(head, header);
        head.open("LiveSet");
        head.value("NextPointeeId", ids_.next());
        head.value("OverwriteProtectionNumber", header.overwriteProtectionNumber);
        head.value("LomId", 0);
        head.value("LomIdView", 0);
        head.finish();

        const int restPiece = pieces ? pieces->begin() : 0;
        XmlText rest(2, sink);
        x_ = &rest;
        restOfSet(); // ends with LiveSet and Ableton closed
        rest.finish();
        x_ = nullptr;

        if (pieces) {
            const int order[] = { headPiece, tracksPiece, restPiece };
            return pieces->file(order);
        }
        QByteArray xml;
        xml.reserve(static_cast<qsizetype>(head.text().size() + tracks.text().size() + rest.text().size()));
        for (const std::string_view part : { head.text(), tracks.text(), rest.text() }) {
            xml.append(part.data(), static_cast<qsizetype>(part.size()));
        }
        return xml;
    }

private:
    XmlText& x() { return *x_; }

    // The root as the release writes it: Live 11.0 has no SchemaChangeCount.
    static void rootElement(XmlText& head, const LiveVersionHeader& header)
    {
        const QByteArray minor = header.minorVersion.toUtf8();
        const QByteArray creator = header.creator.toUtf8();
        const QByteArray revision = header.revision.toUtf8();
        if (header.schemaChangeCount) {
            head.open("Ableton",
                { { "MajorVersion", "5" }, { "MinorVersion", minor },
                    { "SchemaChangeCount", number(*header.schemaChangeCount) }, { "Creator", creator },
                    { "Revision", revision } });
        } else {
            head.open("Ableton",
                { { "MajorVersion", "5" }, { "MinorVersion", minor }, { "Creator", creator }, { "Revision", revision } });
        }
    }

    // --- shapes shared by every parameter and device -------------------------------------------

    void target(std::string_view name, qint64 id)
    {
        x().open(name, { { "Id", number(id) } });
        x().value("LockEnvelope", 0);
        x().close(name);
    }

    void range(std::string_view name, const char* min, const char* max)
    {
        x().open(name);
        x().value("Min", min);
        x().value("Max", max);
        x().close(name);
    }

    void floatParameter(std::string_view name, const char* manual, const char* min, const char* max, qint64 automation,
        qint64 modulation)
    {
        x().open(name);
        x().value("LomId", 0);
        x().value("Manual", manual);
        range("MidiControllerRange", min, max);
        target("AutomationTarget", automation);
        target("ModulationTarget", modulation);
        x().close(name);
    }

    void boolParameter(std::string_view name, qint64 automation)
    {
        x().open(name);
        x().value("LomId", 0);
        x().value("Manual", true);
        target("AutomationTarget", automation);
        range("MidiCCOnOffThresholds", "64", "127");
        x().close(name);
    }

    void crossFadeState(qint64 automation)
    {
        x().open("CrossFadeState");
        x().value("LomId", 0);
        x().value("Manual", 1);
        target("AutomationTarget", automation);
        if (v12_) {
            range("MidiControllerRange", "0", "2");
        }
        x().close("CrossFadeState");
    }

    // The children every device (mixer, sequencer) starts with.
    void deviceHead(qint64 onId, qint64 pointeeId, int lastSelectedTimeable)
    {
        x().value("LomId", 0);
        x().value("LomIdView", 0);
        x().value("IsExpanded", true);
        if (v12_) {
            x().value("BreakoutIsExpanded", false);
        }
        boolParameter("On", onId);
        x().value("ModulationSourceCount", 0);
        x().empty("ParametersListWrapper", { { "LomId", "0" } });
        x().empty("Pointee", { { "Id", number(pointeeId) } });
        x().value("LastSelectedTimeableIndex", lastSelectedTimeable);
        x().value("LastSelectedClipEnvelopeIndex", 0);
        x().emptyReference("LastPresetRef");
        x().empty("LockedScripts");
        x().value("IsFolded", false);
        x().value("ShouldShowPresetName", false);
        x().value("UserName", "");
        x().value("Annotation", "");
        x().emptyReference("SourceContext");
        if (v12_) {
            x().value("MpePitchBendUsesTuning", true);
        }
        if (shape_.deviceViewData) {
            x().value("ViewData", "{}");
        }
    }

    void routing(std::string_view name, const char* target, const char* upper, const char* lower)
    {
        x().open(name);
        x().value("Target", target);
        x().value("UpperDisplayString", upper);
        x().value("LowerDisplayString", lower);
        if (shape_.mpeSettings) {
            x().open("MpeSettings");
            x().value("ZoneType", 0);
            x().value("FirstNoteChannel", 1);
            x().value("LastNoteChannel", 15);
            x().close("MpeSettings");
        }
        if (v12_) {
            x().value("MpePitchBendUsesTuning", true);
        }
        x().close(name);
    }

    void trackRoutings(bool toMainBus)
    {
        routing("AudioInputRouting", "AudioIn/External/S0", "Ext. In", "1/2");
        routing("MidiInputRouting", "MidiIn/External.All/-1", "Ext: All Ins", "");
        if (toMainBus) {
            routing("AudioOutputRouting", v12_ ? "AudioOut/Main" : "AudioOut/Master", "Master", "");
        } else {
            routing("AudioOutputRouting", "AudioOut/External/S0", "Ext. Out", "1/2");
        }
        routing("MidiOutputRouting", "MidiOut/None", "None", "");
    }

    void automationLane(int id, int selectedDevice, int selectedEnvelope, int height)
    {
        x().open("AutomationLane", { { "Id", number(id) } });
        x().value("SelectedDevice", selectedDevice);
        x().value("SelectedEnvelope", selectedEnvelope);
        x().value("IsContentSelectedInDocument", false);
        x().value("LaneHeight", height);
        x().close("AutomationLane");
    }

    void clipEnvelopeChooser(int device, int envelope, bool preferModulation)
    {
        x().open("ClipEnvelopeChooserViewState");
        x().value("SelectedDevice", device);
        x().value("SelectedEnvelope", envelope);
        x().value("PreferModulationVisible", preferModulation);
        x().close("ClipEnvelopeChooserViewState");
    }

    // The track children up to LinkedTrackGroupId; `envelopes` writes the inside of Envelopes.
    template <typename Envelopes>
    void trackHead(const QByteArray& name, const QByteArray& userName, const QByteArray& firstClipName, int color,
        bool unfolded, Envelopes envelopes)
    {
        x().value("LomId", 0);
        x().value("LomIdView", 0);
        x().value("IsContentSelectedInDocument", false);
        x().value("PreferredContentViewMode", 0);
        x().open("TrackDelay");
        x().value("Value", 0);
        x().value("IsValueSampleBased", false);
        x().close("TrackDelay");
        x().open("Name");
        x().value("EffectiveName", name);
        x().value("UserName", userName);
        x().value("Annotation", "");
        x().value("MemorizedFirstClipName", firstClipName);
        x().close("Name");
        x().value("Color", color);
        x().open("AutomationEnvelopes");
        envelopes();
        x().close("AutomationEnvelopes");
        x().value("TrackGroupId", -1);
        x().value("TrackUnfolded", unfolded);
        x().empty("DevicesListWrapper", { { "LomId", "0" } });
        x().empty("ClipSlotsListWrapper", { { "LomId", "0" } });
        if (v12_) {
            x().empty("ArrangementClipsListWrapper", { { "LomId", "0" } });
            x().empty("TakeLanesListWrapper", { { "LomId", "0" } });
        }
        x().value("ViewData", "{}");
        x().open("TakeLanes");
        x().empty("TakeLanes");
        x().value("AreTakeLanesFolded", true);
        x().close("TakeLanes");
        x().value("LinkedTrackGroupId", -1);
    }

    void trackAttributes(std::string_view name, const char* toolPanel)
    {
        if (v12_) {
            x().open(name,
                { { "SelectedToolPanel", toolPanel }, { "SelectedTransformationName", "" },
                    { "SelectedGeneratorName", "" } });
        } else {
            x().open(name);
        }
    }

    void clipSlots(int count)
    {
        if (count == 0) {
            x().empty("ClipSlotList");
            return;
        }
        x().open("ClipSlotList");
        for (int i = 0; i < count; ++i) {
            x().open("ClipSlot", { { "Id", number(i) } });
            x().value("LomId", 0);
            x().emptyReference("ClipSlot");
            x().value("HasStop", true);
            x().value("NeedRefreeze", true);
            x().close("ClipSlot");
        }
        x().close("ClipSlotList");
    }

    void transformViewState()
    {
        x().open("AutomationTransformViewState");
        x().value("IsTransformPending", false);
        x().empty("TimeAndValueTransforms");
        x().close("AutomationTransformViewState");
    }

    struct SequencerIds {
        qint64 on, pointee, volume, transposition, transientEnvelope, grainSize, flux, sampleOffset,
            complexProFormants, complexProEnvelope;
    };

    SequencerIds freshSequencerIds()
    {
        SequencerIds ids {};
        ids.on = ids_.take();
        ids.pointee = ids_.take();
        ids.volume = ids_.take();
        ids.transposition = ids_.take();
        ids.transientEnvelope = v12_ ? ids_.take() : 0;
        ids.grainSize = ids_.take();
        ids.flux = ids_.take();
        ids.sampleOffset = ids_.take();
        ids.complexProFormants = v12_ ? ids_.take() : 0;
        ids.complexProEnvelope = v12_ ? ids_.take() : 0;
        return ids;
    }

    // The body of a MainSequencer, FreezeSequencer or the main track's freeze AudioSequencer.
    template <typename Clips>
    void sequencerBody(const SequencerIds& ids, int slots, int monitoring, Clips clips)
    {
        deviceHead(ids.on, ids.pointee, 0);
        clipSlots(slots);
        x().value("MonitoringEnum", monitoring);
        if (v12_) {
            x().value("KeepRecordMonitoringLatency", true);
        }
        x().open("Sample");
        x().open("ArrangerAutomation");
        clips();
        transformViewState();
        x().close("ArrangerAutomation");
        x().close("Sample");
        target("VolumeModulationTarget", ids.volume);
        target("TranspositionModulationTarget", ids.transposition);
        if (v12_) {
            target("TransientEnvelopeModulationTarget", ids.transientEnvelope);
        }
        target("GrainSizeModulationTarget", ids.grainSize);
        target("FluxModulationTarget", ids.flux);
        target("SampleOffsetModulationTarget", ids.sampleOffset);
        if (v12_) {
            target("ComplexProFormantsModulationTarget", ids.complexProFormants);
            target("ComplexProEnvelopeModulationTarget", ids.complexProEnvelope);
        }
        x().value("PitchViewScrollPosition", -1073741824);
        x().value("SampleOffsetModulationScrollPosition", -1073741824);
        x().open("Recorder");
        x().value("IsArmed", false);
        x().value("TakeCounter", 1);
        x().close("Recorder");
    }

    void innerDeviceChain()
    {
        x().open("DeviceChain");
        x().empty("Devices");
        x().empty("SignalModulations");
        x().close("DeviceChain");
    }

    // --- the audio track -------------------------------------------------------------------------

    // The mixer of an audio or MIDI track, fresh pointee Ids in the order Live gives them.
    void trackMixer()
    {
        x().open("Mixer");
        const qint64 onId = ids_.take();
        const qint64 pointee = ids_.take();
        deviceHead(onId, pointee, 0);
        x().empty("Sends"); // no return tracks
        boolParameter("Speaker", ids_.take());
        x().value("SoloSink", false);
        x().value("PanMode", 0);
        const qint64 pan = ids_.take();
        floatParameter("Pan", "0", "-1", "1", pan, ids_.take());
        const qint64 splitL = ids_.take();
        floatParameter("SplitStereoPanL", "-1", "-1", "1", splitL, ids_.take());
        const qint64 splitR = ids_.take();
        floatParameter("SplitStereoPanR", "1", "-1", "1", splitR, ids_.take());
        const qint64 volume = ids_.take();
        floatParameter("Volume", "1", "0.0003162277571", "1.99526238", volume, ids_.take());
        x().value(v12_ ? "ViewStateSessionTrackWidth" : "ViewStateSesstionTrackWidth", 93);
        crossFadeState(ids_.take());
        x().empty("SendsListWrapper", { { "LomId", "0" } });
        x().close("Mixer");
    }

    void audioTrack(const PlacedTrack& placed, int trackId)
    {
        const LiveSetAudioTrack& track = *placed.track;
        const int color = std::clamp(track.colorIndex, 0, 69);
        const QByteArray name = text(track.name);
        const QByteArray firstClip = placed.clips.empty() ? QByteArray() : text(placed.clips.front().clip->name);

        if (v12_) {
            x().open("AudioTrack",
                { { "Id", number(trackId) }, { "SelectedToolPanel", "3" }, { "SelectedTransformationName", "" },
                    { "SelectedGeneratorName", "" } });
        } else {
            x().open("AudioTrack", { { "Id", number(trackId) } });
        }
        // A role track is named by us, so the name goes into UserName too: with it empty Live would
        // make up "n-<first clip>" names.
        trackHead(name, name, firstClip, color, true, [this] { x().empty("Envelopes"); });
        x().value("SavedPlayingSlot", -1);
        x().value("SavedPlayingOffset", 0);
        x().value("Freeze", false);
        if (!v12_) {
            x().value("VelocityDetail", 0);
        }
        x().value("NeedArrangerRefreeze", true);
        x().value("PostProcessFreezeClips", 0);

        x().open("DeviceChain");
        x().open("AutomationLanes");
        x().open("AutomationLanes");
        automationLane(0, 1, 0, 68);
        x().close("AutomationLanes");
        x().value("AreAdditionalAutomationLanesFolded", false);
        x().close("AutomationLanes");
        clipEnvelopeChooser(1, 1, true);
        trackRoutings(true);

        trackMixer();

        x().open("MainSequencer");
        sequencerBody(freshSequencerIds(), sceneCount, 2, [&] {
            if (placed.clips.empty()) {
                x().empty("Events");
                return;
            }
            x().open("Events");
            int clipId = 0;
            for (const PlacedClip& clip : placed.clips) {
                audioClip(clip, clipId++, color);
            }
            x().close("Events");
        });
        x().close("MainSequencer");

        x().open("FreezeSequencer");
        sequencerBody(freshSequencerIds(), sceneCount, 1, [this] { x().empty("Events"); });
        x().close("FreezeSequencer");

        innerDeviceChain();
        x().close("DeviceChain");
        if (v12_) {
            x().value("IsTuned", true);
        }
        x().close("AudioTrack");
    }

    void audioClip(const PlacedClip& placed, int clipId, int color)
    {
        const LiveSetAudioClip& clip = *placed.clip;
        const double start = clip.startBeat;
        const double end = start + placed.lengthBeats;
        const double seconds = placed.seconds;
        const Meter& meter = meterAt(plan_, start);

        x().open("AudioClip", { { "Id", number(clipId) }, { "Time", number(start) } });
        x().value("LomId", 0);
        x().value("LomIdView", 0);
        x().value("CurrentStart", start);
        x().value("CurrentEnd", end);
        // The loop values are seconds of the file when unwarped, beats of the clip when warped.
        const double loopEnd = clip.warped ? placed.lengthBeats : seconds;
        x().open("Loop");
        x().value("LoopStart", 0);
        x().value("LoopEnd", loopEnd);
        x().value("StartRelative", 0);
        x().value("LoopOn", false);
        x().value("OutMarker", loopEnd);
        x().value("HiddenLoopStart", 0);
        x().value("HiddenLoopEnd", loopEnd);
        x().close("Loop");
        x().value("Name", text(clip.name));
        x().value("Annotation", "");
        x().value("Color", color);
        x().value("LaunchMode", 0);
        x().value("LaunchQuantisation", 0);
        x().open("TimeSignature");
        x().open("TimeSignatures");
        x().open("RemoteableTimeSignature", { { "Id", "0" } });
        x().value("Numerator", meter.numerator);
        x().value("Denominator", meter.denominator);
        x().value("Time", 0);
        x().close("RemoteableTimeSignature");
        x().close("TimeSignatures");
        x().close("TimeSignature");
        x().open("Envelopes");
        x().empty("Envelopes");
        x().close("Envelopes");
        x().open("ScrollerTimePreserver");
        x().value("LeftTime", 0);
        x().value("RightTime", loopEnd);
        x().close("ScrollerTimePreserver");
        x().open("TimeSelection");
        x().value("AnchorTime", 0);
        x().value("OtherTime", 0);
        x().close("TimeSelection");
        x().value("Legato", false);
        x().value("Ram", false);
        x().open("GrooveSettings");
        x().value("GrooveId", -1);
        x().close("GrooveSettings");
        x().value("Disabled", false);
        x().value("VelocityAmount", 0);
        followAction(1);
        grid();
        x().value("FreezeStart", 0);
        x().value("FreezeEnd", 0);
        x().value("IsWarped", clip.warped);
        x().value("TakeId", shape_.takeId);
        if (v12_) {
            x().value("IsInKey", true);
            x().open("ScaleInformation");
            x().value("Root", 0);
            x().value("Name", 0);
            x().close("ScaleInformation");
        }
        sampleRef(clip.sample);
        x().open("Onsets");
        x().empty("UserOnsets");
        x().value("HasUserOnsets", false);
        x().close("Onsets");
        x().value("WarpMode", clip.warped ? static_cast<int>(clip.warpMode) : 0);
        x().value("GranularityTones", 30);
        x().value("GranularityTexture", 65);
        x().value("FluctuationTexture", 25);
        x().value("TransientResolution", 6);
        x().value("TransientLoopMode", 2);
        x().value("TransientEnvelope", 100);
        x().value("ComplexProFormants", 100);
        x().value("ComplexProEnvelope", 128);
        x().value("Sync", true);
        x().value("HiQ", true);
        x().value("Fade", true);
        x().open("Fades");
        x().value("FadeInLength", 0);
        x().value("FadeOutLength", 0);
        x().value("ClipFadesAreInitialized", true);
        x().value("CrossfadeInState", 0);
        x().value("FadeInCurveSkew", 0);
        x().value("FadeInCurveSlope", 0);
        x().value("FadeOutCurveSkew", 0);
        x().value("FadeOutCurveSlope", 0);
        x().value("IsDefaultFadeIn", true);
        x().value("IsDefaultFadeOut", true);
        x().close("Fades");
        x().value("PitchCoarse", clip.pitchCoarse);
        x().value("PitchFine", 0);
        x().value("SampleVolume", 1);
        if (!v12_) {
            x().value("MarkerDensity", 2);
            x().value("AutoWarpTolerance", 4);
        }
        x().open("WarpMarkers");
        x().empty("WarpMarker", { { "Id", "0" }, { "SecTime", "0" }, { "BeatTime", "0" } });
        if (clip.warped) {
            // The file's end pinned at its own tempo, and 1/32 beat past it, as Live marks a clip it
            // warped whole: at that tempo it plays at its own speed, as long as it is.
            const double fileEnd = fileSeconds(clip.sample) > 0 ? fileSeconds(clip.sample) : seconds;
            const double fileBeats = fileEnd * clip.tempo / 60;
            x().empty("WarpMarker", { { "Id", "1" }, { "SecTime", number(fileEnd) }, { "BeatTime", number(fileBeats) } });
            x().empty("WarpMarker",
                { { "Id", "2" }, { "SecTime", number(fileEnd + 60 / clip.tempo / 32) },
                    { "BeatTime", number(fileBeats + 0.03125) } });
        } else {
            // Live writes markers for unwarped clips too; they hold the song tempo: 1/32 beat apart.
            x().empty("WarpMarker",
                { { "Id", "1" }, { "SecTime", number(60 / clip.tempo / 32) }, { "BeatTime", "0.03125" } });
        }
        x().close("WarpMarkers");
        x().empty("SavedWarpMarkersForStretched");
        x().value("MarkersGenerated", true);
        x().value(v12_ ? "IsSongTempoLeader" : "IsSongTempoMaster", false);
        x().close("AudioClip");
    }

    // --- the MIDI track --------------------------------------------------------------------------
    // As Live 11.1.5 writes a MIDI track (a Live-saved set's MidiTrack and arrangement MidiClip,
    // element by element), with no device on it, as a new MIDI track has; Live 11.0 and Live 12 take
    // the differences the format notes give for tracks of those releases.

    // The pitch bend, pressure and the 128 controllers a MIDI track's clips can automate.
    static constexpr int midiControllerTargets = 131;

    void midiTrack(const PlacedMidiTrack& placed, int trackId)
    {
        const LiveSetMidiTrack& track = *placed.track;
        const int color = std::clamp(track.colorIndex, 0, 69);
        const QByteArray name = text(track.name);
        const QByteArray firstClip = placed.clips.empty() ? QByteArray() : text(placed.clips.front()->name);

        if (v12_) {
            x().open("MidiTrack",
                { { "Id", number(trackId) }, { "SelectedToolPanel", "3" }, { "SelectedTransformationName", "" },
                    { "SelectedGeneratorName", "" } });
        } else {
            x().open("MidiTrack", { { "Id", number(trackId) } });
        }
        trackHead(name, name, firstClip, color, true, [this] { x().empty("Envelopes"); });
        x().value("SavedPlayingSlot", -1);
        x().value("SavedPlayingOffset", 0);
        x().value("Freeze", false);
        if (!v12_) {
            x().value("VelocityDetail", 0);
        }
        x().value("NeedArrangerRefreeze", true);
        x().value("PostProcessFreezeClips", 0);

        x().open("DeviceChain");
        x().open("AutomationLanes");
        x().open("AutomationLanes");
        automationLane(0, 0, 0, 68);
        x().close("AutomationLanes");
        x().value("AreAdditionalAutomationLanesFolded", false);
        x().close("AutomationLanes");
        clipEnvelopeChooser(0, 0, false);
        trackRoutings(true);
        trackMixer();

        x().open("MainSequencer");
        const qint64 onId = ids_.take();
        const qint64 pointee = ids_.take();
        deviceHead(onId, pointee, 0);
        clipSlots(sceneCount);
        x().value("MonitoringEnum", 1);
        if (v12_) {
            x().value("KeepRecordMonitoringLatency", true);
        }
        x().open("ClipTimeable");
        x().open("ArrangerAutomation");
        if (placed.clips.empty()) {
            x().empty("Events");
        } else {
            x().open("Events");
            int clipId = 0;
            for (const LiveSetMidiClip* clip : placed.clips) {
                midiClip(*clip, clipId++, color);
            }
            x().close("Events");
        }
        transformViewState();
        x().close("ArrangerAutomation");
        x().close("ClipTimeable");
        x().open("Recorder");
        x().value("IsArmed", false);
        x().value("TakeCounter", 0);
        x().close("Recorder");
        x().open("MidiControllers");
        for (int i = 0; i < midiControllerTargets; ++i) {
            const std::string element = "ControllerTargets." + std::to_string(i);
            target(element, ids_.take());
        }
        x().close("MidiControllers");
        x().close("MainSequencer");

        x().open("FreezeSequencer");
        sequencerBody(freshSequencerIds(), sceneCount, 1, [this] { x().empty("Events"); });
        x().close("FreezeSequencer");

        innerDeviceChain();
        x().close("DeviceChain");
        x().value("ReWireSlaveMidiTargetId", 0);
        x().value("PitchbendRange", 96);
        if (v12_) {
            x().value("IsTuned", true);
        }
        x().close("MidiTrack");
    }

    // An arrangement clip without notes that does not loop: it only names its stretch of the
    // arrangement.
    void midiClip(const LiveSetMidiClip& clip, int clipId, int color)
    {
        const double start = clip.startBeat;
        const double length = clip.lengthBeats;
        const Meter& meter = meterAt(plan_, start);

        x().open("MidiClip", { { "Id", number(clipId) }, { "Time", number(start) } });
        x().value("LomId", 0);
        x().value("LomIdView", 0);
        x().value("CurrentStart", start);
        x().value("CurrentEnd", start + length);
        x().open("Loop");
        x().value("LoopStart", 0);
        x().value("LoopEnd", length);
        x().value("StartRelative", 0);
        x().value("LoopOn", false);
        x().value("OutMarker", length);
        x().value("HiddenLoopStart", 0);
        x().value("HiddenLoopEnd", length);
        x().close("Loop");
        x().value("Name", text(clip.name));
        x().value("Annotation", "");
        x().value("Color", color);
        x().value("LaunchMode", 0);
        x().value("LaunchQuantisation", 0);
        x().open("TimeSignature");
        x().open("TimeSignatures");
        x().open("RemoteableTimeSignature", { { "Id", "0" } });
        x().value("Numerator", meter.numerator);
        x().value("Denominator", meter.denominator);
        x().value("Time", 0);
        x().close("RemoteableTimeSignature");
        x().close("TimeSignatures");
        x().close("TimeSignature");
        x().open("Envelopes");
        x().empty("Envelopes");
        x().close("Envelopes");
        x().open("ScrollerTimePreserver");
        x().value("LeftTime", 0);
        x().value("RightTime", length);
        x().close("ScrollerTimePreserver");
        x().open("TimeSelection");
        x().value("AnchorTime", 0);
        x().value("OtherTime", 0);
        x().close("TimeSelection");
        x().value("Legato", false);
        x().value("Ram", false);
        x().open("GrooveSettings");
        x().value("GrooveId", -1);
        x().close("GrooveSettings");
        x().value("Disabled", false);
        x().value("VelocityAmount", 0);
        followAction(1);
        grid();
        x().value("FreezeStart", 0);
        x().value("FreezeEnd", 0);
        x().value("IsWarped", true);
        x().value("TakeId", shape_.takeId);
        if (v12_) {
            // Where Live 12 keeps a clip's scale, as its audio clips show; Live 11 keeps it after the
            // note editor's view state.
            x().value("IsInKey", true);
            x().open("ScaleInformation");
            x().value("Root", 0);
            x().value("Name", 0);
            x().close("ScaleInformation");
        }
        x().open("Notes");
        x().empty("KeyTracks");
        x().open("PerNoteEventStore");
        x().empty("EventLists");
        x().close("PerNoteEventStore");
        if (v12_) {
            x().empty("NoteProbabilityGroups");
            x().open("ProbabilityGroupIdGenerator");
            x().value("NextId", 1);
            x().close("ProbabilityGroupIdGenerator");
        }
        x().open("NoteIdGenerator");
        x().value("NextId", 1);
        x().close("NoteIdGenerator");
        x().close("Notes");
        x().value("BankSelectCoarse", -1);
        x().value("BankSelectFine", -1);
        x().value("ProgramChange", -1);
        x().value("NoteEditorFoldInZoom", -1);
        x().value("NoteEditorFoldInScroll", 0);
        x().value("NoteEditorFoldOutZoom", 1454);
        x().value("NoteEditorFoldOutScroll", -886);
        x().value("NoteEditorFoldScaleZoom", -1);
        x().value("NoteEditorFoldScaleScroll", 0);
        if (v12_) {
            // The spelling the set itself keeps in two values from Live 12 on.
            x().value("NoteSpellingPreference", 0);
            x().value("AccidentalSpellingPreference", 3);
        } else {
            x().open("ScaleInformation");
            x().value("RootNote", 0);
            x().value("Name", "Major");
            x().close("ScaleInformation");
            x().value("IsInKey", false);
            x().value("NoteSpellingPreference", 3);
        }
        x().value("PreferFlatRootNote", false);
        x().open("ExpressionGrid");
        x().value("FixedNumerator", 1);
        x().value("FixedDenominator", 16);
        x().value("GridIntervalPixel", 20);
        x().value("Ntoles", 2);
        x().value("SnapToGrid", false);
        x().value("Fixed", false);
        x().close("ExpressionGrid");
        x().close("MidiClip");
    }

    void sampleRef(const LiveSetSample& sample)
    {
        QString path = sample.absolutePath;
        path.replace(u'\\', u'/');
        QString relative = sample.relativePath;
        relative.replace(u'\\', u'/');
        while (relative.startsWith(QLatin1String("./"))) {
            relative.remove(0, 2);
        }
        // 3: inside the project folder; 1: outside it, reached with "../"; 0: no relative path.
        const int relativeType = relative.isEmpty() ? 0 : relative.startsWith(QLatin1String("../")) ? 1 : 3;
        // 1 goes with drive-letter paths, 2 with POSIX ones.
        const bool driveLetter = path.size() >= 3 && path.at(0).isLetter() && path.at(1) == u':' && path.at(2) == u'/';
        qint64 frames = sample.frames;
        if (frames <= 0 && sample.sampleRate > 0 && sample.durationSeconds > 0 && std::isfinite(sample.durationSeconds)) {
            frames = std::llround(sample.durationSeconds * sample.sampleRate);
        }

        x().open("SampleRef");
        x().open("FileRef");
        x().value("RelativePathType", relativeType);
        x().value("RelativePath", text(relative));
        x().value("Path", text(path));
        x().value("Type", driveLetter ? 1 : 2);
        x().value("LivePackName", "");
        x().value("LivePackId", "");
        x().value("OriginalFileSize", std::max<qint64>(sample.fileSize, 0));
        x().value("OriginalCrc", 0); // Live's checksum is unknown; 0 is what Live itself writes for stems
        if (shape_.sourceHint) {
            x().value("SourceHint", "");
        }
        x().close("FileRef");
        x().value("LastModDate", std::max<qint64>(sample.lastModifiedUnix, 0));
        x().empty("SourceContext");
        x().value("SampleUsageHint", 0);
        x().value("DefaultDuration", std::max<qint64>(frames, 0));
        x().value("DefaultSampleRate", std::max(sample.sampleRate, 0));
        if (v12_) {
            x().value("SamplesToAutoWarp", 0);
        }
        x().close("SampleRef");
    }

    void followAction(int jumpIndex)
    {
        x().open("FollowAction");
        x().value("FollowTime", 4);
        x().value("IsLinked", true);
        x().value("LoopIterations", 1);
        x().value("FollowActionA", 4);
        x().value("FollowActionB", 0);
        x().value("FollowChanceA", 100);
        x().value("FollowChanceB", 0);
        x().value("JumpIndexA", jumpIndex);
        x().value("JumpIndexB", jumpIndex);
        x().value("FollowActionEnabled", false);
        x().close("FollowAction");
    }

    void grid()
    {
        x().open("Grid");
        x().value("FixedNumerator", 1);
        x().value("FixedDenominator", 16);
        x().value("GridIntervalPixel", 20);
        x().value("Ntoles", 2);
        x().value("SnapToGrid", true);
        x().value("Fixed", false);
        x().close("Grid");
    }

    // --- tempo and time signature: the main track's manual values and their envelopes -----------

    void envelope(int id, int pointee, std::string_view eventName, const std::vector<std::pair<double, QByteArray>>& events)
    {
        x().open("AutomationEnvelope", { { "Id", number(id) } });
        x().open("EnvelopeTarget");
        x().value("PointeeId", pointee);
        x().close("EnvelopeTarget");
        x().open("Automation");
        x().open("Events");
        int eventId = 0;
        for (const auto& [time, value] : events) {
            x().empty(eventName, { { "Id", number(eventId++) }, { "Time", number(time) }, { "Value", value } });
        }
        x().close("Events");
        transformViewState();
        x().close("Automation");
        x().close("AutomationEnvelope");
    }

    void tempoAndMeterEnvelopes()
    {
        x().open("Envelopes");
        // The meter steps by itself: one event per change.
        std::vector<std::pair<double, QByteArray>> meterEvents;
        for (const Meter& meter : plan_.meters) {
            meterEvents.emplace_back(meterEvents.empty() ? sentinelTime : meter.beat, number(meter.encoded).bytes());
        }
        envelope(0, FixedIds::timeSignature, "EnumEvent", meterEvents);
        // Tempo is interpolated between events: each change holds the old tempo up to its beat.
        std::vector<std::pair<double, QByteArray>> tempoEvents;
        tempoEvents.emplace_back(sentinelTime, number(plan_.tempos.front().bpm).bytes());
        for (std::size_t i = 1; i < plan_.tempos.size(); ++i) {
            tempoEvents.emplace_back(plan_.tempos[i].beat, number(plan_.tempos[i - 1].bpm).bytes());
            tempoEvents.emplace_back(plan_.tempos[i].beat, number(plan_.tempos[i].bpm).bytes());
        }
        envelope(1, FixedIds::tempo, "FloatEvent", tempoEvents);
        x().close("Envelopes");
    }

    void mainTrack()
    {
        const std::string_view element = v12_ ? "MainTrack" : "MasterTrack";
        trackAttributes(element, "7");
        trackHead(v12_ ? "Main" : "Master", "", "", v12_ ? 1 : 21, false, [this] { tempoAndMeterEnvelopes(); });
        x().open("DeviceChain");
        x().open("AutomationLanes");
        x().open("AutomationLanes");
        automationLane(0, 1, 3, 85);
        x().close("AutomationLanes");
        x().value("AreAdditionalAutomationLanesFolded", false);
        x().close("AutomationLanes");
        clipEnvelopeChooser(0, 0, false);
        trackRoutings(false);

        x().open("Mixer");
        deviceHead(FixedIds::mainOn, FixedIds::mainMixerPointee, 3);
        x().empty("Sends");
        boolParameter("Speaker", FixedIds::mainSpeaker);
        x().value("SoloSink", false);
        x().value("PanMode", 0);
        floatParameter("Pan", "0", "-1", "1", FixedIds::mainPan, FixedIds::mainPanModulation);
        floatParameter("SplitStereoPanL", "-1", "-1", "1", FixedIds::mainSplitL, FixedIds::mainSplitLModulation);
        floatParameter("SplitStereoPanR", "1", "-1", "1", FixedIds::mainSplitR, FixedIds::mainSplitRModulation);
        floatParameter("Volume", "1", "0.0003162277571", "1.99526238", FixedIds::mainVolume,
            FixedIds::mainVolumeModulation);
        x().value(v12_ ? "ViewStateSessionTrackWidth" : "ViewStateSesstionTrackWidth", 93);
        crossFadeState(FixedIds::mainCrossFadeState);
        x().empty("SendsListWrapper", { { "LomId", "0" } });

        x().open("Tempo");
        x().value("LomId", 0);
        x().value("Manual", plan_.tempos.front().bpm);
        range("MidiControllerRange", "60", "200");
        target("AutomationTarget", FixedIds::tempo);
        target("ModulationTarget", FixedIds::tempoModulation);
        x().close("Tempo");
        x().open("TimeSignature");
        x().value("LomId", 0);
        x().value("Manual", plan_.meters.front().encoded);
        target("AutomationTarget", FixedIds::timeSignature);
        if (v12_) {
            range("MidiControllerRange", "0", "494");
        }
        x().close("TimeSignature");
        floatParameter("GlobalGrooveAmount", v12_ ? "0" : "100", "0", "131.25", FixedIds::grooveAmount,
            FixedIds::grooveAmountModulation);
        floatParameter("CrossFade", "0", "-1", "1", FixedIds::crossFade, FixedIds::crossFadeModulation);
        x().value("TempoAutomationViewBottom", 60);
        x().value("TempoAutomationViewTop", 200);
        x().close("Mixer");

        x().open("FreezeSequencer");
        x().open("AudioSequencer", { { "Id", "0" } });
        const SequencerIds freeze { FixedIds::mainFreezeOn, FixedIds::mainFreezePointee, FixedIds::mainFreezeVolume,
            FixedIds::mainFreezeTransposition, FixedIds::mainFreezeTransientEnvelope, FixedIds::mainFreezeGrainSize,
            FixedIds::mainFreezeFlux, FixedIds::mainFreezeSampleOffset, FixedIds::mainFreezeComplexProFormants,
            FixedIds::mainFreezeComplexProEnvelope };
        // Live 11 keeps no clip slots in the main track's freeze sequencer, Live 12 one per scene.
        sequencerBody(freeze, v12_ ? sceneCount : 0, 1, [this] { x().empty("Events"); });
        x().close("AudioSequencer");
        x().close("FreezeSequencer");
        innerDeviceChain();
        x().close("DeviceChain");
        x().close(element);
    }

    void preHearTrack()
    {
        trackAttributes("PreHearTrack", "7");
        trackHead(v12_ ? "Main" : "Master", "", "", -1, false, [this] { x().empty("Envelopes"); });
        x().open("DeviceChain");
        x().open("AutomationLanes");
        x().open("AutomationLanes");
        automationLane(0, 0, 0, 85);
        x().close("AutomationLanes");
        x().value("AreAdditionalAutomationLanesFolded", false);
        x().close("AutomationLanes");
        clipEnvelopeChooser(0, 0, false);
        trackRoutings(false);
        x().open("Mixer");
        deviceHead(FixedIds::preHearOn, FixedIds::preHearMixerPointee, 0);
        x().empty("Sends");
        boolParameter("Speaker", FixedIds::preHearSpeaker);
        x().value("SoloSink", false);
        x().value("PanMode", 0);
        floatParameter("Pan", "0", "-1", "1", FixedIds::preHearPan, FixedIds::preHearPanModulation);
        floatParameter(
            "SplitStereoPanL", "-1", "-1", "1", FixedIds::preHearSplitL, FixedIds::preHearSplitLModulation);
        floatParameter("SplitStereoPanR", "1", "-1", "1", FixedIds::preHearSplitR, FixedIds::preHearSplitRModulation);
        floatParameter("Volume", "1", "0.0003162277571", "1.99526238", FixedIds::preHearVolume,
            FixedIds::preHearVolumeModulation);
        x().value(v12_ ? "ViewStateSessionTrackWidth" : "ViewStateSesstionTrackWidth", 74);
        crossFadeState(FixedIds::preHearCrossFadeState);
        x().empty("SendsListWrapper", { { "LomId", "0" } });
        x().close("Mixer");
        innerDeviceChain();
        x().close("DeviceChain");
        x().close("PreHearTrack");
    }

    // --- the rest of LiveSet ---------------------------------------------------------------------

    void lane(std::string_view element, int id, int type, int size, bool minimized)
    {
        x().open(element, { { "Id", number(id) } });
        x().value("Type", type);
        x().value("Size", size);
        x().value("IsMinimized", minimized);
        x().close(element);
    }

    void locators()
    {
        x().open("Locators");
        if (plan_.locators.empty()) {
            x().empty("Locators");
        } else {
            x().open("Locators");
            int id = 0;
            for (const LiveSetLocator& locator : plan_.locators) {
                x().open("Locator", { { "Id", number(id++) } });
                x().value("LomId", 0);
                x().value("Time", locator.beat);
                x().value("Name", text(locator.name));
                x().value("Annotation", "");
                x().value("IsSongStart", false);
                x().close("Locator");
            }
            x().close("Locators");
        }
        x().close("Locators");
    }

    void restOfSet()
    {
        mainTrack();
        preHearTrack();
        x().empty("SendsPre");
        x().open("Scenes");
        for (int i = 0; i < sceneCount; ++i) {
            x().open("Scene", { { "Id", number(i) } });
            followAction(0);
            x().value("Name", "");
            x().value("Annotation", "");
            x().value("Color", -1);
            x().value("Tempo", 120);
            x().value("IsTempoEnabled", false);
            x().value("TimeSignatureId", 201);
            x().value("IsTimeSignatureEnabled", false);
            x().value("LomId", 0);
            x().empty("ClipSlotsListWrapper", { { "LomId", "0" } });
            x().close("Scene");
        }
        x().close("Scenes");
        x().open("Transport");
        x().value("PhaseNudgeTempo", 10);
        x().value("LoopOn", false);
        x().value("LoopStart", 0);
        x().value("LoopLength", 16);
        x().value("LoopIsSongStart", false);
        x().value("CurrentTime", 0);
        x().value("PunchIn", false);
        x().value("PunchOut", false);
        x().value("MetronomeTickDuration", 0);
        x().value("DrawMode", false);
        x().close("Transport");
        if (v12_) {
            x().empty("SessionScrollPos", { { "X", "0" }, { "Y", "0" } });
            x().value("SelectedBreakpointValue", 140);
        } else {
            x().open("SongMasterValues");
            x().empty("SessionScrollerPos", { { "X", "0" }, { "Y", "0" } });
            x().close("SongMasterValues");
        }
        x().empty("SignalModulations");
        x().value("GlobalQuantisation", 4);
        x().value("AutoQuantisation", 0);
        grid();
        x().open("ScaleInformation");
        if (v12_) {
            x().value("Root", 0);
            x().value("Name", 0);
        } else {
            x().value("RootNote", 0);
            x().value("Name", "Major");
        }
        x().close("ScaleInformation");
        x().value("InKey", v12_);
        x().value("SmpteFormat", 0);
        x().open("TimeSelection");
        x().value("AnchorTime", 0);
        x().value("OtherTime", 0);
        x().close("TimeSelection");
        x().open("SequencerNavigator");
        x().open("BeatTimeHelper");
        x().value("CurrentZoom", "0.548123980424143564");
        x().close("BeatTimeHelper");
        x().empty("ScrollerPos", { { "X", "0" }, { "Y", "0" } });
        x().empty("ClientSize", { { "X", "1016" }, { "Y", "489" } });
        x().close("SequencerNavigator");
        if (!v12_) {
            x().value("ViewStateExtendedClipProperties", false);
        }
        x().value("IsContentSplitterOpen", true);
        x().value("IsExpressionSplitterOpen", true);
        x().open("ExpressionLanes");
        if (v12_) {
            lane("MidiEditorLaneModel", 0, 5, 41, true);
            lane("MidiEditorLaneModel", 1, 0, 41, false);
            lane("MidiEditorLaneModel", 2, 1, 41, false);
            lane("MidiEditorLaneModel", 3, 2, 41, true);
            lane("MidiEditorLaneModel", 4, 3, 41, true);
        } else {
            lane("ExpressionLane", 0, 0, 41, false);
            lane("ExpressionLane", 1, 1, 41, false);
            lane("ExpressionLane", 2, 2, 41, true);
            lane("ExpressionLane", 3, 3, 41, true);
        }
        x().close("ExpressionLanes");
        x().open("ContentLanes");
        if (v12_) {
            lane("MidiEditorLaneModel", 0, 2, 41, false);
            lane("MidiEditorLaneModel", 2, 3, 25, true);
            lane("MidiEditorLaneModel", 1, 4, 25, true);
        } else {
            lane("ExpressionLane", 0, 4, 41, false);
            lane("ExpressionLane", 1, 5, 25, true);
        }
        x().close("ContentLanes");
        x().value("ViewStateFxSlotCount", 4);
        if (v12_) {
            x().value("ViewStateSessionMixerVolumeSectionHeight", 120);
            x().value("ViewStateArrangerMixerVolumeSectionHeight", 120);
            x().value("ShouldSceneTempoAndTimeSignatureBeVisible", false);
            x().value("WaveformVerticalZoomFactor", 1);
            x().value("IsWaveformVerticalZoomActive", true);
        } else {
            x().value("ViewStateSessionMixerHeight", 120);
        }
        locators();
        x().empty("DetailClipKeyMidis");
        for (const char* wrapper : { "TracksListWrapper", "VisibleTracksListWrapper", "ReturnTracksListWrapper",
                 "ScenesListWrapper", "CuePointsListWrapper" }) {
            x().empty(wrapper, { { "LomId", "0" } });
        }
        if (v12_) {
            x().value("SelectedDocumentViewInMainWindow", 0);
        } else {
            x().value("ChooserBar", 0);
        }
        x().value("Annotation", "");
        x().value("SoloOrPflSavedValue", true);
        x().value("SoloInPlace", true);
        x().value("CrossfadeCurve", 2);
        x().value("LatencyCompensation", 2);
        x().value("HighlightedTrackIndex", 0);
        x().open("GroovePool");
        x().value("LomId", 0);
        x().empty("Grooves");
        if (v12_) {
            // No groove in the pool, so no default groove either (-1, as a clip without one says).
            x().value("DefaultGrooveId", -1);
            x().empty("GroovesListWrapper", { { "LomId", "0" } });
        }
        x().close("GroovePool");
        x().value("AutomationMode", false);
        x().value("SnapAutomationToGrid", true);
        x().value("ArrangementOverdub", false);
        x().value("ColorSequenceIndex", v12_ ? "2078483710" : "1343376914");
        x().open("AutoColorPickerForPlayerAndGroupTracks");
        x().value("NextColorIndex", v12_ ? 9 : 13);
        x().close("AutoColorPickerForPlayerAndGroupTracks");
        const std::string_view returnPicker
            = v12_ ? "AutoColorPickerForReturnAndMainTracks" : "AutoColorPickerForReturnAndMasterTracks";
        x().open(returnPicker);
        x().value("NextColorIndex", 3);
        x().close(returnPicker);
        x().value("ViewData", "{}");
        if (shape_.resetMidiControllers) {
            x().value("ResetNonautomatedMidiControllersOnClipStarts", true);
        }
        x().value("MidiFoldIn", false);
        x().value("MidiFoldMode", shape_.midiFoldMode);
        x().value("MultiClipFocusMode", false);
        x().value("MultiClipLoopBarHeight", 0);
        x().value("MidiPrelisten", false);
        x().empty("LinkedTrackGroups");
        if (v12_) {
            x().value("NoteSpellingPreference", 0);
        }
        x().value("AccidentalSpellingPreference", 3);
        x().value("PreferFlatRootNote", false);
        x().value("UseWarperLegacyHiQMode", false);
        x().empty("VideoWindowRect",
            { { "Top", "-2147483648" }, { "Left", "-2147483648" }, { "Bottom", "-2147483648" },
                { "Right", "-2147483648" } });
        x().value("ShowVideoWindow", true);
        if (v12_) {
            x().empty("TuningSystems");
        }
        x().value("TrackHeaderWidth", 93);
        if (v12_) {
            x().value("ViewStateMainWindowClipDetailOpen", true);
            x().value("ViewStateMainWindowHiddenOtherDocViewTypeClipDetailOpen", false);
            x().value("ViewStateMainWindowHiddenOtherDocViewTypeDeviceDetailOpen", true);
            x().value("ViewStateMainWindowDeviceDetailOpen", false);
            x().value("ViewStateSecondWindowClipDetailOpen", false);
            x().value("ViewStateSecondWindowDeviceDetailOpen", true);
        } else {
            x().value("ViewStateArrangerHasDetail", true);
            x().value("ViewStateSessionHasDetail", true);
            x().value("ViewStateDetailIsSample", true);
        }
        x().open("ViewStates");
        if (v12_) {
            const std::pair<const char*, int> flags[] = { { "MixerInArrangement", 0 }, { "ArrangerMixerIO", 1 },
                { "ArrangerMixerSends", 1 }, { "ArrangerMixerReturns", 1 }, { "ArrangerMixerVolume", 1 },
                { "ArrangerMixerTrackOptions", 0 }, { "ArrangerMixerCrossFade", 0 },
                { "ArrangerMixerTrackPerformanceImpactMeter", 0 }, { "MixerInSession", 1 }, { "SessionIO", 1 },
                { "SessionSends", 1 }, { "SessionReturns", 1 }, { "SessionVolume", 1 },
                { "SessionTrackOptions", 0 }, { "SessionCrossFade", 0 },
                { "SessionTrackPerformanceImpactMeter", 0 }, { "SessionShowOverView", 0 }, { "ArrangerIO", 1 },
                { "ArrangerReturns", 1 }, { "ArrangerVolume", 1 }, { "ArrangerTrackOptions", 0 },
                { "ArrangerShowOverView", 1 } };
            for (const auto& [name, value] : flags) {
                x().value(name, value);
            }
        } else {
            const std::pair<const char*, int> flags[] = { { "SessionIO", 1 }, { "SessionSends", 1 },
                { "SessionReturns", 1 }, { "SessionMixer", 1 }, { "SessionTrackDelay", 0 },
                { "SessionCrossFade", 0 }, { "SessionShowOverView", 0 }, { "ArrangerIO", 1 },
                { "ArrangerReturns", 1 }, { "ArrangerMixer", 1 }, { "ArrangerTrackDelay", 0 },
                { "ArrangerShowOverView", 1 } };
            for (const auto& [name, value] : flags) {
                x().value(name, value);
            }
        }
        x().close("ViewStates");
        if (v12_) {
            x().empty("NoteAlgorithms");
        }
        x().close("LiveSet");
        x().close("Ableton");
    }

    const Plan& plan_;
    bool v12_;
    ReleaseShape shape_;
    PointeeIds ids_;
    XmlText* x_ = nullptr;
};

} // namespace

namespace {

// A Live 10 set is written in Live 11.0's structure under Live 10's header, then takes Live 10's
// shapes: the one rule a clip moved into a Live 10 template follows too.
QByteArray live10Xml(const Plan& laidOut)
{
    SetWriter writer(laidOut);
    LiveSetElement root = parseLiveSetElementTree(writer.write(liveVersionHeader(LiveVersion::live10), false));
    toLive10Shape(root);
    return writeLiveSetElementTree(root);
}

} // namespace

QByteArray LiveSetWriter::toXml(const LiveSetDocument& document)
{
    const Plan laidOut = plan(document);
    if (document.version == LiveVersion::live10) {
        return live10Xml(laidOut);
    }
    SetWriter writer(laidOut);
    return writer.write(liveVersionHeader(document.version), false);
}

void LiveSetWriter::writeFile(const LiveSetDocument& document, const QString& path)
{
    const Plan laidOut = plan(document);
    if (document.version == LiveVersion::live10) {
        writeNewLiveSetFile(liveSetGzip(live10Xml(laidOut)), path);
        return;
    }
    SetWriter writer(laidOut);
    writeNewLiveSetFile(writer.write(liveVersionHeader(document.version), true), path);
}

} // namespace cvl::helper
