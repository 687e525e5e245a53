// Carries a set's audio files into its project folder, so that the set opens on the computer that
// runs Live: there the stems' Linux paths do not exist, and a "../" path holds only while the
// library moves along in the same layout. Each file goes to Samples/Imported/<song>/<file> and its
// clip refers to it as Live refers to a file it imported (RelativePathType 3).
//
// The collector runs a carry; its pieces each do one thing: the names (CarryNames.h), the free space
// (CarrySpace.h), placing each file by a reflink, a hard link or a copy (FilePlacer.h), the
// references to the carried files (CarryReferences.h), the record a carry keeps of itself
// (CarryRecord.h) and its progress (CarryProgress.h). The file system is passed in
// (CollectorFileSystem.h).
//
// The free space is checked before anything is written, and a collection that fails or is stopped
// removes every file and folder it made (the project folder too, when it made it; a folder that was
// there before is never removed), so a failed build leaves no half project.
//
// A collection that is cut off (the engine killed while it carries) cannot clean up after itself.
// Each job carries through a staging folder of its own in the project folder
// (".corvalune-staging-<job>"): there its record of the carry (`recordName`) lists the folders it
// made and the files it places, a copy is written until its last byte is in and it has the stem's
// time (so a file under its own name is always whole), and the set waits for its rename into place.
// The build that writes the set removes the folder. Only the build that holds the project folder's
// claim (ProjectClaim) carries into it, and it takes back what the build before it was cut off in
// (`previousJob`, the job the claim named, itself when it goes on after a relaunch): a listed file
// that is still the stem it was carried from (a hard link to it, or a copy of its size and time) is
// kept when the set wants it, removed when not, and its name is free again rather than taken, and
// the staging folder goes with its copies cut short, so the rebuild does not carry everything a
// second time under " (2)" names. Only plain files the record lists under the project's
// Samples/Imported are ever touched, and a listed file changed since (the user's edit) stays as any
// file of theirs; no job reads another's record unless it holds the claim after it.
#pragma once

#include "helper/audio/LiveAudioDecoding.h"
#include "helper/audio/LivePlayableAudio.h"
#include "helper/generation/BuildPlan.h"
#include "helper/generation/CarryNames.h"
#include "helper/generation/CarryRecord.h"
#include "helper/generation/CarryReferences.h"
#include "helper/generation/CollectorFileSystem.h"
#include "helper/generation/FilePlacer.h"
#include "helper/generation/ProjectBuilder.h"
#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace cvl::helper {

// The job a collection carries for, and the one whose leftovers it takes back.
struct CarryJob {
    QString jobID; // empty: a job of its own, named at random
    QString previousJob; // empty: nothing to take back
};

class CarryProgress;

class StemCollector {
public:
    static constexpr auto importedFolder = "Samples/Imported";
    static constexpr auto stagingPrefix = ".corvalune-staging-";
    static constexpr auto recordName = carryRecordName;

    explicit StemCollector(QString projectFolder, CollectorFileSystem& fileSystem = CollectorFileSystem::system());
    StemCollector(QString projectFolder, CarryJob job, CollectorFileSystem& fileSystem = CollectorFileSystem::system());

    // The job's own staging folder in the project (made by collect()).
    [[nodiscard]] QString stagingFolder() const;

    // A folder of its own under Samples/Imported for `wanted` (a song's title); its name.
    QString reserveFolder(const QString& wanted);
    // A place for `sourcePath` in `folder` (from reserveFolder): its path relative to the project
    // folder. The same source asked for twice keeps its first place.
    QString reserveFile(const QString& folder, const QString& sourcePath);
    // Each song's readable stems in a folder named after the song, each in a form a set for
    // `playsIn` plays (LivePlayableAudio.h).
    void reserveSongs(const BuildPlan& spec, const std::vector<InspectedSong>& songs, LiveRelease playsIn);

    // Every clip whose file was reserved refers to its place in the project (type 3), and to the WAV
    // it is decoded into where it is decoded: its size, length, rate and channels.
    void pointClipsAt(LiveSetDocument& document) const;
    // A template's own samples, wherever in its tree they are referred to (its type-3 files and those
    // reached with "../"), carried as well; `templateProject` is where their relative paths start.
    // Samples that are missing keep a "../" reference from the new project (type 1) and are named
    // in missingTemplateSamples().
    void carryTemplateSamples(LiveSetElement& root, const QString& templateProject, const QString& templateName);
    [[nodiscard]] const QStringList& missingTemplateSamples() const { return missing_; }

