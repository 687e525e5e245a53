// Typed views over a set's element tree: where each thing Live writes about a set, a track, a clip,
// a locator or a file reference is read, once. A view holds a reference to its element and nothing
// else, so it is as cheap as the element pointer and lives no longer than the tree.
//
// Each view is written over `const LiveSetElement` (reading) and `LiveSetElement` (a build that edits
// the tree finds its elements through the same paths): LiveTrackView and LiveTrackEdit, and so on.
#pragma once

#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"

#include <QString>

#include <optional>
#include <type_traits>
#include <vector>

namespace cvl::helper {

// A whole number or a finite decimal of an attribute, or `fallback` for anything else.
qint64 liveSetInteger(const QString& text, qint64 fallback = 0);
double liveSetNumber(const QString& text, double fallback = 0);

// The name Live shows for a track or a rack's chain: the name the user gave it, else the one Live
// did (`Name/EffectiveName`; a chain keeps its own in `Name`).
QString liveSetDisplayedName(const LiveSetElement& element);

// Whether an element's tag belongs to the pointee Id space (AutomationTarget, ModulationTarget, the
// sequencers' *ModulationTarget, Pointee, ControllerTargets.N).
bool isPointeeElement(const QString& tag);
// The largest Id of the pointee space under `top`, 0 when it holds none.
qint64 largestPointeeId(const LiveSetElement& top);

// What a `FileRef` says of its file, in the form Live 11 and later write it (`Path`, `RelativePath`,
// `RelativePathType`) or in Live 10's (`Data` the absolute path in hex UTF-16, a path inside the
// project as `RelativePathElement` folders and a `Name`).
struct LiveSetFileReference {
    QString path; // absolute, where the set was saved; empty when the reference gives none
    QString relativePath; // "Samples/Imported/x.wav", "../Stems/x.wav"; empty when none
    int relativePathType = 0;
};

// What every view of one element holds: the element.
class LiveElementView {
public:
    explicit LiveElementView(const LiveSetElement& element)
        : element_(&element)
    {
    }
    [[nodiscard]] const LiveSetElement& element() const { return *element_; }

protected:
    const LiveSetElement* element_;
};

class LiveFileRefView : public LiveElementView {
public:
    using LiveElementView::LiveElementView;
    // Live 10's form: its relative path a list of folders, its absolute one in `Data`.
    [[nodiscard]] bool isLive10() const;
    [[nodiscard]] int relativePathType() const;
    // A Live 10 relative path is taken only as Live 10 writes one inside the project (type 3, every
    // folder and the name one plain step: no "..", no separator), so no reference reaches elsewhere
    // through it.
    [[nodiscard]] LiveSetFileReference reference() const;
};

// An arrangement clip, audio or MIDI.
class LiveClipView : public LiveElementView {
public:
    using LiveElementView::LiveElementView;
    static bool isClip(const QString& tag);
    [[nodiscard]] bool isMidi() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] double startBeat() const;
    [[nodiscard]] double endBeat() const; // the start when the clip gives no end
    [[nodiscard]] bool warped() const;
    [[nodiscard]] double loopStart() const; // seconds if unwarped, clip beats if warped
    [[nodiscard]] double loopEnd() const;
    // The file an audio clip plays; none for a MIDI clip.
    [[nodiscard]] std::optional<LiveFileRefView> fileRef() const;
    [[nodiscard]] qint64 frames() const; // of its file, 0 when unknown
    [[nodiscard]] int sampleRate() const;
};

class LiveLocatorView : public LiveElementView {
public:
    using LiveElementView::LiveElementView;
    [[nodiscard]] double beat() const;
    [[nodiscard]] QString name() const;
};

enum class LiveTrackKind { audio, midi, group, returnTrack };

// Where a track keeps what the engine reads and writes of it.
struct LiveTrackPaths {
    // Arrangement clips: audio clips sit in Sample, MIDI clips in ClipTimeable; the freeze
    // sequencer's are not the track's.
    static inline const QString audioClips
        = QStringLiteral("DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events");
    static inline const QString midiClips
        = QStringLiteral("DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events");
    static inline const QString devices = QStringLiteral("DeviceChain/DeviceChain/Devices");
    static inline const QString envelopes = QStringLiteral("AutomationEnvelopes/Envelopes");
    static inline const QString output = QStringLiteral("DeviceChain/AudioOutputRouting");
};

