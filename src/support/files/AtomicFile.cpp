/*
 * Replaces, reads and backs up whole files through raw system calls, reporting errors as values
 * that carry the saved errno. Writing goes through a randomly named temporary file that is flushed
 * and then renamed over the target. Backing up tries numbered names until one is free, either
 * renaming the source or writing out a copy of bytes read beforehand. Both paths share the write
 * loop and the folder flush, and both treat EEXIST as the one error worth another name.
 */
#include "support/files/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::files {

namespace {

// Enough for any name clash that is not an attack; a folder full of our own leftovers is not.
constexpr int kNameAttempts = 1000;

FileFailure failureOf(const QString& action, const QString& path, int error)
{
    return FileFailure { action, path, error };
}

// Returns false with errno still set by the failed write, which callers read before any further
// system call. Empty input succeeds without writing.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 are accepted, the next call starts
        // at offset 4 and offers 6.
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += n;
    }
    return true;
}

QByteArray randomSuffix()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(6, '\0');
    for (char& c : suffix) {
        // The array size counts the terminating NUL, so one is subtracted: `bounded(62)` yields 0
        // to 61, each a real character.
        c = alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
    }
    return suffix;
}

// Best effort: a file system that cannot flush a folder (or refuses to open one) still has the
// renamed file in place; only its survival across a crash is less certain.
void syncFolderOf(const QByteArray& nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    // "a/b" gives "a", "/b" gives "/" because cutting at the slash would leave nothing, and a bare
    // "b" gives the current folder.
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : nativePath.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Numbering starts at the second try: with suffix ".bak", attempt 1 gives "x.bak" and attempt 2
// gives "x.bak-2".
QString candidateName(const QString& path, const QString& suffix, int attempt)
{
    return attempt == 1 ? path + suffix : path + suffix + u'-' + QString::number(attempt);
}

// Creates `target` only when no item has that name; EEXIST otherwise.
int renameNoReplace(const QByteArray& from, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only these two errors can mean that the flag or the call is unsupported; others, EEXIST
    // included, go straight to the caller.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the flag: check, then rename (a clash here needs a second writer
    // choosing the same backup name within the same moment).
    struct stat info { };
    if (::lstat(target.constData(), &info) == 0) {
        return EEXIST;
    }
    return ::rename(from.constData(), target.constData()) == 0 ? 0 : errno;
}

int copyNoReplace(const QByteArray& target, const QByteArray& bytes, mode_t mode)
{
    // O_EXCL refuses a name that already exists, so the unlinks below can only follow a creation
    // made by this call.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return errno;
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        // Saved first, because close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(target.constData());
        return error;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

} // namespace

QString FileFailure::description() const
{
    return u"%1 \u201c%2\u201d: %3"_s.arg(action, path, QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<FileFailure> writeAtomically(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode)
{
    const QByteArray target = QFile::encodeName(path);
    // The system calls stop at the first NUL, so a path containing one would name a different,
    // shorter path.
    if (target.isEmpty() || target.contains('\0')) {
        return failureOf(u"Could not write"_s, path, EINVAL);
    }
    std::optional<mode_t> finalMode = mode;
    if (!finalMode) {
        struct stat existing { };
        if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            // Drops the file type bits and keeps the permission, set-id and sticky bits, which is
            // the form fchmod takes.
            finalMode = existing.st_mode & 07777;
        }
    }

    // With a mode to set, the file starts private and is opened up afterwards, so it is never
    // more open than asked, whatever the umask; without one the umask shapes it like any new file.
    QByteArray temporary;
    int fd = -1;
    // Only a name clash leads to another round; `fd` stays negative after the loop only if every
    // attempt clashed.
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = target + '.' + randomSuffix();
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, finalMode ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            return failureOf(u"Could not create a file next to"_s, path, errno);
        }
    }
    if (fd < 0) {
        return failureOf(u"Could not create a file next to"_s, path, EEXIST);
    }
    // For failures while `fd` is still open: it takes errno before the cleanup can change it, then
    // closes and removes the temporary file.
    auto abandon = [&](const QString& action) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failureOf(action, path, error);
    };
    if (finalMode && ::fchmod(fd, *finalMode) != 0) {
        return abandon(u"Could not set the permissions of"_s);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target
    // name on incomplete content.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return abandon(u"Could not write"_s);
    }
    // A failed close does not go through `abandon`, which would close the same descriptor number a
    // second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failureOf(u"Could not write"_s, path, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failureOf(u"Could not replace"_s, path, error);
    }
    syncFolderOf(target);
    return std::nullopt;
}

FileContent readWholeFile(const QString& path, qint64 atMost)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        return { FileContent::Status::failed, {}, failureOf(u"Could not read"_s, path, EINVAL) };
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A path through something that is not a folder names no file either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return { FileContent::Status::missing, {}, std::nullopt };
        }
        return { FileContent::Status::failed, {}, failureOf(u"Could not open"_s, path, errno) };
    }
    QByteArray bytes;
    char buffer[65536];
    while (atMost < 0 || bytes.size() < atMost) {
        // With a limit of 100000 the first read asks for at most 65536 bytes and, if that is
        // filled, the next for 34464. A limit of 0 reads nothing and still reports `read`.
        const size_t wanted = atMost < 0 ? sizeof buffer : std::min(sizeof buffer, static_cast<size_t>(atMost - bytes.size()));
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return { FileContent::Status::failed, {}, failureOf(u"Could not read"_s, path, error) };
        }
        // Zero means end of file, so a file shorter than the limit is a normal result.
        if (n == 0) {
            break;
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return { FileContent::Status::read, std::move(bytes), std::nullopt };
}

SetAside setAside(const QString& path, const QString& suffix, AsideMode mode)
{
    const QByteArray source = QFile::encodeName(path);
    const QString action = mode == AsideMode::move ? u"Could not move aside"_s : u"Could not copy aside"_s;
    QByteArray bytes;
    mode_t permissions = 0600;
    if (mode == AsideMode::copy) {
        FileContent content = readWholeFile(path);
        if (content.status != FileContent::Status::read) {
            // A missing file arrives without a failure of its own, so ENOENT is filled in here.
            return { std::nullopt, content.failure.value_or(failureOf(action, path, ENOENT)) };
        }
        bytes = std::move(content.bytes);
        struct stat info { };
        if (::stat(source.constData(), &info) == 0) {
            // Keeps read and write bits only, so 0755 becomes 0644; the umask may narrow it
            // further when the copy is created. If stat fails, 0600 stands.
            permissions = info.st_mode & 0666;
        }
    }
    for (int attempt = 1; attempt <= kNameAttempts; ++attempt) {
        const QString candidate = candidateName(path, suffix, attempt);
        const QByteArray target = QFile::encodeName(candidate);
        const int error
            = mode == AsideMode::move ? renameNoReplace(source, target) : copyNoReplace(target, bytes, permissions);
        if (error == 0) {
            syncFolderOf(target);
            return { candidate, std::nullopt };
        }
        // Another name would not help with any other error, so the search ends at once.
        if (error != EEXIST) {
            return { std::nullopt, failureOf(action, path, error) };
        }
    }
    return { std::nullopt, failureOf(action, path, EEXIST) };
}

} // namespace cvl::files
