#pragma once

// A guide's content hash, learned once per version of the file. The analysis cache is keyed by what
// a guide holds, so that a guide copied, moved or renamed keeps its analysis; hashing the whole file
// on every build cost a warm build almost all of its time. A file's content hash is therefore kept
// under the file's identity (its device, inode, size, and modification and change times to the
// nanosecond), in a small store beside the cache, and read again while the file keeps that identity.
// Any write changes the change time, which nobody can set: a file changed in place is hashed anew,
// and one only touched is hashed once more to find it holds what it held.
//
// The store is a file the engine reads: one that is not exactly a store, or larger than a store can
// be, is taken as empty (each guide then costs a hash again, nothing more), and it is replaced in
// one step, never written in place, without waiting for the disk.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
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

// How many files this process has read whole for their hash: what a warm build must not add to.
uint64_t contentHashReads();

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
