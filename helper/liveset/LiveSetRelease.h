// What each Live release writes, in one table: the header of the release a set of ours copies for a
// major, and, for every release whose track and clip structure the format notes show (the majors and
// the minors where it changed), which elements its tracks and clips carry and under what names. A
// writer asks a row, never a version number. The set-wide parts (main and pre-hear tracks, scenes,
// transport, view states) are not here: they come from each major's skeleton set (LiveSetSkeleton).
#pragma once

#include "helper/liveset/LiveSetDocument.h"

#include <QString>

#include <optional>
#include <string_view>

namespace cvl::helper {

// The root attributes and OverwriteProtectionNumber of one Live release. An older Live refuses a
// set whose MinorVersion is newer than its own, so the header a set of ours carries for a major is
// that of its earliest release whose whole header is known: Live 10.1.7 (10.0.x is known only by a
// shortened Revision), Live 11.0 and Live 12.2.6 (the earliest Live 12 release on record; 12.0 and
// 12.1 left none).
struct LiveVersionHeader {
    QString creator;
    QString minorVersion;
    std::optional<int> schemaChangeCount; // Live 11.0 writes none
    QString revision;
    int overwriteProtectionNumber = 0;
};

struct LiveSetRelease {
    LiveVersion major = LiveVersion::live12;
    int schemaBuild = 0; // of MinorVersion: "12.0_12300" is 12300
    LiveVersionHeader header; // of this release; empty for the rows only templates come in

    // Names that changed.
    std::string_view mainTrack; // the LiveSet child holding tempo and meter
    std::string_view mainBus; // a track's output to it
    std::string_view color; // a track's, clip's or scene's colour
    std::string_view sessionTrackWidth; // Live 11 spells it "Sesstion"
    std::string_view tempoLeader; // an audio clip's last child

    // Elements a track carries.
    bool trackToolPanel = false; // SelectedToolPanel and its siblings as track attributes
    bool trackListWrappers = false; // ArrangementClipsListWrapper, TakeLanesListWrapper
    bool takeLanes = false; // TakeLanes, LinkedTrackGroupId; an arrangement clip's TakeId
    bool velocityDetail = false;
    bool needArrangerRefreeze = true;
    bool isTuned = false;
    // In routings, mixers and sequencers.
    bool mpeSettings = false; // in each routing
    bool mpePitchBendUsesTuning = false; // routings, mixers, sequencers
    bool breakoutIsExpanded = false; // mixers, sequencers
    bool deviceViewData = false; // mixers, sequencers
    bool crossFadeRange = false; // CrossFadeState's MidiControllerRange
    // KeepRecordMonitoringLatency and the Transient and Complex Pro modulation targets of a sequencer.
    bool sequencerWarpTargets = false;
    // Elements a clip carries.
    bool followActionGroup = false; // a FollowAction of ten values; Live 10 keeps five flat ones
    // IsInKey and ScaleInformation after TakeId; a MIDI clip spells its notes in two values. Before,
    // a MIDI clip keeps its scale after the note editor's state.
    bool clipScale = false;
    bool clipAutomationWrapper = false; // AutomationEnvelopesListWrapper after ScaleInformation
    bool warpTolerance = false; // MarkerDensity and AutoWarpTolerance
    bool samplesToAutoWarp = false;
    bool sourceHint = false; // in FileRef
    bool fileRefPath = false; // Path and RelativePath as text; Live 10 keeps Data and folders
    bool noteProbability = false; // a MIDI clip's NoteProbabilityGroups and its id generator
    bool midiTracks = false; // whether a set of ours holds them (Live 10's MIDI track is unknown)
    int takeId = 0; // an arrangement clip's TakeId, as the release writes a new one
};

// The release a set of ours for `major` copies: its header is the earliest known of the major.
const LiveSetRelease& liveSetRelease(LiveVersion major);

// The row for a set saved by Live `major` with this schema build: the latest release of the major
// at or before it, else the major's first. What moves into a user's set takes the shape of the
// release that saved it.
const LiveSetRelease& liveSetReleaseOf(LiveVersion major, int schemaBuild);

// The schema build of a set's MinorVersion ("12.0_12203" is 12203), 0 when it has none.
int liveSchemaBuild(const QString& minorVersion);

// The major of a set's MinorVersion ("11.0_433"), nullopt for one before Live 10 or after Live 12.
std::optional<LiveVersion> liveMajorOf(int majorNumber);
int liveMajorNumber(LiveVersion major); // 10, 11, 12
// The majors the table has rows for, oldest and newest (10 and 12), and all of them in words
// ("10, 11 and 12"): what a set is built for and which templates and sets the engine knows.
int oldestLiveMajorNumber();
int newestLiveMajorNumber();
QString liveMajorNumbersText();

} // namespace cvl::helper
