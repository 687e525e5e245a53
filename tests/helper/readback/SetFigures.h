// What a built set holds, lifted out of its element tree figure by figure: the header, the locators,
// the tempo changes and every arrangement clip with its sample reference.
#pragma once

#include "SetReading.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace cvl::test {

struct SetLocator {
    int id = -1;
    double time = 0;
    QString name;
};

struct SetTempoChange {
    double time = 0;
    double bpm = 0;
};

struct SetClip {
    QString track;
    QString name;
    double time = 0;
    double start = 0;
    double end = 0;
    bool warped = false;
    int warpMode = -1;
    int pitchCoarse = 0;
    std::vector<std::pair<double, double>> warpMarkers; // (SecTime, BeatTime)
    double loopStart = 0;
    double loopEnd = 0;
    int relativePathType = -1;
    QString relativePath;
    QString path;
};

inline double number(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : std::nan("");
}

inline std::vector<SetLocator> setLocators(const SetElement& root)
{
    std::vector<SetLocator> locators;
    const SetElement* list = root.at(QStringLiteral("LiveSet/Locators/Locators"));
    if (!list) {
        return locators;
    }
    for (const auto& locator : list->children) {
        locators.push_back({ locator->attribute(QStringLiteral("Id")).toInt(),
            number(locator->value(QStringLiteral("Time"))), locator->value(QStringLiteral("Name")) });
    }
    return locators;
}

// The main track's tempo envelope as the tempo it sets from each beat on.
inline std::vector<SetTempoChange> setTempoChanges(const SetElement& root)
{
    const SetElement* main = root.at(QStringLiteral("LiveSet/MainTrack"));
    if (!main) {
        main = root.at(QStringLiteral("LiveSet/MasterTrack"));
    }
    std::vector<SetTempoChange> changes;
    if (!main) {
        return changes;
    }
    const SetElement* target = main->at(QStringLiteral("DeviceChain/Mixer/Tempo/AutomationTarget"));
    if (!target) {
        return changes;
    }
    const QString id = target->attribute(QStringLiteral("Id"));
    for (const SetElement* envelope : main->all(QStringLiteral("AutomationEnvelope"))) {
        if (envelope->value(QStringLiteral("EnvelopeTarget/PointeeId")) != id) {
            continue;
        }
        // Live steps from one value to the next with two events at one time (the old value, then the
        // new); its sentinel in the far past holds the set's first tempo. The tempo at a beat is the
        // last event's at or before it.
        for (const SetElement* event : envelope->all(QStringLiteral("FloatEvent"))) {
            const double time = std::max(0.0, number(event->attribute(QStringLiteral("Time"))));
            const double bpm = number(event->attribute(QStringLiteral("Value")));
            if (!changes.empty() && changes.back().time == time) {
                changes.back().bpm = bpm;
            } else if (changes.empty() || changes.back().bpm != bpm) {
                changes.push_back({ time, bpm });
            }
        }
    }
    return changes;
}

inline std::vector<SetClip> setClips(const SetElement& root)
{
    std::vector<SetClip> clips;
    for (const SetElement* track : root.all(QStringLiteral("AudioTrack"))) {
        const QString trackName = track->value(QStringLiteral("Name/EffectiveName"));
        for (const SetElement* clip : track->all(QStringLiteral("AudioClip"))) {
            SetClip read;
            read.track = trackName;
            read.name = clip->value(QStringLiteral("Name"));
            read.time = number(clip->attribute(QStringLiteral("Time")));
            read.start = number(clip->value(QStringLiteral("CurrentStart")));
            read.end = number(clip->value(QStringLiteral("CurrentEnd")));
            read.warped = clip->value(QStringLiteral("IsWarped")) == u"true";
            read.warpMode = clip->value(QStringLiteral("WarpMode")).toInt();
            read.pitchCoarse = clip->value(QStringLiteral("PitchCoarse")).toInt();
            read.loopStart = number(clip->value(QStringLiteral("Loop/LoopStart")));
            read.loopEnd = number(clip->value(QStringLiteral("Loop/LoopEnd")));
            if (const SetElement* markers = clip->child(QStringLiteral("WarpMarkers"))) {
                for (const auto& marker : markers->children) {
                    read.warpMarkers.emplace_back(number(marker->attribute(QStringLiteral("SecTime"))),
                        number(marker->attribute(QStringLiteral("BeatTime"))));
                }
            }
            read.relativePathType = clip->value(QStringLiteral("SampleRef/FileRef/RelativePathType")).toInt();
            read.relativePath = clip->value(QStringLiteral("SampleRef/FileRef/RelativePath"));
            // Live 10 spells the path inside the project as folder elements and the file's Name.
            if (const SetElement* folders = clip->at(QStringLiteral("SampleRef/FileRef/RelativePath"));
                folders && !folders->children.empty()) {
                QStringList steps;
                for (const auto& step : folders->children) {
                    steps.append(step->attribute(QStringLiteral("Dir")));
                }
                steps.append(clip->value(QStringLiteral("SampleRef/FileRef/Name")));
                read.relativePath = steps.join(u'/');
            }
            read.path = clip->value(QStringLiteral("SampleRef/FileRef/Path"));
            clips.push_back(std::move(read));
        }
    }
    return clips;
}

} // namespace cvl::test
