#pragma once

// A guide's content hash, learned once per version of the file. The analysis cache is keyed by what
// a guide holds, so that a guide copied, moved or renamed keeps its analysis; hashing the whole file
// on every build cost a warm build almost all of its time. A file's content hash is therefore kept
// under the file's identity (its device, inode, size, and modification and change times to the
// nanosecond), in a small store beside the cache, with a hash of a sample of its bytes (the first and
// last 16 KiB and up to 256 blocks of 256 bytes spread between, at least 16 KiB apart; a file of up
// to 96 KiB whole).
//
// The same device, inode, size and modification time with the change time alone moved is what a
// link or unlink (a project that linked the guide removed), chmod or chown leaves, and also a write
// in place whose modification time was put back (touch -d, rsync --inplace -t, a tag editor keeping
// the time): the sample is read again (96 KiB, never the whole file), and while it is the same the
// content hash stands and the new change time is learned. A write that changes the size, the
// modification time, the first or last 16 KiB (where formats keep their headers and tags) or any
// stretch at least as long as the sample's stride (16 KiB up to a file of 4 MB, a 256th of the file
// beyond: 0.2 MB of a 50 MB file, under 0.7 s of 48 kHz stereo 24-bit audio) is caught. What it cannot
// catch: a write in place that puts the modification time back and changes only bytes between the
// sampled blocks (a few samples of audio edited by hand); such a guide keeps its earlier analysis
// until its size or modification time changes.
//
// The store is a file the engine reads: one that is not exactly a store, or larger than a store can
// be, is taken as empty (each guide then costs a hash again, nothing more), and it is replaced in
// one step, never written in place, without waiting for the disk.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct stat;

namespace cvl::helper {

using ContentHash = std::array<unsigned char, 32>; // SHA-256

struct FileVersion {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    bool operator==(const FileVersion&) const = default;
};

FileVersion fileVersionOf(const struct stat& info);

struct KnownContent {
    FileVersion version;
    ContentHash hash {};
    ContentHash sampled {}; // SHA-256 of the sampled bytes

    bool operator==(const KnownContent&) const = default;
};

// The store's name in the cache folder.
inline constexpr const char* contentHashStoreName = "content-hashes";
// The most versions kept: a library's guides several times over; the earliest learned go first.
inline constexpr size_t mostKnownContents = 4096;

// The store's records, or nothing when `bytes` is not exactly a store (the right header, whole
// records, at most mostKnownContents of them).
std::optional<std::vector<KnownContent>> readContentHashStore(const QByteArray& bytes);
QByteArray contentHashStoreBytes(const std::vector<KnownContent>& known);

// The SHA-256 of the plain file at `path`: from the store in `storeFolder` when it knows this
// version of the file, else read and hashed, and learned there when the version can be told from
// any later one. `storeFolder` empty: always read. Nothing when the file cannot be read or is no
// plain file.
std::optional<ContentHash> fileContentHash(const QString& path, const QString& storeFolder);
// What fileContentHash does short of reading the file whole: the content hash when the store knows
// this version of the file, or knows its bytes at a version whose change time alone differs and the
// sample finds them unchanged (the version is then learned, as fileContentHash learns it); else
// nothing. A build's helpers look at its guides ahead of the listening with it: a guide it does not
// know is left for the listening to read, never read twice.
std::optional<ContentHash> knownFileContentHash(const QString& path, const QString& storeFolder);

// While one is alive on a thread, what that thread looks up and learns in the store in `storeFolder`
// is kept in memory: the store is read once, written once when the batch ends (merged with what
// others wrote meanwhile), and the samples are read in one submission each where the kernel allows
// (io_uring; else a read a block). A build looks at each of its guides in one batch: a build after a
// project was removed learns every guide's new version, and writing the store once a guide cost it
// a file replaced 30 times. Batches nest; the innermost for the folder holds what is learned.
struct BatchBinding;

class ContentHashBatch {
public:
    explicit ContentHashBatch(const QString& storeFolder);
    ~ContentHashBatch();
    ContentHashBatch(const ContentHashBatch&) = delete;
    ContentHashBatch& operator=(const ContentHashBatch&) = delete;

    struct State;
    // The batch open on this thread for `storeFolder`, for threads that work for it to join; null
    // when there is none.
    static State* openOnThisThread(const QString& storeFolder);

private:
    std::unique_ptr<State> state_;
    std::unique_ptr<BatchBinding> binding_;
};

// While one is alive on a thread, that thread looks up and learns in `batch` (another thread's,
// which outlives this), sampling with a ring of its own: a build's helpers sample its guides while
// the build goes on. A null batch joins nothing.
class ContentHashBatchJoin {
public:
    explicit ContentHashBatchJoin(ContentHashBatch::State* batch);
    ~ContentHashBatchJoin();
    ContentHashBatchJoin(const ContentHashBatchJoin&) = delete;
    ContentHashBatchJoin& operator=(const ContentHashBatchJoin&) = delete;

private:
    std::unique_ptr<BatchBinding> binding_;
};

// A stretch of a file a sample reads, and where in the sample's buffer it goes.
struct SampledRange {
    int64_t offset = 0;
    int64_t length = 0;
    int64_t at = 0;
};

// What a batch reads its samples with: the kernel's io_uring, a sample's reads in one submission.
class SampleRing {
public:
    virtual ~SampleRing() = default;
    // Each range read into `buffer`: the ranges that came back short or failed, which the caller
    // reads one call a range, or nothing when the ring could not be used (it is then `broken()`).
    virtual std::optional<std::vector<SampledRange>> read(int fd, const std::vector<SampledRange>& ranges, char* buffer)
        = 0;
    virtual bool broken() const = 0;
    // Reads the kernel took may still land in the buffer last given: it must never be freed.
    virtual bool abandonedBuffer() const = 0;
};

// Opens a batch's ring; nothing where the kernel has no io_uring or refuses it (a sandbox,
// io_uring_disabled), and the reads are then made one by one. Tests put in rings that refuse or
// read short; the opener it replaces is returned.
using SampleRingOpener = std::unique_ptr<SampleRing> (*)();
SampleRingOpener setSampleRingOpener(SampleRingOpener opener);

// How many files this process has read whole for their hash: what a warm build must not add to.
uint64_t contentHashReads();
// How many files this process has sampled (after a whole read, or when only the change time moved).
uint64_t contentSampleReads();
// How many times this process has replaced a store: once a batch at most.
uint64_t contentHashStoreWrites();

// A hard link the engine made to a file, which changes the file's change time (and link count) and
// nothing else it is known by: without this, a build into the library's own file system would cost
// every guide a hash on the next build. The file's version just before the link and just after it.
struct LinkedVersion {
    FileVersion before;
    FileVersion after;
};

// The two versions of a file the engine linked, from its status just before the link and just after
// it (through the link's own name): nothing unless it is the same file with the same size and
// modification time, its change time moved and exactly one link more. A write between the two moves
// the modification time; one that puts it back moves nothing else this can see only when it lands
// between the link and the status after it, within the same tick of the file system's clock.
std::optional<LinkedVersion> linkedVersion(const struct stat& before, const struct stat& after);

// Each linked file whose content the store in `storeFolder` knows at its version before the link is
// known at its version after it (in the order given: a file linked twice goes from one to the next).
// Nothing is hashed, and a file the store did not know stays unknown.
void learnLinkedVersions(const std::vector<LinkedVersion>& linked, const QString& storeFolder);

} // namespace cvl::helper
