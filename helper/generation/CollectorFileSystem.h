// The file-system calls a build makes as it claims its project folder, carries the stems into it
// and puts the set in place. A build is handed the one it uses (the real calls unless a test gives
// a disk that fills up or fails): nothing swaps them for the whole process.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/types.h>

#include <cstddef>
#include <optional>

namespace cvl::helper {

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

    // The real calls.
    static CollectorFileSystem& system();
};

// rename() that never replaces a file at `to`: 0 or an errno value.
int renameNoReplace(const QByteArray& from, const QByteArray& to);

// All of `length` bytes written through `fs`: 0 or an errno value.
int writeAll(CollectorFileSystem& fs, int to, const char* bytes, size_t length);

// The claim a build keeps for itself is read and written directly, not through the seam (its carry's
// record is written through it, as a full disk can stop it). All of `bytes` at the descriptor's position: false when a write
// failed. Up to `most` bytes from the start of the file: fewer where it ends or a read fails.
bool writeWhole(int fd, const QByteArray& bytes);
QByteArray readFromStart(int fd, qsizetype most);

} // namespace cvl::helper