// A track of the set's `Tracks`, or its main track.
template <typename Element> class LiveTrackViewOf {
public:
    explicit LiveTrackViewOf(Element& track)
        : element_(&track)
    {
    }
    // An element of `Tracks` that is a track: audio, MIDI, group or return.
    static bool isTrack(const QString& tag)
    {
        return tag == QLatin1String("AudioTrack") || tag == QLatin1String("MidiTrack")
            || tag == QLatin1String("GroupTrack") || tag == QLatin1String("ReturnTrack");
    }

    [[nodiscard]] Element& element() const { return *element_; }
    [[nodiscard]] LiveTrackKind kind() const
    {
        const QString& tag = element_->name;
        return tag == QLatin1String("MidiTrack")  ? LiveTrackKind::midi
            : tag == QLatin1String("GroupTrack")  ? LiveTrackKind::group
            : tag == QLatin1String("ReturnTrack") ? LiveTrackKind::returnTrack
                                                  : LiveTrackKind::audio;
    }
    [[nodiscard]] QString idText() const { return element_->attribute(QStringLiteral("Id")); }
    [[nodiscard]] qint64 id(qint64 fallback) const { return liveSetInteger(idText(), fallback); }
    [[nodiscard]] QString name() const { return liveSetDisplayedName(*element_); }
    // Names the track as a user does in Live: the name shown and the one given.
    void setName(const QString& name) const requires(!std::is_const_v<Element>)
    {
        element_->setValue(QStringLiteral("Name/EffectiveName"), name);
        element_->setValue(QStringLiteral("Name/UserName"), name);
    }

    [[nodiscard]] Element* audioClipEvents() const { return element_->find(LiveTrackPaths::audioClips); }
    [[nodiscard]] Element* midiClipEvents() const { return element_->find(LiveTrackPaths::midiClips); }
    // Its arrangement clips in document order, audio before MIDI.
    [[nodiscard]] std::vector<LiveClipView> clips() const
    {
        std::vector<LiveClipView> found;
        for (const LiveSetElement* events : { audioClipEvents(), midiClipEvents() }) {
            if (events == nullptr) {
                continue;
            }
            for (const LiveSetElement& clip : events->children) {
                if (LiveClipView::isClip(clip.name)) {
                    found.emplace_back(clip);
                }
            }
        }
        return found;
    }
    [[nodiscard]] Element* devices() const { return element_->find(LiveTrackPaths::devices); }
    [[nodiscard]] Element* envelopes() const { return element_->find(LiveTrackPaths::envelopes); }
    // The envelope on the pointee `targetId` among the track's envelopes, or nullptr.
    [[nodiscard]] Element* envelopeOn(const QString& targetId) const
    {
        Element* list = envelopes();
        if (list == nullptr || targetId.isEmpty()) {
            return nullptr;
        }
        for (Element& envelope : list->children) {
            if (envelope.value(QStringLiteral("EnvelopeTarget/PointeeId")) == targetId) {
                return &envelope;
            }
        }
        return nullptr;
    }
    // A parameter of the track's mixer, "Tempo", "TimeSignature" (the main track's).
    [[nodiscard]] Element* mixerParameter(const QString& parameter) const
    {
        return element_->find(QStringLiteral("DeviceChain/Mixer/") + parameter);
    }
    // The Id of the automation target of a mixer parameter, empty when it has none.
    [[nodiscard]] QString mixerTargetId(const QString& parameter) const
    {
        const LiveSetElement* found
            = element_->find(QStringLiteral("DeviceChain/Mixer/%1/AutomationTarget").arg(parameter));
        return found == nullptr ? QString() : found->attribute(QStringLiteral("Id"));
    }
    // The events of the envelope that automates a mixer parameter, or nullptr.
    [[nodiscard]] Element* mixerAutomation(const QString& parameter) const
    {
        Element* envelope = envelopeOn(mixerTargetId(parameter));
        return envelope == nullptr ? nullptr : envelope->find(QStringLiteral("Automation/Events"));
    }

    // Its audio output: the routing target ("AudioOut/Main", "AudioOut/External/S1") and what Live
    // shows for it, above ("Ext. Out") and below ("3/4").
    [[nodiscard]] QString outputTarget() const
    {
        return element_->value(LiveTrackPaths::output + QStringLiteral("/Target"));
    }
    [[nodiscard]] QString outputUpperLabel() const
    {
        return element_->value(LiveTrackPaths::output + QStringLiteral("/UpperDisplayString"));
    }
    [[nodiscard]] QString outputLowerLabel() const
    {
        return element_->value(LiveTrackPaths::output + QStringLiteral("/LowerDisplayString"));
    }

    // The file references of the samples its devices and clips play (a SampleRef's own FileRef, not
    // where an imported file came from), in document order.
    [[nodiscard]] std::vector<LiveFileRefView> sampleFileRefs() const
    {
        std::vector<LiveFileRefView> refs;
        // Iterative: the tree's depth is the file's to choose.
        std::vector<const LiveSetElement*> pending { element_ };
        while (!pending.empty()) {
            const LiveSetElement& element = *pending.back();
            pending.pop_back();
            if (element.name == QLatin1String("SampleRef")) {
                if (const LiveSetElement* file = element.child(QStringLiteral("FileRef"))) {
                    refs.emplace_back(*file);
                }
                continue;
            }
            for (auto child = element.children.rbegin(); child != element.children.rend(); ++child) {
                pending.push_back(&*child);
            }
        }
        return refs;
    }

private:
    Element* element_;
};

