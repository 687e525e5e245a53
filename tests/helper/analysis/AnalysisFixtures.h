// Live sets of ours for the analysis tests: written by LiveSetWriter, then given what a user's own set
// has and ours never writes (MIDI tracks with devices and clips, racks, return tracks, external
// outputs) by editing the element tree.
#pragma once

#include "helper/common/StemFixtures.h"

#include "helper/liveset/LiveSetElement.h"
#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace cvl::test {

inline QByteArray xmlOf(const helper::LiveSetElement& root)
{
    return helper::writeLiveSetElementTree(root);
}

// The element at a path of child names, made when missing.
inline helper::LiveSetElement& at(helper::LiveSetElement& element, const QString& path)
{
    helper::LiveSetElement* current = &element;
    for (const QString& name : path.split(u'/')) {
        auto found = std::find_if(current->children.begin(), current->children.end(),
            [&name](const helper::LiveSetElement& child) { return child.name == name; });
        if (found == current->children.end()) {
            current->children.push_back({ name, {}, {} });
            found = std::prev(current->children.end());
        }
        current = &*found;
    }
    return *current;
}

inline void setValue(helper::LiveSetElement& element, const QString& path, const QString& value)
{
    at(element, path).setAttribute(QStringLiteral("Value"), value);
}

inline helper::LiveSetElement named(const QString& name, const QString& value = {})
{
    helper::LiveSetElement element { name, {}, {} };
    if (!value.isNull()) {
        element.attributes.emplace_back(QStringLiteral("Value"), value);
    }
    return element;
}

// A set written by our writer, as an element tree to edit.
class SetFixture {
public:
    explicit SetFixture(const helper::LiveSetDocument& document)
        : root(helper::parseLiveSetElementTree(helper::LiveSetWriter::toXml(document)))
    {
    }

    helper::LiveSetElement& tracks() { return at(root, QStringLiteral("LiveSet/Tracks")); }

    helper::LiveSetElement& track(const QString& name)
    {
        for (helper::LiveSetElement& t : tracks().children) {
            if (t.value(QStringLiteral("Name/UserName")) == name
                || t.value(QStringLiteral("Name/EffectiveName")) == name) {
                return t;
            }
        }
        throw std::runtime_error("no such track");
    }

    // A copy of the first audio track, emptied, as a track of `kind` ("MidiTrack", "ReturnTrack").
    helper::LiveSetElement& addTrack(const QString& kind, const QString& name)
    {
        helper::LiveSetElement track = tracks().children.front();
        track.name = kind;
        track.setAttribute(QStringLiteral("Id"), QString::number(500 + static_cast<int>(tracks().children.size())));
        setValue(track, QStringLiteral("Name/UserName"), name);
        setValue(track, QStringLiteral("Name/EffectiveName"), name);
        at(track, QStringLiteral("DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events")).children.clear();
        setValue(track, QStringLiteral("DeviceChain/AudioOutputRouting/Target"), QStringLiteral("AudioOut/Main"));
        tracks().children.push_back(std::move(track));
        return tracks().children.back();
    }

    static void addDevice(helper::LiveSetElement& track, helper::LiveSetElement device)
    {
        at(track, QStringLiteral("DeviceChain/DeviceChain/Devices")).children.push_back(std::move(device));
    }

    static void addRack(helper::LiveSetElement& track, const QStringList& chains)
    {
        helper::LiveSetElement rack = named(QStringLiteral("InstrumentGroupDevice"));
        helper::LiveSetElement& branches = at(rack, QStringLiteral("Branches"));
        for (const QString& chain : chains) {
            helper::LiveSetElement branch = named(QStringLiteral("InstrumentBranch"));
            setValue(branch, QStringLiteral("Name/EffectiveName"), chain);
            branches.children.push_back(std::move(branch));
        }
        addDevice(track, std::move(rack));
    }

    static void addMidiClip(helper::LiveSetElement& track, double start, double end, const QString& name)
    {
        helper::LiveSetElement& events
            = at(track, QStringLiteral("DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events"));
        helper::LiveSetElement clip { QStringLiteral("MidiClip"),
            { { QStringLiteral("Id"), QString::number(events.children.size()) },
                { QStringLiteral("Time"), QString::number(start) } },
            {} };
        clip.children.push_back(named(QStringLiteral("CurrentEnd"), QString::number(end)));
        clip.children.push_back(named(QStringLiteral("Name"), name));
        events.children.push_back(std::move(clip));
    }

    static void routeToExternal(helper::LiveSetElement& track, const QString& target, const QString& shown)
    {
        setValue(track, QStringLiteral("DeviceChain/AudioOutputRouting/Target"), target);
        setValue(
            track, QStringLiteral("DeviceChain/AudioOutputRouting/UpperDisplayString"), QStringLiteral("Ext. Out"));
        setValue(track, QStringLiteral("DeviceChain/AudioOutputRouting/LowerDisplayString"), shown);
    }

    // The set at `path`, gzip-compressed as Live saves it, or as plain XML.
    QString write(const QString& path, bool gzip = true) const
    {
        const QByteArray xml = xmlOf(root);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw std::runtime_error("cannot write fixture");
        }
        file.write(gzip ? helper::liveSetGzip(xml) : xml);
        return path;
    }

    helper::LiveSetElement root;
};

// An audio clip of a WAV made at `folder/relativePath`, `beats` long at `tempo`.
inline helper::LiveSetAudioClip stemClip(
    const QString& folder, const QString& relativePath, double startBeat, double beats, double tempo = 120)
{
    const double seconds = beats * 60 / tempo;
    helper::LiveSetSample sample;
    sample.relativePath = relativePath;
    sample.absolutePath = writeWav(QDir(folder).filePath(relativePath), seconds, 48000);
    sample.sampleRate = 48000;
    sample.channels = 2;
    sample.frames = static_cast<qint64>(seconds * 48000);
    sample.durationSeconds = seconds;
    sample.fileSize = QFileInfo(sample.absolutePath).size();
    return { QFileInfo(relativePath).completeBaseName(), startBeat, beats, tempo, sample };
}

} // namespace cvl::test
