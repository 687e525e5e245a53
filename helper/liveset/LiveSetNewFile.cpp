/*
 * Writes the bytes to a randomly named temporary in the target's directory, syncs and closes it,
 * then gives it the final name in a step that fails if that name is taken. Errors before that step
 * remove the temporary and throw, so the target name only ever appears on a complete file.
 */
#include "helper/liveset/LiveSetNewFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cvl::helper {

namespace {

// The errno value goes into both the sentence and systemError; callers pass it as an argument, so
// later system calls cannot change it.
[[noreturn]] void unwritable(const QString& path, int error)
{
    throw LiveSetError(LiveSetError::Kind::unwritable,
        QStringLiteral("The Live set could not be written to %1: %2.")
            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error))),
        error);
}

[[noreturn]] void exists(const QString& path)
{
    throw LiveSetError(LiveSetError::Kind::exists,
        QStringLiteral("A file is already at %1; it is left as it is.").arg(QDir::toNativeSeparators(path)));
}

} // namespace

void writeNewLiveSetFile(const QByteArray& compressed, const QString& path, const LiveSetFileWrite& write)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // exists() follows links and so reports a dangling one as absent; isSymLink() catches that
    // case.
    if (QFileInfo::exists(info.absoluteFilePath()) || info.isSymLink()) {
        exists(path);
    }
    int fd = -1;
    QByteArray temporary;
    // O_EXCL refuses a name already in use, and only that failure is worth another random name.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(info.absolutePath()
            + QStringLiteral("/.als-%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            unwritable(path, errno);
        }
    }
    if (fd < 0) {
        unwritable(path, EEXIST);
    }
    // For use only while fd is open; it does not return.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        unwritable(path, error);
    };
    for (qsizetype done = 0; done < compressed.size();) {
        const char* from = compressed.constData() + done;
        const auto length = static_cast<size_t>(compressed.size() - done);
        ssize_t written = 0;
        if (write) {
            written = write(fd, from, length);
            // An interrupted write is retried from the same offset; a short one advances `done`
            // and the loop sends the rest.
            if (written == -EINTR) {
                continue;
            }
            if (written < 0) {
                fail(static_cast<int>(-written));
            }
        } else {
            written = ::write(fd, from, length);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(errno);
            }
        }
        if (written == 0) {
            fail(ENOSPC); // a write that takes nothing: no room
        }
        done += written;
    }
    // Before the file gets its name, so that the name does not point at data still missing from
    // the disk.
    if (::fsync(fd) != 0) {
        fail(errno);
    }
    // Not fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        unwritable(path, error);
    }
    // link() places the complete file only if nothing is there; renameat2 with NOREPLACE does the
    // same on file systems without hard links.
    int placed = ::link(temporary.constData(), target.constData());
    int error = placed == 0 ? 0 : errno;
    if (placed != 0 && error != EEXIST) {
        placed = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        error = placed == 0 ? 0 : errno;
    }
    ::unlink(temporary.constData());
    // Something took the name after the check at the top; it is kept, and only the temporary goes.
    if (error == EEXIST) {
        exists(path);
    }
    if (error != 0) {
        unwritable(path, error);
    }
}

} // namespace cvl::helper