using LiveTrackView = LiveTrackViewOf<const LiveSetElement>;
using LiveTrackEdit = LiveTrackViewOf<LiveSetElement>;

// A set: the root `Ableton` element of its tree and its `LiveSet`.
template <typename Element> class LiveSetViewOf {
public:
    // `root` must be a Live set's root (isLiveSet).
    explicit LiveSetViewOf(Element& root)
        : root_(&root)
        , set_(root.find(QStringLiteral("LiveSet")))
    {
    }
    static bool isLiveSet(const LiveSetElement& root)
    {
        return root.name == QLatin1String("Ableton") && root.child(QStringLiteral("LiveSet")) != nullptr;
    }

    [[nodiscard]] Element& root() const { return *root_; }
    [[nodiscard]] Element& set() const { return *set_; }
    [[nodiscard]] int majorVersion() const
    {
        return static_cast<int>(liveSetInteger(root_->attribute(QStringLiteral("MajorVersion"))));
    }
    [[nodiscard]] QString minorVersion() const { return root_->attribute(QStringLiteral("MinorVersion")); }
    // The Live release series the set is in, from its MinorVersion: 10, 11, 12; 0 if unknown.
    [[nodiscard]] int liveRelease() const
    {
        return static_cast<int>(liveSetInteger(minorVersion().section(u'.', 0, 0)));
    }
    [[nodiscard]] std::optional<int> schemaChangeCount() const
    {
        if (!root_->hasAttribute(QStringLiteral("SchemaChangeCount"))) {
            return std::nullopt;
        }
        return static_cast<int>(liveSetInteger(root_->attribute(QStringLiteral("SchemaChangeCount"))));
    }
    [[nodiscard]] QString creator() const { return root_->attribute(QStringLiteral("Creator")); }
    [[nodiscard]] QString revision() const { return root_->attribute(QStringLiteral("Revision")); }
    [[nodiscard]] std::optional<qint64> nextPointeeId() const
    {
        const LiveSetElement* next = set_->child(QStringLiteral("NextPointeeId"));
        return next == nullptr ? std::nullopt
                               : std::optional<qint64>(liveSetInteger(next->attribute(QStringLiteral("Value"))));
    }
    [[nodiscard]] std::optional<int> overwriteProtectionNumber() const
    {
        const LiveSetElement* protection = set_->child(QStringLiteral("OverwriteProtectionNumber"));
        return protection == nullptr
            ? std::nullopt
            : std::optional<int>(static_cast<int>(liveSetInteger(protection->attribute(QStringLiteral("Value")))));
    }

    [[nodiscard]] Element* tracksElement() const { return set_->find(QStringLiteral("Tracks")); }
    // The tracks of `Tracks`, returns last as Live keeps them; other elements there are passed over.
    [[nodiscard]] std::vector<LiveTrackViewOf<Element>> tracks() const
    {
        std::vector<LiveTrackViewOf<Element>> found;
        if (Element* list = tracksElement()) {
            for (Element& track : list->children) {
                if (LiveTrackViewOf<Element>::isTrack(track.name)) {
                    found.emplace_back(track);
                }
            }
        }
        return found;
    }
    // The main track: `MainTrack` from Live 12, `MasterTrack` before; none in a set without one.
    [[nodiscard]] std::optional<LiveTrackViewOf<Element>> mainTrack() const
    {
        Element* main = set_->find(QStringLiteral("MainTrack"));
        if (main == nullptr) {
            main = set_->find(QStringLiteral("MasterTrack"));
        }
        return main == nullptr ? std::nullopt
                               : std::optional<LiveTrackViewOf<Element>>(LiveTrackViewOf<Element>(*main));
    }
    [[nodiscard]] Element* locatorsElement() const { return set_->find(QStringLiteral("Locators/Locators")); }
    // Its locators in the order Live keeps them, which is the order they were made.
    [[nodiscard]] std::vector<LiveLocatorView> locators() const
    {
        std::vector<LiveLocatorView> found;
        if (const LiveSetElement* list = locatorsElement()) {
            for (const LiveSetElement* locator : list->childrenNamed(QStringLiteral("Locator"))) {
                found.emplace_back(*locator);
            }
        }
        return found;
    }

private:
    Element* root_;
    Element* set_;
};

using LiveSetView = LiveSetViewOf<const LiveSetElement>;
using LiveSetEdit = LiveSetViewOf<LiveSetElement>;

// The tempo and meter a main track plays, by beat: its Manual values, then its automation. Of
// events at one beat the last applies, and a ramp is read as steps at its breakpoints.
std::vector<LiveSetTempoChange> liveSetTempoChanges(const LiveTrackView& main);
std::vector<LiveSetMeterChange> liveSetMeterChanges(const LiveTrackView& main);

} // namespace cvl::helper
