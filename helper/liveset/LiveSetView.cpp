/*
 * Reads typed values out of a Live set's element tree, turning missing or malformed text into
 * fallbacks instead of errors. The views keep only a pointer into the tree, so each call looks its
 * value up again and the tree must outlive them. Number parsing goes through liveSetInteger and
 * liveSetNumber, which the clip, locator and file reference getters share. The tempo and meter
 * functions start from a mixer parameter's Manual value, then fold in the time-ordered events that
 * automationOn gathers for that parameter's target.
 */
#include "helper/liveset/LiveSetView.h"

#include "helper/liveset/LiveSetPaths.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace cvl::helper {

namespace {

// One step of a Live 10 relative path: a folder's or the file's own name, nothing that moves elsewhere.
bool plainStep(const QString& step)
{
    // Steps are later joined with "/", so a separator inside one would smuggle in further steps:
    // "Imported" passes, "a/b" and ".." do not. The backslash counts because Windows treats it as
    // a separator too, and a null character would end the path early in C-style file calls.
    return !step.isEmpty() && step != QLatin1String(".") && step != QLatin1String("..") && !step.contains(u'/')
        && !step.contains(u'\\') && !step.contains(QChar(0));
}

// The events of every envelope on `targetId` among a track's envelopes, by time (stable).
std::vector<std::pair<double, QString>> automationOn(const LiveTrackView& track, const QString& targetId)
{
    std::vector<std::pair<double, QString>> events;
    const LiveSetElement* envelopes = track.envelopes();
    // mixerTargetId gives an empty id for a parameter without an automation target, so an empty id
    // has to mean "no events" and not be compared with the envelopes' PointeeId.
    if (envelopes == nullptr || targetId.isEmpty()) {
        return events;
    }
    for (const LiveSetElement* envelope : envelopes->childrenNamed(QStringLiteral("AutomationEnvelope"))) {
        if (envelope->value(QStringLiteral("EnvelopeTarget/PointeeId")) != targetId) {
            continue;
        }
        const LiveSetElement* list = envelope->find(QStringLiteral("Automation/Events"));
        if (list == nullptr) {
            continue;
        }
        for (const LiveSetElement& event : list->children) {
            // The first event sits far before the arrangement start: it is the value from beat 0.
            const double time = std::max(0.0, liveSetNumber(event.attribute(QStringLiteral("Time"))));
            events.emplace_back(time, event.attribute(QStringLiteral("Value")));
        }
    }
    // Stability matters: events at one beat keep their document order, and the tempo and meter
    // folds let the last of them win. Clamping makes such ties, as events at -100 and 0 both land
    // on beat 0.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}

} // namespace

qint64 liveSetInteger(const QString& text, qint64 fallback)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // The whole text must be a number: "12" gives 12, while "12.5", "12a" and an empty text give
    // the fallback.
    return ok ? value : fallback;
}

double liveSetNumber(const QString& text, double fallback)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

QString liveSetDisplayedName(const LiveSetElement& element)
{
    QString name = element.value(QStringLiteral("Name/UserName"));
    if (name.isEmpty()) {
        name = element.value(QStringLiteral("Name/EffectiveName"));
    }
    if (name.isEmpty()) {
        name = element.value(QStringLiteral("Name"));
    }
    return name;
}

bool isPointeeElement(const QString& tag)
{
    if (tag == QLatin1String("Pointee") || tag.endsWith(QLatin1String("Target"))) {
        return true;
    }
    // ControllerTargets.0, ControllerTargets.1, ...
    const qsizetype dot = tag.lastIndexOf(u'.');
    // For "ControllerTargets.12" the dot is at 17, the part before it ends in "Targets" and the
    // rest parses as 12, so it matches. "ControllerTargets." fails because its empty suffix is no
    // number.
    if (dot > 0 && QStringView(tag).left(dot).endsWith(QLatin1String("Targets"))) {
        bool numeric = false;
        // The order of the operands matters: toInt sets `numeric`, which the right side then
        // reads.
        return QStringView(tag).mid(dot + 1).toInt(&numeric) >= 0 && numeric;
    }
    return false;
}

