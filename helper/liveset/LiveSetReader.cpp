#include "helper/liveset/LiveSetReader.h"

#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetPaths.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace cvl::helper {

namespace {

// A set of a few MB holds hours of arrangement; far beyond this is no set, or a compression bomb.
constexpr qint64 xmlLimit = qint64(1) << 30;
// Live's XML packs some ten to thirty times; a file that unpacks a hundred times its size and more
// is a compression bomb, whose XML (and the tree made of it) would hold the engine's memory.
constexpr qint64 packingLimit = 100;
constexpr qint64 smallSetXmlLimit = qint64(16) << 20;

double toDouble(const QString& text, double fallback = 0)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

qint64 toInteger(const QString& text, qint64 fallback = 0)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : fallback;
}

void collectPointeeIds(const LiveSetElement& element, std::vector<qint64>& ids)
{
    element.visit([&ids](const LiveSetElement& each) {
        if (isPointeeElement(each.name) && each.hasAttribute(QStringLiteral("Id"))) {
            ids.push_back(toInteger(each.attribute(QStringLiteral("Id")), -1));
        }
    });
}

// The events of the envelope on `targetId` among a track's envelopes, by time (stable).
std::vector<std::pair<double, QString>> envelopeEvents(const LiveSetElement& track, const QString& targetId)
{
    std::vector<std::pair<double, QString>> events;
    const LiveSetElement* envelopes = track.find(QStringLiteral("AutomationEnvelopes/Envelopes"));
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
            const double time = std::max(0.0, toDouble(event.attribute(QStringLiteral("Time"))));
            events.emplace_back(time, event.attribute(QStringLiteral("Value")));
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}

void readTempoAndMeter(const LiveSetElement& main, LiveSetReading& reading)
{
    const LiveSetElement* mixer = main.find(QStringLiteral("DeviceChain/Mixer"));
    if (mixer == nullptr) {
        return;
    }
    // The automation is what plays; Manual is the value without it. Of events at one beat the last
    // applies, and a ramp is read as steps at its breakpoints.
    const double manualTempo = toDouble(mixer->value(QStringLiteral("Tempo/Manual")), 120);
    reading.tempoChanges.push_back({ 0, manualTempo });
    for (const auto& [beat, text] : envelopeEvents(main, mixer->find(QStringLiteral("Tempo/AutomationTarget")) != nullptr
                 ? mixer->find(QStringLiteral("Tempo/AutomationTarget"))->attribute(QStringLiteral("Id"))
                 : QString())) {
        const double bpm = toDouble(text, reading.tempoChanges.back().bpm);
        if (beat == reading.tempoChanges.back().beat) {
            reading.tempoChanges.back().bpm = bpm;
        } else if (bpm != reading.tempoChanges.back().bpm) {
            reading.tempoChanges.push_back({ beat, bpm });
        }
    }

    const auto meterOf = [](const QString& text) {
        return decodeLiveTimeSignature(static_cast<int>(toInteger(text, 201))).value_or(LiveSetMeterChange {});
    };
    reading.meterChanges.push_back(meterOf(mixer->value(QStringLiteral("TimeSignature/Manual"))));
    const LiveSetElement* meterTarget = mixer->find(QStringLiteral("TimeSignature/AutomationTarget"));
    for (const auto& [beat, text] :
        envelopeEvents(main, meterTarget != nullptr ? meterTarget->attribute(QStringLiteral("Id")) : QString())) {
        LiveSetMeterChange meter = meterOf(text);
        meter.beat = beat;
        LiveSetMeterChange& last = reading.meterChanges.back();
        if (beat == last.beat) {
            last = meter;
        } else if (meter.numerator != last.numerator || meter.denominator != last.denominator) {
            reading.meterChanges.push_back(meter);
        }
    }
}

