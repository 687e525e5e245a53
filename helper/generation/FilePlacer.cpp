#include "helper/generation/FilePlacer.h"

#include "helper/generation/SpaceErrors.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace cvl::helper {

namespace {

constexpr size_t copyChunk = 64u << 20;
constexpr size_t bufferSize = 1u << 20;

} // namespace

// The source opened for a reflink or a copy, as it is now.
struct FilePlacer::Opened {
    int fd = -1;
    struct stat info { };
};

int publishPlacedFile(int out, const struct stat& stem, const QByteArray& partial, const QByteArray& destination,
    std::vector<QByteArray>& made)
{
    const std::array<timespec, 2> times { stem.st_atim, stem.st_mtim };
    ::futimens(out, times.data());
    if (::close(out) != 0) {
        return errno;
    }
    // The whole file under its own name.
    if (const int error = renameNoReplace(partial, destination)) {
        return error;
    }
    made.back() = destination;
    return 0;
}

FilePlacer::FilePlacer(CollectorFileSystem& fs)
    : fs_(fs)
{
}

FilePlacer::Outcome FilePlacer::place(
    const Placing& placing, std::vector<QByteArray>& made, const std::function<void(qint64)>& copied)
{
    // Once a file system has refused a reflink, a link needs no open file.
    bool linkTried = false;
    if (noClone_.count(placing.known.st_dev) != 0 && noLink_.count(placing.known.st_dev) == 0) {
        linkTried = true;
        if (auto linked = link(placing, placing.known.st_dev, made)) {
            return *linked;
        }
    }
    Opened in;
    in.fd = ::open(QFile::encodeName(placing.source).constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        return { errno };
    }
    const auto closeIn = std::unique_ptr<const int, void (*)(const int*)>(&in.fd, [](const int* fd) { ::close(*fd); });
    if (::fstat(in.fd, &in.info) != 0) {
        return { errno };
    }
    if (!S_ISREG(in.info.st_mode)) {
        return { EINVAL };
    }
    if (noClone_.count(in.info.st_dev) == 0) {
        if (auto cloned = clone(placing, in, made)) {
            return *cloned;
        }
    }
    if (!linkTried && noLink_.count(in.info.st_dev) == 0) {
        if (auto linked = link(placing, in.info.st_dev, made)) {
            return *linked;
        }
    }
    return copy(placing, in, made, copied);
}

std::optional<FilePlacer::Outcome> FilePlacer::link(const Placing& placing, dev_t device, std::vector<QByteArray>& made)
{
    const QByteArray source = QFile::encodeName(placing.source);
    struct stat before { };
    const bool watched = linkWatcher_ && watchedSources_.count(placing.source) != 0
        && ::stat(source.constData(), &before) == 0;
    const int error = fs_.link(source, placing.destination);
    if (error == 0) {
        made.push_back(placing.destination);
        struct stat after { };
        if (watched && ::lstat(placing.destination.constData(), &after) == 0) {
            linkWatcher_(placing.source, before, after);
        }
        return Outcome { 0, Way::linked, static_cast<qint64>(placing.known.st_size) };
    }
    if (error == EXDEV) {
        noLink_.insert(device);
    } else if (error == EEXIST || spaceError(error)) {
        return Outcome { error };
    }
    return std::nullopt; // a copy then
}

int FilePlacer::create(const Placing& placing, QByteArray& partial, std::vector<QByteArray>& made)
{
    partial = partialIn(placing.staging);
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -errno;
    }
    made.push_back(partial);
    return fd;
}

std::optional<FilePlacer::Outcome> FilePlacer::clone(
    const Placing& placing, const Opened& in, std::vector<QByteArray>& made)
{
    QByteArray partial;
    const int out = create(placing, partial, made);
    if (out < 0) {
        return Outcome { -out };
    }
    const int error = fs_.clone(in.fd, out);
    if (error == 0) {
        if (const int published = publishPlacedFile(out, in.info, partial, placing.destination, made)) {
            return Outcome { published };
        }
        return Outcome { 0, Way::cloned, static_cast<qint64>(in.info.st_size) };
    }
    ::close(out);
    ::unlink(partial.constData());
    made.pop_back();
    if (error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS) {
        noClone_.insert(in.info.st_dev);
    }
    return std::nullopt; // a link or a copy then
}

FilePlacer::Outcome FilePlacer::copy(
    const Placing& placing, const Opened& in, std::vector<QByteArray>& made, const std::function<void(qint64)>& copied)
{
    QByteArray partial;
    const int out = create(placing, partial, made);
    if (out < 0) {
        return { -out };
    }
    Outcome outcome { 0, Way::copied, static_cast<qint64>(in.info.st_size) };
    int error = copyData(in.fd, out, in.info.st_size, outcome.bytesCopied, copied);
    if (error == 0 && ::ftruncate(out, in.info.st_size) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(out);
        return { error };
    }
    outcome.error = publishPlacedFile(out, in.info, partial, placing.destination, made);
    return outcome;
}

int FilePlacer::copyData(int in, int out, off_t size, qint64& bytesCopied, const std::function<void(qint64)>& copied)
{
    bool kernelCopy = true;
    bool anyCopied = false;
    std::unique_ptr<char[]> buffer;
    // Only the file's data is copied: a file with holes keeps them, as cp keeps them.
    for (off_t position = 0; position < size;) {
        off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            break; // a hole to the end
        }
        if (data < 0) {
            data = position; // a file system that cannot tell: all of it
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size) {
            hole = size;
        }
        if (::lseek(in, data, SEEK_SET) < 0 || ::lseek(out, data, SEEK_SET) < 0) {
            return errno;
        }
        while (data < hole) {
            const auto want = static_cast<size_t>(hole - data);
            ssize_t n = 0;
            if (kernelCopy) {
                n = fs_.copyRange(in, out, std::min(want, copyChunk));
                // Between two kinds of file system the kernel may not copy; nothing was copied then.
                if (n < 0 && !anyCopied && (n == -EXDEV || n == -EINVAL || n == -ENOSYS || n == -EOPNOTSUPP)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (!buffer) {
                    buffer = std::make_unique<char[]>(bufferSize);
                }
                n = ::read(in, buffer.get(), std::min(want, bufferSize));
                if (n < 0) {
                    n = -errno;
                } else if (const int error = writeAll(fs_, out, buffer.get(), static_cast<size_t>(n))) {
                    n = -error;
                }
            }
            if (n == -EINTR) {
                continue;
            }
            if (n <= 0) {
                return n == 0 ? EIO : static_cast<int>(-n); // ended before its size: it changed under us
            }
            anyCopied = true;
            data += n;
            bytesCopied += n;
            copied(n);
        }
        position = hole;
    }
    return 0;
}

} // namespace cvl::helper
