/*
 * Puts the Linux calls for writing, linking, cloning and renaming files behind methods that return
 * their errors as values. clone, link, rename and makeFolder give 0 or an errno value, while write
 * and copyRange give a byte count or the errno value negated. writeAll relies on that form when it
 * loops over a file system's write; writeWhole calls the system directly and reads errno.
 */
#include "helper/generation/CollectorFileSystem.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace cvl::helper {

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int error = errno;
    // These errors mean that the kernel or file system lacks the call or its flag, so another way
    // is tried. Others are final, EEXIST for a taken name among them.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
        return error;
    }
    // A file system without it: a link fails as well where the name is taken.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    error = errno;
    if (error == EEXIST) {
        return error;
    }
    // Nor hard links (FAT, exFAT): the name looked at first.
    struct stat there { };
    // Folders come this way too, as they cannot be hard-linked. lstat does not follow links, so a
    // symbolic link that leads nowhere still counts as a taken name.
    if (::lstat(to.constData(), &there) == 0) {
        return EEXIST;
    }
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int writeAll(CollectorFileSystem& fs, int to, const char* bytes, size_t length)
{
    for (size_t at = 0; at < length;) {
        const ssize_t put = fs.write(to, bytes + at, length - at);
        if (put == -EINTR) {
            continue;
        }
        if (put <= 0) {
            // A write that takes nothing sets no error and could repeat forever, so it is given as
            // EIO.
            return put == 0 ? EIO : static_cast<int>(-put);
        }
        at += static_cast<size_t>(put);
    }
    return 0;
}

bool writeWhole(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray readFromStart(int fd, qsizetype most)
{
    QByteArray bytes(most, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        // pread takes its own offset and leaves the descriptor's position as it was.
        const ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The end of the file and a read error both stop here; the caller gets the bytes read so
        // far and can tell only by their length.
        if (n <= 0) {
            break;
        }
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

std::optional<CollectorFileSystem::Space> CollectorFileSystem::space(const QByteArray& path)
{
    struct statvfs info { };
    if (::statvfs(path.constData(), &info) != 0) {
        return std::nullopt;
    }
    Space out;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // make 4096000 bytes. The cast keeps the product in 64 bits.
    out.freeBytes = static_cast<quint64>(info.f_bavail) * info.f_frsize;
    // A total of zero means that the file system keeps no fixed inode count. freeFiles then stays
    // empty, so that it is not taken for a full disk.
    if (info.f_files != 0) {
        out.freeFiles = info.f_favail;
    }
    return out;
}

int CollectorFileSystem::clone(int from, int to)
{
    return ::ioctl(to, FICLONE, from) == 0 ? 0 : errno;
}

int CollectorFileSystem::link(const QByteArray& from, const QByteArray& to)
{
    // A stem that is a symbolic link is linked as the file it names: the link itself would point
    // back into the library.
    return ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

ssize_t CollectorFileSystem::copyRange(int from, int to, size_t length)
{
    // With null offsets both descriptors' positions move on, so the next call continues where this
    // one ended. It may copy less than length, and gives 0 at the source's end.
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, length, 0);
    return copied < 0 ? -errno : copied;
}

ssize_t CollectorFileSystem::write(int to, const char* bytes, size_t length)
{
    const ssize_t written = ::write(to, bytes, length);
    return written < 0 ? -errno : written;
}

int CollectorFileSystem::rename(const QByteArray& from, const QByteArray& to)
{
    return renameNoReplace(from, to);
}

int CollectorFileSystem::makeFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0777) == 0 ? 0 : errno;
}

CollectorFileSystem& CollectorFileSystem::system()
{
    static CollectorFileSystem fileSystem;
    return fileSystem;
}

} // namespace cvl::helper