LiveSetReading::Track readTrack(const LiveSetElement& element)
{
    LiveSetReading::Track track;
    if (element.name == QLatin1String("MidiTrack")) {
        track.kind = LiveSetReading::Track::Kind::midi;
    } else if (element.name == QLatin1String("GroupTrack")) {
        track.kind = LiveSetReading::Track::Kind::group;
    } else if (element.name == QLatin1String("ReturnTrack")) {
        track.kind = LiveSetReading::Track::Kind::returnTrack;
    }
    track.id = static_cast<int>(toInteger(element.attribute(QStringLiteral("Id")), -1));
    track.name = liveSetDisplayedName(element);
    // Audio clips sit in Sample, MIDI clips in ClipTimeable; the freeze sequencer's are not the track's.
    for (const QString& path : { QStringLiteral("DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events"),
             QStringLiteral("DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events") }) {
        const LiveSetElement* events = element.find(path);
        if (events == nullptr) {
            continue;
        }
        for (const LiveSetElement& clipElement : events->children) {
            LiveSetReading::Clip clip;
            clip.isMidi = clipElement.name == QLatin1String("MidiClip");
            if (!clip.isMidi && clipElement.name != QLatin1String("AudioClip")) {
                continue;
            }
            clip.name = clipElement.value(QStringLiteral("Name"));
            clip.startBeat = toDouble(clipElement.attribute(QStringLiteral("Time")));
            clip.endBeat = toDouble(clipElement.value(QStringLiteral("CurrentEnd")), clip.startBeat);
            clip.warped = clipElement.value(QStringLiteral("IsWarped")) == QLatin1String("true");
            clip.loopStart = toDouble(clipElement.value(QStringLiteral("Loop/LoopStart")));
            clip.loopEnd = toDouble(clipElement.value(QStringLiteral("Loop/LoopEnd")));
            if (const LiveSetElement* sample = clipElement.find(QStringLiteral("SampleRef"))) {
                if (const LiveSetElement* fileRef = sample->child(QStringLiteral("FileRef"))) {
                    LiveSetFileReference reference = readFileReference(*fileRef);
                    clip.absolutePath = std::move(reference.path);
                    clip.relativePath = std::move(reference.relativePath);
                    clip.relativePathType = reference.relativePathType;
                }
                clip.frames = toInteger(sample->value(QStringLiteral("DefaultDuration")));
                clip.sampleRate = static_cast<int>(toInteger(sample->value(QStringLiteral("DefaultSampleRate"))));
            }
            (clip.isMidi ? track.midiClipCount : track.audioClipCount) += 1;
            track.clips.push_back(std::move(clip));
        }
    }
    std::stable_sort(track.clips.begin(), track.clips.end(),
        [](const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
    return track;
}

// One step of a Live 10 relative path: a folder's or the file's own name, nothing that moves elsewhere.
bool plainStep(const QString& step)
{
    return !step.isEmpty() && step != QLatin1String(".") && step != QLatin1String("..") && !step.contains(u'/')
        && !step.contains(u'\\') && !step.contains(QChar(0));
}

} // namespace

LiveSetFileReference readFileReference(const LiveSetElement& fileRef)
{
    LiveSetFileReference reference;
    reference.relativePathType = static_cast<int>(toInteger(fileRef.value(QStringLiteral("RelativePathType"))));
    const LiveSetElement* data = fileRef.child(QStringLiteral("Data"));
    if (fileRef.child(QStringLiteral("Path")) != nullptr || data == nullptr) {
        reference.path = fileRef.value(QStringLiteral("Path"));
        reference.relativePath = fileRef.value(QStringLiteral("RelativePath"));
        return reference;
    }
    reference.path = live10PathFromData(data->text);
    const LiveSetElement* folders = fileRef.child(QStringLiteral("RelativePath"));
    const QString name = fileRef.value(QStringLiteral("Name"));
    if (fileRef.value(QStringLiteral("HasRelativePath")) != QLatin1String("true") || reference.relativePathType != 3
        || folders == nullptr || !plainStep(name)) {
        return reference;
    }
    QStringList steps;
    for (const LiveSetElement& folder : folders->children) {
        const QString step = folder.attribute(QStringLiteral("Dir"));
        if (folder.name != QLatin1String("RelativePathElement") || !plainStep(step)) {
            return reference;
        }
        steps.append(step);
    }
    steps.append(name);
    reference.relativePath = steps.join(u'/');
    return reference;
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
    if (dot > 0 && QStringView(tag).left(dot).endsWith(QLatin1String("Targets"))) {
        bool numeric = false;
        return QStringView(tag).mid(dot + 1).toInt(&numeric) >= 0 && numeric;
    }
    return false;
}

QByteArray LiveSetReader::xmlOf(const QByteArray& bytes)
{
    if (isGzip(bytes)) {
        return liveSetGunzip(bytes, std::min(xmlLimit, std::max(smallSetXmlLimit, packingLimit * bytes.size())));
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xab && static_cast<unsigned char>(bytes[1]) == 0x1e) {
        throw LiveSetError(LiveSetError::Kind::unsupported,
            QStringLiteral("The set is in the binary format of Live 8.1 or older; open it in a newer Live and save it."));
    }
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < bytes.size() && QChar::isSpace(static_cast<unsigned char>(bytes[start]))) {
        ++start;
    }
    if (start >= bytes.size() || bytes[start] != '<') {
        throw LiveSetError(LiveSetError::Kind::notALiveSet, QStringLiteral("The file is not a Live set."));
    }
    return bytes;
}

