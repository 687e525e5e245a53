#pragma once

// Where the sections a guide announced start, and what they are called. A cue announces the section
// that starts on the next downbeat after it, in the song's tempo and meter (or on its own bar when it
// is said right on the downbeat).

#include "helper/guide/GuideRecognizer.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace cvl::helper {

struct SongSection {
    QString name;
    double startBeat = 0; // in quarter notes from the song's start
    double confidence = 1;
    bool operator==(const SongSection&) const = default;
};

// `barBeats`: a bar in quarter notes (3 in 6/8); `cues` in time order. Sections past `songBeats` are
// left out; of two cues announcing one bar the surer is kept, the later when they are as sure.
std::vector<SongSection> sectionsFromCues(
    const std::vector<HeardCue>& cues, double tempo, double barBeats, double songBeats);

// The plan's arrangement names the sections and the guide times them: the two sequences aligned in
// order, a plan name and a heard cue of the same kind paired first. A plan name no cue matched has
// no time and is left out.
std::vector<SongSection> namedByPlan(const std::vector<SongSection>& heard, const QStringList& planSections);

} // namespace cvl::helper
