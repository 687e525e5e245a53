#pragma once

// Builds one generation's project: each song's stems inspected (their headers only), the songs laid
// out one after another on the arrangement, and the Live set written into "<name> Project/" below
// the output folder. What it reports is what it did: the result counts the songs and tracks that
// took a clip, and names every stem it could not read and every song left without stems.

#include "helper/audio/AudioInspector.h"
#include "helper/failure/EngineFailure.h"
#include "helper/generation/BuildPlan.h"
#include "helper/generation/CollectorFileSystem.h"
#include "helper/guide/GuideSections.h"
#include "helper/liveset/LiveSetDocument.h"
#include "helper/stems/StemRoles.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace cvl::helper {

// The stages of a build, as its progress events name them ("stage"); the job before and after them
// is "queued", then "completed", "failed" or "cancelled" (helper/jobs). A job whose request names a
// plan is "fetching" it from Planning Center before it builds.
namespace buildStage {
inline constexpr char16_t fetching[] = u"fetching";
inline constexpr char16_t inspecting[] = u"inspecting";
inline constexpr char16_t listening[] = u"listening";
inline constexpr char16_t collecting[] = u"collecting";
inline constexpr char16_t writing[] = u"writing";
} // namespace buildStage

struct BuildReporter {
    // True once the job was cancelled or the engine is stopping: the build ends between two steps.
    std::function<bool()> shouldStop;
    // A step of the build, in words the app's progress card reads.
    std::function<void(const QString& label, const QJsonObject& data)> progress;
    // A line for the activity log; "stream": "stderr" in `data` marks a problem.
    std::function<void(const QString& message, const QJsonObject& data)> log;
    // A song's stems were looked at; `matched` when at least one of them goes into the set.
    std::function<void(bool matched)> songDone;
    // The job's name in the project folder, on its claim and staging folder (letters, digits, "-"
    // and "_"); empty: a name of its own.
    QString jobID;
    // The job goes on after the engine was launched again: a set in place that its claim names is
    // the one it wrote before the loss, and it completes with it.
    bool resumed = false;
    // Asked just before the set is renamed into place, the commit point: false when the job was
    // cancelled first, and the build undoes everything it made. Once it answers true the job can no
    // longer be cancelled. None: always true.
    std::function<bool()> commit;
};

struct InspectedStem {
    QString path;
    StemRole role = StemRole::other;
    AudioFileInfo info;
};

struct InspectedSong {
    std::vector<InspectedStem> readable;
    std::vector<InspectedStem> unreadable;
    // The sections its guide placed (beats from the song's start), empty for a silent guide; none
    // when no guide was listened to, and the song's own sections are spread over its bars.
    std::optional<std::vector<SongSection>> guideSections;
};

struct BuildOutcome {
    enum class Kind { completed, stopped, failed };
    Kind kind = Kind::failed;
    QString setPath;
    QString projectFolder;
    // Why it failed, when it did.
    EngineFailure failure;
    // The build result as the protocol writes it ("output_als", "cues_summary"...).
    QJsonObject result;
};


// The song's own sections spread evenly over its length: the first at its start, the others on
// bars, or on beats when the song has fewer bars than sections, or between beats when it has fewer
// beats than that. Sections without a name are left out.
std::vector<SongSection> sectionsSpreadOver(const QStringList& names, double lengthBeats, double barBeats);

// The locators one song takes in a marker mode: Regular a locator at the song's start and one per
// section, the first section's name joined to the song's when it starts with it (Live's files never
// hold two locators at one time); AbleSet Locators the song's cue and a "> Section" cue per section
// (a section at the song's start is the song's cue itself, which AbleSet plays from; a title AbleSet
// would read as an order, "STOP", "AUTOSTOP" or "SONG END", in quotation marks); Off nothing.
// AbleSet Sections here takes AbleSet Locators' cues, what a Live 10 set holds of it; from Live 11 on
// the layout writes the song's cue alone and its sections as clips of the Sections track
// (placeSectionClips).
void placeSongMarkers(LiveSetDocument& document, MarkerMode mode, const QString& songName, double songStart,
    double songLengthBeats, const std::vector<SongSection>& sections);

// The name by which AbleSet knows the track whose MIDI clips are a set's sections, as "+LYRICS" marks
// its lyrics track.
inline constexpr char16_t sectionsTrackName[] = u"+SECTIONS";

// The clips one song's sections take on the Sections track: one per section from its start to the
// next one's, the last to the song's end; sections at one beat share a clip named after both, and a
// section outside the song takes none.
void placeSectionClips(LiveSetMidiTrack& track, double songStart, double songLengthBeats,
    std::vector<SongSection> sections);

// The set a build plan and its songs' inspected stems make; `projectFolder` anchors the samples' relative
// paths. Pure: the layout rules are tested on it without audio files.
LiveSetDocument layOutSet(
    const BuildPlan& spec, const std::vector<InspectedSong>& songs, const QString& projectFolder);

InspectedSong inspectSong(const SongSpec& song);

// `songsReported`: the songs a relaunched engine already reported before it was stopped; their
// stems are looked at again (the set needs them) without a second report. `fileSystem`: what the
// build claims its project folder, carries the stems and puts its set in place through.
BuildOutcome buildProject(const BuildPlan& spec, const BuildReporter& reporter, int songsReported = 0,
    CollectorFileSystem& fileSystem = CollectorFileSystem::system());

// A build the engine died in twice, settled without building it a third time (nothing of its songs is
// read again: they may be what ends the engine). Its project folder's claim is taken: when it names
// this job (`reporter.jobID`) and the set is in place, the job's set is finished and the outcome
// completed; otherwise what the job left is taken back (the files its carry's record lists, its
// staging folder, the folders it made) and the outcome failed, or stopped when the job was cancelled
// (`reporter.shouldStop`). Either way nothing of it is half there. Another job's folder is left as it is.
BuildOutcome settleLostBuild(
    const BuildPlan& spec, const BuildReporter& reporter, CollectorFileSystem& fileSystem = CollectorFileSystem::system());

} // namespace cvl::helper