qint64 largestPointeeId(const LiveSetElement& top)
{
    qint64 largest = 0;
    top.visit([&largest](const LiveSetElement& node) {
        // Only pointee tags count, so an Id on a track or clip element does not raise the result.
        // An unreadable or negative Id leaves it unchanged.
        if (isPointeeElement(node.name) && node.hasAttribute(QStringLiteral("Id"))) {
            largest = std::max(largest, liveSetInteger(node.attribute(QStringLiteral("Id")), 0));
        }
    });
    return largest;
}

bool LiveFileRefView::isLive10() const
{
    // A reference with both elements, or with neither, is read in the newer form.
    return element_->child(QStringLiteral("Path")) == nullptr && element_->child(QStringLiteral("Data")) != nullptr;
}

int LiveFileRefView::relativePathType() const
{
    return static_cast<int>(liveSetInteger(element_->value(QStringLiteral("RelativePathType"))));
}

LiveSetFileReference LiveFileRefView::reference() const
{
    const LiveSetElement& fileRef = *element_;
    LiveSetFileReference reference;
    reference.relativePathType = relativePathType();
    // By the reference's own form rather than the set's release: the elements it holds are what its
    // path is made of, whichever Live wrote them.
    if (!isLive10()) {
        reference.path = fileRef.value(QStringLiteral("Path"));
        reference.relativePath = fileRef.value(QStringLiteral("RelativePath"));
        return reference;
    }
    // isLive10 has already found `Data`, so this child cannot be null here.
    reference.path = live10PathFromData(fileRef.child(QStringLiteral("Data"))->text);
    const LiveSetElement* folders = fileRef.child(QStringLiteral("RelativePath"));
    const QString name = fileRef.value(QStringLiteral("Name"));
    // Failing any of these conditions still returns the absolute path and the type; only
    // relativePath stays empty.
    if (fileRef.value(QStringLiteral("HasRelativePath")) != QLatin1String("true") || reference.relativePathType != 3
        || folders == nullptr || !plainStep(name)) {
        return reference;
    }
    QStringList steps;
    for (const LiveSetElement& folder : folders->children) {
        const QString step = folder.attribute(QStringLiteral("Dir"));
        // One bad folder drops the whole relative path, since a path missing a step would name
        // another file. Folders "Samples" and "Imported" with the name "x.wav" give
        // "Samples/Imported/x.wav".
        if (folder.name != QLatin1String("RelativePathElement") || !plainStep(step)) {
            return reference;
        }
        steps.append(step);
    }
    steps.append(name);
    reference.relativePath = steps.join(u'/');
    return reference;
}

bool LiveClipView::isClip(const QString& tag)
{
    return tag == QLatin1String("AudioClip") || tag == QLatin1String("MidiClip");
}

bool LiveClipView::isMidi() const
{
    return element_->name == QLatin1String("MidiClip");
}

QString LiveClipView::name() const
{
    return element_->value(QStringLiteral("Name"));
}

double LiveClipView::startBeat() const
{
    return liveSetNumber(element_->attribute(QStringLiteral("Time")));
}

double LiveClipView::endBeat() const
{
    // Falling back to the start gives a clip without a readable end zero length.
    return liveSetNumber(element_->value(QStringLiteral("CurrentEnd")), startBeat());
}

bool LiveClipView::warped() const
{
    return element_->value(QStringLiteral("IsWarped")) == QLatin1String("true");
}

double LiveClipView::loopStart() const
{
    return liveSetNumber(element_->value(QStringLiteral("Loop/LoopStart")));
}

double LiveClipView::loopEnd() const
{
    return liveSetNumber(element_->value(QStringLiteral("Loop/LoopEnd")));
}