LiveSetElement LiveSetReader::elementTree(const QByteArray& xml)
{
    LiveSetElement root = parseLiveSetElementTree(xml);
    if (root.name != QLatin1String("Ableton") || root.child(QStringLiteral("LiveSet")) == nullptr) {
        throw LiveSetError(LiveSetError::Kind::notALiveSet,
            QStringLiteral("The file is XML but not a Live set (its root is <%1>).").arg(root.name));
    }
    return root;
}

LiveSetReading LiveSetReader::readXml(const QByteArray& xml)
{
    return read(elementTree(xml));
}

LiveSetReading LiveSetReader::read(const LiveSetElement& root)
{
    const LiveSetElement* setElement = root.child(QStringLiteral("LiveSet"));
    if (root.name != QLatin1String("Ableton") || setElement == nullptr) {
        throw LiveSetError(LiveSetError::Kind::notALiveSet,
            QStringLiteral("The file is XML but not a Live set (its root is <%1>).").arg(root.name));
    }
    const LiveSetElement& set = *setElement;
    LiveSetReading reading;
    reading.majorVersion = static_cast<int>(toInteger(root.attribute(QStringLiteral("MajorVersion"))));
    reading.minorVersion = root.attribute(QStringLiteral("MinorVersion"));
    if (root.hasAttribute(QStringLiteral("SchemaChangeCount"))) {
        reading.schemaChangeCount = static_cast<int>(toInteger(root.attribute(QStringLiteral("SchemaChangeCount"))));
    }
    reading.creator = root.attribute(QStringLiteral("Creator"));
    reading.revision = root.attribute(QStringLiteral("Revision"));
    reading.liveVersion = static_cast<int>(toInteger(reading.minorVersion.section(u'.', 0, 0)));
    if (const LiveSetElement* next = set.child(QStringLiteral("NextPointeeId"))) {
        reading.nextPointeeId = toInteger(next->attribute(QStringLiteral("Value")));
    }
    if (const LiveSetElement* protection = set.child(QStringLiteral("OverwriteProtectionNumber"))) {
        reading.overwriteProtectionNumber = static_cast<int>(toInteger(protection->attribute(QStringLiteral("Value"))));
    }

    if (const LiveSetElement* tracks = set.child(QStringLiteral("Tracks"))) {
        for (const LiveSetElement& track : tracks->children) {
            if (track.name == QLatin1String("AudioTrack") || track.name == QLatin1String("MidiTrack")
                || track.name == QLatin1String("GroupTrack") || track.name == QLatin1String("ReturnTrack")) {
                reading.tracks.push_back(readTrack(track));
            }
        }
    }

    const LiveSetElement* main = set.child(QStringLiteral("MainTrack"));
    if (main == nullptr) {
        main = set.child(QStringLiteral("MasterTrack"));
    }
    if (main != nullptr) {
        reading.mainTrackElement = main->name;
        readTempoAndMeter(*main, reading);
    }

    if (const LiveSetElement* list = set.find(QStringLiteral("Locators/Locators"))) {
        for (const LiveSetElement* locator : list->childrenNamed(QStringLiteral("Locator"))) {
            reading.locators.push_back(
                { toDouble(locator->value(QStringLiteral("Time"))), locator->value(QStringLiteral("Name")) });
        }
        // Live keeps locators in the order they were made, not by time.
        std::stable_sort(reading.locators.begin(), reading.locators.end(),
            [](const auto& a, const auto& b) { return a.beat < b.beat; });
    }

    collectPointeeIds(set, reading.pointeeIds);
    return reading;
}

LiveSetReading LiveSetReader::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The Live set %1 could not be opened: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    if (file.size() > maxFileBytes) {
        throw LiveSetError(LiveSetError::Kind::unsupported,
            QStringLiteral("The file is %1 MB, far larger than a Live set.").arg(file.size() / (1024 * 1024)));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The Live set %1 could not be read: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    return readXml(xmlOf(bytes));
}

} // namespace cvl::helper