    // Places every reserved file. nullopt on success; on a failure or when `reporter` says stop,
    // everything made so far is removed first (stopped() tells the two apart). Its codes,
    // "insufficient_disk_space", "samples_not_collected" and "output_folder_unwritable", are none of
    // them "stem_"/"stems_", which the app reads as a song without usable stems; it shows the message.
    // The staging folder is made first, also when there is nothing to carry: the set waits there.
    std::optional<EngineFailure> collect(const BuildReporter& reporter);
    [[nodiscard]] bool stopped() const { return stopped_; }
    // Removes what collect() made, the staging folder with all in it: after a later step (the set
    // itself) failed.
    void discard();
    // The set is in place: the carried files are the project's and the staging folder goes.
    void finish();
    // The set this job finished before the engine was launched again is in place: the files its
    // record listed are the project's, counted as reused, and the staging folder goes.
    void adoptFinished();
    // The build the claim named before is not built again: every file its record lists that is
    // still as it was carried goes, with its staging folder and the folders it made once empty.
    void takeBack() { settleLeftovers({}); }

    struct Counts {
        int files = 0;
        int cloned = 0;
        int linked = 0;
        int copied = 0;
        int reused = 0; // already carried whole by a build that was cut off
        int decoded = 0; // into a WAV Live plays
        qint64 bytesCopied = 0;
    };
    [[nodiscard]] const Counts& counts() const { return counts_; }
    [[nodiscard]] QJsonObject resultJson() const; // what the build result says about it
    // The stems Live may not play as the set has them, as the build result's warnings name them:
    // "macos_only_format" (an M4A), "unplayable_stem" (one that could not be decoded and went as it
    // is) and "partly_decoded" (one whose decoding ended early: the rest of its clip is silent).
    [[nodiscard]] QJsonArray playbackIssues() const;
    // A line for the activity log on what was carried, and one for each missing template sample.
    void logWhatWasCarried(const BuildReporter& reporter) const;
    [[nodiscard]] bool empty() const { return entries_.empty(); }

    // Told of each file collect() hard-links: its source, its status just before the link and the
    // link's just after (the store of guide content hashes follows a guide's version through it).
    void watchLinks(std::set<QString> sources, FilePlacer::LinkWatcher watcher)
    {
        placer_.watchLinks(std::move(sources), std::move(watcher));
    }

private:
    struct Entry : CarriedPlace {
        QString source;
    };
    // A stem carried in another form than its own, or one Live plays only on macOS.
    struct ForLive {
        QString song;
        QString source;
        QString relative;
        LiveCarry::Kind kind = LiveCarry::Kind::asIs; // asIs: it was to be decoded and could not be
        QString reason; // why Live would not play it as it is
        QString problem; // why it could not be decoded, or only in part
    };
    QString reserve(const QString& folder, const QString& source, const QString& fileName);
    void reserveStem(const QString& folder, const QString& song, const InspectedStem& stem, LiveRelease playsIn);
    [[nodiscard]] qint64 carriedSize(const Entry& entry, const struct stat& source) const;
    // Each entry's source as it is now, or the failure of the first that is not a plain file.
    std::optional<EngineFailure> statSources(std::vector<struct stat>& sources) const;
    std::optional<EngineFailure> checkSpace(const std::vector<struct stat>& sources, const std::vector<bool>& reuse);
    // The staging folder, each entry's folder and the record, made before any file is placed.
    std::optional<EngineFailure> prepareFolders();
    std::optional<EngineFailure> placeAll(
        const BuildReporter& reporter, const std::vector<struct stat>& sources, const std::vector<bool>& reuse);
    std::optional<EngineFailure> placeOne(const Entry& entry, const struct stat& known, CarryProgress& progress);
    std::optional<EngineFailure> placeDecoded(const Entry& entry, const struct stat& known, CarryProgress& progress);
    std::optional<EngineFailure> makeFolder(const QString& relative);
    std::optional<EngineFailure> openStaging();
    // Keeps the leftovers the reserved files can use, removes the rest; which entries are reused.
    std::vector<bool> settleLeftovers(const std::vector<struct stat>& sources);
    void dropLeftovers(const std::set<QString>& kept, const std::set<QString>& usedFolders);
    [[nodiscard]] std::optional<EngineFailure> writeRecord();

    QString projectFolder_;
    CollectorFileSystem& fs_;
    FilePlacer placer_;
    CarryLeftovers leftovers_; // what a collection that was cut off left
    CarryNames names_;
    std::vector<Entry> entries_;
    std::map<QString, size_t> placeOfSource_; // source path -> its entry
    std::vector<ForLive> forLive_;
    QStringList missing_;
    std::vector<QByteArray> madeFiles_;
    std::vector<QByteArray> madeFolders_;
    QString templateFolder_;
    QByteArray previousStaging_; // the staging folder of the job taken back, with its copies cut short
    QString jobID_;
    QByteArray staging_; // this job's staging folder, once made
    Counts counts_;
    bool stopped_ = false;
};

} // namespace cvl::helper