std::optional<LiveFileRefView> LiveClipView::fileRef() const
{
    const LiveSetElement* sample = element_->find(QStringLiteral("SampleRef"));
    const LiveSetElement* file = sample == nullptr ? nullptr : sample->child(QStringLiteral("FileRef"));
    return file == nullptr ? std::nullopt : std::optional<LiveFileRefView>(LiveFileRefView(*file));
}

qint64 LiveClipView::frames() const
{
    return liveSetInteger(element_->value(QStringLiteral("SampleRef/DefaultDuration")));
}

int LiveClipView::sampleRate() const
{
    return static_cast<int>(liveSetInteger(element_->value(QStringLiteral("SampleRef/DefaultSampleRate"))));
}

double LiveLocatorView::beat() const
{
    return liveSetNumber(element_->value(QStringLiteral("Time")));
}

QString LiveLocatorView::name() const
{
    return element_->value(QStringLiteral("Name"));
}

std::vector<LiveSetTempoChange> liveSetTempoChanges(const LiveTrackView& main)
{
    std::vector<LiveSetTempoChange> changes;
    const LiveSetElement* tempo = main.mixerParameter(QStringLiteral("Tempo"));
    // Without a mixer the list is empty, whereas a mixer without a readable tempo still yields one
    // entry of 120. Callers that use front() need to allow for the empty case.
    if (main.element().find(QStringLiteral("DeviceChain/Mixer")) == nullptr) {
        return changes;
    }
    // The automation is what plays; Manual is the value without it.
    changes.push_back({ 0, liveSetNumber(tempo == nullptr ? QString() : tempo->value(QStringLiteral("Manual")), 120) });
    for (const auto& [beat, text] : automationOn(main, main.mixerTargetId(QStringLiteral("Tempo")))) {
        // An unreadable value repeats the tempo in force, so it adds no change.
        const double bpm = liveSetNumber(text, changes.back().bpm);
        // With Manual 100 and events 0:120, 8:120, 16:140, 16:150, the first entry becomes 120,
        // beat 8 is dropped, and beat 16 is added as 140 then overwritten, leaving 0:120 and
        // 16:150.
        if (beat == changes.back().beat) {
            changes.back().bpm = bpm;
        } else if (bpm != changes.back().bpm) {
            changes.push_back({ beat, bpm });
        }
    }
    return changes;
}

std::vector<LiveSetMeterChange> liveSetMeterChanges(const LiveTrackView& main)
{
    std::vector<LiveSetMeterChange> changes;
    if (main.element().find(QStringLiteral("DeviceChain/Mixer")) == nullptr) {
        return changes;
    }
    const auto meterOf = [](const QString& text) {
        // Missing or non-numeric text decodes as 201, and a code the decoder rejects becomes a
        // default-constructed meter.
        return decodeLiveTimeSignature(static_cast<int>(liveSetInteger(text, 201))).value_or(LiveSetMeterChange {});
    };
    const LiveSetElement* signature = main.mixerParameter(QStringLiteral("TimeSignature"));
    changes.push_back(meterOf(signature == nullptr ? QString() : signature->value(QStringLiteral("Manual"))));
    for (const auto& [beat, text] : automationOn(main, main.mixerTargetId(QStringLiteral("TimeSignature")))) {
        LiveSetMeterChange meter = meterOf(text);
        // The code carries no position, so the beat comes from the event.
        meter.beat = beat;
        // This refers into `changes`, so it must not be used after the push_back below, which may
        // move the entries.
        LiveSetMeterChange& last = changes.back();
        if (beat == last.beat) {
            // Both numbers are compared, so going from 3/4 to 6/8 is a change although the bars
            // are equally long.
            last = meter;
        } else if (meter.numerator != last.numerator || meter.denominator != last.denominator) {
            changes.push_back(meter);
        }
    }
    return changes;
}

} // namespace cvl::helper
