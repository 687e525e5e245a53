// Carries a set's audio files into its project folder, so that the set opens on the computer that
// runs Live: there the stems' Linux paths do not exist, and a "../" path holds only while the
// library moves along in the same layout. Each file goes to Samples/Imported/<song>/<file> and its
// clip refers to it as Live refers to a file it imported (RelativePathType 3).
//
// A file is placed the cheapest way the file system allows: a reflink (FICLONE: its own copy that
// shares the blocks until either is changed), else a hard link, else a copy (copy_file_range, or
// read and write where the kernel cannot copy between the two file systems). A hard link is the same
// file under two names: an editor that rewrites a file in place changes the stem in the library too
// (one that saves a new file and renames it, as most do, parts them). Live itself never writes into
// a sample it plays, and a carried project (copied to the Live computer) gets a real copy; weighed
// against copying every week's set of a few hundred stems, a hard link is taken where a reflink is
// not to be had.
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
#include "helper/generation/ProjectBuilder.h"
#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace cvl::helper {

// The file-system calls that place a file: the seam tests use for a disk that fills up or fails.
class CollectorFileSystem {
public:
    virtual ~CollectorFileSystem() = default;
    struct Space {
        quint64 freeBytes = 0; // for an unprivileged user
        std::optional<quint64> freeFiles; // inodes, when the file system counts them
    };
    // statvfs() of `path`; nullopt when it fails.
    virtual std::optional<Space> space(const QByteArray& path);
    // Each returns 0 or an errno value.
    virtual int clone(int from, int to); // ioctl FICLONE
    virtual int link(const QByteArray& from, const QByteArray& to);
    // copy_file_range() of up to `length` bytes: the bytes copied, 0 at the end, or -errno.
    virtual ssize_t copyRange(int from, int to, size_t length);
    // write(): the bytes written or -errno (the fallback copy between file systems).
    virtual ssize_t write(int to, const char* bytes, size_t length);
    // rename() that never replaces a file at `to` (renameNoReplace): the set's rename into place.
    virtual int rename(const QByteArray& from, const QByteArray& to);
    // mkdir() of one folder (the project's, its staging folder, a song's).
    virtual int makeFolder(const QByteArray& path);

    // The real calls, or the ones a ScopedCollectorFileSystem put in their place.
    static CollectorFileSystem& system();
};

// While it lives, every StemCollector made without a file system of its own uses `fileSystem`: how
// a test gives a whole build a disk that fills up or fails.
class ScopedCollectorFileSystem {
public:
    explicit ScopedCollectorFileSystem(CollectorFileSystem& fileSystem);
    ~ScopedCollectorFileSystem();
    ScopedCollectorFileSystem(const ScopedCollectorFileSystem&) = delete;
    ScopedCollectorFileSystem& operator=(const ScopedCollectorFileSystem&) = delete;

private:
    CollectorFileSystem* previous_;
};

// A name safe on Windows and macOS as well as Linux: no reserved characters or device names, no
// leading dot or trailing dot or space, NFC, at most `maxLength` UTF-16 units cut between whole
// characters, the extension kept. `fallback` when nothing is left.
QString portableFileName(
    const QString& wanted, qsizetype maxLength, const QString& fallback, bool keepExtension = true);

// rename() that never replaces a file at `to`: 0 or an errno value.
int renameNoReplace(const QByteArray& from, const QByteArray& to);

// The job a collection carries for, and the one whose leftovers it takes back.
struct CarryJob {
    QString jobID; // empty: a job of its own, named at random
    QString previousJob; // empty: nothing to take back
};

class StemCollector {
public:
    static constexpr auto importedFolder = "Samples/Imported";
    static constexpr auto stagingPrefix = ".corvalune-staging-";
    static constexpr auto recordName = "carry.json";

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
    // A template's own samples (its type-3 files and those reached with "../") carried as well;
    // `templateProject` is where their relative paths start. Samples that are missing keep a
    // "../" reference from the new project (type 1) and are named in missingTemplateSamples().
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
    using LinkWatcher = std::function<void(const QString& source, const struct stat& before, const struct stat& after)>;
    void watchLinks(LinkWatcher watcher) { linkWatcher_ = std::move(watcher); }

private:
    struct Entry {
        QString source;
        QString relative; // "Samples/Imported/<folder>/<file>"
        std::optional<DecodedWav> decoded; // decoded into this WAV rather than placed as it is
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
    std::optional<EngineFailure> placeDecoded(
        const Entry& entry, const struct stat& known, qint64& bytesDone, const std::function<void()>& progressed);
    bool takeName(const QString& parentKey, const QString& name);
    QString uniqueName(
        const QString& parent, const QString& wanted, qsizetype maxLength, const QString& fallback, bool isFile);
    std::optional<EngineFailure> place(
        const Entry& entry, const struct stat& known, qint64& bytesDone, const std::function<void()>& copied);
    std::optional<EngineFailure> makeFolder(const QString& relative);
    void readLeftovers();
    // Keeps the leftovers the reserved files can use, removes the rest; which entries are reused.
    std::vector<bool> settleLeftovers(const std::vector<struct stat>& sources);
    void writeJournal();
    std::optional<EngineFailure> openStaging();
    // Removes the plain files directly in a staging folder, then the folder.
    static void clearStaging(const QByteArray& folder);

    QString projectFolder_;
    CollectorFileSystem& fs_;
    std::vector<Entry> entries_;
    std::map<QString, size_t> placeOfSource_; // source path -> its entry
    std::vector<ForLive> forLive_;
    std::set<QString> takenKeys_; // "<parent key>/<name key>", case- and normalisation-blind
    std::set<QString> scannedFolders_;
    QStringList missing_;
    std::vector<QByteArray> madeFiles_;
    std::vector<QByteArray> madeFolders_;
    std::set<dev_t> noClone_; // source file systems FICLONE refused
    std::set<dev_t> noLink_;
    QString templateFolder_;
    // What a collection that was cut off left, by path relative to the project folder.
    struct Leftover {
        QString source;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
    };
    std::map<QString, Leftover> leftoverFiles_; // carried whole, still the stem they were carried from
    QByteArray previousStaging_; // the staging folder of the job taken back, with its copies cut short
    std::set<QString> leftoverFolders_; // relative to the project folder, "" for the folder itself
    QString jobID_;
    QByteArray staging_; // this job's staging folder, once made
    int partials_ = 0; // copies started in it
    QByteArray journal_; // the record of this collection, once written
    Counts counts_;
    bool stopped_ = false;
    LinkWatcher linkWatcher_;
};

} // namespace cvl::helper
